/*
 * Checks how a frame clock paces its steps, sets its speed and adds up pauses, with a hand-driven
 * time source instead of a real timer. The fixture shares one source with the clocks it makes, so
 * a test moves the time, calls the clock and reads back the waits it asked for. A requested wait
 * moves the time forward at once, so expected frame times are plain sums. Pacing runs on `now`,
 * pause lengths on `millis`.
 */
#include <cmath>

#include "Core/Clock.h"

using namespace Korvelund;

namespace
{
    // A clock whose time moves only when the test or a wait moves it.
    class FakeClock : public Core::ClockSource
    {
    public:
        double now = 1000.0;
        std::int64_t millis = 0;
        std::vector<double> waits;
        double Now() override { return now; }
        void Wait(double ms) override
        {
            waits.push_back(ms);
            now += ms;
        }
        std::int64_t Millisecs() override { return millis; }
    };

    class ClockTest : public ::testing::Test
    {
    protected:
        std::shared_ptr<FakeClock> source = std::make_shared<FakeClock>();
        std::shared_ptr<Core::Clock> Make(int f) { return Core::CreateClock(f, source); }
    };

    constexpr double period60 = 1000.0 / 60.0;
}

TEST_F(ClockTest, FirstStepStartsAtNowWithTheRateSpeed)
{
    struct Case
    {
        int f;
        float speed;
    };
    // The first step gives speed 60 / f, so 30 Hz yields 2 and 120 Hz yields 0.5, and it does not
    // wait.
    for (auto c : {Case{60, 1.0f}, Case{30, 2.0f}, Case{120, 0.5f}})
    {
        auto clock = Make(c.f);
        clock->Update(c.f);
        EXPECT_EQ(clock->GetSpeed(), c.speed);
        EXPECT_EQ(clock->GetFrameTime(), 1000.0);
        EXPECT_EQ(clock->GetTime(), 1000u);
        EXPECT_TRUE(source->waits.empty());
    }
}

TEST_F(ClockTest, StepsWaitCatchUpOrDropTheBacklog)
{
    struct Case
    {
        double late;      // ms after the scheduled frame time
        double wait;      // expected wait, 0 for none
        double frametime; // expected, relative to the old frame time
    };
    // A period is about 16.67 ms here and the limit, 1.3 periods, about 21.67 ms. A step 5 ms
    // after the old frame waits the remaining 11.67; at 20 ms the wait is skipped but the schedule
    // stays at 1016.67; at 25 ms it restarts from 1025.
    const Case cases[] = {
        {5.0, period60 - 5.0, period60},
        {0.0, period60, period60},
        {20.0, 0.0, period60},          // late but under 1.3 periods: caught up
        {1.3 * period60, 0.0, period60}, // at the limit still caught up
        {25.0, 0.0, 25.0},              // backlog dropped: now
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.late);
        // The source outlives the loop's clocks, so its time and recorded waits are put back for
        // each case.
        source->now = 1000.0;
        source->waits.clear();
        auto clock = Make(60);
        clock->Update(60);
        source->now = 1000.0 + c.late;
        clock->Update(60);
        if (c.wait > 0)
        {
            ASSERT_EQ(source->waits.size(), 1u);
            EXPECT_NEAR(source->waits[0], c.wait, 1e-9);
        }
        else
            EXPECT_TRUE(source->waits.empty());
        EXPECT_NEAR(clock->GetFrameTime(), 1000.0 + c.frametime, 1e-9);
        EXPECT_EQ(clock->GetSpeed(), 1.0f);
    }
}

TEST_F(ClockTest, PacingAtThirtyAndSixtyHertz)
{
    for (int f : {30, 60})
    {
        SCOPED_TRACE(f);
        source->now = 1000.0;
        source->waits.clear();
        auto clock = Make(f);
        std::vector<float> speeds;
        for (int i = 0; i < 5; ++i)
        {
            speeds.push_back(clock->Sync());
            source->now += 1.0; // each frame's work takes a millisecond
        }
        EXPECT_EQ(speeds, (std::vector<float>{60.0f / f, 1, 1, 1, 1}));
        // Frames land exactly one period apart.
        EXPECT_NEAR(clock->GetFrameTime(), 1000.0 + 4 * 1000.0 / f, 1e-9);
        // Five calls give four waits because the first one starts the schedule. At 30 Hz the work
        // leaves 33.33 - 1 = 32.33 ms to wait.
        ASSERT_EQ(source->waits.size(), 4u);
        EXPECT_NEAR(source->waits[1], 1000.0 / f - 1.0, 1e-9);
    }
}

TEST_F(ClockTest, FirstStepAtTimeZeroStillStarts)
{
    source->now = 0.0;
    auto clock = Make(60);
    clock->Update(60);
    source->now = 5.0;
    clock->Update(60);
    // Time 0 counts as a real first frame: the second step waits 11.67 ms to reach 16.67 instead
    // of starting over at 5.
    EXPECT_EQ(source->waits.size(), 1u);
    EXPECT_NEAR(clock->GetFrameTime(), period60, 1e-9);
}

TEST_F(ClockTest, UpdateWhilePausedChangesNothingSyncStillPaces)
{
    auto clock = Make(60);
    clock->Update(30);
    clock->Pause();
    source->now += 10.0;
    clock->Update(60);
    EXPECT_EQ(clock->GetFrequency(), 30);
    EXPECT_EQ(clock->GetSpeed(), 2.0f);
    EXPECT_EQ(clock->GetFrameTime(), 1000.0);
    EXPECT_TRUE(source->waits.empty());
    // The paused Update(60) left 30 Hz in force, so Sync waits from 1010 to 1033.33.
    EXPECT_EQ(clock->Sync(), 1.0f);
    EXPECT_NEAR(clock->GetFrameTime(), 1000.0 + 1000.0 / 30, 1e-9);
}

TEST_F(ClockTest, PausesAddUp)
{
    auto clock = Make(60);
    source->millis = 100;
    clock->Pause();
    source->millis = 300;
    clock->Pause(); // does not move the start
    EXPECT_TRUE(clock->GetPaused());
    source->millis = 600;
    clock->Resume();
    EXPECT_FALSE(clock->GetPaused());
    // 600 - 100; counting from the second Pause would give 300.
    EXPECT_EQ(clock->GetPausedTotal(), 500);
    source->millis = 700;
    clock->Resume(); // not paused: nothing
    clock->Pause();
    source->millis = 750;
    clock->Resume();
    EXPECT_EQ(clock->GetPausedTotal(), 550);
}
