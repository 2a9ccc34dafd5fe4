// A model's skeleton and its animations: the users and render twin SetSkeleton hands on, the
// skeleton copies of copies and instances, the animation queries and their index checks, the
// play and stop requests the animation twin receives once the world's commands ran, animations
// taken from another file, and the script forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Animation/AnimationManager.h"
#include "Animation/AnimationMode.h"
#include "Core/Clock.h"
#include "Engine/Loader.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Entities/Pivot.h"
#include "ErrorSupport.h"
#include "Events/Event.h"
#include "Files/Stream.h"
#include "LuaTestSupport.h"
#include "Render/RenderModel.h"
#include "Render/RenderSkeleton.h"
#include "SceneTestSupport.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "SkeletonTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // A reference, so clearing it in SetUp or a test empties the list PrintedLines() hands out and
    // not a private copy.
    std::vector<std::string>& printed = PrintedLines();

    // What the animation twin was asked to do, in order.
    struct Request
    {
        // "play", "stop" or "stopall". Tests read this first, as the two stop forms fill in little
        // else and leave the other fields at 0.
        std::string what;
        std::uint64_t time = 0;
        int sequence = 0;
        float speed = 0.0f;
        int blend = 0, mode = 0, start = 0, layer = 0;
        // True when no bone was named with the request. A "stopall" entry keeps this default.
        bool wholeskeleton = true;
    };

    // Notes a request before passing it to AnimSkeleton, so the real layers still change. That
    // lets a test check both the list of calls and the state they leave in skeletonset.
    class RecordingTwin : public Animation::AnimSkeleton
    {
    public:
        using AnimSkeleton::AnimSkeleton;
        void Animate(std::uint64_t time, int sequence, float speed, int blend, int mode, int start,
                     std::shared_ptr<Animation::AnimBone> bone, int layer) override
        {
            // The values follow the field order of Request, since this is aggregate
            // initialization. Reordering the fields would put numbers in the wrong place without
            // an error where the types convert.
            requests.push_back({"play", time, sequence, speed, blend, mode, start, layer, bone == nullptr});
            AnimSkeleton::Animate(time, sequence, speed, blend, mode, start, bone, layer);
        }
        void StopAnimation(int layer) override
        {
            requests.push_back({"stop", 0, 0, 0.0f, 0, 0, 0, layer, true});
            AnimSkeleton::StopAnimation(layer);
        }
        void StopAnimation() override
        {
            // With just the name given, layer reads 0, so an entry for layer 0 and one for all
            // layers differ by their name alone.
            requests.push_back({"stopall"});
            AnimSkeleton::StopAnimation();
        }
        // Grows in call order and is not cleared between updates, so a test that calls Update()
        // twice sees the requests of both passes.
        std::vector<Request> requests;
    };

    // Records the skeleton twins the render mirror is given.
    class SkeletonRenderModel : public Render::RenderModel
    {
    public:
        void SetSkeleton(std::shared_ptr<Render::RenderSkeleton> s) override
        {
            {
                // The lock ends with this inner block, before the base class runs, so the mutex
                // guards the list and is not held during RenderModel's own work.
                std::lock_guard lock(mutex);
                // Stored as a copy before the move below. In the other order a null pointer would
                // be recorded.
                given.push_back(s);
            }
            RenderModel::SetSkeleton(std::move(s));
        }
        // Gives what arrived since the previous Take and leaves the list empty, so a test can
        // check one group of SetSkeleton calls at a time.
        std::vector<std::shared_ptr<Render::RenderSkeleton>> Take()
        {
            // Comes before the lock: SetSkeleton takes the same mutex, so waiting for the render
            // side while holding it could block both.
            SyncRender();
            std::lock_guard lock(mutex);
            auto out = std::move(given);
            // A moved-from vector has no guaranteed content, so it is emptied explicitly.
            given.clear();
            return out;
        }

    private:
        std::mutex mutex;
        std::vector<std::shared_ptr<Render::RenderSkeleton>> given;
    };

    struct Anim
    {
        // Not owned. The text has to stay alive until Rig has built its tracks, which string
        // literals do and RigLoader ensures with its own list of names.
        const char16_t* name;
        int frames;
        // In seconds, while GetAnimationLength answers in milliseconds: 1.2345 here is read back
        // as 1234.5.
        float length;
        float speed;
    };

    // Two bones ("hip" the root, "leg"), one track per bone for each animation; the root's twin
    // records what it is asked.
    std::shared_ptr<Skeleton> Rig(std::shared_ptr<Animation::AnimationWorld> world, const std::vector<Anim>& anims,
                                  const char16_t* leg = u"leg")
    {
        auto s = CreateSkeleton(world);
        // Requests() casts to this type without a check, so a skeleton has to come through here
        // before a test may ask for its requests.
        s->animationtwin = std::make_shared<RecordingTwin>(s);
        s->animationtwin->skeletonset = std::make_shared<Animation::AnimationManager>();
        auto hip = AddBone(s, nullptr, 0, u"hip");
        AddBone(s, hip, 1, leg);
        for (const auto& a : anims)
            AddAnimation(s, [&](int id) {
                // Key values are key number plus bone id, so the two bones get different tracks:
                // key 2 holds 2 for the hip and 3 for the leg.
                auto q = SlideTrack(a.frames, a.length, [id](int k) { return float(k + id); });
                q->name = a.name;
                q->speed = a.speed;
                return q;
            });
        return s;
    }

    // Valid for skeletons built by Rig. The cast is unchecked, so the twin of a copy, an instance
    // or a plain CreateSkeleton result must be examined another way. The result is a reference
    // into the twin and shows later requests too.
    std::vector<Request>& Requests(const std::shared_ptr<Skeleton>& s)
    {
        return static_cast<RecordingTwin&>(*s->animationtwin).requests;
    }

    // Index 0 is "idle" and index 1 is "walk". Frames, length and speed all differ between the
    // two, so an answer taken from the wrong entry fails the test.
    const std::vector<Anim> IdleWalk = {{u"idle", 4, 2.0f, 1.0f}, {u"walk", 10, 1.2345f, 2.0f}};

    // Time moves only when a test says so.
    class TestClockSource : public Core::ClockSource
    {
    public:
        double now = 5000.0;
        double Now() override { return now; }
        // Moves the time forward instead of sleeping, so code that waits on this source returns at
        // once.
        void Wait(double ms) override { now += ms; }
        std::int64_t Millisecs() override { return std::int64_t(now); }
    };

    // Reads files that start with "TSKL": a model whose skeleton has the animations named by
    // the lines that follow; "TNOS" gives a model without skeleton.
    class RigLoader : public Core::Loader
    {
    public:
        // Refuses an asset that is no ModelBase and a file with another header, in both cases
        // before the asset is changed.
        bool Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int) override
        {
            auto base = std::dynamic_pointer_cast<ModelBase>(asset);
            if (!base) return false;
            std::string head;
            // The end check lets a file of fewer than four bytes yield a short header, which the
            // comparison below then refuses.
            for (int i = 0; i < 4 && !stream->Eof(); ++i) head += char(stream->ReadByte());
            if (head != "TSKL" && head != "TNOS") return false;
            auto model = CreateModel(nullptr);
            if (head == "TSKL")
            {
                std::vector<Anim> anims;
                std::vector<std::u16string> names;
                std::string line;
                while (!stream->Eof())
                {
                    const char c = char(stream->ReadByte());
                    if (c != '\n') line += c;
                    // A line ends at a newline or at the end of the file. From "TSKLrun\njump" the
                    // newline completes "run" and the last byte completes "jump", so no closing
                    // newline is needed.
                    if (c == '\n' || stream->Eof())
                    {
                        // Blank lines add nothing, so a trailing newline does not create an
                        // unnamed animation.
                        if (!line.empty()) names.push_back(WString(std::string_view(line)));
                        line.clear();
                    }
                }
                // Done in a second pass because Anim keeps raw pointers: while names still grows,
                // its strings can move and leave earlier c_str() results dangling.
                for (const auto& n : names) anims.push_back({n.c_str(), 6, 0.5f, 1.0f});
                // A leg of another name: its tracks come by id.
                model->SetSkeleton(Rig(nullptr, anims, u"shin"));
            }
            // Reached for "TNOS" too. Such a load succeeds with a model that has no skeleton,
            // which is a different outcome from a file that cannot be loaded.
            base->model = model;
            return true;
        }
    };

    class ModelAnimation : public ::testing::Test
    {
    protected:
        std::shared_ptr<World> world = CreateWorld();
        // Shared with the world's clock, so a test changes the time through source->now and then
        // updates the clock.
        std::shared_ptr<TestClockSource> source = std::make_shared<TestClockSource>();

        void SetUp() override
        {
            // SetUp runs before every test, but the loader is added once per process. Without the
            // flag another RigLoader would be registered for each test.
            static bool installed = false;
            if (!installed)
            {
                Core::AddLoader(Core::LoaderKind::Model, std::make_shared<RigLoader>());
                installed = true;
            }
            CatchPrints();
            // The list outlives a test, so lines from an earlier one would break the checks that
            // nothing was printed.
            printed.clear();
            world->clock = Core::CreateClock(60, source);
            world->clock->Update(60);
        }

        // A null world gives a model and a skeleton that both belong to no world.
        std::shared_ptr<Model> Rigged(const std::shared_ptr<World>& w, const std::vector<Anim>& anims = IdleWalk)
        {
            auto m = CreateModel(w);
            m->SetSkeleton(Rig(w ? w->animationworld : nullptr, anims));
            return m;
        }

        static std::vector<std::string> Errors()
        {
            std::vector<std::string> out;
            for (const auto& line : printed)
                if (line.starts_with("Error")) out.push_back(line);
            return out;
        }

        // The world's animation commands run.
        void Update()
        {
            // The two calls form one pass. Between them the animation world counts as dispatched,
            // which the test of an import during a pass relies on.
            world->SendAnimationData();
            world->ReceiveAnimationData();
        }

        static std::string File(const std::string& name, const std::string& text)
        {
            // The process id in the folder name keeps test processes running side by side from
            // overwriting each other's files.
            const auto dir = std::filesystem::temp_directory_path() / ("rigs-" + std::to_string(::getpid()));
            std::filesystem::create_directories(dir);
            const auto path = dir / name;
            // The stream is a temporary, destroyed at the end of this statement, so the text is
            // written and the file closed before the path is returned. Binary mode keeps "\n" as a
            // single byte.
            std::ofstream(path, std::ios::binary) << text;
            return path.string();
        }
    };
}

TEST_F(ModelAnimation, SetSkeletonEntersTheUserAndHandsTheRenderTwinOnce)
{
    auto m = std::make_shared<Model>();
    auto mirror = std::make_shared<SkeletonRenderModel>();
    m->SetRenderNode(mirror);
    m->AddToWorld(world, m->rendernode);
    auto a = Rig(world->animationworld, IdleWalk);
    auto b = Rig(world->animationworld, IdleWalk);

    m->SetSkeleton(a);
    EXPECT_EQ(m->GetSkeleton(), a);
    EXPECT_EQ(a->users.size(), 1u);
    // Users are held weakly, hence the lock(): the skeleton does not keep its models alive.
    EXPECT_EQ(a->users.begin()->lock(), m);
    // The same skeleton again changes nothing.
    m->SetSkeleton(a);
    // Two calls with the same skeleton must leave a single entry here. A second handover would
    // make the lists differ.
    EXPECT_EQ(mirror->Take(), std::vector<std::shared_ptr<Render::RenderSkeleton>>{a->rendertwin});
    // The mirror finds the skeleton's bone slot through the twin.
    EXPECT_EQ(mirror->skeleton->GetId(), a->id);

    m->SetSkeleton(b);
    EXPECT_TRUE(a->users.empty());
    EXPECT_EQ(b->users.size(), 1u);
    m->SetSkeleton(nullptr);
    EXPECT_TRUE(b->users.empty());
    EXPECT_EQ(m->CountAnimations(), 0);
    // The null is handed on as well. If it were skipped, the mirror would go on holding the twin
    // of b.
    EXPECT_EQ(mirror->Take(), (std::vector<std::shared_ptr<Render::RenderSkeleton>>{b->rendertwin, nullptr}));
    EXPECT_EQ(mirror->skeleton, nullptr);
}

TEST_F(ModelAnimation, SetSkeletonDetachesTheEntitiesOnTheOldBonesThroughThisModel)
{
    auto m = Rigged(world);
    auto other = CreateModel(world);
    auto s = m->skeleton;
    // Both models share one skeleton, and so the same bones. Detaching therefore has to go by the
    // model in each record, not simply empty the bone's list.
    other->SetSkeleton(s);
    // Attached as Attach records them: the entity's record and a copy on the bone.
    auto attach = [](const std::shared_ptr<Entity>& e, const std::shared_ptr<Model>& model, int id) {
        auto bone = model->skeleton->bones[id];
        BoneAttachment r{model, e, bone, Mat4(Vec3(1.0f, 2.0f, 3.0f), Quat(), Vec3(1.0f)), id};
        e->boneattachment = r;
        bone->attachments.push_back(r);
    };
    auto mine = Make<Entity>(world), root = Make<Entity>(world), theirs = Make<Entity>(world);
    attach(mine, m, 1);
    attach(root, m, 0);
    attach(theirs, other, 1);
    {
        // The test's pointer ends with this block, so bone 1 can carry a record whose entity has
        // expired by the time SetSkeleton walks the list.
        auto gone = Make<Entity>(world);
        attach(gone, m, 1);
    }
    m->SetSkeleton(Rig(world->animationworld, IdleWalk));
    for (const auto& e : {mine, root})
    {
        EXPECT_TRUE(e->boneattachment.bone.expired());
        EXPECT_TRUE(e->boneattachment.model.expired());
        EXPECT_EQ(e->boneattachment.offset, Mat4());
        EXPECT_EQ(e->boneattachment.boneindex, -1);
    }
    EXPECT_TRUE(s->bones[0]->attachments.empty());
    // Bone 1 was given records for mine, theirs and gone. Just the one made through the other
    // model may remain, so the expired entity's record must be dropped too.
    ASSERT_EQ(s->bones[1]->attachments.size(), 1u);
    EXPECT_EQ(s->bones[1]->attachments[0].entity.lock(), theirs);
    EXPECT_EQ(theirs->boneattachment.bone.lock(), s->bones[1]);
    // Null detaches the other model's entity as well, and leaves no animations.
    other->SetSkeleton(nullptr);
    EXPECT_TRUE(s->bones[1]->attachments.empty());
    EXPECT_TRUE(theirs->boneattachment.bone.expired());
    EXPECT_EQ(other->CountAnimations(), 0);
}

TEST_F(ModelAnimation, AnEntityAttachedToABoneIsLetGoBySetSkeletonAndStaysPut)
{
    auto m = Rigged(world);
    auto e = Make<Entity>(world, Vec3(1.0f, 2.0f, 3.0f));
    ASSERT_TRUE(e->Attach(m, m->skeleton->bones[1]));
    // Held separately, because m->skeleton is null after SetSkeleton(nullptr) and the bone could
    // no longer be reached through it.
    auto bone = m->skeleton->bones[1];
    ASSERT_EQ(bone->attachments.size(), 1u);
    // The global position, taken before the release, so the check below covers both the detaching
    // and the later move of the bone.
    const Vec3 placed = e->GetPosition(true);
    m->SetSkeleton(nullptr);
    EXPECT_TRUE(bone->attachments.empty());
    EXPECT_TRUE(e->boneattachment.bone.expired());
    // The bone moves on without it.
    bone->SetPosition(5.0f, 0.0f, 0.0f, false);
    EXPECT_EQ(e->GetPosition(true), placed);
}

TEST_F(ModelAnimation, ASkeletonOfNoWorldAnimatesInTheModelsWorld)
{
    auto m = CreateModel(world);
    auto s = Rig(nullptr, IdleWalk);
    m->SetSkeleton(s);
    EXPECT_EQ(s->GetWorld(), world->animationworld);
    // One that has a world keeps it.
    auto other = CreateWorld();
    auto t = Rig(other->animationworld, IdleWalk);
    m->SetSkeleton(t);
    // The model lives in a different world from this skeleton, which shows that SetSkeleton fills
    // in a missing world but does not replace one.
    EXPECT_EQ(t->GetWorld(), other->animationworld);
    // A model of no world leaves it as it is.
    auto u = Rig(nullptr, IdleWalk);
    CreateModel(nullptr)->SetSkeleton(u);
    EXPECT_EQ(u->GetWorld(), nullptr);
}

TEST_F(ModelAnimation, CopiesAndInstancesGetASkeletonOfTheirOwnForTheirWorld)
{
    // Source and skeleton have no world, so the world found on a copy can only have come from its
    // target.
    auto source = Rigged(nullptr);
    source->skeleton->bones[1]->SetPosition(3.0f, 0.0f, 0.0f, false);
    // Run after the bone was moved, since packedbones is compared with the copy's below.
    source->skeleton->UpdateBoneData();
    for (bool copy : {true, false})
    {
        SCOPED_TRACE(copy ? "copy" : "instance");
        auto target = CreateModel(world);
        source->CopyModelData(*target, copy);
        auto c = target->GetSkeleton();
        ASSERT_NE(c, nullptr);
        EXPECT_NE(c, source->skeleton);
        EXPECT_EQ(c->GetWorld(), world->animationworld);
        EXPECT_EQ(c->CountBones(), 2);
        EXPECT_EQ(c->bones[1]->GetPosition(false), Vec3(3.0f, 0.0f, 0.0f));
        EXPECT_EQ(c->packedbones, source->skeleton->packedbones);
        // The new skeleton counts its target as its one user and takes over none from the source.
        EXPECT_EQ(c->users.size(), 1u);
        EXPECT_EQ(target->CountAnimations(), 2);
        EXPECT_EQ(target->FindAnimation(u"walk"), 1);
        EXPECT_NE(c->id, source->skeleton->id);
    }
    // Animating an instance leaves its source alone.
    auto placed = CreateModel(world);
    placed->SetSkeleton(source->skeleton);
    auto instance = std::static_pointer_cast<Model>(placed->Instantiate(world));
    instance->Animate(1, 1.0f, 0, ANIMATION_LOOP, 0, 0);
    Update();
    EXPECT_TRUE(Requests(source->skeleton).empty());
    // Looked up in the layers and not with Requests(), whose cast holds for twins made by Rig. One
    // entry in layer 0 is the animation just started.
    EXPECT_EQ(instance->skeleton->animationtwin->skeletonset->layers[0].size(), 1u);
    // A model without skeleton gives none.
    auto plain = CreateModel(nullptr);
    auto target = CreateModel(world);
    plain->CopyModelData(*target, true);
    EXPECT_EQ(target->GetSkeleton(), nullptr);
}

TEST_F(ModelAnimation, QueriesReadTheAnimationListAndCheckTheirIndex)
{
    auto m = Rigged(world);
    EXPECT_EQ(m->CountAnimations(), 2);
    // Names match without regard to case, and a name that is not found gives -1.
    EXPECT_EQ(m->FindAnimation(u"WALK"), 1);
    EXPECT_EQ(m->FindAnimation(u"Idle"), 0);
    EXPECT_EQ(m->FindAnimation(u"run"), -1);
    EXPECT_FALSE(m->Animate(u"run", 1.0f, 0, ANIMATION_LOOP, 0, 0));
    EXPECT_EQ(m->CountAnimationFrames(1), 10);
    EXPECT_EQ(m->GetAnimationName(1), WString(u"walk"));
    EXPECT_EQ(m->GetAnimationSpeed(1), 2.0f);
    EXPECT_FLOAT_EQ(m->GetAnimationLength(1), 1234.5f);

    auto bare = CreateModel(world);
    EXPECT_EQ(bare->CountAnimations(), 0);
    EXPECT_EQ(bare->FindAnimation(u"walk"), -1);
    struct Case
    {
        std::shared_ptr<Model> model;
        int index;
    };
    // Two animations make 0 and 1 valid, so 2 is the first index past the end. On the model
    // without skeleton even 0 is out of range.
    for (const Case& c : {Case{m, 2}, Case{m, -1}, Case{bare, 0}})
    {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(ErrorOf([&] { c.model->CountAnimationFrames(c.index); }), "Index out of range.");
        EXPECT_EQ(ErrorOf([&] { c.model->GetAnimationName(c.index); }), "Index out of range.");
        EXPECT_EQ(ErrorOf([&] { c.model->GetAnimationSpeed(c.index); }), "Index out of range.");
        EXPECT_EQ(ErrorOf([&] { c.model->GetAnimationLength(c.index); }), "Index out of range.");
    }
}

TEST_F(ModelAnimation, TheTwinReceivesPlayAndStopInOrderAtTheTimeOfTheCall)
{
    auto m = Rigged(world);
    m->Animate(1, 1.5f, 200, ANIMATION_ONCE, 5, 2);
    const std::uint64_t first = world->GetTime();
    // Time moves between the two Animate calls, so their stamps can be told apart once both run in
    // the same update.
    source->now += 1000.0;
    world->clock->Update(60);
    EXPECT_TRUE(m->Animate(u"IDLE", 1.0f, 0, ANIMATION_STOP, 1, 0));
    m->StopAnimation(2);
    m->StopAnimation();
    // Nothing reaches the twin before the world's update.
    EXPECT_TRUE(Requests(m->skeleton).empty());
    Update();

    const auto& r = Requests(m->skeleton);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].what, "play");
    EXPECT_EQ(r[0].time, first);
    EXPECT_EQ(r[0].sequence, 1);
    // Half the frames: half of 1234.5 ms, truncated; the animation's speed counts once.
    EXPECT_EQ(r[0].start, 617);
    // The call's 1.5 times walk's own speed of 2.
    EXPECT_EQ(r[0].speed, 3.0f);
    EXPECT_EQ(r[0].blend, 200);
    EXPECT_EQ(r[0].mode, int(ANIMATION_ONCE));
    EXPECT_EQ(r[0].layer, 2);
    EXPECT_TRUE(r[0].wholeskeleton);
    EXPECT_EQ(r[1].what, "play");
    // The stamp belongs to the moment of the call. Were it taken when the commands run, both
    // requests would carry the same time.
    EXPECT_EQ(r[1].time, first + 1000);
    EXPECT_EQ(r[1].sequence, 0);
    // Frame 1 of 4 in 2000 ms is 500 ms.
    EXPECT_EQ(r[1].start, 500);
    EXPECT_EQ(r[1].mode, int(ANIMATION_STOP));
    EXPECT_EQ(r[2].what, "stop");
    EXPECT_EQ(r[2].layer, 2);
    EXPECT_EQ(r[3].what, "stopall");
    EXPECT_TRUE(m->skeleton->animationtwin->skeletonset->layers.empty());
}

TEST_F(ModelAnimation, RequestsThatCannotPlayQueueNothing)
{
    auto m = Rigged(world);
    auto& commands = *world->animationworld;
    // One below the range, one past its end, and a value far outside it. Unlike the queries,
    // Animate ignores a bad index without raising an error.
    for (int index : {-1, 2, 1 << 30}) m->Animate(index, 1.0f, 250, ANIMATION_LOOP, 0, 0);
    EXPECT_EQ(commands.CountCommands(), 0u);

    // Without skeleton.
    auto bare = CreateModel(world);
    bare->Animate(0, 1.0f, 250, ANIMATION_LOOP, 0, 0);
    bare->StopAnimation();
    bare->StopAnimation(0);
    EXPECT_EQ(commands.CountCommands(), 0u);

    // Without world: the skeleton's own world is not used either.
    auto loose = CreateModel(nullptr);
    loose->SetSkeleton(Rig(world->animationworld, IdleWalk));
    loose->Animate(0, 1.0f, 250, ANIMATION_LOOP, 0, 0);
    // The result tells whether the name was found, not whether anything was queued, so it is true
    // here even though the model has no world.
    EXPECT_TRUE(loose->Animate(u"walk", 1.0f, 250, ANIMATION_LOOP, 0, 0));
    loose->StopAnimation();
    EXPECT_EQ(commands.CountCommands(), 0u);
    EXPECT_TRUE(printed.empty());

    // A track without keys starts at 0, and a huge frame stays in range.
    auto odd = Rigged(world, {{u"empty", 0, 1.0f, 1.0f}, {u"long", 2, 1e9f, 1.0f}});
    // Frame 7 of an animation with 0 frames: a plain frame-to-time division would divide by zero.
    odd->Animate(0, 1.0f, 0, ANIMATION_LOOP, 7, 0);
    // Frame 2000000000 of 2 in 1e9 seconds would be 1e21 ms, far more than an int holds. The check
    // for a start above 0 catches a wrap to a negative value.
    odd->Animate(1, 1.0f, 0, ANIMATION_LOOP, 2000000000, 0);
    Update();
    const auto& r = Requests(odd->skeleton);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].start, 0);
    EXPECT_GT(r[1].start, 0);
}

TEST_F(ModelAnimation, ImportedAnimationsFollowTheOwnOnesPairedByNameThenId)
{
    auto s = Rig(world->animationworld, IdleWalk);
    // The source's leg is named "leg" too but sits at id 5; its "knee" matches nothing here.
    auto src = CreateSkeleton(nullptr);
    auto hip = AddBone(src, nullptr, 0, u"hip");
    auto leg = AddBone(src, hip, 5, u"leg");
    // This bone sits at id 1, the id of the leg in s. Pairing by id first would give that leg the
    // knee's track, so the setup shows that the name takes precedence.
    AddBone(src, leg, 1, u"knee");
    AddAnimation(src, [](int id) {
        auto q = SlideTrack(3, 1.0f, [id](int) { return float(100 + id); });
        q->name = u"run";
        return q;
    });
    // A bone here with no partner: "toe", at an id the source has no bone at.
    auto toe = AddBone(s, s->bones[1], 7, u"toe");
    // One entry while the other bones have two. The import has to fill the gap first, or the new
    // animation would land at index 1 on this bone and 2 elsewhere.
    toe->sequences.resize(1);

    EXPECT_EQ(s->ImportAnimations(*src), 1);
    ASSERT_EQ(s->root->sequences.size(), 3u);
    // Compares pointers: the track object is shared with the source, not duplicated.
    EXPECT_EQ(s->root->sequences[2], src->root->sequences[0]);
    EXPECT_EQ(s->bones[1]->sequences[2], src->bones[5]->sequences[0]);
    ASSERT_EQ(toe->sequences.size(), 3u);
    // A bone without a partner gets a null entry, which keeps every list the same length so that
    // one index means the same animation on all bones.
    EXPECT_EQ(toe->sequences[2], nullptr);
    Update();
    // The twins took the same lists.
    for (const auto& b : {s->root, s->bones[1], toe}) EXPECT_EQ(b->twin->Sequences(), b->sequences);
    auto m = CreateModel(world);
    m->SetSkeleton(s);
    EXPECT_EQ(m->FindAnimation(u"RUN"), 2);
}

TEST_F(ModelAnimation, AnImportDuringAPassReachesTheTwinsOnlyAfterIt)
{
    auto s = Rig(world->animationworld, IdleWalk);
    auto src = Rig(nullptr, {{u"run", 3, 1.0f, 1.0f}});
    // Puts the skeleton's twin into the pass about to be sent, so the import happens while that
    // twin is in use.
    world->animationskeletons.push_back(s->animationtwin);
    world->SendAnimationData();
    ASSERT_TRUE(world->animationworld->IsDispatched());
    EXPECT_EQ(s->ImportAnimations(*src), 1);
    // The skeleton's own list grows at once, while the twin's keeps its two entries for as long as
    // the pass is under way.
    EXPECT_EQ(s->root->sequences.size(), 3u);
    EXPECT_EQ(s->root->twin->Sequences().size(), 2u);
    world->ReceiveAnimationData();
    // Receiving ended the first pass. The waiting lists are delivered by this next one.
    Update();
    EXPECT_EQ(s->root->twin->Sequences().size(), 3u);
    EXPECT_EQ(s->bones[1]->twin->Sequences(), s->bones[1]->sequences);
}

TEST_F(ModelAnimation, LoadAnimationsTakesAnotherFilesSkeleton)
{
    const std::string rig = File("rig.tskl", "TSKLrun\njump");
    auto m = Rigged(world);
    EXPECT_TRUE(m->LoadAnimations(WString(rig), 0));
    // The two own animations keep indices 0 and 1, and the file's "run" and "jump" become 2 and 3.
    EXPECT_EQ(m->CountAnimations(), 4);
    EXPECT_EQ(m->FindAnimation(u"jump"), 3);
    // The leg is "shin" there: its tracks came by id.
    EXPECT_NE(m->skeleton->bones[1]->sequences[3], nullptr);
    m->Animate(u"run", 1.0f, 0, ANIMATION_LOOP, 3, 0);
    Update();
    ASSERT_EQ(Requests(m->skeleton).size(), 1u);
    EXPECT_EQ(Requests(m->skeleton)[0].sequence, 2);
    // Frame 3 of 6 in 500 ms is 250 ms.
    EXPECT_EQ(Requests(m->skeleton)[0].start, 250);
    EXPECT_EQ(Errors(), std::vector<std::string>{});

    // The file itself loads, so this failure comes from the missing skeleton, and the model keeps
    // its animations.
    EXPECT_FALSE(m->LoadAnimations(WString(File("none.tskl", "TNOS")), 0));
    EXPECT_EQ(Errors(), std::vector<std::string>{"Error: Model does not contain a skeleton"});
    printed.clear();
    EXPECT_FALSE(m->LoadAnimations(u"no such rig.tskl", LOAD_QUIET));
    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(m->CountAnimations(), 4);

    // Without a skeleton nothing is loaded, so nothing is printed for a missing file.
    auto bare = CreateModel(world);
    EXPECT_FALSE(bare->LoadAnimations(u"no such rig.tskl", 0));
    EXPECT_FALSE(bare->LoadAnimations(WString(rig), 0));
    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(bare->CountAnimations(), 0);
}

TEST_F(ModelAnimation, ScriptsNumberAnimationsFromOneButAnimateFromZero)
{
    Lua::State L;
    Core::InitLuaBindings(L);
    auto m = Rigged(world);
    Lua::SetGlobal(L, "m", std::shared_ptr<Object>(m));
    Lua::SetGlobal(L, "pivot", std::shared_ptr<Object>(CreatePivot(world)));
    // Queries count from 1 and FindAnimation answers 0 for an unknown name, but Animate passes its
    // number on unchanged. So GetAnimationName(2) and Animate(1) both mean "walk", and a
    // FindAnimation result has to be lowered by one before it goes to Animate.
    EXPECT_EQ(LuaRun(L, R"(
        assert(m:FindAnimation("walk") == 2 and m:FindAnimation("WALK") == 2 and m:FindAnimation("run") == 0)
        assert(m:CountAnimations() == 2)
        assert(m:CountAnimationFrames(2) == 10 and m:CountAnimationFrames(1) == 4)
        assert(m:GetAnimationName(2) == "walk" and m:GetAnimationSpeed(2) == 2)
        assert(m:GetAnimationLength(1) == 2000)
        m:Animate(1)
        m:Animate()
        assert(m:Animate("walk", 0.5, 100, ANIMATION_ONCE, 5, 3) == true)
        assert(m:Animate("run") == false)
        m:StopAnimation(3)
        m:StopAnimation()
        assert(ANIMATION_LOOP == 0 and ANIMATION_ONCE == 1 and ANIMATION_STOP == 2)
        assert(m:debug().skeleton == m.skeleton)
    )"), "");
    Update();
    const auto& r = Requests(m->skeleton);
    // Three plays and two stops. Animate("run") found no such name and queued nothing.
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].sequence, 1);
    EXPECT_EQ(r[0].speed, 2.0f);
    EXPECT_EQ(r[0].blend, 250);
    // The argument-free form: index 0, speed 1, blend 250, loop, frame 0, layer 0.
    EXPECT_EQ(r[1].sequence, 0);
    EXPECT_EQ(r[1].speed, 1.0f);
    EXPECT_EQ(r[1].blend, 250);
    EXPECT_EQ(r[1].mode, int(ANIMATION_LOOP));
    EXPECT_EQ(r[1].start, 0);
    EXPECT_EQ(r[1].layer, 0);
    EXPECT_EQ(r[2].sequence, 1);
    // Script speed 0.5 times walk's own 2.
    EXPECT_EQ(r[2].speed, 1.0f);
    EXPECT_EQ(r[2].blend, 100);
    EXPECT_EQ(r[2].mode, int(ANIMATION_ONCE));
    EXPECT_EQ(r[2].start, 617);
    EXPECT_EQ(r[2].layer, 3);
    EXPECT_EQ(r[3].what, "stop");
    EXPECT_EQ(r[3].layer, 3);
    EXPECT_EQ(r[4].what, "stopall");

    // Counted from 1 the valid numbers are 1 and 2, so 0 and 3 lie just outside the range at
    // either end.
    EXPECT_NE(LuaFails(L, "m:CountAnimationFrames(0)").find("Index out of range."), std::string::npos);
    EXPECT_NE(LuaFails(L, "m:GetAnimationName(3)").find("Index out of range."), std::string::npos);
    // An object that is no skeleton, or nil, leaves the model without one.
    auto kept = m->skeleton;
    EXPECT_EQ(LuaRun(L, R"(
        local s = m.skeleton
        assert(s ~= nil)
        m.skeleton = pivot
        assert(m.skeleton == nil and m:CountAnimations() == 0)
        m:SetSkeleton(s)
        assert(m.skeleton == s and m:FindAnimation("idle") == 1)
        m.skeleton = nil
        assert(m.skeleton == nil)
        m:SetSkeleton(s)
        m:SetSkeleton(42)
        assert(m.skeleton == nil)
        assert(m:LoadAnimations("no such rig.tskl") == false)
    )"), "");
    // The script set the skeleton three times in all counting SetSkeleton(42), which came last and
    // must have removed the model from the users again.
    EXPECT_TRUE(kept->users.empty());
}
