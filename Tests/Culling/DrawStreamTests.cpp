// Finalising camera lists into draw data: pipeline batches in key order, draw-stream blocks
// (header, 32-bit instance indices, padding to 8 words), draw commands, statistics, the sky
// batch and the material and family fallbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "Culling/CullingCamera.h"
#include "Culling/CullingMaterial.h"
#include "Culling/CullingSurface.h"
#include "Culling/CullingWorld.h"
#include "Culling/VisibilityList.h"
#include "Render/RenderCamera.h"
#include "Render/RenderLight.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderMesh.h"
#include "Render/RenderShaderFamily.h"
#include "Render/RenderWorld.h"
#include "Render/RenderingThreadManager.h"

using namespace Korvelund;

namespace
{
    // A render mesh with its culling surface and one material (render side and culling twin).
    struct Drawn
    {
        std::shared_ptr<Render::RenderMesh> mesh = std::make_shared<Render::RenderMesh>();
        std::shared_ptr<Culling::CullingSurface> surface = std::make_shared<Culling::CullingSurface>();
        std::shared_ptr<Render::RenderMaterial> material = std::make_shared<Render::RenderMaterial>();
        std::shared_ptr<Culling::CullingMaterial> twin = std::make_shared<Culling::CullingMaterial>();
    };

    // One camera of a render world, its culling twin and its camera list inside a visibility list.
    struct StreamScene
    {
        std::shared_ptr<Render::RenderWorld> world = std::make_shared<Render::RenderWorld>();
        std::shared_ptr<Render::RenderCamera> camera;
        std::shared_ptr<Culling::CullingCamera> cullingcamera;
        std::shared_ptr<Render::RenderShaderFamily> family = std::make_shared<Render::RenderShaderFamily>();
        // Owns each material made by Material, so that all of them are still alive when the
        // destructor runs, even after the Drawn that used them has gone out of scope.
        std::vector<std::shared_ptr<Render::RenderMaterial>> materials;
        Culling::VisibilityList list;
        std::shared_ptr<Culling::CameraVisibilityList> cameralist = std::make_shared<Culling::CameraVisibilityList>();

        explicit StreamScene(std::shared_ptr<Render::RenderCamera> view = std::make_shared<Render::RenderCamera>(),
                             std::shared_ptr<Culling::CullingCamera> twin = std::make_shared<Culling::CullingCamera>())
            : camera(std::move(view)), cullingcamera(std::move(twin))
        {
            // The scene's world pointer is the owner that counts: a test that resets it leaves the
            // camera without a world.
            camera->world = world;
            camera->cullingCamera = cullingcamera;
            list.cameralists[camera] = cameralist;
        }
        // A copy would share the materials, and the first of the two to be destroyed would reset
        // the record indices the other still uses.
        StreamScene(const StreamScene&) = delete;
        // The made-up record indices were never taken from the manager's ID system.
        ~StreamScene()
        {
            for (auto& material : materials) material->index = -1;
        }

        // A material with a record index of its own.
        std::shared_ptr<Render::RenderMaterial> Material(int record)
        {
            auto material = std::make_shared<Render::RenderMaterial>();
            material->index = record;
            material->shaderfamily = family;
            materials.push_back(material);
            return material;
        }

        // A triangle mesh of indices indices and vertices vertices at index base 40, vertex base
        // 7, whose material has the record index; drawable.
        Drawn Mesh(int indices = 36, int vertices = 24, int record = 5)
        {
            Drawn d;
            d.mesh->indexcount = indices;
            d.mesh->vertexcount = vertices;
            d.mesh->indexbase = 40;
            d.mesh->vertexbase = 7;
            d.material = Material(record);
            d.mesh->materials[0] = d.material;
            d.mesh->cullingsurface = d.surface;
            d.twin->rendermaterial = d.material;
            // The family is set on the render material and on its culling twin. Finalising goes by
            // the twin's, so a test that wants a batch without a family clears only that one.
            d.twin->settings.shaderfamily = family;
            d.surface->materials[0] = d.twin;
            d.surface->rendermesh = d.mesh;
            // This flag is what makes the surface count as drawable when the list is finalised.
            // With it false the batch gets neither a stream block nor a command.
            d.surface->modified = true;
            return d;
        }

        // The mesh's batch in a pass map, with instances of the ids (even), finalised.
        std::shared_ptr<Culling::SurfaceBatch> Batch(const Drawn& d, const std::vector<std::int32_t>& ids, int pass = 0)
        {
            // The reference is to the map's own slot, so a second call for the same mesh and pass
            // replaces the batch. The caller may still change the returned batch, for example its
            // keyint, until the list is finalised.
            auto& batch = cameralist->passmaps[std::size_t(pass)][d.mesh];
            batch = std::make_shared<Culling::SurfaceBatch>();
            batch->mesh = d.mesh;
            batch->surface = d.surface;
            // An id is twice the instance index that ends up in the stream: id 8 is written as
            // index 4.
            for (std::int32_t id : ids) batch->AddInstance(*cameralist, id, 1.0f);
            batch->Finalize();
            return batch;
        }

        // A sorted object of the mesh at distance key (its own batch of one instance).
        void Sorted(const Drawn& d, float key, std::int32_t order = 0)
        {
            Culling::SortedObject sorted;
            // The surface is left unset, unlike in Batch, because finalising the list has to fill
            // it in from the mesh.
            sorted.batch = std::make_shared<Culling::SurfaceBatch>();
            sorted.batch->mesh = d.mesh;
            sorted.batch->AddInstance(*cameralist, 2, key);
            sorted.batch->keyfloat = key;
            // The distance is stored twice, in the batch and in the sorted object. Both must
            // agree, so change them together.
            sorted.batch->keyint = order;
            sorted.sortkey = key;
            cameralist->sortedobjects.push_back(std::move(sorted));
        }

        // The shader batches of map 0 in key order.
        std::vector<const Culling::ShaderBatch*> Batches(int map = 0) const
        {
            std::vector<const Culling::ShaderBatch*> batches;
            // The pointers lead into the map itself. Take them after Finalize and do not use them
            // past another one, which builds the map anew.
            for (const auto& [key, batch] : cameralist->pipelinemaps[std::size_t(map)]) batches.push_back(&batch);
            return batches;
        }
    };
}

TEST(DrawStreamTest, FiveInstancesGiveAHeaderTenIndexWordsAndPaddingToThirtyTwo)
{
    StreamScene scene;
    Drawn d = scene.Mesh(36, 24, 5);
    Drawn next = scene.Mesh(6, 4, 9);
    // Level 1 stays empty, so the material count is 3 with a gap: the material words read 5, 0,
    // 11, 0.
    d.mesh->materials[2] = scene.Material(11);
    d.mesh->extrabase = 300;
    d.surface->flags = 0x40;
    d.surface->option = true;
    d.material->vertexeffect = 3;
    // Index 70001 needs both words of its entry.
    scene.Batch(d, {2 * 70001, 4, 8, 6, 2});
    // The second mesh shares the first's pipeline key.
    next.twin->settings = d.twin->settings;
    // Gives both meshes the same number of material levels; copying the settings alone would leave
    // them different there, and the test needs them in one shader batch.
    next.mesh->materials[2] = d.mesh->materials[2];
    scene.Batch(next, {10});
    scene.list.Finalize();

    const auto& stream = scene.list.drawstream;
    const auto batches = scene.Batches();
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0]->surfacebatches.size(), 2u);
    const auto& first = *batches[0]->surfacebatches[0];
    const auto& second = *batches[0]->surfacebatches[1];
    // The test does not fix which mesh comes first in the shader batch, so it finds out and
    // derives the offsets. With the five-instance block first the other starts at word 32,
    // otherwise the five start at word 24.
    const bool dfirst = first.mesh == d.mesh;
    const auto& five = dfirst ? first : second;
    ASSERT_EQ(five.instancecount, 5u);
    // 16 + 10 words padded to 32; the one-instance block 16 + 2 padded to 24.
    EXPECT_EQ(stream.size(), 32u + 24u);
    EXPECT_EQ(first.streamoffset, 0);
    EXPECT_EQ(second.streamoffset, dfirst ? 32 : 24);

    // The offset counts 16-bit words, not bytes. The block has 16 words before its instance
    // indices: header values first, then the material indices from word 8 on.
    const std::uint16_t* block = stream.data() + five.streamoffset;
    EXPECT_EQ(block[0], 5) << "material index";
    EXPECT_EQ(block[1], 0);
    EXPECT_EQ(block[2], 0x40 | 1 | 2) << "surface flags, option bit, vertex effect bit";
    EXPECT_EQ(block[4], 3) << "material count: highest set level + 1";
    EXPECT_EQ(block[5], 0);
    EXPECT_EQ((std::vector<std::uint16_t>(block + 8, block + 12)), (std::vector<std::uint16_t>{5, 0, 11, 0}));
    // The ids 140002, 4, 8, 6, 2 come out halved and in ascending order, whatever order they were
    // added in.
    const std::vector<std::uint32_t> indices{1, 2, 3, 4, 70001};
    for (std::size_t i = 0; i < indices.size(); ++i)
    {
        // The low word comes first. 70001 is 65536 + 4465, so its pair is 4465, 1, while index 4
        // gives 4, 0.
        EXPECT_EQ(block[16 + 2 * i], std::uint16_t(indices[i] & 0xFFFF)) << i;
        EXPECT_EQ(block[17 + 2 * i], std::uint16_t(indices[i] >> 16)) << i;
    }
    // The indices end at word 16 + 2 * 5 = 26, and the next multiple of 8 is 32.
    for (std::size_t w = 26; w < 32; ++w) EXPECT_EQ(block[w], 0) << "padding word " << w;

    ASSERT_EQ(scene.list.drawcommands.size(), 2u);
    EXPECT_EQ(batches[0]->firstcommand, 0u);
    EXPECT_EQ(batches[0]->commandcount, 2u);
    const auto& v = scene.list.drawcommands[dfirst ? 0 : 1].values;
    // In order: 36 indices, 5 instances, index base 40, vertex base 7, the block's offset,
    // material 5, the extra base 300 and 36 / 3 = 12 triangles. The 0x43 repeats the flag word of
    // the block, 0x40 | 1 | 2.
    const std::array<std::uint32_t, 11> expected{36, 5, 40, 7, std::uint32_t(five.streamoffset), 5, 300, 12, 0, 0x43, 0};
    EXPECT_EQ(v, expected);
    // The link gives the same arrays.
    const Render::VisibilityListLink& link = scene.list;
    EXPECT_EQ(link.GetDrawStream().size(), stream.size());
    // The link shows the commands as one flat run of 11 values each, so the second command starts
    // at element 11.
    ASSERT_EQ(link.GetDrawCommands().size(), 22u);
    EXPECT_EQ(link.GetDrawCommands()[dfirst ? 0 : 11], 36u);

    const auto& stats = scene.list.stats;
    EXPECT_EQ(stats.pipelines, 1);
    EXPECT_EQ(stats.meshbatches, 2);
    EXPECT_EQ(stats.instances, 6);
    // Totals are per instance drawn: 5 * 12 + 2 = 62 triangles and 5 * 24 + 4 = 124 vertices.
    EXPECT_EQ(stats.polygons, 5 * 12 + 1 * 2);
    EXPECT_EQ(stats.vertices, 5 * 24 + 1 * 4);
    EXPECT_EQ(scene.cameralist->drawnmeshes.size(), 2u);
    EXPECT_EQ(batches[0]->meshes.size(), 2u);
}

TEST(DrawStreamTest, BatchesWithoutGeometryOrIndicesKeepLaterBlocksAligned)
{
    struct Case
    {
        const char* name;
        bool drawable;
        int indices;
        int instances;
        std::size_t words;  // the batch's block in the stream
        bool command;
    };
    // The words follow from the instances: three need 16 + 6 = 22, padded to 24; five need 26,
    // padded to 32; one needs 18, padded to 24. A batch without indices still writes its block and
    // only loses its command, while an undrawable one writes nothing.
    const std::vector<Case> cases = {
        {"drawn", true, 36, 3, 24, true},
        {"not drawable yet", false, 36, 3, 0, false},
        {"no indices", true, 0, 5, 32, false},
        {"no indices, one instance", true, 0, 1, 24, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StreamScene scene;
        Drawn d = scene.Mesh(c.indices, 8, 5);
        Drawn after = scene.Mesh(6, 4, 6);
        d.surface->modified = c.drawable;
        // Both meshes must land in one shader batch, or the gap between commands and surface
        // batches would not show.
        after.twin->settings = d.twin->settings;
        std::vector<std::int32_t> ids;
        for (int i = 0; i < c.instances; ++i) ids.push_back(2 * i);
        scene.Batch(d, ids);
        scene.Batch(after, {4});
        scene.list.Finalize();

        const auto batches = scene.Batches();
        ASSERT_EQ(batches.size(), 1u);
        const auto& order = batches[0]->surfacebatches;
        ASSERT_EQ(order.size(), 2u);
        // Since a batch may have no command, a position in surfacebatches cannot be used as a
        // position among the commands.
        EXPECT_EQ(batches[0]->commandcount, c.command ? 2u : 1u) << "one command less than surface batches";
        EXPECT_EQ(scene.list.drawcommands.size(), batches[0]->commandcount);
        EXPECT_EQ(scene.list.stats.meshbatches, c.drawable ? 2 : 1);
        // Every block starts at a multiple of 8 words, right after the one before it.
        const bool dfirst = order[0]->mesh == d.mesh;
        // The second mesh has one instance, so its block is 16 + 2 = 18 words, padded to 24.
        const std::size_t dwords = c.words, afterwords = 24;
        EXPECT_EQ(scene.list.drawstream.size(), dwords + afterwords);
        const auto& abatch = *order[dfirst ? 1 : 0];
        EXPECT_EQ(abatch.streamoffset, std::int32_t(dfirst ? dwords : 0));
        EXPECT_EQ(abatch.streamoffset % 8, 0);
        // The second mesh's command draws from its own block.
        const auto found = std::find_if(scene.list.drawcommands.begin(), scene.list.drawcommands.end(),
                                        [](const Culling::DrawCommand& command) { return command.values[5] == 6; });
        // The command is looked up by its material index 6, because its position depends on the
        // mesh order and on whether the first mesh has a command.
        ASSERT_NE(found, scene.list.drawcommands.end());
        EXPECT_EQ(found->values[4], std::uint32_t(abatch.streamoffset));
        EXPECT_EQ(scene.list.drawstream[std::size_t(abatch.streamoffset)], 6) << "its material index";
    }
}

TEST(DrawStreamTest, ShadowViewsCountShadowPolygonsSixfoldForPointLightsAndProbes)
{
    struct Case
    {
        int type;
        int factor;
        bool clusters;
    };
    // Types 5 and 1 count their polygons six times, types 2 and 6 once. Type 1 is the only one
    // here whose clusters reach the stream.
    for (const Case c : {Case{2, 1, false}, Case{5, 6, false}, Case{1, 6, true}, Case{6, 1, false}})
    {
        SCOPED_TRACE(c.type);
        auto light = std::make_shared<Render::RenderLight>();
        light->lighttype = c.type;
        StreamScene scene(light);
        // Filled for each type, so that an empty cluster stream means the data was left out and
        // not that there was none.
        scene.cameralist->clusterbuffer.assign(4, 9);
        Drawn dynamic = scene.Mesh(30, 3, 5);
        Drawn still = scene.Mesh(12, 3, 6);
        scene.Batch(dynamic, {2, 4});
        scene.Batch(still, {6}, 1);
        scene.list.Finalize();
        EXPECT_EQ(scene.list.stats.shadows, 1);
        EXPECT_EQ(scene.list.stats.views, 0);
        EXPECT_EQ(scene.list.stats.polygons, 0);
        // Two instances of 30 / 3 = 10 triangles and one of 12 / 3 = 4 make 24, or 144 with the
        // factor 6.
        EXPECT_EQ(scene.list.stats.shadowpolygons, (2 * 10 + 1 * 4) * c.factor);
        // Lights draw both pass maps: dynamic casters into map 0, static ones into map 1.
        EXPECT_EQ(scene.Batches(0).size(), 1u);
        EXPECT_EQ(scene.Batches(1).size(), 1u);
        EXPECT_EQ(scene.list.drawcommands.size(), 2u);
        EXPECT_EQ(scene.list.clusterstream.size(), c.clusters ? 4u : 0u) << "only probes keep a light grid";
    }
}

TEST(DrawStreamTest, SortedObjectsDrawFarToNearAfterTheUnsortedBatchesOfTheirOrder)
{
    StreamScene scene;
    Drawn plain = scene.Mesh(36, 8, 5);
    Drawn near = scene.Mesh(36, 8, 6);
    Drawn far = scene.Mesh(36, 8, 7);
    Drawn later = scene.Mesh(36, 8, 8);
    // The flag belongs to the material and Sorted does not set it, so a test with sorted objects
    // has to set it itself.
    near.twin->sorted = far.twin->sorted = true;
    scene.Batch(plain, {2});
    scene.Sorted(near, 5.0f);
    scene.Sorted(far, 10.0f);
    // An unsorted batch of order 1 comes after every batch of order 0.
    scene.Batch(later, {4})->keyint = 1;
    scene.list.Finalize();

    std::vector<std::shared_ptr<Render::RenderMesh>> drawn;
    for (const auto* batch : scene.Batches())
        for (const auto& b : batch->surfacebatches) drawn.push_back(b->mesh);
    EXPECT_EQ(drawn, (std::vector<std::shared_ptr<Render::RenderMesh>>{plain.mesh, far.mesh, near.mesh, later.mesh}));
    EXPECT_EQ(scene.cameralist->drawnmeshes, drawn);
    // Commands follow the same order; the sorted batches took their meshes' surfaces.
    ASSERT_EQ(scene.list.drawcommands.size(), 4u);
    EXPECT_EQ(scene.list.drawcommands[1].values[5], 7u);
    EXPECT_EQ(scene.list.drawcommands[2].values[5], 6u);
    EXPECT_EQ(scene.cameralist->sortedobjects.front().batch->surface, near.surface);
}

TEST(DrawStreamTest, QuadMeshesUseTheirTriangulatedListUnlessTessellated)
{
    for (const float t : {0.0f, 8.0f})
    {
        SCOPED_TRACE(t);
        StreamScene scene;
        scene.world->tessellation = t;
        Drawn quads = scene.Mesh(8, 8, 5);
        quads.mesh->primitivesize = 4;
        quads.mesh->secondindexbase = 100;
        // The two lists describe the same surface: 8 indices are two quads, and 12 are the same
        // quads as four triangles.
        quads.mesh->secondindexcount = 12;
        // On in both runs, so only the world's factor decides: at 0 the key's tessellation must be
        // off despite the material.
        quads.twin->settings.tessellation = true;
        scene.Batch(quads, {2});
        scene.list.Finalize();

        const auto& map = scene.cameralist->pipelinemaps[0];
        ASSERT_EQ(map.size(), 1u);
        const auto& [key, batch] = *map.begin();
        const auto& v = scene.list.drawcommands.at(0).values;
        // The primitive count stays at the two quads even when the twelve triangle indices are
        // drawn.
        EXPECT_EQ(v[7], 2u) << "two quads";
        if (t > 0.0f)
        {
            EXPECT_EQ(key.verticesperprimitive, 4);
            EXPECT_TRUE(key.tessellation);
            EXPECT_TRUE(batch.tessellated);
            EXPECT_EQ(batch.tessellation.x, 8.0f);
            EXPECT_EQ(scene.cameralist->tessellation.y, 8.0f);
            EXPECT_EQ(v[0], 8u);
            EXPECT_EQ(v[2], 40u);
        }
        else
        {
            EXPECT_EQ(key.verticesperprimitive, 3);
            EXPECT_FALSE(key.tessellation);
            EXPECT_FALSE(batch.tessellated);
            EXPECT_EQ(v[0], 12u) << "the second list";
            EXPECT_EQ(v[2], 100u);
        }
    }
}

TEST(DrawStreamTest, PatchKindsFollowTheTessellationAndTheCameraOverridesTheWorld)
{
    struct Case
    {
        int patchkind;
        float world;
        float camera;  // NaN: the world's
        bool drawn;
    };
    // NaN means that the camera has no value of its own. Zero cannot serve for that, because it is
    // a real setting that turns tessellation off for the camera.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Kind 4 is drawn only when the factor in force is above 0, kind 3 only when it is 0, and kind
    // 0 is drawn with tessellation on. In the fourth and fifth cases the camera's 0 beats the
    // world's 2, which reverses both results.
    for (const Case c : {Case{4, 0.0f, nan, false}, Case{4, 2.0f, nan, true}, Case{3, 2.0f, nan, false},
                         Case{3, 2.0f, 0.0f, true}, Case{4, 2.0f, 0.0f, false}, Case{0, 2.0f, nan, true}})
    {
        SCOPED_TRACE(c.patchkind);
        StreamScene scene;
        scene.world->tessellation = c.world;
        scene.camera->tessellation = c.camera;
        Drawn d = scene.Mesh();
        d.mesh->patchkind = c.patchkind;
        scene.Batch(d, {2});
        scene.list.Finalize();
        EXPECT_EQ(scene.list.drawcommands.size(), c.drawn ? 1u : 0u);
    }
}

TEST(DrawStreamTest, PipelineKeysTakeTheMeshAndCameraFields)
{
    StreamScene scene;
    // Set against the material's cullbackfaces below, so the key shows which of the two wins.
    scene.cullingcamera->backfaceculling = 0;
    Drawn d = scene.Mesh();
    d.mesh->skinned = true;
    d.mesh->materials[1] = std::make_shared<Render::RenderMaterial>();
    d.twin->settings.cullbackfaces = true;
    // A decoy: the key's order must be the batch's keyint, 0 here, and not this 7.
    d.twin->settings.order = 7;
    // The twin's settings refer to this same family object, so the change reaches the key although
    // the mesh was made earlier.
    scene.family->bindlesstextures = false;
    scene.Batch(d, {2});
    scene.list.Finalize();
    ASSERT_EQ(scene.cameralist->pipelinemaps[0].size(), 1u);
    const auto& [key, batch] = *scene.cameralist->pipelinemaps[0].begin();
    EXPECT_EQ(key.order, 0) << "the batch's key integer";
    EXPECT_FALSE(key.sortdescending);
    EXPECT_FALSE(key.cullbackfaces) << "the camera's setting";
    EXPECT_TRUE(key.rowflagb) << "skinned";
    EXPECT_EQ(key.permutation, 2);
    EXPECT_FALSE(key.flagb) << "the family draws without indirect drawing";
    EXPECT_EQ(batch.material.lock(), d.material);
}

TEST(DrawStreamTest, InvisibleAndFamilylessBatchesAreSkippedBlendedOnesFlagRefraction)
{
    struct Case
    {
        const char* name;
        bool blend;
        float alpha;
        bool family;
        bool refraction;
        bool drawn;
        bool hasrefraction;
    };
    // Alpha counts only for blended materials: the opaque one with alpha 0 is drawn. The
    // refraction flag needs a blended batch that is really drawn and a camera that refracts, so
    // the second case leaves it off.
    const std::vector<Case> cases = {
        {"opaque, alpha 0", false, 0.0f, true, true, true, false},
        {"blended, alpha 0", true, 0.0f, true, true, false, false},
        {"blended, refracting camera", true, 0.5f, true, true, true, true},
        {"blended, plain camera", true, 0.5f, true, false, true, false},
        {"no family and no default", false, 1.0f, false, false, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StreamScene scene;
        scene.cullingcamera->refraction = c.refraction;
        Drawn d = scene.Mesh();
        d.twin->settings.blend = c.blend;
        d.twin->color.w = c.alpha;
        // The render material keeps its family, which shows that the batch is judged by the
        // culling twin.
        if (!c.family) d.twin->settings.shaderfamily.reset();
        scene.Batch(d, {2});
        // Without a default material there is no family to fall back to.
        auto* manager = Render::RenderingThreadManager::Instance();
        const auto saved = manager ? manager->defaultmaterial : nullptr;
        if (manager) manager->defaultmaterial.reset();
        scene.list.Finalize();
        // The manager is shared with other tests, so its default material is put back as soon as
        // the list is finalised.
        if (manager) manager->defaultmaterial = saved;
        EXPECT_EQ(scene.list.drawcommands.size(), c.drawn ? 1u : 0u);
        EXPECT_EQ(scene.cameralist->hasrefraction, c.hasrefraction);
    }
}

TEST(DrawStreamTest, SurfacesAndMaterialsWithoutTheirOwnTakeTheDefaultMaterials)
{
    auto* manager = Render::RenderingThreadManager::Get();
    ASSERT_NE(manager, nullptr);
    StreamScene scene;
    auto fallback = std::make_shared<Render::RenderMaterial>();
    auto fallbacktwin = std::make_shared<Culling::CullingMaterial>();
    auto fallbackfamily = std::make_shared<Render::RenderShaderFamily>();
    // The fallback needs both halves: the culling twin is what the surface receives, and the
    // twin's settings supply the family for a material that has none.
    fallback->cullingmaterial = fallbacktwin;
    fallback->shaderfamily = fallbackfamily;
    fallbacktwin->settings.shaderfamily = fallbackfamily;
    const auto saved = manager->defaultmaterial;
    manager->defaultmaterial = fallback;

    Drawn bare = scene.Mesh(36, 8, 5);
    bare.surface->materials[0].reset();
    Drawn familyless = scene.Mesh(36, 8, 6);
    familyless.twin->settings.shaderfamily.reset();
    scene.Batch(bare, {2});
    scene.Batch(familyless, {4});
    scene.list.Finalize();
    manager->defaultmaterial = saved;

    EXPECT_EQ(bare.surface->materials[0], fallbacktwin) << "the surface keeps the default material";
    EXPECT_EQ(familyless.twin->settings.shaderfamily.lock(), fallbackfamily) << "the material keeps the default family";
    // Filling in the defaults happens early enough for this same pass to draw both meshes.
    EXPECT_EQ(scene.list.drawcommands.size(), 2u);
}

TEST(DrawStreamTest, ACameraThatShowsItsBackgroundDrawsTheSkyFirst)
{
    struct Case
    {
        const char* name;
        bool light;
        bool skybox;
        int clearmode;
        bool skymaterial;
        bool sky;
    };
    // The first case meets every condition, and each of the others breaks one: the colour clear,
    // the skybox switch, the sky material, or being a camera and not a light.
    const std::vector<Case> cases = {
        {"camera clearing colour", false, true, 3, true, true},
        {"no colour clear", false, true, 2, true, false},
        {"skybox off", false, false, 1, true, false},
        {"no sky material", false, true, 1, false, false},
        {"shadow view", true, true, 1, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Render::RenderCamera> view = std::make_shared<Render::RenderCamera>();
        if (c.light) view = std::make_shared<Render::RenderLight>();
        StreamScene scene(view);
        scene.camera->skybox = c.skybox;
        scene.cullingcamera->clearmode = c.clearmode;
        auto cullingworld = std::make_shared<Culling::CullingWorld>();
        // The sky comes from two worlds: its quad from the render world and its material from the
        // culling world linked here.
        scene.world->cullingworld = cullingworld;
        Drawn sky = scene.Mesh(6, 4, 3);
        scene.world->skyquad = sky.mesh;
        if (c.skymaterial) cullingworld->skymaterial = sky.twin;
        Drawn box = scene.Mesh(36, 8, 5);
        scene.Batch(box, {2});
        scene.list.Finalize();

        ASSERT_FALSE(scene.list.drawcommands.empty());
        const auto& map = scene.cameralist->pipelinemaps[0];
        EXPECT_EQ(scene.list.drawcommands.size(), c.sky ? 2u : 1u);
        if (!c.sky) continue;
        // The box has order 0, so order -1 puts the sky's entry ahead of it in the map.
        EXPECT_EQ(map.begin()->first.order, -1);
        EXPECT_EQ(map.begin()->second.surfacebatches.front()->mesh, sky.mesh);
        const auto& v = scene.list.drawcommands.front().values;
        EXPECT_EQ(v[1], 1u) << "one instance: the camera";
        EXPECT_EQ(v[5], 3u);
        // Word 16 is where a block's instance indices begin, and the sky's block is the first in
        // the stream.
        EXPECT_EQ(scene.list.drawstream[16], 0) << "instance index 0";
    }
}

TEST(DrawStreamTest, ACameraWhoseWorldWentLeavesNoPipelineBatch)
{
    StreamScene scene;
    Drawn d = scene.Mesh();
    scene.Batch(d, {2});
    // The batch and its mesh stay valid; only the camera's world is gone. The list must then come
    // out empty, without even counting a view.
    scene.world.reset();
    scene.list.Finalize();
    EXPECT_TRUE(scene.cameralist->pipelinemaps[0].empty());
    EXPECT_TRUE(scene.cameralist->pipelinemaps[1].empty());
    EXPECT_TRUE(scene.list.drawstream.empty());
    EXPECT_TRUE(scene.list.drawcommands.empty());
    EXPECT_EQ(scene.list.stats.views, 0);
}

TEST(DrawStreamTest, FinalisingAgainGivesTheSameBytes)
{
    // Unchanged scenes give byte-identical arrays, which lets the upload skip them.
    StreamScene scene;
    Drawn a = scene.Mesh(36, 8, 5), b = scene.Mesh(12, 4, 6);
    scene.Batch(a, {8, 2, 6});
    scene.Batch(b, {4});
    scene.Sorted(b, 3.0f);
    scene.cameralist->clusterbuffer.assign(6, 2);
    scene.list.Finalize();
    // Copies, because the second Finalize writes these arrays again. The lambda below copies the
    // commands too, as the span only looks into the list.
    const auto stream = scene.list.drawstream;
    const auto clusters = scene.list.clusterstream;
    const auto Commands = [&] {
        const auto span = scene.list.GetDrawCommands();
        return std::vector<std::uint32_t>(span.begin(), span.end());
    };
    const auto commands = Commands();
    // The pass maps and sorted objects are the input and have to survive a Finalize, while the
    // arrays and pipeline maps are rebuilt and not added to.
    scene.list.Finalize();
    EXPECT_EQ(scene.list.drawstream, stream);
    EXPECT_EQ(scene.list.clusterstream, clusters);
    EXPECT_EQ(Commands(), commands);
    EXPECT_EQ(scene.cameralist->pipelinemaps[0].size(), 2u) << "no batch entered twice";
}

TEST(DrawStreamTest, AMaterialIndexPastSixteenBitsIsReportedOnceAndKeptWholeInTheCommand)
{
    StreamScene scene;
    // Both indices are past 65535, so one message for the two shows that it is given once per list
    // and not once per material.
    Drawn a = scene.Mesh(36, 8, 70000), b = scene.Mesh(36, 8, 70001);
    scene.Batch(a, {2});
    scene.Batch(b, {4});
    scene.list.Finalize();
    EXPECT_EQ(std::count(scene.list.messages.begin(), scene.list.messages.end(),
                         "Error: Material record index does not fit the draw stream's 16 bits"),
              1);
    ASSERT_EQ(scene.list.drawcommands.size(), 2u);
    for (const auto& command : scene.list.drawcommands)
    {
        const std::uint32_t index = command.values[5];
        // Either mesh may come first, so both indices are accepted in each command.
        EXPECT_TRUE(index == 70000u || index == 70001u);
        // 70000 is stored as 70000 - 65536 = 4464 and 70001 as 4465, so the full index has to be
        // taken from the command.
        EXPECT_EQ(scene.list.drawstream[command.values[4]], std::uint16_t(index)) << "the block keeps the low 16 bits";
    }
}
