// Box algorithms shared by Aabb and dAabb.
#pragma once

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

        // Calls f with the eight corners: x from min to max, inside it y, inside it z.
        template <class V, class F> void ForCorners(const V& mn, const V& mx, F f)
        {
            for (int ix = 0; ix < 2; ++ix)
                for (int iy = 0; iy < 2; ++iy)
                    for (int iz = 0; iz < 2; ++iz)
                        if (f(V(ix ? mx.x : mn.x, iy ? mx.y : mn.y, iz ? mx.z : mn.z))) return;
        }
    }
}
