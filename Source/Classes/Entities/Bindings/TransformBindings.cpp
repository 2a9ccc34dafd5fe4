// Script globals of the transform functions.
#include "Entities/Entity.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Math/Bindings/BindHelpers.h"
#include "Entities/EntityTransforms.h"

namespace Korvelund
{
    namespace
    {
        // The argument column lists the accepted forms in the order of the Overload lists below.
        // An overload added, removed or moved there needs the same edit here, since the compiler
        // does not compare the two.
        const Lua::ApiDoc docs[] = {
            {"TransformPoint", "point, from, to | x, y, z, from, to",
             "A point carried from the space of one frame into another: by from as a point, then by the inverse of to; a frame is a matrix, and nil is world space."},
            {"TransformVector", "vector, from, to | x, y, z, from, to | vector, frommatrix, tomatrix | x, y, z, frommatrix, tomatrix",
             "A direction carried from one space into another (no translation): the frames are entities (nil, or any object that is not an entity, is world space) or matrices."},
            {"TransformNormal", "normal, from, to | x, y, z, from, to | normal, frommatrix, tomatrix | x, y, z, frommatrix, tomatrix",
             "A normal carried like a direction from one space into another, then brought back to length 1; the frames are entities (nil is world space) or matrices."},
            {"TransformRotation", "euler, from, to | quat, frommatrix, tomatrix | quat, from, to | pitch, yaw, roll, from, to | euler, frommatrix, tomatrix | pitch, yaw, roll, frommatrix, tomatrix",
             "A rotation (Euler angles in degrees, or a quaternion) carried from one space into another; the frames are entities (nil is world space) or matrices."},
            {"TransformPlane", "plane, from, to | x, y, z, d, from, to | plane, frommatrix, tomatrix | x, y, z, d, frommatrix, tomatrix | plane, fromobject, toobject",
             "A plane carried from one space into another; the frames are entities (nil is world space) or matrices."},
            {"TransformAabb", "box, frommatrix, tomatrix, precise | box, from, to | box, fromobject, toobject | box, fromobject, toobject, precise",
             "A box carried from one space into another: with precise true, the box around its eight carried corners; otherwise the cube around its bounding sphere as scaled by the source frame. The frames are entities (nil is world space) or matrices."},
        };
        const Lua::ApiDocs registered{docs};
    }
    namespace
    {
        using EntityPtr = std::shared_ptr<Entity>;
        using ObjectPtr = std::shared_ptr<Object>;

        // nil is world space.
        Mat4 Frame(const Mat4* m) { return m ? *m : Mat4(); }
        // Any engine object that is not an entity counts as none.
        EntityPtr AsEntity(const ObjectPtr& o) { return std::dynamic_pointer_cast<Entity>(o); }
    }

    // These are plain globals, not methods. The source frame comes before the target frame in each
    // of them, and no form mixes an entity with a matrix: both frames are given in the same way.
    // The forms with loose numbers spare a script from building a vector or plane first.
    void BindTransformFunctions(lua_State* L)
    {
        // The matrices arrive as pointers so that nil can be passed, and Frame turns a null one
        // into the default matrix. With from moving by (10, 0, 0) and to nil, the point (1, 2, 3)
        // becomes (11, 2, 3); with the two swapped it becomes (-9, 2, 3).
        Lua::SetGlobal(L, "TransformPoint",
                       Lua::Overload([](const Vec3& p, const Mat4* a, const Mat4* b) { return TransformPoint(p, Frame(a), Frame(b)); },
                                     [](float x, float y, float z, const Mat4* a, const Mat4* b) {
                                         return TransformPoint(x, y, z, Frame(a), Frame(b));
                                     }));
        // The object forms take any engine object and run it through AsEntity, so a non-entity
        // ends up as a null entity, the same as nil. The matrix forms take references and so need
        // two real matrices. As translation does not count for a direction, a frame that just
        // moves by (10, 0, 0) leaves (1, 2, 3) unchanged.
        Lua::SetGlobal(L, "TransformVector",
                       Lua::Overload([](const Vec3& v, ObjectPtr a, ObjectPtr b) { return TransformVector(v, AsEntity(a), AsEntity(b)); },
                                     [](float x, float y, float z, ObjectPtr a, ObjectPtr b) {
                                         return TransformVector(x, y, z, AsEntity(a), AsEntity(b));
                                     },
                                     [](const Vec3& v, const Mat4& a, const Mat4& b) { return TransformVector(v, a, b); },
                                     [](float x, float y, float z, const Mat4& a, const Mat4& b) { return TransformVector(x, y, z, a, b); }));
        // The frames are typed as entities here and there is no AsEntity step, so unlike
        // TransformVector this function has no form for an object of another kind. The result has
        // length 1 whatever the input's length: (0, 2, 0) between two nil frames comes back as (0,
        // 1, 0).
        Lua::SetGlobal(L, "TransformNormal",
                       Lua::Overload([](const Vec3& n, EntityPtr a, EntityPtr b) { return TransformNormal(n, a, b); },
                                     [](float x, float y, float z, EntityPtr a, EntityPtr b) { return TransformNormal(x, y, z, a, b); },
                                     [](const Vec3& n, const Mat4& a, const Mat4& b) { return TransformNormal(n, a, b); },
                                     [](float x, float y, float z, const Mat4& a, const Mat4& b) { return TransformNormal(x, y, z, a, b); }));
        // The quaternion form takes its matrices as pointers, so either may be nil; the Euler
        // forms take references and need both. A quaternion with two nil frames fits the matrix
        // form and the entity form alike, which does no harm because both read nil as world space.
        Lua::SetGlobal(
            L, "TransformRotation",
            Lua::Overload([](const Vec3& e, EntityPtr a, EntityPtr b) { return TransformRotation(e, a, b); },
                          [](const Quat& q, const Mat4* a, const Mat4* b) { return TransformRotation(q, Frame(a), Frame(b)); },
                          [](const Quat& q, EntityPtr a, EntityPtr b) { return TransformRotation(q, a, b); },
                          [](float p, float y, float r, EntityPtr a, EntityPtr b) { return TransformRotation(p, y, r, a, b); },
                          [](const Vec3& e, const Mat4& a, const Mat4& b) { return TransformRotation(e, a, b); },
                          [](float p, float y, float r, const Mat4& a, const Mat4& b) { return TransformRotation(p, y, r, a, b); }));
        // The last form repeats the first with plain objects, so that a frame which is not an
        // entity counts as world space. It exists for a Plane value; the form with four loose
        // numbers accepts entities or matrices.
        Lua::SetGlobal(L, "TransformPlane",
                       Lua::Overload([](const Plane& p, EntityPtr a, EntityPtr b) { return TransformPlane(p, a, b); },
                                     [](float x, float y, float z, float d, EntityPtr a, EntityPtr b) {
                                         return TransformPlane(x, y, z, d, a, b);
                                     },
                                     [](const Plane& p, const Mat4& a, const Mat4& b) { return TransformPlane(p, a, b); },
                                     [](float x, float y, float z, float d, const Mat4& a, const Mat4& b) {
                                         return TransformPlane(x, y, z, d, a, b);
                                     },
                                     [](const Plane& p, ObjectPtr a, ObjectPtr b) { return TransformPlane(p, AsEntity(a), AsEntity(b)); }));
        // Without the flag, precise is false and the result is the looser cube around the bounding
        // sphere. A box of side 2 has a half diagonal of about 1.73, so even between two nil
        // frames it comes back with sides of about 3.46, where precise true returns side 2.
        // Matrices may be nil in the form without the flag, but both are required in the form with
        // it.
        Lua::SetGlobal(
            L, "TransformAabb",
            Lua::Overload([](const Aabb& box, const Mat4& a, const Mat4& b, bool precise) { return TransformAabb(box, a, b, precise); },
                          [](const Aabb& box, const Mat4* a, const Mat4* b) { return TransformAabb(box, Frame(a), Frame(b), false); },
                          [](const Aabb& box, ObjectPtr a, ObjectPtr b) { return TransformAabb(box, AsEntity(a), AsEntity(b), false); },
                          [](const Aabb& box, ObjectPtr a, ObjectPtr b, bool precise) {
                              // The flag is passed on unchanged, so this form with false gives the
                              // same result as the three-argument one.
                              return TransformAabb(box, AsEntity(a), AsEntity(b), precise);
                          }));
    }
}
