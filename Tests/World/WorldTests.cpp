/*
 * Checks that a new world comes with its defaults and with its own physics thread, physics world,
 * render world and octree, and that tearing it down ends them in order. Commands added to the
 * physics thread run only after Submit, and WaitResult must follow before a test reads what they
 * changed. The engine object is shared by the whole program, so its lists are compared with their
 * sizes at the start of a test. The last test runs the main, rendering and physics threads side by
 * side.
 */
#include <chrono>
#include <thread>

#include "ErrorSupport.h"
#include "SceneTestSupport.h"
#include "Engine/GameEngine.h"
#include "Physics/PhysicsThreadManager.h"
#include "Physics/PhysicsWorld.h"
#include "Render/RenderWorld.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

TEST(World, CreateWorldSettings)
{
    auto world = CreateWorld();
    ASSERT_TRUE(world);
    EXPECT_EQ(world->GetGravity(), Vec3(0, -20, 0));
    EXPECT_EQ(world->GetAmbientLight(), Vec3(0.25f));
    EXPECT_EQ(world->GetIblIntensity(), 1.0f);
    EXPECT_EQ(world->GetSpeed(), 1.0f);
    struct Case
    {
        int a, b, response;
    };
    const Case cases[] = {{COLLISION_PLAYER, COLLISION_SCENE, COLLISION_COLLIDE},
                          {COLLISION_SCENE, COLLISION_PLAYER, COLLISION_COLLIDE},
                          {COLLISION_DEBRIS, COLLISION_DEBRIS, 0},
                          {COLLISION_TRIGGER, COLLISION_PLAYER, COLLISION_DETECT},
                          {COLLISION_TRIGGER, COLLISION_PROP, 0},
                          {COLLISION_PROP, COLLISION_PROJECTILE, COLLISION_COLLIDE}};
    for (const auto& c : cases) EXPECT_EQ(world->GetCollisionResponse(c.a, c.b), c.response) << c.a << ", " << c.b;

    // The physics world receives the same table and gravity through the world's own thread.
    world->physicsthread->Submit();
    // The table and gravity may be read on the physics side only after this wait.
    world->physicsthread->WaitResult();
    auto physics = world->physicsworld;
    for (const auto& c : cases) EXPECT_EQ(physics->GetCollisionResponse(c.a, c.b), c.response);
    EXPECT_EQ(physics->gravity, Vec3(0, -20, 0));
    EXPECT_EQ(physics->physicsenabled, 1);
    EXPECT_EQ(world->physicsthread->world, physics);
}

TEST(World, TwoWorldsOwnTheirCounterparts)
{
    auto a = CreateWorld();
    auto b = CreateWorld();
    EXPECT_NE(a->physicsthread, b->physicsthread);
    EXPECT_NE(a->renderworld, b->renderworld);
    EXPECT_NE(a->octree, b->octree);
    EXPECT_EQ(a->renderworld->owner.lock(), a);
    auto& engine = *Core::GameEngine::Get();
    // The engine holds its worlds weakly. An expired entry locks to null and so cannot match the
    // world looked for.
    auto listed = [&](const std::shared_ptr<World>& w) {
        for (auto& entry : engine.worlds)
            if (entry.lock() == w) return true;
        return false;
    };
    EXPECT_TRUE(listed(a));
    EXPECT_TRUE(listed(b));
}

TEST(World, EveryBatchPostsAResult)
{
    auto world = CreateWorld();
    // Nothing is queued by the loop itself, yet each Submit has to be answered by one result, or
    // WaitResult would have nothing to return.
    for (int i = 0; i < 3; ++i)
    {
        world->physicsthread->Submit();
        auto result = world->physicsthread->WaitResult();
        EXPECT_TRUE(std::dynamic_pointer_cast<Physics::PhysicsThreadResult>(result));
    }
}

TEST(World, TeardownWaitsForTheWorkerAndDropsUnsubmittedWork)
{
    auto& engine = *Core::GameEngine::Get();
    // Worlds of earlier tests may have left expired entries, so only the growth of the lists is
    // meaningful.
    std::size_t worldsbefore = engine.worlds.size();
    std::size_t managersbefore = engine.physicsthreadmanagers.size();
    auto world = CreateWorld();
    EXPECT_EQ(engine.physicsthreadmanagers.size(), managersbefore + 1);
    // The commands capture these flags as shared pointers, so a flag stays valid whichever of the
    // test and the worker lets go last.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto unsubmitted = std::make_shared<std::atomic<bool>>(false);
    world->physicsthread->AddCommand([ran] {
        // Long enough for the reset below to happen while this command is still pending or
        // running; teardown without a wait would find the flag false.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ran->store(true);
    });
    world->physicsthread->Submit();
    // Added after Submit, so it belongs to no batch and must never run.
    world->physicsthread->AddCommand([unsubmitted] { unsubmitted->store(true); });
    // Weak, so that the test itself does not keep the manager alive past the world.
    std::weak_ptr<Core::ThreadManager> manager = world->physicsthread;
    world.reset();
    EXPECT_TRUE(ran->load());
    EXPECT_FALSE(unsubmitted->load());
    // The engine keeps the expired entry, but no longer the finished manager.
    ASSERT_EQ(engine.worlds.size(), worldsbefore + 1);
    EXPECT_TRUE(engine.worlds.back().expired());
    EXPECT_EQ(engine.physicsthreadmanagers.size(), managersbefore);
    EXPECT_TRUE(manager.expired());
}

// Main, rendering and physics threads together: every entity moves every frame.
TEST(World, ThousandEntitiesMovedEachFrame)
{
    auto world = CreateWorld();
    std::vector<std::shared_ptr<TestRenderable>> entities;
    for (int i = 0; i < 1000; ++i)
    {
        // A grid of 100 columns and 10 rows, 4 units apart: entity 237 stands at x = 37 * 4 - 200
        // = -52 and z = 2 * 4 - 20 = -12.
        auto e = Make<TestRenderable>(world, Vec3(float(i % 100) * 4 - 200, 0, float(i / 100) * 4 - 20));
        // Every tenth entity is a root and the nine after it are its children: 237 goes under 230.
        // The parent's index is always lower, so it is already in the list.
        if (i % 10) e->SetParent(entities[std::size_t(i - i % 10)], true);
        entities.push_back(std::move(e));
    }
    for (int frame = 0; frame < 100; ++frame)
    {
        for (auto& e : entities) e->Translate(0.5f, 0, 0, true);
        world->UpdateOctree();
        world->physicsthread->Submit();
        // Rendering is synchronised between Submit and WaitResult, so the physics batch can run at
        // the same time.
        SyncRender();
        world->physicsthread->WaitResult();
    }
    for (auto& e : entities)
        if (!e->GetParent()) EXPECT_TRUE(e->octreenode);
    // The first entity is a root and moves only by its own steps: 100 frames of 0.5 take it from
    // -200 to -150.
    EXPECT_NEAR(entities[0]->GetPosition(true).x, -200 + 50.0f, 1e-3f);
}
