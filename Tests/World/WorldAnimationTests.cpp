// The world's animation hand-off: its own animation world, the statistics it keeps, the
// ranges of the workers and the moved notice to the users of animated skeletons.
#include <gmock/gmock.h>

#include "Animation/AnimationMode.h"
#include "Animation/AnimationSystem.h"
#include "Animation/AnimationThreadManager.h"
#include "Core/Clock.h"
#include "Entities/Model.h"
#include "Entities/Pivot.h"
#include "SceneTestSupport.h"
#include "SkeletonTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Animation;
using namespace Korvelund::Testing;

namespace
{
    // Sets the number of workers for one scope. The setting belongs to the shared animation
    // system, so the destructor puts the old value back, also when a failed ASSERT leaves the test
    // early.
    class ForcedWorkers
    {
    public:
        explicit ForcedWorkers(int n) : saved(AnimationSystem::Get().forcedworkers) { AnimationSystem::Get().forcedworkers = n; }
        ~ForcedWorkers() { AnimationSystem::Get().forcedworkers = saved; }

    private:
        int saved;
    };

    class Animated : public ::testing::Test
    {
    protected:
        std::shared_ptr<World> world = CreateWorld();
        std::vector<std::shared_ptr<Skeleton>> skeletons;

        // count sliding skeletons in the world's animation skeleton list.
        void Animate(int count)
        {
            for (int i = 0; i < count; ++i)
            {
                auto s = MakeSkeleton(world->animationworld, 2);
                AddAnimation(s, [](int) { return SlideTrack(5, 1.0f, [](int k) { return float(k + 1); }); });
                s->root->Animate(0, 1.0f, 0, ANIMATION_LOOP, 0, 0);
                skeletons.push_back(s);
                // The world's list takes the animation twin, not the skeleton itself; a skeleton
                // that is not listed here gets no share in a pass.
                world->animationskeletons.push_back(s->animationtwin);
            }
        }

        // One complete pass: the first call hands the work to the workers, the second collects it.
        // Tests that look at an open pass make the two calls themselves.
        void Pass()
        {
            world->SendAnimationData();
            world->ReceiveAnimationData();
        }
    };
}

TEST_F(Animated, WithoutSkeletonsNoPassOpensButTheCommandsRun)
{
    int ran = 0;
    world->animationworld->AddCommand([&] { ++ran; });
    world->SendAnimationData();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(world->animationworld->IsDispatched());
    // A made-up value, to show that collecting without an open pass writes nothing.
    world->animationstats.time = 7;
    world->ReceiveAnimationData();
    // No pass: the statistics stay.
    EXPECT_EQ(world->animationstats.time, 7);
    world->SendAnimationData();
    // The command ran in the first dispatch and is not repeated by the second.
    EXPECT_EQ(ran, 1);
}

TEST_F(Animated, TheFirstPassUsesOneThreadCountedOnlyWhileRecording)
{
    Animate(4);
    world->recordstats = true;
    world->SendAnimationData();
    EXPECT_TRUE(world->animationworld->IsDispatched());
    // While the pass is open another dispatch does nothing, not even the commands.
    int ran = 0;
    // Queued while the pass is open, this command has to wait for the next dispatch, which is the
    // one in Pass() below.
    world->animationworld->AddCommand([&] { ++ran; });
    world->SendAnimationData();
    EXPECT_EQ(ran, 0);
    world->ReceiveAnimationData();
    EXPECT_FALSE(world->animationworld->IsDispatched());
    EXPECT_EQ(world->animationstats.threads, 1);
    EXPECT_EQ(world->animationstats.skeletons, 4);
    // Four skeletons of two bones each.
    EXPECT_EQ(world->animationstats.bones, 8);
    // After a single recorded pass the average equals that pass's time.
    EXPECT_EQ(world->animationstats.averagetime, float(world->animationstats.time));

    world->recordstats = false;
    Pass();
    EXPECT_EQ(ran, 1);
    // Without recording the thread count is 0, while the skeletons are still counted.
    EXPECT_EQ(world->animationstats.threads, 0);
    EXPECT_EQ(world->animationstats.skeletons, 4);
}

TEST_F(Animated, TenSkeletonsOnThreeWorkersAreSplitThreeThreeFour)
{
    ForcedWorkers forced(3);
    Animate(10);
    world->recordstats = true;
    Pass();
    EXPECT_EQ(world->animationstats.threads, 3);
    auto& system = AnimationSystem::Get();
    std::vector<std::pair<int, int>> ranges;
    // The ranges can still be read after the pass. They follow each other without a gap: 0 to 2, 3
    // to 5 and 6 to 9, the last worker taking the one left over from 10 / 3.
    for (int i = 0; i < 3; ++i) ranges.emplace_back(system.Worker(i).first, system.Worker(i).count);
    EXPECT_THAT(ranges, ::testing::ElementsAre(std::pair(0, 3), std::pair(3, 3), std::pair(6, 4)));
    // The total over all three workers, not the share of one.
    EXPECT_EQ(world->animationstats.skeletons, 10);
}

TEST_F(Animated, TheUsersOfAMovedSkeletonAreToldTheyMoved)
{
    Animate(1);
    auto user = Make<TestRenderable>(world);
    user->SetShadows(true);
    auto bystander = Make<TestRenderable>(world);
    bystander->SetShadows(true);
    // Both updates run before the pass, so that what the new entities left pending is not mistaken
    // for the notice checked below.
    world->UpdateOctree();
    world->UpdatePendingBounds();
    skeletons[0]->users.insert(user);
    {
        // A user that is gone, and one that is no entity.
        auto gone = Make<TestRenderable>(world);
        skeletons[0]->users.insert(gone);
    }
    auto other = std::make_shared<Object>();
    skeletons[0]->users.insert(other);
    Pass();
    // Three users were entered, but only the living entity gets a notice; the expired one and the
    // plain object are passed over.
    ASSERT_EQ(world->shadowmoves.size(), 1u);
    EXPECT_EQ(world->shadowmoves.front().entity.lock(), user);
    EXPECT_TRUE(user->shadowmovepending);
    EXPECT_FALSE(bystander->shadowmovepending);
}

TEST_F(Animated, TheClockAndTheListReachTheAnimationWorld)
{
    Animate(2);
    world->SendAnimationData();
    // Time and frequency are handed over at dispatch, so they can be compared while the pass is
    // still open.
    EXPECT_EQ(world->animationworld->GetTime(), world->clock->GetTime());
    EXPECT_EQ(world->animationworld->frequency, world->clock->GetFrequency());
    world->ReceiveAnimationData();
    EXPECT_EQ(world->animationworld->GetSkeletons(), world->animationskeletons);
    // A shorter list is taken at the next dispatch.
    world->animationskeletons.pop_back();
    Pass();
    EXPECT_EQ(world->animationstats.skeletons, 1);
    world->animationskeletons.clear();
    // With an empty list no pass opens, even though earlier dispatches had skeletons to work on.
    world->SendAnimationData();
    EXPECT_FALSE(world->animationworld->IsDispatched());
}

TEST_F(Animated, APassAnotherWorldCollectedStillReachesTheStatistics)
{
    Animate(3);
    auto other = CreateWorld();
    auto s = MakeSkeleton(other->animationworld, 2);
    // Entered by hand because Animate() fills the list of the fixture's own world. One skeleton
    // here against three there tells the two results apart.
    other->animationskeletons.push_back(s->animationtwin);
    world->SendAnimationData();
    // The workers serve one pass at a time: this dispatch collects the first world's pass.
    other->SendAnimationData();
    EXPECT_FALSE(world->animationworld->IsDispatched());
    // The pass is no longer open, yet its results were kept for this world, and this call moves
    // them into the statistics.
    world->ReceiveAnimationData();
    EXPECT_EQ(world->animationstats.skeletons, 3);
    other->ReceiveAnimationData();
    EXPECT_EQ(other->animationstats.skeletons, 1);
    // Taken once: a later call without a pass leaves them.
    world->animationstats.skeletons = 9;
    world->ReceiveAnimationData();
    EXPECT_EQ(world->animationstats.skeletons, 9);
}

// Workers copy the poses; the entities on the bones are placed on the main thread afterwards.
TEST_F(Animated, APassPlacesTheEntitiesAttachedToTheMovedBones)
{
    ForcedWorkers workers(2);
    Animate(2);
    auto model = CreateModel(world);
    // The second skeleton is used, so the pivot hangs on a bone that is not in the first entry of
    // the list.
    model->SetSkeleton(skeletons[1]);
    model->SetPosition(0, 0, 5);
    auto bone = skeletons[1]->bones[1];
    auto e = CreatePivot(world);
    // Set before attaching; the position then serves as the offset from the bone, which is what
    // the matrix below repeats.
    e->SetPosition(0, 1, 0);
    ASSERT_TRUE(e->Attach(model, bone));
    const Mat4 offset(Vec3(0, 1, 0), Quat(), Vec3(1.0f));
    const Mat4 before = bone->matrix;
    // A pass may leave the pose as it was, so up to three are tried, ending with the first that
    // changes the bone.
    for (int i = 0; i < 3 && bone->matrix == before; ++i)
    {
        // The clock must advance between passes, since each dispatch hands its time to the
        // animation world.
        world->clock->Update(60);
        Pass();
    }
    // Stops the test if the bone never moved; otherwise the comparison below could hold for the
    // pose from before the pass.
    ASSERT_NE(bone->matrix, before) << "the pass moved the bone";
    // The pivot's global matrix is model, then bone, then offset, with the bone's new matrix. It
    // must already be right when Pass() returns, without a further update of the world.
    EXPECT_EQ(e->GetMatrix(true), model->globalmatrix.Normalize() * bone->matrix * offset);
}
