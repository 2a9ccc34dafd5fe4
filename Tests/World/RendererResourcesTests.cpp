/*
 * Checks the meshes, materials, BRDF table and start-up shaders that worlds and the rendering
 * thread draw with. The mesh tests inspect the geometry directly; the others create resources on
 * the calling side, call SyncRender, and then compare the render world's or manager's pointers
 * with those of the objects just made. Scoped helpers swap the working directory and the data
 * folder, so a test decides whether the BRDF table can be found. Start-up shaders and default
 * materials outlive a single test, so the checks on them allow for an earlier test having made
 * them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "SceneTestSupport.h"
#include "Files/Paths.h"
#include "Graphics/DdsFile.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/MeshState.h"
#include "Graphics/PostEffect.h"
#include "Graphics/Shader.h"
#include "Graphics/Texture.h"
#include "Render/RenderMesh.h"
#include "Render/RenderWorld.h"
#include "Render/RendererDefaults.h"
#include "World/RendererResources.h"
#include "WorldTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
    // Every triangle turns away from the centre (right-handed, counter-clockwise seen from outside).
    void ExpectOutward(Mesh& mesh)
    {
        for (int p = 0; p < mesh.CountPrimitives(); ++p)
        {
            const Vec3 a = mesh.GetVertexPosition(mesh.GetPrimitiveVertex(p, 0));
            const Vec3 b = mesh.GetVertexPosition(mesh.GetPrimitiveVertex(p, 1));
            const Vec3 c = mesh.GetVertexPosition(mesh.GetPrimitiveVertex(p, 2));
            // The cross product is the triangle's normal by its winding, and a + b + c is three
            // times its centroid, so a positive dot product means the face points away from the
            // origin. This holds for shapes centred on the origin. The strict comparison also
            // rejects a triangle with no area, whose cross product is zero.
            EXPECT_GT((b - a).Cross(c - a).Dot(a + b + c), 0.0f) << "primitive " << p;
        }
    }

    // A frame has gone to the rendering thread, as before any world's first frame.
    void FirstFrameSubmitted()
    {
        auto* manager = Render::RenderingThreadManager::Get();
        // Syncs only while the serial is still 0, so a test that runs after others adds no further
        // frame.
        if (manager->SubmittedSerial() == 0) manager->Sync();
    }

    // The working directory for a scope.
    struct InFolder
    {
        // The initialiser list runs before the body, so the old directory is saved before the
        // change.
        explicit InFolder(const std::filesystem::path& folder) : before(CurrentDir()) { EXPECT_TRUE(ChangeDir(WString(folder.string()))); }
        ~InFolder() { ChangeDir(before); }
        WString before;
    };

    // The engine's data folder replaced by an empty one for a scope (the shipped files missing
    // unless the current folder has them).
    struct WithoutEngineData
    {
        WithoutEngineData()
        {
            // mkdtemp writes the final name over the X characters, so the pattern has to be a
            // writable array and not a string literal.
            char pattern[] = "/tmp/korvelund-nodata-XXXXXX";
            folder = mkdtemp(pattern);
            setenv("KORVELUND_DATA_DIR", folder.c_str(), 1);
        }
        ~WithoutEngineData()
        {
            unsetenv("KORVELUND_DATA_DIR");
            std::filesystem::remove_all(folder);
        }
        std::filesystem::path folder;
    };
}

TEST(RendererResources, UnitCube)
{
    auto cube = CreateUnitCubeMesh();
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->CountVertices(), 24);
    EXPECT_EQ(cube->CountPrimitives(), 12);
    ExpectOutward(*cube);
    // Faces -Z, +Z, -X, +X, -Y, +Y with corners a, b, c, d at (0, 0), (0, 1), (1, 1), (1, 0).
    const Vec3 normals[6] = {Vec3(0, 0, -1), Vec3(0, 0, 1), Vec3(-1, 0, 0), Vec3(1, 0, 0), Vec3(0, -1, 0), Vec3(0, 1, 0)};
    const Vec2 uv[4] = {Vec2(0, 0), Vec2(0, 1), Vec2(1, 1), Vec2(1, 0)};
    for (std::uint32_t v = 0; v < 24; ++v)
    {
        // Four vertices in a row make a face: vertex 13 belongs to face 13 / 4 = 3 (+X) and is its
        // corner 13 % 4 = 1, which is b at (0, 1).
        EXPECT_EQ(cube->GetVertexNormal(v), normals[v / 4]) << v;
        EXPECT_EQ(cube->GetVertexTexCoords(v, 0), uv[v % 4]) << v;
        const Vec3 p = cube->GetVertexPosition(v);
        // A corner of the unit cube has 0.5 or -0.5 on each axis. These values and their sum are
        // exact in binary, so no tolerance is needed.
        EXPECT_EQ(std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z), 1.5f) << v;
    }
    // +X lists a, b, c; +Z lists c, b, a.
    EXPECT_EQ(cube->GetPrimitiveVertex(6, 0), 12u);
    // With two triangles to a face, primitive 2 opens face 1, whose vertices are 4 to 7; index 6
    // is therefore its corner c.
    EXPECT_EQ(cube->GetPrimitiveVertex(2, 0), 6u);
}

TEST(RendererResources, UnitSphere)
{
    auto sphere = CreateUnitSphereMesh();
    ASSERT_TRUE(sphere);
    ASSERT_EQ(sphere->CountVertices(), 8064);
    // 64 segments of 62 triangles: one at each pole and two for each of the 30 bands between them.
    ASSERT_EQ(sphere->CountPrimitives(), 3968);
    ExpectOutward(*sphere);
    for (std::uint32_t v = 0; v < 8064; ++v)
    {
        const Vec3 p = sphere->GetVertexPosition(v);
        EXPECT_NEAR(p.Length(), 0.5f, 1e-5f) << v;
        // The radius is 0.5, so the doubled position is the unit direction from the centre, which
        // the normal has to match.
        EXPECT_NEAR(sphere->GetVertexNormal(v).Dot(p * 2.0f), 1.0f, 1e-4f) << v;
    }
    EXPECT_EQ(sphere->GetVertexNormal(0), Vec3(0, 1, 0));
    EXPECT_EQ(sphere->GetVertexNormal(1), Vec3(0, -1, 0));
    // The first segment starts at azimuth 90 degrees (x = 0, z > 0) with u = 1, and u falls
    // towards its far edge at 95.625 degrees.
    const Vec3 first = sphere->GetVertexPosition(2);
    EXPECT_NEAR(first.x, 0.0f, 1e-6f);
    EXPECT_GT(first.z, 0.0f);
    EXPECT_EQ(sphere->GetVertexTexCoords(2, 0), Vec2(1.0f, 1.0f / 32.0f));
    // One segment spans 5.625 of 360 degrees, so u drops by 1/64 from one edge to the other.
    EXPECT_EQ(sphere->GetVertexTexCoords(4, 0), Vec2(1.0f - 1.0f / 64.0f, 1.0f / 32.0f));
    EXPECT_GT(sphere->GetVertexPosition(4).x, 0.0f);
    // The pole vertex takes the u halfway across its segment, between 1 and 1 - 1/64.
    EXPECT_EQ(sphere->GetVertexTexCoords(0, 0).x, 1.0f - 1.0f / 128.0f);
}

TEST(RendererResources, WorldsShareTheEngineResourcesAndOwnTheirMeshes)
{
    Render::CreateDefaultMaterials();
    FirstFrameSubmitted();
    auto a = CreateWorld();
    auto b = CreateWorld();
    std::string printed = Printed([&] {
        WithoutEngineData none;
        // Declared after the folder's owner and so destroyed first: the working directory is back
        // before the folder is deleted.
        InFolder here(none.folder);
        a->CreateRenderResources();
        b->CreateRenderResources();
    });
    // Without the BRDF table nothing is said about it and map 3 stays empty.
    EXPECT_THAT(printed, Not(HasSubstr("Error: ")));
    EXPECT_EQ(a->GetEnvironmentMap(3), nullptr);

    // Keeps the current pointers, so that the repeated call can be shown to leave both default
    // materials in place.
    auto materials = std::make_pair(Render::GetDefaultMaterial(), Render::GetDefault2DMaterial());
    Render::CreateDefaultMaterials();
    EXPECT_EQ(Render::GetDefaultMaterial(), materials.first);
    EXPECT_EQ(Render::GetDefault2DMaterial(), materials.second);

    ASSERT_TRUE(a->cubemesh && b->cubemesh && a->spheremesh && b->spheremesh);
    EXPECT_NE(a->cubemesh, b->cubemesh);
    EXPECT_NE(a->spheremesh, b->spheremesh);
    EXPECT_EQ(a->cubemesh->CountVertices(), 24);
    EXPECT_EQ(a->spheremesh->CountVertices(), 8064);
    EXPECT_TRUE(a->skyquad);

    // A second call makes nothing new.
    auto cube = a->cubemesh;
    a->CreateRenderResources();
    EXPECT_EQ(a->cubemesh, cube);

    SyncRender();
    auto quad = Core::MeshState::Get().screenquad;
    ASSERT_TRUE(quad);
    auto* manager = Render::RenderingThreadManager::Get();
    EXPECT_EQ(manager->quadmesh, quad->GetRenderMesh());
    EXPECT_EQ(manager->defaultmaterial, materials.first->GetRenderMaterial());
    for (auto* w : {a.get(), b.get()})
    {
        EXPECT_EQ(w->renderworld->cubemesh, w->cubemesh->GetRenderMesh());
        EXPECT_EQ(w->renderworld->spheremesh, w->spheremesh->GetRenderMesh());
        EXPECT_EQ(w->renderworld->environmentmaps[3], nullptr);
    }
}

TEST(RendererResources, BothWorldsTakeTheSameBrdfTable)
{
    FirstFrameSubmitted();
    char pattern[] = "/tmp/korvelund-brdf-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder(pattern);
    std::filesystem::create_directories(folder / "Materials/BRDF");
    {
        const std::uint8_t block[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
        // The stream is a temporary that closes at the end of this statement, so the table is
        // complete on disk before a world looks for it. A 4 x 4 DXT1 image is exactly one 8-byte
        // block.
        std::ofstream(folder / "Materials/BRDF/lut_ggx.dds", std::ios::binary) << DdsFile(4, 4, "DXT1", 0, block, sizeof block);
    }
    // Declared outside the scope below so the worlds outlive the change of directory, which has to
    // be undone before the folder is removed.
    std::shared_ptr<World> a, b;
    {
        InFolder here(folder);
        a = CreateWorld();
        b = CreateWorld();
        std::string printed = Printed([&] {
            a->CreateRenderResources();
            b->CreateRenderResources();
        });
        EXPECT_THAT(printed, Not(HasSubstr("Error: ")));
    }
    std::filesystem::remove_all(folder);
    auto table = a->GetEnvironmentMap(3);
    ASSERT_TRUE(table);
    // Compares pointers: the two worlds hold one texture, not two equal copies.
    EXPECT_EQ(b->GetEnvironmentMap(3), table);
    EXPECT_EQ(table->GetClampMode(), 3);
    SyncRender();
    EXPECT_EQ(a->renderworld->environmentmaps[3], table->GetRenderTexture());
    EXPECT_EQ(b->renderworld->environmentmaps[3], table->GetRenderTexture());
}

TEST(RendererResources, StartupShadersLoadOncePerProcess)
{
    ASSERT_TRUE(Render::RenderingThreadManager::Get());
    // Read before the load, because another test in this process may already have triggered it;
    // only the first load is expected to print the shader names.
    const bool first = !GetRendererStartupResources().loaded;
    std::string printed = Printed([] { LoadRendererStartupResources(); });
    auto& loaded = GetRendererStartupResources();
    ASSERT_TRUE(loaded.loaded);
    if (first)
    {
        // Every start-up program ships: nothing is missing.
        EXPECT_THAT(printed, Not(HasSubstr("Error: ")));
        EXPECT_THAT(printed, HasSubstr("BlurY.frag"));
    }
    // Copies, since loaded is a reference to the live state and would otherwise be compared with
    // itself after the second call.
    auto shaders = loaded.shaders;
    auto refraction = loaded.refraction;
    LoadRendererStartupResources();
    EXPECT_EQ(loaded.shaders, shaders);
    EXPECT_EQ(loaded.refraction, refraction);
    ASSERT_TRUE(refraction);
    EXPECT_EQ(shaders.size(), 2u);
    ASSERT_TRUE(loaded.iblfilter && loaded.ssrdownsample);
    EXPECT_NE(loaded.iblfilter->GetModule(0), nullptr);
    EXPECT_NE(loaded.iblfilter->GetModule(4), nullptr);
    EXPECT_NE(loaded.ssrdownsample->GetModule(4), nullptr);

    SyncRender();
    auto* manager = Render::RenderingThreadManager::Get();
    EXPECT_EQ(manager->refractioneffect, refraction->GetRenderEffect());
    ASSERT_TRUE(manager->blurxshader && manager->bluryshader);
    EXPECT_NE(manager->blurxshader, manager->bluryshader);
    // Accepts either blur shader for each entry, so the order of the list does not matter.
    for (auto& shader : shaders)
        EXPECT_TRUE(shader->GetRenderShader() == manager->blurxshader || shader->GetRenderShader() == manager->bluryshader);
    EXPECT_EQ(manager->iblfiltershader, loaded.iblfilter->GetRenderShader());
    EXPECT_EQ(manager->ssrdownsampleshader, loaded.ssrdownsample->GetRenderShader());
}
