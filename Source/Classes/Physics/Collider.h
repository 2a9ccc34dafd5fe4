// A collision shape that entities share: box, cylinder, cone, sphere, capsule, chamfer
// cylinder, convex hull, triangle mesh, compound or heightfield. It keeps the shape's
// parameters, its bounds in collider space and the physics thread's shape record.
//
// The simulation library is not linked yet: contact queries and picks against a collider
// find nothing, and no debug meshes are made. Shapes, bounds and records are complete.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "Assets/Asset.h"
#include "Math/Aabb.h"
#include "Physics/CollisionTypes.h"
#include "Math/Mat4.h"
#include "Math/Vec3.h"

namespace Korvelund
{
    class Entity;
    class Mesh;
    class PickInfo;

    namespace Physics
    {
        class PhysicsShape;
    }

    enum ColliderShape
    {
        COLLIDER_NONE = 0,
        COLLIDER_BOX = 1,
        COLLIDER_CYLINDER = 2,
        COLLIDER_CONE = 3,
        COLLIDER_SPHERE = 4,
        COLLIDER_CAPSULE = 5,
        COLLIDER_CHAMFERCYLINDER = 6,
        COLLIDER_CONVEXHULL = 7,
        COLLIDER_MESH = 8,
        COLLIDER_COMPOUND = 9,
        COLLIDER_HEIGHTFIELD = 10,
    };

    // One contact between two colliders or entities.
    class Collision : public Object
    {
    public:
        Collision() = default;
        Collision(const Collision&) = default;
        Collision& operator=(const Collision&) = default;

        std::array<std::shared_ptr<Entity>, 2> entity;
        Vec3 position;
        Vec3 normal;
        float penetration = 0.0f;
        // Per side: for a mesh collider the index of the polygon hit; -1 unset.
        std::array<std::int32_t, 2> attribute{-1, -1};
        // Time of impact of a swept contact.
        float time = 0.0f;
        std::int32_t extra = -1;

        // CollisionClass.
        static void BindClass(lua_State* L);
    };

    // An entity as the object it is; defined by the entity layer, above this one.
    std::shared_ptr<Object> EntityObject(const std::shared_ptr<Entity>& entity);

    class Collider : public Asset
    {
    public:
        Collider();
        ~Collider() override;

        Lua::Table debug(Lua::ThisState ts) const override;
        // Back to an empty shape (type 0) with a new, empty shape record.
        void Reset() override;
        // Collider files are not read yet: both print why and answer false.
        bool Reload(int flags) override;
        bool Load(std::shared_ptr<Stream> stream, int flags) override;
        // A new, empty collider: no shape data is copied.
        std::shared_ptr<Asset> Copy() override;

        // Makes what the collider needs of its shape once its parameters are set: a mesh
        // collider's polygon tree (the optimised form keeps only the usable polygons).
        virtual void Build();
        // Recomputes bounds from the shape: exact boxes of the placed primitives, the points
        // of hulls and meshes, the union of a compound's parts; a heightfield keeps zero bounds.
        virtual void UpdateBounds();
        // A ray (radius not above 0) or swept sphere from p0 to p1 in collider space: no hit
        // until the simulation library is linked.
        virtual bool Pick(const Vec3& p0, const Vec3& p1, float radius, PickInfo& result);
        // 2 the wireframe mesh, 3 the solid one; null otherwise (and while none is made).
        virtual std::shared_ptr<Mesh> GetDebugMesh(int kind);
        int CountFaces() const { return facecount; }
        // Contact queries: empty until the simulation library is linked.
        virtual std::vector<Collision> CollideContinuous(const std::shared_ptr<Collider>& other, const Mat4& matrix,
                                                         const Mat4& othermatrix, const Vec3& velocity,
                                                         const Vec3& othervelocity, const Vec3& omega,
                                                         const Vec3& otheromega, float timestep, int limit);
        virtual std::vector<Collision> Collide(const std::shared_ptr<Collider>& other, const Mat4& matrix,
                                               const Mat4& othermatrix, int limit);
        Aabb GetBounds() const { return bounds; }

        // ColliderClass and the collider factories.
        static void BindClass(lua_State* L);

        std::int32_t facecount = 0;
        std::vector<std::vector<Vec3>> polygons;
        bool optimize = false;
        std::set<Vec3> hullvertices;
        Aabb bounds;
        Vec3 size;
        Vec3 offset;
        // Euler angles in degrees.
        Vec3 rotation;
        Vec3 scale{1.0f, 1.0f, 1.0f};
        std::array<std::shared_ptr<Mesh>, 2> debugmeshes;
        std::vector<std::shared_ptr<Mesh>> sourcemeshes;
        // Hull points, x, y, z per point, in input order.
        std::vector<float> points;
        std::shared_ptr<Physics::PhysicsShape> physicsshape;
        float tolerance = 0.001f;
        // A mesh collider's polygon tree has been built (SetCollider takes only such ones).
        bool polygontree = false;

    protected:
        std::int32_t typevalue = COLLIDER_NONE;
        std::vector<std::shared_ptr<Collider>> subshapelist;

        friend std::shared_ptr<Collider> CreateCompoundCollider(std::vector<std::shared_ptr<Collider>> colliders);
        friend std::shared_ptr<Collider> CreateHeightfieldCollider(std::shared_ptr<Object> heights, const Vec3& size);
        friend class ColliderFactory;

    public:
        const std::int32_t& type = typevalue;
        const std::vector<std::shared_ptr<Collider>>& subshapes = subshapelist;
    };

    // Each returns a complete collider (shape record, bounds), or null where the input gives
    // no shape. Rotations are Euler angles in degrees; offsets are in collider space.
    std::shared_ptr<Collider> CreateBoxCollider(float width, float height, float depth, float x = 0.0f, float y = 0.0f,
                                                float z = 0.0f, float pitch = 0.0f, float yaw = 0.0f, float roll = 0.0f);
    std::shared_ptr<Collider> CreateBoxCollider(const Vec3& size, const Vec3& offset = Vec3(), const Vec3& rotation = Vec3());
    std::shared_ptr<Collider> CreateCylinderCollider(float radius, float height, float x = 0.0f, float y = 0.0f, float z = 0.0f,
                                                     float pitch = 0.0f, float yaw = 0.0f, float roll = 0.0f);
    std::shared_ptr<Collider> CreateCylinderCollider(float radius, float height, const Vec3& offset,
                                                     const Vec3& rotation = Vec3());
    std::shared_ptr<Collider> CreateConeCollider(float radius, float height, float x = 0.0f, float y = 0.0f, float z = 0.0f,
                                                 float pitch = 0.0f, float yaw = 0.0f, float roll = 0.0f);
    std::shared_ptr<Collider> CreateConeCollider(float radius, float height, const Vec3& offset, const Vec3& rotation = Vec3());
    std::shared_ptr<Collider> CreateSphereCollider(float radius, float x = 0.0f, float y = 0.0f, float z = 0.0f);
    std::shared_ptr<Collider> CreateSphereCollider(float radius, const Vec3& offset);
    std::shared_ptr<Collider> CreateCapsuleCollider(float radius, float height, float x = 0.0f, float y = 0.0f, float z = 0.0f,
                                                    float pitch = 0.0f, float yaw = 0.0f, float roll = 0.0f);
    std::shared_ptr<Collider> CreateCapsuleCollider(float radius, float height, const Vec3& offset,
                                                    const Vec3& rotation = Vec3());
    std::shared_ptr<Collider> CreateChamferCylinderCollider(float radius, float height, float x = 0.0f, float y = 0.0f,
                                                            float z = 0.0f, float pitch = 0.0f, float yaw = 0.0f,
                                                            float roll = 0.0f);
    std::shared_ptr<Collider> CreateChamferCylinderCollider(float radius, float height, const Vec3& offset,
                                                            const Vec3& rotation = Vec3());
    // Null for 3 points or fewer.
    std::shared_ptr<Collider> CreateConvexHullCollider(std::vector<Vec3> points, float tolerance = 0.001f);
    // Every vertex of the mesh; null when it has none. The mesh stays referenced.
    std::shared_ptr<Collider> CreateConvexHullCollider(const std::shared_ptr<Mesh>& mesh, float tolerance = 0.001f);
    // Null for an empty list or when no polygon is usable (3 points or more, area of its first
    // three at least 0.001).
    std::shared_ptr<Collider> CreateMeshCollider(std::vector<std::vector<Vec3>> polygons, bool optimize = true);
    // One polygon per primitive; null unless the mesh has triangles or quads.
    std::shared_ptr<Collider> CreateMeshCollider(const std::shared_ptr<Mesh>& mesh, bool optimize = true);
    // Compounds passed in give their parts; the others join as they are.
    std::shared_ptr<Collider> CreateCompoundCollider(std::vector<std::shared_ptr<Collider>> colliders);
    // No collision and zero bounds; resolution is the rounded size's x and z.
    std::shared_ptr<Collider> CreateHeightfieldCollider(std::shared_ptr<Object> heights, const Vec3& size);
}
