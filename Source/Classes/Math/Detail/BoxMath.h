// Box algorithms shared by Aabb and dAabb.
#pragma once
#include <cmath>

namespace Korvelund
{
    namespace Detail
    {
        // Segment against the box [lo, hi]: end-point rejection, then the slab intervals.
        template <class V> bool SegmentMeetsBox(const V& p0, const V& p1, const V& lo, const V& hi)
        {
            if (p0.x > hi.x && p1.x > hi.x) return false;
            if (p0.y > hi.y && p1.y > hi.y) return false;
            if (p0.z > hi.z && p1.z > hi.z) return false;
            if (p0.x < lo.x && p1.x < lo.x) return false;
            if (p0.y < lo.y && p1.y < lo.y) return false;
            if (p0.z < lo.z && p1.z < lo.z) return false;
            using T = decltype(p0.x);
            T entry[3], exit[3];
            for (int a = 0; a < 3; ++a)
            {
                T h = T(1) / (p0[a] - p1[a]);
                T A = (lo[a] - p0[a]) * h, B = (hi[a] - p0[a]) * h;
                if (h >= T(0)) { entry[a] = A; exit[a] = B; }
                else { entry[a] = B; exit[a] = A; }
            }
            if (entry[0] > exit[1] || exit[0] < entry[1]) return false;
            T E = entry[1] > entry[0] ? entry[1] : entry[0];
            T X = exit[1] < exit[0] ? exit[1] : exit[0];
            return !(E > exit[2] || X < entry[2]);
        }

        // SegmentMeetsBox for one segment against many boxes: the per-axis reciprocals once.
        template <class V> struct SegmentSlabs
        {
            using T = decltype(V().x);
            V p0, p1;
            T h[3];

            SegmentSlabs(const V& a, const V& b) : p0(a), p1(b)
            {
                for (int k = 0; k < 3; ++k) h[k] = T(1) / (p0[k] - p1[k]);
            }
            bool Meets(const V& lo, const V& hi) const
            {
                if (p0.x > hi.x && p1.x > hi.x) return false;
                if (p0.y > hi.y && p1.y > hi.y) return false;
                if (p0.z > hi.z && p1.z > hi.z) return false;
                if (p0.x < lo.x && p1.x < lo.x) return false;
                if (p0.y < lo.y && p1.y < lo.y) return false;
                if (p0.z < lo.z && p1.z < lo.z) return false;
                T entry[3], exit[3];
                for (int a = 0; a < 3; ++a)
                {
                    T A = (lo[a] - p0[a]) * h[a], B = (hi[a] - p0[a]) * h[a];
                    if (h[a] >= T(0)) { entry[a] = A; exit[a] = B; }
                    else { entry[a] = B; exit[a] = A; }
                }
                if (entry[0] > exit[1] || exit[0] < entry[1]) return false;
                T E = entry[1] > entry[0] ? entry[1] : entry[0];
                T X = exit[1] < exit[0] ? exit[1] : exit[0];
                return !(E > exit[2] || X < entry[2]);
            }
        };

        // Calls f with the eight corners: x from min to max, inside it y, inside it z.
        template <class V, class F> void ForCorners(const V& mn, const V& mx, F f)
        {
            for (int ix = 0; ix < 2; ++ix)
                for (int iy = 0; iy < 2; ++iy)
                    for (int iz = 0; iz < 2; ++iz)
                        if (f(V(ix ? mx.x : mn.x, iy ? mx.y : mn.y, iz ? mx.z : mn.z))) return;
        }

        // The box with the corners sorted per axis.
        template <class B, class T> inline B SortedBox(T x0, T y0, T z0, T x1, T y1, T z1)
        {
            using V = decltype(B::min);
            return B(V(x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, z0 < z1 ? z0 : z1),
                     V(x0 < x1 ? x1 : x0, y0 < y1 ? y1 : y0, z0 < z1 ? z1 : z0));
        }

        // The segment p0-p1 against the box widened by margin.
        template <class B, class V, class T>
        inline bool SegmentMeetsWidenedBox(const B& b, const V& p0, const V& p1, T margin)
        {
            V r(margin);
            return SegmentMeetsBox(p0, p1, b.min - r, b.max + r);
        }

        // Whether some corners lie in front of the plane and some behind it; stops at the first
        // corner that makes both true.
        template <class B, class P> void CornerSides(const B& b, const P& plane, bool& front, bool& back)
        {
            front = back = false;
            ForCorners(b.min, b.max, [&](const auto& c) {
                auto d = plane.DistanceToPoint(c);
                if (d > decltype(d)(0)) front = true;
                if (d < decltype(d)(0)) back = true;
                return front && back;
            });
        }

        // Size, center and radius from the corners.
        template <class B> inline void UpdateBox(B& b)
        {
            using T = decltype(b.radius);
            b.size = b.max - b.min;
            b.center = b.size * T(0.5) + b.min;
            b.radius = b.size.Length() * T(0.5);
        }
        template <class B, class V> inline void MergeBox(B& b, const V& lo, const V& hi)
        {
            b.min = Min(b.min, lo);
            b.max = Max(b.max, hi);
            UpdateBox(b);
        }

        // True when any of the six corner values of a is less than (equals) the same value of b.
        template <class B> inline bool AnyCornerValueLess(const B& a, const B& b)
        {
            return a.min.x < b.min.x || a.min.y < b.min.y || a.min.z < b.min.z || a.max.x < b.max.x ||
                   a.max.y < b.max.y || a.max.z < b.max.z;
        }
        template <class B> inline bool AnyCornerValueEqual(const B& a, const B& b)
        {
            return a.min.x == b.min.x || a.min.y == b.min.y || a.min.z == b.min.z || a.max.x == b.max.x ||
                   a.max.y == b.max.y || a.max.z == b.max.z;
        }

        template <class B> inline bool BoxContains(const B& a, const B& b)
        {
            return b.min.x >= a.min.x && b.min.y >= a.min.y && b.min.z >= a.min.z && b.max.x <= a.max.x &&
                   b.max.y <= a.max.y && b.max.z <= a.max.z;
        }
        template <class B, class V, class T> inline bool BoxHoldsPoint(const B& b, const V& p, T margin)
        {
            return p.x >= b.min.x - margin && p.x <= b.max.x + margin && p.y >= b.min.y - margin &&
                   p.y <= b.max.y + margin && p.z >= b.min.z - margin && p.z <= b.max.z + margin;
        }
        template <class B, class T> inline bool BoxesMeet(const B& a, const B& b, T margin)
        {
            return b.min.x <= a.max.x + margin && b.max.x >= a.min.x - margin && b.min.y <= a.max.y + margin &&
                   b.max.y >= a.min.y - margin && b.min.z <= a.max.z + margin && b.max.z >= a.min.z - margin;
        }

        // The point of the box nearest p; p itself when it lies within r of that point (r not 0).
        template <class B, class V, class T> V BoxClosestPoint(const B& b, const V& p, T r)
        {
            V c(std::fmax(b.min.x, std::fmin(p.x, b.max.x)), std::fmax(b.min.y, std::fmin(p.y, b.max.y)),
                std::fmax(b.min.z, std::fmin(p.z, b.max.z)));
            if (r != T(0) && (c - p).Length() < r) return p;
            return c;
        }
        // Distance from p to the box less r, never below 0.
        template <class B, class V, class T> T BoxDistance(const B& b, const V& p, T r)
        {
            T d = (BoxClosestPoint(b, p, T(0)) - p).Length() - r;
            return d > T(0) ? d : T(0);
        }
    }
}
