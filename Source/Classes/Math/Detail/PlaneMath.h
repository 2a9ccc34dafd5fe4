// Plane algorithms shared by Plane and dPlane. P is the plane type (normal x, y, z and d),
// V its vector, T the scalar.
#pragma once
#include <cmath>

namespace Korvelund::Detail
{
    // Through a point with the given normal (not normalised).
    template <class P, class V> inline P PlaneAt(const V& point, const V& normal)
    {
        return P(normal.x, normal.y, normal.z, -point.Dot(normal));
    }

    // Signed distance: positive in front (the side the normal points to).
    template <class P, class T> inline T PlaneDistance(const P& plane, T px, T py, T pz)
    {
        return plane.x * px + plane.y * py + plane.z * pz + plane.d;
    }

    // Scales the normal to unit length in place; d is kept.
    template <class P> inline void NormalizeNormal(P& plane)
    {
        using T = decltype(plane.d);
        T r = T(1) / std::sqrt(plane.x * plane.x + plane.y * plane.y + plane.z * plane.z);
        plane.x *= r;
        plane.y *= r;
        plane.z *= r;
    }

    // Through three points; counter-clockwise points face the viewer.
    template <class P, class V> P PlaneThrough(const V& a, const V& b, const V& c)
    {
        V n = (c - b).Cross(a - b).Normalize();
        return P(n.x, n.y, n.z, -b.Dot(n));
    }

    // Intersection with the segment p0-p1 (or the line through them when infinite). Unless
    // twosided, the segment must go from the front to the back. out is written on success only.
    template <class P, class V, class T>
    bool PlaneMeetsLine(const P& plane, const V& p0, const V& p1, V& out, bool twosided, bool infinite, T margin)
    {
        V n = plane.GetNormal();
        if (!twosided)
        {
            if (infinite)
            {
                if ((p1 - p0).Normalize().Dot(n) == T(0)) return false;
            }
            else if (!(plane.DistanceToPoint(p0) >= margin && plane.DistanceToPoint(p1) <= -margin))
                return false;
        }
        V v = p1 - p0;
        T den = n.Dot(v);
        if (std::fabs(den) < T(0.0001)) return false;
        T t = -plane.DistanceToPoint(p0) / den;
        if (!infinite && (t < margin || t > T(1) - margin)) return false;
        out = p0 + v * t;
        return true;
    }

    // The point common to three planes; none when magnitude(n1 . (n2 x n3)) is below 0.001.
    template <class P, class V, class F> bool MeetPlanes(const P& p1, const P& p2, const P& p3, V& out, F magnitude)
    {
        using T = decltype(p1.d);
        V n1 = p1.GetNormal(), n2 = p2.GetNormal(), n3 = p3.GetNormal();
        V c23 = n2.Cross(n3);
        T den = n1.Dot(c23);
        if (magnitude(den) < T(0.001)) return false;
        V sum = c23 * p1.d + n3.Cross(n1) * p2.d + n1.Cross(n2) * p3.d;
        out = V(-sum.x / den, -sum.y / den, -sum.z / den);
        return true;
    }
}
