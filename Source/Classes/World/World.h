// The container every scene entity lives in: registries, settings, the octree, and the world's
// counterparts on the physics, rendering and culling threads.
#pragma once
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Animation/AnimationStats.h"
#include "Core/Object.h"
#include "Entities/Entity.h"
#include "Math/Aabb.h"
#include "Math/Vec3.h"
#include "Math/iVec2.h"
#include "Physics/CollisionTypes.h"
#include "Render/PhysicsStats.h"
#include "Render/RenderStats.h"

namespace Korvelund
{
    namespace Core
    {
        class Clock;
    }
    class Mutex;
    namespace Core
    {
        class OctreeNode;
    }
    namespace Render
    {
        class RenderWorld;
    }
    namespace Physics
    {
        class PhysicsThreadManager;
        class PhysicsWorld;
    }

    // An entity that moved since the last update, with the node and bounds it had.
    struct OctreeMove
    {
        std::weak_ptr<Entity> entity;
        std::shared_ptr<Core::OctreeNode> node;
        Aabb bounds;
    };

    class World : public Object
    {
    public:
        // Registers nowhere and starts no thread: CreateWorld finishes the set-up.
        World();
        // Ends the physics worker (unsubmitted commands are dropped), then releases the members.
        ~World() override;

        // The set-up CreateWorld runs once.
        bool Initialize();

        // Settings.
        void SetGravity(float x, float y, float z);
        void SetGravity(const Vec3& g) { SetGravity(g.x, g.y, g.z); }
        Vec3 GetGravity() const { return gravity; }
        void SetAmbientLight(const Vec3& color);
        void SetAmbientLight(float r, float g, float b) { SetAmbientLight(Vec3(r, g, b)); }
        Vec3 GetAmbientLight() const { return ambientlight; }
        float GetIblIntensity() const { return iblintensity; }
        float GetSpeed() const { return 60.0f / float(frequency); }
        // Stores the response under (smaller, larger) and sends it to the physics world.
        void SetCollisionResponse(int a, int b, int response);
        // Entity bodies: the physics world is created on the physics thread once, before the first body.
        void InitializePhysics();
        int GetCollisionResponse(int a, int b) const;
        // A new root over the cube of edge s; every placed entity moves into it.
        void SetSize(float s);
        float GetSize() const { return size; }

        // Places the entities that deferred their placement, then sends every modified node
        // once to its mirror.
        void UpdateOctree();

        // Queries from the root (flushing first).
        bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& result, float radius = 0.0f, bool closest = false,
                  const PickFilter& filter = nullptr, const std::shared_ptr<Object>& extra = nullptr);
        void ForEachEntityInArea(const Aabb& area, const std::function<void(const std::shared_ptr<Entity>&,
                                 const std::shared_ptr<Object>&)>& callback, const std::shared_ptr<Object>& extra = nullptr);
        std::vector<std::shared_ptr<Entity>> GetEntitiesInArea(const Aabb& area);
        void ForEachLightInArea(const Aabb& area, const std::function<void(const std::shared_ptr<Entity>&,
                                const std::shared_ptr<Object>&)>& callback, const std::shared_ptr<Object>& extra = nullptr);
        // The live entities of the world's list (expired entries are dropped).
        std::vector<std::shared_ptr<Entity>> GetEntities();

        // Filtered entity queries: count stack slots of L from start hold triples (field name,
        // "==" "~=" ">" "<" ">=" "<=", value) and an optional final "and" (the default) or "or".
        // A bad filter prints one "Error: " line and gives nothing.
        std::vector<std::shared_ptr<Entity>> GetEntities(lua_State* L, int start, int count);
        std::vector<std::shared_ptr<Entity>> GetEntitiesInArea(const Vec3& lower, const Vec3& upper, lua_State* L, int start,
                                                               int count);
        std::vector<std::shared_ptr<Entity>> GetEntitiesInArea(const Vec3& lower, const Vec3& upper);
        // By exact name; null when none is alive under it.
        std::shared_ptr<Entity> GetEntity(const String& name);
        // The live entities of the tag, lower-cased.
        virtual std::vector<std::shared_ptr<Entity>> GetTaggedEntities(const WString& tag);

        // Registries and deferred work.
        std::vector<std::function<void()>> callbacks;
        std::list<OctreeMove> octreemoves;
        std::map<WString, std::set<std::weak_ptr<Entity>, std::owner_less<std::weak_ptr<Entity>>>> entitiesbytag;
        std::list<std::weak_ptr<Entity>> entities;
        std::map<String, std::weak_ptr<Entity>> entitiesbyname;
        std::set<std::weak_ptr<Entity>, std::owner_less<std::weak_ptr<Entity>>> pendingoctree;
        std::set<std::weak_ptr<Entity>, std::owner_less<std::weak_ptr<Entity>>> rendersync;
        // Entities with components or an "Update" script function, held weakly; the update
        // step visits them. The uuid index maps each identifier GetUuid gave to its entity.
        std::set<std::weak_ptr<Entity>, std::owner_less<std::weak_ptr<Entity>>> updateset;
        std::map<String, std::weak_ptr<Entity>> entitiesbyuuid;
        // The entity that hears the world's sounds.
        std::weak_ptr<Entity> listener;
        // Octree nodes changed since the last flush, each once.
        std::vector<std::shared_ptr<Core::OctreeNode>> modifiedoctreenodes;
        // Moved shadow casters since the last render, newest first.
        std::list<ShadowMoveRecord> shadowmoves;

        // Settings.
        int frequency = 60;
        bool recordstats = false;
        std::map<iVec2, int> collisionresponses;
        Vec3 ambientlight{0.0f, 0.0f, 0.0f};
        Aabb bounds;
        Vec3 gravity{0.0f, -9.81f, 0.0f};
        Vec3 lightdirection{0.0f, 0.0f, 0.0f};
        float size = 0.0f;
        float tessellation = 0.0f;
        Vec3 skycolors[2];
        int physicsenabled = 0;
        float iblintensity = 1.0f;
        float shadowquality = 1.0f;

        // Counterparts and owned objects.
        bool physicsinitialized = false;
        std::shared_ptr<Physics::PhysicsWorld> physicsworld;
        std::shared_ptr<Core::Clock> clock;
        std::shared_ptr<Render::RenderWorld> renderworld;
        std::shared_ptr<Mutex> mutex;
        std::shared_ptr<Core::OctreeNode> octree;
        std::shared_ptr<Physics::PhysicsThreadManager> physicsthread;
        Render::RenderStats renderstats;
        PhysicsStats physicsstats;
        AnimationStats animationstats;

    private:
        void QueueOctree();
        void JoinRenderThread();
    };

    // Makes and sets up a world (gravity (0, -20, 0), ambient 0.25, the default responses).
    std::shared_ptr<World> CreateWorld();
}
