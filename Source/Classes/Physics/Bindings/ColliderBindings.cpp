// "ColliderClass", "CollisionClass" and the collider factories.
#include "Graphics/Mesh.h"
#include "Physics/Collider.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // Each entry holds a name, its argument forms and a description. The last two add the
        // prefix shared by the constants they describe. The defaults quoted in the text, such as
        // 1/60 and a limit of 1, are typed by hand, so a change to the lambdas below needs the
        // same change here.
        const Lua::ApiDoc docs[] = {
            {"CollisionClass", "-", "One contact: the two entities, the contact point and normal, and how deep the shapes overlap."},
            {"CollisionClass.entity", "-", "The two entities in contact (a list of two; nil entries for a collider query)."},
            {"CollisionClass.position", "-", "The contact point."},
            {"CollisionClass.normal", "-", "The contact normal."},
            {"CollisionClass.penetration", "-", "How deep the two shapes overlap."},
            {"ColliderClass", "-",
             "A collision shape that entities share. Its shape and bounds are complete; contact queries find nothing until the simulation library is linked."},
            {"ColliderClass.Collide",
             "other, matrix, othermatrix [, limit] | other, matrix, othermatrix, velocity, othervelocity, omega, otheromega [, timestep [, limit]]",
             "The contacts of the two colliders placed by the two matrices (with velocities: swept over the time step, 1/60 by default), up to limit (1 by default): a list of `CollisionClass` values, empty for now."},
            {"CreateBoxCollider", "width, height, depth [, x, y, z [, pitch, yaw, roll]] | size [, offset [, rotation]]",
             "A box collider of that size, placed at the offset and turned by the Euler angles (degrees)."},
            {"CreateCylinderCollider", "radius, height [, x, y, z [, pitch, yaw, roll]] | radius, height, offset [, rotation]",
             "A cylinder collider along Y, placed at the offset and turned by the Euler angles (degrees)."},
            {"CreateConeCollider", "radius, height [, x, y, z [, pitch, yaw, roll]] | radius, height, offset [, rotation]",
             "A cone collider along Y, placed at the offset and turned by the Euler angles (degrees)."},
            {"CreateCapsuleCollider", "radius, height [, x, y, z [, pitch, yaw, roll]] | radius, height, offset [, rotation]",
             "A capsule collider along Y whose height includes its two caps, placed and turned like the others."},
            {"CreateSphereCollider", "radius [, x, y, z] | radius, offset", "A sphere collider at the offset."},
            {"CreateConvexHullCollider", "mesh [, tolerance] | points [, tolerance]",
             "A convex hull collider of the mesh's vertices or of a list of points (tolerance 0.001 by default); nil for a mesh without vertices or for 3 points or fewer."},
            {"CreateMeshCollider", "mesh [, optimize]",
             "A triangle-mesh collider of a mesh of triangles or quads (optimize true by default); nil for other meshes or when no primitive has an area."},
            {"CreateCompoundCollider", "colliders",
             "A collider made of the colliders in the list; the parts of a compound in the list join one by one."},
            {"PICK_NONE", "-", "Pick modes of an entity: not picked, picked by its meshes, or by its collider.", "PICK_"},
            {"COLLISION_NONE", "-",
             "Collision types of entities, and the responses between two types (COLLISION_COLLIDE, COLLISION_DETECT).", "COLLISION_"},
        };
        // Has to follow docs: objects at namespace scope that need run-time construction are built
        // in the order of their definitions within a file.
        const Lua::ApiDocs registered{docs};

        using ColliderPtr = std::shared_ptr<Collider>;
        // Time step for the swept form of Collide when the script gives none, about 0.0167.
        constexpr float DefaultStep = 1.0f / 60.0f;
    }

    void Collision::BindClass(lua_State* L)
    {
        auto t = Lua::Class<Collision>(L, "CollisionClass", Lua::Bases<Object>());
        // Each read builds a new list of two in the order of c.entity, so a script that edits the
        // list does not change the contact. This is also why the field is read-only while the
        // three below are bound straight to their members.
        t.ReadOnly("entity", [](const Collision& c) {
            return Lua::AsContainer(std::vector<std::shared_ptr<Object>>{EntityObject(c.entity[0]), EntityObject(c.entity[1])});
        });
        t.Property("position", &Collision::position);
        t.Property("normal", &Collision::normal);
        t.Property("penetration", &Collision::penetration);
    }

    // Binds the class and then sets the factories as globals. A lambda does not take over the
    // default arguments of the C++ function it calls, so each shorter argument list a script may
    // use is written out as its own overload.
    void Collider::BindClass(lua_State* L)
    {
        auto t = Lua::Class<Collider>(L, "ColliderClass", Lua::Bases<Asset, Object>());
        // The forms take 3, 4, 7, 8 or 9 arguments after the collider, so the count alone tells
        // them apart. A fourth argument is a limit, while velocities come as a full set of four
        // and select the swept call. In that form the limit can only follow an explicit step.
        t.Method("Collide",
                 Lua::Overload(
                     [](Collider& c, ColliderPtr other, const Mat4& a, const Mat4& b) { return c.Collide(other, a, b, 1); },
                     [](Collider& c, ColliderPtr other, const Mat4& a, const Mat4& b, int limit) {
                         return c.Collide(other, a, b, limit);
                     },
                     [](Collider& c, ColliderPtr other, const Mat4& a, const Mat4& b, const Vec3& va, const Vec3& vb,
                        const Vec3& wa, const Vec3& wb) { return c.CollideContinuous(other, a, b, va, vb, wa, wb, DefaultStep, 1); },
                     [](Collider& c, ColliderPtr other, const Mat4& a, const Mat4& b, const Vec3& va, const Vec3& vb,
                        const Vec3& wa, const Vec3& wb, float step) { return c.CollideContinuous(other, a, b, va, vb, wa, wb, step, 1); },
                     [](Collider& c, ColliderPtr other, const Mat4& a, const Mat4& b, const Vec3& va, const Vec3& vb,
                        const Vec3& wa, const Vec3& wb, float step,
                        int limit) { return c.CollideContinuous(other, a, b, va, vb, wa, wb, step, limit); }));

        // Three numbers and three vectors are both valid, so here the argument types decide and
        // not the count. Offset and rotation come in whole groups: 3, 6 or 9 numbers match, 4 or 5
        // do not.
        Lua::SetGlobal(L, "CreateBoxCollider",
                       Lua::Overload([](float w, float h, float d) { return CreateBoxCollider(w, h, d); },
                                     [](float w, float h, float d, float x, float y, float z) { return CreateBoxCollider(w, h, d, x, y, z); },
                                     [](float w, float h, float d, float x, float y, float z, float p, float yw, float r) {
                                         return CreateBoxCollider(w, h, d, x, y, z, p, yw, r);
                                     },
                                     [](const Vec3& s) { return CreateBoxCollider(s); },
                                     [](const Vec3& s, const Vec3& o) { return CreateBoxCollider(s, o); },
                                     [](const Vec3& s, const Vec3& o, const Vec3& r) { return CreateBoxCollider(s, o, r); }));
        // Registers the five argument forms shared by the shapes that have a radius and a height,
        // so they are written once. The inner lambdas capture make by value because scripts call
        // them long after this helper has returned; a reference would dangle.
        auto round = [L](const char* name, ColliderPtr (*make)(float, float, const Vec3&, const Vec3&)) {
            Lua::SetGlobal(L, name,
                           Lua::Overload([make](float r, float h) { return make(r, h, Vec3(), Vec3()); },
                                         [make](float r, float h, float x, float y, float z) { return make(r, h, Vec3(x, y, z), Vec3()); },
                                         [make](float r, float h, float x, float y, float z, float p, float yw, float rl) {
                                             // Loose numbers are packed into vectors: 1, 2, 0, 1,
                                             // 0, 90, 0, 0 becomes radius 1, height 2, offset (0,
                                             // 1, 0) and rotation (90, 0, 0).
                                             return make(r, h, Vec3(x, y, z), Vec3(p, yw, rl));
                                         },
                                         [make](float r, float h, const Vec3& o) { return make(r, h, o, Vec3()); },
                                         [make](float r, float h, const Vec3& o, const Vec3& rot) { return make(r, h, o, rot); }));
        };
        // The lambda selects the vector overload of the factory and converts to the plain function
        // pointer that round expects. That conversion exists only for lambdas without captures, so
        // these three must not capture anything.
        round("CreateCylinderCollider", [](float r, float h, const Vec3& o, const Vec3& rot) { return CreateCylinderCollider(r, h, o, rot); });
        round("CreateConeCollider", [](float r, float h, const Vec3& o, const Vec3& rot) { return CreateConeCollider(r, h, o, rot); });
        round("CreateCapsuleCollider", [](float r, float h, const Vec3& o, const Vec3& rot) { return CreateCapsuleCollider(r, h, o, rot); });
        // There is no rotation form, since turning a sphere about its centre changes nothing.
        Lua::SetGlobal(L, "CreateSphereCollider",
                       Lua::Overload([](float r) { return CreateSphereCollider(r); },
                                     [](float r, float x, float y, float z) { return CreateSphereCollider(r, x, y, z); },
                                     [](float r, const Vec3& o) { return CreateSphereCollider(r, o); }));
        // The first argument selects the source, a mesh or a list of points. The two sources have
        // different rules for a nil result, because the C++ overloads test their input
        // differently.
        Lua::SetGlobal(L, "CreateConvexHullCollider",
                       Lua::Overload([](std::shared_ptr<Mesh> m) { return CreateConvexHullCollider(m); },
                                     [](std::shared_ptr<Mesh> m, float tolerance) { return CreateConvexHullCollider(m, tolerance); },
                                     [](std::vector<Vec3> points) { return CreateConvexHullCollider(std::move(points)); },
                                     [](std::vector<Vec3> points, float tolerance) {
                                         // The list was already converted into a vector owned by
                                         // this call, so it is moved on instead of being copied
                                         // again.
                                         return CreateConvexHullCollider(std::move(points), tolerance);
                                     }));
        // Scripts reach the mesh overload only; the C++ overload that takes lists of polygons has
        // no form here.
        Lua::SetGlobal(L, "CreateMeshCollider",
                       Lua::Overload([](std::shared_ptr<Mesh> m) { return CreateMeshCollider(m); },
                                     [](std::shared_ptr<Mesh> m, bool optimize) { return CreateMeshCollider(m, optimize); }));
        // A single form, so no Overload is needed. The compound refers to the same collider
        // objects the script passed in, not to copies of them.
        Lua::SetGlobal(L, "CreateCompoundCollider", [](std::vector<ColliderPtr> colliders) {
            return CreateCompoundCollider(std::move(colliders));
        });
    }
}
