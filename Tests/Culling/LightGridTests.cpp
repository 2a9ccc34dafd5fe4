// Light descriptors entering their light into a camera's light grid: which cells, under which
// keys, and how the cell volumes are cached.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Culling/CullingBuffer.h"
#include "Culling/CullingCamera.h"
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
