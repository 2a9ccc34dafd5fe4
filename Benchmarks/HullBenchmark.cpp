// Convex hull queries and builds against outside peers: IntersectsAabb and ContainsAabb of an
// 8-vertex frustum hull over a million boxes against the same plane tests written with glm,
// and the hull of 100,000 points against qhull in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include <glm/glm.hpp>

// Times the engine's hull code and its two peers on shared input. Frustum builds the query hull,
// and GlmHull copies the planes, vertices, edges and bounds out of it, so both box tests judge the
// same shape. TestBoxes and Cloud each fill a static list on first use, before the timed loop of
// the benchmark that asks, and hand the same data to both sides of a pair. The box loops add up
// their hits and pass the sum to DoNotOptimize, so the compiler cannot drop the tests.
extern "C"
{
#include <libqhull_r/qhull_ra.h>
}

#include "Geometry/ConvexHull.h"
#include "Geometry/Face.h"

using namespace Korvelund;

namespace
{
    constexpr int Boxes = 1000000;

    // A view frustum: near plane 1 wide at z = 1, far plane 100 wide at z = 100.
    std::shared_ptr<Core::ConvexHull> Frustum()
    {
        // The box supplies the faces and edges, and only its corner positions are replaced below.
        // The new corners therefore have to follow the box's own vertex order, or its faces would
        // join the wrong points: a ring of four at low y, then the same ring at high y.
        auto hull = Core::CreateBoxConvexHull(1, 1, 1);
        const float n = 0.5f, f = 50.0f;
        const std::array<Vec3, 8> corners{Vec3(-n, -n, 1), Vec3(n, -n, 1), Vec3(f, -f, 100), Vec3(-f, -f, 100),
                                          Vec3(-n, n, 1),  Vec3(n, n, 1),  Vec3(f, f, 100),  Vec3(-f, f, 100)};
        for (int i = 0; i < 8; ++i) hull->vertices[std::size_t(i)] = corners[std::size_t(i)];
        hull->Update();
        hull->OrientFaces();
        return hull;
    }

    const std::vector<Aabb>& TestBoxes()
    {
        // The fixed seed and the static list give both sides of a comparison the same boxes within
        // a run.
        static const std::vector<Aabb> boxes = [] {
            std::mt19937 random(7);
            std::uniform_real_distribution<float> at(-120.0f, 120.0f), size(0.1f, 8.0f);
            std::vector<Aabb> out;
            out.reserve(Boxes);
            for (int i = 0; i < Boxes; ++i)
            {
                // Centres lie within 120 of the axis in x and y and from -10 to 110 in z, a little
                // past both ends of the frustum. h is a half size, so a box is 0.2 to 16 wide; the
                // mix holds boxes inside, outside and across the planes.
                Vec3 c(at(random), at(random), at(random) * 0.5f + 50.0f), h(size(random), size(random), size(random));
                out.emplace_back(c - h, c + h);
            }
            return out;
        }();
        return boxes;
    }

    // The same hull and tests in glm's types: planes (normal, d), vertices and edges.
    struct GlmHull
    {
        std::vector<glm::vec4> planes;
        std::vector<glm::vec3> vertices;
        std::vector<std::array<int, 2>> edges;
        glm::vec3 lo, hi;

        // Copies everything by value, so the source hull may be gone once the constructor returns.
        explicit GlmHull(const Core::ConvexHull& h)
        {
            for (const auto& f : h.faces) planes.emplace_back(f->plane.x, f->plane.y, f->plane.z, f->plane.d);
            for (const Vec3& v : h.vertices) vertices.emplace_back(v.x, v.y, v.z);
            for (const auto& e : h.edges) edges.push_back({e->a, e->b});
            lo = glm::vec3(h.bounds.min.x, h.bounds.min.y, h.bounds.min.z);
            hi = glm::vec3(h.bounds.max.x, h.bounds.max.y, h.bounds.max.z);
        }
        // A point is outside a plane when dot(normal, p) + d is positive. A positive margin grows
        // the hull and a negative one shrinks it: with -0.001 the point must lie at least 0.001
        // behind every plane.
        bool Point(const glm::vec3& p, float margin) const
        {
            for (const glm::vec4& pl : planes)
                if (glm::dot(glm::vec3(pl), p) + pl.w > margin) return false;
            return true;
        }
        // Clips the segment a to b against the box one axis at a time, keeping the range t0 to t1
        // that is still inside. For a box from 0 to 1 in x and a segment from x = -1 to 3, u = 1/4
        // and v = 2/4, so t0 = 0.25 and t1 = 0.5. The segment misses once the range is empty.
        static bool BoxLine(const glm::vec3& lo, const glm::vec3& hi, const glm::vec3& a, const glm::vec3& b)
        {
            float t0 = 0.0f, t1 = 1.0f;
            const glm::vec3 d = b - a;
            for (int k = 0; k < 3; ++k)
            {
                // With no movement along this axis the division below would be by zero, so the
                // start point alone decides. Box edges take this branch on two of their three
                // axes.
                if (std::fabs(d[k]) < 1e-12f)
                {
                    if (a[k] < lo[k] || a[k] > hi[k]) return false;
                    continue;
                }
                float u = (lo[k] - a[k]) / d[k], v = (hi[k] - a[k]) / d[k];
                // A segment running towards lower values meets the high side first, so the two
                // crossings are put in order.
                if (u > v) std::swap(u, v);
                t0 = std::max(t0, u);
                t1 = std::min(t1, v);
                if (t0 > t1) return false;
            }
            return true;
        }
        bool Line(const glm::vec3& p0, const glm::vec3& p1, float tolerance) const
        {
            // The bounds are shrunk by the tolerance, so a segment that only grazes them is
            // rejected here.
            if (!BoxLine(lo + tolerance, hi - tolerance, p0, p1)) return false;
            // An end well inside settles it. Otherwise the segment can only enter through a face,
            // which the loop looks for.
            if (Point(p0, -tolerance) || Point(p1, -tolerance)) return true;
            const glm::vec3 v = p1 - p0;
            for (std::size_t i = 0; i < planes.size(); ++i)
            {
                const glm::vec3 n(planes[i]);
                const float den = glm::dot(n, v);
                if (std::fabs(den) < 0.0001f) continue;
                // Solves for the crossing with plane i. For the plane z = 1 with normal (0, 0, -1)
                // and d = 1, a start at z = 0 and v.z = 4, den is -4 and t is -1 / -4 = 0.25,
                // which is z = 1.
                const float t = -(glm::dot(n, p0) + planes[i].w) / den;
                if (t < -tolerance || t > 1.0f + tolerance) continue;
                const glm::vec3 c = p0 + v * t;
                bool inside = true;
                // The crossing lies on the face only if it is behind all the other planes. Plane i
                // is left out because the point is on it by construction.
                for (std::size_t j = 0; j < planes.size() && inside; ++j)
                    if (j != i && glm::dot(glm::vec3(planes[j]), c) + planes[j].w > tolerance) inside = false;
                if (inside) return true;
            }
            return false;
        }
        bool Contains(const glm::vec3& bl, const glm::vec3& bh) const
        {
            // A convex hull holds the box exactly when it holds all eight corners. The bits of i
            // pick each corner: 1 for x, 4 for y, 2 for z, so i = 5 is high x, high y, low z. A
            // corner lying on a plane counts as inside.
            for (int i = 0; i < 8; ++i)
                if (!Point(glm::vec3(i & 1 ? bh.x : bl.x, i & 4 ? bh.y : bl.y, i & 2 ? bh.z : bl.z), 0.0f)) return false;
            return true;
        }
        bool Intersects(const glm::vec3& bl, const glm::vec3& bh) const
        {
            // The tests run from cheap to costly, and each returns as soon as it is sure. The
            // comparisons are strict, so boxes that just touch the bounds go on to the later
            // tests.
            if (glm::any(glm::lessThan(hi, bl)) || glm::any(glm::greaterThan(lo, bh))) return false;
            const glm::vec3 c = (bl + bh) * 0.5f;
            // Half the diagonal is the radius of the sphere around the box; a centre farther than
            // that beyond one plane rules out contact. A 2 x 2 x 2 box has a radius of about 1.73.
            if (!Point(c, glm::length(bh - bl) * 0.5f)) return false;
            if (Point(c, 0.0f)) return true;
            for (int i = 0; i < 8; ++i)
                if (Point(glm::vec3(i & 1 ? bh.x : bl.x, i & 4 ? bh.y : bl.y, i & 2 ? bh.z : bl.z), 0.0f)) return true;
            for (const glm::vec3& v : vertices)
                if (glm::all(glm::greaterThanEqual(v, bl)) && glm::all(glm::lessThanEqual(v, bh))) return true;
            const glm::vec3 corner[8] = {{bl.x, bl.y, bl.z}, {bh.x, bl.y, bl.z}, {bh.x, bl.y, bh.z}, {bl.x, bl.y, bh.z},
                                         {bl.x, bh.y, bl.z}, {bh.x, bh.y, bl.z}, {bh.x, bh.y, bh.z}, {bl.x, bh.y, bh.z}};
            // Indices into corner: the ring at low y, the ring at high y, then the four uprights
            // joining them. Reordering corner means rewriting these pairs.
            const int boxedges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {3, 7}, {2, 6}};
            for (const auto& e : boxedges)
                if (Line(corner[e[0]], corner[e[1]], 0.001f)) return true;
            // Catches a slim hull that pierces the box through the middle of its faces: no corner
            // or vertex is inside the other shape and no box edge meets the hull.
            for (const auto& e : edges)
                if (BoxLine(bl, bh, vertices[std::size_t(e[0])], vertices[std::size_t(e[1])])) return true;
            return false;
        }
    };

    void HullIntersectsAabb(benchmark::State& state)
    {
        auto hull = Frustum();
        const auto& boxes = TestBoxes();
        int hits = 0;
        for (auto _ : state)
            for (const Aabb& b : boxes) hits += hull->IntersectsAabb(b);
        benchmark::DoNotOptimize(hits);
        state.SetItemsProcessed(state.iterations() * Boxes);
    }

    void GlmIntersectsAabb(benchmark::State& state)
    {
        // The copy is made before the loop, so only the queries and the conversion of each box to
        // glm types are timed.
        const GlmHull hull(*Frustum());
        const auto& boxes = TestBoxes();
        int hits = 0;
        for (auto _ : state)
            for (const Aabb& b : boxes)
                hits += hull.Intersects(glm::vec3(b.min.x, b.min.y, b.min.z), glm::vec3(b.max.x, b.max.y, b.max.z));
        benchmark::DoNotOptimize(hits);
        state.SetItemsProcessed(state.iterations() * Boxes);
    }

    void HullContainsAabb(benchmark::State& state)
    {
        auto hull = Frustum();
        const auto& boxes = TestBoxes();
        int hits = 0;
        for (auto _ : state)
            for (const Aabb& b : boxes) hits += hull->ContainsAabb(b);
        benchmark::DoNotOptimize(hits);
        state.SetItemsProcessed(state.iterations() * Boxes);
    }

    void GlmContainsAabb(benchmark::State& state)
    {
        const GlmHull hull(*Frustum());
        const auto& boxes = TestBoxes();
        int hits = 0;
        for (auto _ : state)
            for (const Aabb& b : boxes)
                hits += hull.Contains(glm::vec3(b.min.x, b.min.y, b.min.z), glm::vec3(b.max.x, b.max.y, b.max.z));
        benchmark::DoNotOptimize(hits);
        state.SetItemsProcessed(state.iterations() * Boxes);
    }

    const std::vector<Vec3>& Cloud()
    {
        static const std::vector<Vec3> points = [] {
            std::mt19937 random(11);
            std::uniform_real_distribution<float> c(-1.0f, 1.0f);
            std::vector<Vec3> out;
            // Draws from a cube and keeps what falls in the unit ball, about 52 percent, so some
            // 190,000 draws give the 100,000 points.
            while (out.size() < 100000)
            {
                Vec3 p(c(random), c(random), c(random));
                if (p.Length() <= 1.0f) out.push_back(p);
            }
            return out;
        }();
        return points;
    }

    void HullOfPoints(benchmark::State& state)
    {
        const auto& points = Cloud();
        for (auto _ : state) benchmark::DoNotOptimize(Core::CreateConvexHull(points));
        state.SetItemsProcessed(state.iterations() * std::int64_t(points.size()));
    }

    void QhullOfPoints(benchmark::State& state)
    {
        const auto& points = Cloud();
        // Lives outside the loop so that clear keeps its capacity; only the first pass pays for
        // growing it to 300,000 values.
        std::vector<coordT> coords;
        for (auto _ : state)
        {
            // qhull reads doubles: the conversion belongs to its cost, as the float copy to ours.
            coords.clear();
            for (const Vec3& p : points)
            {
                coords.push_back(p.x);
                coords.push_back(p.y);
                coords.push_back(p.z);
            }
            qhT qh_qh;
            qhT* qh = &qh_qh;
            // Checks that the qhull headers and the linked library agree on their struct sizes.
            // qh_zero must then clear the struct before its first use.
            QHULL_LIB_CHECK
            qh_zero(qh, stderr);
            char options[] = "qhull";
            // False tells qhull that the coordinates are not its to free, as the vector owns them.
            // The null output file means no results are printed.
            int failed = qh_new_qhull(qh, 3, int(points.size()), coords.data(), False, options, nullptr, stderr);
            benchmark::DoNotOptimize(failed);
            benchmark::DoNotOptimize(qh->num_vertices);
            int curlong = 0, totlong = 0;
            // Frees the long blocks first and then the short-block pools, the order qhull needs.
            // Doing it in each pass keeps memory flat and counts the release, as dropping the
            // engine's hull does in HullOfPoints.
            qh_freeqhull(qh, !qh_ALL);
            qh_memfreeshort(qh, &curlong, &totlong);
        }
        state.SetItemsProcessed(state.iterations() * std::int64_t(points.size()));
    }
}

BENCHMARK(HullIntersectsAabb)->Unit(benchmark::kMillisecond);
BENCHMARK(GlmIntersectsAabb)->Unit(benchmark::kMillisecond);
BENCHMARK(HullContainsAabb)->Unit(benchmark::kMillisecond);
BENCHMARK(GlmContainsAabb)->Unit(benchmark::kMillisecond);
BENCHMARK(HullOfPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(QhullOfPoints)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
