// The transform functions with entity frames: an entity's global matrix, none is world space.
#pragma once
#include <memory>

#include "Math/TransformFunctions.h"

// Declared at global scope because Lua's own type lives there; inside the namespace it would name
// a different type. This spares includers the Lua headers.
struct lua_State;

namespace Korvelund
{
    // A declaration is enough for these signatures, but a caller passing a pointer to a derived
    // kind needs Entity's full definition for the conversion.
    class Entity;

    Vec3 TransformPoint(const Vec3& p, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b);
    Vec3 TransformPoint(float x, float y, float z, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b);
    Vec3 TransformVector(const Vec3& v, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b);
    Vec3 TransformVector(float x, float y, float z, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b);
    Vec3 TransformNormal(const Vec3& n, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b);
    Vec3 TransformNormal(float x, float y, float z, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b);
    Vec3 TransformRotation(const Vec3& euler, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b);
    Vec3 TransformRotation(float pitch, float yaw, float roll, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b);
    Quat TransformRotation(const Quat& q, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b);
    Plane TransformPlane(const Plane& plane, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b);
    Plane TransformPlane(float x, float y, float z, float d, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b);
    dPlane TransformPlane(const dPlane& plane, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b);
    // Four floats pick the form above and four doubles this one. Four integers, or floats mixed
    // with doubles, match both equally well and do not compile.
    dPlane TransformPlane(double x, double y, double z, double d, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b);
    // The precise flag has no default here, so each caller must choose.
    Aabb TransformAabb(const Aabb& box, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b, bool precise);

    // Registers the transform globals for scripts (the matrix and the entity forms).
    void BindTransformFunctions(lua_State* L);
}
