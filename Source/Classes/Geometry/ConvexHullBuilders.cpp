// Box, wedge, cone, cylinder and sphere hulls in their fixed vertex and face order, and the hull
// of a point cloud.
#include <cmath>
#include <initializer_list>
#include <string>

#include "Files/Console.h"
#include "Geometry/ConvexHull.h"
#include "Geometry/Detail/HullComputer.h"
#include "Geometry/Face.h"
#include "Platform/EngineModule.h"

namespace Korvelund::Core
{
    namespace
    {
        constexpr float TwoPi = 6.28318548f;
        constexpr float Pi = 3.14159274f;

        // Corners are stored in the order given. A smooth value of 0 leaves the face's smoothing
        // groups untouched.
        void AddFace(ConvexHull& hull, std::initializer_list<int> corners, std::uint32_t smooth = 0)
        {
            auto f = hull.AddFace();
            for (int c : corners) f->AddIndice(c);
            if (smooth) f->SetSmoothGroups(smooth);
        }

        // For outlines whose corner count is known only at run time, such as the base of a cone.
        void AddFace(ConvexHull& hull, const std::vector<int>& corners, std::uint32_t smooth = 0)
        {
            auto f = hull.AddFace();
            for (int c : corners) f->AddIndice(c);
            if (smooth) f->SetSmoothGroups(smooth);
        }

        // Update gives the hull planes and bounds before the faces are oriented. The edges are
        // then built a second time, so that a and b of each edge follow the corner order the faces
        // have after orienting.
        std::shared_ptr<ConvexHull> Finish(std::shared_ptr<ConvexHull> hull)
        {
            hull->Update();
            hull->OrientFaces();
            hull->BuildEdges();
            return hull;
        }

        // Appends n vertices at height y, with consecutive indices from the current vertex count
        // on. The last angle stops one step short of a full turn, so the first point is not
        // repeated. With n = 4, i = 1 is a quarter turn and lies at x 0, z depth / 2, apart from
        // rounding.
        void Ring(ConvexHull& hull, int n, float width, float y, float depth)
        {
            for (int i = 0; i < n; ++i)
            {
                const float a = (float(i) * (1.0f / float(n))) * TwoPi;
                hull.AddVertex(std::cos(a) * width * 0.5f, y, std::sin(a) * depth * 0.5f, 0.0f);
            }
        }
    }

    std::shared_ptr<ConvexHull> CreateBoxConvexHull(float width, float height, float depth)
    {
        auto hull = CreateConvexHull();
        const float hw = width * 0.5f, hh = height * 0.5f, hd = depth * 0.5f;
        const float nw = width * -0.5f, nh = height * -0.5f, nd = depth * -0.5f;
        // Vertices 0 to 3 form the bottom and 4 to 7 the top, with i + 4 straight above i. The
        // face lists rely on this order.
        for (const Vec3& v : {Vec3(nw, nh, nd), Vec3(hw, nh, nd), Vec3(hw, nh, hd), Vec3(nw, nh, hd), Vec3(nw, hh, nd),
                              Vec3(hw, hh, nd), Vec3(hw, hh, hd), Vec3(nw, hh, hd)})
            hull->AddVertex(v.x, v.y, v.z, 0.0f);
        // The order is bottom, top, low x, high x, low z, high z. Seen from outside, these lists
        // do not all turn the same way; the facing is left to OrientFaces in Finish.
        AddFace(*hull, {3, 2, 1, 0});
        AddFace(*hull, {4, 5, 6, 7});
        AddFace(*hull, {0, 3, 7, 4});
        AddFace(*hull, {1, 2, 6, 5});
        AddFace(*hull, {0, 1, 5, 4});
        AddFace(*hull, {6, 7, 3, 2});
        return Finish(hull);
    }

    std::shared_ptr<ConvexHull> CreateWedgeConvexHull(float width, float height, float depth)
    {
        auto hull = CreateConvexHull();
        const float hw = width * 0.5f, hh = height * 0.5f, hd = depth * 0.5f;
        const float nw = width * -0.5f, nh = height * -0.5f, nd = depth * -0.5f;
        // The base is 0 to 3 as in the box, but only the low x side has a top: 4 lies above 0 and
        // 5 above 3.
        for (const Vec3& v : {Vec3(nw, nh, nd), Vec3(hw, nh, nd), Vec3(hw, nh, hd), Vec3(nw, nh, hd), Vec3(nw, hh, nd),
                              Vec3(nw, hh, hd)})
            hull->AddVertex(v.x, v.y, v.z, 0.0f);
        AddFace(*hull, {3, 2, 1, 0});
        AddFace(*hull, {0, 3, 5, 4});
        // The slope, from the high x side of the base up to the top edge at low x.
        AddFace(*hull, {1, 2, 5, 4});
        AddFace(*hull, {0, 1, 4});
        AddFace(*hull, {3, 5, 2});
        return Finish(hull);
    }

    std::shared_ptr<ConvexHull> CreateConeConvexHull(float width, float height, float depth, int sides)
    {
        if (sides < 3) return nullptr;
        auto hull = CreateConvexHull();
        Ring(*hull, sides, width, height * -0.5f, depth);
        // The apex follows the ring, so its index equals sides.
        hull->AddVertex(0.0f, height * 0.5f, 0.0f, 0.0f);
        std::vector<int> base(static_cast<std::size_t>(sides));
        for (int i = 0; i < sides; ++i) base[std::size_t(i)] = i;
        AddFace(*hull, base);
        // With 4 sides the apex is 4 and the last triangle is 3, 0, 4. The sides share smoothing
        // group 1, while the base is left out of it.
        for (int k = 0; k < sides; ++k) AddFace(*hull, {k, (k + 1) % sides, sides}, 1);
        return Finish(hull);
    }

    std::shared_ptr<ConvexHull> CreateCylinderConvexHull(float width, float height, float depth, int sides)
    {
        if (sides < 3) return nullptr;
        auto hull = CreateConvexHull();
        const int n = sides;
        // Both rings use the same angles, so vertex n + i of the top lies straight above vertex i
        // of the bottom.
        Ring(*hull, n, width, height * -0.5f, depth);
        Ring(*hull, n, width, height * 0.5f, depth);
        std::vector<int> bottom(static_cast<std::size_t>(n)), top(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            bottom[std::size_t(i)] = i;
            top[std::size_t(i)] = n + i;
        }
        AddFace(*hull, bottom);
        AddFace(*hull, top);
        for (int m = 0; m < n; ++m)
        {
            const int next = (m + 1) % n;
            // For n = 3 and m = 2, next wraps to 0 and the quad is 2, 0, 3, 5.
            AddFace(*hull, {m, next, n + next, n + m}, 1);
        }
        return Finish(hull);
    }

    // Vertex 0 is the top pole, then come r - 1 rings of n vertices from top to bottom, then the
    // bottom pole. Below 4 segments r would be at most 1, leaving no ring between the poles.
    std::shared_ptr<ConvexHull> CreateSphereConvexHull(float width, float height, float depth, int segments)
    {
        if (segments < 4) return nullptr;
        auto hull = CreateConvexHull();
        const int n = segments, r = n / 2;
        hull->AddVertex(0.0f, height * 0.5f, 0.0f, 0.0f);
        for (int i = 1; i < r; ++i)
        {
            // The angle down from the top pole: its sine sets the size of the ring and its cosine
            // the height. With 8 segments r is 4, and ring 2 at half of Pi is the equator.
            const float t = (float(i) / float(r)) * Pi;
            for (int j = 0; j < n; ++j)
            {
                const float a = (float(j) * (1.0f / float(n))) * TwoPi;
                hull->AddVertex(std::cos(a) * std::sin(t) * width * 0.5f, std::cos(t) * height * 0.5f,
                                std::sin(a) * std::sin(t) * depth * 0.5f, 0.0f);
            }
        }
        // P is the index of the bottom pole and L the first vertex of the lowest ring. With 8
        // segments there are 3 rings, so P is 25 and L is 17.
        const int P = 1 + (r - 1) * n, L = P - n;
        hull->AddVertex(0.0f, height * -0.5f, 0.0f, 0.0f);
        // The last triangle of each cap wraps to the start of its ring: with 8 segments these are
        // 0, 8, 1 at the top and 25, 24, 17 at the bottom.
        for (int j = 1; j <= n; ++j) AddFace(*hull, {0, j, j == n ? 1 : j + 1}, 1);
        for (int v = L; v < P; ++v) AddFace(*hull, {P, v, v == P - 1 ? L : v + 1}, 1);
        // U is the first vertex of the upper ring of each band. With 4 segments there is one ring,
        // L is 1 and no quads are made.
        for (int U = 1; U < L; U += n)
            for (int j = 0; j < n; ++j)
            {
                const int next = (j + 1) % n;
                AddFace(*hull, {U + j, U + next, U + n + next, U + n + j}, 1);
            }
        return Finish(hull);
    }

    // Callers have to expect null: for no points, when the hull module cannot be had, when the
    // computation fails, or when its result is too small or names a vertex out of range.
    std::shared_ptr<ConvexHull> CreateConvexHull(const std::vector<Vec3>& points)
    {
        if (points.empty()) return nullptr;
        std::string error;
        const auto* computer = Platform::EngineModuleTable<Detail::HullComputer>("hull", error);
        if (!computer)
        {
            Print("Error: " + error);
            return nullptr;
        }
        std::vector<float> coordinates;
        coordinates.reserve(points.size() * 3);
        for (const Vec3& p : points)
        {
            coordinates.push_back(p.x);
            coordinates.push_back(p.y);
            coordinates.push_back(p.z);
        }
        std::vector<float> vertices;
        std::vector<std::vector<int>> faces;
        if (!computer->compute(coordinates.data(), int(points.size()), vertices, faces)) return nullptr;
        const std::size_t count = vertices.size() / 3;
        if (count < 4 || faces.size() < 4) return nullptr;
        auto hull = CreateConvexHull();
        // The negative distance turns merging off. The computed faces refer to vertices by
        // position, and one merged vertex would shift every index after it.
        for (std::size_t k = 0; k < count; ++k) hull->AddVertex(vertices[3 * k], vertices[3 * k + 1], vertices[3 * k + 2], -1.0f);
        for (const auto& corners : faces)
        {
            for (int c : corners)
                if (c < 0 || std::size_t(c) >= count) return nullptr;
            AddFace(*hull, corners);
        }
        // The new hull has no edges yet, so Update builds them along with the planes and bounds.
        hull->Update();
        hull->OrientFaces();
        return hull;
    }
}
