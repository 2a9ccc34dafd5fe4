// Direct light in the PBR shading as a world's frame draws it into a window (with a display) or
// a texture buffer (without): a grey plane under spot, point, box and directional lights, seen
// from straight above. Probes are placed with Camera::Project and allow 2 levels. Every check waits for the frame that shows
// the state it checks (with a generous deadline), never for a fixed number of frames.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PixelTestSupport.h"

#include "Core/Buffer.h"
#include "Engine/GameEngine.h"
#include "Entities/Camera.h"
#include "Entities/DirectionalLight.h"
#include "Entities/Light.h"
#include "Entities/Model.h"
#include "Events/Event.h"
#include "Graphics/Material.h"
#include "Graphics/Pixmap.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/TextureBuffer.h"
#include "Graphics/TextureFormat.h"
#include "Math/Vec3.h"
#include "Math/dVec3.h"
#include "Render/RenderingThreadManager.h"
#include "Window/Display.h"
#include "Window/Window.h"
#include "World/World.h"

using namespace Korvelund;
using KorvelundTest::Pixels::RGB;

namespace Pixels = KorvelundTest::Pixels;

namespace
{
    Render::RenderingThreadManager& Manager() { return *Render::RenderingThreadManager::Get(); }

    using KorvelundTest::Pixels::Byte;

    // The plane's base colour and the world's ambient light: 0.125 x 255 without direct light.
    constexpr double Albedo = 0.5, Ambient = 0.25;
    const RGB AmbientOnly = {Byte(Albedo * Ambient), Byte(Albedo * Ambient), Byte(Albedo * Ambient)};

    // The lights' reference falloffs: linear to the reach, or the inverse square windowed to it.
    double Linear(double d, double range) { return d < range ? 1.0 - d / range : 0.0; }
    double InverseSquare(double d, double range)
    {
        if (d >= range) return 0.0;
        const double q = d / range, w = std::clamp(1.0 - q * q * q * q, 0.0, 1.0);
        return w * w / std::max(d * d, 1.0e-4);
    }

    class LightShadingTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Pixels::StartInData();
            Pixels::ClearPrinted();
            world = CreateWorld();
            world->SetAmbientLight(float(Ambient), float(Ambient), float(Ambient));
            camera = CreateCamera(world);
            camera->SetClearColor(0, 0, 1, 1);
            camera->SetGamma(1.0f);
            // Six units above the plane, looking down: 12 x 12 units of it fill the view.
            camera->SetPosition(0.0f, 6.0f, 0.0f);
            camera->SetRotation(90.0f, 0.0f, 0.0f);
            material = CreateMaterial();
            material->SetColor(float(Albedo), float(Albedo), float(Albedo), 1.0f);
            // No specular reflectance: the direct light is Lambert's alone, so its value is known.
            material->SetSpecularWeight(0.0f);
            material->SetRoughness(1.0f);
            plane = CreatePlane(world, 40.0f, 40.0f, 1, 1, MESH_TRIANGLES);
            ASSERT_TRUE(plane);
            plane->SetMaterial(material);
            Target(64);
        }

        void TearDown() override
        {
            lights.clear();
            plane.reset();
            world.reset();
            camera.reset();
            Manager().Sync();
            target.reset();
            window.reset();
            Manager().Sync();
        }

        void Target(int size)
        {
            target.reset();
            window.reset();
            if (KorvelundTest::Pixels::HasDisplay())
            {
                window = CreateWindow(u"Lights", 0, 0, size, size, GetDisplays()[0], WINDOW_TITLEBAR);
                ASSERT_TRUE(window);
                target = CreateFramebuffer(window);
            }
            else
                target = CreateTextureBuffer(size, size);
            ASSERT_TRUE(target);
        }

        template <class L> std::shared_ptr<L> Keep(std::shared_ptr<L> light)
        {
            // The tests look at light alone; shadows have their own.
            light->SetShadows(false);
            lights.push_back(light);
            return light;
        }

        std::shared_ptr<SpotLight> Spot(const Vec3& at, float range)
        {
            auto light = Keep(CreateSpotLight(world));
            light->SetPosition(at.x, at.y, at.z);
            light->SetRotation(90.0f, 0.0f, 0.0f);
            light->SetRange(0.1f, range);
            return light;
        }

        std::shared_ptr<PointLight> Point(const Vec3& at, float range)
        {
            auto light = Keep(CreatePointLight(world, range));
            light->SetPosition(at.x, at.y, at.z);
            return light;
        }

        // The pixel of a world point on the plane.
        std::array<int, 2> Pixel(const Vec3& p)
        {
            const Vec3 s = camera->Project(p, target);
            return {int(std::floor(s.x)), int(std::floor(s.y))};
        }

        static RGB At(const Pixmap& p, const std::array<int, 2>& at)
        {
            const int x = std::clamp(at[0], 0, p.size.x - 1), y = std::clamp(at[1], 0, p.size.y - 1);
            const std::uint8_t* d = p.pixels->Data() + (std::size_t(y) * std::size_t(p.size.x) + std::size_t(x)) * 4;
            return {d[0], d[1], d[2]};
        }
        RGB At(const std::shared_ptr<Pixmap>& p, const Vec3& world) { return At(*p, Pixel(world)); }

        // Renders until a captured frame passes `ready` (or 60 seconds pass) and returns the
        // last frame captured: the caller's checks then fail on a frame that never came.
        std::shared_ptr<Pixmap> WaitFor(const std::function<bool(const Pixmap&)>& ready)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            std::shared_ptr<Pixmap> last;
            target->GetCaptures();
            while (std::chrono::steady_clock::now() < deadline)
            {
                target->Capture();
                world->Update();
                world->Render(target, false);
                for (auto& p : target->GetCaptures()) last = KorvelundTest::Pixels::Bytes(p);
                if (last && ready(*last)) return last;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return last;
        }

        // The frame once a probe's pixel reads `value` (±2).
        std::shared_ptr<Pixmap> WaitUntil(const Vec3& probe, const RGB& value)
        {
            const auto at = Pixel(probe);
            return WaitFor([&](const Pixmap& p) { return Near(At(p, at), value, 2); });
        }

        // The frame once a probe's pixel is lit above the ambient-only value.
        std::shared_ptr<Pixmap> WaitUntilLit(const Vec3& probe)
        {
            const auto at = Pixel(probe);
            return WaitFor([&](const Pixmap& p) { return At(p, at)[0] > AmbientOnly[0] + 4; });
        }

        static bool Near(const RGB& a, const RGB& b, int tolerance) { return bool(KorvelundTest::Pixels::Near(a, b, tolerance)); }

        static void ExpectNear(const RGB& got, const RGB& want, int tolerance, const std::string& what)
        {
            EXPECT_TRUE(KorvelundTest::Pixels::Near(got, want, tolerance)) << what;
        }

        // The grey value of ambient plus a direct term.
        static RGB Grey(double direct)
        {
            const int v = Byte(Albedo * Ambient + Albedo * direct);
            return {v, v, v};
        }

        std::vector<std::string> Errors()
        {
            return Pixels::Printed("Error");
        }

        std::shared_ptr<Window> window;
        std::shared_ptr<Framebuffer> target;
        std::shared_ptr<World> world;
        std::shared_ptr<Camera> camera;
        std::shared_ptr<Material> material;
        std::shared_ptr<Model> plane;
        std::vector<std::shared_ptr<Light>> lights;
    };
}

TEST_F(LightShadingTest, ASpotLightLightsInsideItsInnerConeAndNothingOutsideItsOuterCone)
{
    // With and without its shadow map (nothing casts onto the plane but the plane itself).
    const std::pair<int, bool> cases[] = {{64, false}, {256, false}, {64, true}, {256, true}};
    for (auto [size, shadows] : cases)
    {
        Target(size);
        // Before any light: ambient only everywhere on the plane.
        auto before = WaitUntil(Vec3(0, 0, 0), AmbientOnly);
        ASSERT_TRUE(before);
        ExpectNear(At(before, Vec3(0, 0, 0)), AmbientOnly, 2, "no light");

        // Three units up, pointing down, cones 45 and 35 degrees: the inner cone meets the
        // plane 2.1 units from the middle, the outer one 3 units from it.
        auto spot = Spot(Vec3(0, 3, 0), 10.0f);
        spot->SetShadows(shadows);
        const Vec3 inside[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, -1.5f}, {-1.4f, 0, 1.4f}, {0, 0, 1.9f}};
        // Until the frame has the light where and as it was set (earlier frames may show it on
        // its way there): lit under it, as before outside its outer cone.
        auto frame = WaitFor([&](const Pixmap& p) {
            for (const Vec3& q : inside)
                if (At(p, Pixel(q))[0] <= At(before, q)[0] + 10) return false;
            for (const Vec3& q : {Vec3(3.4f, 0, 0), Vec3(0, 0, -4), Vec3(-3, 0, 3)})
                if (!Near(At(p, Pixel(q)), At(before, q), 2)) return false;
            return true;
        });
        ASSERT_TRUE(frame);
        for (const Vec3& p : inside)
            EXPECT_GT(At(frame, p)[0], At(before, p)[0] + 10)
                << size << (shadows ? " shadowed" : "") << ": inside the inner cone at " << p.x << ", " << p.z;
        const Vec3 outside[] = {{3.4f, 0, 0}, {0, 0, -4}, {-3, 0, 3}, {5, 0, 5}, {-5.5f, 0, 0}};
        for (const Vec3& p : outside) ExpectNear(At(frame, p), At(before, p), 2, "outside the outer cone");
        // Between the cones the light fades: less than at the inner cone's edge, more than outside.
        const int edge = At(frame, Vec3(2.0f, 0, 0))[0], between = At(frame, Vec3(2.55f, 0, 0))[0];
        EXPECT_LT(between, edge) << size << (shadows ? " shadowed" : "");
        EXPECT_GT(between, AmbientOnly[0]) << size << (shadows ? " shadowed" : "");

        lights.clear();
        spot.reset();
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(LightShadingTest, APointLightFallsOffOutwardFromBelowItToItsReach)
{
    Target(256);
    // Linear falloff over 4 units, one unit up: lit out to sqrt(15) = 3.87 units along the plane.
    Point(Vec3(0, 1, 0), 4.0f);
    // Until the frame has the light where and as far as it was set (earlier frames may show it
    // on its way there): the value below it and none beyond its reach.
    auto frame = WaitFor([&](const Pixmap& p) {
        if (!Near(At(p, Pixel(Vec3(0, 0, 0))), Grey(Linear(1.0, 4.0)), 2)) return false;
        for (const Vec3& direction : {Vec3(1, 0, 0), Vec3(0, 0, -1), Vec3(-0.6f, 0, 0.8f)})
            if (!Near(At(p, Pixel(direction * 4.5f)), AmbientOnly, 2)) return false;
        return true;
    });
    ASSERT_TRUE(frame);
    for (const Vec3& direction : {Vec3(1, 0, 0), Vec3(0, 0, -1), Vec3(-0.6f, 0, 0.8f)})
    {
        std::vector<int> levels;
        for (float r = 0.0f; r <= 3.6f; r += 0.4f) levels.push_back(At(frame, direction * r)[0]);
        for (std::size_t i = 1; i < levels.size(); ++i)
            EXPECT_LE(levels[i], levels[i - 1]) << "step " << i << " along " << direction.x << ", " << direction.z;
        EXPECT_GT(levels.front(), levels.back() + 40);
        // Beyond the reach: ambient only.
        ExpectNear(At(frame, direction * 4.5f), AmbientOnly, 2, "beyond the reach");
    }
    // Below the light: (1 - 1 / 4) of the light at n.l = 1.
    ExpectNear(At(frame, Vec3(0, 0, 0)), Grey(Linear(1.0, 4.0)), 2, "below the light");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(LightShadingTest, LinearAndInverseSquareFalloffLightAsTheRecordSays)
{
    Target(256);
    // In one corner of the view, out of reach of its middle and of the mirrored corners: a
    // fragment that looked in another cell than its own would miss the light.
    const Vec3 at(4.0f, 1.2f, -3.5f);
    const double range = 2.8;
    auto light = Point(at, float(range));
    const Vec3 offsets[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1.5f}, {-1.8f, 0, -1.2f}, {-2.2f, 0, 0.5f}, {0.7f, 0, -1.8f}, {1.2f, 0, 1.5f}};
    auto expected = [&](const Vec3& offset, bool linear) {
        const double h = at.y, d = std::sqrt(h * h + double(offset.x) * offset.x + double(offset.z) * offset.z);
        return Grey((linear ? Linear(d, range) : InverseSquare(d, range)) * h / d);
    };
    auto below = [&](const Vec3& offset) { return Vec3(at.x + offset.x, 0.0f, at.z + offset.z); };
    struct Case
    {
        const char* name;
        CameraProjectionMode mode;
        float zoom;
    };
    // The orthographic view spans 256 / zoom = 12 units, as the perspective one does.
    const Case cases[] = {{"perspective", PROJECTION_PERSPECTIVE, 1.0f}, {"orthographic", PROJECTION_ORTHOGRAPHIC, 256.0f / 12.0f}};
    // A new light falls off linearly (kind bit 8).
    EXPECT_EQ(light->GetFalloff(), LIGHTFALLOFF_LINEAR);
    for (const auto& c : cases)
    {
        camera->SetProjectionMode(c.mode);
        camera->SetZoom(c.zoom);
        for (bool linear : {true, false})
        {
            light->SetFalloff(linear ? LIGHTFALLOFF_LINEAR : LIGHTFALLOFF_INVERSESQUARE);
            auto frame = WaitUntil(below(Vec3(0.0f)), expected(Vec3(0.0f), linear));
            ASSERT_TRUE(frame);
            for (const Vec3& o : offsets)
                ExpectNear(At(frame, below(o)), expected(o, linear), 2,
                           std::string(c.name) + (linear ? " linear at " : " inverse square at ") + std::to_string(o.x) + ", " +
                               std::to_string(o.z));
        }
    }
    // The two differ at the probes by more than the tolerance.
    int most = 0;
    for (const Vec3& o : offsets) most = std::max(most, std::abs(expected(o, true)[0] - expected(o, false)[0]));
    EXPECT_GT(most, 8);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(LightShadingTest, ADirectionalLightLightsThePlaneByNDotL)
{
    auto sun = Keep(CreateDirectionalLight(world));
    struct Case
    {
        const char* name;
        Vec3 direction;
        double ndotl;
    };
    const Case cases[] = {
        {"along (1, -1, 0)", Vec3(1, -1, 0), std::sqrt(0.5)},
        {"straight down", Vec3(0, -1, 0), 1.0},
        {"low from the side", Vec3(0, -1, 3), 1.0 / std::sqrt(10.0)},
        // From below the plane: the plane is seen from above and stays unlit.
        {"from below", Vec3(1, 1, 0), 0.0},
    };
    for (const auto& c : cases)
    {
        sun->AlignToVector(c.direction, 2);
        auto frame = WaitUntil(Vec3(0, 0, 0), Grey(c.ndotl));
        ASSERT_TRUE(frame) << c.name;
        for (const Vec3& p : {Vec3(0, 0, 0), Vec3(3, 0, -2), Vec3(-4, 0, 4.5f)})
            ExpectNear(At(frame, p), Grey(c.ndotl), 2, c.name);
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(LightShadingTest, EachCameraIsLitOnceByTheDirectionalLightThroughItsOwnPerCameraLight)
{
    // Three cameras side by side over the plane: two perspective ones (each given its own
    // per-camera light) and an orthographic one (lit by the light itself).
    Target(192);
    camera->SetViewport(0, 0, 64, 192);
    auto second = CreateCamera(world);
    second->SetClearColor(0, 0, 1, 1);
    second->SetGamma(1.0f);
    second->SetPosition(3.0f, 5.0f, 1.0f);
    second->SetRotation(90.0f, 0.0f, 0.0f);
    second->SetViewport(64, 0, 64, 192);
    auto third = CreateCamera(world);
    third->SetClearColor(0, 0, 1, 1);
    third->SetGamma(1.0f);
    third->SetProjectionMode(PROJECTION_ORTHOGRAPHIC);
    third->SetZoom(16.0f);
    third->SetPosition(-2.0f, 6.0f, 0.0f);
    third->SetRotation(90.0f, 0.0f, 0.0f);
    third->SetViewport(128, 0, 64, 192);
    auto sun = Keep(CreateDirectionalLight(world));
    sun->AlignToVector(Vec3(1, -1, 0), 2);
    const RGB lit = Grey(std::sqrt(0.5));
    const std::array<int, 2> probes[] = {{32, 96}, {10, 20}, {96, 96}, {70, 170}, {160, 96}, {185, 10}};
    auto frame = WaitFor([&](const Pixmap& p) {
        for (const auto& at : probes)
            if (!Near(At(p, at), lit, 2)) return false;
        return true;
    });
    ASSERT_TRUE(frame);
    for (const auto& at : probes) ExpectNear(At(*frame, at), lit, 2, "camera at pixel " + std::to_string(at[0]));
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(LightShadingTest, TheLightsColourReachesThePixels)
{
    Target(256);
    auto light = Point(Vec3(0, 1, 0), 4.0f);
    light->SetColor(1.0f, 0.5f, 0.0f, 1.0f);
    const double direct = Linear(1.0, 4.0);
    const RGB want = {Grey(direct)[0], Byte(Albedo * Ambient + Albedo * direct * 0.5), AmbientOnly[2]};
    auto frame = WaitUntil(Vec3(0, 0, 0), want);
    ASSERT_TRUE(frame);
    ExpectNear(At(frame, Vec3(0, 0, 0)), want, 2, "orange light below it");

    // A directional light's colour too, added to the point light's.
    auto sun = Keep(CreateDirectionalLight(world));
    sun->AlignToVector(Vec3(0, -1, 0), 2);
    sun->SetColor(0.0f, 0.0f, 0.4f, 1.0f);
    const RGB both = {want[0], want[1], Byte(Albedo * Ambient + Albedo * 0.4)};
    frame = WaitUntil(Vec3(0, 0, 0), both);
    ASSERT_TRUE(frame);
    ExpectNear(At(frame, Vec3(0, 0, 0)), both, 2, "orange and blue");
    ExpectNear(At(frame, Vec3(5, 0, 5)), {AmbientOnly[0], AmbientOnly[1], both[2]}, 2, "blue alone beyond the point light");

    // A colour that is not a number lights nothing (and leaves no NaN in the pixels).
    light->SetColor(std::nanf(""), 1.0f, std::nanf(""), 1.0f);
    sun->SetColor(std::nanf(""), 0.2f, std::nanf(""), 1.0f);
    const RGB green = {AmbientOnly[0], Byte(Albedo * Ambient + Albedo * (direct + 0.2)), AmbientOnly[2]};
    frame = WaitUntil(Vec3(0, 0, 0), green);
    ASSERT_TRUE(frame);
    ExpectNear(At(frame, Vec3(0, 0, 0)), green, 2, "NaN red and blue");
    ExpectNear(At(frame, Vec3(5, 0, 5)), {AmbientOnly[0], Byte(Albedo * Ambient + Albedo * 0.2), AmbientOnly[2]}, 2,
               "the sun's NaN red and blue");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(LightShadingTest, EveryLightOfACellAddsItsLight)
{
    Target(256);
    // A red, a green and a blue point light close together: their cells hold all three.
    const Vec3 at[3] = {{0.0f, 1.0f, 0.0f}, {0.6f, 1.2f, 0.3f}, {-0.4f, 0.8f, -0.5f}};
    const double range = 4.0;
    for (int c = 0; c < 3; ++c)
    {
        auto light = Point(at[c], float(range));
        light->SetColor(c == 0 ? 1.0f : 0.0f, c == 1 ? 1.0f : 0.0f, c == 2 ? 1.0f : 0.0f, 1.0f);
    }
    auto expected = [&](const Vec3& p) {
        RGB out;
        for (int c = 0; c < 3; ++c)
        {
            const Vec3 d = at[c] - p;
            const double distance = d.Length(), ndotl = d.y / distance;
            out[std::size_t(c)] = Byte(Albedo * Ambient + Albedo * Linear(distance, range) * ndotl);
        }
        return out;
    };
    auto frame = WaitUntil(Vec3(0, 0, 0), expected(Vec3(0, 0, 0)));
    ASSERT_TRUE(frame);
    for (const Vec3& p : {Vec3(0, 0, 0), Vec3(1.5f, 0, 0.5f), Vec3(-1, 0, -2), Vec3(2, 0, -1)})
        ExpectNear(At(frame, p), expected(p), 2, "three lights at " + std::to_string(p.x) + ", " + std::to_string(p.z));
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(LightShadingTest, ABoxLightLightsItsAreaAlongItsDepth)
{
    Target(256);
    auto box = Keep(CreateBoxLight(world));
    // Two units up, shining down over a 4 x 2 area, reaching 5 units.
    box->SetPosition(0.0f, 2.0f, 0.0f);
    box->SetRotation(90.0f, 0.0f, 0.0f);
    box->SetArea(4.0f, 2.0f);
    box->SetRange(0.0f, 5.0f);
    auto frame = WaitUntil(Vec3(0, 0, 0), Grey(1.0));
    ASSERT_TRUE(frame);
    // The area spans 4 units along x and 2 along z.
    for (const Vec3& p : {Vec3(0, 0, 0), Vec3(1.8f, 0, 0), Vec3(-1.8f, 0, 0.8f), Vec3(0, 0, -0.8f)})
        ExpectNear(At(frame, p), Grey(1.0), 2, "inside the area");
    for (const Vec3& p : {Vec3(2.3f, 0, 0), Vec3(0, 0, 1.3f), Vec3(-3, 0, -3)})
        ExpectNear(At(frame, p), AmbientOnly, 2, "outside the area");

    // Too short to reach the plane: no light.
    box->SetRange(0.0f, 1.5f);
    frame = WaitUntil(Vec3(0, 0, 0), AmbientOnly);
    ASSERT_TRUE(frame);
    ExpectNear(At(frame, Vec3(0, 0, 0)), AmbientOnly, 2, "out of range");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(LightShadingTest, LightsOutsideTheCamerasLayersOrWithLightingOffLeaveAmbientOnly)
{
    auto spot = Spot(Vec3(0, 3, 0), 10.0f);
    auto sun = Keep(CreateDirectionalLight(world));
    sun->AlignToVector(Vec3(0, -1, 0), 2);
    sun->SetColor(0.2f, 0.2f, 0.2f, 1.0f);
    auto frame = WaitUntilLit(Vec3(0, 0, 0));
    ASSERT_TRUE(frame);
    ASSERT_GT(At(frame, Vec3(0, 0, 0))[0], Grey(0.2)[0] + 10) << "the spot light adds to the directional one";

    struct Case
    {
        const char* name;
        std::function<void()> apply, undo;
    };
    const Case cases[] = {
        {"layers not shared",
         [&] {
             spot->SetRenderLayers(2);
             sun->SetRenderLayers(2);
         },
         [&] {
             spot->SetRenderLayers(1);
             sun->SetRenderLayers(1);
         }},
        {"lighting off", [&] { camera->SetLighting(false); }, [&] { camera->SetLighting(true); }},
        {"hidden",
         [&] {
             spot->SetHidden(true);
             sun->SetHidden(true);
         },
         [&] {
             spot->SetHidden(false);
             sun->SetHidden(false);
         }},
    };
    for (const auto& c : cases)
    {
        c.apply();
        frame = WaitUntil(Vec3(0, 0, 0), AmbientOnly);
        ASSERT_TRUE(frame) << c.name;
        for (const Vec3& p : {Vec3(0, 0, 0), Vec3(1, 0, 1), Vec3(4, 0, -4)}) ExpectNear(At(frame, p), AmbientOnly, 2, c.name);
        c.undo();
        frame = WaitUntilLit(Vec3(0, 0, 0));
        ASSERT_TRUE(frame);
        EXPECT_GT(At(frame, Vec3(0, 0, 0))[0], AmbientOnly[0] + 10) << c.name << " undone";
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(LightShadingTest, TheUnlitFamilyIsNeverLit)
{
    auto unlit = LoadShaderFamily(u"Shaders/unlit.fam");
    ASSERT_TRUE(unlit);
    // A lit plane first, so that the lights are known to be in the frame.
    Spot(Vec3(0, 3, 0), 10.0f);
    auto sun = Keep(CreateDirectionalLight(world));
    sun->AlignToVector(Vec3(0, -1, 0), 2);
    Point(Vec3(2, 1, 2), 4.0f);
    auto frame = WaitUntilLit(Vec3(0, 0, 0));
    ASSERT_TRUE(frame);

    // Unlit: the base colour as it stands, wherever the lights reach.
    material->SetShaderFamily(unlit);
    const RGB base = {Byte(Albedo), Byte(Albedo), Byte(Albedo)};
    frame = WaitUntil(Vec3(0, 0, 0), base);
    ASSERT_TRUE(frame);
    for (const Vec3& p : {Vec3(0, 0, 0), Vec3(2, 0, 2), Vec3(-4, 0, 3)}) ExpectNear(At(frame, p), base, 2, "unlit");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

namespace
{
    // The reflected light of one light as the shading gives it: Lambert's diffuse part of the
    // non-metal share of the base colour, and a GGX lobe with height-correlated Smith visibility
    // and Schlick's Fresnel.
    dVec3 Reflected(const dVec3& n, const dVec3& v, const dVec3& l, const dVec3& e, const dVec3& albedo, double metal,
                    double rough, const dVec3& f0)
    {
        const double ndotl = n.Dot(l);
        if (!(ndotl > 0.0)) return dVec3(0.0);
        const dVec3 h = (l + v).Normalize();
        const double ndotv = std::max(n.Dot(v), 1.0e-4);
        const double ndoth = std::clamp(n.Dot(h), 0.0, 1.0), vdoth = std::clamp(v.Dot(h), 0.0, 1.0);
        const double a = std::max(rough * rough, 2.0e-3), a2 = a * a;
        const double dd = ndoth * ndoth * (a2 - 1.0) + 1.0;
        const double distribution = a2 / (M_PI * dd * dd);
        const double gv = ndotl * std::sqrt(ndotv * ndotv * (1.0 - a2) + a2);
        const double gl = ndotv * std::sqrt(ndotl * ndotl * (1.0 - a2) + a2);
        const double visibility = 0.5 / std::max(gv + gl, 1.0e-6);
        const double f90 = std::clamp(50.0 * (f0.x + f0.y + f0.z) / 3.0, 0.0, 1.0);
        const double fresnel = std::pow(1.0 - vdoth, 5.0);
        dVec3 out;
        for (int k = 0; k < 3; ++k)
        {
            const double f = f0[k] + (f90 - f0[k]) * fresnel;
            out[k] = (albedo[k] * (1.0 - metal) + M_PI * distribution * visibility * f) * e[k] * ndotl;
        }
        return out;
    }
}

TEST_F(LightShadingTest, AGlossySurfaceShowsTheLightsHighlightWhereItMirrorsTheLightIntoTheCamera)
{
    // No ambient light: what the plane shows is the sun's reflection alone. The sun comes in at
    // about 27° from straight down, so its mirror image lies at x = -3 under the camera at height 6.
    world->SetAmbientLight(0.0f, 0.0f, 0.0f);
    auto sun = Keep(CreateDirectionalLight(world));
    const dVec3 travel = dVec3(0.5, -1.0, 0.0).Normalize();
    sun->AlignToVector(Vec3(float(travel.x), float(travel.y), float(travel.z)), 2);
    Target(128);
    struct Case
    {
        const char* name;
        dVec3 albedo;
        double metal, rough, specularweight;
        dVec3 colour;
    };
    const Case cases[] = {
        // A metal reflects in its own colour and has no diffuse part.
        {"rough metal", dVec3(0.8, 0.6, 0.4), 1.0, 0.5, 1.0, dVec3(0.3, 0.3, 0.3)},
        {"smoother metal, coloured light", dVec3(0.9, 0.9, 0.9), 1.0, 0.35, 1.0, dVec3(0.1, 0.2, 0.05)},
        // A dielectric adds a white 4% lobe to its diffuse colour.
        {"glossy plastic", dVec3(0.2, 0.4, 0.6), 0.0, 0.3, 1.0, dVec3(0.7, 0.7, 0.7)},
    };
    // Screen position is linear in the plane's x and z, since the plane faces the camera.
    const Vec3 s0 = camera->Project(Vec3(0, 0, 0), target), s1 = camera->Project(Vec3(1, 0, 1), target);
    const dVec3 eye(0.0, 6.0, 0.0), up(0.0, 1.0, 0.0);
    for (const auto& c : cases)
    {
        material->SetColor(float(c.albedo.x), float(c.albedo.y), float(c.albedo.z), 1.0f);
        material->SetMetalness(float(c.metal));
        material->SetRoughness(float(c.rough));
        material->SetSpecularWeight(float(c.specularweight));
        sun->SetColor(float(c.colour.x), float(c.colour.y), float(c.colour.z), 1.0f);
        dVec3 f0;
        for (int k = 0; k < 3; ++k) f0[k] = 0.04 * c.specularweight * (1.0 - c.metal) + c.albedo[k] * c.metal;
        // The value at a pixel's centre, from the plane point it shows.
        const auto want = [&](const std::array<int, 2>& px) {
            const double x = (px[0] + 0.5 - s0.x) / (s1.x - s0.x), z = (px[1] + 0.5 - s0.y) / (s1.y - s0.y);
            const dVec3 p(x, 0.0, z);
            const dVec3 lit = Reflected(up, (eye - p).Normalize(), -travel, c.colour, c.albedo, c.metal, c.rough, f0);
            return RGB{Byte(std::min(lit.x, 1.0)), Byte(std::min(lit.y, 1.0)), Byte(std::min(lit.z, 1.0))};
        };
        const Vec3 highlight(-3, 0, 0);
        const std::vector<Vec3> probes = {Vec3(-5, 0, 0), Vec3(-4, 0, 0), Vec3(-3.5f, 0, 0), highlight, Vec3(-2.5f, 0, 0),
                                          Vec3(-2, 0, 0),  Vec3(-1, 0, 0), Vec3(0, 0, 0),     Vec3(2, 0, 0), Vec3(4, 0, 0),
                                          Vec3(-3, 0, 1.5f), Vec3(-3, 0, -3), Vec3(1, 0, 4)};
        // The frame once every probe shows this case (the highlight saturates, so it alone
        // cannot tell this case's frame from one drawn while the settings were still arriving).
        auto frame = WaitFor([&](const Pixmap& f) {
            return std::all_of(probes.begin(), probes.end(), [&](const Vec3& p) { return Near(At(f, Pixel(p)), want(Pixel(p)), 3); });
        });
        ASSERT_TRUE(frame) << c.name;
        for (const Vec3& p : probes)
            ExpectNear(At(frame, p), want(Pixel(p)), 3, std::string(c.name) + " at x " + std::to_string(p.x) + " z " + std::to_string(p.z));
        // The lobe peaks at the mirror point: well above the plane straight under the camera.
        const RGB peak = At(frame, highlight), under = At(frame, Vec3(2, 0, 0));
        EXPECT_GT(peak[1], under[1] + 10) << c.name;
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}
