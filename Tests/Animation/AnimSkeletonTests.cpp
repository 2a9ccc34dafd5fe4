// A skeleton twin's matrices and the memory of its bone twins: the parents-first walk gives
// the matrices of the recursive one, and twins share one skeleton's pool in creation order.
#include <gmock/gmock.h>

#include <cstdint>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "Animation/AnimBone.h"
#include "Animation/AnimBonePool.h"
#include "Animation/AnimSkeleton.h"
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
