// Quaternion algorithms shared by Quat and dQuat. Q is the quaternion type, V its
// three-component vector, T the scalar; each type passes its own constants. The component
// algorithms of the vectors (Equal, Dot) serve the quaternions' x, y, z, w as well.
#pragma once
#include <algorithm>
#include <cmath>

#include "Math/Detail/VectorMath.h"
#include "Math/MathFunctions.h"

namespace Korvelund::Detail
{
    // From Euler angles (pitch, yaw, roll) in degrees; k is radians per half degree.
    template <class Q, class V, class T> Q EulerQuat(const V& euler, T k)
    {
        T hp = -Mod(euler.x, T(360)) * k;
        T hy = -Mod(euler.y, T(360)) * k;
        T hr = -Mod(euler.z, T(360)) * k;
        T sp = std::sin(hp), cp = std::cos(hp);
        T sy = std::sin(hy), cy = std::cos(hy);
        T sr = std::sin(hr), cr = std::cos(hr);
        return Q(sp * cr * cy - cp * sr * sy, sp * sr * cy + cp * cr * sy, cp * sr * cy + sp * cr * sy,
                 cp * cr * cy - sp * sr * sy);
    }

    // Angle in degrees about an axis (not normalised); k is radians per degree.
    template <class Q, class V, class T> Q AxisAngleQuat(T angle, const V& axis, T k)
    {
        T h = angle * T(0.5) * k;
        T s = std::sin(h);
        return Q(axis.x * s, axis.y * s, axis.z * s, std::cos(h));
    }

    // Hamilton product: turning by a * b turns by a first, then by b.
    template <class Q> inline Q Product(const Q& a, const Q& b)
    {
        return Q(a.w * b.x + b.w * a.x + a.y * b.z - a.z * b.y, a.w * b.y + b.w * a.y + a.z * b.x - a.x * b.z,
                 a.w * b.z + b.w * a.z + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
    }

    template <class Q> constexpr Q Conjugate(const Q& q) { return Q(-q.x, -q.y, -q.z, q.w); }

    // The interpolation weights applied without the equality shortcut and without normalising.
    template <class Q, class T> void SlerpRaw(const Q& a, const Q& b, T t, Q& out)
    {
        if (t == T(0)) { out = a; return; }
        if (t == T(1)) { out = b; return; }
        T d = Dot(a, b);
        T m = std::fabs(d);
        T wa = T(1) - t, wb = t;
        if (m < T(1))
        {
            T theta = std::acos(m);
            T s = std::sin(theta);
            wa = std::sin((T(1) - t) * theta) / s;
            wb = std::sin(t * theta) / s;
        }
        if (d < T(0)) wb = -wb;
        out = Q(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb);
    }
    // Equal ends give b; the ends themselves come unnormalised, anything between normalised.
    template <class Q, class T> Q Slerp(const Q& a, const Q& b, T t)
    {
        if (a == b) return b;
        Q r;
        SlerpRaw(a, b, t, r);
        if (t == T(0) || t == T(1)) return r;
        T f = T(1) / std::sqrt(Dot(r, r));
        return Q(r.x * f, r.y * f, r.z * f, r.w * f);
    }

    // Euler angles (pitch, yaw, roll) in degrees; k is degrees per radian. Past pole (in
    // |sin pitch|) the regular formulas lose their precision: the yaw then comes from the
    // first rotation row and the roll is dropped.
    template <class V, class Q, class T> V QuatEuler(const Q& q, T k, T pole)
    {
        const T x = q.x, y = q.y, z = q.z, w = q.w;
        T s = std::clamp(T(2) * (y * z + x * w), T(-1), T(1));
        T pitch = -std::asin(s) * k;
        T yaw, roll;
        if (std::fabs(s) < pole)
        {
            yaw = -std::atan2(T(2) * (y * w - z * x), T(1) - T(2) * (y * y + x * x)) * k;
            roll = -std::atan2(T(2) * (z * w - x * y), T(1) - T(2) * (z * z + x * x)) * k;
        }
        else
        {
            yaw = -std::atan2(T(2) * (x * z + y * w), T(1) - T(2) * (y * y + z * z)) * k;
            roll = T(0);
        }
        return V(pitch, yaw, roll);
    }

    template <class V, class Q> void QuatAxis(const Q& q, V& out)
    {
        using T = decltype(q.w + q.w);
        T a = std::acos(q.w);
        if (T(2) * a > T(0))
        {
            T s = std::sin(a);
            out = V(q.x / s, q.y / s, q.z / s);
        }
        else out = V();
    }

    template <class V, class Q> Q CrossVector(const Q& q, const V& v)
    {
        V c = V(q.x, q.y, q.z).Cross(v);
        return Q(c.x, c.y, c.z, q.w);
    }
}
