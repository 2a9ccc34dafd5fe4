/*
 * Sweeps a sphere, or a point when the radius is 0, along a segment against one triangle and keeps
 * the nearest contact in a running hit. CollisionPlanes::Of prepares the face and edge planes,
 * SweepTriangle tries the face and then the edges with their corners, and Record decides whether a
 * candidate replaces the stored one. The hit's t is both result and limit, so one CollisionHit
 * handed through many triangles ends with the nearest contact.
 */
#include "Graphics/CollisionRecords.h"

#include <algorithm>
#include <cmath>

namespace Korvelund
{
    namespace
    {
        // Multiplies by 1 / length: a zero vector gives NaNs, which the callers rule out.
        Vec3 Unit(const Vec3& v)
        {
            const float s = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            return Vec3(v.x * s, v.y * s, v.z * s);
        }

        float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

        Vec3 Cross(const Vec3& a, const Vec3& b)
        {
            return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
        }

        struct PlaneRecord
        {
            Vec3 normal;
            float d = 0.0f;
            float Distance(const Vec3& p) const { return Dot(normal, p) + d; }
        };

        PlaneRecord PlaneThrough(const Vec3& a, const Vec3& b, const Vec3& c)
        {
            PlaneRecord p;
            p.normal = Unit(Cross(b - a, c - a));
            p.d = -Dot(p.normal, a);
            return p;
        }

        bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

        // The smaller root of a t² + b t + c, or false without a real one.
        bool SmallerRoot(float a, float b, float c, float& t)
        {
            const float disc = b * b - 4.0f * a * c;
            if (disc < 0.0f) return false;
            const float s = std::sqrt(disc);
            // Callers must rule out a == 0 first. With a = 1, b = -6, c = 8 the discriminant is 4
            // and the roots are 2 and 4, so t becomes 2.
            t = std::min((-b - s) * 0.5f / a, (s - b) * 0.5f / a);
            return true;
        }
    }

    void CollisionBox::Widen(const Vec3& p)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            // std::min and std::max keep their first argument when the comparison fails, so a NaN
            // coordinate leaves the box as it was; swapping the arguments would let it in.
            min[axis] = std::min(min[axis], p[axis]);
            max[axis] = std::max(max[axis], p[axis]);
        }
    }

    bool CollisionBox::Overlaps(const CollisionBox& b) const
    {
        // An empty box fails here against every box, because its max of -inf cannot reach its min
        // of +inf.
        for (int axis = 0; axis < 3; ++axis)
            if (!(std::min(max[axis], b.max[axis]) >= std::max(min[axis], b.min[axis]))) return false;
        return true;
    }

    CollisionTransform CollisionTransform::Inverse() const
    {
        const float det = Dot(i, Cross(j, k));
        const float s = 1.0f / det;
        // Rows of the inverse are the columns of the adjugate.
        const Vec3 ci = Cross(j, k), cj = Cross(k, i), ck = Cross(i, j);
        CollisionTransform r;
        r.i = Vec3(ci.x, cj.x, ck.x) * s;
        r.j = Vec3(ci.y, cj.y, ck.y) * s;
        r.k = Vec3(ci.z, cj.z, ck.z) * s;
        // Undoes the translation in the inverse's own axes: a scale of 2 with translation (4, 0,
        // 0) inverts to a scale of 0.5 with translation (-2, 0, 0).
        r.translation = -(r.i * translation.x + r.j * translation.y + r.k * translation.z);
        return r;
    }

    CollisionBox CollisionTransform::TransformBox(const CollisionBox& box) const
    {
        CollisionBox r;
        for (int corner = 0; corner < 8; ++corner)
        {
            // Bits 0, 1 and 2 of corner choose max over min for x, y and z: corner 5 is max x, min
            // y, max z.
            const Vec3 p((corner & 1) ? box.max[0] : box.min[0], (corner & 2) ? box.max[1] : box.min[1],
                         (corner & 4) ? box.max[2] : box.min[2]);
            r.Widen(Apply(p));
        }
        return r;
    }

    bool CollisionHit::Record(const CollisionRay& ray, float tt, const Vec3& m)
    {
        // An equal t passes, so of two contacts at the same t the later one tested is kept.
        if (tt > t) return false;
        if (Dot(ray.displacement, m) >= 0.0f) return false;
        const Vec3 at = ray.start + ray.displacement * tt;
        // The difference equals -tt times the displacement along m, so it is negative only for a
        // contact behind the start. Up to 0.001 units behind is accepted, which lets a sphere
        // resting slightly inside a surface still hit it; t can then end up below 0.
        if (Dot(ray.start, m) - Dot(at, m) < -0.001f) return false;
        t = tt;
        normal = m;
        return true;
    }

    CollisionPlanes CollisionPlanes::Of(const Vec3& a, const Vec3& b, const Vec3& c)
    {
        CollisionPlanes planes;
        const PlaneRecord face = PlaneThrough(a, b, c);
        planes.normal = face.normal;
        planes.d = face.d;
        // Zero area: the normal is not a number (or not finite), and no test may trust it.
        planes.finite = Finite(face.normal);
        if (!planes.finite) return planes;
        // Each edge plane contains its edge and the face normal, so height above the face does not
        // affect its sign. For a = (0,0,0), b = (1,0,0), c = (0,1,0) the face normal is +z and the
        // plane of edge ab gets normal +y, towards c.
        const PlaneRecord edges[3] = {PlaneThrough(a + face.normal, b, a), PlaneThrough(b + face.normal, c, b),
                                      PlaneThrough(c + face.normal, a, c)};
        for (int e = 0; e < 3; ++e)
        {
            planes.edgenormal[e] = edges[e].normal;
            planes.edged[e] = edges[e].d;
        }
        return planes;
    }

    bool CollisionHit::SweepTriangle(const CollisionRay& ray, float r, const Vec3& a, const Vec3& b, const Vec3& c)
    {
        return SweepTriangle(ray, r, a, b, c, CollisionPlanes::Of(a, b, c));
    }

    bool CollisionHit::SweepTriangle(const CollisionRay& ray, float r, const Vec3& a, const Vec3& b, const Vec3& c,
                                     const CollisionPlanes& planes)
    {
        if (!planes.finite) return false;
        const Vec3& n = planes.normal;
        const Vec3& S = ray.start;
        const Vec3& D = ray.displacement;
        const float nd = Dot(n, D);
        if (!(nd < 0.0f)) return false;
        // The parameter at which the centre is r above the face plane: height 3, radius 1 and nd =
        // -4 give 0.5.
        const float tt = -(Dot(n, S) + planes.d - r) / nd;
        // The sphere cannot touch an edge or corner before it reaches the plane, so a late plane
        // contact rules out those too.
        if (tt > t) return false;
        const Vec3 p = S + D * tt;
        if (Dot(planes.edgenormal[0], p) + planes.edged[0] >= 0.0f && Dot(planes.edgenormal[1], p) + planes.edged[1] >= 0.0f &&
            Dot(planes.edgenormal[2], p) + planes.edged[2] >= 0.0f)
            return Record(ray, tt, n);
        if (!(r > 0.0f)) return false;
        bool hit = SweepEdge(a, b, n, planes.edgenormal[0], ray, r);
        // The call stands left of || so that it runs even after an earlier edge hit; a later edge
        // may be nearer.
        hit = SweepEdge(b, c, n, planes.edgenormal[1], ray, r) || hit;
        hit = SweepEdge(c, a, n, planes.edgenormal[2], ray, r) || hit;
        return hit;
    }

    // Works in the frame of inward normal, edge direction and face normal with p as origin. It
    // first meets an endless cylinder of radius r around the edge, then looks at s, the contact's
    // position along the edge, to tell edge from corner.
    bool CollisionHit::SweepEdge(const Vec3& p, const Vec3& q, const Vec3& n, const Vec3& ein, const CollisionRay& ray,
                                 float r)
    {
        const Vec3 edge = q - p;
        const Vec3 eaxis = Unit(edge);
        const Vec3 rel = ray.start - p;
        const Vec3& D = ray.displacement;
        const float oi = Dot(ein, rel), oe = Dot(eaxis, rel), on = Dot(n, rel);
        const float di = Dot(ein, D), de = Dot(eaxis, D), dn = Dot(n, D);
        float a = di * di + dn * dn;
        if (a == 0.0f) return false;
        float tt = 0.0f;
        if (!SmallerRoot(a, 2.0f * (oi * di + on * dn), oi * oi + on * on - r * r, tt)) return false;
        if (tt > t) return false;
        const float s = oe + de * tt;
        // Past q the contact belongs to the edge that starts there, which tests that corner as its
        // own p.
        if (s > std::sqrt(Dot(edge, edge))) return false;
        Vec3 local;
        if (s >= 0.0f)
            local = Vec3(oi + di * tt, 0.0f, on + dn * tt);
        else
        {
            // Before p the cylinder does not count; the sweep is solved again against a sphere of
            // radius r around p, now with the component along the edge.
            a = Dot(D, D);
            if (a == 0.0f) return false;
            if (!SmallerRoot(a, 2.0f * (oi * di + oe * de + on * dn), oi * oi + oe * oe + on * on - r * r, tt))
                return false;
            if (tt > t) return false;
            local = Vec3(oi + di * tt, oe + de * tt, on + dn * tt);
        }
        const Vec3 m = Unit(ein * local.x + eaxis * local.y + n * local.z);
        // NaNs pass the comparisons above, since each of them is false for NaN; this is where they
        // are stopped.
        if (!Finite(m)) return false;
        return Record(ray, tt, m);
    }
}
