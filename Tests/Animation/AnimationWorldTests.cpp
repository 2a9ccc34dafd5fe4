// How a world's animation passes adapt and end: the smoothed time, the worker count taken
// from it, the moved skeletons reported at collection and the hooks of deleted skeletons.
#include <gmock/gmock.h>

#include <atomic>

#include "Animation/AnimationMode.h"
#include "Animation/AnimationSystem.h"
#include "Core/Thread.h"
#include "SkeletonTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Animation;
using namespace Korvelund::Testing;

namespace
{
    std::atomic<int> kepthooks{0};
    std::atomic<int> losthooks{0};
    void KeptHook(std::shared_ptr<Skeleton>, std::shared_ptr<Object>) { ++kepthooks; }
    void LostHook(std::shared_ptr<Skeleton>, std::shared_ptr<Object>) { ++losthooks; }

    std::shared_ptr<Skeleton> Sliding(const std::shared_ptr<AnimationWorld>& world)
    {
        auto s = MakeSkeleton(world, 2);
        AddAnimation(s, [](int) { return SlideTrack(5, 1.0f, [](int i) { return float(i + 1); }); });
        s->root->Animate(0, 1.0f, 0, ANIMATION_LOOP, 0, 0);
        return s;
    }

    struct HookRun
    {
        // The first pass in which the kept skeleton's hook fired, or -1.
        int firedat = -1;
        int lost = 0;
    };

    // Two skeletons with the same animation and a hook each, passes 16 ms apart on the workers;
    // the second skeleton is deleted right after the dispatch of pass deleteat.
    HookRun Hooks(int deleteat)
    {
        kepthooks = 0;
        losthooks = 0;
        auto world = AnimationWorld::Create();
        world->multithreaded = true;
        auto kept = Sliding(world);
        auto lost = Sliding(world);
        kept->AddHook(0, 2, &KeptHook, nullptr);
        lost->AddHook(0, 2, &LostHook, nullptr);
        world->SetSkeletons({kept->animationtwin, lost->animationtwin});
        HookRun run;
        for (int pass = 0; pass < 400 && run.firedat < 0; ++pass)
        {
            world->SetTime(std::uint64_t(pass) * 16);
            world->FrameRendered();
            if (pass == deleteat) lost.reset();
            world->Update();
            if (kepthooks > 0) run.firedat = pass;
        }
        run.lost = losthooks;
        return run;
    }
}

TEST(AnimationWorlds, TheSmoothedTimeMovesAQuarterOfTheWayToEachPass)
{
    struct Case
    {
        std::vector<int> times;
        std::vector<float> averages;
    };
    const Case cases[] = {
        {{10, 20, 20}, {10.0f, 12.5f, 14.375f}},
        {{8, 4}, {8.0f, 7.0f}},
        // A pass of 0 ms before any other leaves it at 0, so the next one starts it.
        {{0, 6, 2}, {0.0f, 6.0f, 5.0f}},
    };
    for (const auto& c : cases)
    {
        AnimationStats stats;
        for (std::size_t i = 0; i < c.times.size(); ++i)
        {
            stats.Reset();
            stats.time = c.times[i];
            stats.UpdateAverage();
            EXPECT_FLOAT_EQ(stats.averagetime, c.averages[i]) << i;
        }
    }
}

TEST(AnimationWorlds, TheWorkerCountFollowsTheSmoothedTime)
{
    auto world = AnimationWorld::Create();
    const int most = std::max(1, MaxThreads() - 1);
    // First pass: one worker.
    EXPECT_EQ(world->ChooseWorkerCount(), 1);
    // A slow last pass with a low smoothed time: the smoothed time decides.
    world->previouspasstime = 60;
    world->stats.averagetime = 10.0f;
    EXPECT_EQ(world->ChooseWorkerCount(), 1);
    world->stats.averagetime = 30.0f;
    EXPECT_EQ(world->ChooseWorkerCount(), std::min(3, most));
    // A last pass that took no time: one worker, whatever the smoothed time.
    world->previouspasstime = 0;
    EXPECT_EQ(world->ChooseWorkerCount(), 1);
}

TEST(AnimationWorlds, OnlySkeletonsThePassMovedAreReported)
{
    auto world = AnimationWorld::Create();
    world->multithreaded = false;
    auto moving = Sliding(world);
    auto still = MakeSkeleton(world, 2);
    // Held at one pose: once there, it no longer moves.
    auto settling = MakeSkeleton(world, 2);
    AddAnimation(settling, [](int) { return SlideTrack(3, 1.0f, [](int) { return 5.0f; }); });
    settling->root->Animate(0, 1.0f, 0, ANIMATION_LOOP, 0, 0);
    std::vector<Skeleton*> reported;
    world->skeletonchanged = [&](Skeleton& s, bool) { reported.push_back(&s); };
    world->SetSkeletons({moving->animationtwin, still->animationtwin, settling->animationtwin});
    for (int pass = 0; pass < 5; ++pass)
    {
        reported.clear();
        world->SetTime(std::uint64_t(pass) * 16);
        world->Update();
        if (pass == 0)
            EXPECT_THAT(reported, ::testing::ElementsAre(moving.get(), settling.get()));
        // (The second pass still rounds it into place.)
        else if (pass >= 2)
            EXPECT_THAT(reported, ::testing::ElementsAre(moving.get())) << pass;
    }
    EXPECT_FLOAT_EQ(settling->root->GetPosition(false).x, 5.0f);
}

// The moved skeletons are told whether their bones may hold attachments: from the first one
// that does, every later one is (its placements may attach entities anywhere).
TEST(AnimationWorlds, MovedSkeletonsAreToldWhetherTheirBonesMayHoldAttachments)
{
    struct Case
    {
        const char* name;
        // Per skeleton: the bone holding an attachment record, or -1.
        std::vector<int> attachedbone;
        std::vector<bool> told;
    };
    const Case cases[] = {
        {"none", {-1, -1, -1}, {false, false, false}},
        {"the middle one", {-1, 1, -1}, {false, true, true}},
        {"the first one, on its root", {0, -1, -1}, {true, true, true}},
        {"the last one", {-1, -1, 1}, {false, false, true}},
    };
    for (const bool multithreaded : {false, true})
        for (const auto& c : cases)
        {
            auto world = AnimationWorld::Create();
            world->multithreaded = multithreaded;
            std::vector<std::shared_ptr<Skeleton>> skeletons;
            std::vector<std::shared_ptr<AnimSkeleton>> twins;
            for (const int bone : c.attachedbone)
            {
                auto s = Sliding(world);
                if (bone >= 0) s->bones[std::size_t(bone)]->attachments.emplace_back();
                twins.push_back(s->animationtwin);
                skeletons.push_back(std::move(s));
            }
            std::vector<Skeleton*> reported;
            std::vector<bool> told;
            world->skeletonchanged = [&](Skeleton& s, bool attachments) {
                reported.push_back(&s);
                told.push_back(attachments);
            };
            world->SetSkeletons(twins);
            world->SetTime(16);
            world->FrameRendered();
            world->Update();
            ASSERT_EQ(reported.size(), skeletons.size()) << c.name << (multithreaded ? ", workers" : "");
            for (std::size_t i = 0; i < skeletons.size(); ++i) EXPECT_EQ(reported[i], skeletons[i].get()) << c.name << " " << i;
            EXPECT_EQ(told, c.told) << c.name << (multithreaded ? ", workers" : "");
        }
}

TEST(AnimationWorlds, AHookOfASkeletonDeletedDuringItsPassIsNotCalled)
{
    const HookRun both = Hooks(-1);
    ASSERT_GE(both.firedat, 0);
    EXPECT_EQ(both.lost, 1);
    const HookRun deleted = Hooks(both.firedat);
    EXPECT_EQ(deleted.firedat, both.firedat);
    EXPECT_EQ(deleted.lost, 0);
}
