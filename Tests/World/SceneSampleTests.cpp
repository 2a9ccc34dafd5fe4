// Samples/Scene.lua runs in the tests' engine (into a window on the tests' display, or without
// one into a texture buffer); the checks then drive its frames through its Scene table and read
// the frames back at the points it gives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "LuaTestSupport.h"
#include "PixelTestSupport.h"
#include "Core/Buffer.h"
#include "Drawing/OffscreenWindow.h"
#include "Events/Event.h"
#include "Engine/GameEngine.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureBuffer.h"
#include "Graphics/TextureFormat.h"
#include "Render/Device.h"
#include "Render/RenderingThreadManager.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "Window/Window.h"

using namespace Korvelund;

namespace
{
    using KorvelundTest::Pixels::RGB;


    using KorvelundTest::Pixels::HasDisplay;
    using KorvelundTest::Pixels::Near;

    struct Point
    {
        int x = -1, y = -1, width = 0, height = 0;
    };

    int Sum(const RGB& c) { return c[0] + c[1] + c[2]; }

    class SceneSample : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite() { Start("640x360"); }
        // The sample run at that size (WxH).
        static void Start(const char* size)
        {
            KorvelundTest::Pixels::StartInData();
            L = GetLuaState();
            // A small view, and the sample's own loop ends after its first frame.
            setenv("KORVELUND_SAMPLE_SECONDS", "0", 1);
            setenv("KORVELUND_SAMPLE_SIZE", size, 1);
            picture = (std::filesystem::path(::testing::TempDir()) / "scene-sample.png").string();
            setenv("KORVELUND_SAMPLE_OUTPUT", picture.c_str(), 1);
            std::filesystem::remove(picture);
            error = Testing::LuaRun(L, "dofile('" + std::string(KORVELUND_SOURCE_DIR) + "/Samples/Scene.lua')");
            unsetenv("KORVELUND_SAMPLE_SECONDS");
            unsetenv("KORVELUND_SAMPLE_SIZE");
            unsetenv("KORVELUND_SAMPLE_OUTPUT");
            // 2CylinderEngine's draws take most of a frame on llvmpipe: these checks look at the
            // sample's own models (the runner's run below draws it).
            if (error.empty()) error = Testing::LuaRun(L, "if Scene.engine then Scene.engine:SetHidden(true) end");
            // The sample hides its window when its loop ends: shown again for the clicks.
            if (error.empty() && HasDisplay()) error = Testing::LuaRun(L, "Scene.window:SetHidden(false)");
        }
        static void TearDownTestSuite()
        {
            Testing::LuaRun(L, "Scene = nil collectgarbage()");
            Render::RenderingThreadManager::Get()->Sync();
        }
        void SetUp() override
        {
            ASSERT_EQ(error, "");
            Run("Scene.SetShadows(true) Scene.button:SetState(true) Scene.sun:SetHidden(false) Scene.SetSunAngle(35) Scene.slider:SetValue(35)");
            // The first frames come before the scene is drawn: wait for one with the box in it.
            const Point model = Probe("model");
            const auto frame = CaptureUntil([&](const auto& p) {
                const RGB c = Mean(p, model), ground = Mean(p, Probe("lit"));
                return Sum(c) > 30 && !Near(c, ground, 20);
            });
            ASSERT_TRUE(frame);
            ASSERT_GT(Sum(Mean(frame, model)), 30);
        }

        static void Run(const std::string& code) { ASSERT_EQ(Testing::LuaRun(L, code), ""); }

        // A left click at that pixel of the view: under a display a real one on the sample's
        // window, which its loop hands to the interface; without one a window's events routed
        // to the interface as the application's loop routes them.
        // Clicks until `done` holds after the sample's frames (up to five clicks).
        bool ClickUntil(int x, int y, const std::function<bool()>& done)
        {
            for (int attempt = 0; attempt < 5; ++attempt)
            {
                Click(x, y);
                for (int i = 0; i < 100; ++i)
                {
                    if (done()) return true;
                    Run("Scene.Frame()");
                }
                if (!HasDisplay()) break;
            }
            return done();
        }

        void Click(int x, int y)
        {
            if (HasDisplay())
            {
                Run("__window = Scene.window");
                lua_getglobal(L, "__window");
                std::shared_ptr<Korvelund::Window> window;
                if (Lua::Stack<std::shared_ptr<Korvelund::Window>>::Check(L, -1))
                    window = Lua::Stack<std::shared_ptr<Korvelund::Window>>::Get(L, -1);
                lua_pop(L, 1);
                Run("__window = nil");
                ASSERT_TRUE(window);
                // Raised first: the program's other windows may stand at the same place.
                const std::string id = std::to_string(window->GetHandle());
                std::system(("xdotool windowraise " + id + " sleep 0.2 mousemove --window " + id + " " + std::to_string(x) +
                             " " + std::to_string(y) + " sleep 0.1 click 1 sleep 0.1 mousemove 0 0")
                                .c_str());
                return;
            }
            auto source = CreateOffscreenWindow(8, 8);
            Lua::Stack<std::shared_ptr<Korvelund::Window>>::Push(L, source);
            lua_setglobal(L, "__source");
            const std::string at = ", " + std::to_string(x) + ", " + std::to_string(y) + ")";
            Run("Scene.ui:ProcessEvent(EVENT_MOUSEMOVE, __source, 0" + at);
            Run("Scene.ui:ProcessEvent(EVENT_MOUSEDOWN, __source, MOUSE_LEFT" + at);
            Run("Scene.ui:ProcessEvent(EVENT_MOUSEUP, __source, MOUSE_LEFT" + at);
            Run("__source = nil");
        }

        // The frame after the next one, as the camera drew it.
        std::shared_ptr<Pixmap> Capture()
        {
            Run("Scene.target:GetCaptures() Scene.target:Capture()");
            for (int i = 0; i < 200; ++i)
            {
                Run("Scene.Frame() local p = Scene.target:GetCaptures() __capture = p[#p]");
                lua_getglobal(L, "__capture");
                std::shared_ptr<Pixmap> p;
                if (Lua::Stack<std::shared_ptr<Pixmap>>::Check(L, -1)) p = Lua::Stack<std::shared_ptr<Pixmap>>::Get(L, -1);
                lua_pop(L, 1);
                if (p) return p->format == TEXTURE_RGBA ? p : p->Convert(TEXTURE_RGBA);
            }
            return nullptr;
        }

        // Frames until the check holds for a captured frame, within a generous deadline (frames
        // are slow beside other tests and under the sanitizers); the last frame either way.
        std::shared_ptr<Pixmap> CaptureUntil(const std::function<bool(const std::shared_ptr<Pixmap>&)>& check)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            std::shared_ptr<Pixmap> p;
            do
                p = Capture();
            while (p && !check(p) && std::chrono::steady_clock::now() < deadline);
            return p;
        }

        static RGB At(const std::shared_ptr<Pixmap>& p, int x, int y)
        {
            if (!p || x < 0 || y < 0 || x >= p->size.x || y >= p->size.y) return {-1, -1, -1};
            const std::uint8_t* c = p->pixels->Data() + (std::size_t(y) * std::size_t(p->size.x) + std::size_t(x)) * 4;
            return {c[0], c[1], c[2]};
        }
        // The mean of a 5 x 5 square about the point.
        static RGB Mean(const std::shared_ptr<Pixmap>& p, Point at)
        {
            RGB sum{0, 0, 0};
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                {
                    const RGB c = At(p, at.x + dx, at.y + dy);
                    for (int i = 0; i < 3; ++i) sum[i] += c[i];
                }
            for (int& v : sum) v /= 25;
            return sum;
        }

        static Point Probe(const std::string& name)
        {
            const std::string v = Testing::LuaEval(
                L, "local p = Scene.Probes()." + name + " return p and string.format('%d %d %d %d', p.x, p.y, p.width or 0, p.height or 0) or ''");
            Point p;
            std::sscanf(v.c_str(), "%d %d %d %d", &p.x, &p.y, &p.width, &p.height);
            return p;
        }

        static inline lua_State* L = nullptr;
        static inline std::string error;
        static inline std::string picture;
    };

    // The GL objects the device holds, once the rendering thread has run what was queued before.
    Render::GLObjectCounts Count()
    {
        auto* manager = Render::RenderingThreadManager::Get();
        Render::GLObjectCounts counts;
        manager->Sync();
        manager->AddCommand([&counts] {
            auto* m = Render::RenderingThreadManager::Instance();
            if (auto* device = m ? m->GetDevice() : nullptr) counts = device->CountObjects(*m);
        });
        manager->Sync();
        return counts;
    }
}

TEST_F(SceneSample, ItSaysWhereItsPanelAndButtonAre)
{
    const Point panel = Probe("panel"), button = Probe("button");
    EXPECT_EQ(panel.x, 10);
    EXPECT_EQ(panel.y, 10);
    EXPECT_EQ(panel.width, 200);
    EXPECT_EQ(panel.height, 112);
    EXPECT_EQ(button.x, 20);
    EXPECT_EQ(button.y, 44);
    EXPECT_EQ(button.width, 180);
}

TEST_F(SceneSample, TheGroundIsLitOutsideTheBoxShadowAndAtAmbientInIt)
{
    const Point lit = Probe("lit"), shadow = Probe("shadow");
    ASSERT_GE(shadow.x, 0);
    ASSERT_LT(shadow.x, 640);
    ASSERT_GE(lit.x, 0);
    auto frame = CaptureUntil([&](const auto& p) { return Sum(Mean(p, lit)) > Sum(Mean(p, shadow)) + 60; });
    const RGB litcolour = Mean(frame, lit), shadowed = Mean(frame, shadow);
    EXPECT_GT(Sum(litcolour), Sum(shadowed) + 60) << ::testing::PrintToString(litcolour) << " " << ::testing::PrintToString(shadowed);
    // Without the sun the lit point is as dark as the shadowed one was, and the shadowed one keeps its colour.
    Run("Scene.sun:SetHidden(true)");
    frame = CaptureUntil([&](const auto& p) { return Sum(Mean(p, lit)) < Sum(litcolour) - 40; });
    EXPECT_TRUE(Near(Mean(frame, shadow), shadowed, 4));
    EXPECT_TRUE(Near(Mean(frame, lit), shadowed, 12));
}

TEST_F(SceneSample, TheBoxShowsItsCheckerTexture)
{
    // The top face, lit by the sun: both checker colours about its centre.
    const std::string v = Testing::LuaEval(L, R"(
        local c = Scene.model:GetPosition(true)
        local p = Scene.camera:Project(Vec3(c.x, c.y + 0.5, c.z), Scene.target)
        return string.format('%d %d', math.floor(p.x), math.floor(p.y)))");
    Point top;
    ASSERT_EQ(std::sscanf(v.c_str(), "%d %d", &top.x, &top.y), 2) << v;
    auto Count = [&](const std::shared_ptr<Pixmap>& p, bool wantorange) {
        int n = 0;
        for (int dy = -5; dy <= 5; ++dy)
            for (int dx = -8; dx <= 8; ++dx)
            {
                const RGB c = At(p, top.x + dx, top.y + dy);
                if (wantorange ? c[0] > c[2] + 30 : c[2] > c[0] + 30) ++n;
            }
        return n;
    };
    auto frame = CaptureUntil([&](const auto& p) { return Count(p, true) > 10 && Count(p, false) > 10; });
    EXPECT_GT(Count(frame, true), 10);
    EXPECT_GT(Count(frame, false), 10);
}

TEST_F(SceneSample, ThePanelLiesOverTheSceneAtItsRectangle)
{
    const Point panel = Probe("panel");
    auto frame = Capture();
    ASSERT_TRUE(frame);
    // The panel's own colour (0.12, 0.12, 0.16) where none of its kids are, along its bottom
    // row inside its border; the scene just below and to the right of it.
    const RGB face{31, 31, 41};
    int wrong = 0;
    for (int x = panel.x + 4; x < panel.x + panel.width - 4; x += 7)
        for (int y = panel.y + panel.height - 10; y < panel.y + panel.height - 3; y += 3)
            if (!Near(At(frame, x, y), face, 2) && ++wrong <= 4)
                ADD_FAILURE() << x << ", " << y << ": " << ::testing::PrintToString(At(frame, x, y));
    EXPECT_EQ(wrong, 0);
    int outside = 0;
    for (int x = panel.x + 4; x < panel.x + panel.width - 4; x += 7)
        if (!Near(At(frame, x, panel.y + panel.height + 3), face, 6)) ++outside;
    EXPECT_GT(outside, 20);
}

TEST_F(SceneSample, AClickOnTheButtonSwitchesTheShadowsOff)
{
    const Point lit = Probe("lit"), shadow = Probe("shadow"), button = Probe("button");
    auto frame = CaptureUntil([&](const auto& p) { return Sum(Mean(p, lit)) > Sum(Mean(p, shadow)) + 60; });
    const RGB before = Mean(frame, shadow);
    EXPECT_TRUE(ClickUntil(button.x + button.width / 2, button.y + button.height / 2,
                           [&] { return Testing::LuaEval(L, "return Scene.button:GetState()") == "0"; }));
    frame = CaptureUntil([&](const auto& p) { return Sum(Mean(p, shadow)) > Sum(before) + 40; });
    EXPECT_GT(Sum(Mean(frame, shadow)), Sum(before) + 40) << ::testing::PrintToString(Mean(frame, shadow));
    EXPECT_EQ(Testing::LuaEval(L, "return Scene.sun:GetShadows()"), "false");
    EXPECT_EQ(Testing::LuaEval(L, "return Scene.button:GetState()"), "0");
}

TEST_F(SceneSample, AClickOnTheSliderTurnsTheSun)
{
    const Point slider = Probe("slider");
    const std::string before = Testing::LuaEval(L, "return Scene.sun:GetRotation().x");
    // Near the right end of the track.
    EXPECT_TRUE(ClickUntil(slider.x + slider.width - 6, slider.y + slider.height / 2,
                           [&] { return Testing::LuaEval(L, "return Scene.sunangle == 35") != "true"; }));
    EXPECT_GT(std::stod(Testing::LuaEval(L, "return Scene.sunangle")), 35.0);
    EXPECT_EQ(Testing::LuaEval(L, "return Scene.sunangle == Scene.slider:GetValue()"), "true");
    EXPECT_NE(Testing::LuaEval(L, "return Scene.sun:GetRotation().x"), before);
}

TEST_F(SceneSample, TheBoxAndItsSavedCopyDrawTheSamePixelsInOnePlace)
{
    const Point model = Probe("model");
    ASSERT_GE(model.x, 0);
    auto Region = [&](const std::shared_ptr<Pixmap>& p) {
        std::vector<RGB> r;
        for (int dy = -10; dy <= 10; ++dy)
            for (int dx = -10; dx <= 10; ++dx) r.push_back(At(p, model.x + dx, model.y + dy));
        return r;
    };
    // Frames until two in a row agree (the shadow cascades update over three frames).
    auto Settled = [&] {
        std::vector<RGB> last;
        return CaptureUntil([&](const auto& p) {
            auto r = Region(p);
            const bool same = r == last;
            last = r;
            return same;
        });
    };
    const auto first = Region(Settled());
    // The two change places.
    Run("local a, b = Scene.model:GetPosition(), Scene.copy:GetPosition() Scene.model:SetPosition(b) Scene.copy:SetPosition(a)");
    const auto swapped = Region(Settled());
    Run("local a, b = Scene.model:GetPosition(), Scene.copy:GetPosition() Scene.model:SetPosition(b) Scene.copy:SetPosition(a)");
    int wrong = 0;
    for (std::size_t i = 0; i < first.size(); ++i)
        if (!Near(first[i], swapped[i], 2) && ++wrong <= 4)
            ADD_FAILURE() << i << ": " << ::testing::PrintToString(first[i]) << " against " << ::testing::PrintToString(swapped[i]);
    EXPECT_EQ(wrong, 0);
    // And it is the box there, not the ground.
    const RGB centre = first[first.size() / 2];
    EXPECT_NE(centre, At(Capture(), 2, 350));
}

// The frame loop at a small size (its panel covers the view: these checks read no pixels).
class SceneSampleFrames : public SceneSample
{
protected:
    static void SetUpTestSuite() { Start("160x90"); }
    void SetUp() override { ASSERT_EQ(error, ""); }
};

TEST_F(SceneSampleFrames, SixHundredFramesMakeNoGLErrorAndNoMoreGLObjectsAfterTheFirstSecond)
{
    auto Same = [](const Render::GLObjectCounts& a, const Render::GLObjectCounts& b) {
        return a.textures == b.textures && a.buffers == b.buffers && a.framebuffers == b.framebuffers &&
               a.programs == b.programs && a.shaders == b.shaders && a.samplers == b.samplers &&
               a.vertexarrays == b.vertexarrays;
    };
    // With the shadows on, frames until the objects they make are all there (the shadow maps
    // are made by the frames after the switch, once the culling thread has seen the lights):
    // the counts stay the same for ten rounds and half a second, so a loaded machine whose
    // culling passes lag a few frames behind does not stop early.
    auto Steady = [&] {
        Run("Scene.SetShadows(true) Scene.SetSunAngle(35)");
        Render::GLObjectCounts last = Count(), now = last;
        auto since = std::chrono::steady_clock::now();
        int same = 0;
        for (int round = 0; round < 400; ++round)
        {
            for (int i = 0; i < 3; ++i) Run("Scene.Frame()");
            now = Count();
            if (!Same(now, last))
            {
                last = now;
                same = 0;
                since = std::chrono::steady_clock::now();
            }
            else if (++same >= 10 && std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(500))
                break;
        }
        return now;
    };
    KorvelundTest::Pixels::ClearPrinted();
    // The first second, with the shadows switched off and on and the sun turned.
    const auto start = std::chrono::steady_clock::now();
    int frames = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1) || frames < 30)
    {
        if (frames % 10 == 5) Run("Scene.SetShadows(false) Scene.SetSunAngle(60)");
        if (frames % 10 == 0) Run("Scene.SetShadows(true) Scene.SetSunAngle(35)");
        Run("Scene.Frame()");
        ++frames;
    }
    const auto after = Steady();
    EXPECT_GT(after.textures, 0);
    EXPECT_GT(after.buffers, 0);
    EXPECT_GT(after.programs, 0);
    // The shadow maps' framebuffers among them.
    EXPECT_GT(after.framebuffers, 0);
    for (int frame = 0; frame < 600; ++frame)
    {
        if (frame % 10 == 5) Run("Scene.SetShadows(false) Scene.SetSunAngle(60)");
        if (frame % 10 == 0) Run("Scene.SetShadows(true) Scene.SetSunAngle(35)");
        Run("Scene.Frame()");
    }
    const auto end = Steady();
    EXPECT_LE(end.textures, after.textures);
    EXPECT_LE(end.buffers, after.buffers);
    EXPECT_LE(end.framebuffers, after.framebuffers);
    EXPECT_LE(end.programs, after.programs);
    EXPECT_LE(end.shaders, after.shaders);
    EXPECT_LE(end.samplers, after.samplers);
    EXPECT_LE(end.vertexarrays, after.vertexarrays);
    for (const auto& line : KorvelundTest::Pixels::Printed("")) EXPECT_EQ(line.rfind("Error", 0), std::string::npos) << line;
}

TEST(SceneSampleCounts, TheDeviceCountsTheGLObjectsItMakesAndDeletes)
{
    std::filesystem::current_path(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data");
    Core::GameEngine::Get();
    auto* manager = Render::RenderingThreadManager::Get();
    const auto before = Count();
    // A texture buffer: a colour and a depth texture; its framebuffer is made when first drawn.
    auto buffer = CreateTextureBuffer(16, 16);
    ASSERT_TRUE(buffer);
    manager->Sync();
    const auto made = Count();
    EXPECT_EQ(made.textures, before.textures + 2);
    buffer.reset();
    manager->Sync();
    manager->Sync();
    const auto gone = Count();
    EXPECT_EQ(gone.textures, before.textures);
}

namespace
{
    // The sample through the runner, as Scripts/run runs it: its output and exit.
    std::string RunSample(const std::string& prefix, const std::string& name, const std::string& seconds = "3")
    {
        const auto out = std::filesystem::path(::testing::TempDir()) / (name + ".txt");
        const std::string command = "cd " + ::testing::TempDir() + " && " + prefix + " KORVELUND_NO_DIALOGS=1 KORVELUND_SAMPLE_SECONDS=" +
                                    seconds + " LP_NUM_THREADS=4 timeout 180 " +
                                    std::string(KORVELUND_RUNNER) + " " + std::string(KORVELUND_SOURCE_DIR) +
                                    "/Samples/Scene.lua > " + out.string() + " 2>&1; echo \"exit $?\" >> " + out.string();
        std::system(command.c_str());
        std::ifstream in(out);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    bool Printed(const std::string& log, const std::string& name, int& x, int& y)
    {
        const auto at = log.find("Probe " + name + " at ");
        return at != std::string::npos && std::sscanf(log.c_str() + at + 10 + name.size(), "%d, %d", &x, &y) == 2;
    }
}

TEST(SceneSampleRunner, WithoutADisplayItSavesItsPictureWithTheCheckerBoxAtItsProbe)
{
    const auto picture = std::filesystem::path(::testing::TempDir()) / "scene-runner.png";
    std::filesystem::remove(picture);
    // No time to run: the picture must still be of a frame that drew the scene.
    const std::string log = RunSample("env -u DISPLAY KORVELUND_SAMPLE_OUTPUT=" + picture.string(), "scene-headless", "0");
    EXPECT_NE(log.find("exit 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    int x = 0, y = 0;
    ASSERT_TRUE(Printed(log, "model", x, y)) << log;
    auto image = LoadPixmap(WString(picture.string()), LOAD_QUIET);
    ASSERT_TRUE(image) << log;
    ASSERT_EQ(image->size, iVec2(800, 450));
    auto rgba = image->format == TEXTURE_RGBA ? image : image->Convert(TEXTURE_RGBA);
    // The box's front face about its centre: both checker colours.
    int orange = 0, blue = 0;
    for (int dy = -20; dy <= 20; ++dy)
        for (int dx = -20; dx <= 20; ++dx)
        {
            const std::uint8_t* p = rgba->pixels->Data() + (std::size_t(y + dy) * 800 + std::size_t(x + dx)) * 4;
            if (p[0] > p[2] + 30) ++orange;
            if (p[2] > p[0] + 30) ++blue;
        }
    EXPECT_GT(orange, 100);
    EXPECT_GT(blue, 100);
}

TEST(SceneSampleRunner, OnTheDisplayItShowsItsWindowAndEndsByItself)
{
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    const std::string log = RunSample("", "scene-window");
    EXPECT_NE(log.find("exit 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    int x = 0, y = 0;
    EXPECT_TRUE(Printed(log, "model", x, y)) << log;
    EXPECT_GT(x, 0);
    EXPECT_GT(y, 0);
}
