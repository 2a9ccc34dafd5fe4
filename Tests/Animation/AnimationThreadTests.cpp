// Animation passes on the worker threads: many skeletons on several workers with commands
// queued between and during passes give the same poses with the multithreading setting on
// and off, worlds that share the workers or die mid-pass stay sound, and bones added during a pass
// join the twins at the next dispatch.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Animation/AnimationMode.h"
#include "Animation/AnimationSystem.h"
#include "Core/Buffer.h"
#include "Graphics/SkeletonRegistry.h"
#include "SkeletonTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Animation;
using namespace Korvelund::Testing;

namespace
{
    std::atomic<int> hookcount{0};
    void CountHook(std::shared_ptr<Skeleton>, std::shared_ptr<Object>) { ++hookcount; }

    class ForcedWorkers
    {
    public:
        explicit ForcedWorkers(int n) : saved(AnimationSystem::Get().forcedworkers) { AnimationSystem::Get().forcedworkers = n; }
        ~ForcedWorkers() { AnimationSystem::Get().forcedworkers = saved; }

    private:
        int saved;
    };

    struct Outcome
    {
        std::vector<std::vector<std::uint16_t>> packed;
        std::vector<float> positions;
        // The records in each skeleton's slot of the shared bone buffer.
        std::vector<std::vector<std::uint16_t>> slots;
        int hooks = 0;
        int skeletons = 0, bones = 0;
        int threads = 0;
        // The skeletons the copies moved (their places in the list), pass after pass, in the
        // order told.
        std::vector<int> changed;
    };

    // count skeletons of 6 bones with two animations, played for 24 passes while animations
    // start, stop and get renamed between (and, multithreaded, during) the passes.
    Outcome Play(bool multithreaded, int workers, int count)
    {
        ForcedWorkers forced(workers);
        hookcount = 0;
        auto world = AnimationWorld::Create();
        world->multithreaded = multithreaded;
        Outcome out;
        world->skeletonchanged = [&out](Skeleton& s, bool) { out.changed.push_back(s.id); };
        std::vector<std::shared_ptr<Skeleton>> skeletons;
        std::vector<std::shared_ptr<AnimSkeleton>> twins;
        for (int i = 0; i < count; ++i)
        {
            auto s = MakeSkeleton(world, 6, i % 2 == 0);
            for (int k = 0; k < 2; ++k)
                AddAnimation(s, [=](int b) {
                    return Track(5, 0.5f + 0.1f * float(k), [=](int key) {
                        return KeyFrame(Vec3(float(key + b), float(k), float(i % 5)), 1.0f, Quat(Vec3(0.0f, 20.0f * float(key), 0.0f)));
                    });
                });
            s->root->Animate(i % 2, 1.0f + 0.01f * float(i % 3), 0, ANIMATION_LOOP, i % 5, 0);
            if (i % 9 == 0) s->AddHook(i % 2, 2, &CountHook, nullptr);
            skeletons.push_back(s);
            twins.push_back(s->animationtwin);
        }
        world->SetSkeletons(twins);
        auto between = [&](int pass) {
            for (int i = pass % 7; i < count; i += 7)
            {
                auto& s = skeletons[i];
                s->bones[3]->Animate((pass + i) % 2, 0.5f, 100, (pass % 3 == 0) ? ANIMATION_ONCE : ANIMATION_LOOP, 1, 1);
                if (i % 4 == 0) s->bones[2]->StopAnimation();
                if (i % 5 == 0) s->SetSequenceName(pass % 2, pass % 2 ? u"Run" : u"Walk");
                if (i % 6 == 0) s->root->StopAnimation(1);
                // Main-side moves before a dispatch: the pass's copy replaces those of animated bones.
                if (pass < 100 && i % 8 == 0) s->bones[5]->SetPosition(float(pass), 1.0f, 2.0f, false);
            }
        };
        for (int pass = 0; pass < 24; ++pass)
        {
            world->SetTime(std::uint64_t(pass) * 16);
            between(pass);
            if (multithreaded)
            {
                world->FrameRendered();
                // While the workers run: main-thread reads and commands for the next pass.
                for (int i = 0; i < count; i += 50) (void)skeletons[i]->FindAnimation(u"walk");
                between(pass + 100);
            }
            world->Update();
            if (!multithreaded) between(pass + 100);
        }
        // Ids are handed out again from the released ones: places compare across worlds.
        for (int& c : out.changed)
            c = int(std::find_if(skeletons.begin(), skeletons.end(), [c](const auto& s) { return s->id == c; }) - skeletons.begin());
        out.threads = world->stats.threads;
        out.skeletons = world->stats.skeletons;
        out.bones = world->stats.bones;
        const auto& buffer = SkeletonRegistry::Get().BoneBuffer();
        for (auto& s : skeletons)
        {
            out.packed.push_back(s->packedbones);
            std::vector<std::uint16_t> slot(s->packedbones.size());
            if (buffer && std::uint64_t(s->id + 1) * Skeleton::SlotBytes <= buffer->GetSize())
                std::memcpy(slot.data(), buffer->Data() + std::uint64_t(s->id) * Skeleton::SlotBytes, slot.size() * 2);
            out.slots.push_back(slot);
            for (auto& b : s->bones) out.positions.push_back(b->GetPosition(false).x + b->GetPosition(false).z);
        }
        out.hooks = hookcount;
        return out;
    }
}

TEST(AnimationThreads, ManySkeletonsOnEightWorkersGiveTheSamePosesInBothModes)
{
    const Outcome single = Play(false, 8, 1000);
    const Outcome multi = Play(true, 8, 1000);
    EXPECT_EQ(multi.threads, 8);
    ASSERT_EQ(single.packed.size(), 1000u);
    EXPECT_EQ(single.packed[0].size(), 48u);
    EXPECT_TRUE(single.packed == multi.packed);
    // The workers wrote every skeleton's records into its slot, and counted its bones.
    EXPECT_TRUE(single.slots == single.packed);
    EXPECT_TRUE(multi.slots == multi.packed);
    EXPECT_EQ(single.skeletons, 1000);
    EXPECT_EQ(multi.skeletons, 1000);
    EXPECT_EQ(single.bones, 6000);
    EXPECT_EQ(multi.bones, 6000);
    EXPECT_TRUE(single.positions == multi.positions);
    EXPECT_EQ(single.hooks, multi.hooks);
    EXPECT_GT(single.hooks, 0);
    // The animations moved the bones.
    EXPECT_NE(single.packed[1], single.packed[2]);
    const Outcome three = Play(true, 3, 1000);
    EXPECT_TRUE(three.packed == single.packed);
    EXPECT_FALSE(multi.changed.empty());
    EXPECT_TRUE(three.changed == multi.changed);
}

TEST(AnimationThreads, WorldsShareTheWorkersAndMayDieMidPass)
{
    auto a = AnimationWorld::Create();
    auto b = AnimationWorld::Create();
    ForcedWorkers forced(4);
    auto sa = MakeSkeleton(a, 4);
    auto sb = MakeSkeleton(b, 4);
    for (auto* s : {&sa, &sb})
    {
        AddAnimation(*s, [](int) { return SlideTrack(3, 1.0f, [](int i) { return float(i); }); });
        (*s)->root->Animate(0, 1.0f, 0, ANIMATION_LOOP, 0, 0);
    }
    a->SetSkeletons({sa->animationtwin});
    b->SetSkeletons({sb->animationtwin});
    a->multithreaded = b->multithreaded = true;
    for (int i = 0; i < 5; ++i)
    {
        a->FrameRendered();
        // b's dispatch collects a's pass first.
        b->FrameRendered();
        EXPECT_FALSE(a->IsDispatched());
        EXPECT_TRUE(b->IsDispatched());
        a->Update();
        b->Update();
    }
    EXPECT_NEAR(sa->root->GetPosition(false).x, sb->root->GetPosition(false).x, 1e-6f);
    EXPECT_GT(sa->root->GetPosition(false).x, 0.0f);
    a->FrameRendered();
    a.reset();
    // A skeleton that dies while its twin is in a pass is skipped at the collection.
    b->FrameRendered();
    sb.reset();
    b->Update();
    EXPECT_EQ(b->stats.skeletons, 0);
    b->FrameRendered();
    b.reset();
}

TEST(AnimationThreads, BonesAddedWhileAPassRunsJoinTheTwinsAtTheNextDispatch)
{
    ForcedWorkers forced(4);
    auto world = AnimationWorld::Create();
    world->multithreaded = true;
    std::vector<std::shared_ptr<Skeleton>> skeletons;
    std::vector<std::shared_ptr<AnimSkeleton>> twins;
    for (int i = 0; i < 200; ++i)
    {
        auto s = MakeSkeleton(world, 6);
        AddAnimation(s, [](int b) { return SlideTrack(4, 0.5f, [b](int key) { return float(key + b); }); });
        s->root->Animate(0, 1.0f, 0, ANIMATION_LOOP, 0, 0);
        skeletons.push_back(s);
        twins.push_back(s->animationtwin);
    }
    world->SetSkeletons(twins);
    const int passes = 12;
    for (int pass = 0; pass < passes; ++pass)
    {
        world->SetTime(std::uint64_t(pass) * 16);
        world->FrameRendered();
        ASSERT_TRUE(world->IsDispatched());
        // The workers walk these skeletons' twins now: the new bones' links must wait.
        for (auto& s : skeletons)
        {
            const int id = static_cast<int>(s->bones.size());
            auto bone = AddBone(s, s->bones[2], id);
            bone->SetPosition(1.0f, 0.0f, 0.0f, false);
            EXPECT_TRUE(std::find(s->bones[2]->twin->Children().begin(), s->bones[2]->twin->Children().end(), bone->twin) ==
                        s->bones[2]->twin->Children().end());
        }
        world->Update();
    }
    world->SetTime(std::uint64_t(passes) * 16);
    world->FrameRendered();
    world->Update();
    for (auto& s : skeletons)
    {
        ASSERT_EQ(s->bones.size(), std::size_t(6 + passes));
        const auto& kids = s->bones[2]->twin->Children();
        for (int id = 6; id < 6 + passes; ++id)
        {
            const auto& bone = s->bones[std::size_t(id)];
            EXPECT_TRUE(std::find(kids.begin(), kids.end(), bone->twin) != kids.end());
            ASSERT_LT(std::size_t(id), s->animationtwin->Bones().size());
            EXPECT_EQ(s->animationtwin->Bones()[std::size_t(id)], bone->twin);
            EXPECT_EQ(bone->twin->id, id);
        }
        // The pass packed every bone, the new ones included.
        EXPECT_EQ(s->packedbones.size(), std::size_t(6 + passes) * 8);
    }
}
