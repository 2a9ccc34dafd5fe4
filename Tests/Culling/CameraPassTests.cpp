// The per-camera pass: the camera list it fills, the light clusters it packs, the shadow views
// it culls for out-of-date lights, and the batches and sorted draws it finalises.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "Culling/CullingBuffer.h"
#include "Culling/CullingCamera.h"
#include "Culling/CullingLight.h"
#include "Culling/CullingOctreeNode.h"
#include "Culling/CullingWorld.h"
#include "Culling/VisibilityList.h"
#include "Render/RenderCamera.h"
#include "Render/RenderLight.h"

using namespace Korvelund;

namespace
{
    using LightPtr = std::shared_ptr<Culling::CullingLight>;

    // A camera whose octree walk lists the lights and batches the test gives it, at the frame
    // the test sets.
    class PassCamera : public Culling::CullingCamera
    {
    public:
        // Sorted into the camera list by lighttype on each walk, so a test chooses what the camera
        // sees without building an octree.
        std::vector<LightPtr> lights;
        std::function<void(Culling::CameraVisibilityList&)> collect;
        std::int64_t frame = 5;
        int walks = 0;

    protected:
        // Stands in for the octree walk. The context must point at the passmaps of the very list
        // being filled and carry no light, since this is a camera's own walk and not a shadow
        // view.
        void CullOctree(const std::shared_ptr<Culling::CullingWorld>&, Culling::CameraVisibilityList& list,
                        const Culling::CollectContext& context) override
        {
            ++walks;
            EXPECT_EQ(context.passmaps, &list.passmaps);
            EXPECT_EQ(context.light, nullptr);
            for (const auto& l : lights) list.lightlists[std::size_t(l->lighttype)].push_back(l);
            if (collect) collect(list);
        }
        std::int64_t CurrentFrame() const override { return frame; }
        bool IsMultithreaded() const override { return false; }
    };

    // A light whose shadow views the test counts.
    class CountingLight : public Culling::CullingLight
    {
    public:
        int shadowviews = 0;
        // Counts the call and then runs the real cull, so the shadow view's camera list still
        // turns up in the visibility list. The expected 512 by 512 target differs from the
        // fixture's 160 by 80 buffer, which shows that the light is not culled against the
        // camera's target.
        std::shared_ptr<Culling::CameraVisibilityList> Cull(const std::shared_ptr<Culling::CullingWorld>& world,
                                                            const std::shared_ptr<Culling::CullingBuffer>& buffer,
                                                            Culling::VisibilityList& list) override
        {
            ++shadowviews;
            EXPECT_EQ(buffer->size, iVec2(512, 512));
            return CullingLight::Cull(world, buffer, list);
        }
    };

    class CameraPassTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            camera = std::make_shared<PassCamera>();
            // key is also what the camera's list is filed under in cameralists. The range of 1 to
            // 100 set next is relied on by the depth arithmetic in the cluster tests.
            camera->SetRenderCamera(key);
            camera->SetRange(1.0f, 100.0f);
            camera->SetWorld(world);
        }

        // Makes a light that fills the box lo to hi and sits at its centre. For a box of side 2
        // the outer range is half the diagonal, about 1.73, and it never drops below 0.5. The
        // shadow starts up to date, so a test must set shadowdirty to get a view. The caller must
        // keep the result, because the world's list of directional lights holds weak pointers.
        std::shared_ptr<CountingLight> Light(int type, const Vec3& lo, const Vec3& hi, int id)
        {
            auto l = std::make_shared<CountingLight>();
            Core::LightDescriptor d;
            d.lighttype = type;
            d.range = Vec2(0.1f, std::max(0.5f, (hi - lo).Length() * 0.5f));
            d.coneangles = Vec2(hi.x - lo.x, hi.y - lo.y);
            l->SetDescriptor(d);
            Aabb box;
            box.min = lo;
            box.max = hi;
            box.Update();
            Mat4 m;
            m.t = Vec4(box.center.x, box.center.y, box.center.z, 1.0f);
            l->SetMatrix(m, false);
            l->SetBounds(box, 0);
            l->id = id;
            l->descriptor.index = id;
            l->shadowdirty = false;
            l->SetWorld(world);
            return l;
        }

        // Starts from a new visibility list, so counts and camera lists hold this pass alone,
        // while the camera, the world and the lights carry their state over. Replacing list also
        // drops the hold on the previous pass's camera lists.
        std::shared_ptr<Culling::CameraVisibilityList> Pass()
        {
            list = std::make_shared<Culling::VisibilityList>();
            return camera->Cull(world, buffer, *list);
        }

        // The world point at normalised screen x, y and grid depth slice position s.
        Vec3 At(float u, float v, float s) const
        {
            // Undoes the depth spacing of the grid: slice position s lies at the fraction (s /
            // 24)^(1 / 0.55) of the far range. Position 12 gives about 0.28, so roughly 28 of 100,
            // and position 24 gives the far plane. Near slices are therefore much thinner than far
            // ones.
            return camera->Unproject(Vec3(u, v, std::pow(s / 24.0f, 1.0f / 0.55f)), *buffer);
        }

        std::shared_ptr<Culling::CullingWorld> world = std::make_shared<Culling::CullingWorld>();
        std::shared_ptr<Culling::CullingBuffer> buffer = std::make_shared<Culling::CullingBuffer>(160, 80);
        std::shared_ptr<Render::RenderCamera> key = std::make_shared<Render::RenderCamera>();
        std::shared_ptr<PassCamera> camera;
        std::shared_ptr<Culling::VisibilityList> list;
    };
}

TEST_F(CameraPassTest, WithoutLightsTheClusterBufferHoldsOnlyItsFrame)
{
    auto cl = Pass();
    ASSERT_TRUE(cl);
    EXPECT_EQ(list->cameralists.at(key), cl);
    const auto& b = cl->clusterbuffer;
    // One leading element and 16 * 8 * 24 = 3072 cell entries make 3073, so the directional block
    // starts at index 3073, as b[0] says. Its count of 0 brings the size to 3074, and two zeros
    // pad that to a multiple of four. An entry of -1 marks a cell without lights.
    ASSERT_EQ(b.size(), 3076u);
    EXPECT_EQ(b[0], 3073);
    for (std::size_t i = 1; i <= 3072; ++i) ASSERT_EQ(b[i], -1) << i;
    EXPECT_EQ(b[3073], 0) << "no directional lights";
    EXPECT_EQ(b[3074], 0);
    EXPECT_EQ(b[3075], 0);
    EXPECT_EQ(cl->clustergrid, iVec3(16, 8, 24));
    EXPECT_EQ(camera->walks, 1);

    // A second pass of the same visibility list reuses the camera list.
    EXPECT_EQ(camera->Cull(world, buffer, *list), cl);
    // The size has not grown, so the second pass left nothing of the first one in the buffer.
    EXPECT_EQ(cl->clusterbuffer.size(), 3076u);
    EXPECT_EQ(cl->clusterbuffer[0], 3073);
}

TEST_F(CameraPassTest, LightingOffRenderLayersZeroAndMissingTargets)
{
    camera->SetLighting(false);
    auto cl = Pass();
    ASSERT_TRUE(cl);
    EXPECT_TRUE(cl->clusterbuffer.empty());

    camera->SetLighting(true);
    camera->SetRenderLayers(0);
    cl = Pass();
    EXPECT_EQ(camera->walks, 1) << "render layers 0: no walk";
    // Unlike a packed buffer, this one is all zeros and has no padding. It still reads as unlit:
    // an entry of 0 points at element 0, whose value 0 is then taken as a count of no lights.
    EXPECT_EQ(cl->clusterbuffer, std::vector<std::int32_t>(3073, 0));

    // A target never sized, and a camera without a render camera, get no pass.
    camera->SetRenderLayers(1);
    // A fresh list, so that its staying empty proves a refused pass adds no entry.
    list = std::make_shared<Culling::VisibilityList>();
    EXPECT_FALSE(camera->Cull(world, std::make_shared<Culling::CullingBuffer>(), *list));
    EXPECT_FALSE(camera->Cull(world, nullptr, *list));
    EXPECT_TRUE(list->cameralists.empty());
    camera->SetRenderCamera({});
    EXPECT_FALSE(camera->Cull(world, buffer, *list));
    EXPECT_TRUE(list->cameralists.empty());
}

TEST_F(CameraPassTest, ProjectionModeNoneIsReportedNotRaised)
{
    camera->SetProjectionMode(0);
    // The lamp stands in front of the camera, so the empty cellmap below comes from the projection
    // mode and not from a lack of lights.
    camera->lights.push_back(Light(5, Vec3(-1.0f, -1.0f, 9.0f), Vec3(1.0f, 1.0f, 11.0f), 2));
    auto cl = Pass();
    ASSERT_TRUE(cl);
    ASSERT_EQ(cl->messages.size(), 1u);
    EXPECT_EQ(cl->messages[0], "Error: Invalid projection mode.");
    EXPECT_TRUE(cl->cellmap.empty());
}

TEST_F(CameraPassTest, ShadowViewsForOutOfDateLights)
{
    auto renderlight = std::make_shared<Render::RenderLight>();
    auto light = Light(2, Vec3(-1.0f, -1.0f, 9.0f), Vec3(1.0f, 1.0f, 11.0f), 4);
    light->key = renderlight;
    light->SetRenderCamera(renderlight);
    light->shadowdirty = true;
    // Frame 3 is before the camera's frame 5, so the view made by the first pass may clear the
    // flag.
    light->shadowdirtyframe = 3;
    camera->lights.push_back(light);

    auto cl = Pass();
    EXPECT_EQ(light->shadowviews, 1);
    EXPECT_FALSE(light->shadowdirty);
    ASSERT_EQ(cl->shadowlights.size(), 1u);
    EXPECT_EQ(cl->shadowlights[0], renderlight);
    ASSERT_TRUE(list->cameralists.count(renderlight));
    EXPECT_TRUE(list->cameralists.at(renderlight)->clusterbuffer.empty()) << "a shadow view packs no clusters";
    // The shadow view is culled into the same visibility list, yet the lamp is counted once.
    EXPECT_EQ(list->stats.lights, 1);

    // Up to date: no view.
    cl = Pass();
    EXPECT_EQ(light->shadowviews, 1);
    EXPECT_TRUE(cl->shadowlights.empty());
    EXPECT_FALSE(list->cameralists.count(renderlight));

    // Invalidated in this very frame: a view, and the flag stays until the frame moves on.
    light->InvalidateShadows();
    EXPECT_TRUE(light->shadowdirty);
    // With the dirty frame equal to the current frame 5, the pass makes a view but leaves the flag
    // set. The pass in frame 6 then makes one more and clears it, so the count goes from 1 to 2 to
    // 3.
    light->shadowdirtyframe = camera->frame;
    Pass();
    EXPECT_EQ(light->shadowviews, 2);
    EXPECT_TRUE(light->shadowdirty);
    camera->frame = 6;
    Pass();
    EXPECT_EQ(light->shadowviews, 3);
    EXPECT_FALSE(light->shadowdirty);

    // Shadows off, a probe, or a light whose render light has gone: no view.
    light->shadowdirty = true;
    light->SetShadows(false);
    Pass();
    EXPECT_EQ(light->shadowviews, 3);
    // The probe gets a render light and a raised flag like the lamp that did get views, so its
    // type is what keeps it from having one. The orphan below is never given a render light.
    auto probe = Light(1, Vec3(-1.0f, -1.0f, 9.0f), Vec3(1.0f, 1.0f, 11.0f), 6);
    probe->key = renderlight;
    probe->SetRenderCamera(renderlight);
    probe->shadowdirty = true;
    auto orphan = Light(5, Vec3(-1.0f, -1.0f, 9.0f), Vec3(1.0f, 1.0f, 11.0f), 8);
    orphan->shadowdirty = true;
    camera->lights = {probe, orphan};
    cl = Pass();
    EXPECT_EQ(probe->shadowviews + orphan->shadowviews, 0);
    EXPECT_TRUE(cl->shadowlights.empty());
}

TEST_F(CameraPassTest, TheDirectionalBlockHoldsTheWorldsDirectionalLightsAsThisCamerasPerCameraLights)
{
    // Directional lights are never listed by the walk: the block comes from the world's list.
    auto sun = Light(6, Vec3(-1.0f), Vec3(1.0f), 20);
    auto moon = Light(6, Vec3(-1.0f), Vec3(1.0f), 22);
    auto other = std::make_shared<PassCamera>();
    // Per-camera lights of the sun for this camera and for another one.
    auto mine = Light(6, Vec3(-1.0f), Vec3(1.0f), 24);
    // Ties mine to this camera as its version of the sun; theirs does the same for the other
    // camera and must never show up in this camera's block.
    mine->SetCompanion(camera, sun);
    auto theirs = Light(6, Vec3(-1.0f), Vec3(1.0f), 26);
    theirs->SetCompanion(other, sun);
    // Follows the buffer as a reader would: b[0] gives the block's index, the element there gives
    // the count, and the ids come after it. For two lights that is 2, 22, 24. at() throws on a bad
    // index, and the result must agree with directionallightids.
    auto block = [&] {
        auto cl = Pass();
        const auto& b = cl->clusterbuffer;
        std::vector<std::int32_t> ids;
        const std::size_t at = std::size_t(b.at(0));
        for (int k = 0; k < b.at(at); ++k) ids.push_back(b.at(at + 1 + std::size_t(k)));
        EXPECT_EQ(ids, cl->directionallightids);
        return ids;
    };
    struct Case
    {
        const char* name;
        std::function<void()> apply;
        std::vector<std::int32_t> ids;
    };
    // The cases run in order and their changes add up. When the sun is hidden, mine is still
    // hidden from the case before, which leaves the moon; taking the moon off the camera's layers
    // then leaves nothing. The render mode case first undoes all of that, so its empty result is
    // due to the mode alone.
    const Case cases[] = {
        {"the per-camera light stands for the sun", [] {}, {22, 24}},
        {"a hidden per-camera light leaves the sun itself", [&] { mine->hidden = true; }, {20, 22}},
        {"a hidden light lights nothing", [&] { sun->hidden = true; }, {22}},
        {"layers not shared", [&] { moon->renderlayers = 2; }, {}},
        {"render mode without lights", [&] {
             sun->hidden = mine->hidden = false;
             moon->renderlayers = 1;
             camera->rendermode = 1;
         }, {}},
        {"all back", [&] { camera->rendermode = 15; }, {22, 24}},
    };
    for (const auto& c : cases)
    {
        c.apply();
        EXPECT_EQ(block(), c.ids) << c.name;
    }
    EXPECT_EQ(list->stats.lights, 2);
    // A per-camera light whose camera has gone lights no camera.
    other.reset();
    // mine now names the sun but no camera, so it no longer replaces the sun: id 20 returns beside
    // the moon's 22.
    mine->SetCompanion(std::shared_ptr<Culling::CullingCamera>(), sun);
    EXPECT_EQ(block(), (std::vector<std::int32_t>{20, 22}));
}

TEST_F(CameraPassTest, DirectionalLightsAreCountedAndListedNotClustered)
{
    auto sun = Light(6, Vec3(-1.0f, -1.0f, 9.0f), Vec3(1.0f, 1.0f, 11.0f), 12);
    // The lamp has the same box as the sun, so the type alone decides which of them is clustered.
    auto lamp = Light(5, Vec3(-1.0f, -1.0f, 9.0f), Vec3(1.0f, 1.0f, 11.0f), 14);
    EXPECT_EQ(world->globallights.size(), 1u);
    EXPECT_EQ(world->globallights.front().lock(), sun);
    // The sun reaches the pass twice, through this list and through world->globallights, but must
    // appear once in the block and once in the light count.
    camera->lights = {sun, lamp};
    auto cl = Pass();
    const auto& b = cl->clusterbuffer;
    ASSERT_LT(std::size_t(b[0]) + 1, b.size());
    EXPECT_EQ(b[std::size_t(b[0])], 1);
    EXPECT_EQ(b[std::size_t(b[0]) + 1], 12);
    EXPECT_EQ(cl->directionallightids, std::vector<std::int32_t>{12});
    EXPECT_EQ(list->stats.lights, 2);
    EXPECT_EQ(b.size() % 4, 0u);
    for (const auto& [cell, lists] : cl->cellmap)
    {
        EXPECT_TRUE(lists[6].empty());
        EXPECT_EQ(lists[5], std::vector<std::int32_t>{14});
    }
    // Without this the loop above could pass by having no cells to visit.
    EXPECT_FALSE(cl->cellmap.empty());

    // An expired directional light leaves the world's list at the next pass.
    camera->lights = {lamp};
    // The sun must lose all its owners: camera->lights was replaced above, and cl goes next
    // because its light lists hold the pointer. The fixture's list still holds that same camera
    // list until Pass replaces it, which happens before the cull.
    sun.reset();
    cl.reset();
    Pass();
    EXPECT_TRUE(world->globallights.empty());
}

TEST_F(CameraPassTest, EachCellHasItsOwnEntry)
{
    // Column 3, row 2, depth slice 20: entry (3 * 8 + 2) * 24 + 20 + 1.
    const Vec3 c = At(3.5f / 16.0f, 2.5f / 8.0f, 20.5f);
    // The centre lies halfway through the cell in all three directions, at a depth of about 75, so
    // a half size of about 0.15 keeps the box inside that one cell.
    const float h = c.z * 0.002f;
    camera->lights.push_back(Light(4, c - Vec3(h, h, h), c + Vec3(h, h, h), 30));
    auto cl = Pass();
    const auto& b = cl->clusterbuffer;
    // Cells run by column, then row, then slice, after the leading element: (24 + 2) * 24 + 20 + 1
    // = 645.
    const std::size_t entry = (3 * 8 + 2) * 24 + 20 + 1;
    ASSERT_GT(b[entry], 0);
    EXPECT_EQ(b[std::size_t(b[entry])], 1);
    EXPECT_EQ(b[std::size_t(b[entry]) + 1], 30);
    for (std::size_t i = 1; i <= 3072; ++i)
        if (i != entry) EXPECT_EQ(b[i], -1) << i;
}

TEST_F(CameraPassTest, ClustersMatchATestOfEveryCellForManyLights)
{
    // The seed is fixed, but real-valued distributions may differ between standard libraries. That
    // does no harm, as the expected lists are worked out from the same lights.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), slice(0.0f, 24.0f), size(0.05f, 1.5f);
    for (int i = 0; i < 200; ++i)
    {
        const Vec3 c = At(unit(random), unit(random), slice(random));
        // Beyond a depth of 20 the size grows with distance, by a factor of 4 at depth 80, to suit
        // the larger cells there.
        const float s = size(random) * std::max(1.0f, c.z * 0.05f);
        // The ids are distinct and give back the type: (id - 100) / 2 is i, and a multiple of 3
        // means type 0. The ordering check at the end of this test depends on that.
        camera->lights.push_back(Light(i % 3 == 0 ? 0 : 4, c - Vec3(s, s, s), c + Vec3(s, s, s), 2 * i + 100));
    }
    auto cl = Pass();
    // Every light against every cell volume: the box, then the light's volume hull.
    std::map<std::size_t, std::array<std::vector<std::int32_t>, 6>> expected;
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 8; ++y)
            for (int z = 0; z < 24; ++z)
            {
                // Slices wholly before the near plane are flat; nothing is seen there.
                if (std::pow(float(z + 1) / 24.0f, 1.0f / 0.55f) * 100.0f <= 1.0f) continue;
                // The skip above drops slice 0 alone: it ends at a depth of about 0.31, while
                // slice 1 ends at about 1.09, just past the near plane at 1.
                const float u0 = float(x) / 16, u1 = float(x + 1) / 16, v0 = float(y) / 8, v1 = float(y + 1) / 8;
                // Two rings of four corners, first at v0 and then at v1, both going round in the
                // same order. WriteBoxHull gets the corners by position, so the order matters.
                std::array<Vec3, 8> corners = {At(u0, v0, float(z)),     At(u1, v0, float(z)),     At(u1, v0, float(z + 1)),
                                               At(u0, v0, float(z + 1)), At(u0, v1, float(z)),     At(u1, v1, float(z)),
                                               At(u1, v1, float(z + 1)), At(u0, v1, float(z + 1))};
                std::shared_ptr<Core::ConvexHull> hull;
                Culling::CullingCamera::WriteBoxHull(hull, corners);
                // A light belongs to the cell if its box and its volume hull both meet the cell; a
                // light without a volume is left out.
                for (const auto& l : camera->lights)
                    if (hull->IntersectsAabb(l->descriptor.bounds) && l->descriptor.volume && hull->IntersectsHull(l->descriptor.volume, 0.0f))
                        expected[std::size_t((x * 8 + y) * 24 + z)][std::size_t(l->lighttype)].push_back(l->id);
            }
    const auto& b = cl->clusterbuffer;
    // Counts the lit cells in slices 16 to 23, so the check after the loop can prove that the far
    // part of the grid was really exercised.
    std::size_t deep = 0;
    for (std::size_t cell = 0; cell < 3072; ++cell)
    {
        const std::int32_t at = b[cell + 1];
        auto found = expected.find(cell);
        if (found == expected.end())
        {
            EXPECT_EQ(at, -1) << cell;
            continue;
        }
        if (cell % 24 >= 16) ++deep;
        // A block has to start after the leading element and the 3072 entries, so an index of 3072
        // or less would point back into the table.
        ASSERT_GT(at, 3072) << cell << " depth " << cell % 24;
        std::size_t total = 0;
        for (auto& l : found->second)
        {
            std::sort(l.begin(), l.end());
            total += l.size();
        }
        ASSERT_EQ(b[std::size_t(at)], std::int32_t(total)) << cell;
        std::size_t p = std::size_t(at) + 1;
        for (std::size_t t = 0; t < 6; ++t)
        {
            // Within one type the block holds the lights in list order.
            std::vector<std::int32_t> got;
            // Looks each light of this type up among the ids of the block. Both sides are sorted
            // by id, so an id that is missing, extra or listed twice shows as a difference.
            for (const auto& l : camera->lights)
                if (std::size_t(l->lighttype) == t)
                    for (std::size_t k = std::size_t(at) + 1; k < std::size_t(at) + 1 + total; ++k)
                        if (b[k] == l->id) got.push_back(l->id);
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, found->second[t]) << cell << " type " << t;
            p += found->second[t].size();
        }
        // The six lists follow one another: types 0 first.
        for (std::size_t k = 0; k < found->second[0].size(); ++k)
            EXPECT_EQ((b[std::size_t(at) + 1 + k] - 100) / 2 % 3, 0) << cell;
    }
    EXPECT_GT(deep, 10u) << "cells of depth 16 and more are used";
    EXPECT_EQ(list->stats.lights, 200);
}

TEST_F(CameraPassTest, BatchesAreFinalisedWithTheirPassAndSortedDrawsNumbered)
{
    std::array<std::shared_ptr<Culling::SurfaceBatch>, 3> batches;
    camera->collect = [&](Culling::CameraVisibilityList& l) {
        for (std::size_t pass = 0; pass < 3; ++pass)
        {
            auto batch = std::make_shared<Culling::SurfaceBatch>();
            // Added as 8 and then 2, the instances are expected back as {1, 4}: in ascending order
            // and half the values given here.
            batch->AddInstance(l, 8, 5.0f);
            batch->AddInstance(l, 2, 9.0f);
            l.passmaps[pass][nullptr] = batch;
            batches[pass] = batch;
        }
        for (float key : {2.0f, 1.0f, 0.0f, 1.0f})
        {
            Culling::SortedObject o;
            o.sortkey = key;
            o.batch = std::make_shared<Culling::SurfaceBatch>();
            // Records the key and the place of insertion together: 20, 11, 2 and 13. The two draws
            // with key 1 can then be told apart, and 11 before 13 after sorting shows that the
            // sort is stable.
            o.batch->keyfloat = key * 10.0f + float(l.sortedobjects.size());
            l.sortedobjects.push_back(o);
        }
    };
    auto cl = Pass();
    for (std::uint32_t pass = 0; pass < 3; ++pass)
    {
        // The index of the pass map that holds a batch must end up in the batch itself; collect
        // never sets it.
        EXPECT_EQ(batches[pass]->passindex, pass);
        EXPECT_EQ(batches[pass]->instancecount, 2u);
        EXPECT_EQ(batches[pass]->instanceindices, (std::vector<std::uint32_t>{1, 4}));
    }
    std::vector<float> keys, order;
    std::vector<std::int32_t> numbers;
    for (const auto& o : cl->sortedobjects)
    {
        keys.push_back(o.sortkey);
        order.push_back(o.batch->keyfloat);
        numbers.push_back(o.order);
    }
    EXPECT_EQ(keys, (std::vector<float>{0.0f, 1.0f, 1.0f, 2.0f}));
    EXPECT_EQ(order, (std::vector<float>{2.0f, 11.0f, 13.0f, 20.0f})) << "ties keep their order";
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{0, 1, 2, 3}));
}

// Uses the real octree walk in place of PassCamera, to show that a light stored in a node gets as
// far as the packed clusters.
TEST(CameraPassOctreeTest, LightsInTheOctreeReachTheClusters)
{
    auto world = std::make_shared<Culling::CullingWorld>();
    auto root = std::make_shared<Culling::CullingOctreeNode>();
    root->SetBounds(Aabb(Vec3(-100.0f), Vec3(100.0f)));
    auto lamp = std::make_shared<Culling::CullingLight>();
    Mat4 m;
    m.t = Vec4(0.0f, 0.0f, 20.0f, 1.0f);
    lamp->SetMatrix(m, false);
    Core::LightDescriptor d;
    d.lighttype = 5;
    d.range = Vec2(0.1f, 2.0f);
    lamp->SetDescriptor(d);
    // The box reaches 2 to each side of the lamp at depth 20, the same as its outer range, and
    // lies well inside both the root's bounds and the camera's range.
    const Aabb box(Vec3(-2.0f, -2.0f, 18.0f), Vec3(2.0f, 2.0f, 22.0f));
    lamp->SetBounds(box, 0);
    lamp->SetBounds(box, 1);
    lamp->SetRenderableCount(1);
    lamp->id = 40;
    lamp->shadowdirty = false;
    std::vector<std::list<std::shared_ptr<Render::CullingNodeLink>>> lists(5);
    lists[3].push_back(lamp);
    // The 1 at index 3 of the counts goes with the single lamp in lists[3]; the two must agree.
    root->SetContents({0, 0, 0, 1, 0, 0, 0, 0}, lists, {});
    world->SetOctree(root);

    auto camera = std::make_shared<Culling::CullingCamera>();
    auto key = std::make_shared<Render::RenderCamera>();
    camera->SetRenderCamera(key);
    camera->SetRange(1.0f, 100.0f);
    camera->SetWorld(world);
    Culling::VisibilityList list;
    auto cl = camera->Cull(world, std::make_shared<Culling::CullingBuffer>(160, 80), list);
    ASSERT_TRUE(cl);
    ASSERT_EQ(cl->lightlists[5].size(), 1u);
    EXPECT_EQ(cl->lightlists[5][0], lamp);
    ASSERT_FALSE(cl->cellmap.empty());
    // The lamp is the sole light, so a lit cell's block must be a count of 1 followed by id 40,
    // and there must be as many lit entries as cells in cellmap.
    std::size_t entries = 0;
    for (std::size_t i = 1; i <= 3072; ++i)
        if (cl->clusterbuffer[i] != -1)
        {
            ++entries;
            const auto at = std::size_t(cl->clusterbuffer[i]);
            EXPECT_EQ(cl->clusterbuffer[at], 1);
            EXPECT_EQ(cl->clusterbuffer[at + 1], 40);
        }
    EXPECT_EQ(entries, cl->cellmap.size());

    // Turned away, it sees nothing.
    Mat4 away;
    // Reversing both k and i is a half turn about the vertical axis. It keeps the handedness of
    // the matrix, where reversing k alone would mirror the view. The lamp at z = 20 is now behind
    // the camera.
    away.k = Vec4(0.0f, 0.0f, -1.0f, 0.0f);
    away.i = Vec4(-1.0f, 0.0f, 0.0f, 0.0f);
    camera->SetMatrix(away, false);
    // The visibility list is the one from the first cull, so the lamp and the cells found then
    // must be cleared out of it.
    cl = camera->Cull(world, std::make_shared<Culling::CullingBuffer>(160, 80), list);
    EXPECT_TRUE(cl->lightlists[5].empty());
    EXPECT_TRUE(cl->cellmap.empty());
}
