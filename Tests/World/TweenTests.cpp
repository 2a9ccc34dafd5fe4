// Tweens of an entity's colour and emission colour over the world's time: the tracks and their
// modes, the end event, and the world dropping tweens that lost their target.
#include <cmath>

#include "Core/Clock.h"
#include "Events/Event.h"
#include "SceneTestSupport.h"
#include "World/Tween.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // Time moves only when a test says so.
    class TestClockSource : public Core::ClockSource
    {
    public:
        double now = 1000.0;
        double Now() override { return now; }
        // Waiting moves the time forward instead of blocking, so a wait costs a test no real time.
        void Wait(double ms) override { now += ms; }
        std::int64_t Millisecs() override { return std::int64_t(now); }
    };

    // Shared by all tests of this file because the listener is a free function; SetUp empties it
    // so that no test counts the events of another.
    std::vector<Event> ends;
    bool RecordEnd(const Event& e, std::shared_ptr<Object>)
    {
        ends.push_back(e);
        return true;
    }

    class Tweens : public ::testing::Test
    {
    protected:
        std::shared_ptr<TestClockSource> source = std::make_shared<TestClockSource>();
        std::shared_ptr<World> world = CreateWorld();
        // Declared after the world because members are initialised in order and the entity is made
        // in that world.
        std::shared_ptr<Entity> entity = Make<Entity>(world);

        void SetUp() override
        {
            ends.clear();
            // Replaces the clock the world was created with. From here on its time follows source,
            // starting at 1000 ms.
            world->clock = Core::CreateClock(60, source);
            At(1000.0);
        }

        // The world's time becomes ms (a jump of more than a frame and a third).
        void At(double ms)
        {
            // Setting the source is not enough: the world's time changes when its clock is
            // updated. At 60 updates a second a frame lasts about 16.7 ms, so a frame and a third
            // is about 22 ms; the smallest step taken after SetUp is 25 ms.
            source->now = ms;
            world->clock->Update(60);
            // A failure here returns from this helper only; the calling test goes on with the
            // wrong time.
            ASSERT_EQ(world->GetTime(), std::uint64_t(ms));
        }

        std::shared_ptr<Tween> Listened(std::shared_ptr<Tween> tween)
        {
            // A refused tween is passed through as null, so that the caller can check the result
            // itself.
            if (tween) ListenEvent(EVENT_TWEENEND, tween, &RecordEnd);
            return tween;
        }

        static void ExpectColor(const Vec4& got, const Vec4& want, const char* what)
        {
            EXPECT_NEAR(got.x, want.x, 1e-6f) << what;
            EXPECT_NEAR(got.y, want.y, 1e-6f) << what;
            EXPECT_NEAR(got.z, want.z, 1e-6f) << what;
            EXPECT_NEAR(got.w, want.w, 1e-6f) << what;
        }
    };
}

TEST_F(Tweens, AColourTrackMovesLinearlyEndsOnceAndIsDropped)
{
    entity->SetColor(Vec4(1.0f, 1.0f, 1.0f, 1.0f));
    auto tween = Listened(CreateTween(entity, 100, TWEEN_COLOR, Vec4(0.0f, 0.5f, 1.0f, 1.0f)));
    ASSERT_TRUE(tween);
    EXPECT_EQ(tween->starttime, 1000u);
    EXPECT_EQ(tween->endtime, 1100u);
    EXPECT_EQ(world->tweencount, 1);
    ASSERT_EQ(world->tweens.size(), 1u);

    // 25 of 100 ms is a quarter of the way: x goes from 1 to 0.75, y from 1 to 0.875, and z stays
    // at 1 because its start and end are equal.
    At(1025.0);
    world->UpdateTweens();
    ExpectColor(entity->GetColor(), Vec4(0.75f, 0.875f, 1.0f, 1.0f), "a quarter");
    EXPECT_TRUE(ends.empty());
    // Time is 50 ms beyond the end at 1100. Without a limit x would be 1 - 1.5 = -0.5; the colour
    // must stop at the end value instead.
    At(1150.0);
    world->UpdateTweens();
    ExpectColor(entity->GetColor(), Vec4(0.0f, 0.5f, 1.0f, 1.0f), "past the end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].id, EVENT_TWEENEND);
    EXPECT_EQ(ends[0].source, tween);
    // The event still names the entity although the tween has let go of its target by the time the
    // pass returns.
    EXPECT_EQ(ends[0].extra, entity);
    EXPECT_EQ(ends[0].data, 0);
    EXPECT_FALSE(tween->target);
    // Still listed until the next pass, which drops it without another event.
    EXPECT_EQ(world->tweens.size(), 1u);
    // Dropping takes a second pass: the first one ends the tween and clears its target, the next
    // one finds no target and removes it.
    world->UpdateTweens();
    EXPECT_TRUE(world->tweens.empty());
    EXPECT_EQ(world->tweencount, 0);
    EXPECT_EQ(ends.size(), 1u);
}

TEST_F(Tweens, TheTrackForms)
{
    struct Case
    {
        const char* name;
        int property;
        // Chooses the overload of CreateTween; when true, the w of end is not passed on.
        bool vec3;
        Vec4 end;
        // The entity's colour, emission colour (w unused) at half time.
        Vec4 color, emission;
    };
    const Case cases[] = {
        // The Vec3 form of a colour fades the alpha to 0.
        {"colour from a Vec3", TWEEN_COLOR, true, Vec4(1.0f, 0.0f, 0.0f, 0.0f), Vec4(1.0f, 0.5f, 0.5f, 0.5f),
         Vec4(1.0f, 1.0f, 1.0f, 0.0f)},
        {"emission", TWEEN_EMISSIONCOLOR, true, Vec4(0.0f, 2.0f, 1.0f, 0.0f), Vec4(1.0f, 1.0f, 1.0f, 1.0f),
         Vec4(0.5f, 1.5f, 1.0f, 0.0f)},
        {"emission from a Vec4", TWEEN_EMISSIONCOLOR, false, Vec4(0.0f, 0.0f, 0.0f, 9.0f), Vec4(1.0f, 1.0f, 1.0f, 1.0f),
         Vec4(0.5f, 0.5f, 0.5f, 0.0f)},
        // Another property touches neither colour, and still ends.
        {"property 7", 7, false, Vec4(5.0f, 5.0f, 5.0f, 5.0f), Vec4(1.0f, 1.0f, 1.0f, 1.0f), Vec4(1.0f, 1.0f, 1.0f, 0.0f)},
    };
    for (const auto& c : cases)
    {
        entity->SetColor(Vec4(1.0f));
        entity->SetEmissionColor(Vec3(1.0f));
        // Each case starts 100 ms after the end of the one before. The first starts at 1100, is
        // checked at 1200 and ends at 1300, and the second starts at 1400.
        At(double(world->GetTime() + 100));
        const std::uint64_t start = world->GetTime();
        auto tween = Listened(c.vec3 ? CreateTween(entity, 200, c.property, Vec3(c.end.x, c.end.y, c.end.z))
                                     : CreateTween(entity, 200, c.property, c.end));
        ASSERT_TRUE(tween) << c.name;
        // Half of the 200 ms, so each value lies midway between 1 and its end: an emission of 2
        // gives 1.5 and one of 0 gives 0.5.
        At(double(start + 100));
        world->UpdateTweens();
        ExpectColor(entity->GetColor(), c.color, c.name);
        ExpectColor(Vec4(entity->GetEmissionColor(), 0.0f), c.emission, c.name);
        At(double(start + 200));
        world->UpdateTweens();
        EXPECT_FALSE(tween->target) << c.name;
        // The extra pass empties the list, so that the next case begins without this tween.
        world->UpdateTweens();
        EXPECT_TRUE(world->tweens.empty()) << c.name;
    }
    // One event per case, the one for property 7 included, although that tween changed no colour.
    EXPECT_EQ(ends.size(), std::size(cases));
    // The last case has an end alpha of 5 for property 7; the entity's alpha must still be the 1
    // set at the start of that case.
    EXPECT_NEAR(entity->GetColor().w, 1.0f, 1e-6f);
}

TEST_F(Tweens, AnotherModeHoldsTheStartValueAndNeverEnds)
{
    entity->SetColor(Vec4(0.2f, 0.4f, 0.6f, 0.8f));
    // The last argument is the mode. With mode 1 the 50 ms do not matter: the end value is never
    // approached and no end event comes.
    auto tween = Listened(CreateTween(entity, 50, TWEEN_COLOR, Vec4(1.0f), 1));
    // Changed after the start: each update puts the start value back.
    entity->SetColor(Vec4(0.0f));
    // The first time lies before the end at 1050, the others after it, the last one by far.
    for (double t : {1030.0, 1060.0, 5000.0, 100000.0})
    {
        At(t);
        world->UpdateTweens();
        ExpectColor(entity->GetColor(), Vec4(0.2f, 0.4f, 0.6f, 0.8f), "held");
    }
    EXPECT_TRUE(ends.empty());
    EXPECT_TRUE(tween->target);
    EXPECT_EQ(world->tweens.size(), 1u);
    // Stopped, it leaves at the next pass.
    tween->Stop();
    // Stopping clears the target, so this pass removes the tween as it would a finished one, but
    // without an end event.
    world->UpdateTweens();
    EXPECT_TRUE(world->tweens.empty());
    EXPECT_TRUE(ends.empty());
}

TEST_F(Tweens, AZeroLengthTrackEndsAtOnceAtItsEndValue)
{
    entity->SetColor(Vec4(1.0f));
    auto tween = Listened(CreateTween(entity, 0, TWEEN_COLOR, Vec4(0.25f, 0.5f, 0.75f, 1.0f)));
    // The time has not moved since the tween was created, so elapsed time and duration are both 0.
    // Dividing one by the other would give NaN, which the check below rules out.
    world->UpdateTweens();
    const Vec4 c = entity->GetColor();
    EXPECT_FALSE(std::isnan(c.x) || std::isnan(c.y) || std::isnan(c.z) || std::isnan(c.w));
    ExpectColor(c, Vec4(0.25f, 0.5f, 0.75f, 1.0f), "zero length");
    EXPECT_EQ(ends.size(), 1u);
    EXPECT_FALSE(tween->target);
}

TEST_F(Tweens, ATweenWhoseTargetWasClearedIsDroppedAtTheNextPass)
{
    auto a = Listened(CreateTween(entity, 100, TWEEN_COLOR, Vec4(0.0f)));
    auto b = Listened(CreateTween(entity, 100, TWEEN_EMISSIONCOLOR, Vec3(0.0f)));
    EXPECT_EQ(world->tweencount, 2);
    // Clears the target from outside, without Stop. The tween is dropped without an end event, and
    // b stays although it has the same entity as its target.
    a->target.reset();
    At(1050.0);
    world->UpdateTweens();
    ASSERT_EQ(world->tweens.size(), 1u);
    EXPECT_EQ(world->tweens.front(), b);
    EXPECT_EQ(world->tweencount, 1);
    // A target outside any world: the tween waits and changes nothing.
    auto loose = std::make_shared<Entity>();
    b->target = loose;
    // Past the end of b at 1100. Having a target keeps it in the list, but with that target in no
    // world it does not end either.
    At(1200.0);
    world->UpdateTweens();
    EXPECT_TRUE(b->target);
    EXPECT_TRUE(ends.empty());
}

TEST_F(Tweens, TracksAndRefusals)
{
    entity->SetColor(Vec4(1.0f));
    auto tween = CreateTween(entity, 100, TWEEN_COLOR, Vec4(0.0f));
    // A second track for the property replaces the first, from the value now.
    entity->SetColor(Vec4(0.5f));
    // The start value is read when the track is added, so it is 0.5 here and not the 1 the entity
    // had when the tween was created.
    tween->AddTrack(TWEEN_COLOR, Vec4(1.0f, 0.0f, 0.0f, 1.0f), 0);
    // Tracks are keyed by property, which is why adding one for the same property leaves a single
    // entry.
    ASSERT_EQ(tween->tracks.size(), 1u);
    ExpectColor(tween->tracks[TWEEN_COLOR].startvalue, Vec4(0.5f), "start");
    ExpectColor(tween->tracks[TWEEN_COLOR].endvalue, Vec4(1.0f, 0.0f, 0.0f, 1.0f), "end");

    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(CreateTween(std::make_shared<Object>(), 100, TWEEN_COLOR, Vec4(0.0f)));
    EXPECT_FALSE(CreateTween(nullptr, 100, TWEEN_COLOR, Vec3(0.0f)));
    EXPECT_FALSE(CreateTween(entity, -1, TWEEN_COLOR, Vec4(0.0f)));
    // Also ends the capture, which has to happen before the next one begins, as only one can be
    // active at a time. The searches below prove that each message was printed at least once, not
    // how often.
    const std::string errors = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(errors.find("Error: Object must be an entity"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Error: Tween duration must be zero or greater"), std::string::npos) << errors;
    // Outside any world: nothing and no message.
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(CreateTween(std::make_shared<Entity>(), 100, TWEEN_COLOR, Vec4(0.0f)));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // Only the first tween counts; the refused ones never reached the world.
    EXPECT_EQ(world->tweencount, 1);
}
