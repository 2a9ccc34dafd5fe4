/*
 * Builds and tears down a world and keeps its octree in step with its entities. CreateWorld
 * constructs the object, then Initialize makes the octree and physics world and queues their
 * hand-over to the rendering and physics threads. Entities that deferred their placement wait in
 * pendingoctree until UpdateOctree places them and sends the modified nodes to their render
 * mirrors. The pick and area queries run that flush first, so they see current positions. Commands
 * for other threads capture shared pointers or plain values, not the world itself.
 */
#include "World/World.h"

#include <algorithm>
#include <cmath>

#include "Core/Clock.h"
#include "Core/Mutex.h"
#include "Engine/GameEngine.h"
#include "Entities/BoundsRecordPass.h"
#include "Files/Console.h"
#include "Graphics/PickInfo.h"
#include "Physics/PhysicsThreadManager.h"
#include "Physics/PhysicsWorld.h"
#include "Render/RenderOctreeNode.h"
#include "Render/RenderWorld.h"
#include "Render/RenderingThreadManager.h"
#include "World/OctreeNode.h"
#include "World/WorldPickWalk.h"

namespace Korvelund
{
    namespace
    {
        // Without a rendering thread manager the command is dropped unrun, so callers can't count
        // on its effects.
        void QueueRender(Core::Command command)
        {
            if (auto* m = Render::RenderingThreadManager::Instance()) m->AddCommand(std::move(command));
        }
    }

    // Links that need a shared pointer to this world are left to Initialize, since SharedFromThis
    // works only once a shared_ptr owns the object.
    World::World()
    {
        frequency = 60;
        iblintensity = 1.0f;
        auto* engine = Core::GameEngine::Get();
        physicsthread = Physics::CreatePhysicsThreadManager();
        if (engine && !engine->multithreaded) physicsthread->singlethreaded = true;
        physicsinitialized = false;
        skycolors[0] = Vec3(0.75f);
        skycolors[1] = Vec3(0.25f);
        mutex = CreateMutex();
        // The render world makes its culling world, which links back to it.
        renderworld = std::make_shared<Render::RenderWorld>();
        clock = Core::CreateClock(60);
    }

    World::~World()
    {
        if (physicsthread)
        {
            // Has to come before the members are released, as the worker may still be using the
            // physics world.
            physicsthread->Finish();
            // The worker has ended: the engine no longer needs to keep the manager.
            if (auto* engine = Core::GameEngine::Running())
            {
                auto& list = engine->physicsthreadmanagers;
                // Converted to the list's element type so that std::remove can compare it with the
                // entries.
                std::shared_ptr<Core::ThreadManager> mine = physicsthread;
                list.erase(std::remove(list.begin(), list.end(), mine), list.end());
            }
        }
        // The rendering thread steps no frames of a world that is gone; the render world dies there.
        if (auto* m = Render::RenderingThreadManager::Instance())
            m->AddCommand([m, rworld = std::move(renderworld)] {
                // Another world may have become current by the time this runs; that one is left in
                // place.
                if (m->GetCurrentWorld() == rworld) m->SetCurrentWorld(nullptr);
            });
    }

    bool World::Initialize()
    {
        auto self = std::static_pointer_cast<World>(SharedFromThis());
        if (auto* engine = Core::GameEngine::Get()) engine->physicsthreadmanagers.push_back(physicsthread);
        renderworld->owner = self;
        lightdirection = Vec3(-0.1f, -1.0f, -0.15f).Normalize();
        size = 1024.0f;
        // The same box and depth that SetSize works out for 1024: y starts at -512 - 10 = -522,
        // and log2(1024 * 0.03125) + 1 = 6.
        bounds = Aabb(Vec3(-512.0f, -522.0f, -512.0f), Vec3(512.0f, 512.0f, 512.0f));
        octree = Core::CreateOctreeNode(bounds, 6);
        octree->world = self;
        // Queued ahead of JoinRenderThread, so the render world is given its root before its own
        // Initialize command.
        QueueOctree();
        JoinRenderThread();
        physicsworld = std::make_shared<Physics::PhysicsWorld>();
        // Locals are captured by value because the command runs later on the physics thread.
        // physicsenabled is read now, so it must be set before Initialize is called.
        auto manager = physicsthread;
        auto pworld = physicsworld;
        int enabled = physicsenabled;
        physicsthread->AddCommand([manager, pworld, enabled] {
            manager->world = pworld;
            pworld->SetEnabled(enabled);
        });
        // Each row is a pair of collision types and its response. The order within a pair doesn't
        // matter, as SetCollisionResponse sorts it. Debris against debris gets an explicit 0, and
        // debris against player has no row.
        const int table[11][3] = {{COLLISION_SCENE, COLLISION_PLAYER, COLLISION_COLLIDE},
                                  {COLLISION_PLAYER, COLLISION_PLAYER, COLLISION_COLLIDE},
                                  {COLLISION_PROP, COLLISION_PLAYER, COLLISION_COLLIDE},
                                  {COLLISION_DEBRIS, COLLISION_SCENE, COLLISION_COLLIDE},
                                  {COLLISION_DEBRIS, COLLISION_DEBRIS, 0},
                                  {COLLISION_DEBRIS, COLLISION_PROP, COLLISION_COLLIDE},
                                  {COLLISION_SCENE, COLLISION_PROP, COLLISION_COLLIDE},
                                  {COLLISION_PROP, COLLISION_PROP, COLLISION_COLLIDE},
                                  {COLLISION_PLAYER, COLLISION_TRIGGER, COLLISION_DETECT},
                                  {COLLISION_PROJECTILE, COLLISION_PROP, COLLISION_COLLIDE},
                                  {COLLISION_PROJECTILE, COLLISION_SCENE, COLLISION_COLLIDE}};
        for (auto& row : table) SetCollisionResponse(row[0], row[1], row[2]);
        return true;
    }

    void World::QueueOctree()
    {
        // The copies keep the render world and the root's mirror alive until the command has run,
        // even if the octree is replaced meanwhile.
        auto rworld = renderworld;
        auto root = octree->rendernode;
        QueueRender([rworld, root] { rworld->SetOctree(root); });
    }

    void World::JoinRenderThread()
    {
        auto rworld = renderworld;
        QueueRender([rworld] { rworld->Initialize(); });
    }

    void World::SetSize(float s)
    {
        if (s == size) return;
        // Written as !(s > 0) so that NaN is refused too; isfinite then catches infinity.
        if (!(s > 0.0f) || !std::isfinite(s))
        {
            Print("Error: World size must be a positive number");
            return;
        }
        // These records hold nodes of the tree about to be replaced.
        octreemoves.clear();
        size = s;
        bounds = Aabb(Vec3(-s / 2, -s / 2 - 10.0f, -s / 2), Vec3(s / 2, s / 2, s / 2));
        // Each doubling of the size adds a level, with the exponent rounded: 32 gives 1, 1024
        // gives 6, and 1500 gives 7 (log2 of 46.875 is about 5.55). Small worlds would go
        // negative, 8 giving -1, hence the clamp to 0.
        int depth = int(std::round(std::log2(s * 0.03125f))) + 1;
        depth = std::max(depth, 0);
        // Entities of the old tree leave it and are placed anew in the new one.
        std::vector<std::shared_ptr<Entity>> placed;
        for (auto& w : entities)
        {
            auto e = w.lock();
            if (e && e->octreenode)
            {
                // Done while octree still holds the old root; the strong reference in placed keeps
                // the entity alive until it is queued again.
                e->RemoveFromOctree();
                placed.push_back(std::move(e));
            }
        }
        auto self = std::static_pointer_cast<World>(SharedFromThis());
        octree = Core::CreateOctreeNode(bounds, depth);
        octree->world = self;
        QueueOctree();
        // Queued and then flushed at once, so the new tree is filled when SetSize returns. The new
        // root was queued for rendering before any of its contents.
        for (auto& e : placed) pendingoctree.Insert(*e);
        UpdateOctree();
    }

    void World::UpdateOctree()
    {
        // Walked in place, without a reference per entity: an entity that ends during the walk
        // blanks its entry, and one that placement lists again waits for the next frame.
        // Only this world's entities are listed here (an entity changing worlds leaves the list).
        {
            BoundsRecordPass records;
            pendingoctree.Drain([this](Entity& e) { e.PlaceInOctree(*this); }, [](const Entity& e) { e.PrefetchPlacementFields(); });
        }
        // The nodes whose contents did not change are repeated in one command.
        std::vector<std::shared_ptr<Core::OctreeNode>> nodes;
        // The member list is empty while nodes are sent, so a node listed during the loop goes to
        // the next flush and can't disturb this iteration.
        nodes.swap(modifiedoctreenodes);
        std::vector<std::shared_ptr<Render::RenderOctreeNode>> repeats;
        repeats.reserve(nodes.size());
        for (auto& node : nodes) node->SendContents(&repeats);
        if (!repeats.empty())
            if (auto* m = Render::RenderingThreadManager::Instance())
                m->AddCommand([repeats = std::move(repeats)] {
                    for (const auto& mirror : repeats) mirror->RepeatContents();
                });
        // The list's room is kept for the next frame.
        nodes.clear();
        // Swapped back only if nothing was listed meanwhile; otherwise those new entries would be
        // lost with the local vector.
        if (modifiedoctreenodes.empty()) modifiedoctreenodes.swap(nodes);
    }

    bool World::Pick(const Vec3& p0, const Vec3& p1, PickInfo& result, float radius, bool closest,
                     const PickFilter& filter, const std::shared_ptr<Object>& extra)
    {
        UpdateOctree();
        result.success = false;
        bool hit = octree && PickOctree(*octree, p0, p1, result, radius, closest, filter, extra);
        result.success = hit;
        // Runs once, for the final hit, after the walk has settled on it. On a miss the texture
        // coordinates aren't updated.
        if (hit) result.UpdateTexCoords();
        return hit;
    }

    void World::ForEachEntityInArea(const Aabb& area,
                                    const std::function<void(const std::shared_ptr<Entity>&, const std::shared_ptr<Object>&)>& callback,
                                    const std::shared_ptr<Object>& extra)
    {
        UpdateOctree();
        if (octree) octree->ForEachEntity(area, callback, extra);
    }

    std::vector<std::shared_ptr<Entity>> World::GetEntitiesInArea(const Aabb& area)
    {
        UpdateOctree();
        std::vector<std::shared_ptr<Entity>> out;
        if (octree) octree->GetEntities(area, out);
        return out;
    }

    void World::ForEachLightInArea(const Aabb& area,
                                   const std::function<void(const std::shared_ptr<Entity>&, const std::shared_ptr<Object>&)>& callback,
                                   const std::shared_ptr<Object>& extra)
    {
        UpdateOctree();
        if (octree) octree->ForEachLight(area, callback, extra, true);
    }

    // Prunes expired entries while it walks, so it changes the list and must not be called from
    // inside a loop over entities. The returned pointers keep their entities alive for as long as
    // the caller holds them.
    std::vector<std::shared_ptr<Entity>> World::GetEntities()
    {
        std::vector<std::shared_ptr<Entity>> out;
        for (auto it = entities.begin(); it != entities.end();)
        {
            if (auto e = it->lock())
            {
                out.push_back(std::move(e));
                ++it;
            }
            else
                it = entities.erase(it);
        }
        return out;
    }

    std::shared_ptr<World> CreateWorld()
    {
        auto* engine = Core::GameEngine::Get();
        auto world = std::make_shared<World>();
        if (engine) engine->worlds.push_back(world);
        // Set before Initialize, which copies the value into its physics command.
        world->physicsenabled = 1;
        world->SetAmbientLight(Vec3(0.25f));
        if (!world->Initialize()) return nullptr;
        // Replaces the member's default of -9.81 on the y axis.
        world->SetGravity(0.0f, -20.0f, 0.0f);
        return world;
    }
}
