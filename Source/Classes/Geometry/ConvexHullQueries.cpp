// Point, box, plane, segment and hull tests of a convex hull, and picks through its faces. The
// face planes point outwards: a point is inside when no plane is in front of it.
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
        // The face planes four at a time (x, y, z, d of four planes), gathered on the stack for one
        // query. Each lane computes ((x·px + y·py) + z·pz) + d in single precision, as the plain
        // loop does, so every comparison gives the same answer. Lanes after the last face hold
        // (0, 0, 0, -inf), which no point is in front of.
        struct PlaneBlocks
        {
            static constexpr std::size_t MaxBlocks = 8;
            alignas(16) float x[MaxBlocks][4], y[MaxBlocks][4], z[MaxBlocks][4], d[MaxBlocks][4];
            std::size_t blocks = 0, planes = 0;

            // False for a hull with more faces than the blocks hold.
            bool Gather(const std::vector<std::shared_ptr<Face>>& faces)
            {
                planes = faces.size();
                if (planes > MaxBlocks * 4) return false;
                blocks = (planes + 3) / 4;
                static_assert(sizeof(Plane) == 4 * sizeof(float));
                const __m128 pad = _mm_set_ps(-std::numeric_limits<float>::infinity(), 0.0f, 0.0f, 0.0f);
                for (std::size_t b = 0; b < blocks; ++b)
                {
                    __m128 row[4];
                    for (std::size_t k = 0; k < 4; ++k)
                    {
                        const std::size_t i = b * 4 + k;
                        row[k] = i < planes ? _mm_loadu_ps(&faces[i]->plane.x) : pad;
                    }
                    _MM_TRANSPOSE4_PS(row[0], row[1], row[2], row[3]);
                    _mm_store_ps(x[b], row[0]);
                    _mm_store_ps(y[b], row[1]);
                    _mm_store_ps(z[b], row[2]);
                    _mm_store_ps(d[b], row[3]);
                }
                return true;
            }

            Plane Get(std::size_t i) const { return Plane(x[i / 4][i % 4], y[i / 4][i % 4], z[i / 4][i % 4], d[i / 4][i % 4]); }

            __m128 Distance(std::size_t b, __m128 px, __m128 py, __m128 pz) const
            {
                const __m128 s = _mm_add_ps(_mm_mul_ps(_mm_load_ps(x[b]), px), _mm_mul_ps(_mm_load_ps(y[b]), py));
                return _mm_add_ps(_mm_add_ps(s, _mm_mul_ps(_mm_load_ps(z[b]), pz)), _mm_load_ps(d[b]));
            }

            // No plane farther than margin from the point, as the plain point test; skip names one
            // plane left out (or none).
            bool Inside(float px, float py, float pz, float margin, std::size_t skip = std::size_t(-1)) const
            {
                const __m128 X = _mm_set1_ps(px), Y = _mm_set1_ps(py), Z = _mm_set1_ps(pz), M = _mm_set1_ps(margin);
                for (std::size_t b = 0; b < blocks; ++b)
                {
                    int out = _mm_movemask_ps(_mm_cmpgt_ps(Distance(b, X, Y, Z), M));
                    if (skip / 4 == b) out &= ~(1 << (skip % 4));
                    if (out) return false;
                }
                return true;
            }

            // Whether some corner of the box is inside every plane: the eight corners four at a
            // time against each plane.
            bool AnyCornerInside(const Aabb& box) const
            {
                const Vec3 &lo = box.min, &hi = box.max;
                // Corners 0-3 then 4-7 in the order of Corners.
                const __m128 cx = _mm_set_ps(hi.x, lo.x, hi.x, lo.x);
                const __m128 cz = _mm_set_ps(hi.z, hi.z, lo.z, lo.z);
                const __m128 ylo = _mm_set1_ps(lo.y), yhi = _mm_set1_ps(hi.y), zero = _mm_setzero_ps();
                __m128 out0 = zero, out1 = zero;
                for (std::size_t i = 0; i < planes; ++i)
                {
                    const std::size_t b = i / 4, k = i % 4;
                    const __m128 nx = _mm_set1_ps(x[b][k]), ny = _mm_set1_ps(y[b][k]), nz = _mm_set1_ps(z[b][k]);
                    const __m128 nd = _mm_set1_ps(d[b][k]);
                    const __m128 xz = _mm_mul_ps(nx, cx), zz = _mm_mul_ps(nz, cz);
                    const __m128 v0 = _mm_add_ps(_mm_add_ps(_mm_add_ps(xz, _mm_mul_ps(ny, ylo)), zz), nd);
                    const __m128 v1 = _mm_add_ps(_mm_add_ps(_mm_add_ps(xz, _mm_mul_ps(ny, yhi)), zz), nd);
                    out0 = _mm_or_ps(out0, _mm_cmpgt_ps(v0, zero));
                    out1 = _mm_or_ps(out1, _mm_cmpgt_ps(v1, zero));
                    if (_mm_movemask_ps(_mm_and_ps(out0, out1)) == 0xF) return false;
                }
                return _mm_movemask_ps(_mm_and_ps(out0, out1)) != 0xF;
            }

            // The plain segment test of IntersectsLine after its bounds step.
            bool Segment(const Vec3& p0, const Vec3& p1, float tolerance) const
            {
                if (Inside(p0.x, p0.y, p0.z, -tolerance) || Inside(p1.x, p1.y, p1.z, -tolerance)) return true;
                const Vec3 v = p1 - p0;
                for (std::size_t i = 0; i < planes; ++i)
                {
                    const Plane plane = Get(i);
                    const float den = plane.GetNormal().Dot(v);
                    if (std::fabs(den) < 0.0001f) continue;
                    const float t = -plane.DistanceToPoint(p0) / den;
                    if (t < -tolerance || t > 1.0f + tolerance) continue;
                    const Vec3 crossing = p0 + v * t;
                    if (Inside(crossing.x, crossing.y, crossing.z, tolerance, i)) return true;
                }
                return false;
            }
        };
#endif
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
        // Per plane, the corner farthest in front: x from max where the normal's x is 0 or above,
        // and so on. Rounding keeps each product and sum monotonic, so no other corner has a
        // larger distance unless its distance is NaN (which the plain loop counts as inside). Only
        // a NaN distance at that corner (from an infinity) sends the plane through all corners.
        const Vec3 &lo = box.min, &hi = box.max;
        for (const auto& f : faces)
        {
            const Plane& p = f->plane;
            const float v = p.x * (p.x >= 0.0f ? hi.x : lo.x) + p.y * (p.y >= 0.0f ? hi.y : lo.y) +
                            p.z * (p.z >= 0.0f ? hi.z : lo.z) + p.d;
            if (v > 0.0f) return false;
            if (v != v)
                for (unsigned k = 0; k < 8; ++k)
                    if (p.DistanceToPoint(k & 1 ? hi.x : lo.x, k & 4 ? hi.y : lo.y, k & 2 ? hi.z : lo.z) > 0.0f) return false;
        }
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
#if defined(__SSE2__)
        if (PlaneBlocks p; p.Gather(faces)) return p.Segment(p0, p1, tolerance);
#endif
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

    namespace
    {
        // IntersectsAabb after its bounds step, out of line: most boxes end at the bounds, and
        // then nothing of this function's frame is set up.
        [[gnu::noinline]] bool MeetsAabb(const ConvexHull& h, const Aabb& box)
        {
            // The centre's distances once, against the radius and against 0.
            const Vec3& c = box.center;
            bool beyond = false;
            for (const auto& f : h.faces)
            {
                const float v = f->plane.DistanceToPoint(c.x, c.y, c.z);
                if (v > box.radius) return false;
                beyond |= v > 0.0f;
            }
            if (!beyond) return true;
            const float x0 = box.min.x, y0 = box.min.y, z0 = box.min.z, x1 = box.max.x, y1 = box.max.y, z1 = box.max.z;
            const Vec3 boxedges[12][2] = {
                {{x0, y0, z0}, {x1, y0, z0}}, {{x1, y0, z0}, {x1, y0, z1}}, {{x1, y0, z1}, {x0, y0, z1}}, {{x0, y0, z1}, {x0, y0, z0}},
                {{x0, y1, z0}, {x1, y1, z0}}, {{x1, y1, z0}, {x1, y1, z1}}, {{x1, y1, z1}, {x0, y1, z1}}, {{x0, y1, z1}, {x0, y1, z0}},
                {{x0, y0, z0}, {x0, y1, z0}}, {{x1, y0, z0}, {x1, y1, z0}}, {{x0, y0, z1}, {x0, y1, z1}}, {{x1, y0, z1}, {x1, y1, z1}},
            };
#if defined(__SSE2__)
            if (PlaneBlocks p; p.Gather(h.faces))
            {
                if (p.AnyCornerInside(box)) return true;
                for (const Vec3& v : h.vertices)
                    if (box.IntersectsPoint(v, 0.0f)) return true;
                for (const auto& e : boxedges)
                    if (h.bounds.IntersectsLine(e[0], e[1], -0.001f) && p.Segment(e[0], e[1], 0.001f)) return true;
                for (const auto& e : h.edges)
                    if (box.IntersectsLine(h.vertices[std::size_t(e->a)], h.vertices[std::size_t(e->b)], 0.0f)) return true;
                return false;
            }
#endif
            for (unsigned k = 0; k < 8; ++k)
                if (h.IntersectsPoint(k & 1 ? x1 : x0, k & 4 ? y1 : y0, k & 2 ? z1 : z0, 0.0f)) return true;
            for (const Vec3& v : h.vertices)
                if (box.IntersectsPoint(v, 0.0f)) return true;
            for (const auto& e : boxedges)
                if (h.IntersectsLine(e[0], e[1], 0.001f)) return true;
            for (const auto& e : h.edges)
                if (box.IntersectsLine(h.vertices[std::size_t(e->a)], h.vertices[std::size_t(e->b)], 0.0f)) return true;
            return false;
        }
    }

    bool ConvexHull::IntersectsAabb(const Aabb& box) const
    {
        // The bounds step without a branch per axis (random boxes mispredict them).
        const Vec3 &lo = bounds.min, &hi = bounds.max;
        const bool near = (box.min.x <= hi.x) & (box.max.x >= lo.x) & (box.min.y <= hi.y) & (box.max.y >= lo.y) &
                          (box.min.z <= hi.z) & (box.max.z >= lo.z);
        return near && MeetsAabb(*this, box);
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
