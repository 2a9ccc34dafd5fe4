// The container every scene entity lives in: registries, settings, the octree, and the world's
// counterparts on the physics, rendering and culling threads.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Animation/AnimationStats.h"
#include "Animation/AnimationWorld.h"
#include "Core/Object.h"
#include "Scripting/Binding/Value.h"
#include "Entities/Entity.h"
#include "Graphics/PickInfo.h"
#include "World/EntityDirtyList.h"
#include "Math/Aabb.h"
#include "Math/Vec2.h"
#include "Math/Vec3.h"
#include "Math/iVec2.h"
#include "Math/Vec4.h"
#include "Physics/Collider.h"
#include "Physics/CollisionTypes.h"
#include "Render/PhysicsStats.h"
#include "Render/RenderStats.h"
#include "World/WorldLight.h"

namespace Korvelund
{
    namespace Core
    {
        class Clock;
    }
    class Mutex;
    // Maintenance passes, tweens and the animation hand-off
    class Framebuffer;
    class InterfaceCamera;
    class Tween;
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
    // Environment, sky, shadow quality and settings
    class Material;
    class Mesh;
    class Texture;
    class PostEffect;
    namespace Animation
    {
        class AnimSkeleton;
    }

    // What the world's frame calls on a terrain with changes not yet handed to its counterparts.
    class TerrainChanges
    {
    public:
        virtual ~TerrainChanges() = default;
        virtual void SubmitChanges() = 0;
    };

    // An object of the world's render update list gets this call once per rendered frame.
    class RenderUpdater
    {
    public:
        virtual ~RenderUpdater() = default;
        virtual void RenderUpdate() = 0;
    };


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
        // Picks returning their result, completed with its texture coordinates on a hit.
        PickInfo Pick(const Vec3& p0, const Vec3& p1, float radius, bool closest, const PickFilter& filter,
                      const std::shared_ptr<Object>& extra);
        PickInfo Pick(float x0, float y0, float z0, float x1, float y1, float z1, float radius, bool closest,
                      const PickFilter& filter, const std::shared_ptr<Object>& extra);
        // The area walk calling a Lua function with (entity, extra); the function is let go
        // afterwards. A failing call is reported and the walk goes on.
        void ForEachEntityInArea(const Aabb& area, const Lua::Function& function, const std::shared_ptr<Object>& extra);
        void ForEachLightInArea(const Aabb& area, const std::function<void(const std::shared_ptr<Entity>&,
                                const std::shared_ptr<Object>&)>& callback, const std::shared_ptr<Object>& extra = nullptr);
        // The live entities of the world's list (expired entries are dropped).
        std::vector<std::shared_ptr<Entity>> GetEntities();

        // Maintenance passes, tweens and the animation hand-off
        // Refreshes the shadows of the local lights around each moved shadow caster's old place
        // and, while it still casts shadows, its new one; then empties the list.
        void UpdatePendingBounds();
        // Every probe, spot, box or point light of the light list whose volume meets the box's
        // bounding sphere refreshes its shadows (directional lights never do); expired entries
        // leave the list.
        void RefreshLightsInBox(const Aabb& box);
        // Advances each tween with a target; a tween without one leaves the list.
        void UpdateTweens();
        // Locks and lets go of each member once, then empties the set.
        void ClearReleaseSet();
        // Sizes each live camera's 3D interfaces to its render target, else to the framebuffer
        // (kept without one), and rebuilds the pending widgets of its pending interfaces.
        void UpdateInterfaces(const std::shared_ptr<Framebuffer>& framebuffer = nullptr);
        // Runs the queued animation commands and, unless a pass is open or the animation
        // skeleton list is empty, starts a pass over it at the world's time.
        void SendAnimationData();
        // Collects the open pass (nothing without one): the statistics, the bones, a moved
        // notice to the users of every skeleton it moved, then the frame hooks.
        void ReceiveAnimationData();
        std::shared_ptr<Animation::AnimationWorld> animationworld = Animation::AnimationWorld::Create();
        // The skeletons the next animation pass animates (set from the rendering thread's results).
        std::vector<std::shared_ptr<Animation::AnimSkeleton>> animationskeletons;
        // The animation world's passes whose statistics the world has taken.
        std::uint64_t receivedpasses = 0;
        std::list<std::shared_ptr<Tween>> tweens;
        int tweencount = 0;
        std::set<std::weak_ptr<Object>, std::owner_less<std::weak_ptr<Object>>> releaseset;
        std::list<std::weak_ptr<InterfaceCamera>> cameras;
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
        // Entities that deferred their octree refresh, and those whose transform, colour or
        // emission the next render syncs.
        EntityDirtyList pendingoctree{&Entity::pendingoctreeslot};
        EntityDirtyList rendersync{&Entity::rendersyncslot};
        // The uuid index maps each identifier GetUuid gave to its entity (the update set, of
        // entities with components or an "Update" script function, is below).
        std::map<String, std::weak_ptr<Entity>> entitiesbyuuid;
        // The entity that hears the world's sounds.
        std::weak_ptr<Entity> listener;
        // Octree nodes changed since the last flush, each once.
        std::vector<std::shared_ptr<Core::OctreeNode>> modifiedoctreenodes;
        // Moved shadow casters since the last render, newest first.
        std::list<ShadowMoveRecord> shadowmoves;
        // Nodes of records already refreshed, reused by the next moves (no allocation per move).
        std::list<ShadowMoveRecord> shadowmovespares;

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

        // Frame: update, render and the results of the rendering thread
        using WeakEntitySet = std::set<std::weak_ptr<Entity>, std::owner_less<std::weak_ptr<Entity>>>;
        // One update step: hooks, queued work, the checks ("Threads must be zero or greater.",
        // "Iterations must be zero or greater.", "Substeps must be one or greater.", "Frequency
        // must be greater than zero."), then, unless paused, audio, the previous physics step's
        // result, animation, entity updates and the next physics step.
        virtual void Update(int frequency = 60, int threads = 1, int iterations = 1, int substeps = 1);
        // One frame: the world's changes and the frame settings go to the rendering thread, the
        // batch is submitted and the finished frames' results are applied.
        virtual void Render(std::shared_ptr<Framebuffer> framebuffer, bool vsync = true, int framerate = 0);
        virtual void SendTransforms();
        void FlushTerrainUpdates();
        void CollectRenderResults();
        virtual void RecordStats(bool record);
        virtual void UpdateNavigation(int frequency);
        virtual void UpdateTicks();
        virtual void AddRenderUpdate(std::shared_ptr<Object> object);
        // Ids 3 and 4 go to the render world (run on the rendering thread): native hooks only,
        // a Lua function for them is refused with an "Error: " line.
        void AddHook(HookID id, HookCallback callback, std::shared_ptr<Object> extra = nullptr) override;
        void AddHook(HookID id, Lua::Function function);
        void AddHook(HookID id, Lua::Function function, Lua::Value extra);
        Lua::Table debug(Lua::ThisState ts) const override;
        std::uint64_t renderframes = 0;
        bool physicsqueued = false;
        // Set once a body is made in the world: from then on every step goes to the physics thread.
        bool physicsbodies = false;
        // Entities of the world destroyed since the last sweep of its entity list.
        std::size_t expiredentities = 0;
        // The contacts of the last applied physics step.
        std::vector<Collision> collisions;
        WeakEntitySet updateset;
        WeakEntitySet tickset;
        WeakEntitySet stepset;
        std::set<std::weak_ptr<TerrainChanges>, std::owner_less<std::weak_ptr<TerrainChanges>>> pendingterrains;
        std::vector<std::shared_ptr<Object>> renderupdates;

        // Environment, sky, shadow quality and settings
        // The sky quad, sky box and sky material, once per world (later calls do nothing).
        virtual void InitEnvironment();
        // Index 0-6, else "Index out of range"; 0-2 take cube textures only (an empty one clears).
        void SetEnvironmentMap(std::shared_ptr<Texture> texture, int index);
        std::shared_ptr<Texture> GetEnvironmentMap(int index);
        // Above 0, else an "Error: " line and no change; scales every light's map side.
        void SetShadowQuality(float quality);
        float GetShadowQuality() const { return shadowquality; }
        // A world's first frame: the environment, the screen quad, the BRDF table as map 3,
        // the world's unit cube and unit sphere (later calls do nothing).
        void CreateRenderResources();
        // The clock's current frame time, milliseconds.
        std::uint64_t GetTime() const;
        void Pause();
        void Resume();
        bool GetPaused() const;
        void ClearCollisionResponses();
        void SetIblIntensity(float intensity);
        // Values not above 0 (and NaN) store 0.
        void SetTessellation(float tessellation);
        float GetTessellation() const { return tessellation; }
        // 0-2; other values are ignored.
        void SetLightQuality(int quality);
        int GetLightQuality() const { return lightquality; }
        void SetRenderColor(const Vec4& color);
        void SetRenderParameters(float detail, int level);
        std::shared_ptr<Mesh> skyquad;
        std::shared_ptr<Mesh> skybox;
        std::shared_ptr<Material> skymaterial;
        std::array<std::shared_ptr<Texture>, 7> environmentmaps;
        std::shared_ptr<Mesh> cubemesh;
        // Kept so that the renderer's sphere lives as long as the world.
        std::shared_ptr<Mesh> spheremesh;
        int lightquality = 1;
        // The world's lights (the light kinds add themselves).
        std::list<std::weak_ptr<WorldLight>> lights;
        // Lights: the directional lights whose per-camera lights the world's render makes.
        std::list<std::weak_ptr<Entity>> directionallights;
        // Each frame: every shown directional light gets a per-camera light for each shown
        // perspective camera that lights its layers, and each per-camera light of a shown,
        // projected camera has its cascades fitted to that camera's view; the entries of gone
        // cameras and lights are dropped.
        void UpdateDirectionalLights(const std::shared_ptr<Framebuffer>& framebuffer);

        // Cameras: the fog and post effects a new camera takes, the cameras whose post effects
        // changed since the last render, and the size of the framebuffer last rendered to.
        bool fogmode = false;
        Vec4 fogcolor{1.0f, 1.0f, 1.0f, 1.0f};
        Vec2 fogrange{0.0f, 1000.0f};
        Vec2 fogangle{0.0f, 15.0f};
        std::vector<std::shared_ptr<PostEffect>> posteffects;
        std::set<std::weak_ptr<Object>, std::owner_less<std::weak_ptr<Object>>> posteffectcameras;
        iVec2 framebuffersize{0, 0};
        // Each frame: the cameras' frusta when the framebuffer's size changed, their tiles and
        // their changed post-effect lists.
        void SubmitCameras(const iVec2& size);

    private:
        void QueueOctree();
        void JoinRenderThread();
    };

    // Makes and sets up a world (gravity (0, -20, 0), ambient 0.25, the default responses).
    std::shared_ptr<World> CreateWorld();
}
