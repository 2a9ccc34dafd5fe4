// A skeleton twin's flat records and the memory of its bone twins: the records give the poses
// and matrices of the twin-by-twin walks, follow changes of the tree, the table and the
// sequences, and twins share one skeleton's pool in creation order.
#include <gmock/gmock.h>

#include <cstdint>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "Animation/AnimBone.h"
#include "Animation/AnimBonePool.h"
#include "Animation/AnimSkeleton.h"
#include "Animation/AnimationManager.h"
#include "Animation/AnimationMode.h"
#include "Animation/AnimationScratch.h"
#include "Animation/BonePacking.h"
#include "SkeletonTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Animation;
using namespace Korvelund::Testing;

TEST(AnimSkeleton, TheParentsFirstWalkComposesTheMatricesOfTheRecursiveOne)
{
    // A root with three branches of 1, 4 and 2 bones, a kid under the middle of the long one,
    // an empty slot and a bone in the table that no parent lists.
    auto s = CreateSkeleton(nullptr);
    auto root = AddBone(s, nullptr, 0);
    std::vector<std::shared_ptr<Bone>> made = {root};
    auto chain = [&](std::shared_ptr<Bone> from, int n, int id) {
        for (int i = 0; i < n; ++i, ++id) made.push_back(from = AddBone(s, from, id));
        return from;
    };
    chain(root, 1, 1);
    chain(root, 4, 2);
    chain(root, 2, 6);
    AddBone(s, made[3], 8);
    auto loose = std::make_shared<AnimBone>(nullptr, s->animationtwin);
    loose->Pose().matrix.t = Vec4(7.0f, 8.0f, 9.0f, 1.0f);
    s->animationtwin->SetBone(10, loose);
    const auto& table = s->animationtwin->Bones();
    // The root's twin hangs under an outside twin, whose matrix comes first.
    auto outside = std::make_shared<AnimBone>(nullptr, nullptr);
    outside->Pose().matrix = Mat4(Vec3(1.0f, -2.0f, 0.5f), Quat(Vec3(10.0f, 20.0f, 30.0f)), Vec3(2.0f, 2.0f, 2.0f));
    root->twin->parent = outside;
    for (int i = 0; i < 9; ++i)
    {
        AnimBonePose& t = table[i]->Pose();
        t.position = Vec3(0.3f * float(i), 1.0f - 0.1f * float(i), 0.25f);
        t.rotation = Quat(Vec3(17.0f * float(i), 5.0f + float(i), -9.0f * float(i)));
        t.scale = 1.0f + 0.05f * float(i);
    }

    s->animationtwin->UpdateBones(0);
    std::vector<Mat4> walked;
    for (int i = 0; i < 9; ++i) walked.push_back(table[i]->Pose().matrix);
    for (int i = 0; i < 9; ++i) table[i]->Pose().matrix = Mat4(0.0f);
    table[0]->UpdateMatrix();
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(walked[i] == table[i]->Pose().matrix) << "bone " << i;
    // A bone no parent lists keeps its matrix; the empty slot packs the identity record.
    EXPECT_EQ(loose->Pose().matrix.t, Vec4(7.0f, 8.0f, 9.0f, 1.0f));
    ASSERT_EQ(s->animationtwin->packedbones.size(), 11u * 8u);
    EXPECT_EQ(s->animationtwin->packedbones[9 * 8 + 3], 0x3c00);
    EXPECT_EQ(s->animationtwin->packedbones[9 * 8 + 7], 0x3c00);
    EXPECT_EQ(s->animationtwin->packedbones[10 * 8 + 0], 0x4700);
}

TEST(AnimSkeleton, BoneTwinsLieInTheirSkeletonsPoolInCreationOrder)
{
    auto a = MakeSkeleton(nullptr, 20);
    auto b = MakeSkeleton(nullptr, 3);
    auto address = [](const std::shared_ptr<Skeleton>& s, int i) { return reinterpret_cast<std::uintptr_t>(s->bones[i]->twin.get()); };
    const std::uintptr_t step = address(a, 1) - address(a, 0);
    EXPECT_GE(step, sizeof(AnimBone));
    EXPECT_LT(step, sizeof(AnimBone) + 2 * AnimBonePool::Alignment);
    for (int i = 1; i < 20; ++i) EXPECT_EQ(address(a, i) - address(a, i - 1), step) << i;
    // Pieces start on cache lines (the twin follows its reference counts within the piece).
    EXPECT_EQ(step % AnimBonePool::Alignment, 0u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(address(b, i) < address(a, 0) || address(b, i) > address(a, 19));
    }

    // A released piece goes to the next twin of that skeleton.
    const std::uintptr_t freed = address(a, 19);
    a->bones[18]->kids.clear();
    a->bones[19].reset();
    a->animationtwin->SetBone(19, nullptr);
    a->bones[18]->twin->ClearChildren();
#if defined(__SANITIZE_ADDRESS__)
    // Until then the address checks see a use of the freed twin.
    EXPECT_TRUE(__asan_address_is_poisoned(reinterpret_cast<void*>(freed)));
#endif
    auto again = AddBone(a, a->bones[18], 19);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(again->twin.get()), freed);

    // A twin keeps its pool: it stays usable after its skeletons are gone.
    auto kept = a->bones[5]->twin;
    a.reset();
    kept->Pose().position = Vec3(1.0f, 2.0f, 3.0f);
    kept->UpdateMatrix();
    EXPECT_EQ(kept->Pose().matrix.t, Vec4(1.0f, 2.0f, 3.0f, 1.0f));
}

namespace
{
    // Bone b's parent in a tree of 12: a root, branches 1-2-3-4, 5-6, 7-8-9 with 10 under 8,
    // and 11 under the root.
    int TreeParent(int b)
    {
        static const int parents[] = {-1, 0, 1, 2, 3, 0, 5, 0, 7, 8, 8, 0};
        return parents[b];
    }

    std::shared_ptr<Sequence> TreeTrack(int b, int animation)
    {
        return Track(5, 0.8f + 0.1f * float(animation), [=](int k) {
            const float a = float(k) * 20.0f + float(b) * 3.0f + float(animation) * 7.0f;
            return KeyFrame(Vec3(0.1f * a, 1.0f - 0.01f * a, 0.5f), 1.0f + 0.02f * float(k), Quat(Vec3(a, a * 0.5f, -a)));
        });
    }

    void ExpectSamePose(const AnimBonePose& a, const AnimBonePose& b, const std::string& what)
    {
        EXPECT_EQ(a.position.x, b.position.x) << what;
        EXPECT_EQ(a.position.y, b.position.y) << what;
        EXPECT_EQ(a.position.z, b.position.z) << what;
        EXPECT_EQ(a.scale, b.scale) << what;
        EXPECT_EQ(a.rotation.x, b.rotation.x) << what;
        EXPECT_EQ(a.rotation.y, b.rotation.y) << what;
        EXPECT_EQ(a.rotation.z, b.rotation.z) << what;
        EXPECT_EQ(a.rotation.w, b.rotation.w) << what;
    }
}

TEST(AnimSkeleton, TheRecordsSampleAsTheTwinByTwinWalkDoes)
{
    // The same tree twice: in a skeleton twin's records, and as twins no skeleton twin holds
    // (sampled one by one, recursing through their kids).
    auto s = CreateSkeleton(nullptr);
    std::vector<std::shared_ptr<Bone>> bones;
    std::vector<std::shared_ptr<AnimBone>> loose;
    for (int b = 0; b < 12; ++b)
    {
        const int up = TreeParent(b);
        bones.push_back(AddBone(s, up < 0 ? nullptr : bones[std::size_t(up)], b));
        loose.push_back(std::make_shared<AnimBone>(up < 0 ? nullptr : loose[std::size_t(up)], nullptr));
        if (up >= 0) loose[std::size_t(up)]->AddChild(loose.back());
        for (int k = 0; k < 2; ++k)
        {
            auto q = TreeTrack(b, k);
            bones.back()->twin->AddSequence(q);
            loose.back()->AddSequence(q);
        }
    }
    auto& twin = *s->animationtwin;
    // Bone 7 has a set of its own on layer 0; bones 2 and 8 had layers end at 1000 ms.
    twin.Animate(0, 1, 1.0f, 0, ANIMATION_LOOP, 0, bones[7]->twin, 0);
    loose[7]->ownset = bones[7]->twin->ownset;
    for (int b : {2, 8})
    {
        bones[std::size_t(b)]->twin->SetLayerEnd(0, 1000);
        loose[std::size_t(b)]->SetLayerEnd(0, 1000);
    }
    twin.UpdateLayout();
    ASSERT_EQ(twin.Records().size(), 12u);
    // Parents first, each subtree right after its bone.
    for (std::size_t r = 0; r < 12; ++r)
    {
        const auto& record = twin.Records()[r];
        if (record.parent >= 0)
        {
            EXPECT_LT(record.parent, std::int32_t(r));
            EXPECT_LE(record.end, twin.Records()[std::size_t(record.parent)].end);
        }
    }

    struct Case
    {
        const char* what;
        int from;
        double t;
        float w;
        int sequence;
        int mode;
        bool recurse;
        std::uint64_t now;
        bool checkself;
    };
    const Case cases[] = {
        {"a loop at full weight", 0, 350.0, 1.0f, 0, ANIMATION_LOOP, true, 5000, true},
        {"a blend from the current pose", 0, 620.0, 0.35f, 1, ANIMATION_LOOP, true, 5000, true},
        {"fading back: the faded weight goes down the subtree", 0, 120.0, 1.0f, 0, ANIMATION_ONCE, true, 1100, true},
        {"a blend while fading", 0, 2120.0, 0.6f, 1, ANIMATION_LOOP, true, 1200, true},
        {"from a middle bone", 1, 777.0, 1.0f, 1, ANIMATION_ONCE, true, 5000, true},
        {"one bone alone", 8, 400.0, 0.5f, 0, ANIMATION_LOOP, false, 1050, true},
        {"the own set's pass reaches its owner", 7, 300.0, 1.0f, 0, ANIMATION_LOOP, true, 5000, false},
        {"the owner hidden from the others' pass", 7, 900.0, 1.0f, 1, ANIMATION_LOOP, true, 5000, true},
        {"a missing sequence", 0, 100.0, 1.0f, 5, ANIMATION_LOOP, true, 5000, true},
        {"the skeleton's layer 1 reaches every bone", 0, 450.0, 0.8f, 0, ANIMATION_LOOP, true, 5000, true},
    };
    int layer = 0;
    for (const auto& c : cases)
    {
        if (std::string(c.what).find("layer 1") != std::string::npos) layer = 1;
        ThreadScratch(0).passtime = c.now;
        bones[std::size_t(c.from)]->twin->Apply(c.t, c.w, c.sequence, c.recurse, 0, layer, c.mode, c.checkself);
        loose[std::size_t(c.from)]->Apply(c.t, c.w, c.sequence, c.recurse, 0, layer, c.mode, c.checkself);
        for (int b = 0; b < 12; ++b)
            ExpectSamePose(bones[std::size_t(b)]->twin->Pose(), loose[std::size_t(b)]->Pose(), std::string(c.what) + ", bone " + std::to_string(b));
    }
    // The pass from the root is the root's walk.
    ThreadScratch(0).passtime = 1150;
    twin.ApplyFromRoot(1234.0, 0.7f, 0, 0, 0, ANIMATION_LOOP);
    loose[0]->ApplySequence(1234.0, 0.7f, 0, true, 0, 0, ANIMATION_LOOP);
    for (int b = 0; b < 12; ++b) ExpectSamePose(bones[std::size_t(b)]->twin->Pose(), loose[std::size_t(b)]->Pose(), "root, bone " + std::to_string(b));
    // Bone 7's subtree was skipped on layer 0: it still has what the earlier cases gave it.
    EXPECT_NE(bones[9]->twin->Pose().position.x, 0.0f);
}

TEST(AnimSkeleton, TheRecordsFollowChangesOfTheTreeTheTableAndTheSequences)
{
    auto s = MakeSkeleton(nullptr, 3);
    auto& twin = *s->animationtwin;
    for (int b = 0; b < 3; ++b) s->bones[std::size_t(b)]->twin->Pose().position = Vec3(float(b + 1), 0.0f, 0.0f);
    twin.UpdateBones(0);
    ASSERT_EQ(twin.Records().size(), 3u);
    EXPECT_EQ(s->bones[2]->twin->Pose().matrix.t, Vec4(6.0f, 0.0f, 0.0f, 1.0f));

    // A new kid of bone 1 at id 4 (id 3 stays empty): its pose moves into the records, the others keep theirs.
    auto kid = AddBone(s, s->bones[1], 4);
    kid->twin->Pose().position = Vec3(0.0f, 10.0f, 0.0f);
    twin.UpdateBones(0);
    ASSERT_EQ(twin.Records().size(), 4u);
    EXPECT_EQ(kid->twin->Pose().matrix.t, Vec4(3.0f, 10.0f, 0.0f, 1.0f));
    EXPECT_EQ(s->bones[2]->twin->Pose().position, Vec3(3.0f, 0.0f, 0.0f));
    ASSERT_EQ(twin.packedbones.size(), 5u * 8u);
    EXPECT_EQ(twin.packedbones[3 * 8 + 3], 0x3c00);
    EXPECT_EQ(HalfToFloat(twin.packedbones[4 * 8 + 1]), 10.0f);

    // A sequence added to a bone after the layout was built is sampled.
    s->bones[2]->twin->AddSequence(SlideTrack(2, 1.0f, [](int i) { return 50.0f + float(i); }));
    twin.ApplyFromRoot(0.0, 1.0f, 0, 0, 0, ANIMATION_LOOP);
    EXPECT_EQ(s->bones[2]->twin->Pose().position.x, 50.0f);
    EXPECT_EQ(s->bones[1]->twin->Pose().position.x, 2.0f);

    // A bone cut off from the tree and the table keeps its pose in the twin.
    std::shared_ptr<AnimBone> cut = s->bones[2]->twin;
    s->bones[1]->twin->ClearChildren();
    twin.SetBone(2, nullptr);
    twin.SetBone(4, nullptr);
    twin.UpdateBones(0);
    EXPECT_EQ(twin.Records().size(), 2u);
    EXPECT_EQ(cut->Pose().position.x, 50.0f);
    cut->Pose().position.x = 7.0f;
    EXPECT_EQ(cut->Pose().position.x, 7.0f);
    // A kid listed twice has one record.
    s->bones[1]->twin->AddChild(cut);
    s->bones[0]->twin->AddChild(cut);
    twin.UpdateLayout();
    EXPECT_EQ(twin.Records().size(), 3u);
    EXPECT_EQ(cut->Pose().position.x, 7.0f);

    // A twin another skeleton twin takes moves there with its pose; the first one drops it.
    auto other = MakeSkeleton(nullptr, 1);
    other->animationtwin->SetBone(1, s->bones[1]->twin);
    other->animationtwin->UpdateBones(0);
    EXPECT_EQ(s->bones[1]->twin->Pose().position.x, 2.0f);
    twin.UpdateBones(0);
    other->animationtwin->UpdateBones(0);
    EXPECT_EQ(s->bones[1]->twin->Pose().position.x, 2.0f);

    // A twin that dies while it has a record leaves it empty until the next layout.
    auto gone = AddBone(s, s->bones[0], 5);
    twin.UpdateBones(0);
    const std::size_t before = twin.Records().size();
    s->root->kids.pop_back();
    s->bones[5].reset();
    gone.reset();
    twin.SetBone(5, nullptr);
    s->bones[0]->twin->ClearChildren();
    s->bones[0]->twin->AddChild(s->bones[1]->twin);
    twin.UpdateBones(0);
    EXPECT_LT(twin.Records().size(), before);

    // Twins outlive their skeleton twin with their poses.
    auto root = s->root->twin;
    root->Pose().position.y = 4.0f;
    s->animationtwin.reset();
    EXPECT_EQ(root->Pose().position.y, 4.0f);
    root->UpdateMatrix();
    EXPECT_EQ(root->Pose().matrix.t, Vec4(1.0f, 4.0f, 0.0f, 1.0f));
}
