// Skeletons and bones on the main thread: ids, the bone table and its errors, packing into
// the shared bone buffer, hooks, transforms, sequence editing and the script classes.
#include <gmock/gmock.h>

#include <cmath>
#include <cstring>

#include "Animation/AnimationManager.h"
#include "Animation/AnimationMode.h"
#include "Animation/BonePacking.h"
#include "Core/Buffer.h"
#include "ErrorSupport.h"
#include "Graphics/SkeletonRegistry.h"
#include "LuaTestSupport.h"
#include "Scripting/VirtualMachine.h"
#include "SkeletonTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;
using Animation::AnimationWorld;
using Animation::HalfToFloat;

namespace
{
    // Turns n packed half floats back into floats; the caller must make sure that n values can be
    // read.
    std::vector<float> Unpacked(const std::uint16_t* values, int n)
    {
        std::vector<float> out;
        for (int i = 0; i < n; ++i) out.push_back(HalfToFloat(values[i]));
        return out;
    }

    // Returns what f writes to stdout. The capture is closed after f returns, so f must not start
    // a capture of its own.
    std::string Captured(const std::function<void()>& f)
    {
        ::testing::internal::CaptureStdout();
        f();
        return ::testing::internal::GetCapturedStdout();
    }

    // Compares component by component, because matrix and quaternion arithmetic rounds.
    void ExpectNear(const Vec3& a, const Vec3& b, float eps = 1e-4f)
    {
        EXPECT_NEAR(a.x, b.x, eps);
        EXPECT_NEAR(a.y, b.y, eps);
        EXPECT_NEAR(a.z, b.z, eps);
    }

    // CountHook is passed as a plain function and can't capture anything, so it counts in this
    // global. A test has to set it to 0 before the calls it wants counted.
    int hookcalls = 0;
    void CountHook(std::shared_ptr<Skeleton>, std::shared_ptr<Object>) { ++hookcalls; }
}

// Uses a registry of its own, so ids held by skeletons of other tests don't disturb the numbers.
TEST(Skeleton, ReleasedIdsComeBackOldestFirst)
{
    SkeletonRegistry registry;
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_EQ(registry.AllocateId(), i);
        registry.Enter(i, nullptr);
    }
    // Released as 3, then 1, and handed out in that same order, so the free ids form a queue and
    // are not sorted. The ids -1 and 99 were never given out and are ignored: once 3 and 1 are
    // used up, the next id is the fresh 5.
    registry.ReleaseId(3);
    registry.ReleaseId(1);
    registry.ReleaseId(-1);
    registry.ReleaseId(99);
    EXPECT_EQ(registry.AllocateId(), 3);
    EXPECT_EQ(registry.AllocateId(), 1);
    EXPECT_EQ(registry.AllocateId(), 5);
}

TEST(Skeleton, EachSkeletonHasItsOwnIdAndRegistryEntryUntilItDies)
{
    auto a = CreateSkeleton(nullptr);
    auto b = CreateSkeleton(nullptr);
    ASSERT_GE(a->id, 0);
    EXPECT_NE(a->id, b->id);
    // The registry finds the skeleton but does not keep it alive: after the reset below, which
    // drops the test's own pointer, the same lookup gives null.
    EXPECT_EQ(SkeletonRegistry::Get().Find(a->id), a);
    // The id is saved first, since a can't be asked for it after the reset.
    const int id = a->id;
    a.reset();
    EXPECT_EQ(SkeletonRegistry::Get().Find(id), nullptr);
    // Ids go out oldest released first and this is the shared registry, so the freed id comes back
    // here as long as no older one is waiting.
    EXPECT_EQ(CreateSkeleton(nullptr)->id, id);
}

TEST(Skeleton, BoneTableLimitsAndErrors)
{
    auto s = MakeSkeleton(nullptr, 3);
    // Three bones and seven empty slots. CountBones gives the size of the table, so it says 10,
    // not 3.
    s->bones.resize(10);
    EXPECT_EQ(s->CountBones(), 10);
    EXPECT_EQ(s->GetBone(0), s->root);
    // GetBone has three outcomes: an empty slot (9) and an index past the table but below 256
    // (200) both give null, while -1 and 256 lie outside the range 0 to 255 and raise an error.
    EXPECT_EQ(s->GetBone(9), nullptr);
    EXPECT_EQ(s->GetBone(200), nullptr);
    EXPECT_EQ(ErrorOf([&] { s->GetBone(-1); }), "Index out of range.");
    EXPECT_EQ(ErrorOf([&] { s->GetBone(256); }), "Index out of range.");
    // GetBoneMatrix is stricter than GetBone, as it has no null to return. An index past the ten
    // slots is out of range, and an empty slot inside the table, such as 5, has an error of its
    // own.
    EXPECT_EQ(ErrorOf([&] { s->GetBoneMatrix(10); }), "Index out of range.");
    EXPECT_EQ(ErrorOf([&] { s->GetBoneMatrix(-1); }), "Index out of range.");
    EXPECT_EQ(ErrorOf([&] { s->GetBoneMatrix(5); }), "Bone does not exist.");
    // A 257th bone is refused: the slot of the shared buffer holds 256.
    auto extra = std::make_shared<Bone>(s->root, s);
    // Setting slot 255 grows the table from 10 to 256 entries. The refused call after it returns
    // false and leaves that size unchanged.
    EXPECT_TRUE(s->SetBone(255, extra));
    EXPECT_FALSE(s->SetBone(256, std::make_shared<Bone>(s->root, s)));
    EXPECT_EQ(s->CountBones(), 256);
}

TEST(Skeleton, EmptySlotsPackTheIdentityRecordIntoTheSharedBuffer)
{
    auto s = MakeSkeleton(nullptr, 1);
    // The bone gets id 2 beside the root at 0, which leaves slot 1 empty.
    auto b = AddBone(s, s->root, 2);
    b->SetPosition(1.0f, 2.0f, 3.0f, false);
    s->UpdateBoneData();
    // One record is eight half floats, or 16 bytes. The highest id is 2, so three records are
    // packed, 24 values, with the empty slot counted.
    ASSERT_EQ(s->packedbones.size(), 24u);
    EXPECT_THAT(Unpacked(&s->packedbones[8], 8), ::testing::ElementsAre(0, 0, 0, 1, 0, 0, 0, 1));
    // A record starts with the position, here 1, 2, 3, and ends with the rotation, whose identity
    // is 0, 0, 0, 1.
    EXPECT_THAT(Unpacked(&s->packedbones[16], 8), ::testing::ElementsAre(1, 2, 3, 1, 0, 0, 0, 1));
    const auto& buffer = SkeletonRegistry::Get().BoneBuffer();
    ASSERT_TRUE(buffer);
    // A skeleton's slot starts at id * 4096 bytes, which is 256 records of 16 bytes. The buffer
    // must reach the end of the slot, hence id + 1.
    ASSERT_GE(buffer->GetSize(), std::uint64_t(s->id + 1) * 4096);
    // The buffer grows in blocks of 256 KiB, each with room for 64 slots.
    EXPECT_EQ(buffer->GetSize() % (256 * 1024), 0u);
    // 48 bytes are the three records of 24 half floats, two bytes each.
    EXPECT_EQ(std::memcmp(buffer->Data() + std::uint64_t(s->id) * 4096, s->packedbones.data(), 48), 0);
    // Past the records written, the slot holds identity records.
    EXPECT_THAT(Unpacked(reinterpret_cast<const std::uint16_t*>(buffer->Data() + std::uint64_t(s->id) * 4096 + 48), 8),
                ::testing::ElementsAre(0, 0, 0, 1, 0, 0, 0, 1));
}

TEST(Skeleton, BonesBeyondTheSlotWriteNoRecord)
{
    auto s = MakeSkeleton(nullptr, 1);
    auto stray = std::make_shared<Bone>(s->root, s);
    // Id 300 is set by hand, past the 256 records of a slot. Moving such a bone must not stretch
    // the packed array beyond 256 * 8 values.
    stray->id = 300;
    stray->SetPosition(1.0f, 0.0f, 0.0f, false);
    EXPECT_LE(s->packedbones.size(), 256u * 8u);

    // A slot takes at most 256 records: the next skeleton's slot keeps its own.
    SkeletonRegistry registry;
    // The local registry hands out ids 0 and 1, so slot 1 begins at byte 4096, right behind the
    // slot that is overfilled below.
    for (int i = 0; i < 2; ++i) registry.Enter(registry.AllocateId(), nullptr);
    const std::vector<std::uint16_t> many(300 * 8, 0x3C00);
    // Passes 300 records, 44 more than fit. Written in full they would run 704 bytes into slot 1.
    registry.SetSkeletonBones(0, many.data(), 300);
    const auto& buffer = registry.BoneBuffer();
    ASSERT_EQ(buffer->GetSize(), 256u * 1024u);
    // The first record of slot 1 still holds the identity, so nothing crossed the border.
    EXPECT_THAT(Unpacked(reinterpret_cast<const std::uint16_t*>(buffer->Data() + 4096), 8),
                ::testing::ElementsAre(0, 0, 0, 1, 0, 0, 0, 1));
    // Byte 4080 is 4096 - 16, the last record of slot 0. It does hold the new values, so an
    // oversized call is cut to 256 records rather than dropped.
    EXPECT_THAT(Unpacked(reinterpret_cast<const std::uint16_t*>(buffer->Data() + 4080), 8), ::testing::Each(1.0f));
    EXPECT_EQ(registry.PendingHandOvers(), 2);
}

TEST(Skeleton, SequenceRenamesAndSpeedsReachTheTwinThroughTheWorld)
{
    auto world = AnimationWorld::Create();
    auto s = MakeSkeleton(world, 2);
    AddAnimation(s, [](int) { return SlideTrack(2, 1.0f, [](int i) { return float(i); }); });
    // An index of -1 names no sequence, so neither call may queue a command.
    s->SetSequenceSpeed(-1, 5.0f);
    s->SetSequenceName(-1, u"x");
    EXPECT_EQ(world->CountCommands(), 0u);
    // Each valid call does two things: it changes the main thread's sequence at once and queues
    // one command for the twin, which makes two commands here.
    s->SetSequenceSpeed(0, 2.0f);
    s->SetSequenceName(0, u"Walk");
    EXPECT_EQ(world->CountCommands(), 2u);
    EXPECT_EQ(s->root->sequences[0]->speed, 2.0f);
    // Names are matched without regard to case, and -1 stands for not found.
    EXPECT_EQ(s->FindAnimation(u"WALK"), 0);
    EXPECT_EQ(s->FindAnimation(u"run"), -1);
    // Hands the queued commands over and leaves the queue empty.
    world->SendAnimationData();
    EXPECT_EQ(world->CountCommands(), 0u);
    // Without a world only the main-thread half happens.
    auto lone = MakeSkeleton(nullptr, 1);
    AddAnimation(lone, [](int) { return SlideTrack(2, 1.0f, [](int i) { return float(i); }); });
    lone->SetSequenceSpeed(0, 3.0f);
    EXPECT_EQ(lone->root->sequences[0]->speed, 3.0f);
}

TEST(Skeleton, HooksNeedAWorldAndALiveExtraObject)
{
    auto lone = MakeSkeleton(nullptr, 1);
    // A skeleton without a world has nowhere to queue the hook; the call must simply return.
    lone->AddHook(0, 0, &CountHook, nullptr);
    EXPECT_TRUE(lone->GetWorld() == nullptr);

    auto world = AnimationWorld::Create();
    auto s = MakeSkeleton(world, 1);
    AddAnimation(s, [](int) { return SlideTrack(4, 1.0f, [](int i) { return float(i); }); });
    auto extra = std::make_shared<Object>();
    // Queued with a live extra object, and next with none. Both are accepted at this point;
    // whether the extra still lives matters when the hook is due.
    s->AddHook(0, 0, &CountHook, extra);
    s->AddHook(0, 0, &CountHook, nullptr);
    EXPECT_EQ(world->CountCommands(), 2u);
    s->root->Animate(0, 1.0f, 0, ANIMATION_LOOP, 0, 0);
    // The world is given the twin, not the skeleton, since the update works on twins.
    world->SetSkeletons({s->animationtwin});
    // Drops the last strong reference before the update. The hook does not keep its extra alive,
    // so it finds the object gone and is skipped. An extra that was null from the start does not
    // stop its hook.
    extra.reset();
    hookcalls = 0;
    // The counter is read straight after Update with no wait, so the work must not run on other
    // threads.
    world->multithreaded = false;
    world->Update();
    // The hook at frame 0 fired in the first pass; the one whose extra is gone did not run.
    EXPECT_EQ(hookcalls, 1);
}

TEST(Skeleton, CopiesAreDeepAndShareTheSequences)
{
    auto world = AnimationWorld::Create();
    // The source belongs to no world while its copy is put into one, which shows that the world
    // comes from the argument of Copy.
    auto s = MakeSkeleton(nullptr, 3);
    AddAnimation(s, [](int) { return SlideTrack(2, 1.0f, [](int i) { return float(i); }); });
    s->bones[2]->name = u"Head";
    s->bones[1]->SetPosition(0.0f, 5.0f, 0.0f, false);
    // Fills packedbones before the copy is made; the comparisons of packed data below need the
    // record of the moved bone in it.
    s->UpdateBoneData();
    auto c = s->Copy(world);
    EXPECT_NE(c->id, s->id);
    EXPECT_EQ(c->GetWorld(), world);
    ASSERT_EQ(c->CountBones(), 3);
    EXPECT_NE(c->bones[1], s->bones[1]);
    // The flag asks for an exact match of case: "head" finds "Head" with false and nothing with
    // true.
    EXPECT_EQ(c->FindBone(u"head", false), c->bones[2]);
    EXPECT_EQ(c->FindBone(u"head", true), nullptr);
    EXPECT_EQ(c->bones[2]->GetParent(), c->bones[1]);
    // The same Sequence object, not an equal one, so a change to its keys through one skeleton
    // shows in the other.
    EXPECT_EQ(c->bones[1]->sequences[0], s->bones[1]->sequences[0]);
    // The copy has twins of its own, and their table, root and parent links must lead to each
    // other and not back to the source's twins.
    EXPECT_EQ(c->animationtwin->Bones()[2], c->bones[2]->twin);
    EXPECT_EQ(c->animationtwin->root, c->root->twin);
    EXPECT_EQ(c->bones[2]->twin->parent.lock(), c->bones[1]->twin);
    EXPECT_EQ(c->packedbones, s->packedbones);
    EXPECT_EQ(c->animationtwin->packedbones, s->packedbones);
    // Bone 2 was never moved itself. Its model-space height of 5 comes from its parent, so this
    // holds just when the copied bones are linked to each other.
    ExpectNear(c->bones[2]->GetPosition(true), Vec3(0, 5, 0));
}

TEST(Bone, GlobalMovesBecomeLocalOnesUnderTheParent)
{
    auto s = MakeSkeleton(nullptr, 2);
    s->root->SetPosition(10.0f, 0.0f, 0.0f, false);
    auto kid = s->bones[1];
    kid->SetScale(3.0f);
    // The last argument selects model space. With the parent at x = 10, the model-space 1 is
    // stored as 1 - 10 = -9; y and z are unchanged because the parent is neither moved along them
    // nor turned.
    kid->SetPosition(1.0f, 2.0f, 3.0f, true);
    ExpectNear(kid->GetPosition(false), Vec3(-9, 2, 3));
    // The global move also put the scale of 3 set above back to 1.
    EXPECT_EQ(kid->GetScale(), 1.0f);
    ExpectNear(kid->GetPosition(true), Vec3(1, 2, 3));

    // A global rotation keeps the model-space position; a local one reads back as its angles.
    kid->SetRotation(Quat(Vec3(0.0f, 90.0f, 0.0f)), true);
    ExpectNear(kid->GetPosition(true), Vec3(1, 2, 3));
    kid->SetRotation(Quat(Vec3(30.0f, 0.0f, 0.0f)), false);
    // The angles pass through a matrix and back, so the tolerance is wider than the default.
    ExpectNear(kid->GetRotation(false), Vec3(30, 0, 0), 1e-3f);

    // A turn by nothing changes nothing.
    const Mat4 before = kid->matrix;
    kid->Turn(0.0f, 0.0f, 0.0f, false);
    // An exact comparison: a zero turn must not even bring in rounding.
    EXPECT_EQ(kid->matrix, before);
}

TEST(Bone, AlignToVectorPointsTheAxisAndTurnsPartWay)
{
    auto s = MakeSkeleton(nullptr, 1);
    auto b = s->root;
    b->SetPosition(1.0f, 2.0f, 3.0f, false);
    b->SetRotation(0.0f, 90.0f, 0.0f, false);
    b->SetScale(2.0f);
    const Mat4 start = b->matrix;
    // A zero vector has no direction to point at, so the bone must stay exactly as it is.
    b->AlignToVector(0.0f, 0.0f, 0.0f, 2, 1.0f, 0.0f);
    EXPECT_EQ(b->matrix, start);

    // Axis 2 is the matrix's k row. The vector's length of 5 does not count, just its direction: k
    // comes out as (0, 0, 2) because the bone keeps its scale of 2, and the position stays too.
    b->AlignToVector(Vec3(0.0f, 0.0f, 5.0f), 2, 1.0f, 0.0f);
    ExpectNear(b->matrix.k.xyz(), Vec3(0, 0, 2));
    ExpectNear(b->matrix.t.xyz(), Vec3(1, 2, 3));

    auto half = MakeSkeleton(nullptr, 1)->root;
    half->SetRotation(0.0f, 90.0f, 0.0f, false);
    const Quat q0 = half->matrix.GetQuaternion();
    // A rate of 0.5 goes half of the way. The expected rotation is the midpoint, by Slerp, between
    // the start and the result of a second bone aligned with rate 1.
    half->AlignToVector(0.0f, 0.0f, 1.0f, 2, 0.5f, 0.0f);
    auto full = MakeSkeleton(nullptr, 1)->root;
    full->SetRotation(0.0f, 90.0f, 0.0f, false);
    full->AlignToVector(0.0f, 0.0f, 1.0f, 2, 1.0f, 0.0f);
    const Quat expected = q0.Slerp(full->matrix.GetQuaternion(), 0.5f);
    const Quat got = half->matrix.GetQuaternion();
    // q and -q are the same rotation, so the absolute dot product is compared with 1 instead of
    // the components.
    EXPECT_NEAR(std::fabs(got.x * expected.x + got.y * expected.y + got.z * expected.z + got.w * expected.w), 1.0f, 1e-4f);
}

TEST(Bone, ExtractAndCropNeedTheSingleThreadedMode)
{
    auto s = MakeSkeleton(nullptr, 2);
    // 80 keys whose x equals their index, so a position tells which key it came from.
    AddAnimation(s, [](int) { return SlideTrack(80, 2.0f, [](int i) { return float(i); }); });
    {
        // While multithreading is on, the three edits must be refused before they change anything;
        // the root still has its one sequence afterwards.
        MultithreadedScope on(true);
        EXPECT_EQ(ErrorOf([&] { s->ExtractSequence(0, 10, 70); }), "This command can only be used in single-threaded mode");
        EXPECT_EQ(ErrorOf([&] { s->CropSequence(0, 10, 70); }), "This command can only be used in single-threaded mode");
        EXPECT_EQ(ErrorOf([&] { s->root->CopySequences(s, s->root); }), "This command can only be used in single-threaded mode");
        EXPECT_EQ(s->root->sequences.size(), 1u);
    }
    MultithreadedScope off(false);
    // The end is exclusive: keys 10 to 69 make 60 keys, and the first has x = 10. The range is
    // appended as a new sequence to each bone, and the original stays.
    s->ExtractSequence(0, 10, 70);
    for (auto& b : s->bones)
    {
        ASSERT_EQ(b->sequences.size(), 2u);
        const Sequence& q = *b->sequences[1];
        EXPECT_EQ(q.keyframes.size(), 60u);
        EXPECT_FLOAT_EQ(q.length, 1.0f);
        EXPECT_EQ(q.keyframes.front().position.x, 10.0f);
        // The twin holds the very same object, and at once, with no world to pass it on.
        EXPECT_EQ(b->twin->Sequences().back(), b->sequences[1]);
    }
    // A range past the keys takes the keys there are.
    s->CropSequence(0, 75, 500);
    EXPECT_EQ(s->root->sequences[0]->keyframes.size(), 5u);
    EXPECT_EQ(s->root->twin->Sequences()[0]->keyframes.size(), 5u);
}

// The target's kids are Leg, Tail and an unnamed bone, in that order, against Arm and Leg in the
// source. The order differs so that pairing by name and pairing by position give different
// results.
TEST(Bone, CopySequencesPairsKidsByNameThenByPosition)
{
    MultithreadedScope off(false);
    auto source = MakeSkeleton(nullptr, 1);
    auto arm = AddBone(source, source->root, 1, u"Arm");
    auto leg = AddBone(source, source->root, 2, u"Leg");
    AddAnimation(source, [](int id) { return SlideTrack(2, 1.0f, [id](int) { return float(id); }); });

    auto target = MakeSkeleton(nullptr, 1);
    auto tleg = AddBone(target, target->root, 1, u"Leg");
    auto tother = AddBone(target, target->root, 2, u"Tail");
    auto tthird = AddBone(target, target->root, 3, u"");
    target->root->CopySequences(source, source->root);
    ASSERT_EQ(tleg->sequences.size(), 1u);
    // Leg is first here but second in the source, so position alone would have given it Arm's
    // sequence.
    EXPECT_EQ(tleg->sequences[0], leg->sequences[0]);
    // No "Tail" among the source kids: the one at the same position.
    ASSERT_EQ(tother->sequences.size(), 1u);
    // Tail stands second, where the source has Leg. One source kid can thus serve two target kids.
    EXPECT_EQ(tother->sequences[0], leg->sequences[0]);
    // The third kid has no partner by name and the source has no third kid, so it gets nothing.
    EXPECT_TRUE(tthird->sequences.empty());
    EXPECT_EQ(tleg->twin->Sequences().size(), 1u);
    (void)arm;
}

TEST(Bone, AnimateQueuesTheStartPositionAndTheBoneTwin)
{
    auto world = AnimationWorld::Create();
    // A fixed world time makes the start and blend times below exact.
    world->SetTime(5000);
    auto s = MakeSkeleton(world, 2);
    AddAnimation(s, [](int) { return SlideTrack(61, 1.0f, [](int i) { return float(i); }); });
    s->root->sequences[0]->speed = 2.0f;
    // Arguments are sequence, speed, blend time in milliseconds, mode, start frame and layer.
    s->root->Animate(0, 1.5f, 100, ANIMATION_LOOP, 30, 0);
    s->bones[1]->Animate(0, 1.0f, 0, ANIMATION_ONCE, 0, 3);
    // Sequence 7 does not exist, so nothing is queued. The unknown name after it is reported with
    // false.
    s->root->Animate(7, 1.0f, 0, ANIMATION_LOOP, 0, 0);
    EXPECT_FALSE(s->root->Animate(u"none", 1.0f, 0, 0, 0, 0));
    s->root->sequences[0]->name = u"Run";
    EXPECT_TRUE(s->root->Animate(u"RUN", 1.0f, 0, ANIMATION_LOOP, 0, 1));
    // The root's two valid calls and the one on bone 1; the invalid calls add nothing.
    EXPECT_EQ(world->CountCommands(), 3u);
    world->SendAnimationData();
    const auto& layers = s->animationtwin->skeletonset->layers;
    ASSERT_EQ(layers.at(0).size(), 1u);
    const auto& e = layers.at(0)[0];
    // Frame 30 of 61 keys over 1000 ms is 491.8, cut to 491.
    EXPECT_EQ(e.startposition, 491);
    // The sequence's own speed of 2 times the call's 1.5.
    EXPECT_EQ(e.speed, 3.0f);
    EXPECT_EQ(e.start, 5000);
    // The start time of 5000 plus the blend time of 100.
    EXPECT_EQ(e.blendend, 5100);
    EXPECT_EQ(e.keycount, 61);
    EXPECT_EQ(layers.at(1).size(), 1u);
    // Animating the root fills the set of the whole skeleton, while a bone below it gets a set of
    // its own, here with layer 3.
    ASSERT_TRUE(s->bones[1]->twin->ownset);
    EXPECT_EQ(s->bones[1]->twin->ownset->layers.at(3).size(), 1u);

    // A sequence without keys starts at 0; a loader's skeleton queues nothing.
    auto empty = MakeSkeleton(world, 1);
    // With no keys there is no key count to divide the start frame by, so the start position must
    // fall back to 0.
    AddAnimation(empty, [](int) { return std::make_shared<Sequence>(); });
    empty->root->Animate(0, 1.0f, 0, ANIMATION_LOOP, 30, 0);
    world->SendAnimationData();
    EXPECT_EQ(empty->animationtwin->skeletonset->layers.at(0)[0].startposition, 0);
    auto lone = MakeSkeleton(nullptr, 1);
    AddAnimation(lone, [](int) { return SlideTrack(2, 1.0f, [](int i) { return float(i); }); });
    lone->root->Animate(0, 1.0f, 0, ANIMATION_LOOP, 0, 0);
    EXPECT_TRUE(lone->animationtwin->skeletonset->layers.empty());
}

TEST(Bone, SetAnimationFrameSamplesOnTheMainThread)
{
    auto s = MakeSkeleton(nullptr, 1);
    AddAnimation(s, [](int) { return SlideTrack(3, 1.0f, [](int i) { return float(i) * 10.0f + 1.0f; }); });
    struct Case
    {
        double frame;
        float blend;
        float x;
    };
    // Keys at 1, 11, 21; frame 2.5 is halfway from key 2 back to key 0.
    const Case cases[] = {{2.5, 1.0f, 11.0f}, {1.0, 1.0f, 11.0f}, {0.5, 1.0f, 6.0f}, {4.0, 1.0f, 11.0f}, {-0.5, 1.0f, 11.0f}};
    for (const auto& c : cases)
    {
        double frame = c.frame;
        s->root->SetAnimationFrame(frame, c.blend, 0, true);
        EXPECT_FLOAT_EQ(s->root->GetPosition(false).x, c.x) << c.frame;
    }
    // Blended halfway from 11 toward key 0.
    double frame = 0.0;
    // The last case left the bone at 11 and key 0 is at 1, so half a blend gives 6. The test
    // relies on that leftover position.
    s->root->SetAnimationFrame(frame, 0.5f, 0, true);
    EXPECT_FLOAT_EQ(s->root->GetPosition(false).x, 6.0f);
    // No such sequence, or no blend: unchanged.
    s->root->SetAnimationFrame(frame, 1.0f, 3, true);
    s->root->SetAnimationFrame(frame, 0.0f, 0, true);
    EXPECT_FLOAT_EQ(s->root->GetPosition(false).x, 6.0f);
}

TEST(Bone, AddAndRemoveSequenceKeepTheTwinsInStep)
{
    auto world = AnimationWorld::Create();
    auto s = MakeSkeleton(world, 2);
    // Each sequence holds its own number k as its position, so the three can be told apart.
    for (int k = 0; k < 3; ++k) AddAnimation(s, [k](int) { return SlideTrack(2, 1.0f, [k](int) { return float(k); }); });
    auto added = SlideTrack(2, 1.0f, [](int) { return 9.0f; });
    // The main thread's list grows to four at once; the twin still has three until the queue is
    // sent.
    s->bones[1]->AddSequence(added);
    EXPECT_EQ(s->bones[1]->twin->Sequences().size(), 3u);
    s->RemoveSequence(1);
    EXPECT_EQ(s->bones[1]->sequences.size(), 3u);
    // The twin still holds the old three. Main list and twin now have equal counts but different
    // contents, which is why the lists themselves are compared after sending.
    EXPECT_EQ(s->bones[1]->twin->Sequences().size(), 3u);
    world->SendAnimationData();
    ASSERT_EQ(s->bones[1]->twin->Sequences().size(), 3u);
    EXPECT_EQ(s->bones[1]->twin->Sequences(), s->bones[1]->sequences);
    // The root had nothing added, so both of its lists are down to two.
    EXPECT_EQ(s->root->twin->Sequences(), s->root->sequences);

    // A loader's skeleton (no world) appends to its twin at once.
    auto lone = MakeSkeleton(nullptr, 1);
    lone->root->AddSequence(added);
    EXPECT_EQ(lone->root->twin->Sequences().size(), 1u);
}

TEST(SkeletonScript, BoneLookupsCountFromOne)
{
    lua_State* L = GetLuaState();
    auto s = MakeSkeleton(nullptr, 3);
    // The ten slots make the Lua indices 1 to 10 valid; 4 to 10 are empty.
    s->bones.resize(10);
    s->bones[2]->name = u"Head";
    Lua::SetGlobal(L, "skel", s);
    EXPECT_EQ(LuaEval(L, "return skel:GetBone(1).id"), "0");
    // Lua's 11 is index 10, past the table but below 256, so it gives nil like GetBone in C++.
    EXPECT_EQ(LuaEval(L, "return skel:GetBone(11)"), "nil");
    EXPECT_EQ(LuaEval(L, "return skel:CountBones()"), "10");
    EXPECT_EQ(LuaEval(L, "return skel:FindBone('HEAD').id"), "2");
    EXPECT_EQ(LuaEval(L, "return skel.root.id"), "0");
    EXPECT_EQ(LuaEval(L, "return #skel.root.kids"), "1");
    // Lua's 0 and 257 become -1 and 256. The large negative number does not fit into 32 bits and
    // must give the same error.
    for (const char* code : {"skel:GetBone(0)", "skel:GetBone(257)", "skel:GetBone(-4000000000)", "skel:GetBoneMatrix(11)",
                             "skel:GetBoneMatrix(0)"})
        EXPECT_EQ(LuaFails(L, code), "Index out of range.") << code;
    EXPECT_EQ(LuaFails(L, "skel:GetBoneMatrix(5)"), "Bone does not exist.");
    // The id is the bone's place in the table, so scripts may read it but not write it.
    EXPECT_EQ(LuaFails(L, "skel.root.id = 4"), "sol: cannot write to a readonly property (BoneClass.id)");
    Lua::SetGlobal(L, "skel", Lua::Nil);
}

TEST(SkeletonScript, KeyFramesSequencesAndBoneTransforms)
{
    lua_State* L = GetLuaState();
    auto s = MakeSkeleton(nullptr, 2);
    Lua::SetGlobal(L, "bone", s->bones[1]);
    // LuaRun returns the error text, so a failed assert in the script appears in the comparison
    // with the empty string.
    EXPECT_EQ(LuaRun(L, R"(
        local k = KeyFrame.new()
        assert(k.scale == 1 and k.position.x == 0 and k.rotation.w == 1)
        local q = Sequence.new()
        assert(q.speed == 1 and #q.keyframes == 0)
        k.position = Vec3(1, 2, 3)
        q.keyframes = {k, KeyFrame.new()}
        assert(#q.keyframes == 2 and q.keyframes[1].position.y == 2)
        assert(q:debug().keyframes[1].position.z == 3)
        bone:SetRotation(10, 20, 30)
        local r = bone:GetRotation()
        assert(math.abs(r.x - 10) < 1e-3 and math.abs(r.z - 30) < 1e-3)
        bone:SetRotation(Vec3(0, 45, 0))
        assert(math.abs(bone:GetRotation().y - 45) < 1e-3)
        bone:SetRotation(Quat(Vec3(0, 0, 60)), true)
        assert(math.abs(bone:GetRotation(true).z - 60) < 1e-3)
        bone:SetPosition(Vec3(0, 1, 0))
        bone:AlignToVector(Vec3(0, 0, 5))
        local m = bone:debug().matrix
        assert(math.abs(m.k.z - 1) < 1e-4 and math.abs(m.t.y - 1) < 1e-4)
        bone.name = "Elbow"
        assert(bone.name == "Elbow")
        bone.custom = 7
        assert(bone.custom == 7)
    )"),
              "");
    // The name set by the script is read back from the C++ bone.
    EXPECT_EQ(s->bones[1]->name, u"Elbow");
    Lua::SetGlobal(L, "bone", Lua::Nil);
}

TEST(SkeletonScript, LuaHooksGetTheSkeletonAndTheirExtra)
{
    lua_State* L = GetLuaState();
    auto world = AnimationWorld::Create();
    // Hooks then run inside Update on this thread, where the Lua state may be used and the output
    // is captured.
    world->multithreaded = false;
    auto s = MakeSkeleton(world, 1);
    AddAnimation(s, [](int) { return SlideTrack(4, 1.0f, [](int i) { return float(i); }); });
    auto gone = std::make_shared<Object>();
    auto kept = std::make_shared<Object>();
    Lua::SetGlobal(L, "skel", s);
    Lua::SetGlobal(L, "gone", gone);
    Lua::SetGlobal(L, "kept", kept);
    EXPECT_EQ(LuaRun(L, R"(
        hooked = {}
        skel:AddHook(1, 0, function(sk, extra) hooked[#hooked + 1] = (sk == skel) and extra end, "value")
        skel:AddHook(1, 0, function(sk, extra) hooked[#hooked + 1] = (extra == kept) and "kept" end, kept)
        skel:AddHook(1, 0, function(sk, extra) hooked[#hooked + 1] = "gone" end, gone)
        skel:AddHook(1, 0, function(sk, extra) hooked[#hooked + 1] = extra == nil and "none" end)
        skel:AddHook(1, 0, function() error("hook broke") end)
        gone = nil
    )"),
              "");
    EXPECT_EQ(s->hookrecords.size(), 5u);
    // Five hooks, one command each. The fifth raises an error to show that this does not undo the
    // others.
    EXPECT_EQ(world->CountCommands(), 5u);
    gone.reset();
    // The C++ pointer and the Lua global are both dropped, but Lua releases its reference just
    // when it collects. Without this call the object would still be alive and its hook would run.
    lua_gc(L, LUA_GCCOLLECT);
    s->root->Animate(0, 1.0f, 0, ANIMATION_LOOP, 0, 0);
    world->SetSkeletons({s->animationtwin});
    const std::string out = Captured([&] { world->Update(); });
    EXPECT_THAT(out, ::testing::HasSubstr("sol: runtime error: "));
    EXPECT_THAT(out, ::testing::HasSubstr("hook broke"));
    // The hook whose extra is gone is missing, and the others ran in the order they were added.
    // The hook without an extra got nil.
    EXPECT_EQ(LuaEval(L, "return table.concat(hooked, ',')"), "value,kept,none");

    // Without a world the record is kept and nothing is queued.
    auto lone = MakeSkeleton(nullptr, 1);
    Lua::SetGlobal(L, "lone", lone);
    EXPECT_EQ(LuaRun(L, "lone:AddHook(1, 0, function() end, 5)"), "");
    EXPECT_EQ(lone->hookrecords.size(), 1u);
    // The Lua state is shared between tests, so the globals are cleared to stop it holding these
    // objects.
    for (const char* g : {"skel", "kept", "lone", "hooked"}) Lua::SetGlobal(L, g, Lua::Nil);
}
