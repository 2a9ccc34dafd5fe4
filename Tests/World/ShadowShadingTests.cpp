// Shadows in the PBR shading as a world's frame draws them: a unit cube on a grey plane under a
// directional, a spot, a point and a box light (and static spot and point lights) darkens the
// plane where it projects to the ambient-only value and leaves it elsewhere as it is without the
// cube; a lit plane looks the same with and without its light's shadows; four cascades shadow
// near and far and meet without a seam; lights with maps in different pools shadow one plane
// together; a light whose pool layers could not be had draws lit and unshadowed. Into a window
// with a display, else into a texture buffer; probes allow 2 levels and every check waits for the
// frame that shows what it checks.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Buffer.h"
#include "Engine/GameEngine.h"
#include "Entities/Camera.h"
#include "Entities/DirectionalLight.h"
#include "Entities/Light.h"
#include "Entities/Model.h"
#include "Entities/Sprite.h"
#include "Events/Event.h"
#include "Graphics/Framebuffer.h"
#include "Graphics/Material.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureBuffer.h"
#include "Graphics/TextureFormat.h"
#include "Math/Vec3.h"
#include "Render/CommandRecorder.h"
#include "Render/Device.h"
#include "Render/RenderLight.h"
#include "Render/RenderingThreadManager.h"
#include "Window/Display.h"
#include "Window/Window.h"
#include "World/World.h"
#include "PixelTestSupport.h"
#include "SceneTestSupport.h"

using namespace Korvelund;
using KorvelundTest::Pixels::RGB;

namespace Pixels = KorvelundTest::Pixels;

namespace
{
    Render::RenderingThreadManager& Manager() { return *Render::RenderingThreadManager::Get(); }

    using KorvelundTest::Pixels::Byte;

    constexpr float Ambient = 0.25f, Grey = 0.5f;
    // The plane under ambient light alone (gamma 1).
    const RGB AmbientOnly = {Byte(Ambient * Grey), Byte(Ambient * Grey), Byte(Ambient * Grey)};

    class ShadowShadingTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Pixels::StartInData();
            Pixels::ClearPrinted();
            world = CreateWorld();
            world->SetAmbientLight(Ambient, Ambient, Ambient);
            camera = CreateCamera(world);
            camera->SetClearColor(0, 0, 1, 1);
            camera->SetGamma(1.0f);
            grey = CreateMaterial();
            grey->SetColor(Grey, Grey, Grey, 1);
            grey->SetRoughness(1.0f);
            grey->SetMetalness(0.0f);
            // Both sides drawn, so the plane stands in the shadow maps too and must not shadow itself.
            grey->SetBackFaceCullMode(false);
        }

        void TearDown() override
        {
            Manager().AddCommand([] {
                if (auto* device = Manager().GetDevice())
                {
                    device->SetPrepassPositions(true);
                    device->SetLargestShadowsFirst(true);
                    device->SetColourRows(true);
                }
            });
            FlushEvery(-1);
            PoolLimit(0);
            ReadLightsFromStorage(false);
            models.clear();
            lights.clear();
            camera.reset();
            world.reset();
            Manager().Sync();
            target.reset();
            window.reset();
            Manager().Sync();
        }

        static bool Threaded() { return KorvelundTest::Pixels::Threaded(); }

        // The frame's target: the window's framebuffer with a display, else a texture buffer.
        void Target(int size)
        {
            if (KorvelundTest::Pixels::HasDisplay() && !GetDisplays().empty())
            {
                window = CreateWindow(u"Shadows", 0, 0, size, size, GetDisplays()[0], WINDOW_TITLEBAR);
                ASSERT_TRUE(window);
                target = CreateFramebuffer(window);
            }
            else
                target = CreateTextureBuffer(size, size);
            ASSERT_TRUE(target);
        }

        // Layers per shadow pool at most (0: the driver's limit).
        static void PoolLimit(int layers)
        {
            Manager().AddCommand([layers] {
                if (auto* device = Manager().GetDevice()) device->SetShadowPoolLimit(layers);
            });
            Manager().Sync();
        }

        // The PBR programs read the cameras' directional lights from storage (else from the
        // block that holds one); built again when that changes.
        static void ReadLightsFromStorage(bool on)
        {
            Manager().AddCommand([on] {
                if (auto* device = Manager().GetDevice()) device->SetLightsFromStorage(on);
            });
            Manager().Sync();
        }

        // Camera passes hand their draws to the driver every `indices` indices (0 never; -1 the
        // device's own interval, kept from the first call).
        static void FlushEvery(int indices)
        {
            static int own = -1;
            Manager().AddCommand([indices] {
                auto* device = Manager().GetDevice();
                if (!device) return;
                if (own < 0) own = device->PassFlushIndices();
                device->SetPassFlushIndices(indices < 0 ? own : indices);
            });
            Manager().Sync();
        }

        static bool ReadsLightStorage()
        {
            bool on = false;
            Manager().AddCommand([&] {
                if (auto* device = Manager().GetDevice()) on = device->LightsFromStorage();
            });
            Manager().Sync();
            return on;
        }

        // The largest difference of a channel between two images of one size, and how many
        // pixels differ at all.
        static std::pair<int, int> Difference(const std::shared_ptr<Pixmap>& a, const std::shared_ptr<Pixmap>& b)
        {
            int most = 0, pixels = 0;
            for (int y = 0; y < a->size.y; ++y)
                for (int x = 0; x < a->size.x; ++x)
                {
                    const RGB p = At(a, x, y), q = At(b, x, y);
                    int d = 0;
                    for (std::size_t i = 0; i < 3; ++i) d = std::max(d, std::abs(p[i] - q[i]));
                    most = std::max(most, d);
                    pixels += d > 0 ? 1 : 0;
                }
            return {most, pixels};
        }

        void Frame()
        {
            // A light whose faces every frame draws again (nothing else would redraw them).
            if (redraw) redraw->InvalidateShadows();
            world->Update();
            world->Render(target, false);
            if (Threaded()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }

        // The first frame (8-bit RGBA, top row first) for which `done` holds, or the last one
        // drawn before a generous deadline.
        std::shared_ptr<Pixmap> Await(const std::function<bool(const std::shared_ptr<Pixmap>&)>& done)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            std::shared_ptr<Pixmap> last;
            target->GetCaptures();
            while (std::chrono::steady_clock::now() < deadline)
            {
                target->Capture();
                Frame();
                Frame();
                for (auto& p : target->GetCaptures())
                {
                    last = KorvelundTest::Pixels::Bytes(p);
                    if (done(last)) return last;
                }
            }
            return last;
        }

        // The first frame showing the same pixels as the frame before it once `ready` holds.
        std::shared_ptr<Pixmap> Settled(const std::function<bool(const std::shared_ptr<Pixmap>&)>& ready)
        {
            std::shared_ptr<Pixmap> previous;
            return Await([&](const std::shared_ptr<Pixmap>& p) {
                const bool same = previous && ready(previous) &&
                                  std::equal(p->pixels->Data(), p->pixels->Data() + p->pixels->GetSize(), previous->pixels->Data());
                previous = p;
                return same;
            });
        }

        // A settled image that the next settled one repeats to the last byte (at most 20 tries): the
        // culling thread may fit a light some frames late on a loaded machine.
        std::shared_ptr<Pixmap> SettledTwice(const std::function<bool(const std::shared_ptr<Pixmap>&)>& ready)
        {
            std::shared_ptr<Pixmap> image = Settled(ready);
            for (int tries = 0; image && tries < 20; ++tries)
            {
                auto again = Settled(ready);
                if (!again || Difference(again, image) == std::make_pair(0, 0)) break;
                image = again;
            }
            return image;
        }

        // The commands of two frames, each drawn to its end.
        std::shared_ptr<Render::CommandRecorder> TwoFramesRecorded()
        {
            auto recorder = std::make_shared<Render::CommandRecorder>();
            Render::InstallCommandRecorder(recorder);
            for (int i = 0; i < 2; ++i)
            {
                Frame();
                Manager().Sync();
            }
            Render::InstallCommandRecorder(nullptr);
            return recorder;
        }

        static RGB At(const std::shared_ptr<Pixmap>& p, int x, int y)
        {
            return KorvelundTest::Pixels::At(p, std::clamp(x, 0, p->size.x - 1), std::clamp(y, 0, p->size.y - 1));
        }

        // Whether the light's static layers exist and have been drawn (later shadow frames copy them).
        static bool StaticLayersDrawn(const std::shared_ptr<Light>& light)
        {
            auto mirror = std::dynamic_pointer_cast<Render::RenderLight>(light->rendernode);
            if (!mirror) return false;
            bool drawn = false;
            Manager().AddCommand([&] { drawn = mirror->staticShadowLayers.Valid() && !mirror->staticShadowsPending; });
            Manager().Sync();
            return drawn;
        }

        // A shadowed sun turned as the box scenes here have it, and a shadowed spot at `at` facing
        // `towards` with its range to `range`; both go into `lights`.
        std::shared_ptr<Light> ShadowedSunAndSpot(const Vec3& at, const Vec3& towards, float range)
        {
            auto sun = CreateDirectionalLight(world);
            sun->SetRotation(60, 30, 0);
            sun->SetShadows(true);
            auto spot = CreateSpotLight(world);
            spot->SetPosition(at.x, at.y, at.z);
            spot->AlignToVector(towards.x, towards.y, towards.z);
            spot->SetRange(0.1f, range);
            spot->SetShadows(true);
            lights = {sun, spot};
            return spot;
        }

        // How many pixels are darker than the top-left corner's (a box's shadow on the plane).
        static int DarkerThanTheCorner(const std::shared_ptr<Pixmap>& p)
        {
            int dark = 0;
            for (int y = 0; y < p->size.y; ++y)
                for (int x = 0; x < p->size.x; ++x) dark += At(p, x, y)[0] < At(p, 2, 2)[0] ? 1 : 0;
            return dark;
        }

        // The pixel a world point projects to.
        RGB At(const std::shared_ptr<Pixmap>& p, const Vec3& point)
        {
            const Vec3 s = camera->Project(point, target);
            return At(p, int(std::floor(s.x)), int(std::floor(s.y)));
        }

        static bool Near(const RGB& a, const RGB& b, int tolerance = 2) { return bool(KorvelundTest::Pixels::Near(a, b, tolerance)); }

        static bool Brighter(const RGB& a, const RGB& b, int by) { return a[0] > b[0] + by && a[1] > b[1] + by && a[2] > b[2] + by; }

        static std::string Show(const RGB& c) { return KorvelundTest::Pixels::Text(c); }

        std::shared_ptr<Model> Plane(float size, const Vec3& at = Vec3(0, 0, 0))
        {
            auto plane = CreatePlane(world, size, size, 1, 1, MESH_TRIANGLES);
            plane->SetMaterial(grey);
            plane->SetPosition(at.x, at.y, at.z);
            models.push_back(plane);
            return plane;
        }

        // A box standing on y = base, centred over (x, z).
        std::shared_ptr<Model> Box(float size, float x, float base, float z)
        {
            auto box = CreateBox(world, size);
            box->SetMaterial(grey);
            box->SetPosition(x, base + size / 2.0f, z);
            box->SetShadows(true);
            models.push_back(box);
            return box;
        }

        std::vector<std::string> Said(const std::string& part)
        {
            return Pixels::Printed(part);
        }

        std::shared_ptr<Window> window;
        std::shared_ptr<Framebuffer> target;
        std::shared_ptr<World> world;
        std::shared_ptr<Camera> camera;
        std::shared_ptr<Material> grey;
        std::vector<std::shared_ptr<Model>> models;
        std::vector<std::shared_ptr<Light>> lights;
        std::shared_ptr<Light> redraw;
    };
}

TEST_F(ShadowShadingTest, AUnitCubeShadowsThePlaneWhereEachLightKindProjectsIt)
{
    // From above, the cube on the plane at the origin; its shadow falls towards +x (towards -x
    // with the scene mirrored, where a point light's other face of the x pair holds it). A static
    // light and cube shadow from the static layers copied into the dynamic ones.
    struct Case
    {
        const char* kind;
        int size;
        float side;
        bool fixed;
    };
    const Case cases[] = {{"directional", 64, 1, false}, {"directional", 256, 1, false}, {"spot", 64, 1, false},
                          {"spot", 256, 1, false},       {"point", 64, 1, false},        {"point", 256, 1, false},
                          {"point", 64, -1, false},      {"spot", 64, -1, false},        {"box", 64, 1, false},
                          {"spot", 64, 1, true},         {"point", 64, -1, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.kind) + " into " + std::to_string(c.size) + (c.side < 0 ? ", mirrored" : "") +
                     (c.fixed ? ", static" : ""));
        const Vec3 shadowed(1.0f * c.side, 0, 0), open(-1.5f * c.side, 0, 0);
        Target(c.size);
        camera->SetPosition(0, 5, 0);
        camera->SetRotation(90, 0, 0);
        Plane(20.0f);
        // The direct light of the kind along (1, -1, 0), from (-2, 2, 0) when it has a position (x
        // mirrored).
        std::shared_ptr<Light> light;
        if (std::string(c.kind) == "directional")
            light = CreateDirectionalLight(world);
        else if (std::string(c.kind) == "spot")
            light = CreateSpotLight(world);
        else if (std::string(c.kind) == "box")
        {
            auto box = CreateBoxLight(world);
            box->SetArea(12.0f, 12.0f);
            light = box;
        }
        else
            light = CreatePointLight(world, 12.0f);
        ASSERT_TRUE(light);
        light->SetPosition(-2 * c.side, 2, 0);
        light->AlignToVector(c.side, -1, 0);
        light->SetRange(0.1f, 12.0f);
        light->SetShadows(false);
        lights.push_back(light);

        // Without the cube (and without shadows): the light's own value, above the ambient, at both
        // points (a light the culling thread has not placed yet can light one and not the other).
        auto plain = Settled([&](const std::shared_ptr<Pixmap>& p) {
            return Brighter(At(p, shadowed), AmbientOnly, 8) && Brighter(At(p, open), AmbientOnly, 8);
        });
        ASSERT_TRUE(plain);
        const RGB lit = At(plain, shadowed), litopen = At(plain, open);
        ASSERT_TRUE(Brighter(lit, AmbientOnly, 8) && Brighter(litopen, AmbientOnly, 8))
            << "the light does not reach the plane: " << Show(lit) << ", " << Show(litopen);

        // With the cube and shadows: ambient alone in its shadow, the same as before beside it.
        light->SetShadows(true);
        auto cube = Box(1.0f, 0, 0, 0);
        const auto shows = [&](const std::shared_ptr<Pixmap>& p) { return Near(At(p, shadowed), AmbientOnly) && Near(At(p, open), litopen); };
        auto frame = Await(shows);
        if (c.fixed)
        {
            // Both turn static: one frame draws the static layer, every later one copies it and
            // draws the (empty) dynamic list over it.
            cube->Staticize();
            light->Staticize();
            redraw = light;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!StaticLayersDrawn(light) && std::chrono::steady_clock::now() < deadline) Frame();
            ASSERT_TRUE(StaticLayersDrawn(light));
            frame = Await(shows);
        }
        ASSERT_TRUE(frame);
        EXPECT_TRUE(Near(At(frame, shadowed), AmbientOnly)) << "in the shadow: " << Show(At(frame, shadowed)) << " against " << Show(AmbientOnly);
        EXPECT_TRUE(Near(At(frame, open), litopen)) << "beside the cube: " << Show(At(frame, open)) << " against " << Show(litopen);

        redraw.reset();
        lights.clear();
        models.clear();
        cube.reset();
        light.reset();
        Frame();
        Manager().Sync();
        target.reset();
        window.reset();
        Manager().Sync();
    }
}

TEST_F(ShadowShadingTest, FourCascadesShadowNearAndFarAndMeetWithoutASeam)
{
    Target(256);
    auto sun = CreateDirectionalLight(world);
    ASSERT_TRUE(sun);
    sun->AlignToVector(1, -1, 0);
    sun->SetShadowCascadeDistance(4, 8, 16, 32);
    sun->SetShadows(false);
    lights.push_back(sun);
    Plane(200.0f);

    // Looking straight down from 30 units: the ground at view depth 30 (the last cascade) and a
    // platform 3 units below the camera (the first).
    camera->SetPosition(0, 30, 0);
    camera->SetRotation(90, 0, 0);
    Plane(2.0f, Vec3(1.5f, 27.0f, 0.0f));
    const Vec3 nearshadow(1.5f, 27.0f, 0.0f), farshadow(-6.0f, 0.0f, 0.0f);
    const Vec3 nearopen(0.8f, 27.0f, 0.5f), faropen(-12.0f, 0.0f, 0.0f);
    auto plain = Settled([&](const std::shared_ptr<Pixmap>& p) {
        return Brighter(At(p, nearshadow), AmbientOnly, 8) && Brighter(At(p, farshadow), AmbientOnly, 8);
    });
    ASSERT_TRUE(plain);
    const RGB nearlit = At(plain, nearopen), farlit = At(plain, faropen);
    ASSERT_TRUE(Brighter(nearlit, AmbientOnly, 8) && Brighter(farlit, AmbientOnly, 8)) << Show(nearlit) << ", " << Show(farlit);

    // A half-unit cube on the platform and a 4-unit box on the ground, each shadowing towards +x.
    Box(0.5f, 1.0f, 27.0f, 0.0f);
    Box(4.0f, -10.0f, 0.0f, 0.0f);
    sun->SetShadows(true);
    auto frame = Await([&](const std::shared_ptr<Pixmap>& p) {
        return Near(At(p, nearshadow), AmbientOnly) && Near(At(p, farshadow), AmbientOnly) && Near(At(p, nearopen), nearlit) &&
               Near(At(p, faropen), farlit);
    });
    ASSERT_TRUE(frame);
    EXPECT_TRUE(Near(At(frame, nearshadow), AmbientOnly)) << "3 units away: " << Show(At(frame, nearshadow));
    EXPECT_TRUE(Near(At(frame, farshadow), AmbientOnly)) << "30 units away: " << Show(At(frame, farshadow));
    EXPECT_TRUE(Near(At(frame, nearopen), nearlit)) << "beside the near shadow: " << Show(At(frame, nearopen));
    EXPECT_TRUE(Near(At(frame, faropen), farlit)) << "beside the far shadow: " << Show(At(frame, faropen));
    models.clear();

    // A lit plane seen at a slant across every cascade, with and without shadows: no pixel moves
    // more than 2 levels, so no seam (or self-shadowing) shows anywhere.
    Plane(200.0f);
    camera->SetPosition(0, 3, 0);
    camera->SetRotation(25, 0, 0);
    sun->SetShadows(false);
    // The rows from the bottom of the view up to the horizon's neighbourhood (view depths ~3 to ~60).
    const int bottom = int(camera->Project(Vec3(0, 0, 2.5f), target).y), top = int(camera->Project(Vec3(0, 0, 60), target).y);
    ASSERT_GT(bottom - top, 40);
    auto unshadowed = Settled([&](const std::shared_ptr<Pixmap>& p) { return Brighter(At(p, 128, bottom - 2), AmbientOnly, 8); });
    ASSERT_TRUE(unshadowed);
    sun->SetShadows(true);
    auto worst = [&](const std::shared_ptr<Pixmap>& p) {
        int most = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, 256); ++y)
            for (int x = 0; x < 256; x += 3)
            {
                const RGB a = At(p, x, y), b = At(unshadowed, x, y);
                for (int i = 0; i < 3; ++i) most = std::max(most, std::abs(a[std::size_t(i)] - b[std::size_t(i)]));
            }
        return most;
    };
    // The shadows are on once the first frame after the switch is drawn; wait for a settled one.
    auto slanted = Settled([&](const std::shared_ptr<Pixmap>& p) { return worst(p) <= 2; });
    ASSERT_TRUE(slanted);
    EXPECT_LE(worst(slanted), 2);
}

TEST_F(ShadowShadingTest, ALightWithoutPoolLayersDrawsLitAndUnshadowedAndSaysSoOnce)
{
    Target(64);
    camera->SetPosition(0, 5, 0);
    camera->SetRotation(90, 0, 0);
    Plane(20.0f);
    // Two layers per pool: a point light's six cannot be had (a size no other light uses).
    PoolLimit(2);
    auto light = CreatePointLight(world, 12.0f);
    light->SetPosition(-2, 2, 0);
    light->SetShadowmapSize(96);
    light->SetShadows(false);
    lights.push_back(light);
    const Vec3 shadowed(1.0f, 0, 0), open(-1.5f, 0, 0);
    auto plain = Settled([&](const std::shared_ptr<Pixmap>& p) { return Brighter(At(p, shadowed), AmbientOnly, 8); });
    ASSERT_TRUE(plain);
    const RGB lit = At(plain, shadowed), litopen = At(plain, open);

    light->SetShadows(true);
    Box(1.0f, 0, 0, 0);
    // The cube (its top drawn over the plane) stands between the light and the plane, yet the
    // plane stays lit.
    const Vec3 top(0, 1, 0);
    auto frame = Settled([&](const std::shared_ptr<Pixmap>& p) {
        return !Near(At(p, top), At(plain, top), 4) && !Said("No shadow map layers left").empty();
    });
    ASSERT_TRUE(frame);
    EXPECT_TRUE(Near(At(frame, shadowed), lit)) << Show(At(frame, shadowed)) << " against " << Show(lit);
    EXPECT_TRUE(Near(At(frame, open), litopen)) << Show(At(frame, open)) << " against " << Show(litopen);
    for (int i = 0; i < 6; ++i) Frame();
    EXPECT_EQ(Said("No shadow map layers left").size(), 1u);
}

TEST_F(ShadowShadingTest, ALitPlaneLooksTheSameWithAndWithoutItsLightsShadows)
{
    // Nothing but the plane (drawn into the maps from both sides) under each light: its own shadow
    // map must leave every pixel within 2 levels, across a point light's face borders too.
    struct Case
    {
        const char* kind;
        int size;
        Vec3 at;
    };
    const Case cases[] = {{"point", 64, {0.3f, 1.0f, -0.2f}}, {"point", 256, {0.3f, 1.0f, -0.2f}}, {"spot", 64, {0, 2, 0}},
                          {"spot", 256, {0, 2, 0}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.kind) + " into " + std::to_string(c.size));
        Target(c.size);
        camera->SetPosition(0, 5, 0);
        camera->SetRotation(90, 0, 0);
        Plane(20.0f);
        std::shared_ptr<Light> light;
        if (std::string(c.kind) == "point")
            light = CreatePointLight(world, 8.0f);
        else
            light = CreateSpotLight(world);
        light->SetPosition(c.at.x, c.at.y, c.at.z);
        light->AlignToVector(0, -1, 0);
        light->SetRange(0.1f, 8.0f);
        light->SetShadows(false);
        lights.push_back(light);
        const Vec3 below(c.at.x, 0, c.at.z);
        auto plain = Settled([&](const std::shared_ptr<Pixmap>& p) { return Brighter(At(p, below), AmbientOnly, 8); });
        ASSERT_TRUE(plain);
        light->SetShadows(true);
        auto worst = [&](const std::shared_ptr<Pixmap>& p) {
            int most = 0;
            for (int y = 0; y < c.size; ++y)
                for (int x = 0; x < c.size; ++x)
                {
                    const RGB a = At(p, x, y), b = At(plain, x, y);
                    for (int i = 0; i < 3; ++i) most = std::max(most, std::abs(a[std::size_t(i)] - b[std::size_t(i)]));
                }
            return most;
        };
        auto shadowed = Settled([&](const std::shared_ptr<Pixmap>& p) { return worst(p) <= 2; });
        ASSERT_TRUE(shadowed);
        EXPECT_LE(worst(shadowed), 2);

        lights.clear();
        models.clear();
        light.reset();
        Frame();
        Manager().Sync();
        target.reset();
        window.reset();
        Manager().Sync();
    }
}

TEST_F(ShadowShadingTest, LightsWhoseMapsLieInDifferentPoolsShadowOnePlaneTogether)
{
    // Two spot lights with maps of different sizes (so in different pools) over one plane, each
    // with a cube that only it lights: the fragments of the plane's one draw read either pool,
    // and each shadow is ambient alone while beside it the plane stays as without the cubes.
    Target(256);
    camera->SetPosition(0, 9, 0);
    camera->SetRotation(90, 0, 0);
    Plane(30.0f);
    struct Side
    {
        float z;
        int size;
    };
    const std::array<Side, 2> sides = {{{-4.0f, 256}, {4.0f, 2048}}};
    for (const auto& s : sides)
    {
        auto spot = CreateSpotLight(world);
        ASSERT_TRUE(spot);
        spot->SetPosition(-2, 2, s.z);
        spot->AlignToVector(1, -1, 0);
        spot->SetRange(0.1f, 12.0f);
        spot->SetShadowmapSize(s.size);
        spot->SetShadows(false);
        lights.push_back(spot);
    }
    const auto shadowed = [](const Side& s) { return Vec3(1.0f, 0, s.z); };
    const auto open = [](const Side& s) { return Vec3(-1.5f, 0, s.z); };
    auto plain = Settled([&](const std::shared_ptr<Pixmap>& p) {
        return std::all_of(sides.begin(), sides.end(), [&](const Side& s) { return Brighter(At(p, shadowed(s)), AmbientOnly, 8); });
    });
    ASSERT_TRUE(plain);
    const std::array<RGB, 2> litopen = {At(plain, open(sides[0])), At(plain, open(sides[1]))};
    for (std::size_t i = 0; i < sides.size(); ++i)
        ASSERT_TRUE(Brighter(litopen[i], AmbientOnly, 8)) << "light " << i << " does not reach the plane: " << Show(litopen[i]);

    for (auto& l : lights) l->SetShadows(true);
    for (const auto& s : sides) Box(1.0f, 0, 0, s.z);
    const auto shows = [&](const std::shared_ptr<Pixmap>& p) {
        for (std::size_t i = 0; i < sides.size(); ++i)
            if (!Near(At(p, shadowed(sides[i])), AmbientOnly) || !Near(At(p, open(sides[i])), litopen[i])) return false;
        return true;
    };
    auto frame = Await(shows);
    ASSERT_TRUE(frame);
    std::array<int, 2> pools = {-1, -1};
    Manager().AddCommand([&] {
        for (std::size_t i = 0; i < pools.size(); ++i)
            if (auto mirror = std::dynamic_pointer_cast<Render::RenderLight>(lights[i]->rendernode))
                pools[i] = mirror->shadowLayers.Valid() ? mirror->shadowLayers.pool : -1;
    });
    Manager().Sync();
    EXPECT_GE(pools[0], 0);
    EXPECT_GE(pools[1], 0);
    EXPECT_NE(pools[0], pools[1]);
    for (std::size_t i = 0; i < sides.size(); ++i)
    {
        SCOPED_TRACE("the light with maps of " + std::to_string(sides[i].size));
        EXPECT_TRUE(Near(At(frame, shadowed(sides[i])), AmbientOnly))
            << "in the shadow: " << Show(At(frame, shadowed(sides[i]))) << " against " << Show(AmbientOnly);
        EXPECT_TRUE(Near(At(frame, open(sides[i])), litopen[i]))
            << "beside the cube: " << Show(At(frame, open(sides[i]))) << " against " << Show(litopen[i]);
    }
}

TEST_F(ShadowShadingTest, ProgramsBuiltAgainForTheShadowPoolsStillDrawInTheOtherContext)
{
    // A second world draws a plane into a texture buffer (the main context). This world's
    // frames (in a window, a context of its own, with a display) then draw shadowed lights whose
    // records may name pools the programs were not built for, so that the programs are built
    // again there. The second world's next frames, its plane gone and a sprite added, draw it.
    auto side = CreateWorld();
    side->SetAmbientLight(Ambient, Ambient, Ambient);
    auto sidebuffer = CreateTextureBuffer(64, 64);
    ASSERT_TRUE(sidebuffer);
    auto sidecamera = CreateCamera(side);
    sidecamera->SetClearColor(0, 0, 1, 1);
    sidecamera->SetGamma(1.0f);
    sidecamera->SetPosition(0, 5, 0);
    sidecamera->SetRotation(90, 0, 0);
    auto sideplane = CreatePlane(side, 20.0f, 20.0f, 1, 1, MESH_TRIANGLES);
    sideplane->SetMaterial(grey);
    const auto sideframe = [&](const std::function<bool(const std::shared_ptr<Pixmap>&)>& done) -> std::shared_ptr<Pixmap> {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        sidebuffer->GetCaptures();
        while (std::chrono::steady_clock::now() < deadline)
        {
            sidebuffer->Capture();
            side->Update();
            side->Render(sidebuffer, false);
            if (Threaded()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (auto& p : sidebuffer->GetCaptures())
                if (auto bytes = Pixels::Bytes(p); bytes && done(bytes)) return bytes;
        }
        return nullptr;
    };
    ASSERT_TRUE(sideframe([](const std::shared_ptr<Pixmap>& p) { return Near(At(p, 32, 32), AmbientOnly); }))
        << "the second world's plane was never drawn";

    Target(64);
    camera->SetPosition(0, 5, 0);
    camera->SetRotation(90, 0, 0);
    Plane(20.0f);
    auto spot = CreateSpotLight(world);
    auto point = CreatePointLight(world, 12.0f);
    for (auto& light : {std::shared_ptr<Light>(spot), std::shared_ptr<Light>(point)})
    {
        ASSERT_TRUE(light);
        light->SetPosition(-2, 2, 0);
        light->AlignToVector(1, -1, 0);
        light->SetRange(0.1f, 12.0f);
        light->SetShadows(true);
        lights.push_back(light);
    }
    Box(1.0f, 0, 0, 0);
    const Vec3 shadowed(1.0f, 0, 0), open(-1.5f, 0, 0);
    ASSERT_TRUE(Await([&](const std::shared_ptr<Pixmap>& p) {
        return Near(At(p, shadowed), AmbientOnly) && Brighter(At(p, open), AmbientOnly, 8);
    })) << "the shadowed lights' frame never came";

    // The plane goes, so that the main context's first draw after the build is the sprite's.
    sideplane.reset();
    auto sprite = CreateSprite(side, 2.0f, 2.0f);
    ASSERT_TRUE(sprite);
    auto red = CreateMaterial();
    red->SetShaderFamily(sprite->GetMaterial()->GetShaderFamily());
    red->SetColor(1, 0, 0, 1);
    red->SetBackFaceCullMode(false);
    sprite->SetMaterial(red);
    sprite->SetViewMode(SPRITEVIEW_BILLBOARD);
    sprite->SetPosition(0, 1, 0);
    const auto both = [](const std::shared_ptr<Pixmap>& p) {
        const RGB centre = At(p, 32, 32);
        return centre[0] > 200 && centre[1] < 60 && centre[2] < 60 && Near(At(p, 3, 3), RGB{0, 0, 255});
    };
    EXPECT_TRUE(sideframe(both)) << "the second world's frame with the sprite never came";
}

TEST_F(ShadowShadingTest, TwoCamerasAMovedSunAndShadowedLightsDrawAsTheProgramsThatReadTheLightsFromStorage)
{
    // Two cameras side by side, each lit by its own per-camera light of the sun (cascades fitted
    // to its own view), through the block the camera pass fills for each camera every frame, and
    // by shadowed spot and point lights of their clusters, read through texel views. The programs
    // that read all lights from storage must draw every pixel alike: for the sun as it first
    // stands and after it turns (a block of the other camera, or one left from an earlier frame,
    // shows other shadows). A second sun is more than the block holds: the programs turn to
    // storage by themselves and both suns light the plane.
    Target(128);
    camera->SetViewport(0, 0, 64, 128);
    camera->SetPosition(0, 4, -9);
    camera->SetRotation(25, 0, 0);
    auto second = CreateCamera(world);
    ASSERT_TRUE(second);
    second->SetClearColor(0, 1, 0, 1);
    second->SetGamma(1.0f);
    second->SetViewport(64, 0, 64, 128);
    // The second camera looks at ground well beyond the reach of the first one's cascades.
    second->SetPosition(30, 5, 20);
    second->SetRotation(30, 0, 0);
    Plane(100.0f);
    Box(1.0f, 0, 0, 0);
    Box(2.0f, -4, 0, 3);
    Box(0.5f, 3, 0, -2);
    Box(2.0f, 30, 0, 28);
    Box(1.0f, 28, 0, 32);
    auto sun = CreateDirectionalLight(world);
    ASSERT_TRUE(sun);
    sun->SetShadowCascadeDistance(3, 6, 12, 24);
    sun->SetShadows(true);
    lights.push_back(sun);
    auto spot = CreateSpotLight(world);
    ASSERT_TRUE(spot);
    spot->SetPosition(-3, 3, -1);
    spot->AlignToVector(1, -1, 0.2f);
    spot->SetRange(0.1f, 12.0f);
    spot->SetShadows(true);
    lights.push_back(spot);
    auto point = CreatePointLight(world, 10.0f);
    ASSERT_TRUE(point);
    point->SetPosition(27, 3, 27);
    point->SetShadows(true);
    lights.push_back(point);
    const auto any = [](const std::shared_ptr<Pixmap>&) { return true; };
    // The sun's cascades follow its turn once the culling thread has fitted them, which can lag
    // several frames behind on a slow build: an image counts once a turn shows in it (`ready`)
    // and it has then stayed the same for four captures and half a second.
    const auto Steady = [&](const std::function<bool(const std::shared_ptr<Pixmap>&)>& ready) {
        std::shared_ptr<Pixmap> previous;
        int same = 0;
        auto since = std::chrono::steady_clock::now();
        return Await([&](const std::shared_ptr<Pixmap>& p) {
            const auto now = std::chrono::steady_clock::now();
            if (previous && ready(p) &&
                std::equal(p->pixels->Data(), p->pixels->Data() + p->pixels->GetSize(), previous->pixels->Data()))
                ++same;
            else
            {
                same = 0;
                since = now;
            }
            previous = p;
            return same >= 3 && now - since >= std::chrono::milliseconds(500);
        });
    };
    const auto TurnedFrom = [&](const std::shared_ptr<Pixmap>& before) {
        return [&, before](const std::shared_ptr<Pixmap>& p) { return Difference(before, p).second > 200; };
    };
    const Vec3 first(1, -1, 0.3f), turned(-0.6f, -1, -0.8f);

    ASSERT_FALSE(ReadsLightStorage());
    sun->AlignToVector(first.x, first.y, first.z);
    auto blockfirst = Steady(any);
    ASSERT_TRUE(blockfirst);
    sun->AlignToVector(turned.x, turned.y, turned.z);
    auto blockturned = Steady(TurnedFrom(blockfirst));
    ASSERT_TRUE(blockturned);
    ASSERT_GT(Difference(blockfirst, blockturned).second, 200) << "turning the sun changes too little to tell";
    EXPECT_FALSE(ReadsLightStorage());

    ReadLightsFromStorage(true);
    auto storageturned = Steady(any);
    ASSERT_TRUE(storageturned);
    sun->AlignToVector(first.x, first.y, first.z);
    auto storagefirst = Steady(TurnedFrom(storageturned));
    ASSERT_TRUE(storagefirst);
    for (const auto& [name, block, storage] : {std::tuple{"first", blockfirst, storagefirst}, std::tuple{"turned", blockturned, storageturned}})
    {
        const auto [most, pixels] = Difference(block, storage);
        EXPECT_LE(most, 1) << "the sun " << name << ": " << pixels << " pixels differ";
    }

    // A second sun: more than the block holds.
    ReadLightsFromStorage(false);
    const Vec3 open(-1.0f, 0.0f, -4.0f);
    const RGB one = At(blockfirst, open);
    auto moon = CreateDirectionalLight(world);
    ASSERT_TRUE(moon);
    moon->AlignToVector(first.x, first.y, first.z);
    lights.push_back(moon);
    auto both = Settled([&](const std::shared_ptr<Pixmap>& p) { return Brighter(At(p, open), one, 8); });
    ASSERT_TRUE(both);
    EXPECT_TRUE(Brighter(At(both, open), one, 8)) << Show(At(both, open)) << " against one sun's " << Show(one);
    EXPECT_TRUE(ReadsLightStorage());
}

TEST_F(ShadowShadingTest, ACameraPassHandedToTheDriverInPartsDrawsTheSameImage)
{
    // Nine shadow-casting boxes on the plane under a shadowed sun and spot light. The camera
    // passes handed over after every draw, after a few, or never must give one image to the last
    // byte, and hand over where the interval says: none without one, one after each box draw.
    Target(128);
    camera->SetPosition(0, 6, 0);
    camera->SetRotation(90, 0, 0);
    Plane(20.0f);
    for (int i = 0; i < 9; ++i) Box(0.6f, float(i % 3 - 1) * 1.5f, 0.0f, float(i / 3 - 1) * 1.5f);
    auto spot = ShadowedSunAndSpot(Vec3(0.5f, 4.0f, 0.3f), Vec3(0, -1, 0), 10.0f);
    // A box's shadow: the plane right beside a box away from the sun is darker than in the open.
    auto shadowsin = [&](const std::shared_ptr<Pixmap>& p) { return DarkerThanTheCorner(p) > 50; };
    // The image every case must give: drawn as the cases are (the spot's faces drawn again every
    // frame, no hand-over), taken once two settled images in a row agree, as the culling thread
    // may fit the sun's cascades some frames late on a loaded machine.
    redraw = spot;
    FlushEvery(0);
    std::shared_ptr<Pixmap> whole = SettledTwice(shadowsin);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(shadowsin(whole));

    // One frame's flushes of the camera at an interval.
    auto flushes = [&](int indices) {
        FlushEvery(indices);
        auto recorder = TwoFramesRecorded();
        std::size_t n = 0, draws = 0;
        // Only camera passes record these (shadow faces record their own draws).
        for (const auto& r : recorder->Take())
        {
            n += r.name == "DrawCamera::Flush" ? 1 : 0;
            draws += r.name == "DrawCamera::Draw" ? 1 : 0;
        }
        return std::pair{n, draws};
    };
    struct Case
    {
        int indices;
        const char* what;
    };
    const Case cases[] = {{1, "every draw"}, {100, "every few draws"}, {1 << 30, "an interval no pass reaches"}, {0, "never"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        redraw = spot;
        const auto [n, draws] = flushes(c.indices);
        if (c.indices == 1)
        {
            // A box is 36 indices: every one of its draws hands over.
            EXPECT_GE(n, 9u);
            EXPECT_EQ(n, draws);
        }
        else if (c.indices == 100)
        {
            EXPECT_GT(n, 0u);
            EXPECT_LT(n, draws);
        }
        else
            EXPECT_EQ(n, 0u);
        auto image = Settled(shadowsin);
        ASSERT_TRUE(image);
        EXPECT_EQ(Difference(image, whole), std::make_pair(0, 0));
    }
    redraw.reset();
}

TEST_F(ShadowShadingTest, APrepassOfPositionsAloneAndShadowFacesInAnyOrderDrawTheSameImage)
{
    // Boxes turned, stretched, mirrored and tinted, 70 instances of one mesh (past what one
    // position-only draw takes), and a billboard on the plane, under a shadowed sun, spot and point
    // light. The colour pass tests depth for equality with the prepass, so a prepass depth one bit
    // off leaves a hole of the clear colour. Drawn with the prepass's position-only draws, with the
    // lights' faces largest first and with the colour pass's uniform-fed draws (the instances it
    // cannot take in between, with the program), each alone and together, the image must equal
    // the plain one to the last byte and show no clear colour.
    Target(128);
    camera->SetPosition(0.7f, 7, -1.2f);
    camera->SetRotation(80, 10, 0);
    Plane(24.0f);
    const struct
    {
        Vec3 rotation, scale;
    } boxes[] = {{{0, 0, 0}, {1, 1, 1}},       {{0, 37, 0}, {1, 1, 1}},       {{20, 10, 30}, {1, 1, 1}},
                 {{0, 0, 0}, {2.5f, 0.4f, 1}}, {{0, 63, 0}, {-1, 1, 1}},      {{45, 45, 0}, {0.7f, 1.9f, 1.3f}},
                 {{10, 0, 80}, {1, -1, 1}},    {{0, 120, 15}, {1.3f, 1, -0.6f}}, {{33, 71, 12}, {1.1f, 1.1f, 1.1f}}};
    for (int i = 0; i < 9; ++i)
    {
        auto box = Box(0.8f, float(i % 3 - 1) * 2.0f, 0.0f, float(i / 3 - 1) * 2.0f);
        box->SetRotation(boxes[i].rotation.x, boxes[i].rotation.y, boxes[i].rotation.z);
        box->SetScale(boxes[i].scale);
        if (i % 2) box->SetColor(0.9f, 0.6f, 0.3f);
    }
    auto small = Box(0.15f, -3.0f, 0.0f, -3.0f);
    for (int i = 1; i < 70; ++i)
    {
        auto copy = std::dynamic_pointer_cast<Model>(small->Instantiate(world));
        ASSERT_TRUE(copy);
        copy->SetPosition(-3.0f + float(i % 10) * 0.35f, 0.075f + float(i / 10) * 0.01f, -3.0f + float(i / 10) * 0.35f);
        copy->SetRotation(0, float(i) * 7.0f, 0);
        models.push_back(copy);
    }
    auto sprite = CreateSprite(world, 1.0f, 1.0f);
    ASSERT_TRUE(sprite);
    sprite->SetViewMode(SPRITEVIEW_BILLBOARD);
    sprite->SetPosition(2.5f, 0.6f, 2.5f);
    auto spot = ShadowedSunAndSpot(Vec3(0.5f, 5.0f, 0.3f), Vec3(0.1f, -1, 0), 12.0f);
    auto point = CreatePointLight(world);
    point->SetPosition(-2.0f, 3.0f, 1.0f);
    point->SetRange(0.1f, 8.0f);
    point->SetShadows(true);
    lights.push_back(point);

    const RGB clear{0, 0, 255};
    const auto whole = [&](const std::shared_ptr<Pixmap>& p) {
        for (int y = 0; y < p->size.y; ++y)
            for (int x = 0; x < p->size.x; ++x)
                if (At(p, x, y) == clear) return false;
        return DarkerThanTheCorner(p) > 50;
    };
    const auto use = [](bool positions, bool largest, bool rows) {
        Manager().AddCommand([=] {
            if (auto* device = Manager().GetDevice())
            {
                device->SetPrepassPositions(positions);
                device->SetLargestShadowsFirst(largest);
                device->SetColourRows(rows);
            }
        });
        Manager().Sync();
    };
    // Two frames recorded: the prepass's position-only draws, the colour pass's uniform-fed ones,
    // and the lights whose faces each frame drew, in order, as their layers' areas (0 between
    // frames, where the camera draws).
    const auto recorded = [&] {
        auto recorder = TwoFramesRecorded();
        std::size_t positions = 0, rows = 0;
        std::vector<const void*> order;
        for (const auto& r : recorder->Take())
        {
            positions += r.name == "DrawCamera::PrepassPositionDraw" ? 1 : 0;
            rows += r.name == "DrawCamera::ColourRowsDraw" ? 1 : 0;
            if (r.name == "DrawFrame::DrawCamera" && (order.empty() || order.back()))
                order.push_back(nullptr);
            if (r.name == "DrawCamera::ShadowDraw" && (order.empty() || order.back() != r.counterpart))
                order.push_back(r.counterpart);
        }
        std::vector<std::int64_t> areas;
        Manager().AddCommand([&] {
            for (const void* light : order)
            {
                std::int64_t area = 0;
                if (light)
                    for (const auto& b : static_cast<const Render::RenderLight*>(light)->shadowBuffers)
                        if (b) area += std::int64_t(b->size.x) * b->size.y;
                areas.push_back(area);
            }
        });
        Manager().Sync();
        return std::tuple{positions, rows, areas};
    };

    redraw = spot;
    use(false, false, false);
    std::shared_ptr<Pixmap> plain = SettledTwice(whole);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(whole(plain)) << "the plain frame shows the clear colour or no shadow";
    EXPECT_EQ(std::get<0>(recorded()), 0u);
    EXPECT_EQ(std::get<1>(recorded()), 0u);

    const struct
    {
        bool positions, largest, rows;
        const char* what;
    } cases[] = {{true, false, false, "position-only prepass"},
                 {false, true, false, "largest faces first"},
                 {true, true, false, "both"},
                 {false, false, true, "uniform-fed colour draws"},
                 {true, true, true, "all three"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        use(c.positions, c.largest, c.rows);
        const auto [positions, rows, areas] = recorded();
        if (c.positions)
            EXPECT_GT(positions, 0u);
        else
            EXPECT_EQ(positions, 0u);
        if (c.rows)
            EXPECT_GT(rows, 0u);
        else
            EXPECT_EQ(rows, 0u);
        // Each frame's faces come largest first (a light drawn again after a smaller one would
        // show as a rise within a frame).
        EXPECT_GE(std::count_if(areas.begin(), areas.end(), [](std::int64_t a) { return a > 0; }), 3);
        bool rise = false;
        for (std::size_t i = 1; i < areas.size(); ++i) rise = rise || (areas[i - 1] > 0 && areas[i] > areas[i - 1]);
        if (c.largest) EXPECT_FALSE(rise) << ::testing::PrintToString(areas);
        auto image = Settled(whole);
        ASSERT_TRUE(image);
        EXPECT_EQ(Difference(image, plain), std::make_pair(0, 0));
    }
    redraw.reset();
}
