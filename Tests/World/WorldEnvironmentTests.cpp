/*
 * Exercises the path an environment setting takes from the main thread's world to the render world
 * and on to the culling world. World calls queue commands for the rendering thread, so the tests
 * sync before they read the renderer's side, and culling state is read by a check run on the
 * culling thread. Where a call must send nothing, the test looks for pending commands before
 * syncing, because a sync would run them and hide the difference. The shadow tests check the size
 * calculation on its own first, then how a quality change reaches the lights.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>

#include "ErrorSupport.h"
#include "Culling/CullingMaterial.h"
#include "Culling/CullingWorld.h"
#include "Graphics/ShaderFamily.h"
#include "SceneTestSupport.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/Texture.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderMesh.h"
#include "Render/RenderWorld.h"
#include "Render/ShadowMapSize.h"
#include "WorldTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
    std::shared_ptr<Texture> CubeTexture() { return CreateTexture(TEXTURE_CUBE, 4, 4, TEXTURE_RGBA, {}, 6); }
    std::shared_ptr<Texture> FlatTexture() { return CreateTexture(TEXTURE_2D, 4, 4); }

    // Runs the check on the culling thread after everything queued for it so far; false when
    // it fails or never ran.
    bool OnCulling(std::function<bool()> check)
    {
        // Held by a shared pointer because a promise can't be copied with the lambdas, and because
        // a check that runs after the loop below has given up still needs a live promise to set.
        auto answer = std::make_shared<std::promise<bool>>();
        auto result = answer->get_future();
        // Two hops: the culling command is added from within a render command, so it lines up
        // behind culling commands that earlier render commands add.
        Render::RenderingThreadManager::Get()->AddCommand([answer, check] {
            Render::RenderingThreadManager::Instance()->AddCullingCommand([answer, check] { answer->set_value(check()); });
        });
        // Bounded, so a check that never runs fails the test instead of hanging in get(): 300
        // passes of at most 10 ms are about 3 s, plus the syncs.
        for (int i = 0; i < 300; ++i)
        {
            SyncRender();
            if (result.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) return result.get();
        }
        return false;
    }

    // The render world's map of that kind once the queued commands ran.
    std::shared_ptr<Render::RenderTexture> RenderedMap(World& world, int kind)
    {
        // Without the sync this could return the map from before the last change. The index is not
        // checked here, so kind must be 0 to 6.
        SyncRender();
        return world.renderworld->environmentmaps[std::size_t(kind)];
    }
}

TEST(WorldEnvironment, IndicesOutsideTheSevenMapsAreRefused)
{
    auto world = CreateWorld();
    auto texture = FlatTexture();
    // -1 and 7 are the nearest neighbours of the valid range 0 to 6; the other two lie far outside
    // it.
    for (int index : {-1, 7, 1000, std::numeric_limits<int>::min()})
    {
        EXPECT_EQ(ErrorOf([&] { world->SetEnvironmentMap(texture, index); }), "Index out of range") << index;
        EXPECT_EQ(ErrorOf([&] { world->GetEnvironmentMap(index); }), "Index out of range") << index;
    }
    // Nothing was made or stored by the refused calls.
    EXPECT_EQ(world->skyquad, nullptr);
    world->SetEnvironmentMap(texture, 6);
    EXPECT_EQ(world->GetEnvironmentMap(6), texture);
    EXPECT_EQ(RenderedMap(*world, 6), texture->GetRenderTexture());
}

TEST(WorldEnvironment, OnlyCubeTexturesLightTheScene)
{
    auto world = CreateWorld();
    auto cube = CubeTexture();
    auto flat = FlatTexture();
    ASSERT_TRUE(cube && flat);
    world->SetEnvironmentMap(cube, 0);
    EXPECT_EQ(RenderedMap(*world, 0), cube->GetRenderTexture());

    auto* manager = Render::RenderingThreadManager::Get();
    for (int index : {0, 1, 2})
    {
        // A wrong texture type prints an error, whereas a wrong index is caught through ErrorOf.
        // The queue was emptied by the sync in RenderedMap above, so any command found below would
        // come from this call.
        std::string printed = Printed([&] { world->SetEnvironmentMap(flat, index); });
        EXPECT_THAT(printed, HasSubstr("Error: Environment map must be a cubemap.")) << index;
        EXPECT_FALSE(manager->HasCommands()) << index;
    }
    // The refused map is not kept: world and renderer agree on the background.
    EXPECT_EQ(world->GetEnvironmentMap(0), cube);
    EXPECT_EQ(world->GetEnvironmentMap(1), nullptr);

    // Other slots take any texture.
    world->SetEnvironmentMap(flat, 3);
    EXPECT_EQ(RenderedMap(*world, 3), flat->GetRenderTexture());

    // The same texture again sends nothing; an empty one clears the renderer's map.
    world->SetEnvironmentMap(cube, 0);
    EXPECT_FALSE(manager->HasCommands());
    world->SetEnvironmentMap(nullptr, 0);
    EXPECT_EQ(world->GetEnvironmentMap(0), nullptr);
    EXPECT_EQ(RenderedMap(*world, 0), nullptr);
}

TEST(WorldEnvironment, TheBackgroundGoesIntoTheSkyMaterial)
{
    auto world = CreateWorld();
    auto cube = CubeTexture();
    world->SetEnvironmentMap(cube, 0);
    SyncRender();
    ASSERT_TRUE(world->renderworld->skyquad);
    auto material = world->renderworld->skyquad->materials[0];
    ASSERT_TRUE(material);
    EXPECT_EQ(material, world->skymaterial->GetRenderMaterial());
    EXPECT_EQ(material->textures[0], cube->GetRenderTexture());
    EXPECT_FALSE(material->depthmask);
    EXPECT_TRUE(material->settings.wireframeexempt);

    // The culling world draws the sky material behind the scene while a background is set; the
    // other maps leave it alone.
    auto culling = std::dynamic_pointer_cast<Culling::CullingWorld>(world->renderworld->cullingworld);
    ASSERT_TRUE(culling);
    // The lambdas below hold both pointers by value, so they stay valid even if a check runs late.
    auto twin = material->cullingmaterial;
    ASSERT_TRUE(twin);
    EXPECT_TRUE(OnCulling([culling, twin] { return culling->skymaterial == twin; }));
    world->SetEnvironmentMap(CubeTexture(), 1);
    EXPECT_TRUE(OnCulling([culling, twin] { return culling->skymaterial == twin; }));
    world->SetEnvironmentMap(nullptr, 0);
    SyncRender();
    EXPECT_EQ(material->textures[0], nullptr);
    EXPECT_TRUE(OnCulling([culling] { return culling->skymaterial == nullptr; }));
}

TEST(WorldEnvironment, TheSkyIsMadeOncePerWorld)
{
    auto world = CreateWorld();
    std::string printed = Printed([&] { world->InitEnvironment(); });
    // The sky family ships with the engine and loads (or was loaded) without an error.
    EXPECT_THAT(printed, Not(HasSubstr("Error: ")));
    auto quad = world->skyquad;
    ASSERT_TRUE(quad);
    EXPECT_EQ(quad->CountVertices(), 4);
    ASSERT_EQ(quad->CountPrimitives(), 2);
    // Both triangles share the diagonal from vertex 0 to vertex 2.
    const std::uint32_t triangles[2][3] = {{0, 1, 2}, {3, 2, 0}};
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(quad->GetPrimitiveVertex(p, k), triangles[p][k]);
    EXPECT_EQ(quad->GetVertexPosition(2), Vec3(1, -1, 0));
    EXPECT_EQ(quad->GetVertexTexCoords(2, 0), Vec2(1, 1));
    EXPECT_EQ(quad->GetMaterial(0), world->skymaterial);

    auto& material = *world->skymaterial;
    ASSERT_TRUE(material.GetShaderFamily());
    EXPECT_THAT(material.GetShaderFamily()->GetPath().ToUtf8String(), HasSubstr("Shaders/Sky.fam"));
    EXPECT_FALSE(material.GetDepthMask());
    EXPECT_FALSE(material.GetDepthTest());
    EXPECT_FALSE(material.GetBackFaceCullMode());

    // The unit box seen from inside: every triangle turns towards the centre.
    auto box = world->skybox;
    ASSERT_TRUE(box);
    // Six faces with four corners each, not eight shared corners, so each face can have its own
    // normals; two triangles per face give 12.
    EXPECT_EQ(box->CountVertices(), 24);
    ASSERT_EQ(box->CountPrimitives(), 12);
    EXPECT_EQ(box->GetMaterial(0), world->skymaterial);
    for (int p = 0; p < 12; ++p)
    {
        const Vec3 a = box->GetVertexPosition(box->GetPrimitiveVertex(p, 0));
        const Vec3 b = box->GetVertexPosition(box->GetPrimitiveVertex(p, 1));
        const Vec3 c = box->GetVertexPosition(box->GetPrimitiveVertex(p, 2));
        // The cross product is the normal given by the winding, and a + b + c points from the
        // centre to the triangle. On a face at x = 1 the sum has x = 3, so an inward normal along
        // -x gives a negative product.
        EXPECT_LT((b - a).Cross(c - a).Dot(a + b + c), 0.0f) << p;
        EXPECT_LT(box->GetVertexNormal(box->GetPrimitiveVertex(p, 0)).Dot(a), 0.0f) << p;
    }

    // Neither a repeated call nor setting a map may replace the meshes, since the render world
    // holds their counterparts.
    world->InitEnvironment();
    world->SetEnvironmentMap(CubeTexture(), 1);
    EXPECT_EQ(world->skyquad, quad);
    EXPECT_EQ(world->skybox, box);
    SyncRender();
    EXPECT_EQ(world->renderworld->skyquad, quad->GetRenderMesh());
    EXPECT_EQ(world->renderworld->skybox, box->GetRenderMesh());
}

TEST(ShadowMapSize, TheQualitysIntegerPartDoublesTheSide)
{
    struct Case
    {
        int size;
        // Only the integer part counts: 1.9 acts as 1 and takes 2048 to 4096, 0.5 acts as 0 and
        // keeps 1024. Negative values halve, so -1 takes 1024 to 512, but a side of 1 stays 1.
        float quality;
        int sent; // 0: the largest side, clamped
    };
    // Sides above the largest texture side are clamped, also where 2^22 x 1024 would leave 32 bits.
    const Case cases[] = {{1024, 1.0f, 2048}, {1024, 0.5f, 1024}, {1024, 2.0f, 4096},
                          {2048, 1.9f, 4096}, {512, 3.0f, 4096},  {1024, 22.0f, 0},
                          {1024, 1e30f, 0},   {1024, std::numeric_limits<float>::infinity(), 0},
                          {1024, -1.0f, 512}, {1, -3.0f, 1},      {1 << 30, 2.0f, 0}};
    const int limit = Render::MaxShadowMapSize();
    // The table expects 4096 to pass unclamped, so a smaller limit would break those rows.
    EXPECT_GE(limit, 4096);
    for (const Case& c : cases)
    {
        bool clamped = false;
        EXPECT_EQ(Render::ShadowMapSize(c.size, c.quality, &clamped), c.sent ? c.sent : limit) << c.size << " " << c.quality;
        EXPECT_EQ(clamped, c.sent == 0) << c.size << " " << c.quality;
    }
}

TEST(WorldEnvironment, ShadowQualityScalesEveryLightOnce)
{
    auto world = CreateWorld();
    auto light = std::make_shared<FakeLight>(1024);
    auto gone = std::make_shared<FakeLight>(512);
    world->lights.push_back(light);
    world->lights.push_back(gone);
    // The world's list doesn't keep its lights alive; this leaves a dead entry that the next
    // quality change has to drop.
    gone.reset();

    world->SetShadowQuality(0.5f);
    EXPECT_EQ(light->sent, (std::vector<int>{1024}));
    EXPECT_EQ(light->refreshes, 1);
    EXPECT_EQ(world->lights.size(), 1u);
    // Integer part 2 doubles the side twice: 1024 x 4 = 4096.
    world->SetShadowQuality(2.0f);
    EXPECT_EQ(light->sent, (std::vector<int>{1024, 4096}));
    SyncRender();
    EXPECT_EQ(world->renderworld->shadowquality, 2.0f);

    // The same quality sends nothing; bad ones are refused with their line.
    world->SetShadowQuality(2.0f);
    EXPECT_FALSE(Render::RenderingThreadManager::Get()->HasCommands());
    // NaN compares false with everything, so a plain "less than or equal to zero" test would let
    // it through.
    for (float bad : {0.0f, -1.0f, std::nanf(""), -std::numeric_limits<float>::infinity()})
    {
        std::string printed = Printed([&] { world->SetShadowQuality(bad); });
        EXPECT_THAT(printed, HasSubstr("Error: Shadow map quality must be greater than zero")) << bad;
        EXPECT_EQ(world->GetShadowQuality(), 2.0f);
    }
    EXPECT_FALSE(Render::RenderingThreadManager::Get()->HasCommands());
    // Still just the two sends and refreshes from 0.5 and 2.0: neither the repeated quality nor
    // the refused ones touched the light.
    EXPECT_EQ(light->sent.size(), 2u);
    EXPECT_EQ(light->refreshes, 2);
}
