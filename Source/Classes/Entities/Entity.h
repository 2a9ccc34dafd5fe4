// The base class of everything that stands in a world: transform, hierarchy, bounds, the
// octree entry and the mirrors that the rendering and physics threads keep of it.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/Object.h"
#include "Core/Table.h"
#include "Core/WString.h"
#include "Entities/Component.h"
#include "Graphics/Bone.h"
#include "Math/Aabb.h"
#include "Math/Mat4.h"
#include "Math/Quat.h"
#include "Math/Vec2.h"
#include "Math/Vec3.h"
#include "Math/Vec4.h"

namespace Korvelund
{
    class Collider;
    class Collision;
    class Sound;
    class Speaker;
    class Stream;
    class Entity;
    class Material;
    class Mesh;
    class PickInfo;
    class World;
    class Model;
    class NavAgent;
    class VrDevice;

    namespace Core
    {
        class OctreeNode;
    }
    namespace Render
    {
        class RenderNode;
    }
    namespace Physics
    {
        class PhysicsNode;
    }

    enum EntityBounds
    {
        BOUNDS_LOCAL = 1,
        BOUNDS_GLOBAL = 2,
        BOUNDS_RECURSIVE = 4
    };

    enum PhysicsMode
    {
        PHYSICS_DISABLED = 0,
        PHYSICS_RIGIDBODY = 1,
        PHYSICS_PLAYER = 2,
        PHYSICS_SOFTBODY = 3,
        PHYSICS_KINEMATICBODY = 4,
        // A rigid body the simulation keeps still (no script name).
        PHYSICS_STATICBODY = 6
    };

    // A pick filter: false skips the entity.
    using PickFilter = std::function<bool(const std::shared_ptr<Entity>&, const std::shared_ptr<Object>&)>;

    // A moved shadow caster as the world keeps it until its next render.
    struct ShadowMoveRecord
    {
        Aabb bounds;
        std::shared_ptr<Core::OctreeNode> node;
        std::weak_ptr<Entity> entity;
        bool isstatic = false;
    };

    // An entry of an octree node's lists: the entity weakly, its address, which stays valid
    // while it is listed (the destructor takes it out), and its recursive bounds as of its last
    // placement (the world places pending entities before it queries).
    struct OctreeEntry
    {
        std::weak_ptr<Entity> entity;
        Entity* raw = nullptr;
        Aabb box;
        // The culling twin of the entity's render node (null without one), as the node's
        // contents name it.
        const void* twin = nullptr;
    };

    class Entity : public Object
    {
    public:
        using EntityList = std::vector<OctreeEntry>;

        Entity();
        Entity(const Entity&) = delete;
        Entity& operator=(const Entity&) = delete;
        ~Entity() override;

        // The fields the frame's walks over moved entities read, placed by cache line (an entity
        // starts 16 bytes into a line-aligned slab piece, after the shared count): the flags end
        // the first line; then the octree placement's links; the two render links and the sync's
        // run (local transform, world matrix, synced position, colours), three lines that the
        // transform sync alone reads besides the flags; then the boxes, which only the placement
        // reads. Every transform update reads them too. Keep PrefetchFrameFields and
        // PrefetchPlacementFields in step with this order.
        bool isstatic = false;
        bool shadowmovepending = false;
        bool castshadows = false;
        bool boundsdirty = true;
        bool hidden = false;
        bool syncedstatic = false;
        bool syncflag = false;
        bool firstsync = true;
        // Written only by the octree node.
        bool octreelightlisted = false;
        // Set when making the global bounds also made a leaf's recursive ones (read by the
        // transform update that asked for them).
        bool leafboundsmade = false;
        // The class list that holds the entry (written only by the octree node, so a later
        // change of viewrangeclass does not lose it).
        std::int32_t octreeclass = 0;
        // Places in the world's per-frame lists (written only by those lists).
        std::uint32_t pendingoctreeslot = 0xFFFFFFFFu;
        // Read by every transform update.
        std::int32_t updatehold = 0;
        std::weak_ptr<Entity> parent;
        std::vector<std::shared_ptr<Entity>> kids;
        std::size_t octreelink = 0;
        std::shared_ptr<Core::OctreeNode> octreenode;
        // Queued commands may name it by address: replace it only through SetRenderNode.
        std::shared_ptr<Render::RenderNode> rendernode;
        Vec3 localposition;
        Quat localquaternion;
        // The sync list's place, in a line of the sync's run.
        std::uint32_t rendersyncslot = 0xFFFFFFFFu;
        Vec3 localscale = Vec3(1.0f);
        // World matrix: the local matrix times the parent's world matrix.
        Mat4 globalmatrix;
        Vec3 syncposition;
        Vec4 colorvalue{1.0f, 1.0f, 1.0f, 1.0f};
        Vec3 emissioncolor{1.0f, 1.0f, 1.0f};
        // Sums over the subtree, the entity included.
        std::int32_t renderablecount = 0;
        // The parent's address beside `parent`, both written only by the hierarchy code: a
        // parent detaches its children when it dies, so it is valid while `parent` is.
        Entity* parententity = nullptr;
        Aabb bounds;
        Aabb recursivebounds;
        // Read by transform updates but not by the frame's walks: after the boxes, the local
        // box's radius, the world and the physics node in one line.
        Aabb localbounds;
        std::weak_ptr<World> world;
        std::shared_ptr<Physics::PhysicsNode> physicsnode;
        // Read by the placement of a lit entity only.
        std::size_t octreelightlink = 0;

        // Read-only views of the storage fields.
        const Vec3& position;
        const Vec3& rotation;
        const Quat& quaternion;
        const Vec3& scale;
        const Mat4& matrix;
        const Vec4& color;
        const Vec3& velocity;
        const Vec3& omega;
        const std::set<WString>& tags;

        std::uint32_t decallayers = 1;
        bool navmeshflag = false;
        Vec2 textureoffset{0.0f, 0.0f};
        Vec2 texturescale{1.0f, 1.0f};
        Mat4 agentoffset;
        String uuid;
        std::uint32_t renderlayers = 1;
        bool collisionreporting = false;
        Vec2 damping{0.1f, 0.1f};
        bool crouched = false;
        std::list<ShadowMoveRecord>::iterator shadowmovelink;
        bool gravitymode = true;
        std::set<WString> tagset;
        std::array<float, 4> playershape{1.8f, 0.4f, 0.51f, 1.2f};
        bool sweptcollision = false;
        bool limbroot = false;
        float mass = 0.0f;
        Vec3 linearvelocity;
        Vec3 angularvelocity;
        Aabb storedbox;
        std::uint64_t syncframe = 0;
        bool islimb = false;
        bool navobstacle = false;
        std::int32_t collisiontype = 1;
        bool occlusionculling = false;
        // The octree node's class list that holds the entity (0 to 4).
        std::int32_t viewrangeclass = 3;
        bool islight = false;
        float viewrange = 0.0f;
        float staticfriction = 0.9f;
        float kineticfriction = 0.5f;
        float elasticity = 0.4f;
        std::int32_t pickmode = 0;
        float pickradius = 0.5f;
        bool prefabmember = false;
        WString sourceprefabuuid;
        String prefabuuid;
        bool selfrenderable = false;
        std::int32_t physicsmode = PHYSICS_DISABLED;
        float sparevalue = 0.0f;
        std::int32_t lightcount = 0;
        bool fog = true;
        bool legacygroup = false;
        std::int32_t locallight = 0;
        bool spareflag = true;
        bool airborne = false;
        Vec3 localrotation;
        std::vector<WString> scripts;
        lumetra::table propertytable;
        lumetra::table scenetable;
        Vec2 storedpair{0.0f, 0.0f};
        lumetra::table extras;
        WString name;
        std::int32_t reflection = 2;
        bool recordcollisions = false;
        std::int32_t sparemode = 1;
        std::int32_t jumppending = 0;
        float softness = 0.1f;
        Vec3 gravity;
        Vec3 masscenter;
        bool enabled = true;
        // Frame: the world's render frame count when the main thread last moved the physics
        // body (a physics result older than that does not move the entity back).
        std::uint64_t physicsstamp = 0;

        // Components and script fields. Script fields live in the object's field table; a
        // function stored under "Update" enrols the entity in its world's update set, one
        // under "Collide" turns collision reporting on.
        std::vector<std::shared_ptr<Component>> components;
        // The component added while the list was empty, kept until ClearComponents.
        std::shared_ptr<Component> firstcomponent;
        std::shared_ptr<Object> linkedobject;
        using Object::GetField;
        using Object::SetField;
        void SetField(std::string name, Lua::Value value) override;
        Lua::Value GetField(std::string name) override;
        Lua::Table debug(Lua::ThisState ts) const override;
        // Made on the first call; registered in the world's uuid index on every call.
        virtual String GetUuid();
        // Drops the first component of exactly that name.
        virtual void RemoveComponent(const std::string& name);
        virtual void ReplaceComponents(std::shared_ptr<Component> component);
        virtual std::shared_ptr<Object> GetLinkedObject() { return linkedobject; }
        // The Lua type name of the member or field, read through Lua indexing.
        virtual std::string GetFieldTypeName(std::string name);
        virtual void AddComponent(std::shared_ptr<Component> component, bool start = true);
        // Every string-keyed entry becomes a script field; always null.
        virtual std::shared_ptr<Component> AddComponent(const Lua::Table& table, bool start = true);
        virtual std::shared_ptr<Component> AddComponent(const ComponentCallbacks& callbacks, void* userdata, bool start = true);
        // Runs the script file and takes the table it returns as the table form does; null
        // for an unreadable file or a result that is not a table. A failing chunk raises.
        virtual std::shared_ptr<Component> AddComponent(const WString& path, bool start = true);
        virtual void ClearComponents();
        // The "GetEnabled" script function's boolean, else the enabled flag.
        bool GetEnabled();
        void Enable() { enabled = true; }
        void Disable() { enabled = false; }
        // Calls the "Start" script function.
        void CallStart();
        // Calls the named script function with the entity first; false when there is none or it
        // failed (reported).
        bool CallScriptFunction(const std::string& name, const std::vector<Lua::Value>& arguments,
                                std::vector<Lua::Value>& results);
        void NotifyComponentsOfTransform();
        void JoinUpdateSet();

        // Tags, outputs, engine events and sound. Tags keep their exact form; the world's index
        // files them in lower case.
        std::map<WString, std::vector<ComponentConnection>> connections;
        std::list<std::shared_ptr<Speaker>> speakerlist;
        virtual void AddTag(const WString& tag);
        virtual void RemoveTag(const WString& tag);
        virtual bool HasTag(const WString& tag) const;
        virtual void ClearTags();
        // Null when a one-shot mono sound is farther than range from the listener or there is
        // no audio device; range 0 never culls.
        virtual std::shared_ptr<Speaker> EmitSound(std::shared_ptr<Sound> sound, float range = 50.0f, float volume = 1.0f,
                                                   float pitch = 1.0f, bool loop = false);
        // Makes the entity its world's listener and places the audio listener at it now.
        virtual void Listen();
        // Moves the speakers to the entity; drops stopped ones nobody else holds.
        virtual void UpdateSpeakers();
        // Events of the id (from the source, or any for null) reach the "ProcessEvent" script function.
        void ListenEvent(int id, std::shared_ptr<Object> source);
        void AddConnection(std::shared_ptr<Entity> target, const WString& output, const WString& input);
        // Calls every input connected to the output, in the order they were connected.
        void FireOutputs(const std::string& output);

        // Scene data: the entity as one JSON object (transform floats as hex bit patterns). The
        // side stream carries kinds' bulk data; scene and extra are handed on to nested calls.
        // Load gives false, with an "Error: " line, when a kid fails or a value cannot be read;
        // what was read before stays applied.
        virtual bool Load(const lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                          std::shared_ptr<Object> extra);
        virtual bool LoadKids(const lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                              std::shared_ptr<Object> extra);
        virtual bool Save(lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                          std::shared_ptr<Object> extra);
        virtual bool SaveKids(lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                              std::shared_ptr<Object> extra);
        virtual void SetProperties(const lumetra::table& properties);
        // The entity and its kids as a scene file with its ".bin" side file beside it; both
        // replace the old ones only once both are written (SAVE_ASCII: no side file).
        virtual bool SaveFile(const WString& path, std::shared_ptr<Object> scene = nullptr, int flags = 0,
                              std::shared_ptr<Object> extra = nullptr);

        // glTF 2.0: a ".glb" path (any case) gets one GLB file, any other a JSON file with its
        // ".bin" side file and image files beside it. New files are written beside the old ones
        // and renamed into place, so a failed save leaves the old files whole.
        virtual bool SaveGltf(const WString& path, int flags = 0);
        // Appends this entity's node to document["nodes"], then its kids' nodes depth first;
        // kinds with geometry add their meshes and write their data into the side stream.
        virtual bool AddGltfNode(nlohmann::json& document, int flags, std::shared_ptr<Stream> side, nlohmann::json& root);
        // The node's name, transform and "extras" (all but "children").
        virtual void WriteGltfNode(nlohmann::json& node);
        // The text a primitive names its material by ("materialID"); the save in progress
        // resolves it to the material's index.
        static std::string GltfMaterialKey(const std::shared_ptr<Material>& material);
        // Appends the finished node (with "children" when there are kids), then each kid's
        // nodes, the index each kid's node takes entered in the node's "children" first.
        bool AppendGltfNode(nlohmann::json&& node, nlohmann::json& document, int flags, const std::shared_ptr<Stream>& side,
                            nlohmann::json& root);

        // Joins a world (null for none) with the given render node: the steps every kind's
        // factory runs after making the entity.
        void AddToWorld(const std::shared_ptr<World>& world, std::shared_ptr<Render::RenderNode> node);
        // A different node takes the old one's place; a queued command holds the old one until
        // the commands queued before it have run.
        void SetRenderNode(std::shared_ptr<Render::RenderNode> node);

        // Hierarchy.
        std::shared_ptr<World> GetWorld() const { return world.lock(); }
        virtual std::shared_ptr<Entity> GetParent() const { return parent.lock(); }
        // Raises "Cannot parent an entity to itself.", "Entities must be in same world." or
        // "Cannot parent an entity to its own subhierarchy." before changing anything.
        virtual void SetParent(std::shared_ptr<Entity> newparent, bool global = true);
        virtual std::shared_ptr<Entity> FindChild(const WString& name, bool casesensitive = true);
        virtual std::vector<std::shared_ptr<Entity>> FindChildren(const WString& name, bool casesensitive = true);
        // Takes the entity out of the scene: no parent, hidden, no physics.
        void Discard();
        void AddLightCount(int delta);
        void RemoveFromOctree();
        // Lists the entity for the world's next transform sync (once until then).
        void QueueRenderSync();

        // Calls f with one address in each cache line the transform sync reads or writes: the
        // flags' line, then the run from the render node to the emission colour (its length is
        // fixed, so the loop unrolls into one call a line).
        template <class F> void ForEachFrameLine(F&& f) const
        {
            f(&isstatic);
            const char* first = reinterpret_cast<const char*>(&rendernode);
            const char* last = reinterpret_cast<const char*>(&emissioncolor + 1) - 1;
#pragma GCC unroll 4
            for (; first <= last; first += 64) f(first);
            f(last);
        }
        // Calls f(address, written) with one address in each cache line the octree placement
        // reads (written: std::false_type) or writes (std::true_type): the kind (its table), the
        // flags, the list place and links, the octree and render nodes, and the boxes.
        template <class F> void ForEachPlacementLine(F&& f) const
        {
            f(this, std::false_type{});
            f(&isstatic, std::true_type{});
            f(&pendingoctreeslot, std::true_type{});
            f(&octreenode, std::false_type{});
            f(&bounds, std::true_type{});
            f(&recursivebounds.radius, std::true_type{});
        }
        // Starts loading those lines, so that a walk overlaps the loads with the entities
        // before it.
        void PrefetchFrameFields() const
        {
            ForEachFrameLine([](const void* at) { __builtin_prefetch(at, 1); });
        }
        void PrefetchPlacementFields() const
        {
            ForEachPlacementLine([](const void* at, auto written) { __builtin_prefetch(at, decltype(written)::value); });
        }

        // Transforms.
        virtual Vec3 GetPosition(bool global = false) const;
        virtual Vec3 GetRotation(bool global = false) const;
        virtual Quat GetQuaternion(bool global = false) const;
        virtual Vec3 GetScale(bool global = false) const;
        virtual Mat4 GetMatrix(bool global = true);
        virtual void SetPosition(float x, float y, float z, bool global = false);
        void SetPosition(const Vec3& p, bool global = false) { SetPosition(p.x, p.y, p.z, global); }
        void SetPosition(float x, float y) { SetPosition(x, y, localposition.z, false); }
        virtual void SetRotation(float x, float y, float z, bool global = false);
        void SetRotation(const Vec3& r, bool global = false) { SetRotation(r.x, r.y, r.z, global); }
        void SetRotation(float angle) { SetRotation(localrotation.x, localrotation.y, angle, false); }
        virtual void SetRotation(const Quat& q, bool global = false);
        void SetQuaternion(const Quat& q, bool global = false) { SetRotation(q, global); }
        virtual void SetScale(float x, float y, float z);
        void SetScale(const Vec3& s) { SetScale(s.x, s.y, s.z); }
        void SetScale(float s) { SetScale(s, s, s); }
        virtual void SetMatrix(const Mat4& m, bool global = true);
        virtual void Translate(float x, float y, float z, bool global = false);
        void Translate(const Vec3& v, bool global = false) { Translate(v.x, v.y, v.z, global); }
        virtual void Turn(float x, float y, float z, bool global = false);
        void Turn(const Vec3& v, bool global = false) { Turn(v.x, v.y, v.z, global); }
        void Turn(float angle) { Turn(0.0f, 0.0f, angle, false); }
        virtual void Move(float x, float y, float z);
        void Move(const Vec3& v) { Move(v.x, v.y, v.z); }
        virtual void AlignToVector(float x, float y, float z, int axis = 2, float rate = 1.0f, float roll = 0.0f);
        void AlignToVector(const Vec3& v, int axis = 2, float rate = 1.0f, float roll = 0.0f)
        {
            AlignToVector(v.x, v.y, v.z, axis, rate, roll);
        }
        virtual void Point(const Vec3& target, int axis = 2, float rate = 1.0f, float roll = 0.0f);
        void Point(float x, float y, float z, int axis = 2, float rate = 1.0f, float roll = 0.0f)
        {
            Point(Vec3(x, y, z), axis, rate, roll);
        }
        virtual void Point(const std::shared_ptr<Entity>& target);
        float GetDistance(const Vec3& p) const;
        float GetDistance(float x, float y, float z) const { return GetDistance(Vec3(x, y, z)); }
        float GetDistance(const std::shared_ptr<Entity>& e) const;
        virtual Vec3 GetAngularVelocity(bool global = true) const;
        virtual Vec3 GetVelocity(bool global = true) const;
        virtual Vec3 GetPointVelocity(const Vec3& p) const;
        virtual void ApplyScale();
        void HoldUpdates() { ++updatehold; }
        // Mode 1 runs UpdateTransform, mode 2 UpdateMatrix(true), when the hold ends.
        void ReleaseUpdates(int mode);
        virtual void UpdateTransform();
        virtual void UpdateLocalTransform();
        virtual void UpdateMatrix(bool recursive);
        virtual void UpdateKids();
        virtual void UpdateBounds(int kinds = BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
        // Raises "Invalid parameter." for a kind other than 1, 2 or 4.
        virtual Aabb GetBounds(int kind = BOUNDS_GLOBAL);
        virtual void InvalidateBounds();
        void UpdatePhysicsMatrix();

        // Octree placement and moved shadow casters.
        virtual void UpdateOctree(bool now);
        // UpdateOctree(true) for an entity of w, the world's own placement pass vouching for
        // it: no reference to the world or the nodes is taken.
        void PlaceInOctree(World& w);
        virtual void RecordShadowMove();
        // A camera stays in the node it was first placed in.
        virtual bool IsCamera() const { return false; }

        // Picking: the base tests its children when recursive.
        virtual bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& result, float radius, bool closest,
                          const PickFilter& filter, const std::shared_ptr<Object>& extra, bool recursive);

        // Rendering properties used by the scene.
        virtual void SetHidden(bool h);
        virtual bool GetHidden(bool recursive = false) const;
        virtual void SetShadows(bool s);
        virtual bool GetShadows(bool recursive = false) const;
        virtual void AddRenderableCount(int delta);
        virtual void EnsureRenderNode();
        virtual void UpdatePhysicsHidden(bool h);

        // Physics settings. Each setter stores its value; with a body and a world it also queues
        // the value to the body. propertyjson mirrors them under fixed keys for export.
        std::shared_ptr<Collider> colliderref;
        lumetra::table propertyjson = nullptr;
        // Navigation tiles built around the entity while it was an obstacle.
        std::map<std::uint64_t, std::weak_ptr<Object>> navtiles;
        std::int32_t physicsspareint = 1;
        bool physicsspareflag = true;
        float physicssparefloat = 0.0f;

        // Negative masses are stored as 0; the first mass gives a disabled entity a rigid body.
        virtual void SetMass(float mass);
        float GetMass() const { return mass; }
        virtual void SetMassCenter(float x, float y, float z);
        virtual void SetFriction(float kinetic, float stat);
        // (kinetic, static).
        Vec2 GetFriction() const { return Vec2(kineticfriction, staticfriction); }
        virtual void SetDamping(float linear, float angular);
        Vec2 GetDamping() const { return damping; }
        virtual void SetElasticity(float e);
        float GetElasticity() const { return elasticity; }
        virtual void SetSoftness(float s);
        float GetSoftness() const { return softness; }
        virtual void SetGravityMode(bool mode);
        bool GetGravityMode() const { return gravitymode; }
        // NaN components: the world's gravity.
        virtual void SetGravity(float x, float y, float z);
        void SetGravity(const Vec3& g) { SetGravity(g.x, g.y, g.z); }
        void SetGravity(float y) { SetGravity(0.0f, y, 0.0f); }
        Vec3 GetGravity() const { return gravity; }
        virtual void SetSweptCollision(bool s);
        bool GetSweptCollision() const { return sweptcollision; }
        virtual void SetCollisionType(int type, bool recursive = false);
        int GetCollisionType() const { return collisiontype; }
        virtual void SetPhysicsMode(int mode);
        int GetPhysicsMode() const { return physicsmode; }
        // Makes the body when there is none (a disabled entity becomes a rigid body).
        virtual void InitializePhysics();
        // Raises "Mesh collider must be finalized before using it." for a mesh collider whose
        // polygon tree is not built, before changing anything.
        virtual void SetCollider(std::shared_ptr<Collider> collider);
        // The base ignores the kind and removes the collider; kinds with geometry build one.
        virtual void SetCollider(int kind);
        virtual bool BuildMeshCollider(bool recursive = true, bool optimize = true);
        virtual bool BuildHullCollider(bool recursive = true, float tolerance = 0.01f);
        virtual void SetNavObstacle(bool obstacle);
        bool GetNavObstacle() const { return navobstacle; }
        virtual void UpdateNavObstacle();
        // Contact reports for the body.
        virtual void SetCollisionReporting(bool report);
        // The polygons of the entity's own geometry (and its descendants' when recursive), in the
        // space of the given entity, for mesh colliders; the base has none of its own.
        virtual void GatherColliderPolygons(std::vector<std::vector<Vec3>>& polygons, const std::shared_ptr<Entity>& space,
                                            bool recursive);
        // The meshes of the entity (and its descendants' when recursive) in the space of the
        // given entity, for hull colliders; the base has none of its own.
        virtual void GatherMeshes(std::vector<std::shared_ptr<Mesh>>& meshes, const std::shared_ptr<Entity>& space,
                                  bool recursive);
        // Writes one key of propertyjson (made an object by the first write).
        void SetPropertyKey(const std::string& key, lumetra::table value);

        // Forces, velocities and player control. With global false, vectors are in the entity's
        // space; forces and inputs without a body or a world are dropped.
        virtual void AddForce(const Vec3& force, bool global = true);
        void AddForce(float x, float y, float z, bool global = true) { AddForce(Vec3(x, y, z), global); }
        virtual void AddTorque(const Vec3& torque, bool global = true);
        void AddTorque(float x, float y, float z, bool global = true) { AddTorque(Vec3(x, y, z), global); }
        virtual void AddPointForce(const Vec3& force, const Vec3& point, bool global = true);
        void AddPointForce(float fx, float fy, float fz, float px, float py, float pz, bool global = true)
        {
            AddPointForce(Vec3(fx, fy, fz), Vec3(px, py, pz), global);
        }
        // With mass: the body's velocities slow by 1 % and its gathered forces are dropped.
        virtual void ApplyDrag(const Vec4& plane, float a, float b);
        // Stored and sent as given (the flag is not consulted).
        virtual void SetVelocity(const Vec3& v, bool global = true);
        void SetVelocity(float x, float y, float z, bool global = true) { SetVelocity(Vec3(x, y, z), global); }
        virtual void SetAngularVelocity(const Vec3& v, bool global = true);
        void SetAngularVelocity(float x, float y, float z, bool global = true) { SetAngularVelocity(Vec3(x, y, z), global); }
        // Player mode only: a jump makes the entity airborne at once.
        virtual void SetInput(float angle, float move, float strafe = 0.0f, float jump = 0.0f, bool crouch = false,
                              float maxaccel = 40.0f, float maxdecel = 15.0f);
        bool GetAirborne() const { return physicsmode == PHYSICS_PLAYER && airborne; }
        bool GetCrouched() const { return crouched; }
        // From now on the transform setters do nothing.
        virtual void Staticize(bool recursive = true);
        // Marks the entity for the next render sync and keeps its place in the physics command order.
        virtual void Sync();
        virtual void SetPickMode(int mode, bool recursive = false);
        int GetPickMode() const { return pickmode; }
        virtual void SetPickRadius(float radius);
        float GetPickRadius() const { return pickradius; }
        // Keeps contact reporting on while recording, even when nothing handles the contacts.
        virtual void RecordCollisions(bool record);
        // One contact for the entity's "Collide" script field (removed after it fails once);
        // turns reporting off when nothing wants the contacts. The handler's outcome.
        virtual bool DispatchCollision(const std::shared_ptr<Entity>& other, const Vec3& position, const Vec3& normal,
                                       float speed);
        // Contacts if the entity moved to the pose, earliest first, at most limit.
        virtual std::vector<Collision> Collide(const Vec3& position, const Quat& rotation, int limit);
        // Contacts at the current pose, at most limit.
        virtual std::vector<Collision> Collide(int limit);
        // Contacts with one other entity, as the colliders' test gives them (no entities filled in).
        virtual std::vector<Collision> Collide(const std::shared_ptr<Entity>& other, int limit);

        // Appearance: colour, emission, layers, fog, view range, texture transform, material hooks.
        // Setters store on the main thread and queue at most one command; a float or vector
        // changes only when a component compares less or greater, so a NaN never changes one.
        // Colour and emission go out with the world's per-frame transform sync.
        virtual void SetColor(float r, float g, float b, float a = 1.0f, bool recursive = false);
        void SetColor(const Vec4& c, bool recursive = false) { SetColor(c.x, c.y, c.z, c.w, recursive); }
        void SetColor(float v, bool recursive = false) { SetColor(v, v, v, 1.0f, recursive); }
        Vec4 GetColor() const { return colorvalue; }
        virtual void SetEmissionColor(float r, float g, float b, bool recursive = false);
        void SetEmissionColor(const Vec3& c, bool recursive = false) { SetEmissionColor(c.x, c.y, c.z, recursive); }
        Vec3 GetEmissionColor() const { return emissioncolor; }
        virtual void SetFog(bool f);
        virtual bool GetFog() const { return fog; }
        virtual void SetReflection(bool r);
        bool GetReflection() const { return reflection != 0; }
        virtual void SetViewRange(float d);
        float GetViewRange() const { return viewrange; }
        virtual void SetRenderLayers(std::uint32_t mask, bool recursive = false);
        std::uint32_t GetRenderLayers() const { return renderlayers; }
        virtual void SetDecalLayers(std::uint32_t mask, bool recursive = false);
        std::uint32_t GetDecalLayers() const { return decallayers; }
        // Recursive reaches the children even when this entity keeps its value.
        virtual void SetOcclusionCulling(bool o, bool recursive = false);
        bool GetOcclusionCulling() const { return occlusionculling; }
        virtual void SetTextureOffset(float x, float y);
        void SetTextureOffset(const Vec2& v) { SetTextureOffset(v.x, v.y); }
        virtual void SetTextureScale(float x, float y);
        void SetTextureScale(const Vec2& v) { SetTextureScale(v.x, v.y); }
        Vec2 GetTextureOffet() const { return textureoffset; }
        Vec2 GetTextureScale() const { return texturescale; }
        // Sends the four values to the render node without storing them.
        virtual void SendTextureTransform(float offsetx, float offsety, float scalex, float scaley);
        // The base stores no material: it only passes it to the children when recursive.
        virtual void SetMaterial(std::shared_ptr<Material> material, bool recursive = false);
        virtual std::shared_ptr<Material> GetMaterial() { return nullptr; }
        virtual void VisitKids(bool recursive);
        // The renderable count of the subtree without the entity itself.
        int CountRenderableDescendants() const { return renderablecount - (selfrenderable ? 1 : 0); }
        Aabb GetStoredBox() const { return storedbox; }
        void SetStoredPair(float a, float b);
        Vec2 GetStoredPair() const { return storedpair; }
        // The render node's record index; all ones without a node or before the rendering
        // thread has given it one.
        std::uint32_t GetRenderIndex() const;
        std::shared_ptr<Collider> GetCollider() const { return colliderref; }

        // Copying, instancing, conversion to models, and attachment to outside drivers.
        // Copy duplicates, Instantiate shares what the kind can share (a model's meshes); both
        // do the same to the children and, with callstart, start the components and "Start"
        // (children first). The base makes a plain entity; every kind makes its own.
        virtual std::shared_ptr<Entity> Copy(const std::shared_ptr<World>& world, bool recursive = true, bool callstart = true);
        virtual std::shared_ptr<Entity> Instantiate(const std::shared_ptr<World>& world, bool recursive = true,
                                                    bool callstart = true);
        // In the entity's own world (none once it is gone). A kind that overrides the forms
        // above brings these in with `using Entity::Copy; using Entity::Instantiate;`.
        std::shared_ptr<Entity> Copy();
        std::shared_ptr<Entity> Instantiate();
        // The state every kind shares, onto target (deep for copies). A "Copy" script function
        // of this entity may give target fields of its own; it is removed after it fails once.
        void CopyTo(const std::shared_ptr<Entity>& target, bool deep);
        // Each child copied (or instantiated) and parented to target, local transform kept.
        void CopyKids(const std::shared_ptr<Entity>& target, bool copy, bool callstart);
        // The components' Start in list order, then "Start": a copy's last step.
        void StartCopy();
        // A kind's copy once it holds its own state: the children (recursive), then the start
        // calls (callstart); gives the copy back. copy is false for instances.
        template <class T>
        std::shared_ptr<T> FinishCopy(std::shared_ptr<T> target, bool copy, bool recursive, bool callstart)
        {
            if (recursive) CopyKids(target, copy, callstart);
            if (callstart) target->StartCopy();
            return target;
        }
        // A new model with this entity's state, and (recursive) the children converted below
        // it, except those whose extras say "save": false.
        virtual std::shared_ptr<Model> ConvertToModel(const std::shared_ptr<World>& world, bool recursive);
        // Merges the geometry into target's meshes; the base passes the call to its children.
        virtual void CollapseInto(const std::shared_ptr<Entity>& target);
        // The visible geometry of the hierarchy in reference's space, for an imposter: merge
        // appends one triangle mesh per mesh, else every mesh goes into meshes' first one.
        virtual void GatherImposterMeshes(std::vector<std::shared_ptr<Mesh>>& meshes, const std::shared_ptr<Entity>& reference,
                                          bool merge, bool recursive);
        // The nearest entity up from this one that roots a loaded model hierarchy, or null.
        std::shared_ptr<Entity> GetLimbRoot();
        // Every Attach detaches first; false for a missing driver, a model without skeleton or
        // a bone outside it. A bone or device sets the entity's world matrix as it moves.
        virtual bool Attach(const std::shared_ptr<VrDevice>& device);
        virtual bool Attach(const std::shared_ptr<Model>& model, const std::shared_ptr<Bone>& bone);
        virtual bool Attach(const std::shared_ptr<Model>& model, const WString& bonename);
        virtual bool Attach(const std::shared_ptr<Model>& model, const String& bonename);
        // Navigation agents do not exist yet: false.
        virtual bool Attach(const std::shared_ptr<NavAgent>& agent);
        virtual void Detach();
        std::shared_ptr<VrDevice> GetAttachedDevice() const;
        std::weak_ptr<VrDevice> attachdevice;
        std::weak_ptr<NavAgent> attachagent;
        BoneAttachment boneattachment;

    protected:
        // Queues the render node's bounds of a kind (0 global, 1 recursive, 2 local). Bounds
        // queued one after another share one command, which keeps its place in the queue.
        void QueueBounds(const Aabb& box, int kind);
        // Queues a bound call of the render node on the rendering thread (when both exist);
        // nothing is built without a render node.
        template <class F> void QueueRender(F&& call)
        {
            // One closure holding the node and the call.
            if (rendernode) SendRenderCommand([node = rendernode, call = std::forward<F>(call)]() mutable { call(*node); });
        }
        // Queues a bound call of the physics node on the world's physics thread.
        template <class F> void QueuePhysics(F&& call)
        {
            if (physicsnode) SendPhysics(std::function<void(Physics::PhysicsNode&)>(std::forward<F>(call)));
        }
        bool HasParent() const { return !parent.expired(); }
        // The parent without a reference count: null once it cannot be locked any more.
        Entity* LiveParent() const { return parent.expired() ? nullptr : parententity; }

    private:
        void SendRender(std::function<void(Render::RenderNode&)> call);
        // Frame speed: queues a command that already holds the render node.
        void SendRenderCommand(std::function<void()> command);
        void SendPhysics(std::function<void(Physics::PhysicsNode&)> call);
        // A child of a dying parent becomes a root, its world transform kept.
        void DetachFromDyingParent();
        void FindChildrenInto(const WString& name, bool casesensitive, std::vector<std::shared_ptr<Entity>>& out);
    };
}
