// Culling models: the level of detail, what a camera or a light view collects of a model's
// surfaces, the octree cells' static batches, the projected radius and the level list.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include "CullingFixtures.h"
#include "Culling/CullingBuffer.h"
#include "Culling/CullingLight.h"
#include "Culling/CullingMaterial.h"
#include "Culling/CullingModel.h"
#include "Culling/CullingSurface.h"
#include "Engine/IDSystem.h"
#include "Render/RenderMesh.h"
#include "Render/RenderNode.h"

using namespace Korvelund;
using namespace CullingFixtures;

namespace
{
    using ModelPtr = std::shared_ptr<Culling::CullingModel>;

    // A surface drawn with its own render mesh and material.
    struct Drawn
    {
        // This is the owning reference. The surface doesn't keep its mesh alive, so once this
        // pointer is reset and no pass map holds the mesh, the surface has nothing to draw.
        // Several tests below depend on that.
        std::shared_ptr<Render::RenderMesh> mesh = std::make_shared<Render::RenderMesh>();
        std::shared_ptr<Culling::CullingSurface> surface = std::make_shared<Culling::CullingSurface>();
        std::shared_ptr<Culling::CullingMaterial> material = std::make_shared<Culling::CullingMaterial>();
        Drawn()
        {
            surface->SetRenderMesh(mesh);
            surface->SetMaterial(material, 0);
        }
    };

    ModelPtr ModelWithLevels(int n, const Vec3& at = Vec3(0.0f))
    {
        auto model = MakeNode<Culling::CullingModel>(at, 2);
        // A new model already has level 0, so the loop starts at 1. With n = 4 it adds surfaces at
        // levels 1, 2 and 3, and with n = 1 it adds none and the single level stays empty.
        for (int level = 1; level < n; ++level) model->AddSurface(std::make_shared<Culling::CullingSurface>(), level);
        return model;
    }

    std::shared_ptr<Culling::CullingLight> Light(int type = 2)
    {
        auto light = MakeCamera<Culling::CullingLight>();
        light->lighttype = type;
        return light;
    }
}

TEST(CullingModelTest, TheLevelOfDetailFollowsDistanceOverZoomOrTheOrthographicZoom)
{
    struct Case
    {
        const char* name;
        // Mode 1 is orthographic and mode 2 perspective, as the row names say.
        int levels, mode;
        float zoom, distance;
        int level;
    };
    // The two rows with zoom 0.5 differ only in level count: 200 levels give 100, while four
    // levels give 3, the last index. Perspective has a further ceiling of 3, which the row with
    // eight levels checks. In the last row, distance 20 over zoom 2 counts as 10 and so gives
    // level 0, like the row for perspective 10. Zoom 0 must end at the last level rather than
    // produce an invalid index.
    const Case cases[] = {
        {"one level always 0", 1, 2, 1.0f, 500.0f, 0},
        {"one level orthographic", 1, 1, 0.01f, 0.0f, 0},
        {"orthographic zoom 0.5, four levels", 4, 1, 0.5f, 0.0f, 3},
        {"orthographic zoom 0.5, 200 levels", 200, 1, 0.5f, 0.0f, 100},
        {"orthographic zoom 100", 4, 1, 100.0f, 0.0f, 0},
        {"orthographic zoom 20", 4, 1, 20.0f, 0.0f, 2},
        {"orthographic zoom 0", 4, 1, 0.0f, 0.0f, 3},
        {"perspective 10", 4, 2, 1.0f, 10.0f, 0},
        {"perspective 20", 4, 2, 1.0f, 20.0f, 1},
        {"perspective 40", 4, 2, 1.0f, 40.0f, 2},
        {"perspective 100", 4, 2, 1.0f, 100.0f, 3},
        {"perspective never above 3", 8, 2, 1.0f, 1.0e5f, 3},
        {"perspective, two levels", 2, 2, 1.0f, 100.0f, 1},
        {"zoom 2 halves the distance", 4, 2, 2.0f, 20.0f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The model sits on the z axis, so its z coordinate is its distance from a camera at the
        // origin.
        auto model = ModelWithLevels(c.levels, Vec3(0.0f, 0.0f, c.distance));
        auto camera = MakeCamera(c.mode);
        camera->zoom = c.zoom;
        EXPECT_EQ(model->GetLod(*camera), c.level);
    }
}

TEST(CullingModelTest, LevelsGrowOnDemandAndClearLeavesOneEmptyLevel)
{
    auto model = std::make_shared<Culling::CullingModel>();
    ASSERT_EQ(model->levels.size(), 1u);
    auto surface = std::make_shared<Culling::CullingSurface>();
    // Adding at index 3 to a model with one level has to create levels 1 and 2 as well, since
    // levels are addressed by index. They stay empty.
    model->AddSurface(surface, 3);
    ASSERT_EQ(model->levels.size(), 4u);
    EXPECT_TRUE(model->levels[1].empty() && model->levels[2].empty());
    EXPECT_EQ(model->levels[3].size(), 1u);
    // The surfaces array runs parallel to levels and holds plain pointers, so every change to one
    // must be made to the other. The checks after ClearLod and Clear therefore look at both.
    EXPECT_EQ(model->surfaces[3].front(), surface.get());
    model->ClearLod(3);
    // Index 9 is past the last level, which is 3, and has to be ignored.
    model->ClearLod(9);
    EXPECT_TRUE(model->levels[3].empty() && model->surfaces[3].empty());
    // The surface goes back in at level 0 so that Clear has something to remove from the level
    // that it keeps.
    model->AddSurface(surface, 0);
    model->Clear();
    ASSERT_EQ(model->levels.size(), 1u);
    EXPECT_TRUE(model->levels[0].empty());
    EXPECT_EQ(model->surfaces.size(), 1u);
}

TEST(CullingModelTest, ACameraCollectsTheSurfacesOfTheChosenLevel)
{
    Drawn near, far, layerless, expired, sorted;
    // With no layer bits set, the surface can't match any camera's layers.
    layerless.surface->SetRenderLayers(0);
    sorted.material->SetSorted(true);
    auto model = MakeNode<Culling::CullingModel>(Vec3(0.0f, 0.0f, 10.0f), 6);
    // The recursive box is centred at z = 12 while the model's position is z = 10. The two depths
    // stored for a sorted surface can thus be told apart: 10 in the batch key and 12 in the
    // instance.
    model->SetBounds(Aabb(Vec3(-1.0f, -1.0f, 11.0f), Vec3(1.0f, 1.0f, 13.0f)), 1);
    // The upper half holds 5 so that the keyint check below proves that just the low 32 bits, 77,
    // reach the batch.
    model->SetUserValue((std::int64_t(5) << 32) | 77);
    model->SetSkeletonID(12);
    auto ids = std::make_shared<Core::IDSystem>();
    ids->Allocate(6);
    model->SetIDHandle(ids->AllocateHandle(2));
    // The ID is set after the handle, so the instance checks can count on 6 whatever the handle
    // brings with it.
    model->id = 6;
    for (Drawn* d : {&near, &layerless, &expired, &sorted}) model->AddSurface(d->surface, 0);
    model->AddSurface(far.surface, 1);
    // The near surface is now listed twice at level 0. Duplicates aren't filtered, so its batch
    // gets two instances and two skeleton entries.
    model->AddSurface(near.surface, 0);
    // The surface stays in the level but its mesh is gone, so Collect has to skip it instead of
    // making a batch with a null key.
    expired.mesh.reset();
    model->distance = 10.0f;

    auto camera = MakeCamera();
    Pass pass;
    model->Collect(pass.list, pass.context, *camera, true, 0);
    const auto& map = pass.list.passmaps[0];
    ASSERT_EQ(map.size(), 1u) << "only the near surface: the rest lack layers, a mesh or are sorted";
    const auto& batch = map.at(near.mesh);
    EXPECT_EQ(batch->surface, near.surface);
    EXPECT_EQ(batch->instances.size(), 2u);
    // An instance packs two values into 64 bits: the upper 32 hold the ID divided by two, here 6 /
    // 2 = 3, and the lower 32 hold the bits of a float depth.
    EXPECT_EQ(batch->instances[0] >> 32, 3u) << "ID / 2";
    EXPECT_EQ(batch->skeletonids, (std::vector<std::uint16_t>{12, 12})) << "once per instance it joins";
    EXPECT_EQ(pass.list.visibleskeletons, (std::set<std::uint16_t>{12}));
    // The handle is recorded once per model, although the model enters several surfaces.
    ASSERT_EQ(pass.list.visibleidhandles.size(), 1u);
    EXPECT_EQ(pass.list.visibleidhandles[0], model->idhandle);
    EXPECT_TRUE(pass.list.passmaps[1].empty());

    ASSERT_EQ(pass.list.sortedobjects.size(), 1u);
    const auto& record = pass.list.sortedobjects.front();
    EXPECT_EQ(record.batch->mesh, sorted.mesh);
    EXPECT_EQ(record.batch->surface, nullptr) << "finalising fills it";
    EXPECT_FLOAT_EQ(record.batch->keyfloat, 10.0f) << "the distance to the model's position";
    EXPECT_EQ(record.batch->keyint, 77);
    // A sorted batch has its count of 1 straight after collecting, whereas a pass map batch still
    // reads 0 at that point, as the reuse test below checks.
    EXPECT_EQ(record.batch->instancecount, 1u);
    ASSERT_EQ(record.batch->instances.size(), 1u);
    float depth;
    // The cast drops the ID half and leaves the depth bits. They are copied into a float with
    // memcpy because reading them through a float pointer would break the aliasing rules.
    const std::uint32_t bits = std::uint32_t(record.batch->instances[0]);
    std::memcpy(&depth, &bits, sizeof depth);
    EXPECT_FLOAT_EQ(depth, 12.0f) << "the distance to the recursive box's centre";
    // The model has skeleton 12, but a sorted batch doesn't list it at this stage.
    EXPECT_TRUE(record.batch->skeletonids.empty());

    // Far away the second level is drawn.
    model->SetMatrix(At(Vec3(0.0f, 0.0f, 20.0f)), true);
    // The box follows the model to z = 20. At zoom 1 that distance selects level 1, as in the
    // table of the first test, and the far surface is the only one there.
    model->SetBounds(Aabb(Vec3(-1.0f, -1.0f, 19.0f), Vec3(1.0f, 1.0f, 21.0f)), 0);
    Pass farther;
    model->Collect(farther.list, farther.context, *camera, true, 0);
    ASSERT_EQ(farther.list.passmaps[0].size(), 1u);
    EXPECT_EQ(farther.list.passmaps[0].begin()->first, far.mesh);
}

TEST(CullingModelTest, AModelEntersItsRenderNodeChildrenAndDebugSurfaceAsAPlainNodeDoes)
{
    // Every mix of render node, child, debug surface, matching layers and physics debug
    // camera: after its own surfaces a model enters what a plain node in its place enters.
    for (unsigned mix = 0; mix < 32; ++mix)
    {
        // Each bit of mix switches one condition. For example 19 = 16 + 2 + 1 means a render node,
        // a child and a debug camera, without a debug surface or matching layers.
        const bool rendered = mix & 1u, child = mix & 2u, debugged = mix & 4u, layers = mix & 8u, debugcamera = mix & 16u;
        SCOPED_TRACE(testing::Message() << "render node " << rendered << ", child " << child << ", debug surface " << debugged
                                        << ", layers " << layers << ", debug camera " << debugcamera);
        Drawn own, collision;
        auto rendernode = std::make_shared<Render::RenderNode>();
        auto model = MakeNode<Culling::CullingModel>(Vec3(0.0f, 0.0f, 5.0f), 4);
        // The plain node gets the same position and ID as the model, so the instances of the debug
        // surface can be compared for equality.
        auto plain = MakeNode<Culling::CullingNode>(Vec3(0.0f, 0.0f, 5.0f), 4);
        model->AddSurface(own.surface, 0);
        // A node has one parent and counts its own collections, so the model and the plain node
        // each need a separate child.
        auto kid = MakeNode(Vec3(1.0f, 0.0f, 5.0f), 6), plainkid = MakeNode(Vec3(1.0f, 0.0f, 5.0f), 6);
        for (const std::shared_ptr<Culling::CullingNode>& node : {std::shared_ptr<Culling::CullingNode>(model), plain})
        {
            if (rendered) node->rendernode = rendernode;
            if (debugged) node->SetCollisionSurface(collision.surface);
            // Layer bit 1 is seen by the camera and bit 2 is not.
            node->SetRenderLayers(layers ? 1u : 2u);
            node->distance = 5.0f;
        }
        if (child)
        {
            kid->SetParent(model);
            plainkid->SetParent(plain);
        }
        auto camera = MakeCamera();
        camera->physicsdebugmode = debugcamera;
        Pass modelpass, plainpass;
        model->Collect(modelpass.list, modelpass.context, *camera, true, 0);
        plain->Collect(plainpass.list, plainpass.context, *camera, true, 0);
        EXPECT_EQ(modelpass.list.visiblerendernodes, plainpass.list.visiblerendernodes);
        // The parent adds one entry when its layers match and the child adds one when present. The
        // count doesn't depend on whether a render node is set, and a parent on the wrong layers
        // doesn't stop its child from being visited.
        EXPECT_EQ(modelpass.list.visiblerendernodes.size(), std::size_t(layers) + std::size_t(child));
        EXPECT_EQ(kid->collected, plainkid->collected);
        EXPECT_EQ(kid->collected, child ? 1 : 0);
        const auto& maps = modelpass.list.passmaps[0];
        const auto& plainmaps = plainpass.list.passmaps[0];
        // This has to be an assertion, because the lookups with at below would throw if just one
        // of the maps had the mesh.
        ASSERT_EQ(maps.count(collision.mesh), plainmaps.count(collision.mesh));
        // The debug surface needs both the surface and a physics debug camera, but not matching
        // layers. The model's own surface, checked last, depends on layers alone.
        EXPECT_EQ(plainmaps.count(collision.mesh), debugged && debugcamera ? 1u : 0u);
        if (plainmaps.count(collision.mesh))
            EXPECT_EQ(maps.at(collision.mesh)->instances, plainmaps.at(collision.mesh)->instances);
        EXPECT_EQ(maps.count(own.mesh), layers ? 1u : 0u);
    }
}

TEST(CullingModelTest, ALightViewCollectsCastersOnly)
{
    struct Case
    {
        const char* name;
        bool shadows, isstatic, rendered, castingmaterial, sortedmaterial;
        // The first two are the expected numbers of meshes in pass map 0, for dynamic casters, and
        // pass map 1, for static ones. The third is how often the child is collected.
        int pass0, pass1, childcollected;
    };
    // Switching shadows off on the model also cuts off its child, while a material that casts no
    // shadow, or is sorted, drops just the surface and the child is still visited.
    const Case cases[] = {
        {"a dynamic caster", true, false, false, true, false, 1, 0, 1},
        {"a static caster", true, true, false, true, false, 0, 1, 1},
        {"static shadows already rendered", true, true, true, true, false, 0, 0, 1},
        {"a dynamic caster after static shadows", true, false, true, true, false, 1, 0, 1},
        {"shadows off", false, false, false, true, false, 0, 0, 0},
        {"a material without shadows", true, false, false, false, false, 0, 0, 1},
        {"a sorted material", true, false, false, true, true, 0, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Drawn drawn;
        drawn.material->SetShadow(c.castingmaterial);
        drawn.material->SetSorted(c.sortedmaterial);
        auto model = MakeNode<Culling::CullingModel>(Vec3(0.0f, 0.0f, 10.0f), 4);
        model->AddSurface(drawn.surface, 0);
        model->SetShadows(c.shadows);
        model->SetStatic(c.isstatic);
        auto child = MakeNode(Vec3(0.0f, 0.0f, 10.0f), 8);
        child->SetParent(model);
        auto light = Light();
        // Once static shadows are marked as rendered, static casters are left out and dynamic ones
        // are still collected.
        if (c.rendered) light->SetStaticShadowsRendered();
        Pass pass;
        model->Collect(pass.list, pass.context, *light, true, 0);
        EXPECT_EQ(pass.list.passmaps[0].size(), std::size_t(c.pass0));
        EXPECT_EQ(pass.list.passmaps[1].size(), std::size_t(c.pass1));
        // In a light view a sorted material is dropped altogether. It must not move to the sorted
        // list as it would for a camera.
        EXPECT_TRUE(pass.list.sortedobjects.empty());
        EXPECT_EQ(child->collected, c.childcollected);
    }
}

TEST(CullingModelTest, OctreeCellsListTheModelUnderItsLevelZeroSurfacesByShadowClass)
{
    struct Case
    {
        bool shadows, isstatic;
        std::size_t shadowclass;
    };
    // Without shadows the class is 0, static or not. With shadows, a static model is class 1 and a
    // dynamic one class 2.
    for (const Case& c : {Case{false, false, 0}, Case{false, true, 0}, Case{true, true, 1}, Case{true, false, 2}})
    {
        SCOPED_TRACE(testing::Message() << "class " << c.shadowclass);
        auto cell = MakeCell(Vec3(0.0f), 10.0f);
        auto a = std::make_shared<Culling::CullingSurface>(), b = std::make_shared<Culling::CullingSurface>();
        // 70000 is above 65535, so an index stored in 16 bits would come out as 4464 and fail the
        // checks below.
        auto model = MakeNode<Culling::CullingModel>(Vec3(1.0f), 70000);
        model->AddSurface(a, 0);
        model->AddSurface(b, 0);
        // This surface is on level 1 and must not reach the cell, which is why the map is expected
        // to hold two entries and not three.
        model->AddSurface(std::make_shared<Culling::CullingSurface>(), 1);
        model->SetShadows(c.shadows);
        model->SetStatic(c.isstatic);
        model->SetSkeletonID(3);
        auto child = MakeNode<Culling::CullingModel>(Vec3(1.0f), 10);
        child->AddSurface(a, 0);
        child->SetShadows(c.shadows);
        child->SetStatic(c.isstatic);
        // Adding the model also adds its children, so surface a, which both use, lists 70000 first
        // and then 10.
        child->SetParent(model);
        model->AddToOctreeCell(*cell);
        const auto& map = cell->staticbatches[c.shadowclass];
        ASSERT_EQ(map.size(), 2u);
        EXPECT_EQ(map.at(a).instanceindices, (std::vector<std::uint32_t>{70000, 10})) << "IDs past 16 bits are kept";
        // The child has no skeleton and adds no entry, so this list can be shorter than the
        // instance indices and the two can't be matched by position.
        EXPECT_EQ(map.at(a).skeletonids, (std::vector<std::uint16_t>{3}));
        EXPECT_EQ(map.at(b).instanceindices, (std::vector<std::uint32_t>{70000}));
        for (std::size_t k = 0; k < 3; ++k)
            if (k != c.shadowclass)
            {
                EXPECT_TRUE(cell->staticbatches[k].empty());
            }
    }
}

TEST(CullingModelTest, TheProjectedRadiusIsInPixels)
{
    auto model = MakeNode<Culling::CullingModel>(Vec3(0.0f, 0.0f, 10.0f), 2, 1.0f);
    model->SetBounds(Aabb(Vec3(-0.5f), Vec3(0.5f)), 2);
    auto camera = MakeCamera();
    Culling::CullingBuffer buffer(100, 100);
    // Local radius sqrt(0.75), scale length sqrt(3): 1.5 units at depth 10, 100 pixels for 2 units at depth 1.
    EXPECT_NEAR(model->GetProjectedRadius(*camera, buffer), 7.5f, 1.0e-3f);
    camera->zoom = 2.0f;
    // Zoom scales the result directly: 1.5 / 10 * 50 * 2 = 15 pixels.
    EXPECT_NEAR(model->GetProjectedRadius(*camera, buffer), 15.0f, 1.0e-3f);
    camera->projectionmode = 0;
    // Mode 0 is neither orthographic nor perspective, so there is no projection to measure and the
    // result is exactly zero.
    EXPECT_EQ(model->GetProjectedRadius(*camera, buffer), 0.0f);
    camera->projectionmode = 2;
    EXPECT_EQ(model->GetProjectedRadius(*camera, Culling::CullingBuffer()), 0.0f) << "a buffer never sized";
}

TEST(CullingModelTest, AnOrthographicCameraSortsByViewDepth)
{
    Drawn sorted;
    sorted.material->SetSorted(true);
    // The model is 3 units off the camera's axis. Its straight distance would be the square root
    // of 9 + 225, about 15.3, so the expected 15 before the near range is taken off can only come
    // from view depth.
    auto model = MakeNode<Culling::CullingModel>(Vec3(3.0f, 0.0f, 20.0f), 2);
    model->SetBounds(Aabb(Vec3(2.0f, -1.0f, 24.0f), Vec3(4.0f, 1.0f, 26.0f)), 1);
    model->AddSurface(sorted.surface, 0);
    auto camera = MakeCamera(1);
    camera->SetMatrix(At(Vec3(0.0f, 0.0f, 5.0f)), true);
    camera->range = Vec2(2.0f, 100.0f);
    Pass pass;
    model->Collect(pass.list, pass.context, *camera, true, 0);
    ASSERT_EQ(pass.list.sortedobjects.size(), 1u);
    const auto& batch = pass.list.sortedobjects.front().batch;
    EXPECT_FLOAT_EQ(batch->keyfloat, 13.0f) << "the position's view depth 15 minus the near range";
    float depth;
    const std::uint32_t bits = std::uint32_t(batch->instances[0]);
    std::memcpy(&depth, &bits, sizeof depth);
    // The box centre is at z = 25 and the camera at z = 5, which gives 20. Unlike the key, this
    // depth doesn't have the near range of 2 subtracted.
    EXPECT_FLOAT_EQ(depth, 20.0f) << "the recursive box centre's view depth";
}

TEST(CullingModelTest, ASurfaceFindsItsBatchAgainOnlyInTheSameListSinceItsReset)
{
    Drawn a, b;
    auto model = MakeNode<Culling::CullingModel>(Vec3(0.0f, 0.0f, 10.0f), 4);
    model->AddSurface(a.surface, 0);
    auto camera = MakeCamera();
    // A mesh without a batch counts as zero. The lookup uses find because the pass is const and a
    // missing mesh is an expected answer here.
    auto count = [](const Pass& p, const std::shared_ptr<Render::RenderMesh>& mesh) {
        auto it = p.list.passmaps[0].find(mesh);
        return it == p.list.passmaps[0].end() ? std::size_t(0) : it->second->instances.size();
    };
    Pass one, two;
    model->Collect(one.list, one.context, *camera, true, 0);
    model->Collect(two.list, two.context, *camera, true, 0);
    // The surface was last collected into the second list, and now has to go back to the first
    // list's batch and raise it to two instances instead of adding to the second or starting anew.
    model->Collect(one.list, one.context, *camera, true, 0);
    EXPECT_EQ(count(one, a.mesh), 2u);
    EXPECT_EQ(count(two, a.mesh), 1u) << "each list its own batch";

    one.list.Reset();
    model->Collect(one.list, one.context, *camera, true, 0);
    EXPECT_EQ(count(one, a.mesh), 1u) << "a reset list gets a new batch";

    // Another mesh, with no reset between.
    a.surface->SetRenderMesh(b.mesh);
    // The old mesh keeps its batch with one instance, and the new mesh must get its own although
    // the list, the surface and the model are unchanged.
    model->Collect(one.list, one.context, *camera, true, 0);
    EXPECT_EQ(count(one, a.mesh), 1u);
    EXPECT_EQ(count(one, b.mesh), 1u) << "the surface's new mesh";

    // Other materials in the same slot, with no reset between.
    auto sorted = std::make_shared<Culling::CullingMaterial>();
    sorted->SetSorted(true);
    a.surface->SetMaterial(sorted, 0);
    model->Collect(one.list, one.context, *camera, true, 0);
    EXPECT_EQ(count(one, b.mesh), 1u);
    EXPECT_EQ(one.list.sortedobjects.size(), 1u) << "now depth-sorted";
    auto light = Light();
    Pass shadow;
    auto dark = std::make_shared<Culling::CullingMaterial>();
    dark->SetShadow(false);
    a.surface->SetMaterial(dark, 0);
    model->Collect(shadow.list, shadow.context, *light, true, 0);
    EXPECT_EQ(count(shadow, b.mesh), 0u) << "a material without shadows";
    a.surface->SetMaterial(std::make_shared<Culling::CullingMaterial>(), 0);
    model->Collect(shadow.list, shadow.context, *light, true, 0);
    EXPECT_EQ(count(shadow, b.mesh), 1u) << "casting again";
    // A surface without a material still casts a shadow, so it joins the batch made by the
    // previous pass.
    a.surface->SetMaterial(nullptr, 0);
    model->Collect(shadow.list, shadow.context, *light, true, 0);
    EXPECT_EQ(count(shadow, b.mesh), 2u) << "no material";

    // Into another list's maps: there, and the list's own batch is found again after.
    Pass other;
    // The context decides which maps receive the batches, while the list passed in stays the same.
    // A batch remembered by list alone would therefore be the wrong one here.
    one.context.passmaps = &other.list.passmaps;
    model->Collect(one.list, one.context, *camera, true, 0);
    one.context.passmaps = &one.list.passmaps;
    model->Collect(one.list, one.context, *camera, true, 0);
    EXPECT_EQ(count(other, b.mesh), 1u);
    // One instance came from the pass after the mesh was changed and one from the last call. The
    // sorted pass and the redirected one added nothing to this map.
    EXPECT_EQ(count(one, b.mesh), 2u);

    // A copy is a list of its own; a mesh gone after the reset draws nothing.
    Culling::CameraVisibilityList copy = one.list;
    // The copy needs its own epoch value, or a surface could take a batch of one list for a batch
    // of the other.
    EXPECT_NE(copy.epoch.value, one.list.epoch.value);
    // Each of these lists has the second mesh as a key in its maps, and any one left alone would
    // keep the mesh alive past the reset below. The second pass is left out because it holds just
    // the first mesh.
    for (Culling::CameraVisibilityList* list : {&one.list, &copy, &other.list, &shadow.list}) list->Reset();
    b.mesh.reset();
    model->Collect(one.list, one.context, *camera, true, 0);
    EXPECT_TRUE(one.list.passmaps[0].empty()) << "the mesh has gone";
}

TEST(CullingModelTest, ABatchAResetTookBackServesTheNextPassEmptyAndOneHeldElsewhereIsLeftAlone)
{
    Drawn a, b;
    auto first = MakeNode<Culling::CullingModel>(Vec3(0.0f, 0.0f, 10.0f), 4);
    first->AddSurface(a.surface, 0);
    auto second = MakeNode<Culling::CullingModel>(Vec3(0.0f, 0.0f, 12.0f), 6);
    second->skeletonid = 3;
    second->AddSurface(b.surface, 0);
    auto camera = MakeCamera();
    Pass pass;
    first->Collect(pass.list, pass.context, *camera, true, 0);
    ASSERT_EQ(pass.list.passmaps[0].size(), 1u);
    // As a finalised batch leaves it.
    std::shared_ptr<Culling::SurfaceBatch> batch = pass.list.passmaps[0].begin()->second;
    batch->Finalize();
    // These fields get values that differ from those of a new batch, so anything left over after
    // the reset shows in the checks below.
    batch->streamoffset = 5, batch->passindex = 1, batch->value = 7, batch->keyfloat = 2.0f, batch->flag = true;
    batch->keyint = 9, batch->leaddepth = 4.0f;
    batch->AddIndex(11);
    const Culling::SurfaceBatch* taken = batch.get();
    // The list has to be the sole owner before it can take the batch back. The plain pointer kept
    // above is used just to compare addresses.
    batch.reset();

    pass.list.Reset();
    // The second model differs from the first in mesh, surface, skeleton and ID, so each part of
    // the reused batch must have been filled again.
    second->Collect(pass.list, pass.context, *camera, true, 0);
    ASSERT_EQ(pass.list.passmaps[0].size(), 1u);
    const auto& [mesh, again] = *pass.list.passmaps[0].begin();
    EXPECT_EQ(mesh, b.mesh);
    EXPECT_EQ(again.get(), taken) << "the batch comes back";
    ASSERT_EQ(again->instances.size(), 1u);
    EXPECT_EQ(again->instances[0] >> 32, 3u) << "the second model's instance only";
    EXPECT_EQ(again->mesh, b.mesh);
    EXPECT_EQ(again->surface, b.surface);
    EXPECT_EQ(again->skeletonids, std::vector<std::uint16_t>{3});
    EXPECT_TRUE(again->instanceindices.empty());
    EXPECT_EQ(again->instancecount, 0u);
    EXPECT_EQ(again->streamoffset, -1);
    EXPECT_EQ(again->passindex, 0u);
    EXPECT_EQ(again->value, 0u);
    EXPECT_EQ(again->keyfloat, 0.0f);
    EXPECT_FALSE(again->flag);
    EXPECT_EQ(again->keyint, 0);
    EXPECT_EQ(again->leaddepth, 0.0f);

    // Still held elsewhere: it keeps what it has, and the next pass gets another.
    std::shared_ptr<Culling::SurfaceBatch> held = again;
    pass.list.Reset();
    first->Collect(pass.list, pass.context, *camera, true, 0);
    EXPECT_EQ(held->instances.size(), 1u);
    EXPECT_EQ(held->mesh, b.mesh);
    ASSERT_EQ(pass.list.passmaps[0].size(), 1u);
    EXPECT_NE(pass.list.passmaps[0].begin()->second, held);
    EXPECT_EQ(pass.list.passmaps[0].begin()->second->instances.size(), 1u);
}

TEST(CullingModelTest, AListResetBetweenRandomPassesCollectsWhatAFreshListDoes)
{
    std::array<Drawn, 6> drawn;
    std::vector<ModelPtr> models;
    for (int n = 0; n < 30; ++n)
    {
        // The IDs run from 2 to 60 in steps of two, so their halves, 1 to 30, are distinct and
        // each instance can be traced to one model.
        auto model = MakeNode<Culling::CullingModel>(Vec3(float(n % 5) - 2.0f, float(n % 3) - 1.0f, 10.0f + float(n)), 2 * (n + 1));
        // Six surfaces are shared among thirty models, so a batch can gather up to five instances
        // and their order matters.
        model->AddSurface(drawn[std::size_t(n % 6)].surface, 0);
        // Every fourth model goes without a skeleton, which makes the skeleton lists differ in
        // length from the instance lists.
        if (n % 4 != 0) model->skeletonid = n;
        models.push_back(model);
    }
    auto camera = MakeCamera();
    // The seed is fixed so that a failing round can be repeated.
    std::mt19937 random(11);
    Pass reused;
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE(round);
        std::vector<ModelPtr> chosen;
        for (const auto& m : models)
            if (random() % 3 != 0) chosen.push_back(m);
        std::shuffle(chosen.begin(), chosen.end(), random);
        reused.list.Reset();
        Pass fresh;
        for (const auto& m : chosen)
        {
            // Both lists are filled in turn by the same surfaces, so each surface has to switch
            // between the two lists' batches as well as survive the resets.
            m->Collect(reused.list, reused.context, *camera, true, 0);
            m->Collect(fresh.list, fresh.context, *camera, true, 0);
        }
        const auto& a = reused.list.passmaps[0];
        const auto& b = fresh.list.passmaps[0];
        ASSERT_EQ(a.size(), b.size());
        // Walking the maps side by side needs equal sizes and the same order. The size was
        // asserted above, and the key check in the loop catches a different order.
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        {
            ASSERT_EQ(i->first, j->first);
            const Culling::SurfaceBatch &x = *i->second, &y = *j->second;
            EXPECT_EQ(x.instances, y.instances);
            EXPECT_EQ(x.skeletonids, y.skeletonids);
            EXPECT_EQ(x.instanceindices, y.instanceindices);
            EXPECT_EQ(x.mesh, y.mesh);
            EXPECT_EQ(x.surface, y.surface);
            EXPECT_EQ(x.instancecount, y.instancecount);
            EXPECT_EQ(x.streamoffset, y.streamoffset);
            EXPECT_EQ(x.passindex, y.passindex);
            EXPECT_EQ(x.value, y.value);
            EXPECT_EQ(x.keyfloat, y.keyfloat);
            EXPECT_EQ(x.flag, y.flag);
            EXPECT_EQ(x.keyint, y.keyint);
            EXPECT_EQ(x.leaddepth, y.leaddepth);
        }
        // Some batches leave this pass as the rendering thread leaves them.
        for (const auto& [mesh, batch] : a)
            if (random() % 2)
            {
                // This comes after the comparison, so the altered batches go into the next round's
                // reset. About half are changed, which mixes finalised and unfinalised batches in
                // what the list takes back.
                batch->Finalize();
                batch->streamoffset = int(random() % 100), batch->passindex = 2, batch->value = 3;
                batch->keyfloat = 1.5f, batch->flag = true, batch->keyint = 4;
            }
    }
}

TEST(CullingModelTest, AResetLetsGoOfTheMeshesOnlyTheListHeld)
{
    auto model = MakeNode<Culling::CullingModel>(Vec3(0.0f, 0.0f, 10.0f), 4);
    auto camera = MakeCamera();
    Pass pass;
    std::weak_ptr<Render::RenderMesh> gone;
    {
        // The inner scope destroys the owning references at its end. The model may still list the
        // surface, but that doesn't keep the mesh alive.
        Drawn a;
        model->AddSurface(a.surface, 0);
        model->Collect(pass.list, pass.context, *camera, true, 0);
        // A weak pointer observes the mesh without adding an owner that would spoil the check.
        gone = a.mesh;
    }
    ASSERT_FALSE(gone.expired()) << "the pass map holds it";
    pass.list.Reset();
    // Batches are kept for reuse, so the reset itself must clear their mesh pointers along with
    // the map keys. Clearing them only when a batch is used again would hold the mesh for as long
    // as the batch lay idle.
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(pass.list.passmaps[0].empty());
}
