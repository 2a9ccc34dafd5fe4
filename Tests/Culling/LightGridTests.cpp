// Light descriptors entering their light into a camera's light grid: which cells, under which
// keys, and how the cell volumes are cached.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Culling/CullingBuffer.h"
#include "Culling/CullingCamera.h"
#include "Culling/CullingLight.h"
#include "Culling/VisibilityList.h"
#include "Render/LightDescriptor.h"

using namespace Korvelund;

namespace
{
    using Cache = std::map<iVec3, std::shared_ptr<Core::ConvexHull>>;

    // A perspective camera at the origin looking along +z, range (1, 100), 160 x 80 pixels,
    // the default grid.
    class LightGridTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            camera = std::make_shared<Culling::CullingCamera>();
            camera->sweptculling = false;
            camera->SetRange(1.0f, 100.0f);
            camera->UpdateFrustum(buffer);
        }

        Core::LightDescriptor Box(const Vec3& lo, const Vec3& hi, int type = 4, int index = 1)
        {
            Core::LightDescriptor d;
            d.lighttype = type;
            d.index = index;
            d.bounds.min = lo;
            d.bounds.max = hi;
            d.bounds.Update();
            d.range = Vec2(0.1f, (hi - lo).Length() * 0.5f);
            d.matrix.t = Vec4(d.bounds.center.x, d.bounds.center.y, d.bounds.center.z, 1.0f);
            return d;
        }

        // The world point at normalised screen x, y and grid depth slice position s (0..gz).
        Vec3 At(float u, float v, float s) const
        {
            return camera->Unproject(Vec3(u, v, std::pow(s / float(grid.z), 1.0f / 0.55f)), buffer);
        }

        Culling::CullingBuffer buffer{160, 80};
        iVec3 grid{16, 8, 24};
        std::shared_ptr<Culling::CullingCamera> camera;
        Core::LightCellMap cells;
        Cache cache;
    };
}

TEST_F(LightGridTest, DirectionalLightsAndEmptyGridsAddNothing)
{
    const auto d = Box(Vec3(-1.0f, -1.0f, 10.0f), Vec3(1.0f, 1.0f, 12.0f), 5);
    for (const iVec3& g : {iVec3(0, 8, 24), iVec3(16, 0, 24), iVec3(16, 8, 0), iVec3(-1, 8, 24)})
    {
        d.AddToLightGrid(*camera, buffer, cells, cache, g);
        EXPECT_TRUE(cells.empty());
        EXPECT_TRUE(cache.empty());
    }
    auto directional = d;
    directional.lighttype = 6;
    directional.AddToLightGrid(*camera, buffer, cells, cache, grid);
    EXPECT_TRUE(cells.empty());
    // A buffer never sized divides nothing.
    d.AddToLightGrid(*camera, Culling::CullingBuffer(), cells, cache, grid);
    EXPECT_TRUE(cells.empty());
    d.AddToLightGrid(*camera, buffer, cells, cache, grid);
    EXPECT_FALSE(cells.empty());
}

TEST_F(LightGridTest, CellMapKeysDepthRowColumnAndCacheKeysColumnRowDepth)
{
    // A small box inside column 3, row 2, depth slice 5.
    const Vec3 c = At(3.5f / 16.0f, 2.5f / 8.0f, 5.5f);
    const float h = c.z * 0.002f;
    const auto d = Box(c - Vec3(h, h, h), c + Vec3(h, h, h), 4, 42);
    d.AddToLightGrid(*camera, buffer, cells, cache, grid);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells.begin()->first, iVec3(5, 2, 3));
    EXPECT_EQ(cells.begin()->second[4], std::vector<std::int32_t>{42});
    for (int t : {0, 1, 2, 3, 5, 6}) EXPECT_TRUE(cells.begin()->second[std::size_t(t)].empty());
    EXPECT_TRUE(cache.count(iVec3(3, 2, 5)));
    EXPECT_FALSE(cache.count(iVec3(5, 2, 3)));
}

TEST_F(LightGridTest, FarBoundaryTakesTheNextCellClampedToTheGrid)
{
    // The box's right side projects exactly onto the line between columns 7 and 8.
    const auto d = Box(Vec3(-1.0f, -0.5f, 10.0f), Vec3(0.0f, 0.5f, 11.0f));
    d.AddToLightGrid(*camera, buffer, cells, cache, grid);
    int lowest = 99, highest = -1;
    for (const auto& [cell, hull] : cache)
    {
        lowest = std::min(lowest, cell.x);
        highest = std::max(highest, cell.x);
    }
    EXPECT_EQ(highest, 8);
    EXPECT_EQ(lowest, 7);

    // Right up to the buffer's edge: column 15 is the last.
    cache.clear();
    const auto edge = Box(Vec3(15.0f, -0.5f, 10.0f), Vec3(30.0f, 0.5f, 11.0f));
    edge.AddToLightGrid(*camera, buffer, cells, cache, grid);
    ASSERT_FALSE(cache.empty());
    EXPECT_EQ(cache.rbegin()->first.x, 15);
    for (const auto& [cell, hull] : cache) EXPECT_LT(cell.x, 16);
}

TEST_F(LightGridTest, ABoxReachingBehindTheCameraIsTestedInEveryColumnAndRow)
{
    const auto d = Box(Vec3(-1.0f, -1.0f, -1.0f), Vec3(1.0f, 1.0f, 1.5f), 5);
    d.AddToLightGrid(*camera, buffer, cells, cache, grid);
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 8; ++y) EXPECT_TRUE(cache.count(iVec3(x, y, 0))) << x << " " << y;
    EXPECT_FALSE(cells.empty());
}

TEST_F(LightGridTest, SameCellsAsATestOfEveryCell)
{
    // Box lights and decals test their box against each cell volume; every cell is tried here.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> across(-40.0f, 40.0f), deep(1.0f, 90.0f), size(0.2f, 6.0f);
    std::vector<Core::LightDescriptor> lights;
    for (int i = 0; i < 40; ++i)
    {
        const Vec3 lo(across(random), across(random) * 0.5f, deep(random));
        lights.push_back(Box(lo, lo + Vec3(size(random), size(random), size(random)), i % 2 ? 4 : 0, i));
    }
    Core::LightCellMap expected;
    for (int z = grid.z - 1; z >= 0; --z)
        for (int x = 0; x < grid.x; ++x)
            for (int y = 0; y < grid.y; ++y)
            {
                std::array<Vec3, 8> corners = {At(float(x) / 16, float(y) / 8, float(z)),         At(float(x + 1) / 16, float(y) / 8, float(z)),
                                               At(float(x + 1) / 16, float(y) / 8, float(z + 1)), At(float(x) / 16, float(y) / 8, float(z + 1)),
                                               At(float(x) / 16, float(y + 1) / 8, float(z)),     At(float(x + 1) / 16, float(y + 1) / 8, float(z)),
                                               At(float(x + 1) / 16, float(y + 1) / 8, float(z + 1)),
                                               At(float(x) / 16, float(y + 1) / 8, float(z + 1))};
                std::shared_ptr<Core::ConvexHull> hull;
                Culling::CullingCamera::WriteBoxHull(hull, corners);
                for (const auto& d : lights)
                    if (hull->IntersectsAabb(d.bounds)) expected[iVec3(z, y, x)][std::size_t(d.lighttype)].push_back(d.index);
            }
    for (const auto& d : lights) d.AddToLightGrid(*camera, buffer, cells, cache, grid);
    // Same cells; within a cell the lights come in call order, as in the reference.
    for (auto& [cell, lists] : expected)
        for (auto& l : lists) std::sort(l.begin(), l.end());
    for (auto& [cell, lists] : cells)
        for (auto& l : lists) std::sort(l.begin(), l.end());
    EXPECT_EQ(cells, expected);
    EXPECT_GT(expected.size(), 40u);
}

TEST_F(LightGridTest, TheProcessCacheFollowsTheCamera)
{
    auto& shared = Culling::LightGridCache();
    const auto d = Box(Vec3(-1.0f, -1.0f, 10.0f), Vec3(1.0f, 1.0f, 12.0f), 5, 3);
    Culling::CameraVisibilityList list;
    list.Reset();
    d.AddToLightGrid(*camera, buffer, cells, shared, grid);
    ASSERT_FALSE(cells.empty());
    const iVec3 key = cells.begin()->first;
    const iVec3 cell(key.z, key.y, key.x);
    ASSERT_TRUE(shared.count(cell));
    const auto volume = shared.at(cell);
    const Vec3 before = volume->vertices[6];

    // Another light of the same pass reuses the volume.
    Core::LightCellMap again;
    d.AddToLightGrid(*camera, buffer, again, shared, grid);
    EXPECT_EQ(again, cells);
    EXPECT_EQ(shared.at(cell), volume);
    EXPECT_EQ(volume->vertices[6], before);

    // A camera moved along x by 100: the light is out of view, the same light moved along
    // lands in the same cells, and their volumes have moved along.
    camera->viewmatrix.t = Vec4(100.0f, 0.0f, 0.0f, 1.0f);
    list.Reset();
    Core::LightCellMap moved;
    d.AddToLightGrid(*camera, buffer, moved, shared, grid);
    EXPECT_TRUE(moved.empty());
    const auto follower = Box(Vec3(99.0f, -1.0f, 10.0f), Vec3(101.0f, 1.0f, 12.0f), 5, 3);
    follower.AddToLightGrid(*camera, buffer, moved, shared, grid);
    EXPECT_EQ(moved, cells);
    EXPECT_NEAR(shared.at(cell)->vertices[6].x, before.x + 100.0f, 1.0e-3f);

    // Even without a reset in between (another camera's pass), the volumes are the camera's own.
    camera->viewmatrix.t = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    Core::LightCellMap back;
    d.AddToLightGrid(*camera, buffer, back, shared, grid);
    EXPECT_EQ(back, cells);
}

namespace
{
    // A light made as the camera pass makes it: descriptor, matrix, bounds and its own volume.
    Core::LightDescriptor MadeLight(int type, const Vec3& lo, const Vec3& hi, int index, const Mat4& matrix, float range, Vec2 cone)
    {
        auto l = std::make_shared<Culling::CullingLight>();
        Core::LightDescriptor d;
        d.lighttype = type;
        d.range = Vec2(0.1f, range);
        d.coneangles = cone;
        l->SetDescriptor(d);
        l->SetMatrix(matrix, false);
        Aabb box;
        box.min = lo;
        box.max = hi;
        box.Update();
        l->SetBounds(box, 0);
        l->BuildVolume();
        Core::LightDescriptor made = l->descriptor;
        made.index = index;
        made.matrix = matrix;
        made.volume = l->volume;
        return made;
    }

    Mat4 At(const Vec3& p, const Vec3& turn = Vec3(0.0f))
    {
        return Mat4(p, turn, Vec3(1.0f, 1.0f, 1.0f));
    }

    // The cluster blocks of a cell map, in its key order, as the camera pass packed them.
    std::vector<std::int32_t> PackMap(const Core::LightCellMap& cells, const iVec3& g)
    {
        std::vector<std::int32_t> b(std::size_t(g.x * g.y * g.z) + 1, -1);
        for (const auto& [key, lists] : cells)
        {
            b[std::size_t((key.z * g.y + key.y) * g.z + key.x) + 1] = std::int32_t(b.size());
            std::size_t total = 0;
            for (std::size_t t = 0; t < 6; ++t) total += lists[t].size();
            b.push_back(std::int32_t(total));
            for (std::size_t t = 0; t < 6; ++t) b.insert(b.end(), lists[t].begin(), lists[t].end());
        }
        return b;
    }
}

// The flat grid decides most cells on the grid's planes rather than on the cell volumes; where
// that could go wrong (the screen's edges, behind the camera, before the near plane, lights
// holding the whole view, a turned or orthographic camera), it must give the cell map's cells
// and, packed, the same cluster blocks.
TEST(LightGridFlatTest, SameClustersAsTheCellMapAtTheEdges)
{
    struct View
    {
        const char* name;
        int mode;
        Mat4 matrix;
        float zoom;
    };
    const View views[] = {
        {"perspective", 2, Mat4(), 1.0f},
        {"turned and moved", 2, At(Vec3(250.0f, -40.0f, 900.0f), Vec3(10.0f, 35.0f, 5.0f)), 1.6f},
        {"orthographic", 1, At(Vec3(0.0f, 0.0f, -20.0f)), 4.0f},
    };
    struct Case
    {
        const char* name;
        int type;
        Vec3 lo, hi;
        Vec3 turn; // spot and box lights: where they point
    };
    // In the camera's own space; each view moves them along with it.
    const Case cases[] = {
        {"point across the left edge", 5, Vec3(-30.0f, -2.0f, 18.0f), Vec3(-22.0f, 2.0f, 26.0f), {}},
        {"point across the top edge", 5, Vec3(-3.0f, 8.0f, 10.0f), Vec3(3.0f, 14.0f, 16.0f), {}},
        {"point in the last column", 5, Vec3(65.0f, -1.5f, 38.5f), Vec3(68.0f, 1.5f, 41.5f), {}},
        {"box in the top row", 4, Vec3(-1.0f, 25.0f, 29.0f), Vec3(1.0f, 27.0f, 31.0f), Vec3(0.0f, 0.0f, 0.0f)},
        {"decal in the first column", 0, Vec3(-101.0f, -2.0f, 59.0f), Vec3(-99.0f, 2.0f, 61.0f), Vec3(0.0f, 0.0f, 0.0f)},
        {"point in a corner", 5, Vec3(34.0f, 14.0f, 36.0f), Vec3(44.0f, 24.0f, 46.0f), {}},
        {"point behind the camera", 5, Vec3(-3.0f, -3.0f, -8.0f), Vec3(3.0f, 3.0f, -2.0f), {}},
        {"point around the camera", 5, Vec3(-4.0f, -4.0f, -4.0f), Vec3(4.0f, 4.0f, 4.0f), {}},
        {"point before the near plane", 5, Vec3(-0.3f, -0.3f, 0.1f), Vec3(0.3f, 0.3f, 0.7f), {}},
        {"point beyond the far range", 5, Vec3(-5.0f, -5.0f, 96.0f), Vec3(5.0f, 5.0f, 106.0f), {}},
        {"huge point", 5, Vec3(-400.0f, -400.0f, -400.0f), Vec3(400.0f, 400.0f, 400.0f), {}},
        {"box across the right edge", 4, Vec3(18.0f, -3.0f, 20.0f), Vec3(30.0f, 3.0f, 24.0f), Vec3(0.0f, 90.0f, 0.0f)},
        {"box reaching behind", 4, Vec3(-2.0f, -1.0f, -6.0f), Vec3(2.0f, 1.0f, 9.0f), Vec3(0.0f, 0.0f, 0.0f)},
        {"huge box", 4, Vec3(-300.0f, -300.0f, -300.0f), Vec3(300.0f, 300.0f, 300.0f), Vec3(0.0f, 0.0f, 0.0f)},
        {"thin decal on a cell line", 0, Vec3(-0.02f, -5.0f, 30.0f), Vec3(0.02f, 5.0f, 31.0f), Vec3(0.0f, 0.0f, 0.0f)},
        {"spot across the bottom edge", 2, Vec3(-6.0f, -16.0f, 20.0f), Vec3(6.0f, -4.0f, 32.0f), Vec3(90.0f, 0.0f, 0.0f)},
        {"spot from behind", 2, Vec3(-12.0f, -12.0f, -5.0f), Vec3(12.0f, 12.0f, 19.0f), Vec3(0.0f, 0.0f, 0.0f)},
        {"wide spot holding the view", 2, Vec3(-150.0f, -150.0f, -10.0f), Vec3(150.0f, 150.0f, 140.0f), Vec3(0.0f, 0.0f, 0.0f)},
    };
    const Culling::CullingBuffer buffer(320, 180);
    const iVec3 grid(16, 8, 24);
    for (const View& view : views)
    {
        auto camera = std::make_shared<Culling::CullingCamera>();
        camera->sweptculling = false;
        camera->SetRange(0.5f, 100.0f);
        camera->SetProjectionMode(view.mode);
        camera->SetZoom(view.zoom);
        camera->viewmatrix = view.matrix;
        camera->UpdateFrustum(buffer);
        std::vector<Core::LightDescriptor> lights;
        for (const Case& c : cases)
        {
            const Vec3 lo = view.matrix * c.lo, hi = view.matrix * c.hi;
            const Vec3 a(std::min(lo.x, hi.x), std::min(lo.y, hi.y), std::min(lo.z, hi.z)), b(std::max(lo.x, hi.x), std::max(lo.y, hi.y), std::max(lo.z, hi.z));
            const Vec3 centre = (a + b) * 0.5f;
            const float half = (b - a).Length() * 0.5f;
            Mat4 m = At(centre, c.turn);
            if (c.type == 2) m = At(view.matrix * Vec3((c.lo.x + c.hi.x) * 0.5f, (c.lo.y + c.hi.y) * 0.5f, c.lo.z), c.turn);
            const Vec2 cone = c.type == 2 ? Vec2(40.0f, 30.0f) : Vec2(b.x - a.x, b.y - a.y);
            lights.push_back(MadeLight(c.type, a, b, int(lights.size()) * 2 + 10, m, c.type == 2 ? (c.hi.z - c.lo.z) : half, cone));
        }
        // One light at a time, then all of them in one grid, in list order (not type by type).
        for (std::size_t k = 0; k <= lights.size(); ++k)
        {
            const std::string what = std::string(view.name) + ": " + (k < lights.size() ? cases[k].name : "all lights");
            Core::LightCellMap expected;
            std::map<iVec3, std::shared_ptr<Core::ConvexHull>> cache;
            Culling::CameraVisibilityList list;
            list.Reset();
            for (std::size_t j = 0; j < lights.size(); ++j)
                if (j == k || k == lights.size())
                {
                    lights[j].AddToLightGrid(*camera, buffer, expected, cache, grid);
                    lights[j].AddToLightGrid(*camera, buffer, list.lightgrid, grid);
                }
            std::size_t cells = 0;
            for (const auto& [key, l] : expected)
            {
                std::size_t n = 0;
                for (std::size_t t = 0; t < 6; ++t) n += l[t].size();
                cells += n > 0 ? 1 : 0;
            }
            std::vector<std::int32_t> packed(std::size_t(grid.x * grid.y * grid.z) + 1, -1);
            list.lightgrid.Pack(packed);
            EXPECT_EQ(packed, PackMap(expected, grid)) << what;
            EXPECT_EQ(list.lightgrid.CountCells(), cells) << what;
            if (k == lights.size()) EXPECT_GT(cells, 100u) << what;
        }
    }
}

// A grid of more cells than the flat grid keeps per projection takes the cell map's way and
// still packs the same blocks.
TEST(LightGridFlatTest, AGridTooLargeToKeepFlatGivesTheSameClusters)
{
    const Culling::CullingBuffer buffer(640, 480);
    auto camera = std::make_shared<Culling::CullingCamera>();
    camera->sweptculling = false;
    camera->SetRange(0.5f, 100.0f);
    camera->UpdateFrustum(buffer);
    const iVec3 grid(128, 128, 80);
    const Core::LightDescriptor lights[] = {MadeLight(5, Vec3(-1.0f, -1.0f, 9.0f), Vec3(1.0f, 1.0f, 11.0f), 4, At(Vec3(0.0f, 0.0f, 10.0f)), 1.0f, {}),
                                            MadeLight(4, Vec3(2.0f, -1.0f, 19.0f), Vec3(4.0f, 1.0f, 21.0f), 6, At(Vec3(3.0f, 0.0f, 20.0f)), 1.5f,
                                                      Vec2(2.0f, 2.0f))};
    Core::LightCellMap expected;
    std::map<iVec3, std::shared_ptr<Core::ConvexHull>> cache;
    Culling::CameraVisibilityList list;
    list.Reset();
    for (const auto& d : lights)
    {
        d.AddToLightGrid(*camera, buffer, expected, cache, grid);
        d.AddToLightGrid(*camera, buffer, list.lightgrid, grid);
    }
    ASSERT_FALSE(expected.empty());
    std::vector<std::int32_t> packed(std::size_t(grid.x * grid.y * grid.z) + 1, -1);
    list.lightgrid.Pack(packed);
    EXPECT_EQ(packed, PackMap(expected, grid));
    EXPECT_EQ(list.lightgrid.CountCells(), expected.size());
}
