// Light cluster assignment: Core::LightDescriptor::AddToLightGrid for 16, 128 and 1,024 point
// and box lights in front of a 1280 x 720 camera with the default 16 x 8 x 24 grid, one camera
// list reset per pass, against a brute-force test of every light against every cell's six planes
// written with glm. AddToLightGrid fills the flat light grid and packs it into the cluster
// buffer (what the camera pass does); AddToLightGridCellMap fills the ordered cell map with the
// process cache of cell volumes. The second argument picks lights of radius 2 to 8 (0) or 0.5
// to 2 (1): the grid's cost follows the cells the lights reach, the brute force's does not.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include <glm/glm.hpp>

#include "Culling/CullingBuffer.h"
#include "Culling/CullingCamera.h"
#include "Culling/VisibilityList.h"
#include "Render/LightDescriptor.h"

using namespace Korvelund;

namespace
{
    const iVec3 Grid(16, 8, 24);

    // The moving camera's step: it turns a little one way, then back.
    void Sway(Culling::CullingCamera& camera, float& turn)
    {
        turn = turn > 0.0f ? -0.001f : 0.001f;
        camera.viewmatrix = Mat4(Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, turn, 0.0f), Vec3(1.0f, 1.0f, 1.0f));
    }

    std::shared_ptr<Culling::CullingCamera> MakeCamera(const Culling::CullingBuffer& buffer)
    {
        auto camera = std::make_shared<Culling::CullingCamera>();
        camera->sweptculling = false;
        camera->SetRange(0.1f, 200.0f);
        camera->UpdateFrustum(buffer);
        return camera;
    }

    // Point lights and (one in four) box lights scattered through the view, of radius 2 to 8
    // (range 0) or 0.5 to 2 (range 1).
    std::vector<Core::LightDescriptor> Lights(int count, int sizes)
    {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f), depth(2.0f, 190.0f);
        std::uniform_real_distribution<float> radius(sizes == 0 ? 2.0f : 0.5f, sizes == 0 ? 8.0f : 2.0f);
        std::vector<Core::LightDescriptor> lights;
        for (int i = 0; i < count; ++i)
        {
            Core::LightDescriptor d;
            const float z = depth(random);
            const Vec3 c(unit(random) * z * 1.7f, unit(random) * z, z);
            const float r = radius(random);
            d.lighttype = i % 4 == 3 ? 4 : 5;
            d.index = i;
            d.range = Vec2(0.1f, r);
            d.bounds.min = c - Vec3(r, r, r);
            d.bounds.max = c + Vec3(r, r, r);
            d.bounds.Update();
            d.matrix.t = Vec4(c.x, c.y, c.z, 1.0f);
            lights.push_back(d);
        }
        return lights;
    }

    // Third argument 1: the camera turns a little every pass, so every cell volume it reaches is
    // rebuilt in every pass; 0: a still camera, whose volumes stay current.
    void AddToLightGridCellMap(benchmark::State& state)
    {
        const Culling::CullingBuffer buffer(1280, 720);
        auto camera = MakeCamera(buffer);
        const auto lights = Lights(int(state.range(0)), int(state.range(1)));
        const bool moving = state.range(2) != 0;
        Culling::CameraVisibilityList list;
        Core::LightCellMap cellmap;
        auto& cache = Culling::LightGridCache();
        std::size_t entries = 0;
        float turn = 0.0f;
        for (auto _ : state)
        {
            if (moving) Sway(*camera, turn);
            list.Reset();
            cellmap.clear();
            for (const auto& d : lights) d.AddToLightGrid(*camera, buffer, cellmap, cache, Grid);
            entries = cellmap.size();
            benchmark::DoNotOptimize(entries);
        }
        state.counters["cells"] = double(entries);
    }

    // The camera pass's way: the flat grid, packed into the cluster buffer.
    void AddToLightGrid(benchmark::State& state)
    {
        const Culling::CullingBuffer buffer(1280, 720);
        auto camera = MakeCamera(buffer);
        const auto lights = Lights(int(state.range(0)), int(state.range(1)));
        const bool moving = state.range(2) != 0;
        Culling::CameraVisibilityList list;
        std::vector<std::int32_t> clusters;
        const std::size_t cells = std::size_t(Grid.x * Grid.y * Grid.z);
        std::size_t entries = 0;
        float turn = 0.0f;
        for (auto _ : state)
        {
            if (moving) Sway(*camera, turn);
            list.Reset();
            for (const auto& d : lights) d.AddToLightGrid(*camera, buffer, list.lightgrid, Grid);
            clusters.assign(cells + 1, -1);
            list.lightgrid.Pack(clusters);
            entries = list.lightgrid.CountCells();
            benchmark::DoNotOptimize(clusters.data());
        }
        state.counters["cells"] = double(entries);
    }

    struct CellPlanes
    {
        std::array<glm::vec4, 6> planes;
    };

    glm::vec4 PlaneThrough(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& inside)
    {
        glm::vec3 n = glm::normalize(glm::cross(b - a, c - a));
        float d = -glm::dot(n, a);
        if (glm::dot(n, inside) + d > 0.0f)
        {
            n = -n;
            d = -d;
        }
        return glm::vec4(n, d);
    }

    // Every cell's frustum from the camera's perspective projection (identity view).
    std::vector<CellPlanes> BuildCells(float aspect, float nearrange, float farrange)
    {
        std::vector<CellPlanes> cells;
        cells.reserve(std::size_t(Grid.x * Grid.y * Grid.z));
        const float t = 1.0f;
        auto corner = [&](float u, float v, float s) {
            const float d = std::max(std::pow(s, 1.0f / 0.55f) * farrange, nearrange);
            return glm::vec3((u - 0.5f) * 2.0f * t * d * aspect, 2.0f * t * (v - 0.5f) * d, d);
        };
        for (int x = 0; x < Grid.x; ++x)
            for (int y = 0; y < Grid.y; ++y)
                for (int z = 0; z < Grid.z; ++z)
                {
                    const float u0 = float(x) / Grid.x, u1 = float(x + 1) / Grid.x, v0 = float(y) / Grid.y, v1 = float(y + 1) / Grid.y;
                    const float s0 = float(z) / Grid.z, s1 = float(z + 1) / Grid.z;
                    const glm::vec3 a = corner(u0, v0, s0), b = corner(u1, v0, s0), c = corner(u1, v1, s0), d = corner(u0, v1, s0);
                    const glm::vec3 e = corner(u0, v0, s1), f = corner(u1, v0, s1), g = corner(u1, v1, s1), h = corner(u0, v1, s1);
                    const glm::vec3 inside = (a + g) * 0.5f;
                    CellPlanes p;
                    p.planes = {PlaneThrough(a, b, c, inside), PlaneThrough(e, f, g, inside), PlaneThrough(a, d, h, inside),
                                PlaneThrough(b, c, g, inside), PlaneThrough(a, b, f, inside), PlaneThrough(d, c, g, inside)};
                    cells.push_back(p);
                }
        return cells;
    }

    void BruteForceGlm(benchmark::State& state)
    {
        const auto lights = Lights(int(state.range(0)), int(state.range(1)));
        std::vector<std::vector<std::int32_t>> grid(std::size_t(Grid.x * Grid.y * Grid.z));
        std::size_t entries = 0;
        for (auto _ : state)
        {
            // The cell volumes are rebuilt once per pass, as the grid's are.
            const auto cells = BuildCells(1280.0f / 720.0f, 0.1f, 200.0f);
            for (auto& g : grid) g.clear();
            for (const auto& d : lights)
            {
                const glm::vec3 lo(d.bounds.min.x, d.bounds.min.y, d.bounds.min.z), hi(d.bounds.max.x, d.bounds.max.y, d.bounds.max.z);
                const glm::vec3 centre(d.bounds.center.x, d.bounds.center.y, d.bounds.center.z);
                for (std::size_t c = 0; c < cells.size(); ++c)
                {
                    bool inside = true;
                    for (const glm::vec4& p : cells[c].planes)
                    {
                        float distance;
                        if (d.lighttype == 5)
                            distance = glm::dot(glm::vec3(p), centre) + p.w - d.range.y;
                        else
                        {
                            // The box corner farthest into the plane.
                            const glm::vec3 nearest(p.x > 0.0f ? lo.x : hi.x, p.y > 0.0f ? lo.y : hi.y, p.z > 0.0f ? lo.z : hi.z);
                            distance = glm::dot(glm::vec3(p), nearest) + p.w;
                        }
                        if (distance > 0.0f)
                        {
                            inside = false;
                            break;
                        }
                    }
                    if (inside) grid[c].push_back(d.index);
                }
            }
            entries = 0;
            for (const auto& g : grid) entries += g.empty() ? 0 : 1;
            benchmark::DoNotOptimize(entries);
        }
        state.counters["cells"] = double(entries);
    }
}

BENCHMARK(AddToLightGrid)->ArgsProduct({{16, 128, 1024}, {0, 1}, {1, 0}})->Unit(benchmark::kMicrosecond);
BENCHMARK(AddToLightGridCellMap)->ArgsProduct({{16, 128, 1024}, {0, 1}, {1, 0}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BruteForceGlm)->ArgsProduct({{16, 128, 1024}, {0, 1}})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
