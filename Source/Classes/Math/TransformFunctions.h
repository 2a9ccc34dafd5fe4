// Carry points, directions, normals, rotations, planes and boxes from the space of one
// frame (a matrix) into another. The entity forms are in Entities/EntityTransforms.h.
#pragma once
#include <memory>

#include "Math/Aabb.h"
#include "Math/dAabb.h"
#include "Math/dMat4.h"


namespace Korvelund
{
    namespace Detail
    {
        // v by the 3x3 part of a, then by that of the inverse of b; an identity frame is skipped.
        template <class V, class M> inline V CarryDirection(const V& v, const M& a, const M& b)
        {
            static const M identity;
            V r = v;
            if (a != identity) r = V(r.x * a.i.x + r.y * a.j.x + r.z * a.k.x, r.x * a.i.y + r.y * a.j.y + r.z * a.k.y,
                                     r.x * a.i.z + r.y * a.j.z + r.z * a.k.z);
            if (b != identity)
            {
                M c = b.Inverse();
                r = V(r.x * c.i.x + r.y * c.j.x + r.z * c.k.x, r.x * c.i.y + r.y * c.j.y + r.z * c.k.y,
                      r.x * c.i.z + r.y * c.j.z + r.z * c.k.z);
            }
            return r;
        }
    }

    // Point: by A as a point, then by the inverse of B.
    inline Vec3 TransformPoint(const Vec3& p, const Mat4& a, const Mat4& b) { return b.Inverse() * (a * p); }
    inline Vec3 TransformPoint(float x, float y, float z, const Mat4& a, const Mat4& b) { return TransformPoint(Vec3(x, y, z), a, b); }
    inline dVec3 TransformPoint(const dVec3& p, const dMat4& a, const dMat4& b) { return b.Inverse() * (a * p); }
    inline dVec3 TransformPoint(double x, double y, double z, const dMat4& a, const dMat4& b) { return TransformPoint(dVec3(x, y, z), a, b); }

    // Direction: no translation; an identity frame is skipped.
    inline Vec3 TransformVector(const Vec3& v, const Mat4& a, const Mat4& b) { return Detail::CarryDirection(v, a, b); }
    inline Vec3 TransformVector(float x, float y, float z, const Mat4& a, const Mat4& b) { return TransformVector(Vec3(x, y, z), a, b); }
    inline dVec3 TransformVector(const dVec3& v, const dMat4& a, const dMat4& b) { return Detail::CarryDirection(v, a, b); }
    inline dVec3 TransformVector(double x, double y, double z, const dMat4& a, const dMat4& b) { return TransformVector(dVec3(x, y, z), a, b); }

    // Carried like a direction, then brought back to unit length (a zero vector stays zero).
    inline Vec3 TransformNormal(const Vec3& n, const Mat4& a, const Mat4& b)
    {
        Vec3 v = TransformVector(n, a, b);
        float l = v.Length();
        if (l != 0.0f) v = Vec3(v.x / l, v.y / l, v.z / l);
        return v;
    }
    inline Vec3 TransformNormal(float x, float y, float z, const Mat4& a, const Mat4& b) { return TransformNormal(Vec3(x, y, z), a, b); }

    Quat TransformRotation(const Quat& q, const Mat4& a, const Mat4& b);
    Vec3 TransformRotation(const Vec3& euler, const Mat4& a, const Mat4& b);
    Vec3 TransformRotation(float pitch, float yaw, float roll, const Mat4& a, const Mat4& b);
    dQuat TransformRotation(const dQuat& q, const dMat4& a, const dMat4& b);
    dVec3 TransformRotation(const dVec3& euler, const dMat4& a, const dMat4& b);
    dVec3 TransformRotation(double pitch, double yaw, double roll, const dMat4& a, const dMat4& b);

    Plane TransformPlane(const Plane& plane, const Mat4& a, const Mat4& b);
    Plane TransformPlane(float x, float y, float z, float d, const Mat4& a, const Mat4& b);
    dPlane TransformPlane(const dPlane& plane, const dMat4& a, const dMat4& b);
    dPlane TransformPlane(double x, double y, double z, double d, const dMat4& a, const dMat4& b);

    // precise: the box of the eight carried corners; otherwise the cube around the
    // bounding sphere as scaled by the source frame.
    Aabb TransformAabb(const Aabb& box, const Mat4& a, const Mat4& b, bool precise);
    dAabb TransformAabb(const dAabb& box, const dMat4& a, const dMat4& b, bool precise);

}
