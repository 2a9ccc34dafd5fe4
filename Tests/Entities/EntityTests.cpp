/*
 * Exercises entities against live worlds: parenting, transforms, counts kept up the hierarchy,
 * name search, hiding and teardown. Setters on an entity queue work for a render mirror and a
 * physics mirror, so the tests flush before they look: SyncRender before reading recorded render
 * calls, UpdateOctree before reading octree nodes, and a submit and wait on the physics thread
 * before reading a body. A parent shares ownership of its kids, which decides who survives when a
 * test drops a pointer. The engine is process-wide state, so the last test runs in a child
 * process.
 */
#include <cmath>

#include "ErrorSupport.h"
#include "SceneTestSupport.h"
#include "VectorTestSupport.h"
#include "Engine/GameEngine.h"
#include "Math/TransformFunctions.h"
#include "Physics/PhysicsThreadManager.h"
#include "Physics/PhysicsWorld.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // Counts rebuilds by overriding the virtual UpdateMatrix. It must still forward to the base
    // class, or globalmatrix would stay stale and the matrix comparison after the release would
    // fail.
    class CountingEntity : public Entity
    {
    public:
        int rebuilds = 0;
        void UpdateMatrix(bool recursive) override
        {
            ++rebuilds;
            Entity::UpdateMatrix(recursive);
        }
    };

    // The tolerance is absolute and applies per component, which suits the small coordinates used
    // here. A failure is reported at these lines, not at the caller's.
    void ExpectClose(const Vec3& a, const Vec3& b, float tolerance = 1e-4f)
    {
        EXPECT_NEAR(a.x, b.x, tolerance);
        EXPECT_NEAR(a.y, b.y, tolerance);
        EXPECT_NEAR(a.z, b.z, tolerance);
    }

    // A null parent leaves the entity a root. Kids are attached in the order of the calls, and the
    // search test depends on that order.
    std::shared_ptr<Entity> Named(const std::shared_ptr<World>& world, const char* name, const std::shared_ptr<Entity>& parent)
    {
        auto e = Make<Entity>(world);
        e->name = WString(name);
        if (parent) e->SetParent(parent);
        return e;
    }
}

TEST(Entity, WorldlessEntitySendsOnlyItsRemoval)
{
    // Entities and render nodes do not start the engine by themselves, as the last test shows, so
    // it is brought up before anything is queued.
    Core::GameEngine::Get();
    // Held outside the inner block so that its recorded calls can still be read once the entity is
    // gone.
    auto node = std::make_shared<RecordingRenderNode>();
    {
        auto e = std::make_shared<Entity>();
        e->AddToWorld(nullptr, node);
        EXPECT_FALSE(e->GetWorld());
        e->UpdateOctree(false);
        e->RecordShadowMove();
        EXPECT_FALSE(e->octreenode);
    }
    SyncRender();
    // The whole list is compared, so a stray call from AddToWorld, UpdateOctree or
    // RecordShadowMove would fail here too.
    EXPECT_EQ(node->Calls(), std::vector<std::string>{"Remove"});
}

TEST(Entity, HeldChildOfADestroyedParentKeepsItsWorldTransform)
{
    auto world = CreateWorld();
    auto parent = Make<Entity>(world, Vec3(5, 6, 7));
    parent->SetRotation(0, 35, 0);
    // The parent's scale is uniform, so the combined matrix has no shear and can be split again
    // into position, rotation and scale. The held child's world scale is 2.5 * (1, 2, 3) = (2.5,
    // 5, 7.5).
    parent->SetScale(2.5f);
    auto held = Make<Entity, RecordingRenderNode>(world);
    held->SetParent(parent, false);
    held->SetPosition(1, 2, 3);
    held->SetRotation(10, 20, 30);
    held->SetScale(1, 2, 3);
    std::weak_ptr<Entity> unheld;
    {
        auto u = Make<Entity>(world);
        u->SetParent(parent);
        // Once u goes out of scope the parent's kid list is the sole owner, so this child must die
        // with the parent while the held one lives on.
        unheld = u;
    }
    // Taken before the parent goes; it is the reference for the comparisons below.
    Mat4 before = held->globalmatrix;
    parent.reset();
    EXPECT_TRUE(unheld.expired());
    EXPECT_FALSE(held->GetParent());
    // Its next update rebuilds the same world matrix from the new local values.
    held->UpdateTransform();
    ExpectClose(held->GetPosition(true), before.t.xyz(), 1e-5f);
    ExpectClose(held->GetScale(true), before.GetScale(), 1e-5f);
    auto q0 = before.GetQuaternion(), q1 = held->GetQuaternion(true);
    // A quaternion and its negative are the same rotation, so a dot product of -1 counts as a
    // match as well.
    EXPECT_NEAR(std::fabs(q0.Dot(q1)), 1.0f, 1e-5f);
    // It is a root again: listed in the octree after the next flush.
    world->UpdateOctree();
    EXPECT_TRUE(held->octreenode);
    SyncRender();
    // The cast is valid because the entity was made with a RecordingRenderNode. SyncRender has to
    // come first so that the queued detach has reached the node.
    auto calls = static_cast<RecordingRenderNode&>(*held->rendernode).Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetParent(null)"), calls.end());
}

TEST(Entity, DiscardLeavesItAliveParentlessAndHidden)
{
    auto world = CreateWorld();
    auto parent = Make<Entity>(world);
    auto e = Make<Entity>(world);
    e->SetParent(parent);
    e->SetPhysicsMode(PHYSICS_RIGIDBODY);
    e->Discard();
    EXPECT_FALSE(e->GetParent());
    EXPECT_TRUE(e->GetHidden());
    EXPECT_EQ(e->GetPhysicsMode(), PHYSICS_DISABLED);
    EXPECT_TRUE(parent->kids.empty());
    // Listing happens at the flush, so the null node below means something only after it: the
    // discarded entity was passed over because it is hidden.
    world->UpdateOctree();
    EXPECT_FALSE(e->octreenode);
}

TEST(Entity, ParentingRules)
{
    auto world = CreateWorld();
    auto a = Make<Entity>(world);
    auto b = Make<Entity>(world);
    auto c = Make<Entity>(world);
    b->SetParent(a);
    c->SetParent(b);
    // The chain is a > b > c, so hanging a under c would close a loop. The refusal must come
    // before any link changes, which the next two checks confirm.
    EXPECT_EQ(ErrorOf([&] { a->SetParent(c); }), "Cannot parent an entity to its own subhierarchy.");
    EXPECT_FALSE(a->GetParent());
    EXPECT_EQ(c->GetParent(), b);
    EXPECT_EQ(ErrorOf([&] { a->SetParent(a); }), "Cannot parent an entity to itself.");

    auto elsewhere = Make<Entity>(CreateWorld());
    EXPECT_EQ(ErrorOf([&] { elsewhere->SetParent(a); }), "Entities must be in same world.");
    EXPECT_FALSE(elsewhere->GetParent());

    // Two entities without a world count as being in the same one, so the world check lets them
    // through.
    auto x = Make<Entity>(nullptr);
    auto y = Make<Entity>(nullptr);
    y->SetParent(x);
    EXPECT_EQ(y->GetParent(), x);

    // global true keeps the world transform; false keeps the local values.
    auto p = Make<Entity>(world, Vec3(10, 0, 0));
    // A yaw of 90 turns local +Z to world +X and local +X to world -Z. The local point (1, 2, 3)
    // of m therefore lands at (10 + 3, 2, -1) = (13, 2, -1), while k is given new local values
    // that keep it at (1, 2, 3).
    p->SetRotation(0, 90, 0);
    auto k = Make<Entity>(world, Vec3(1, 2, 3));
    k->SetParent(p, true);
    ExpectClose(k->GetPosition(true), Vec3(1, 2, 3));
    auto m = Make<Entity>(world, Vec3(1, 2, 3));
    m->SetParent(p, false);
    EXPECT_EQ(m->GetPosition(), Vec3(1, 2, 3));
    ExpectClose(m->GetPosition(true), TransformPoint(Vec3(1, 2, 3), p->globalmatrix, Mat4()));
}

TEST(Entity, LightCountsFollowTheHierarchy)
{
    auto world = CreateWorld();
    auto top = Make<Entity>(world);
    auto middle = Make<Entity>(world);
    middle->SetParent(top);
    auto light = Make<TestLight>(world);
    light->SetParent(middle);
    EXPECT_EQ(top->lightcount, 1);
    EXPECT_EQ(middle->lightcount, 1);
    auto other = Make<Entity>(world);
    // Moving the light must subtract its count from the whole old chain, not just from the direct
    // parent; otherwise top would stay at 1.
    light->SetParent(other);
    EXPECT_EQ(top->lightcount, 0);
    EXPECT_EQ(middle->lightcount, 0);
    EXPECT_EQ(other->lightcount, 1);
    light->SetParent(nullptr);
    EXPECT_EQ(other->lightcount, 0);
    // A light counts itself, so its own count stays 1 after it is detached.
    EXPECT_EQ(light->lightcount, 1);
}

TEST(Entity, FindChildAndFindChildren)
{
    auto world = CreateWorld();
    auto root = Named(world, "root", nullptr);
    auto one = Named(world, "door1", root);
    auto deep = Named(world, "door_inner", one);
    auto two = Named(world, "door2", root);
    auto only = Named(world, "lamp", deep);
    EXPECT_EQ(root->FindChild(WString("*")), one);
    EXPECT_EQ(root->FindChild(WString("lamp")), only);
    EXPECT_EQ(root->FindChild(WString("LAMP"), false), only);
    EXPECT_FALSE(root->FindChild(WString("LAMP"), true));
    EXPECT_FALSE(root->FindChild(WString("root")));
    // The search is depth first: door_inner, below door1, comes before its uncle door2. The entity
    // searched from is not part of the result, so a leaf gives an empty list.
    auto found = root->FindChildren(WString("door*"));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], one);
    EXPECT_EQ(found[1], deep);
    EXPECT_EQ(found[2], two);
    EXPECT_TRUE(only->FindChildren(WString("*")).empty());
}

TEST(Entity, Transforms)
{
    auto world = CreateWorld();
    // Global position under a rotated, scaled parent.
    auto parent = Make<Entity>(world, Vec3(3, 4, 5));
    parent->SetRotation(10, 40, 0);
    // With rotation and uneven scale on the parent, subtracting its position is not enough; the
    // world position has to go through the full inverse.
    parent->SetScale(2, 3, 0.5f);
    auto child = Make<Entity>(world);
    child->SetParent(parent);
    child->SetPosition(Vec3(7, -8, 9), true);
    ExpectClose(child->GetPosition(true), Vec3(7, -8, 9), 1e-4f);

    // Point along +X.
    auto pointer = Make<Entity>(world);
    // Turning local Z onto +X is a yaw of +90 with no pitch, which pins down the sign of the
    // rotation.
    pointer->Point(Vec3(10, 0, 0), 2, 1.0f, 0.0f);
    EXPECT_NEAR(pointer->GetRotation().y, 90.0f, 1e-3f);
    EXPECT_NEAR(pointer->GetRotation().x, 0.0f, 1e-3f);

    // Move goes one unit whatever the scale.
    auto big = Make<Entity>(world);
    big->SetScale(10);
    // The matrix axis has length 10 here, so a move along it without normalizing would end at z =
    // 10.
    big->Move(0, 0, 1);
    ExpectClose(big->GetPosition(true), Vec3(0, 0, 1));

    // AlignToVector: a zero vector changes nothing; rate 0.5 turns halfway, scale kept.
    auto align = Make<Entity>(world);
    align->SetScale(2);
    Mat4 was = align->globalmatrix;
    align->AlignToVector(Vec3(0, 0, 0));
    EXPECT_EQ(align->globalmatrix, was);
    align->AlignToVector(Vec3(1, 0, 0), 2, 0.5f);
    ExpectClose(align->GetScale(true), Vec3(2, 2, 2));
    // Halfway from +Z to +X is 45 degrees, so z is about (0.7071, 0, 0.7071). The axis has length
    // 2 from the scale and must be normalized before the dot products.
    Vec3 z = align->globalmatrix.k.xyz().Normalize();
    EXPECT_NEAR(z.Dot(Vec3(0, 0, 1)), std::cos(3.14159265f / 4), 1e-4f);
    EXPECT_NEAR(z.Dot(Vec3(1, 0, 0)), std::sin(3.14159265f / 4), 1e-4f);

    EXPECT_EQ(ErrorOf([&] { align->GetBounds(3); }), "Invalid parameter.");

    // ApplyScale carries the scale into the children's positions.
    auto scaled = Make<Entity>(world);
    scaled->SetScale(2);
    auto kid = Make<Entity>(world);
    kid->SetParent(scaled, false);
    // Local x = 1 under a scale of 2 is world x = 2. Once the scale is folded in, the kid needs
    // local x = 2 to stay there.
    kid->SetPosition(1, 0, 0);
    scaled->ApplyScale();
    EXPECT_EQ(kid->GetPosition(), Vec3(2, 0, 0));
    EXPECT_EQ(scaled->GetScale(), Vec3(1, 1, 1));
}

TEST(Entity, HeldUpdatesRebuildOnce)
{
    auto world = CreateWorld();
    auto e = Make<CountingEntity>(world);
    // Creation and entering the world may already have rebuilt the matrix, so counting starts
    // here.
    e->rebuilds = 0;
    e->HoldUpdates();
    e->SetPosition(1, 2, 3);
    e->SetRotation(0, 90, 0);
    e->SetScale(2);
    EXPECT_EQ(e->globalmatrix, Mat4());
    // A nonzero argument applies the three held changes in a single rebuild. With 0, as further
    // down, nothing is rebuilt and the world position keeps its old value.
    e->ReleaseUpdates(1);
    EXPECT_EQ(e->rebuilds, 1);
    Mat4 want;
    want.MakeTransform(Vec3(1, 2, 3), Quat(Vec3(0, 90, 0)), Vec3(2));
    EXPECT_EQ(e->globalmatrix, want);

    e->HoldUpdates();
    e->SetPosition(4, 5, 6);
    e->ReleaseUpdates(0);
    EXPECT_EQ(e->GetPosition(true), Vec3(1, 2, 3));
}

TEST(Entity, HiddenAndRenderableCounts)
{
    auto world = CreateWorld();
    auto parent = Make<Entity>(world);
    auto child = Make<TestRenderable>(world);
    child->SetParent(parent);
    EXPECT_EQ(parent->renderablecount, 1);
    parent->SetHidden(true);
    // Without an argument GetHidden reads the entity's own flag; with true it takes the ancestors
    // into account.
    EXPECT_FALSE(child->GetHidden());
    EXPECT_TRUE(child->GetHidden(true));
    child->SetParent(nullptr);
    EXPECT_EQ(parent->renderablecount, 0);
    // The count is already 0 after the child left, so taking one more away would make it negative
    // and is refused.
    EXPECT_EQ(ErrorOf([&] { parent->AddRenderableCount(-1); }), "Renderable entity count error.");
}

TEST(Entity, PhysicsMirrorLearnsEffectiveHiddenStateAndDestruction)
{
    auto world = CreateWorld();
    // Waiting for the result lets the physics thread finish with the queued commands before the
    // test reads the body's plain fields.
    auto run = [&] {
        world->physicsthread->Submit();
        world->physicsthread->WaitResult();
    };
    auto parent = Make<Entity>(world);
    auto child = Make<Entity>(world);
    child->SetParent(parent);
    auto body = std::make_shared<Physics::PhysicsNode>();
    child->physicsnode = body;
    parent->SetHidden(true);
    run();
    // The child's own flag was not set; hiding the parent has to reach the bodies of its
    // descendants.
    EXPECT_TRUE(body->hidden);
    parent->SetHidden(false);
    run();
    EXPECT_FALSE(body->hidden);

    // Detaching comes first because the parent shares ownership; otherwise the reset would drop
    // the test's pointer and leave the child alive.
    child->SetParent(nullptr);
    child.reset();
    run();
    EXPECT_TRUE(body->destroyed);

    // After the world has gone the body is dropped without a command.
    auto late = Make<Entity>(world);
    auto latebody = std::make_shared<Physics::PhysicsNode>();
    late->physicsnode = latebody;
    // The order matters: the world goes first, so the entity's destructor finds no world through
    // which to send a command.
    world.reset();
    late.reset();
    EXPECT_FALSE(latebody->destroyed);
    EXPECT_EQ(latebody->commands, 0);
}

// In a fresh process: destroying an entity and its render node does not start the engine.
TEST(EntityDeathTest, DestructionDoesNotStartTheEngine)
{
    // The threadsafe style runs the test binary again for the child process, so an engine started
    // by earlier tests is not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The inner block ends before the exit code is chosen, so both entities and the render node
    // are already destroyed when Running is asked. _Exit skips static destructors, which keeps
    // their work out of the result.
    EXPECT_EXIT(
        {
            {
                auto e = std::make_shared<Entity>();
                e->AddToWorld(nullptr, std::make_shared<Render::RenderNode>());
                auto kid = std::make_shared<Entity>();
                kid->SetParent(e);
            }
            std::_Exit(Core::GameEngine::Running() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
