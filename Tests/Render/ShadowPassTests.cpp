// Shadow faces as the frame draws them into the lights' pool layers: the faces per light kind,
// a static light's static layer drawn once and copied after, the depth a box leaves in a spot
// light's layer, transparent batches left out, and a light whose layers could not be had.
// Counted with the command recorder and read back from the pool layers.
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Entities/Camera.h"
#include "Entities/Light.h"
#include "Entities/Model.h"
#include "Entities/Sprite.h"
#include "Graphics/Framebuffer.h"
#include "Graphics/Material.h"
#include "Graphics/Pixmap.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/TextureBuffer.h"
#include "Graphics/TextureFormat.h"
#include "Render/CommandRecorder.h"
#include "Render/Device.h"
#include "Render/RenderLight.h"
#include "Render/RenderShader.h"
#include "Render/RenderShaderFamily.h"
#include "Render/RenderTexture.h"
#include "Render/RenderingThreadManager.h"
#include "Window/Display.h"
#include "Window/Window.h"
#include "World/World.h"
#include "PixelTestSupport.h"
#include "RenderTestSupport.h"

using namespace KorvelundTest;
using Pixels::HasDisplay;

namespace
{
    constexpr int N = 64;

    // One frame's records of a light: its faces, the layers copied and its draws.
    struct LightFrame
    {
        std::vector<std::string> faces;  // "DrawCamera" arguments: the face
        std::vector<std::string> copies; // faces whose static layer was copied
        std::vector<std::string> draws;  // "face,list,instances"
    };

    class Records
    {
    public:
        Records() : recorder(std::make_shared<Render::CommandRecorder>()) { Render::InstallCommandRecorder(recorder); }
        ~Records() { Render::InstallCommandRecorder(nullptr); }
        void Clear() { recorder->Take(); }
        // Records since the last take, by name.
        std::map<std::string, std::size_t> Counts()
        {
            std::map<std::string, std::size_t> out;
            for (const auto& r : recorder->Take()) ++out[r.name];
            return out;
        }
        // The arguments of the records of that name since the last take.
        std::vector<std::string> Recorded(const std::string& name)
        {
            std::vector<std::string> out;
            for (const auto& r : recorder->Take())
                if (r.name == name) out.push_back(r.arguments);
            return out;
        }
        // Per frame (ended by the viewer's camera pass), what the light did in it.
        std::vector<LightFrame> Frames(const void* light, const void* viewer)
        {
            std::vector<LightFrame> out(1);
            for (auto& r : recorder->Take())
            {
                if (r.counterpart == viewer && r.name == "DrawFrame::DrawCamera")
                    out.emplace_back();
                else if (r.counterpart != light)
                    continue;
                else if (r.name == "DrawCamera")
                    out.back().faces.push_back(r.arguments);
                else if (r.name == "DrawCamera::CopyStatic")
                    out.back().copies.push_back(r.arguments);
                else if (r.name == "DrawCamera::ShadowDraw")
                    out.back().draws.push_back(r.arguments);
            }
            // The last part belongs to a frame not yet ended (the records start between frames).
            out.pop_back();
            return out;
        }

    private:
        std::shared_ptr<Render::CommandRecorder> recorder;
    };

    class ShadowPassTest : public RenderTest
    {
    protected:
        void SetUp() override
        {
            RenderTest::SetUp();
            if (!GLStarted()) GTEST_SKIP() << "no OpenGL";
            if (HasDisplay())
            {
                window = CreateWindow(u"Shadow pass", 0, 0, N, N, GetDisplays()[0], WINDOW_TITLEBAR);
                ASSERT_TRUE(window);
                framebuffer = CreateFramebuffer(window);
            }
            else
                framebuffer = CreateTextureBuffer(N, N);
            ASSERT_TRUE(framebuffer);
            world = CreateWorld();
            unlit = LoadShaderFamily(u"Shaders/unlit.fam");
            ASSERT_TRUE(unlit);
            viewer = CreateCamera(world);
            // The frames of a test count from the viewer's first drawn one: until the culling
            // thread's first list arrives (late under a sanitizer), frames draw no camera.
            Records warm;
            EXPECT_TRUE(FramesUntil([&] { return !warm.Frames(nullptr, Viewer()).empty(); }, {}));
        }

        void TearDown() override
        {
            OnRenderThread([] {
                if (auto* d = Manager().GetDevice())
                {
                    d->SetShadowPoolLimit(0);
                    d->SetShadowClearRects(true);
                }
            });
            viewer.reset();
            world.reset();
            Manager().Sync();
            framebuffer.reset();
            window.reset();
            Manager().Sync();
            RenderTest::TearDown();
        }

        // n frames; the lights given have their shadows redrawn in each (a light draws its faces
        // only in frames whose culling found its shadows out of date).
        void Frames(int n, const std::vector<std::shared_ptr<Light>>& redraw = {})
        {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < n || (Pixels::Threaded() && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(250));
                 ++i)
            {
                for (const auto& l : redraw) l->InvalidateShadows();
                world->Update();
                world->Render(framebuffer, false);
                if (Pixels::Threaded()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            Manager().Sync();
        }

        // Frames, the lights given redrawn in each, until `done` holds or half a minute passes
        // (slowed frames beside other work may draw a face before its casters reach the list).
        bool FramesUntil(const std::function<bool()>& done, const std::vector<std::shared_ptr<Light>>& redraw)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            do
            {
                Frames(2, redraw);
                if (done()) return true;
            } while (std::chrono::steady_clock::now() < deadline);
            return false;
        }

        std::shared_ptr<Material> Unlit(const Vec4& colour, bool transparent = false)
        {
            auto m = CreateMaterial();
            m->SetShaderFamily(unlit);
            m->SetColor(colour);
            if (transparent) m->SetTransparent(true);
            return m;
        }

        std::shared_ptr<Model> Box(float x, float y, float z, bool transparent = false)
        {
            auto box = CreateBox(world, 1.0f);
            box->SetMaterial(Unlit(Vec4(1, 0, 0, transparent ? 0.5f : 1.0f), transparent));
            box->SetPosition(x, y, z);
            return box;
        }

        template <class L> std::shared_ptr<L> Shadowed(std::shared_ptr<L> light)
        {
            light->SetShadows(true);
            return light;
        }

        static std::shared_ptr<Render::RenderLight> Twin(const std::shared_ptr<Light>& light)
        {
            return std::dynamic_pointer_cast<Render::RenderLight>(light->rendernode);
        }

        // Face k's depth values as they stand in the light's pool layer (empty without one).
        static std::vector<float> Depth(const std::shared_ptr<Light>& light, int face)
        {
            return Ask<std::vector<float>>([twin = Twin(light), face] {
                std::vector<float> out;
                auto* device = Manager().GetDevice();
                if (!device || !twin || !twin->shadowLayers.Valid() || face >= twin->shadowLayers.count) return out;
                auto pool = device->GetShadowPool(twin->shadowLayers.pool);
                if (!pool) return out;
                const int s = twin->shadowLayers.size;
                out.resize(std::size_t(s) * std::size_t(s));
                glGetTextureSubImage(pool->texture, 0, 0, 0, twin->shadowLayers.first + face, s, s, 1, GL_DEPTH_COMPONENT,
                                     GL_FLOAT, GLsizei(out.size() * sizeof(float)), out.data());
                return out;
            });
        }

        static float At(const std::vector<float>& depth, float u, float v)
        {
            const int s = int(std::lround(std::sqrt(double(depth.size()))));
            const int x = std::clamp(int(u * float(s)), 0, s - 1), y = std::clamp(int(v * float(s)), 0, s - 1);
            return depth[std::size_t(y) * std::size_t(s) + std::size_t(x)];
        }

        const void* Viewer() const { return viewer->rendernode.get(); }

        std::shared_ptr<Window> window;
        std::shared_ptr<Framebuffer> framebuffer;
        std::shared_ptr<World> world;
        std::shared_ptr<ShaderFamily> unlit;
        std::shared_ptr<Camera> viewer;
    };
}

TEST_F(ShadowPassTest, APointLightDrawsSixFacesAFrameAndASpotLightOne)
{
    auto box = Box(0, 0, 3);
    struct Case
    {
        const char* kind;
        std::vector<std::string> faces;
    };
    const Case cases[] = {{"point", {"0", "1", "2", "3", "4", "5"}}, {"spot", {"0"}}};
    for (const auto& c : cases)
    {
        std::shared_ptr<Light> light;
        if (std::string(c.kind) == "point")
            light = Shadowed(CreatePointLight(world, 10.0f));
        else
            light = Shadowed(CreateSpotLight(world));
        Frames(4);
        Records records;
        Frames(6, {light});
        auto frames = records.Frames(light->rendernode.get(), Viewer());
        ASSERT_GE(frames.size(), 3u) << c.kind;
        std::size_t drawn = 0;
        for (std::size_t f = 0; f < frames.size(); ++f)
        {
            // Culled in time or not, a frame draws every face of the light or none.
            if (frames[f].faces.empty() && Pixels::Threaded()) continue;
            ++drawn;
            EXPECT_EQ(frames[f].faces, c.faces) << c.kind << " frame " << f;
            // Each face draws the box (one instance) from the dynamic list.
            std::vector<std::string> draws;
            for (const auto& face : c.faces) draws.push_back(face + ",0,1");
            EXPECT_EQ(frames[f].draws, draws) << c.kind << " frame " << f;
            EXPECT_TRUE(frames[f].copies.empty()) << c.kind;
        }
        EXPECT_GE(drawn, 2u) << c.kind;
        // Without anything out of date, its faces are not drawn again.
        Frames(4);
        records.Clear();
        Frames(4);
        for (const auto& f : records.Frames(light->rendernode.get(), Viewer())) EXPECT_TRUE(f.faces.empty()) << c.kind;
        light.reset();
        Frames(2);
    }
}

TEST_F(ShadowPassTest, AStaticLightDrawsItsStaticLayerOnceThenCopiesItAndDrawsTheDynamicList)
{
    auto fixed = Box(0.6f, 0, 3);
    auto moving = Box(-0.6f, 0, 3);
    fixed->Staticize();
    auto light = Shadowed(CreateSpotLight(world));
    Frames(6);
    // A moving light draws both lists into its dynamic layer every frame.
    {
        Records records;
        Frames(4, {light});
        auto frames = records.Frames(light->rendernode.get(), Viewer());
        std::size_t drawn = 0;
        for (const auto& f : frames)
        {
            if (f.faces.empty()) continue;
            ++drawn;
            EXPECT_EQ(f.draws, (std::vector<std::string>{"0,1,1", "0,0,1"}));
            EXPECT_TRUE(f.copies.empty());
        }
        EXPECT_GE(drawn, 2u);
    }
    Records records;
    light->Staticize();
    Frames(10, {light});
    auto frames = records.Frames(light->rendernode.get(), Viewer());
    std::erase_if(frames, [](const LightFrame& f) { return f.faces.empty(); });
    ASSERT_GE(frames.size(), 4u);
    // Before the light turned static, both lists into the dynamic layer; then one frame draws
    // the static list into the static layer and copies it; every later frame only copies and
    // draws the dynamic list.
    std::size_t f = 0;
    while (f < frames.size() && frames[f].copies.empty())
    {
        EXPECT_EQ(frames[f].draws, (std::vector<std::string>{"0,1,1", "0,0,1"})) << f;
        ++f;
    }
    ASSERT_LT(f + 2, frames.size());
    EXPECT_EQ(frames[f].draws, (std::vector<std::string>{"0,1,1", "0,0,1"}));
    EXPECT_EQ(frames[f].copies, std::vector<std::string>{"0"});
    for (++f; f < frames.size(); ++f)
    {
        EXPECT_EQ(frames[f].draws, std::vector<std::string>{"0,0,1"}) << f;
        EXPECT_EQ(frames[f].copies, std::vector<std::string>{"0"}) << f;
    }
    // Both boxes stand in the dynamic layer: the static one from the copy.
    auto depth = Depth(light, 0);
    ASSERT_FALSE(depth.empty());
    EXPECT_LT(At(depth, 0.5f + 0.1f, 0.5f), 1.0f);
    EXPECT_LT(At(depth, 0.5f - 0.1f, 0.5f), 1.0f);
    EXPECT_EQ(At(depth, 0.02f, 0.02f), 1.0f);
}

TEST_F(ShadowPassTest, ABoxLeavesItsDepthWhereItProjectsIntoTheLightsLayerAndOneElsewhere)
{
    auto box = Box(0, 0, 3);
    auto spot = Shadowed(CreateSpotLight(world));
    auto point = Shadowed(CreatePointLight(world, 10.0f));
    struct Case
    {
        const char* what;
        std::shared_ptr<Light> light;
        int face;
        bool covered;
    };
    // The box stands on the +z axis: the point light's face 4 looks at it, faces 0 and 1 do not.
    const Case cases[] = {{"spot", spot, 0, true}, {"point +z", point, 4, true}, {"point +x", point, 0, false},
                          {"point -x", point, 1, false}};
    // Until every layer shows what it should (a layer not drawn yet may read anything).
    auto shows = [](const Case& c) {
        auto depth = Depth(c.light, c.face);
        if (depth.empty()) return false;
        const float centre = At(depth, 0.5f, 0.5f);
        for (auto [u, v] : {std::pair{0.02f, 0.02f}, {0.98f, 0.02f}, {0.02f, 0.98f}, {0.98f, 0.98f}})
            if (At(depth, u, v) != 1.0f) return false;
        return c.covered ? centre > 0.0f && centre < 1.0f : centre == 1.0f;
    };
    EXPECT_TRUE(FramesUntil([&] { return std::all_of(std::begin(cases), std::end(cases), shows); }, {spot, point}));
    for (const auto& c : cases)
    {
        auto depth = Depth(c.light, c.face);
        ASSERT_FALSE(depth.empty()) << c.what;
        const float centre = At(depth, 0.5f, 0.5f);
        if (c.covered)
        {
            EXPECT_GT(centre, 0.0f) << c.what;
            EXPECT_LT(centre, 1.0f) << c.what;
        }
        else
            EXPECT_EQ(centre, 1.0f) << c.what;
        for (auto [u, v] : {std::pair{0.02f, 0.02f}, {0.98f, 0.02f}, {0.02f, 0.98f}, {0.98f, 0.98f}})
            EXPECT_EQ(At(depth, u, v), 1.0f) << c.what << " at " << u << ", " << v;
    }
}

// Sprites in a spot light's layer, in a row across its view 3 units away: one facing the light,
// one turned edge-on to it, and a billboard turned edge-on, which the shadow pass turns to face
// the light as the camera pass turns it to face the camera.
TEST_F(ShadowPassTest, ABillboardTurnsToTheLightInItsShadowFace)
{
    auto light = Shadowed(CreateSpotLight(world));
    auto caster = Unlit(Vec4(1, 0, 0, 1));
    caster->SetShadow(true);
    caster->SetBackFaceCullMode(false);
    auto sprite = [&](float x, bool turned, SpriteViewMode mode) {
        auto s = CreateSprite(world, 0.8f, 0.8f);
        s->SetMaterial(caster);
        s->SetShadows(true);
        s->SetPosition(x, 0, 3);
        if (turned) s->SetRotation(0, 90, 0);
        s->SetViewMode(mode);
        return s;
    };
    const auto facing = sprite(-1.2f, false, SPRITEVIEW_DEFAULT);
    const auto edgeon = sprite(0.0f, true, SPRITEVIEW_DEFAULT);
    const auto billboard = sprite(1.2f, true, SPRITEVIEW_BILLBOARD);
    // The covered runs of the layer's middle row.
    auto runs = [&] {
        std::vector<std::pair<int, int>> out;
        auto depth = Depth(light, 0);
        const int s = int(std::lround(std::sqrt(double(depth.size()))));
        for (int x = 0; x < s; ++x)
        {
            if (depth[std::size_t(s / 2) * std::size_t(s) + std::size_t(x)] >= 1.0f) continue;
            if (!out.empty() && out.back().second == x - 1)
                out.back().second = x;
            else
                out.emplace_back(x, x);
        }
        return out;
    };
    // Both sprites that face the light are there once the frame has drawn them.
    EXPECT_TRUE(FramesUntil([&] { return runs().size() >= 2; }, {light}));
    auto depth = Depth(light, 0);
    ASSERT_FALSE(depth.empty());
    const int s = int(std::lround(std::sqrt(double(depth.size()))));
    const auto found = runs();
    ASSERT_EQ(found.size(), 2u) << "the edge-on sprite leaves no depth, the other two do";
    EXPECT_LT(found[0].second, s / 2);
    EXPECT_GT(found[1].first, s / 2);
    // The billboard is as wide in the layer as the sprite that faces the light (left unturned it
    // would be seen obliquely, narrower).
    EXPECT_NEAR(found[0].second - found[0].first, found[1].second - found[1].first, 1);
    EXPECT_EQ(At(depth, 0.5f, 0.5f), 1.0f);
}

// A point light's faces each look their own way: billboards beside the light on its x axis face
// it in the faces that look along x, where sprites left as they are would be edge-on.
TEST_F(ShadowPassTest, BillboardsBesideAPointLightFaceItInItsSideFaces)
{
    auto light = Shadowed(CreatePointLight(world, 10.0f));
    auto caster = Unlit(Vec4(1, 0, 0, 1));
    caster->SetShadow(true);
    caster->SetBackFaceCullMode(false);
    std::vector<std::shared_ptr<Sprite>> sprites;
    for (float x : {-3.0f, 3.0f})
    {
        auto s = CreateSprite(world, 1.0f, 1.0f);
        s->SetMaterial(caster);
        s->SetShadows(true);
        s->SetPosition(x, 0, 0);
        s->SetViewMode(SPRITEVIEW_BILLBOARD);
        sprites.push_back(s);
    }
    // Faces 0 and 1 look along +x and -x (the +z face 4 sees neither).
    auto covered = [&](int face) {
        auto depth = Depth(light, face);
        return !depth.empty() && At(depth, 0.5f, 0.5f) < 1.0f;
    };
    EXPECT_TRUE(FramesUntil([&] { return covered(0) && covered(1); }, {light}));
    EXPECT_TRUE(covered(0));
    EXPECT_TRUE(covered(1));
    auto front = Depth(light, 4);
    ASSERT_FALSE(front.empty());
    EXPECT_EQ(At(front, 0.5f, 0.5f), 1.0f);
}

TEST_F(ShadowPassTest, ATransparentBoxNeverReachesAShadowLayer)
{
    auto glass = Box(0, 0, 3, true);
    auto light = Shadowed(CreateSpotLight(world));
    Frames(6);
    Records records;
    Frames(4, {light});
    auto frames = records.Frames(light->rendernode.get(), Viewer());
    std::size_t drawn = 0;
    for (const auto& f : frames)
    {
        if (f.faces.empty()) continue;
        ++drawn;
        EXPECT_EQ(f.faces, std::vector<std::string>{"0"});
        EXPECT_TRUE(f.draws.empty());
    }
    EXPECT_GE(drawn, 2u);
    auto depth = Depth(light, 0);
    ASSERT_FALSE(depth.empty());
    EXPECT_TRUE(std::all_of(depth.begin(), depth.end(), [](float d) { return d == 1.0f; }));
}

TEST_F(ShadowPassTest, ALightWithoutLayersDrawsNoFaceAndTheFrameSaysSoOnce)
{
    auto box = Box(0, 0, 3);
    // Two layers per pool: a point light's six cannot be had.
    OnRenderThread([] {
        if (auto* d = Manager().GetDevice()) d->SetShadowPoolLimit(2);
    });
    auto light = Shadowed(CreatePointLight(world, 10.0f));
    light->SetShadowmapSize(128);
    Records records;
    std::vector<LightFrame> frames;
    EXPECT_TRUE(FramesUntil(
        [&] {
            auto more = records.Frames(light->rendernode.get(), Viewer());
            frames.insert(frames.end(), more.begin(), more.end());
            return frames.size() >= 8;
        },
        {light}));
    ASSERT_GE(frames.size(), 2u);
    for (const auto& f : frames) EXPECT_TRUE(f.faces.empty() && f.draws.empty());
    EXPECT_FALSE(Ask<bool>([twin = Twin(light)] { return twin->shadowLayers.Valid(); }));
    const auto said = std::count_if(Printed().begin(), Printed().end(), [](const std::string& line) {
        return line.find("No shadow map layers left") != std::string::npos;
    });
    EXPECT_EQ(said, 1);
    // A spot light's one layer is still had.
    auto spot = Shadowed(CreateSpotLight(world));
    spot->SetShadowmapSize(128);
    auto drawn = [&] {
        auto depth = Depth(spot, 0);
        return !depth.empty() && At(depth, 0.02f, 0.02f) == 1.0f && At(depth, 0.5f, 0.5f) < 1.0f;
    };
    EXPECT_TRUE(FramesUntil(drawn, {spot}));
}

TEST_F(ShadowPassTest, CastersMadeStaticWithTheirLightStillStandInItsStaticLayer)
{
    auto light = Shadowed(CreateSpotLight(world));
    Frames(4);
    // The light and its caster turn static in one frame: the static layer is drawn from a list
    // that already has the caster among the static ones.
    auto fixed = Box(0, 0, 3);
    fixed->Staticize();
    light->Staticize();
    Records records;
    std::vector<LightFrame> frames;
    // The static layer was drawn once, with the caster in it; every face drawn after it copies it.
    auto staticdraws = [&] {
        std::size_t n = 0;
        for (const auto& f : frames) n += std::size_t(std::count(f.draws.begin(), f.draws.end(), "0,1,1"));
        return n;
    };
    auto lastface = [&]() -> const LightFrame* {
        for (auto f = frames.rbegin(); f != frames.rend(); ++f)
            if (!f->faces.empty()) return &*f;
        return nullptr;
    };
    EXPECT_TRUE(FramesUntil(
        [&] {
            auto more = records.Frames(light->rendernode.get(), Viewer());
            frames.insert(frames.end(), more.begin(), more.end());
            auto depth = Depth(light, 0);
            return staticdraws() >= 1 && lastface() && !lastface()->copies.empty() && !depth.empty() &&
                   At(depth, 0.5f, 0.5f) < 1.0f && At(depth, 0.02f, 0.02f) == 1.0f;
        },
        {light}));
    EXPECT_GE(staticdraws(), 1u);
    ASSERT_TRUE(lastface());
    EXPECT_EQ(lastface()->copies, std::vector<std::string>{"0"});
    auto depth = Depth(light, 0);
    ASSERT_FALSE(depth.empty());
    EXPECT_LT(At(depth, 0.5f, 0.5f), 1.0f);
    EXPECT_EQ(At(depth, 0.02f, 0.02f), 1.0f);
}

TEST_F(ShadowPassTest, ShadowFacesLeaveTheCamerasImageAsItIsWithoutThem)
{
    auto target = CreateTextureBuffer(N, N);
    viewer->SetRenderTarget(target);
    viewer->SetClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    auto box = Box(0, 0, 3);
    auto capture = [&](const std::vector<std::shared_ptr<Light>>& redraw) -> std::shared_ptr<Pixmap> {
        Frames(4, redraw);
        target->GetCaptures();
        target->Capture();
        Frames(3, redraw);
        auto captures = target->GetCaptures();
        if (captures.empty()) return nullptr;
        auto p = captures.back();
        return p && p->format != TEXTURE_RGBA ? p->Convert(TEXTURE_RGBA) : p;
    };
    auto plain = capture({});
    // A point light's six faces and a spot light's one, drawn in every frame before the camera.
    auto point = Shadowed(CreatePointLight(world, 10.0f));
    auto spot = Shadowed(CreateSpotLight(world));
    Records records;
    auto shadowed = capture({point, spot});
    ASSERT_TRUE(plain && shadowed);
    // The box covers the centre, the clear colour the corners.
    const auto* centre = plain->pixels->Data() + (std::size_t(N / 2) * N + N / 2) * 4;
    const auto* corner = plain->pixels->Data() + (std::size_t(1) * N + 1) * 4;
    EXPECT_GE(centre[0], 250);
    EXPECT_LE(centre[1], 5);
    EXPECT_NEAR(corner[2], 191, 2);
    EXPECT_TRUE(SameBytes(plain, shadowed));
    std::size_t faces = 0;
    for (const auto& f : records.Frames(point->rendernode.get(), Viewer())) faces += f.faces.size();
    EXPECT_GE(faces, 6u);
}

// Plain opaque casters take the family's position-only stand-in for its shadow program, the
// node's rows set per draw; sprites and more instances than it takes stay with the shadow
// program. Both leave the same depth, texel for texel, in a spot light's layer and in a point
// light's faces.
TEST_F(ShadowPassTest, ThePositionOnlyProgramLeavesTheDepthTheFamilysProgramLeaves)
{
    std::vector<std::shared_ptr<Entity>> casters;
    auto turned = Box(-0.7f, 0.3f, 3);
    turned->SetRotation(30, 45, 10);
    turned->SetScale(0.6f, 1.3f, 0.8f);
    casters.push_back(turned);
    // A mirrored box (its k-axis factor is negative).
    auto mirrored = Box(0.7f, -0.4f, 3.5f);
    mirrored->SetScale(-0.5f, 0.5f, 0.5f);
    casters.push_back(mirrored);
    // Instances of one mesh: a few (an instanced draw the program splits) and many (kept whole).
    struct Group
    {
        int count;
        float y;
    };
    for (const Group g : {Group{3, 0.9f}, Group{80, -1.2f}})
    {
        auto first = Box(-1.5f, g.y, 4);
        first->SetScale(0.2f, 0.2f, 0.2f);
        casters.push_back(first);
        for (int i = 1; i < g.count; ++i)
        {
            auto copy = first->Instantiate(world);
            copy->SetPosition(-1.5f + 0.1f * float(i % 30), g.y + 0.3f * float(i / 30), 4.0f + 0.05f * float(i % 7));
            casters.push_back(copy);
        }
    }
    auto caster = Unlit(Vec4(1, 0, 0, 1));
    caster->SetShadow(true);
    caster->SetBackFaceCullMode(false);
    auto billboard = CreateSprite(world, 0.6f, 0.6f);
    billboard->SetMaterial(caster);
    billboard->SetShadows(true);
    billboard->SetPosition(0.3f, 0.2f, 2.5f);
    billboard->SetRotation(0, 90, 0);
    billboard->SetViewMode(SPRITEVIEW_BILLBOARD);
    auto spot = Shadowed(CreateSpotLight(world));
    auto point = Shadowed(CreatePointLight(world, 10.0f));
    const std::vector<std::shared_ptr<Light>> lights{spot, point};

    struct Drawn
    {
        std::size_t positions = 0, draws = 0;
    };
    // The family's shadow programs and the stand-ins taken from them.
    std::vector<std::pair<Render::RenderShader*, std::shared_ptr<Render::RenderShader>>> kept;
    // The layers (spot face 0, point faces 0-5) after frames that drew them with or without the
    // stand-ins, and the draws those frames made.
    auto layers = [&](bool positions, Drawn& drawn) {
        OnRenderThread([&, family = unlit->GetRenderFamily()] {
            for (auto& [program, stand] : kept) program->positions = stand;
            kept.clear();
            if (positions) return;
            for (auto& table : family->programs)
                for (auto& half : table)
                    for (auto& entry : half)
                        for (auto& program : entry)
                            if (program && program->positions) kept.emplace_back(program.get(), std::exchange(program->positions, nullptr));
        });
        Frames(4, lights);
        Records records;
        Frames(4, lights);
        auto counts = records.Counts();
        drawn.positions = counts["DrawCamera::ShadowPositionDraw"];
        drawn.draws = counts["DrawCamera::ShadowDraw"];
        Frames(1, lights);
        std::vector<std::vector<float>> out{Depth(spot, 0)};
        for (int f = 0; f < 6; ++f) out.push_back(Depth(point, f));
        return out;
    };
    // Until the casters stand in the spot light's layer and the point light's +z face (the
    // culling may be late).
    auto shown = [&] {
        auto a = Depth(spot, 0), b = Depth(point, 4);
        return !a.empty() && !b.empty() && At(a, 0.5f, 0.5f) < 1.0f && At(b, 0.5f, 0.5f) < 1.0f;
    };
    EXPECT_TRUE(FramesUntil(shown, lights));
    Drawn fast, plain, again;
    const auto withprogram = layers(true, fast);
    const auto without = layers(false, plain);
    const auto restored = layers(true, again);
    EXPECT_GT(fast.positions, 0u) << "the position-only program drew nothing";
    EXPECT_LT(fast.positions, fast.draws) << "the sprite and the many instances stay with the shadow program";
    EXPECT_EQ(plain.positions, 0u);
    EXPECT_GT(plain.draws, 0u);
    EXPECT_GT(again.positions, 0u);
    ASSERT_EQ(withprogram.size(), without.size());
    for (std::size_t l = 0; l < withprogram.size(); ++l)
    {
        ASSERT_FALSE(withprogram[l].empty()) << "layer " << l;
        EXPECT_TRUE(withprogram[l] == without[l]) << "layer " << l << " differs between the programs";
        EXPECT_TRUE(restored[l] == without[l]) << "layer " << l << " differs after the program came back";
    }
    // The spot light's layer and the point light's +z face show the casters.
    for (const std::size_t l : {std::size_t(0), std::size_t(5)})
        EXPECT_GT(std::count_if(withprogram[l].begin(), withprogram[l].end(), [](float d) { return d < 1.0f; }), 100)
            << "layer " << l;
}

// A face clears only what earlier faces wrote into its layer. After each change below, the
// layers of a spot light (an orthogonal-looking perspective face) and of a point light (faces
// whose casters lie partly behind them) drawn that way must equal the layers drawn again with
// whole clears: a caster that moves, turns, disappears or leaves the view must leave nothing
// behind, and a layer given to another light starts clean. Planes facing the light and turned
// away (culled, so they widen nothing) stand among the boxes.
TEST_F(ShadowPassTest, LayersClearedWhereEarlierFacesWroteHoldWhatWholeClearsLeave)
{
    auto a = Box(-0.7f, 0.3f, 3), b = Box(0.6f, -0.4f, 3.5f);
    auto facing = CreatePlane(world, 0.8f, 0.8f, 1, 1, MESH_TRIANGLES);
    facing->SetMaterial(Unlit(Vec4(0, 1, 0, 1)));
    facing->SetPosition(0.2f, 0.9f, 4.0f);
    facing->SetRotation(-90, 0, 0);
    auto away = CreatePlane(world, 3.0f, 3.0f, 2, 2, MESH_TRIANGLES);
    away->SetMaterial(Unlit(Vec4(0, 0, 1, 1)));
    away->SetPosition(0.0f, 0.0f, 5.0f);
    away->SetRotation(90, 0, 0);
    for (const auto& m : {facing, away}) m->SetShadows(true);
    std::shared_ptr<Light> spot = Shadowed(CreateSpotLight(world));
    auto point = Shadowed(CreatePointLight(world, 10.0f));

    // Spot face 0 and the point light's six faces, once two reads in a row agree.
    auto settled = [&](bool rects) {
        OnRenderThread([rects] { Manager().GetDevice()->SetShadowClearRects(rects); });
        std::vector<std::vector<float>> last;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (true)
        {
            Frames(3, {spot, point});
            std::vector<std::vector<float>> now{Depth(spot, 0)};
            for (int f = 0; f < 6; ++f) now.push_back(Depth(point, f));
            if (now == last || std::chrono::steady_clock::now() > deadline) return now;
            last = std::move(now);
        }
    };
    struct Step
    {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"the first frames", [] {}},
        {"a box moves across the view", [&] { a->SetPosition(0.9f, 0.6f, 3.2f); }},
        {"a box disappears", [&] { b->SetHidden(true); }},
        {"the box comes back turned and larger",
         [&] {
             b->SetHidden(false);
             b->SetRotation(20, 35, 0);
             b->SetScale(1.6f, 0.7f, 1.2f);
         }},
        {"the spot light turns", [&] { spot->Turn(0, 12, 0); }},
        {"the plane facing the light turns away", [&] { facing->SetRotation(90, 0, 0); }},
        {"the layer goes to another light",
         [&] {
             spot->SetShadows(false);
             Frames(2);
             spot = Shadowed(CreateSpotLight(world));
             spot->SetPosition(0.5f, 0.2f, -0.5f);
         }},
        {"a box leaves the view", [&] { a->SetPosition(0.0f, 0.0f, -6.0f); }},
    };
    Records records;
    std::size_t partial = 0, clears = 0;
    for (const auto& step : steps)
    {
        step.change();
        const auto cut = settled(true);
        const int side = int(std::lround(std::sqrt(double(cut[0].size()))));
        for (const auto& r : records.Recorded("DrawCamera::ShadowClear"))
        {
            int face = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            ASSERT_EQ(std::sscanf(r.c_str(), "%d,%d,%d,%d,%d", &face, &x0, &y0, &x1, &y1), 5) << r;
            ++clears;
            if (std::int64_t(x1 - x0) * (y1 - y0) < std::int64_t(side) * side) ++partial;
        }
        const auto whole = settled(false);
        records.Recorded("DrawCamera::ShadowClear");
        ASSERT_EQ(cut.size(), whole.size());
        for (std::size_t l = 0; l < cut.size(); ++l)
        {
            ASSERT_FALSE(cut[l].empty()) << step.what << ", layer " << l;
            EXPECT_TRUE(cut[l] == whole[l]) << step.what << ": layer " << l << " differs from its whole-cleared copy in "
                                            << [&] {
                                                   std::size_t n = 0;
                                                   for (std::size_t i = 0; i < cut[l].size(); ++i) n += cut[l][i] != whole[l][i];
                                                   return n;
                                               }()
                                            << " texels";
        }
        // The casters stand in the spot light's layer.
        EXPECT_GT(std::count_if(cut[0].begin(), cut[0].end(), [](float d) { return d < 1.0f; }), 100) << step.what;
    }
    EXPECT_GT(clears, 0u);
    EXPECT_GT(partial, 0u) << "no face cleared less than its whole layer";
}
