// Attachment of entities to tracked devices, bones of a model's skeleton and navigation agents.
#include <gtest/gtest.h>

#include <memory>

#include "Entities/Model.h"
#include "Entities/Pivot.h"
#include "Entities/VrDevice.h"
#include "Graphics/Bone.h"
#include "Graphics/Skeleton.h"
#include "SceneTestSupport.h"
#include "SkeletonTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    class EntityAttach : public ::testing::Test
    {
    protected:
        std::shared_ptr<World> world = CreateWorld();
    };

    // A matrix that only moves: the axes stay as the default constructor sets them.
    Mat4 At(float x, float y, float z)
    {
        Mat4 m;
        m.t = Vec4(x, y, z, 1.0f);
        return m;
    }
}

TEST_F(EntityAttach, ADeviceKeepsOneRecordPerEntityAndMovesItWithItsOffset)
{
    auto device = std::make_shared<VrDevice>();
    auto e = CreatePivot(world);
    e->SetPosition(0, 1, 0);
    EXPECT_TRUE(e->Attach(device));
    // Attaching again to the same device replaces the record. A second one would move the entity
    // twice at each device update.
    EXPECT_TRUE(e->Attach(device));
    EXPECT_EQ(device->attached.size(), 1u);
    EXPECT_EQ(e->GetAttachedDevice(), device);

    // The entity stood at (0, 1, 0) when attached, so the device at (5, 0, 0) puts it at (5, 1,
    // 0).
    device->SetMatrix(At(5, 0, 0));
    EXPECT_EQ(e->GetPosition(true), Vec3(5, 1, 0)) << "the world transform at attach time is the offset";

    e->Detach();
    EXPECT_TRUE(device->attached.empty());
    EXPECT_FALSE(e->GetAttachedDevice());
    device->SetMatrix(At(9, 0, 0));
    EXPECT_EQ(e->GetPosition(true), Vec3(5, 1, 0)) << "left where the device last put it";
    EXPECT_TRUE(e->Attach(device));
    EXPECT_EQ(device->attached.size(), 1u);

    // Another driver detaches first; a missing one answers false, detached.
    auto hand = std::make_shared<VrController>(1);
    EXPECT_EQ(hand->GetDeviceIndex(), 1);
    EXPECT_TRUE(e->Attach(hand));
    EXPECT_TRUE(device->attached.empty());
    // The null pointer is typed to pick the device form of Attach; a bare nullptr would fit the
    // agent form as well.
    EXPECT_FALSE(e->Attach(std::shared_ptr<VrDevice>()));
    EXPECT_TRUE(hand->attached.empty());
    EXPECT_FALSE(e->GetAttachedDevice());

    // A dead entity's record goes at the device's next move.
    auto gone = CreatePivot(world);
    gone->Attach(device);
    // The device does not own its entities, so this destroys the pivot and leaves a dead record
    // behind.
    gone.reset();
    device->SetMatrix(At(1, 1, 1));
    EXPECT_TRUE(device->attached.empty());
}

TEST_F(EntityAttach, NavigationAgentsDoNotExistYet)
{
    auto device = std::make_shared<VrDevice>();
    auto e = CreatePivot(world);
    e->Attach(device);
    // The result is false, yet the earlier attachment is gone: a failed call does not restore it.
    EXPECT_FALSE(e->Attach(std::shared_ptr<NavAgent>()));
    EXPECT_TRUE(device->attached.empty()) << "the agent form detaches first";
}

TEST_F(EntityAttach, ABoneCarriesItsEntitiesFromItsNextUpdateUntilTheyDie)
{
    auto model = CreateModel(world);
    auto skeleton = MakeSkeleton(nullptr, 2);
    skeleton->bones[1]->name = u"Hand";
    model->SetSkeleton(skeleton);
    model->SetPosition(10, 0, 0);
    model->SetScale(2, 2, 2);
    // Taken from the model and not from the local skeleton, because Attach accepts only a bone of
    // the model's own skeleton.
    auto hand = model->GetSkeleton()->bones[1];

    auto e = CreatePivot(world);
    e->SetPosition(0, 1, 0);
    ASSERT_TRUE(e->Attach(model, hand));
    ASSERT_EQ(hand->attachments.size(), 1u);
    EXPECT_EQ(hand->attachments[0].boneindex, 1);
    // The offset's y of 1 would become 2 if the model's scale counted.
    EXPECT_EQ(e->GetPosition(true), Vec3(10, 1, 0)) << "placed at once, the model's scale left out";

    // Setting the bone's position updates its entities at once. The move of 3 is not scaled
    // either: 10 + 3 = 13, not 16.
    hand->SetPosition(3, 0, 0, false);
    EXPECT_EQ(e->GetPosition(true), Vec3(13, 1, 0));

    // By name, in any letter case; a second entity on the same bone.
    auto f = CreatePivot(world);
    EXPECT_TRUE(f->Attach(model, WString(u"hand")));
    EXPECT_EQ(hand->attachments.size(), 2u);
    EXPECT_FALSE(f->Attach(model, WString(u"foot")));
    // The record that remains is that of e; f lost its place although "foot" names no bone.
    EXPECT_EQ(hand->attachments.size(), 1u) << "a failed attach leaves the entity detached";

    e.reset();
    // With f detached, the dead record of e is the last one, so the list ends up empty.
    hand->SetPosition(4, 0, 0, false);
    EXPECT_TRUE(hand->attachments.empty()) << "the dead entity's record is dropped at the bone's next update";
}

TEST_F(EntityAttach, ABoneOfAnotherSkeletonOrAModelWithoutOneGivesFalse)
{
    auto model = CreateModel(world);
    model->SetSkeleton(MakeSkeleton(nullptr, 2));
    auto other = MakeSkeleton(nullptr, 2);
    auto e = CreatePivot(world);
    // This first attachment has to succeed, or the check that the next call detaches would prove
    // nothing.
    ASSERT_TRUE(e->Attach(model, model->GetSkeleton()->bones[0]));
    EXPECT_FALSE(e->Attach(model, other->bones[1]));
    EXPECT_TRUE(model->GetSkeleton()->bones[0]->attachments.empty()) << "detached first";
    EXPECT_TRUE(other->bones[1]->attachments.empty());
    // Three ways to fail: a bone of a foreign skeleton above, here a model without a skeleton, and
    // then no model at all.
    EXPECT_FALSE(e->Attach(CreateModel(world), other->bones[0]));
    EXPECT_FALSE(e->Attach(std::shared_ptr<Model>(), String("x")));
    // The entity can be attached again after the failures, and Detach removes the record from the
    // bone at once, without waiting for an update.
    ASSERT_TRUE(e->Attach(model, model->GetSkeleton()->bones[1]));
    e->Detach();
    EXPECT_TRUE(model->GetSkeleton()->bones[1]->attachments.empty());
}
