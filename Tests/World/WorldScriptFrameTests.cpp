// A script drives a world's frames: into a window, whose pixels the X server then holds, or,
// without a display, into a texture buffer.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "LuaTestSupport.h"
#include "SceneTestSupport.h"
#include "Core/Clock.h"
#include "Events/Event.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "Graphics/Mesh.h"
#include "Window/Window.h"

using namespace Korvelund;

namespace
{
    // Guards lines: OnPrint appends under it, and the tests clear and copy the list under it.
    std::mutex lock;
    std::vector<std::string> lines;
    bool OnPrint(const Event& e, std::shared_ptr<Object>)
    {
        std::lock_guard guard(lock);
        lines.push_back(e.text.ToUtf8String());
        return true;
    }

    // The engine in the shipped data folder, printed lines collected.
    void Ready()
    {
        // The static initialiser runs once per process, so later tests neither change the folder
        // again nor register a second listener, which would store each line twice. The folder is
        // set before Get because the engine reads its settings from the folder it starts in.
        static const bool ready = [] {
            std::filesystem::current_path(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data");
            Core::GameEngine::Get();
            ListenEvent(EVENT_PRINT, nullptr, &OnPrint);
            return true;
        }();
        (void)ready;
    }

    bool HasDisplay()
    {
        // An empty DISPLAY counts as no display, the same as an unset one.
        const char* d = std::getenv("DISPLAY");
        return d && *d;
    }

    // The window's first pixel as the X server holds it (RGB), or -1s.
    std::array<int, 3> ServerPixel(::Display* d, std::uint64_t window)
    {
        // A failed XGetImage leaves the -1s, which no channel can yield, so the caller's
        // comparison fails instead of matching by chance.
        std::array<int, 3> out{-1, -1, -1};
        XSync(d, False);
        // Fetches a 1 x 1 image at (4, 4) of the window, so its only pixel is at (0, 0) for
        // XGetPixel.
        XImage* image = XGetImage(d, static_cast<::Window>(window), 4, 4, 1, 1, AllPlanes, ZPixmap);
        if (!image) return out;
        const unsigned long p = XGetPixel(image, 0, 0);
        // Shifts the mask down to bit 0 and the pixel by as much. With p = 0x123456 and mask
        // 0xFF00 the shift is 8 and the mask becomes 0xFF, which gives 0x34 = 52. A zero mask ends
        // the loop at once and gives 0.
        auto channel = [p](unsigned long mask) {
            int shift = 0;
            while (mask && !(mask & 1))
            {
                mask >>= 1;
                ++shift;
            }
            return static_cast<int>((p >> shift) & mask);
        };
        out = {channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
        // Frees the image together with its pixel data, so the masks and the pixel are read before
        // it.
        XDestroyImage(image);
        return out;
    }
}

TEST(WorldScriptFrames, AScriptRendersAHundredFramesOfAWorld)
{
    Ready();
    lua_State* L = GetLuaState();
    ::Display* observer = HasDisplay() ? XOpenDisplay(nullptr) : nullptr;
    // The observer is the test's own connection to the server. It is null without a display and
    // also when XOpenDisplay fails, and both cases take the texture buffer. The script's variables
    // are globals because the C++ code and the later scripts look them up by name.
    const std::string setup = observer ? R"(
        window = CreateWindow("World", 40, 40, 64, 48, GetDisplays()[1], WINDOW_TITLEBAR)
        framebuffer = CreateFramebuffer(window)
    )"
                                       : R"(
        framebuffer = CreateTextureBuffer(64, 48)
    )";
    ASSERT_EQ(Testing::LuaRun(L, setup), "");
    std::uint64_t handle = 0;
    if (observer)
    {
        lua_getglobal(L, "window");
        std::shared_ptr<Korvelund::Window> w;
        // A value of another type leaves w null. The pop comes before the assertion, since a
        // failed ASSERT leaves the test at once and would leave the value on the Lua stack that
        // all tests share.
        if (Lua::Stack<std::shared_ptr<Korvelund::Window>>::Check(L, -1)) w = Lua::Stack<std::shared_ptr<Korvelund::Window>>::Get(L, -1);
        lua_pop(L, 1);
        ASSERT_TRUE(w);
        // The number outlives w, which ends with this block; the global window still refers to the
        // window until the last script clears it.
        handle = w->GetHandle();
        // Redirected: the window's contents stay its own whatever covers it on a shared display.
        int event = 0, error = 0;
        // Without the Composite extension the test goes on with the window not redirected. The two
        // integers only receive the extension's base numbers.
        if (XCompositeQueryExtension(observer, &event, &error))
            XCompositeRedirectWindow(observer, static_cast<::Window>(handle), CompositeRedirectAutomatic);
        // XGetImage needs a viewable window, so this waits for the server to map it. It gives up
        // after 200 rounds of 10 ms, about 2 seconds.
        for (int i = 0; i < 200; ++i)
        {
            PeekEvent();
            XWindowAttributes a;
            if (XGetWindowAttributes(observer, static_cast<::Window>(handle), &a) && a.map_state == IsViewable) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    {
        // Drops what engine start, set-up and earlier tests printed, so that the checks below see
        // only lines from the frames.
        std::lock_guard guard(lock);
        lines.clear();
    }
    // The capture is requested after 100 frames and collected three frames later, when exactly one
    // must have arrived. Its size is compared with the framebuffer's own, so one script serves
    // both the window and the texture buffer.
    ASSERT_EQ(Testing::LuaRun(L, R"(
        local world = CreateWorld()
        for frame = 1, 100 do
            world:Update()
            world:Render(framebuffer)
        end
        -- Each of the next frames draws into the framebuffer: one of them is captured.
        framebuffer:Capture()
        for frame = 1, 3 do
            world:Update()
            world:Render(framebuffer)
        end
        local captures = framebuffer:GetCaptures()
        assert(#captures == 1, "captures: " .. #captures)
        local size = captures[1].size
        assert(size.x == framebuffer.size.x and size.y == framebuffer.size.y, "capture size")
    )"), "");
    // Copied under the lock, so that the checks run without holding it and OnPrint is not kept
    // waiting.
    std::vector<std::string> printed;
    {
        std::lock_guard guard(lock);
        printed = lines;
    }
    for (auto& line : printed)
    {
        // With position 0, rfind matches only at the start of the line; the find below looks
        // anywhere in it.
        EXPECT_EQ(line.rfind("Error: ", 0), std::string::npos) << line;
        EXPECT_EQ(line.find("Culling thread returned NULL result"), std::string::npos) << line;
    }
    if (observer)
    {
        // The render context's clear colour (0, 0, 0, 1).
        EXPECT_EQ(ServerPixel(observer, handle), (std::array<int, 3>{0, 0, 0}));
        XCloseDisplay(observer);
    }
    // Clears the globals and collects at once, after the pixel has been read, so that the objects
    // do not linger into the next test.
    Testing::LuaRun(L, "window = nil framebuffer = nil collectgarbage()");
}

TEST(WorldScriptFrames, WorldClassFromAScript)
{
    Ready();
    lua_State* L = GetLuaState();
    {
        std::lock_guard guard(lock);
        lines.clear();
    }
    // The hook count also shows that hook 4 never ran, as its function would add 100. Two updates
    // give 2, and the one refused for its thread count makes it 3. Speed is 60 / frequency: 60 /
    // 30 = 2, then 1 again at 60. The value 0.25 is exact in a float and is compared with ==,
    // while 0.3 is not and needs a tolerance.
    ASSERT_EQ(Testing::LuaRun(L, R"(
        local world = CreateWorld()
        local g = world:GetGravity()
        assert(g.x == 0 and g.y == -20 and g.z == 0, "gravity")
        local a = world:GetAmbientLight()
        assert(a.x == 0.25 and a.y == 0.25 and a.z == 0.25, "ambient")
        assert(rawequal(UpdateWorld, WorldClass.Update), "UpdateWorld")
        assert(rawequal(RenderWorld, WorldClass.Render), "RenderWorld")
        world:SetAmbientLight(0.3)
        a = world:GetAmbientLight()
        assert(math.abs(a.x - 0.3) < 1e-6 and math.abs(a.y - 0.3) < 1e-6 and math.abs(a.z - 0.3) < 1e-6, "one number")
        world:SetAmbientLight(Vec3(0.1, 0.2, 0.3))
        assert(math.abs(world:GetAmbientLight().y - 0.2) < 1e-6, "Vec3")
        assert(ENVIRONMENTMAP_BACKGROUND == 0 and ENVIRONMENTMAP_DIFFUSE == 1 and ENVIRONMENTMAP_SPECULAR == 2)
        local ran = 0
        world:AddHook(HOOK_UPDATE, function() ran = ran + 1 end)
        world:AddHook(4, function() ran = ran + 100 end)
        UpdateWorld(world)
        UpdateWorld(world, 30)
        assert(ran == 2, "hooks ran " .. ran)
        assert(world:GetSpeed() == 2, "speed")
        local ok, e = pcall(function() world:Update(60, -1) end)
        assert(not ok and tostring(e):find("Threads must be zero or greater.", 1, true), tostring(e))
        assert(ran == 3, "the hooks run before the check")
        ok, e = pcall(function() world:Update(0) end)
        assert(not ok and tostring(e):find("Frequency must be greater than zero.", 1, true), tostring(e))
        world:Update(60)
        assert(world:GetSpeed() == 1, "a refused frequency is not kept")
        world:RecordStats(true)
        local d = world:debug()
        assert(d.gravity and d.renderstats and d.physicsstats and d.animationstats, "debug")
        world:RecordStats(false)
        assert(world:debug().renderstats == nil, "debug without stats")
        assert(#world.collisions == 0)
        -- Not a texture: the map is cleared, not refused.
        world:SetEnvironmentMap(world, ENVIRONMENTMAP_BACKGROUND)
        scriptworld = world
    )"), "");
    // The script left its local world in this global, as a local would be out of reach once the
    // chunk ends.
    lua_getglobal(L, "scriptworld");
    ASSERT_TRUE(Lua::Stack<std::shared_ptr<World>>::Check(L, -1));
    auto world = Lua::Stack<std::shared_ptr<World>>::Get(L, -1);
    lua_pop(L, 1);
    // Slot 0 is ENVIRONMENTMAP_BACKGROUND, as the script asserted.
    EXPECT_EQ(world->GetEnvironmentMap(0), nullptr);
    // Only the script's reference goes here; the shared pointer above keeps the world alive to the
    // end of the test.
    EXPECT_EQ(Testing::LuaRun(L, "scriptworld = nil collectgarbage()"), "");
    std::vector<std::string> printed;
    {
        std::lock_guard guard(lock);
        printed = lines;
    }
    int refused = 0;
    for (auto& l : printed)
        if (l.rfind("Error: Hook 4", 0) == 0) ++refused;
    // One line in all, although the script updates the world five times after adding the hook: the
    // refusal is not repeated for each update.
    EXPECT_EQ(refused, 1);
}

TEST(WorldScriptFrames, AFailingUpdateFunctionRunsOnceAndLosesItsField)
{
    Ready();
    lua_State* L = GetLuaState();
    // The failing function counts before it raises, so updates holds the number of attempts, not
    // of successes.
    ASSERT_EQ(Testing::LuaRun(L, R"(
        updates, good = 0, 0
        function failing(e) updates = updates + 1 error("boom") end
        function working(e) good = good + 1 end
    )"), "");
    // Fetches a global Lua function as a value that can be stored in a field, and leaves the Lua
    // stack as it was.
    auto function = [&](const char* name) {
        lua_getglobal(L, name);
        auto f = Lua::Stack<Lua::Function>::Get(L, -1);
        lua_pop(L, 1);
        return f;
    };
    auto world = CreateWorld();
    auto bad = Testing::Make(world);
    auto fine = Testing::Make(world);
    auto plain = Testing::Make(world);
    bad->SetField(std::string("Update"), function("failing"));
    fine->SetField(std::string("Update"), function("working"));
    // Inserted directly, so that the entity without an Update function is in the set as well and
    // the world has to drop it.
    for (auto& e : {bad, fine, plain}) world->updateset.insert(e);
    // The first update leaves updates = 1 and good = 1. The second no longer finds the failed
    // function, so the counts end at 1 and 2.
    world->Update();
    world->Update();
    EXPECT_EQ(Testing::LuaEval(L, "return updates"), "1");
    EXPECT_EQ(Testing::LuaEval(L, "return good"), "2");
    EXPECT_TRUE(bad->GetField(std::string("Update")).IsNil());
    // Without script work an entity leaves the set; the working one stays.
    EXPECT_EQ(world->updateset.size(), 1u);
    // Paused: the hooks run, the scripts do not.
    world->clock->Pause();
    world->Update();
    // A script run while paused would have made this 3.
    EXPECT_EQ(Testing::LuaEval(L, "return good"), "2");
    world->clock->Resume();
}
