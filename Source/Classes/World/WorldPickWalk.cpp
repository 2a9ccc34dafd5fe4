#include "World/WorldPickWalk.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "Graphics/PickInfo.h"
#include "Math/Detail/BoxMath.h"
#include "World/OctreeNode.h"

namespace Korvelund
{
    namespace
    {
        constexpr float Infinity = std::numeric_limits<float>::infinity();
        // Node tests keep a margin in the segment's parameter: a node is only ever let in too
        // often, never cut off where the segment grazes it.
        constexpr float Margin = 1e-5f;

        struct Span
        {
            float in, out;
        };

        // Candidates of every node being walked, one run per node (a nested pick, from a filter,
        // adds its runs above).
        thread_local std::vector<std::shared_ptr<Entity>> scratch;

        // Drops the node's run however its walk ends.
        struct Truncate
        {
            std::size_t base;
            bool done = false;
            void Release()
            {
                if (!done) scratch.resize(base);
                done = true;
            }
            ~Truncate() { Release(); }
        };

        class Walk
        {
        public:
            Walk(const Vec3& a, const Vec3& b, PickInfo& r, float radius, bool closest, const PickFilter& filter,
                 const std::shared_ptr<Object>& extra)
                : p0(a), end(b), direction(b - a), result(r), radius(radius), closest(closest), filter(filter), extra(extra),
                  segment(a, b), widen(radius)
            {
                for (int k = 0; k < 3; ++k)
                {
                    inverse[k] = 1.0f / direction[k];
                    reach[k] = inverse[k];
                    // Children are taken nearest first: flip each axis the segment runs down.
                    if (direction[k] < 0.0f) order |= 4 >> k;
                }
                lengthsquared = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
            }

            bool found = false;

            // True when the walk is over (a first hit, or a closest hit at the start).
            bool Node(Core::OctreeNode& node)
            {
                if (Entities(node)) return true;
                const Aabb& b = node.bounds;
                // The two halves of the node on each axis, as ChildBox makes them.
                Span halves[3][2];
                for (int k = 0; k < 3; ++k)
                {
                    const float half = (b.max[k] - b.min[k]) * 0.5f;
                    const float mid = b.min[k] + half;
                    halves[k][0] = Axis(k, b.min[k], mid);
                    halves[k][1] = Axis(k, mid, mid + half);
                }
                Core::OctreeNode* met[8];
                int count = 0;
                for (int n = 0; n < 8; ++n)
                {
                    const int c = n ^ order;
                    Core::OctreeNode* child = node.children[std::size_t(c)].get();
                    if (!child) continue;
                    const Span& x = halves[0][(c >> 2) & 1];
                    const Span& y = halves[1][(c >> 1) & 1];
                    const Span& z = halves[2][c & 1];
                    const float in = std::max(std::max(x.in, y.in), std::max(z.in, 0.0f));
                    const float out = std::min(std::min(x.out, y.out), std::min(z.out, limit));
                    if (!(in <= out + Margin)) continue;
                    // The lines the visit reads, fetched for every child before the first is walked.
                    __builtin_prefetch(&child->bounds);
                    __builtin_prefetch(&child->entities);
                    __builtin_prefetch(&child->children);
                    __builtin_prefetch(&child->counts);
                    met[count++] = child;
                }
                for (int n = 0; n < count; ++n)
                {
                    // A closer hit may have cut this child off since.
                    const auto& c = met[n]->counts;
                    // Every listed entity counts in its class up the tree: nothing below.
                    if (c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 0 && c[4] == 0) continue;
                    if (n > 0 && found && !Reaches(met[n]->bounds)) continue;
                    if (Node(*met[n])) return true;
                }
                return false;
            }

        private:
            Vec3 p0, end, direction;
            PickInfo& result;
            float radius;
            bool closest;
            const PickFilter& filter;
            const std::shared_ptr<Object>& extra;
            // The current segment p0-end for entity boxes, as the octree's own pick tests them.
            Detail::SegmentSlabs<Vec3> segment;
            Vec3 widen;
            float inverse[3];
            // 1 / (end - p0) per axis.
            float reach[3];
            int order = 0;
            float lengthsquared = 0.0f;
            // How far along p0-p1 the current segment reaches.
            float limit = 1.0f;

            // The parameters of p0-p1 between the planes lo - radius and hi + radius of an axis.
            Span Axis(int k, float lo, float hi) const
            {
                lo -= radius;
                hi += radius;
                if (direction[k] == 0.0f) return p0[k] >= lo && p0[k] <= hi ? Span{-Infinity, Infinity} : Span{Infinity, -Infinity};
                const float t1 = (lo - p0[k]) * inverse[k], t2 = (hi - p0[k]) * inverse[k];
                return t1 < t2 ? Span{t1 - Margin, t2 + Margin} : Span{t2 - Margin, t1 + Margin};
            }

            bool Reaches(const Aabb& b) const
            {
                float in = 0.0f, out = limit;
                for (int k = 0; k < 3; ++k)
                {
                    const Span s = Axis(k, b.min[k], b.max[k]);
                    in = std::max(in, s.in);
                    out = std::min(out, s.out);
                }
                return in <= out + Margin;
            }

            bool Meets(const Aabb& b) const { return segment.Meets(b.min - widen, b.max + widen); }

            // A quick test that lets in every box Meets lets in (and a few more).
            bool MayMeet(const Aabb& b) const
            {
                float in = 0.0f, out = 1.0f;
                for (int k = 0; k < 3; ++k)
                {
                    const float lo = b.min[k] - radius, hi = b.max[k] + radius;
                    if (end[k] == p0[k])
                    {
                        if (p0[k] < lo - Margin || p0[k] > hi + Margin) return false;
                        continue;
                    }
                    const float t1 = (lo - p0[k]) * reach[k], t2 = (hi - p0[k]) * reach[k];
                    in = std::max(in, std::min(t1, t2));
                    out = std::min(out, std::max(t1, t2));
                }
                return in <= out + 4.0f * Margin;
            }

            // The hit shortens the segment when only the closest counts; true ends the walk.
            bool Hit()
            {
                found = true;
                if (!closest) return true;
                end = result.position;
                if (end == p0) return true;
                segment = Detail::SegmentSlabs<Vec3>(p0, end);
                const Vec3 d = end - p0;
                for (int k = 0; k < 3; ++k) reach[k] = 1.0f / d[k];
                const float along = lengthsquared > 0.0f ? (d.x * direction.x + d.y * direction.y + d.z * direction.z) / lengthsquared : 1.0f;
                limit = std::min(limit, along);
                return false;
            }

            bool Entities(Core::OctreeNode& node)
            {
                for (auto& list : node.entities)
                {
                    if (list.empty()) continue;
                    // The list may change under a pick hook: take the candidates first. The
                    // segment only shortens, so this keeps every entity it can still reach.
                    const std::size_t base = scratch.size();
                    Truncate truncate{base};
                    for (const auto& entry : list)
                    {
                        if (!MayMeet(entry.box) || !Meets(entry.box) || entry.entity.expired()) continue;
                        Entity* e = entry.raw;
                        if (e->boundsdirty) e->UpdateBounds(BOUNDS_RECURSIVE);
                        if (!Meets(e->recursivebounds)) continue;
                        if (auto live = entry.entity.lock()) scratch.push_back(std::move(live));
                    }
                    bool over = false;
                    for (std::size_t i = base; i < scratch.size() && !over; ++i)
                    {
                        // Held here: a nested pick may grow the scratch list under this one.
                        const std::shared_ptr<Entity> e = scratch[i];
                        if (e->boundsdirty) e->UpdateBounds(BOUNDS_RECURSIVE);
                        if (!Meets(e->recursivebounds)) continue;
                        if (e->Pick(p0, end, result, radius, closest, filter, extra, true) && Hit()) over = true;
                    }
                    truncate.Release();
                    if (over) return true;
                }
                return false;
            }
        };
    }

    bool PickOctree(Core::OctreeNode& root, const Vec3& p0, const Vec3& p1, PickInfo& result, float radius, bool closest,
                    const PickFilter& filter, const std::shared_ptr<Object>& extra)
    {
        Walk walk(p0, p1, result, radius, closest, filter, extra);
        walk.Node(root);
        return walk.found;
    }
}
