// Script globals of the transform functions.
#include "Entities/Entity.h"
#include "Math/Bindings/BindHelpers.h"
#include "Entities/EntityTransforms.h"

namespace Korvelund
{
    namespace
    {
        using EntityPtr = std::shared_ptr<Entity>;
        using ObjectPtr = std::shared_ptr<Object>;

        // nil is world space.
        Mat4 Frame(const Mat4* m) { return m ? *m : Mat4(); }
        // Any engine object that is not an entity counts as none.
        EntityPtr AsEntity(const ObjectPtr& o) { return std::dynamic_pointer_cast<Entity>(o); }
    }

    void BindTransformFunctions(lua_State* L)
    {
        Lua::SetGlobal(L, "TransformPoint",
                       Lua::Overload([](const Vec3& p, const Mat4* a, const Mat4* b) { return TransformPoint(p, Frame(a), Frame(b)); },
                                     [](float x, float y, float z, const Mat4* a, const Mat4* b) {
                                         return TransformPoint(x, y, z, Frame(a), Frame(b));
                                     }));
        Lua::SetGlobal(L, "TransformVector",
                       Lua::Overload([](const Vec3& v, ObjectPtr a, ObjectPtr b) { return TransformVector(v, AsEntity(a), AsEntity(b)); },
                                     [](float x, float y, float z, ObjectPtr a, ObjectPtr b) {
                                         return TransformVector(x, y, z, AsEntity(a), AsEntity(b));
                                     },
                                     [](const Vec3& v, const Mat4& a, const Mat4& b) { return TransformVector(v, a, b); },
                                     [](float x, float y, float z, const Mat4& a, const Mat4& b) { return TransformVector(x, y, z, a, b); }));
        Lua::SetGlobal(L, "TransformNormal",
                       Lua::Overload([](const Vec3& n, EntityPtr a, EntityPtr b) { return TransformNormal(n, a, b); },
                                     [](float x, float y, float z, EntityPtr a, EntityPtr b) { return TransformNormal(x, y, z, a, b); },
                                     [](const Vec3& n, const Mat4& a, const Mat4& b) { return TransformNormal(n, a, b); },
                                     [](float x, float y, float z, const Mat4& a, const Mat4& b) { return TransformNormal(x, y, z, a, b); }));
        Lua::SetGlobal(
            L, "TransformRotation",
            Lua::Overload([](const Vec3& e, EntityPtr a, EntityPtr b) { return TransformRotation(e, a, b); },
                          [](const Quat& q, const Mat4* a, const Mat4* b) { return TransformRotation(q, Frame(a), Frame(b)); },
                          [](const Quat& q, EntityPtr a, EntityPtr b) { return TransformRotation(q, a, b); },
                          [](float p, float y, float r, EntityPtr a, EntityPtr b) { return TransformRotation(p, y, r, a, b); },
                          [](const Vec3& e, const Mat4& a, const Mat4& b) { return TransformRotation(e, a, b); },
                          [](float p, float y, float r, const Mat4& a, const Mat4& b) { return TransformRotation(p, y, r, a, b); }));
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
        Lua::SetGlobal(
            L, "TransformAabb",
            Lua::Overload([](const Aabb& box, const Mat4& a, const Mat4& b, bool precise) { return TransformAabb(box, a, b, precise); },
                          [](const Aabb& box, const Mat4* a, const Mat4* b) { return TransformAabb(box, Frame(a), Frame(b), false); },
                          [](const Aabb& box, ObjectPtr a, ObjectPtr b) { return TransformAabb(box, AsEntity(a), AsEntity(b), false); },
                          [](const Aabb& box, ObjectPtr a, ObjectPtr b, bool precise) {
                              return TransformAabb(box, AsEntity(a), AsEntity(b), precise);
                          }));
    }
}
