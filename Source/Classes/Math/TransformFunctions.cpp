/*
 * Carries rotations, planes and boxes from frame a into frame b, in single and double precision.
 * The public overloads forward to one template per kind, and loose numbers are first packed into a
 * vector or plane. Each template applies a first and the inverse of b second; swapping them would
 * give another result. Planes and boxes build on TransformPoint, while rotations go through
 * matrices.
 */
#include "Math/TransformFunctions.h"

namespace Korvelund
{
    namespace
    {
        // Takes the matrix by value, so the caller's frame keeps its translation.
        template <class M> M WithoutTranslation(M m)
        {
            m.t = decltype(m.t)(0, 0, 0, 1);
            return m;
        }

        // q carried by the rotation of a, then by that of the inverse of b.
        template <class Q, class M> Q CarryRotation(const Q& q, const M& a, const M& b)
        {
            M r;
            r.MakeRotation(q);
            // Each stage goes back to a quaternion before the next matrix is built, so r holds a
            // pure rotation again for the second product.
            Q q1 = (WithoutTranslation(a) * r).GetQuaternion();
            r.MakeRotation(q1);
            return (WithoutTranslation(b.Inverse()) * r).GetQuaternion();
        }

        // Through its point nearest the origin and its normal, the normal brought back to unit length.
        template <class P, class M> P CarryPlane(const P& plane, const M& a, const M& b)
        {
            using T = decltype(plane.d);
            auto n = plane.GetNormal();
            using V = decltype(n);
            // The point -d * n lies on the plane only for a unit normal: (0, 1, 0) with d = -5
            // gives (0, 5, 0).
            V p0 = TransformPoint(V(-plane.d * n.x, -plane.d * n.y, -plane.d * n.z), a, b);
            V m = TransformVector(n, a, b);
            T l = m.Length();
            // Scale in the frames changes the length of the normal. A zero normal is left alone to
            // avoid dividing by zero.
            if (l != T(0)) m = V(m.x / l, m.y / l, m.z / l);
            return P(p0, m);
        }
    }


    Quat TransformRotation(const Quat& q, const Mat4& a, const Mat4& b)
    {
        return CarryRotation(q, a, b);
    }
    Vec3 TransformRotation(const Vec3& euler, const Mat4& a, const Mat4& b)
    {
        // Goes through a quaternion, so the angles returned may differ from the usual way of
        // writing the same turn.
        return TransformRotation(Quat(euler), a, b).ToEuler();
    }
    Vec3 TransformRotation(float pitch, float yaw, float roll, const Mat4& a, const Mat4& b)
    {
        return TransformRotation(Vec3(pitch, yaw, roll), a, b);
    }
    dQuat TransformRotation(const dQuat& q, const dMat4& a, const dMat4& b)
    {
        return CarryRotation(q, a, b);
    }
    dVec3 TransformRotation(const dVec3& euler, const dMat4& a, const dMat4& b)
    {
        return TransformRotation(dQuat(euler), a, b).ToEuler();
    }
    dVec3 TransformRotation(double pitch, double yaw, double roll, const dMat4& a, const dMat4& b)
    {
        return TransformRotation(dVec3(pitch, yaw, roll), a, b);
    }

    Plane TransformPlane(const Plane& plane, const Mat4& a, const Mat4& b)
    {
        return CarryPlane(plane, a, b);
    }
    Plane TransformPlane(float x, float y, float z, float d, const Mat4& a, const Mat4& b)
    {
        return TransformPlane(Plane(x, y, z, d), a, b);
    }
    dPlane TransformPlane(const dPlane& plane, const dMat4& a, const dMat4& b)
    {
        return CarryPlane(plane, a, b);
    }
    dPlane TransformPlane(double x, double y, double z, double d, const dMat4& a, const dMat4& b)
    {
        return TransformPlane(dPlane(x, y, z, d), a, b);
    }

    namespace
    {
        template <class B, class V, class M> B CarryBox(const B& box, const M& a, const M& b, bool precise)
        {
            B r;
            if (precise)
            {
                bool first = true;
                for (int ix = 0; ix < 2; ++ix)
                    for (int iy = 0; iy < 2; ++iy)
                        for (int iz = 0; iz < 2; ++iz)
                        {
                            // The three indices pick min or max per axis, which covers all eight
                            // corners. A turned box can have its extremes at any of them.
                            V c(ix ? box.max.x : box.min.x, iy ? box.max.y : box.min.y, iz ? box.max.z : box.min.z);
                            V p = TransformPoint(c, a, b);
                            if (first)
                            {
                                // The first corner sets both bounds, so the initial values of r do
                                // not widen the box.
                                r.min = r.max = p;
                                first = false;
                            }
                            else
                            {
                                r.min = Min(r.min, p);
                                r.max = Max(r.max, p);
                            }
                        }
            }
            else
            {
                // This path reads center and size where the precise one reads min and max, so the
                // two pairs must agree in the box passed in.
                V c = TransformPoint(box.center, a, b);
                V s = a.GetScale();
                // Half the scaled diagonal: size (2, 4, 4) at scale 1 gives (1, 2, 2) with length
                // 3, so the cube reaches 3 each way from the center.
                auto radius = V(s.x * box.size.x / 2, s.y * box.size.y / 2, s.z * box.size.z / 2).Length();
                V e(radius, radius, radius);
                r.min = c - e;
                r.max = c + e;
            }
            // Must follow the last change to min and max, so that it works from the final corners.
            r.Update();
            return r;
        }
    }

    Aabb TransformAabb(const Aabb& box, const Mat4& a, const Mat4& b, bool precise)
    {
        return CarryBox<Aabb, Vec3>(box, a, b, precise);
    }
    dAabb TransformAabb(const dAabb& box, const dMat4& a, const dMat4& b, bool precise)
    {
        return CarryBox<dAabb, dVec3>(box, a, b, precise);
    }
}
