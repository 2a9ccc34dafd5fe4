// The animation side: sampling and blending one bone twin, the layers of an animation set
// (entries, weights, pruning, hooks, bone sets), packing, and the world's worker choice.
#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Animation/AnimationManager.h"
#include "Animation/AnimationMode.h"
#include "Animation/AnimationScratch.h"
#include "Animation/AnimationThreadResult.h"
#include "Animation/BonePacking.h"
#include "Core/Thread.h"
#include "SkeletonTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Animation;
using namespace Korvelund::Testing;

namespace
{
    // A skeleton twin with its bones: keys of bone b of animation k at x = 100 k + 10 i (+ b).
    class AnimationSetTest : public ::testing::Test
    {
    protected:
        // Replaces the skeleton and twin, so one test can call it again for a fresh start. The
        // bone index is multiplied by zero, so every bone of an animation slides through the same
        // x values.
        void Make(int bones, int animations, int keys = 3, float length = 1.0f, bool chain = true)
        {
            skeleton = MakeSkeleton(nullptr, bones, chain);
            for (int k = 0; k < animations; ++k)
                AddAnimation(skeleton, [=](int b) {
                    return SlideTrack(keys, length, [=](int i) { return 100.0f * float(k) + 10.0f * float(i) + float(b) * 0.0f; });
                });
            twin = skeleton->animationtwin;
        }
        AnimationManager& Set() { return *twin->skeletonset; }
        // Each pass gets a new result, so its hook lists hold that pass alone. Bones are packed
        // only when Update returns true; with no entries left it returns false and the pose stays
        // as it was.
        bool Pass(std::uint64_t time)
        {
            result = std::make_shared<AnimationThreadResult>();
            const bool r = Set().Update(twin, time, 0, result);
            if (r) twin->UpdateBones(0);
            return r;
        }
        float X(int bone = 0) const { return skeleton->bones[bone]->twin->Pose().position.x; }

        std::shared_ptr<Skeleton> skeleton;
        std::shared_ptr<AnimSkeleton> twin;
        std::shared_ptr<AnimationThreadResult> result;
    };

    int hooks = 0;
    void CountHook(std::shared_ptr<Skeleton>, std::shared_ptr<Object>) { ++hooks; }
}

TEST_F(AnimationSetTest, SamplingWrapsLoopsAndHoldsOnceEntriesAtTheirEnd)
{
    Make(1, 1, 3);
    AnimBone& b = *twin->root;
    struct Case
    {
        const char* what;
        double t;
        int mode;
        float x;
    };
    // Keys at 0, 10, 20 over 1 s: key i at i / 2 of the length.
    const Case cases[] = {
        {"a loop at L x 1000 samples key 0", 1000.0, ANIMATION_LOOP, 0.0f},
        {"just before it, between the last two keys", 999.0, ANIMATION_LOOP, 19.98f},
        {"a loop past one cycle wraps", 1250.0, ANIMATION_LOOP, 5.0f},
        {"a negative time wraps too", -250.0, ANIMATION_LOOP, 15.0f},
        {"once at its end holds the last key", 1000.0, ANIMATION_ONCE, 20.0f},
        {"once past its end holds the last key", 5000.0, ANIMATION_ONCE, 20.0f},
        {"halfway", 250.0, ANIMATION_ONCE, 5.0f},
    };
    for (const auto& c : cases)
    {
        // No key holds -1, so a call that wrote nothing would fail the check below.
        b.Pose().position = Vec3(-1.0f, 0.0f, 0.0f);
        // Times are in milliseconds. At 999 of 1000 the key position is 0.999 x 2 = 1.998, so x =
        // 10 + 0.998 x 10 = 19.98. In a loop, -250 wraps to 750, key position 1.5, x = 15.
        b.ApplySequence(c.t, 1.0f, 0, false, 0, 0, c.mode);
        EXPECT_NEAR(b.Pose().position.x, c.x, 1e-3f) << c.what;
    }
    // One key applies with factor 1; a missing sequence or weight 0 changes nothing.
    auto single = SlideTrack(1, 1.0f, [](int) { return 7.0f; });
    b.AddSequence(single);
    b.ApplySequence(600.0, 1.0f, 1, false, 0, 0, ANIMATION_LOOP);
    EXPECT_EQ(b.Pose().position.x, 7.0f);
    // Only sequences 0 and 1 exist here, so index 5 must leave the pose alone.
    b.ApplySequence(0.0, 1.0f, 5, false, 0, 0, ANIMATION_LOOP);
    b.ApplySequence(0.0, 0.0f, 0, false, 0, 0, ANIMATION_LOOP);
    EXPECT_EQ(b.Pose().position.x, 7.0f);
    // A weight between blends from the current pose.
    b.ApplySequence(500.0, 0.25f, 0, false, 0, 0, ANIMATION_ONCE);
    // 500 ms is key 1 at x = 10, so the blend is 5.25 + 2.5 = 7.75.
    EXPECT_FLOAT_EQ(b.Pose().position.x, 7.0f * 0.75f + 10.0f * 0.25f);
}

TEST_F(AnimationSetTest, ChannelFlagsChooseWhatASequenceDrives)
{
    Make(1, 0);
    AnimBone& b = *twin->root;
    auto q = Track(2, 1.0f, [](int i) { return KeyFrame(Vec3(5.0f, 0.0f, 0.0f), 3.0f, Quat(Vec3(0.0f, 90.0f * float(i), 0.0f))); });
    // The keys also carry position 5 and scale 3; neither may reach the pose with only the
    // rotation flag set.
    q->flags = Sequence::ChannelRotation;
    b.AddSequence(q);
    b.Pose().position = Vec3(1.0f, 2.0f, 3.0f);
    b.ApplySequence(1000.0, 1.0f, 0, false, 0, 0, ANIMATION_ONCE);
    EXPECT_EQ(b.Pose().position, Vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(b.Pose().scale, 1.0f);
    EXPECT_NEAR(b.Pose().rotation.ToEuler().y, 90.0f, 1e-3f);
}

TEST_F(AnimationSetTest, ABonesOwnLayerHidesItsSubtreeFromTheSkeletonsLayer)
{
    Make(3, 2);
    auto middle = skeleton->bones[1]->twin;
    // Speed 0 holds the entry at its start position of 500 ms, which is key 1. Passing a bone puts
    // the entry in a set of that bone's own, not in the skeleton's set.
    twin->Animate(0, 1, 0.0f, 0, ANIMATION_LOOP, 500, middle, 0);
    twin->Animate(0, 0, 0.0f, 0, ANIMATION_LOOP, 500, nullptr, 0);
    ASSERT_TRUE(middle->ownset);
    Pass(10);
    EXPECT_FLOAT_EQ(X(0), 10.0f);
    // The bone and its kid play animation 1 (keys from 100) on layer 0.
    EXPECT_FLOAT_EQ(X(1), 110.0f);
    EXPECT_FLOAT_EQ(X(2), 110.0f);
    // Layer 1 of the skeleton reaches the bone.
    twin->Animate(0, 0, 1.0f, 0, ANIMATION_STOP, 0, nullptr, 1);
    Pass(20);
    // The stop entry holds key 0 of animation 0, so x = 0 replaces the 110 from the bone's own
    // layer 0. A bone's set hides only the skeleton layers it covers itself.
    EXPECT_FLOAT_EQ(X(1), 0.0f);
}

TEST_F(AnimationSetTest, ASkeletonLayerFadesBackOverABoneAfterItsLayerEnded)
{
    Make(1, 1);
    AnimBone& b = *twin->root;
    b.SetLayerEnd(2, 1000);
    struct Case
    {
        std::uint64_t now;
        float weight;
    };
    // The weight grows with the time since the layer's end: 100 ms gives 0.4 and 250 ms gives 1, a
    // linear fade over 250 ms. A pass time before the recorded end is not faded at all.
    for (const Case c : {Case{1100, 0.4f}, Case{1250, 1.0f}, Case{1000, 0.0f}, Case{900, 1.0f}})
    {
        // A weight below 1 blends from the current pose, so it has to start at 0 for x to be 10 x
        // weight.
        b.Pose().position = Vec3(0.0f, 0.0f, 0.0f);
        // The pass time comes from the scratch of thread 0, not from an argument, so it must be
        // set before each call.
        ThreadScratch(0).passtime = c.now;
        b.ApplySequence(500.0, 1.0f, 0, false, 0, 2, ANIMATION_ONCE);
        EXPECT_NEAR(b.Pose().position.x, 10.0f * c.weight, 1e-4f) << c.now;
    }
    // Other layers are not faded.
    b.Pose().position = Vec3();
    ThreadScratch(0).passtime = 1100;
    b.ApplySequence(500.0, 1.0f, 0, false, 0, 0, ANIMATION_ONCE);
    EXPECT_FLOAT_EQ(b.Pose().position.x, 10.0f);
}

TEST_F(AnimationSetTest, TheSameLoopQueuedTwiceKeepsOneEntryWithTheNewSpeed)
{
    Make(1, 2);
    twin->Animate(0, 0, 1.0f, 100, ANIMATION_LOOP, 0, nullptr, 0);
    twin->Animate(10, 0, 2.5f, 100, ANIMATION_LOOP, 0, nullptr, 0);
    ASSERT_EQ(Set().layers[0].size(), 1u);
    EXPECT_EQ(Set().layers[0][0].speed, 2.5f);
    // The loop runs on from its first start; taking the second call's time of 10 would restart it.
    EXPECT_EQ(Set().layers[0][0].start, 0);
    twin->Animate(20, 1, 1.0f, 100, ANIMATION_LOOP, 0, nullptr, 0);
    EXPECT_EQ(Set().layers[0].size(), 2u);
}

TEST_F(AnimationSetTest, AZeroBlendIsAtFullWeightAtOnceAndPrunesTheOlderLoops)
{
    Make(1, 3);
    twin->Animate(0, 0, 1.0f, 0, ANIMATION_LOOP, 0, nullptr, 0);
    twin->Animate(0, 1, 1.0f, 0, ANIMATION_LOOP, 0, nullptr, 0);
    // Before its start a zero blend weighs nothing.
    twin->Animate(100, 2, 1.0f, 0, ANIMATION_LOOP, 0, nullptr, 0);
    Pass(50);
    // Loop 1 has full weight at 50 ms, so loop 0 beneath it is dropped. Loop 2 starts only at 100
    // ms: it is kept, but hides nothing yet.
    ASSERT_EQ(Set().layers[0].size(), 2u);
    EXPECT_EQ(Set().layers[0][0].sequence, 1);
    // A loop advances by a fixed step of 16.67 ms a pass, not by the 50 ms of the clock. Three
    // keys over 1 s make 2 keys a second, so x = 100 + 10 x 0.0333 = 100.33.
    EXPECT_NEAR(X(), 100.0f + 10.0f * (2.0f * 16.666668f / 1000.0f), 1e-3f);
    Pass(100);
    ASSERT_EQ(Set().layers[0].size(), 1u);
    EXPECT_EQ(Set().layers[0][0].sequence, 2);
}

TEST_F(AnimationSetTest, ABlendRampsTheWeightOverItsTime)
{
    // With speed 0 both loops stand on their first key, x = 0 and x = 100, so x shows the weight
    // of loop 1 directly as a percentage.
    Make(1, 2, 2, 100.0f);
    twin->Animate(0, 0, 0.0f, 0, ANIMATION_LOOP, 0, nullptr, 0);
    Pass(0);
    EXPECT_FLOAT_EQ(X(), 0.0f);
    twin->Animate(1000, 1, 0.0f, 200, ANIMATION_LOOP, 0, nullptr, 0);
    Pass(1050);
    // Loop 0 at full weight gives 0, then loop 1 (at 100) blends in by 0.25.
    EXPECT_NEAR(X(), 25.0f, 1e-3f);
    EXPECT_EQ(Set().layers[0].size(), 2u);
    Pass(1200);
    EXPECT_NEAR(X(), 100.0f, 1e-3f);
    // At 1200 the 200 ms blend is complete, and only then may the older loop go; at 1050 it was
    // still needed beneath.
    EXPECT_EQ(Set().layers[0].size(), 1u);
}

TEST_F(AnimationSetTest, AOnceEntryEndsAtItsLastKeyAndGoesInThatPass)
{
    Make(1, 1);
    twin->Animate(0, 0, 1.0f, 0, ANIMATION_ONCE, 0, nullptr, 0);
    Pass(500);
    // Unlike a loop, a once entry follows the clock: 500 ms after its start it is on key 1, even
    // though this is its first pass.
    EXPECT_FLOAT_EQ(X(), 10.0f);
    EXPECT_EQ(Set().layers[0].size(), 1u);
    Pass(1300);
    // The last key is applied before the entry is removed. Removing it first would leave the bone
    // at 10, where the pass at 500 put it.
    EXPECT_FLOAT_EQ(X(), 20.0f);
    EXPECT_TRUE(Set().layers[0].empty());
    // The pose stays.
    EXPECT_FALSE(Pass(1400));
    EXPECT_FLOAT_EQ(X(), 20.0f);
}

TEST_F(AnimationSetTest, AStopEntryBlendsToItsPositionThenGoes)
{
    Make(1, 1);
    twin->root->Pose().position = Vec3(40.0f, 0.0f, 0.0f);
    twin->Animate(0, 0, 1.0f, 100, ANIMATION_STOP, 500, nullptr, 0);
    Pass(50);
    // Half of the 100 ms blend has passed: 40 x 0.5 + 10 x 0.5 = 25. The target 10 is key 1, at
    // 500 ms.
    EXPECT_FLOAT_EQ(X(), 25.0f);
    Pass(100);
    EXPECT_FLOAT_EQ(X(), 10.0f);
    EXPECT_TRUE(Set().layers[0].empty());
}

TEST_F(AnimationSetTest, Layer1IsAppliedAfterLayer0)
{
    Make(1, 2);
    // Layer 1 is queued first on purpose: the result must follow the layer numbers, not the order
    // of the calls.
    twin->Animate(0, 1, 1.0f, 0, ANIMATION_STOP, 0, nullptr, 1);
    twin->Animate(0, 0, 1.0f, 0, ANIMATION_STOP, 0, nullptr, 0);
    Pass(0);
    EXPECT_FLOAT_EQ(X(), 100.0f);
}

TEST_F(AnimationSetTest, ABoneSetRecordsItsEndAndIsDropped)
{
    Make(2, 1);
    auto kid = skeleton->bones[1]->twin;
    twin->Animate(0, 0, 1.0f, 0, ANIMATION_ONCE, 0, kid, 4);
    ASSERT_TRUE(kid->ownset);
    EXPECT_TRUE(Pass(2000));
    EXPECT_EQ(kid->ownset, nullptr);
    // The recorded end is the time of the pass that removed the entry, 2000, not the 1000 at which
    // the sequence ran out. The skeleton's layer fades back in from this time.
    EXPECT_EQ(kid->LayerEndTimes().at(4), 2000u);
    EXPECT_FLOAT_EQ(X(1), 20.0f);
    // Stopping: −1 clears a bone set, the stop commands drop layers.
    twin->Animate(0, 0, 1.0f, 0, ANIMATION_LOOP, 0, kid, 1);
    twin->Animate(0, 0, 1.0f, 0, ANIMATION_LOOP, 0, kid, 2);
    kid->StopAnimation(1);
    // Layer 2 still has its loop, so the set must survive; it goes with its last layer.
    ASSERT_TRUE(kid->ownset);
    kid->StopAnimation(2);
    EXPECT_EQ(kid->ownset, nullptr);
    twin->Animate(0, 0, 1.0f, 0, ANIMATION_LOOP, 0, kid, 1);
    twin->Animate(0, -1, 1.0f, 0, ANIMATION_LOOP, 0, kid, 1);
    EXPECT_EQ(kid->ownset, nullptr);
    twin->Animate(0, 0, 1.0f, 0, ANIMATION_LOOP, 0, nullptr, 1);
    twin->StopAnimation(1);
    // Stopping a layer that does not exist must do nothing.
    twin->StopAnimation(9);
    EXPECT_FALSE(Set().layers.count(1));
}

TEST_F(AnimationSetTest, LoopHooksFireEveryCycleAndStopEntriesFireNone)
{
    Make(1, 1, 4, 0.05f);
    // Hook at frame 2 of 4 keys over 50 ms: at 25 ms. A loop steps 16.67 ms a pass.
    twin->AddFrameHook(skeleton, 0, 2, &CountHook, {}, false);
    // There is no animation 5, so this hook must never be queued.
    twin->AddFrameHook(skeleton, 5, 0, &CountHook, {}, false);
    twin->Animate(0, 0, 1.0f, 0, ANIMATION_LOOP, 0, nullptr, 0);
    int fired = 0;
    for (int i = 0; i < 12; ++i)
    {
        Pass(std::uint64_t(i) * 17);
        // Three steps of 16.67 ms make one 50 ms cycle, and one of the three crosses 25 ms. Every
        // pass has its own result, so the counts are summed here.
        fired += static_cast<int>(result->hooks[0].size());
    }
    // 12 passes cover 200 ms: four cycles, one hook each.
    EXPECT_EQ(fired, 4);

    Make(1, 1, 4, 0.05f);
    // Frame 0 is just where the stop entry stands, so a hook that fired by position alone would
    // show up.
    twin->AddFrameHook(skeleton, 0, 0, &CountHook, {}, false);
    twin->Animate(0, 0, 1.0f, 0, ANIMATION_STOP, 0, nullptr, 0);
    Pass(0);
    EXPECT_TRUE(result->hooks[0].empty());

    // A sequence without keys gives no hook times.
    Make(1, 0);
    AddAnimation(skeleton, [](int) { return std::make_shared<Sequence>(); });
    twin->AddFrameHook(skeleton, 0, 0, &CountHook, {}, false);
    twin->Animate(0, 0, 1.0f, 0, ANIMATION_ONCE, 0, nullptr, 0);
    Pass(10);
    EXPECT_TRUE(result->hooks[0].empty());
}

TEST_F(AnimationSetTest, PackingTakesTheMeanAxisLengthAndIdentityForEmptySlots)
{
    Make(1, 0);
    auto b = std::make_shared<AnimBone>(twin->root, twin);
    twin->root->AddChild(b);
    // Slot 1 stays without a bone between the root in slot 0 and this one in slot 2.
    twin->SetBone(2, b);
    b->Pose().position = Vec3(1.0f, 2.0f, 3.0f);
    b->Pose().inversebindmatrix = Mat4(1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1);
    twin->UpdateBones(0);
    // Three slots of eight halves: position, scale, then the rotation quaternion. The axis lengths
    // 1, 2 and 3 of the inverse bind matrix have the mean 2, which is the scale expected in slot
    // 2.
    ASSERT_EQ(twin->packedbones.size(), 24u);
    std::vector<float> slot1, slot2;
    for (int i = 0; i < 8; ++i)
    {
        slot1.push_back(HalfToFloat(twin->packedbones[8 + i]));
        slot2.push_back(HalfToFloat(twin->packedbones[16 + i]));
    }
    EXPECT_THAT(slot1, ::testing::ElementsAre(0, 0, 0, 1, 0, 0, 0, 1));
    EXPECT_THAT(slot2, ::testing::ElementsAre(1, 2, 3, 2, 0, 0, 0, 1));
}

TEST(AnimationWorkers, SlicesAndCounts)
{
    // Each slice gets the count divided by the workers, rounded down, and the last takes the rest:
    // 10 / 3 gives 3, 3 and 4. With fewer items than workers all but the last slice are empty.
    EXPECT_THAT(AnimationWorld::Slices(10, 3), ::testing::ElementsAre(std::pair(0, 3), std::pair(3, 3), std::pair(6, 4)));
    EXPECT_THAT(AnimationWorld::Slices(2, 4), ::testing::ElementsAre(std::pair(0, 0), std::pair(0, 0), std::pair(0, 0), std::pair(0, 2)));
    struct Case
    {
        int previous, frequency, threads, workers;
    };
    // The budget is the frame time less 2 ms: 1000 / 60 - 2 = 14.67. The quotient is rounded up,
    // so 2.05 gives 3 workers, then capped by the threads and finally at 64.
    const Case cases[] = {
        {0, 60, 16, 1},   // no previous timing
        {30, 60, 16, 3},  // 30 / 14.67 = 2.05
        {30, 60, 3, 2},   // capped at the threads less one
        {30, 60, 1, 1},
        {30, 1000, 128, 30}, // the budget never drops below 1 ms
        {30, 0, 128, 1},    // no frequency: a budget of a whole second
        {100000, 60, 256, 64},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnimationWorld::WorkerCount(c.previous, c.frequency, c.threads), c.workers) << c.previous << " " << c.frequency;
    auto world = AnimationWorld::Create();
    // Both times must be set, as a previous pass of 0 ms gives one worker whatever the average.
    // The bound depends on the machine, so the check is only an upper limit.
    world->previouspasstime = 1000000;
    world->stats.averagetime = 1000000.0f;
    EXPECT_LE(world->ChooseWorkerCount(), std::max(1, MaxThreads() - 1));
}

TEST(BonePacking, EightAtOnceRoundLikeTheScalarConversion)
{
    const float inf = std::numeric_limits<float>::infinity();
    // These sit at the edges of the half format: 65504 is its largest finite value, 65520 lies
    // halfway to the next step, 2^-14 is the smallest normal and 2^-24 the smallest subnormal.
    // 2049 and 2051 fall midway between two halves.
    std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 65504.0f, 65519.0f, 65520.0f, -65520.0f, 1e10f, inf, -inf,
                                 std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::signaling_NaN(), std::ldexp(1.0f, -24), std::ldexp(1.0f, -25),
                                 std::ldexp(1.5f, -24), std::ldexp(1.0f, -26), std::ldexp(1.0f, -14), std::ldexp(1.0f, -15),
                                 1.0f + std::ldexp(1.0f, -11), 1.0f + std::ldexp(3.0f, -11), 2049.0f, 2051.0f, 1e-40f};
    // Bit patterns over every exponent, with mantissas that probe the rounding bits.
    std::uint32_t bits = 12345;
    for (int i = 0; i < 200000; ++i)
    {
        // Unsigned arithmetic wraps, and the fixed start gives the same values on every run, so a
        // mismatch can be reproduced.
        bits = bits * 1664525u + 1013904223u;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        values.push_back(f);
    }
    while (values.size() % 8) values.push_back(0.5f);
    int mismatches = 0;
    // PackHalves reads eight floats at a time, so the padding above keeps the last group inside
    // the vector.
    for (std::size_t at = 0; at < values.size(); at += 8)
    {
        std::uint16_t out[8];
        PackHalves(&values[at], out);
        // The comparison is on bits, so signed zeros and NaN patterns count too. Every mismatch is
        // counted, but only the first nine are printed.
        for (int k = 0; k < 8; ++k)
            if (out[k] != FloatToHalf(values[at + k]) && ++mismatches < 10)
                ADD_FAILURE() << "value " << values[at + k] << " gives " << out[k] << ", not " << FloatToHalf(values[at + k]);
    }
    EXPECT_EQ(mismatches, 0);
}
