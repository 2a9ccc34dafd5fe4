/*
 * Tests an axis-aligned box against segments, planes and points, partly through the shared Detail
 * functions. The plane tests compare the corners' signed distances. IntersectsPlane also reads
 * center and radius, so Update must follow a direct change of min or max.
 */
#include "Math/Aabb.h"

#include "Math/Detail/BoxMath.h"

namespace Korvelund
{
    bool Aabb::IntersectsLine(const Vec3& p0, const Vec3& p1, float margin) const
    {
        return Detail::SegmentMeetsWidenedBox(*this, p0, p1, margin);
    }

    bool Aabb::IntersectsLine(const Vec3& p0, const Vec3& p1, Vec3& hit) const
    {
        bool inside = IntersectsPoint(p0, 0.0f);
        const Plane faces[6] = {Plane(-1, 0, 0, min.x), Plane(1, 0, 0, -max.x), Plane(0, -1, 0, min.y),
                                Plane(0, 1, 0, -max.y), Plane(0, 0, -1, min.z), Plane(0, 0, 1, -max.z)};
        for (const Plane& face : faces)
        {
            // A face's plane reaches beyond the box, so the crossing point must also lie in the
            // box. The hit point has meaning only when true is returned.
            if (face.IntersectsLine(p0, p1, hit, false, inside, 0.0f) && IntersectsPoint(hit, 0.0f)) return true;
        }
        return false;
    }

    int Aabb::IntersectsPlane(const Plane& plane) const
    {
        // With the center more than the radius in front of the plane, no corner can reach it.
        if (radius < plane.DistanceToPoint(center)) return 0;
        bool front, back;
        Detail::CornerSides(*this, plane, front, back);
        return front && back ? 1 : 0;
    }

    float Aabb::DistanceToPlane(const Plane& plane) const
    {
        float largest = 0.0f, smallest = 0.0f;
        bool front = false, back = false, cut = false;
        Detail::ForCorners(min, max, [&](const Vec3& c) {
            float d = plane.DistanceToPoint(c);
            if (d > 0.0f) front = true;
            if (d < 0.0f) back = true;
            if (d > largest) largest = d;
            if (d < smallest) smallest = d;
            // Corners on both sides settle the answer as 0, so the remaining ones need no visit.
            cut = front && back;
            return cut;
        });
        if (cut) return 0.0f;
        return front ? largest : smallest;
    }

    Vec3 Aabb::ClosestPoint(const Vec3& p, float r) const
    {
        return Detail::BoxClosestPoint(*this, p, r);
    }

    float Aabb::DistanceToPoint(const Vec3& p, float r) const
    {
        return Detail::BoxDistance(*this, p, r);
    }
}
