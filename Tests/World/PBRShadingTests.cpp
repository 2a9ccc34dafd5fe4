// The engine's PBR shading as a world's frame draws it into a 64 x 64 texture buffer: ambient
// light, emission, alpha mask and blending, the camera's gamma, and image-based light from
// constant environment cubes. Probes allow 2 levels (3 for image-based light).
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Core/Buffer.h"
#include "Engine/GameEngine.h"
#include "Entities/Camera.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Events/Event.h"
#include "Graphics/ImageBasedLight.h"
#include "Graphics/Material.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureBuffer.h"
#include "Graphics/TextureFormat.h"
#include "Math/Vec3.h"
#include "Math/Vec4.h"
#include "Render/RenderingThreadManager.h"
#include "World/World.h"
#include "PixelTestSupport.h"

using namespace Korvelund;

using namespace KorvelundTest::Pixels;
namespace Pixels = KorvelundTest::Pixels;

namespace
{
    constexpr int Size = 64;


    Render::RenderingThreadManager& Manager() { return *Render::RenderingThreadManager::Get(); }

    using KorvelundTest::Pixels::Byte;

    // A cube of one colour per face, one level.
    std::shared_ptr<Texture> FacesCube(const std::array<Vec3, 6>& colours)
    {
        std::vector<std::shared_ptr<Pixmap>> faces;
        for (int f = 0; f < 6; ++f)
        {
            auto p = CreatePixmap(4, 4, 109);
            auto* v = reinterpret_cast<float*>(p->pixels->Data());
            const Vec3& c = colours[std::size_t(f)];
            for (int i = 0; i < 16; ++i)
            {
                v[4 * i] = c.x;
                v[4 * i + 1] = c.y;
                v[4 * i + 2] = c.z;
                v[4 * i + 3] = 1.0f;
            }
            faces.push_back(p);
        }
        return CreateTexture(TEXTURE_CUBE, 4, 4, 109, faces, 6);
    }

    // A cube of one colour, one level.
    std::shared_ptr<Texture> ConstantCube(const Vec3& c) { return FacesCube({c, c, c, c, c, c}); }

    class PBRShadingTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Pixels::StartInData();
            Pixels::ClearPrinted();
            target = CreateTextureBuffer(Size, Size);
            ASSERT_TRUE(target);
            world = CreateWorld();
            camera = CreateCamera(world);
            camera->SetClearColor(0, 0, 1, 1);
            camera->SetGamma(1.0f);
            world->SetAmbientLight(0.25f, 0.25f, 0.25f);
        }

        void TearDown() override
        {
            world.reset();
            camera.reset();
            Manager().Sync();
            target.reset();
            Manager().Sync();
        }

        void Frames(int n)
        {
            Pixels::Frames(*world, target, n);
        }

        // The frame once the scene has settled, 8-bit RGBA, top row first. A camera the culling
        // thread has not listed yet draws nothing, not even its clear colour, and on a loaded
        // machine the first frames can pass so: every scene here clears opaque, so a frame whose
        // corner has no alpha is taken again (until a generous deadline).
        std::shared_ptr<Pixmap> Capture()
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (;;)
            {
                Frames(4);
                target->GetCaptures();
                target->Capture();
                Frames(3);
                auto captures = target->GetCaptures();
                if (captures.empty()) return nullptr;
                auto p = captures.back();
                if (p->format != TEXTURE_RGBA) p = p->Convert(TEXTURE_RGBA);
                if (!p || (p->ReadPixel(2, 2) >> 24) != 0 || std::chrono::steady_clock::now() > deadline) return p;
            }
        }

        // A box in front of the camera covering the middle of the view, its face square to the view.
        std::shared_ptr<Model> Box(const std::shared_ptr<Material>& material, float z = 2.0f, float size = 1.0f)
        {
            auto box = CreateBox(world, size);
            box->SetPosition(0.0f, 0.0f, z);
            box->SetMaterial(material);
            boxes.push_back(box);
            return box;
        }

        // Probes inside the box's face and, last, one in the corner outside it.
        static std::vector<std::array<int, 2>> Inside() { return {{32, 32}, {28, 28}, {36, 35}, {30, 37}}; }

        std::vector<std::string> Errors()
        {
            return Pixels::Printed("Error");
        }

        static void ExpectNear(const RGB& got, const RGB& want, int tolerance, const std::string& what)
        {
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(got[std::size_t(i)], want[std::size_t(i)], tolerance)
                    << what << ": " << ::testing::PrintToString(got) << " against " << ::testing::PrintToString(want);
        }

        std::shared_ptr<TextureBuffer> target;
        std::shared_ptr<World> world;
        std::shared_ptr<Camera> camera;
        std::vector<std::shared_ptr<Model>> boxes;
    };
}

TEST_F(PBRShadingTest, AmbientLightEmissionAndGamma)
{
    struct Case
    {
        const char* name;
        Vec4 base;
        Vec3 emission;
        float ambient, gamma;
        RGB expected;
    };
    const Case cases[] = {
        // Base 0.5 under ambient 0.25: 0.125 x 255.
        {"grey", {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0}, 0.25f, 1.0f, {Byte(0.125), Byte(0.125), Byte(0.125)}},
        {"coloured", {1.0f, 0.5f, 0.0f, 1}, {0, 0, 0}, 0.5f, 1.0f, {Byte(0.5), Byte(0.25), 0}},
        // Emission (1, 0, 0) adds 255 red.
        {"emission", {0.5f, 0.5f, 0.5f, 1}, {1, 0, 0}, 0.25f, 1.0f, {255, Byte(0.125), Byte(0.125)}},
        {"emission alone", {0.5f, 0.5f, 0.5f, 1}, {0, 0.5f, 0}, 0.0f, 1.0f, {0, Byte(0.5), 0}},
        // Gamma 2.2 takes a linear 0.5 to 186.
        {"gamma", {1, 1, 1, 1}, {0, 0, 0}, 0.5f, 2.2f, {186, 186, 186}},
        // A NaN ambient reads as none.
        {"NaN ambient", {0.5f, 0.5f, 0.5f, 1}, {0, 0.5f, 0}, std::nanf(""), 1.0f, {0, Byte(0.5), 0}},
    };
    auto material = CreateMaterial();
    Box(material);
    for (const auto& c : cases)
    {
        material->SetColor(c.base);
        material->SetEmission(c.emission);
        world->SetAmbientLight(c.ambient, c.ambient, c.ambient);
        camera->SetGamma(c.gamma);
        auto frame = Capture();
        ASSERT_TRUE(frame) << c.name;
        for (const auto& p : Inside()) ExpectNear(At(frame, p[0], p[1]), c.expected, 2, c.name);
        ExpectNear(At(frame, 2, 2), {0, 0, 255}, 2, std::string(c.name) + " (clear colour)");
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(PBRShadingTest, MaskedTexelsShowWhatIsBehindAndBlendedOnesMixWithIt)
{
    // Behind: a red box under ambient 1 (linear red 255).
    auto back = CreateMaterial();
    back->SetColor(1, 0, 0, 1);
    world->SetAmbientLight(1, 1, 1);
    Box(back, 4.0f, 4.0f);
    auto frontbox = Box(CreateMaterial(), 2.0f);
    camera->SetRefraction(false);

    struct Case
    {
        const char* name;
        float alpha;
        bool mask, transparent;
        RGB expected;
    };
    const Case cases[] = {
        {"opaque", 1.0f, false, false, {0, 255, 0}},
        // Below the cutoff (0.5) the front box is not drawn; at or above it, it is, whole.
        {"masked below", 0.25f, true, false, {255, 0, 0}},
        {"masked above", 0.75f, true, false, {0, 255, 0}},
        // Blended at alpha 0.5 over the red: their mix.
        {"blended", 0.5f, false, true, {Byte(0.5), Byte(0.5), 0}},
    };
    for (const auto& c : cases)
    {
        auto front = CreateMaterial();
        front->SetColor(0, 1, 0, c.alpha);
        front->SetAlphaMask(c.mask);
        front->SetTransparent(c.transparent);
        frontbox->SetMaterial(front);
        auto frame = Capture();
        ASSERT_TRUE(frame) << c.name;
        for (const auto& p : Inside()) ExpectNear(At(frame, p[0], p[1]), c.expected, 2, c.name);
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(PBRShadingTest, ABlendedMaterialMixesWithTheClearColour)
{
    world->SetAmbientLight(1, 1, 1);
    camera->SetRefraction(false);
    auto glass = CreateMaterial();
    glass->SetColor(0, 1, 0, 0.5f);
    glass->SetTransparent(true);
    Box(glass);
    auto frame = Capture();
    ASSERT_TRUE(frame);
    // Half green over the blue clear colour.
    for (const auto& p : Inside()) ExpectNear(At(frame, p[0], p[1]), {0, Byte(0.5), Byte(0.5)}, 2, "blended");
    ExpectNear(At(frame, 2, 2), {0, 0, 255}, 2, "clear colour");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(PBRShadingTest, ConstantEnvironmentCubesLightByTheSplitSum)
{
    world->SetAmbientLight(0, 0, 0);
    auto material = CreateMaterial();
    Box(material);

    // Diffuse c, specular 0: a white dielectric of roughness 1 reads c x base.
    const Vec3 c(0.3f, 0.2f, 0.1f);
    world->SetEnvironmentMap(ConstantCube(c), 1);
    world->SetEnvironmentMap(ConstantCube(Vec3(0)), 2);
    material->SetColor(1, 1, 1, 1);
    material->SetMetalness(0);
    material->SetRoughness(1);
    auto frame = Capture();
    ASSERT_TRUE(frame);
    for (const auto& p : Inside()) ExpectNear(At(frame, p[0], p[1]), {Byte(c.x), Byte(c.y), Byte(c.z)}, 3, "diffuse");

    // Diffuse 0, specular s: a metal of roughness 0 facing the camera reads s x (F0 x scale + bias)
    // at n.v = 1 (the face's middle).
    const Vec3 s(0.8f, 0.6f, 0.4f);
    const Vec3 f0(0.9f, 0.5f, 0.25f);
    world->SetEnvironmentMap(ConstantCube(Vec3(0)), 1);
    world->SetEnvironmentMap(ConstantCube(s), 2);
    material->SetColor(f0.x, f0.y, f0.z, 1);
    material->SetMetalness(1);
    material->SetRoughness(0);
    const auto split = IBL::IntegrateBRDF(1.0 - 0.5 / 256, 0.5 / 256);
    frame = Capture();
    ASSERT_TRUE(frame);
    const RGB metal = {Byte(s.x * (f0.x * split.scale + split.bias)), Byte(s.y * (f0.y * split.scale + split.bias)),
                       Byte(s.z * (f0.z * split.scale + split.bias))};
    ExpectNear(At(frame, 32, 32), metal, 3, "specular");
    // A NaN roughness reads as roughness 0, not as a NaN pixel.
    material->SetRoughness(std::nanf(""));
    frame = Capture();
    ASSERT_TRUE(frame);
    ExpectNear(At(frame, 32, 32), metal, 3, "NaN roughness");

    // IBL intensity 0 leaves the ambient light alone.
    world->SetAmbientLight(0.25f, 0.25f, 0.25f);
    world->SetIblIntensity(0);
    material->SetMetalness(0);
    material->SetColor(0.5f, 0.5f, 0.5f, 1);
    frame = Capture();
    ASSERT_TRUE(frame);
    for (const auto& p : Inside()) ExpectNear(At(frame, p[0], p[1]), {Byte(0.125), Byte(0.125), Byte(0.125)}, 2, "intensity 0");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(PBRShadingTest, TheSkyShowsTheBackgroundInTheViewDirectionWhereNothingIsDrawn)
{
    // +X, -X, +Y, -Y, +Z, -Z.
    const std::array<Vec3, 6> colours = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1, 1, 0), Vec3(0, 1, 1), Vec3(1, 0, 1)};
    auto byte = [](const Vec3& c) { return RGB{Byte(c.x), Byte(c.y), Byte(c.z)}; };
    camera->SetClearColor(0.25f, 0.25f, 0.25f, 1);
    const RGB clear = {Byte(0.25), Byte(0.25), Byte(0.25)};
    // A grey box in the middle; the sky around it.
    auto material = CreateMaterial();
    material->SetColor(0.5f, 0.5f, 0.5f, 1);
    Box(material);
    const std::array<int, 2> sky[] = {{2, 2}, {61, 3}, {4, 60}, {60, 58}, {32, 4}};

    // No background yet: the clear colour.
    auto frame = Capture();
    ASSERT_TRUE(frame);
    for (const auto& p : sky) ExpectNear(At(frame, p[0], p[1]), clear, 2, "no background");

    world->SetEnvironmentMap(FacesCube(colours), 0);
    frame = Capture();
    ASSERT_TRUE(frame);
    // Looking along +Z every corner of a 90-degree-or-narrower view is on the +Z face.
    for (const auto& p : sky) ExpectNear(At(frame, p[0], p[1]), byte(colours[4]), 2, "looking along +Z");
    ExpectNear(At(frame, 32, 32), {Byte(0.125), Byte(0.125), Byte(0.125)}, 2, "the box over the sky");

    // Turned to look down: the -Y face.
    camera->SetRotation(90, 0, 0);
    frame = Capture();
    ASSERT_TRUE(frame);
    for (const auto& p : sky) ExpectNear(At(frame, p[0], p[1]), byte(colours[3]), 2, "looking down");
    camera->SetRotation(0, 0, 0);

    // With the skybox off: the clear colour again.
    camera->SetSkybox(false);
    frame = Capture();
    ASSERT_TRUE(frame);
    for (const auto& p : sky) ExpectNear(At(frame, p[0], p[1]), clear, 2, "skybox off");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(PBRShadingTest, AGltfBaseColourFactorShadesAsTheSameColourSetDirectly)
{
    // A one-metre quad, double-sided, of base colour factor 0.5 (glTF's defaults otherwise).
    const std::string gltf = R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 2, "material": 0}]}],
        "materials": [{"doubleSided": true, "pbrMetallicRoughness": {"baseColorFactor": [0.5, 0.5, 0.5, 1.0]}}],
        "buffers": [{"byteLength": 108, "uri": "data:application/octet-stream;base64,AAAAvwAAAL8AAAAAAAAAPwAAAL8AAAAAAAAAPwAAAD8AAAAAAAAAvwAAAD8AAAAAAAAAAAAAAAAAAIC/AAAAAAAAAAAAAIC/AAAAAAAAAAAAAIC/AAAAAAAAAAAAAIC/AAABAAIAAAACAAMA"}],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48}, {"buffer": 0, "byteOffset": 48, "byteLength": 48},
                        {"buffer": 0, "byteOffset": 96, "byteLength": 12}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [-0.5, -0.5, 0], "max": [0.5, 0.5, 0]},
                      {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC3"},
                      {"bufferView": 2, "componentType": 5123, "count": 6, "type": "SCALAR"}]})";
    const auto path = std::filesystem::temp_directory_path() / "Korvelund-PBR-quad.gltf";
    {
        std::ofstream out(path, std::ios::binary);
        out << gltf;
    }
    auto quad = LoadModel(world, WString(path.string()), 0);
    std::filesystem::remove(path);
    ASSERT_TRUE(quad);
    quad->SetPosition(0, 0, 2);
    auto gltfframe = Capture();
    ASSERT_TRUE(gltfframe);
    quad.reset();

    auto material = CreateMaterial();
    material->SetColor(0.5f, 0.5f, 0.5f, 1);
    Box(material);
    auto direct = Capture();
    ASSERT_TRUE(direct);
    for (const auto& p : Inside())
    {
        ExpectNear(At(gltfframe, p[0], p[1]), {Byte(0.125), Byte(0.125), Byte(0.125)}, 2, "glTF");
        ExpectNear(At(gltfframe, p[0], p[1]), At(direct, p[0], p[1]), 2, "glTF against direct");
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(PBRShadingTest, BoxesOfDifferentMaterialsInOneFrameEachShowTheirOwn)
{
    // Surfaces of one batch and of different batches drawn one after another: each takes its own
    // material's colour and emission, never the one drawn before it.
    struct Placed
    {
        Vec3 at;
        Vec4 base;
        Vec3 emission;
    };
    const Placed placed[] = {
        {{-1.1f, 0.6f, 4.0f}, {1.0f, 0.0f, 0.0f, 1}, {0, 0, 0}},
        {{0.0f, 0.6f, 4.0f}, {0.0f, 1.0f, 0.0f, 1}, {0, 0, 0}},
        {{1.1f, 0.6f, 4.0f}, {0.0f, 0.0f, 1.0f, 1}, {0, 0.25f, 0}},
        {{-1.1f, -0.6f, 4.0f}, {1.0f, 1.0f, 0.0f, 1}, {0, 0, 0.5f}},
        {{0.0f, -0.6f, 4.0f}, {0.4f, 0.4f, 0.4f, 1}, {0, 0, 0}},
        {{1.1f, -0.6f, 4.0f}, {1.0f, 0.0f, 1.0f, 1}, {0.5f, 0, 0}},
    };
    world->SetAmbientLight(0.5f, 0.5f, 0.5f);
    std::vector<std::shared_ptr<Material>> materials;
    for (const auto& b : placed)
    {
        auto material = CreateMaterial();
        material->SetColor(b.base);
        material->SetEmission(b.emission);
        materials.push_back(material);
        Box(material, b.at.z, 0.8f)->SetPosition(b.at.x, b.at.y, b.at.z);
    }
    // Two boxes share the first material too: same batch, other surfaces between them.
    Box(materials[0], 4.0f, 0.4f)->SetPosition(0.0f, 1.5f, 4.0f);
    auto frame = Capture();
    ASSERT_TRUE(frame);
    // At the middle of a box's face toward the camera (half its size in front of its centre).
    const auto Expect = [&](const Vec3& at, float half, const Vec4& base, const Vec3& emission, const std::string& what) {
        const Vec3 s = camera->Project(Vec3(at.x, at.y, at.z - half), target);
        const RGB want = {Byte(0.5 * base.x + emission.x), Byte(0.5 * base.y + emission.y), Byte(0.5 * base.z + emission.z)};
        ExpectNear(At(frame, int(s.x), int(s.y)), want, 2, what);
    };
    for (std::size_t i = 0; i < std::size(placed); ++i)
        Expect(placed[i].at, 0.4f, placed[i].base, placed[i].emission, "box " + std::to_string(i));
    Expect({0.0f, 1.5f, 4.0f}, 0.2f, placed[0].base, placed[0].emission, "the second box of the first material");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}
