/*
 * Changes a world's settings and checks them through its getters and on its physics and render
 * counterparts. Those receive values through commands, so a test reads the physics world after a
 * submitted batch and the render world after SyncRender. Whether a setter sent anything is judged
 * by the rendering queue, which has to be emptied first. Fake lights put into the world's list
 * count the refreshes that a setting causes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ErrorSupport.h"
#include "SceneTestSupport.h"
#include "Core/Clock.h"
#include "Physics/PhysicsThreadManager.h"
#include "Physics/PhysicsWorld.h"
#include "Render/RenderWorld.h"
#include "WorldTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    bool Queued() { return Render::RenderingThreadManager::Get()->HasCommands(); }

    // Submit hands over the queued commands and WaitResult blocks until that batch has posted its
    // result, so the returned world already has the new settings. Reading it earlier would race
    // with the worker.
    std::shared_ptr<Physics::PhysicsWorld> PhysicsAfterStep(World& world)
    {
        world.physicsthread->Submit();
        world.physicsthread->WaitResult();
        return world.physicsworld;
    }
}

TEST(WorldSettings, CollisionResponsesAreKeptByPairAndCleared)
{
    auto world = CreateWorld();
    // Set as (3, 1) and read in both orders: the order of a pair does not matter.
    world->SetCollisionResponse(3, 1, 2);
    EXPECT_EQ(world->GetCollisionResponse(1, 3), 2);
    EXPECT_EQ(world->GetCollisionResponse(3, 1), 2);
    EXPECT_EQ(world->GetCollisionResponse(COLLISION_SCENE, COLLISION_SCENE), 0);
    EXPECT_EQ(PhysicsAfterStep(*world)->GetCollisionResponse(1, 3), 2);

    world->ClearCollisionResponses();
    // A new world answers COLLISION_DETECT for this pair, so the 0 shows that clearing removes the
    // default table too.
    EXPECT_EQ(world->GetCollisionResponse(COLLISION_PLAYER, COLLISION_TRIGGER), 0);
    auto physics = PhysicsAfterStep(*world);
    EXPECT_TRUE(physics->collisionresponses.empty());
    EXPECT_EQ(physics->GetCollisionResponse(COLLISION_PLAYER, COLLISION_TRIGGER), 0);
}

TEST(WorldSettings, GravityGoesToThePhysicsWorldOnlyWhenItChanges)
{
    auto world = CreateWorld();
    world->SetGravity(1, 2, 3);
    auto physics = PhysicsAfterStep(*world);
    EXPECT_EQ(physics->gravity, Vec3(1, 2, 3));
    EXPECT_TRUE(physics->created);

    // Without a physics world only a change is an error: the equal value returns first.
    auto keep = world->physicsworld;
    // The copy in keep holds the physics world alive while the member is null, and it is put back
    // before the world is torn down.
    world->physicsworld = nullptr;
    EXPECT_EQ(ErrorOf([&] { world->SetGravity(Vec3(1, 2, 3)); }), "");
    EXPECT_EQ(ErrorOf([&] { world->SetGravity(0, -1, 0); }), "Physics world not found");
    // The refused change left the old value: the error comes before gravity is stored.
    EXPECT_EQ(world->GetGravity(), Vec3(1, 2, 3));
    world->physicsworld = keep;
}

TEST(WorldSettings, RenderWorldValues)
{
    auto world = CreateWorld();
    // Empties the queue of what creating the world sent; otherwise Queued below would be true
    // whatever the two setters do.
    SyncRender();
    // Unchanged values send nothing.
    world->SetAmbientLight(Vec3(0.25f));
    world->SetIblIntensity(1.0f);
    EXPECT_FALSE(Queued());

    world->SetAmbientLight(0.1f, 0.2f, 0.3f);
    world->SetIblIntensity(0.5f);
    world->SetRenderColor(Vec4(1, 0.5f, 0.25f, 1));
    world->SetRenderParameters(0.75f, 4);
    EXPECT_EQ(world->GetIblIntensity(), 0.5f);
    SyncRender();
    auto& rw = *world->renderworld;
    EXPECT_EQ(rw.ambientlight, Vec3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(rw.iblintensity, 0.5f);
    // The render colour arrives in parameters, while the arguments of SetRenderParameters arrive
    // in detail and detaillevel.
    EXPECT_EQ(rw.parameters, Vec4(1, 0.5f, 0.25f, 1));
    EXPECT_EQ(rw.detail, 0.75f);
    EXPECT_EQ(rw.detaillevel, 4);
}

TEST(WorldSettings, TessellationIsNeverNegative)
{
    auto world = CreateWorld();
    auto light = std::make_shared<FakeLight>(512);
    world->lights.push_back(light);
    SyncRender();
    struct Case
    {
        float value, stored;
        // A running total over the cases, not a count for each: 2 on 0 makes it 1, -1 (stored as
        // 0) on 2 makes it 2, and 0.5 makes it 3.
        int refreshes;
    };
    // -5 on 0 stores 0 and refreshes nothing, yet still tells the render world.
    const Case cases[] = {{-5.0f, 0.0f, 0}, {std::nanf(""), 0.0f, 0}, {2.0f, 2.0f, 1}, {-1.0f, 0.0f, 2}, {0.5f, 0.5f, 3}};
    for (const Case& c : cases)
    {
        world->SetTessellation(c.value);
        EXPECT_EQ(world->GetTessellation(), c.stored) << c.value;
        EXPECT_EQ(light->refreshes, c.refreshes) << c.value;
        EXPECT_TRUE(Queued()) << c.value;
        SyncRender();
        EXPECT_EQ(world->renderworld->tessellation, c.stored) << c.value;
    }
    // Repeating the stored value sends nothing, unlike -5 on a stored 0.
    world->SetTessellation(0.5f);
    EXPECT_FALSE(Queued());
}

TEST(WorldSettings, LightQualityTakesZeroToTwo)
{
    auto world = CreateWorld();
    auto caster = std::make_shared<FakeLight>(512, true);
    auto plain = std::make_shared<FakeLight>(512, false);
    world->lights.push_back(caster);
    world->lights.push_back(plain);
    world->lights.push_back(std::make_shared<FakeLight>(512));  // expired at once
    // The values 3 and -1 are out of range and 1 is the quality a new world has, so none of them
    // refreshes a light or walks the list.
    for (int q : {3, -1, 1})
    {
        world->SetLightQuality(q);
        EXPECT_EQ(world->GetLightQuality(), 1);
    }
    EXPECT_EQ(caster->refreshes, 0);
    EXPECT_EQ(world->lights.size(), 3u);
    world->SetLightQuality(2);
    EXPECT_EQ(world->GetLightQuality(), 2);
    EXPECT_EQ(caster->refreshes, 1);
    EXPECT_EQ(plain->refreshes, 0);
    // The change walked the list and dropped the expired light, which the refused values had left
    // in place.
    EXPECT_EQ(world->lights.size(), 2u);
    world->SetLightQuality(0);
    EXPECT_EQ(caster->refreshes, 2);
}

TEST(WorldSettings, TimeSpeedAndPause)
{
    auto world = CreateWorld();
    EXPECT_EQ(world->GetSpeed(), 1.0f);
    // Speed is 60 / frequency, so 30 gives 2.
    world->frequency = 30;
    EXPECT_EQ(world->GetSpeed(), 2.0f);
    EXPECT_FALSE(world->GetPaused());
    world->Pause();
    EXPECT_TRUE(world->GetPaused());
    EXPECT_TRUE(world->clock->GetPaused());
    world->Resume();
    EXPECT_FALSE(world->GetPaused());
}
