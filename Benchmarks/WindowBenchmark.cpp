// Windows on the X server named by DISPLAY (run under Xvfb): a burst of client messages from
// a second connection reaching a Lua listener (and a C++ one) through the engine's pump, against the same
// burst read by a bare Xlib loop, bare and with the least Lua call a host can make per event (the
// sending is not timed); window creation and destruction against bare Xlib.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "Engine/GameEngine.h"
#include "Events/Event.h"
#include "Platform/Pump.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "Window/Display.h"
#include "Window/Window.h"
#include "XDisplaySupport.h"

using namespace Korvelund;

namespace
{
    constexpr int Burst = 1000;

    using KorvelundBenchmark::HaveDisplay;

    // The sending client: close requests to a window, as a window manager sends them.
    struct Sender
    {
        ::Display* d = XOpenDisplay(nullptr);
        Atom protocols = d ? XInternAtom(d, "WM_PROTOCOLS", False) : 0;
        Atom close = d ? XInternAtom(d, "WM_DELETE_WINDOW", False) : 0;
        ~Sender()
        {
            if (d) XCloseDisplay(d);
        }
        void Send(::Window to, int count)
        {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = to;
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(close);
            for (int i = 0; i < count; ++i) XSendEvent(d, to, False, NoEventMask, &e);
            // Every event is on its way to the receiver before the timing resumes.
            XSync(d, False);
        }
    };

    // The hidden window the bursts go to; null, and the benchmark skipped, without one.
    std::shared_ptr<Korvelund::Window> BurstWindow(benchmark::State& state)
    {
        if (!HaveDisplay(state)) return nullptr;
        Core::GameEngine::Get();
        auto window = CreateWindow("Burst", 0, 0, 200, 100, nullptr, WINDOW_TITLEBAR | WINDOW_HIDDEN);
        if (!window) state.SkipWithError("no window");
        return window;
    }

    // A burst each iteration, pumped until the listener has heard all of it (heard() counts). The
    // listener consumes every event: nothing reaches the queue to wait for.
    template <class Heard> void PumpBursts(benchmark::State& state, Korvelund::Window& window, Heard heard)
    {
        Sender sender;
        long long target = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            target += Burst;
            sender.Send(static_cast<::Window>(window.GetHandle()), Burst);
            state.ResumeTiming();
            while (heard() < target)
                if (!Platform::PumpDispatch()) Platform::PumpWait(-1);
        }
        state.SetItemsProcessed(state.iterations() * Burst);
        FlushEvents();
    }

    void XEventsToLuaListener(benchmark::State& state)
    {
        auto window = BurstWindow(state);
        if (!window) return;
        lua_State* L = GetLuaState();
        Lua::SetGlobal(L, "benchwindow", window);
        if (luaL_dostring(L, "heard = 0 ListenEvent(EVENT_WINDOWCLOSE, benchwindow, function(e) heard = heard + 1 return false end)"))
        {
            state.SkipWithError(lua_tostring(L, -1));
            return;
        }
        PumpBursts(state, *window, [L] {
            lua_getglobal(L, "heard");
            const auto n = lua_tointeger(L, -1);
            lua_pop(L, 1);
            return n;
        });
        luaL_dostring(L, "benchwindow = nil");
    }

    // The same burst to a C++ listener: the engine's own share of the path, without Lua's call.
    void XEventsToNativeListener(benchmark::State& state)
    {
        auto window = BurstWindow(state);
        if (!window) return;
        static long long heard = 0;
        heard = 0;
        ListenEvent(EVENT_WINDOWCLOSE, window, [](const Event&, std::shared_ptr<Object>) {
            ++heard;
            return false;
        });
        PumpBursts(state, *window, [] { return heard; });
    }

    // The burst read by a bare Xlib loop into a window of its own; heard() is called for each
    // close request.
    template <class Heard> void BareBursts(benchmark::State& state, Heard heard)
    {
        ::Display* d = XOpenDisplay(nullptr);
        const ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
        XSync(d, False);
        Sender sender;
        for (auto _ : state)
        {
            state.PauseTiming();
            sender.Send(w, Burst);
            state.ResumeTiming();
            for (int got = 0; got < Burst;)
            {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type != ClientMessage || static_cast<Atom>(e.xclient.data.l[0]) != sender.close) continue;
                ++got;
                heard(w);
            }
        }
        state.SetItemsProcessed(state.iterations() * Burst);
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    }

    void XEventsBareXlib(benchmark::State& state)
    {
        if (!HaveDisplay(state)) return;
        BareBursts(state, [](::Window) {});
    }

    // The least a host can do to give a Lua listener each event: the bare Xlib loop, and per event a
    // fresh userdata of the event's fields with a metatable, passed to the same function in a state
    // of its own (generational, as the engine's). What Lua itself costs, without the engine.
    struct BareEvent
    {
        int id, data, x, y, width, height;
        void* source;
    };
    int BareHandler(lua_State* L) { return 1; }

    void XEventsBareXlibToLua(benchmark::State& state)
    {
        if (!HaveDisplay(state)) return;
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        lua_gc(L, LUA_GCGEN, 0, 0);
        if (luaL_dostring(L, "heard = 0 return function(e) heard = heard + 1 return false end"))
        {
            state.SkipWithError(lua_tostring(L, -1));
            lua_close(L);
            return;
        }
        const int function = luaL_ref(L, LUA_REGISTRYINDEX);
        luaL_newmetatable(L, "BareEvent");
        const int metatable = luaL_ref(L, LUA_REGISTRYINDEX);
        long long consumed = 0;
        BareBursts(state, [&](::Window w) {
            const int base = lua_gettop(L);
            lua_pushcfunction(L, &BareHandler);
            lua_rawgeti(L, LUA_REGISTRYINDEX, function);
            auto* event = static_cast<BareEvent*>(lua_newuserdatauv(L, sizeof(BareEvent), 0));
            *event = BareEvent{EVENT_WINDOWCLOSE, 0, 0, 0, 0, 0, reinterpret_cast<void*>(w)};
            lua_rawgeti(L, LUA_REGISTRYINDEX, metatable);
            lua_setmetatable(L, -2);
            lua_pushnil(L);
            if (lua_pcall(L, 2, 1, base + 1) == LUA_OK) consumed += lua_isboolean(L, -1) && !lua_toboolean(L, -1);
            lua_settop(L, base);
        });
        benchmark::DoNotOptimize(consumed);
        lua_close(L);
    }

    void CreateDestroyWindow(benchmark::State& state)
    {
        if (!HaveDisplay(state)) return;
        Core::GameEngine::Get();
        const int style = state.range(0) ? WINDOW_TITLEBAR : WINDOW_TITLEBAR | WINDOW_HIDDEN;
        // As an application does: the displays once, then windows on one of them.
        const auto displays = GetDisplays();
        if (displays.empty())
        {
            state.SkipWithError("no display");
            return;
        }
        for (auto _ : state)
        {
            auto w = CreateWindow("Made", 10, 10, 200, 100, displays.front(), style);
            benchmark::DoNotOptimize(w);
            w.reset();
            FlushEvents();
        }
        state.SetItemsProcessed(state.iterations());
    }

    void CreateDestroyBareXlib(benchmark::State& state)
    {
        if (!HaveDisplay(state)) return;
        ::Display* d = XOpenDisplay(nullptr);
        const bool shown = state.range(0) != 0;
        const Atom protocols = XInternAtom(d, "WM_DELETE_WINDOW", False);
        for (auto _ : state)
        {
            XSetWindowAttributes a{};
            a.event_mask = StructureNotifyMask | ExposureMask | PropertyChangeMask | FocusChangeMask;
            const ::Window w = XCreateWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, CopyFromParent, InputOutput,
                                             CopyFromParent, CWEventMask, &a);
            Atom list[] = {protocols};
            XSetWMProtocols(d, w, list, 1);
            XStoreName(d, w, "Made");
            if (shown)
            {
                XMapWindow(d, w);
                XEvent e;
                do
                    XNextEvent(d, &e);
                while (!(e.type == MapNotify && e.xmap.window == w));
            }
            XDestroyWindow(d, w);
            XSync(d, True);
        }
        state.SetItemsProcessed(state.iterations());
        XCloseDisplay(d);
    }
}

BENCHMARK(XEventsToLuaListener)->Unit(benchmark::kMicrosecond);
BENCHMARK(XEventsToNativeListener)->Unit(benchmark::kMicrosecond);
BENCHMARK(XEventsBareXlib)->Unit(benchmark::kMicrosecond);
BENCHMARK(XEventsBareXlibToLua)->Unit(benchmark::kMicrosecond);
BENCHMARK(CreateDestroyWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(CreateDestroyBareXlib)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
