// Point, box, plane, segment and hull tests of a convex hull, and picks through its faces. The
// face planes point outwards: a point is inside when no plane is in front of it.
#include <cmath>

#include "Geometry/ConvexHull.h"
#include "Geometry/Face.h"
#include "Graphics/Material.h"
#include "Graphics/PickInfo.h"
#include "Math/dAabb.h"
#include "Math/dVec3.h"

namespace Korvelund::Core
{
    namespace
    {
        // The eight corners in the order the box tests take them.
        template <class V, class B> void Corners(const B& box, V (&out)[8])
        {
            const auto &lo = box.min, &hi = box.max;
            out[0] = V(lo.x, lo.y, lo.z);
            out[1] = V(hi.x, lo.y, lo.z);
            out[2] = V(lo.x, lo.y, hi.z);
            out[3] = V(hi.x, lo.y, hi.z);
            out[4] = V(lo.x, hi.y, lo.z);
            out[5] = V(hi.x, hi.y, lo.z);
            out[6] = V(lo.x, hi.y, hi.z);
            out[7] = V(hi.x, hi.y, hi.z);
        }
    }

    bool ConvexHull::Inside(float x, float y, float z, float margin) const
    {
        for (const auto& f : faces)
        {
            const Plane& p = f->plane;
            if (p.x * x + p.y * y + p.z * z + p.d > margin) return false;
        }
        return true;
    }

    bool ConvexHull::IntersectsPoint(float x, float y, float z, float margin) const { return Inside(x, y, z, margin); }

    bool ConvexHull::IntersectsPoint(const dVec3& p, double margin) const
    {
        return IntersectsPoint(float(p.x), float(p.y), float(p.z), float(margin));
    }

    bool ConvexHull::ContainsAabb(const Aabb& box) const
    {
        // Corner k: bit 0 picks max x, bit 1 max z, bit 2 max y (the order of Corners).
        const Vec3 &lo = box.min, &hi = box.max;
        for (unsigned k = 0; k < 8; ++k)
            if (!Inside(k & 1 ? hi.x : lo.x, k & 4 ? hi.y : lo.y, k & 2 ? hi.z : lo.z, 0.0f)) return false;
        return true;
    }

    bool ConvexHull::ContainsAabb(const dAabb& box) const
    {
        dVec3 c[8];
        Corners(box, c);
        for (const dVec3& p : c)
            if (!IntersectsPoint(p, 0.0)) return false;
        return true;
    }

    bool ConvexHull::IntersectsPlane(const Plane& plane, float tolerance) const
    {
        bool above = false, below = false;
        for (const Vec3& v : vertices)
        {
            const float d = plane.DistanceToPoint(v);
            if (d > tolerance) above = true;
            else if (d < -tolerance) below = true;
            if (above && below) return true;
        }
        return false;
    }

    bool ConvexHull::IntersectsLine(const Vec3& p0, const Vec3& p1, float tolerance) const
    {
        if (!bounds.IntersectsLine(p0, p1, -tolerance)) return false;
        if (Inside(p0.x, p0.y, p0.z, -tolerance) || Inside(p1.x, p1.y, p1.z, -tolerance)) return true;
        const Vec3 v = p1 - p0;
        for (std::size_t i = 0; i < faces.size(); ++i)
        {
            const Plane& plane = faces[i]->plane;
            const float den = plane.GetNormal().Dot(v);
            if (std::fabs(den) < 0.0001f) continue;
            const float t = -plane.DistanceToPoint(p0) / den;
            if (t < -tolerance || t > 1.0f + tolerance) continue;
            const Vec3 crossing = p0 + v * t;
            bool inside = true;
            for (std::size_t j = 0; j < faces.size() && inside; ++j)
                if (j != i && faces[j]->plane.DistanceToPoint(crossing) > tolerance) inside = false;
            if (inside) return true;
        }
        return false;
    }

    bool ConvexHull::IntersectsAabb(const Aabb& box) const
    {
        if (!bounds.IntersectsAabb(box, 0.0f)) return false;
        const Vec3& c0 = box.center;
        if (!Inside(c0.x, c0.y, c0.z, box.radius)) return false;
        if (Inside(c0.x, c0.y, c0.z, 0.0f)) return true;
        for (unsigned k = 0; k < 8; ++k)
            if (Inside(k & 1 ? box.max.x : box.min.x, k & 4 ? box.max.y : box.min.y, k & 2 ? box.max.z : box.min.z, 0.0f))
                return true;
        for (const Vec3& v : vertices)
            if (box.IntersectsPoint(v, 0.0f)) return true;
        const float x0 = box.min.x, y0 = box.min.y, z0 = box.min.z, x1 = box.max.x, y1 = box.max.y, z1 = box.max.z;
        const Vec3 boxedges[12][2] = {
            {{x0, y0, z0}, {x1, y0, z0}}, {{x1, y0, z0}, {x1, y0, z1}}, {{x1, y0, z1}, {x0, y0, z1}}, {{x0, y0, z1}, {x0, y0, z0}},
            {{x0, y1, z0}, {x1, y1, z0}}, {{x1, y1, z0}, {x1, y1, z1}}, {{x1, y1, z1}, {x0, y1, z1}}, {{x0, y1, z1}, {x0, y1, z0}},
            {{x0, y0, z0}, {x0, y1, z0}}, {{x1, y0, z0}, {x1, y1, z0}}, {{x0, y0, z1}, {x0, y1, z1}}, {{x1, y0, z1}, {x1, y1, z1}},
        };
        for (const auto& e : boxedges)
            if (IntersectsLine(e[0], e[1], 0.001f)) return true;
        for (const auto& e : edges)
            if (box.IntersectsLine(vertices[std::size_t(e->a)], vertices[std::size_t(e->b)], 0.0f)) return true;
        return false;
    }

    bool ConvexHull::IntersectsHull(std::shared_ptr<ConvexHull> other, float tolerance) const
    {
        if (!other || !bounds.IntersectsAabb(other->bounds, 0.0f)) return false;
        for (const Vec3& v : vertices)
            if (other->IntersectsPoint(v, -tolerance)) return true;
        for (const Vec3& v : other->vertices)
            if (IntersectsPoint(v, -tolerance)) return true;
        for (const auto& e : edges)
            if (other->IntersectsLine(vertices[std::size_t(e->a)], vertices[std::size_t(e->b)], tolerance)) return true;
        for (const auto& e : other->edges)
            if (IntersectsLine(other->vertices[std::size_t(e->a)], other->vertices[std::size_t(e->b)], 0.001f)) return true;
        return false;
    }

    bool ConvexHull::Pick(const Vec3& start, const Vec3& end, PickInfo& result, bool shadowpick) const
    {
        const Vec3 v = end - start;
        for (std::size_t i = 0; i < faces.size(); ++i)
        {
            const auto& f = faces[i];
            if (f->hidden) continue;
            const auto& material = f->materials[0];
            if (material && !material->GetPickMode()) continue;
            if (shadowpick && material && !material->GetShadow()) continue;
            const Plane& plane = f->plane;
            // From the front to the back of the plane, within the segment.
            if (!(plane.DistanceToPoint(start) >= 0.0f && plane.DistanceToPoint(end) <= 0.0f)) continue;
            const float den = plane.GetNormal().Dot(v);
            if (std::fabs(den) < 0.0001f) continue;
            const float t = -plane.DistanceToPoint(start) / den;
            if (t < 0.0f || t > 1.0f) continue;
            const Vec3 crossing = start + v * t;
            bool inside = true;
            for (std::size_t j = 0; j < faces.size() && inside; ++j)
                if (j != i && faces[j]->plane.DistanceToPoint(crossing) > 0.0001f) inside = false;
            if (!inside) continue;
            result.position = crossing;
            result.normal = plane.GetNormal();
            result.face = f;
            return true;
        }
        return false;
    }
}
