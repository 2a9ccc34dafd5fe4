// Keyboard and pointer events on the X server named by DISPLAY (run under Xvfb): a burst of
// synthetic key presses and releases, or motions, sent from a second connection, through the
// engine's window procedure into the event queue, against the same burst read by a bare Xlib
// loop (keys looked up as a bare client does), and for keys also by a bare loop that does what
// the engine does for characters: every key through the input method's filter, presses looked
// up as UTF-8 through an input context. The sending is not timed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "Engine/GameEngine.h"
#include "Events/Event.h"
#include "Platform/Pump.h"
#include "Window/Display.h"
#include "Window/Window.h"
#include "XDisplaySupport.h"

using namespace Korvelund;

namespace
{
    // Key pairs (three engine events each: down, character, up) or motions, within the queue's 1000.
    constexpr int KeyPairs = 300;
    constexpr int Motions = 900;

    using KorvelundBenchmark::HaveDisplay;

    struct Sender
    {
        ::Display* d = XOpenDisplay(nullptr);
        Time time = 1;
        ~Sender()
        {
            if (d) XCloseDisplay(d);
        }
        XEvent Base(::Window to, int type)
        {
            XEvent e{};
            e.type = type;
            e.xany.window = to;
            e.xkey.root = DefaultRootWindow(d);
            e.xkey.same_screen = True;
            e.xkey.time = time++;
            return e;
        }
        void Keys(::Window to, int pairs)
        {
            const unsigned code = XKeysymToKeycode(d, XK_a);
            for (int i = 0; i < pairs; ++i)
                for (int type : {KeyPress, KeyRelease})
                {
                    XEvent e = Base(to, type);
                    e.xkey.keycode = code;
                    XSendEvent(d, to, False, NoEventMask, &e);
                }
            XSync(d, False);
        }
        void Moves(::Window to, int count)
        {
            for (int i = 0; i < count; ++i)
            {
                XEvent e = Base(to, MotionNotify);
                e.xmotion.x = 10 + i % 2;
                e.xmotion.y = 10;
                XSendEvent(d, to, False, NoEventMask, &e);
            }
            XSync(d, False);
        }
    };

    void ThroughProcedure(benchmark::State& state, bool keys)
    {
        if (!HaveDisplay(state)) return;
        Core::GameEngine::Get();
        auto window = CreateWindow("Input", 0, 0, 200, 100, nullptr, WINDOW_TITLEBAR | WINDOW_HIDDEN);
        if (!window)
        {
            state.SkipWithError("no window");
            return;
        }
        Sender sender;
        const ::Window to = static_cast<::Window>(window->GetHandle());
        const int expected = keys ? KeyPairs * 3 : Motions;
        for (auto _ : state)
        {
            state.PauseTiming();
            FlushEvents();
            if (keys)
                sender.Keys(to, KeyPairs);
            else
                sender.Moves(to, Motions);
            state.ResumeTiming();
            while (CountEvents() < expected)
                if (!Platform::PumpDispatch()) Platform::PumpWait(-1);
        }
        state.SetItemsProcessed(state.iterations() * (keys ? KeyPairs * 2 : Motions));
        FlushEvents();
    }

    void BareXlib(benchmark::State& state, bool keys)
    {
        if (!HaveDisplay(state)) return;
        ::Display* d = XOpenDisplay(nullptr);
        const ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
        XSync(d, False);
        Sender sender;
        const int count = keys ? KeyPairs * 2 : Motions;
        int characters = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            if (keys)
                sender.Keys(w, KeyPairs);
            else
                sender.Moves(w, Motions);
            state.ResumeTiming();
            for (int got = 0; got < count;)
            {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == KeyPress)
                {
                    char text[16];
                    KeySym sym;
                    characters += XLookupString(&e.xkey, text, sizeof(text), &sym, nullptr);
                }
                got += e.type == KeyPress || e.type == KeyRelease || e.type == MotionNotify;
            }
        }
        benchmark::DoNotOptimize(characters);
        state.SetItemsProcessed(state.iterations() * count);
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    }

    void KeysBareXlibInputMethod(benchmark::State& state)
    {
        if (!HaveDisplay(state)) return;
        ::Display* d = XOpenDisplay(nullptr);
        // The input method as the engine opens it: UTF-8, without an input method server.
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        const std::string old = current ? current : "C";
        XIM im = nullptr;
        if (std::setlocale(LC_CTYPE, "C.UTF-8") && XSupportsLocale())
        {
            XSetLocaleModifiers("@im=none");
            im = XOpenIM(d, nullptr, nullptr, nullptr);
        }
        std::setlocale(LC_CTYPE, old.c_str());
        const ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
        XIC ic = im ? XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w,
                                XNFocusWindow, w, nullptr)
                    : nullptr;
        if (!ic)
        {
            state.SkipWithError("no input context");
            if (im) XCloseIM(im);
            XCloseDisplay(d);
            return;
        }
        XSync(d, False);
        Sender sender;
        const int count = KeyPairs * 2;
        int characters = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            sender.Keys(w, KeyPairs);
            state.ResumeTiming();
            for (int got = 0; got < count;)
            {
                XEvent e;
                XNextEvent(d, &e);
                const bool key = e.type == KeyPress || e.type == KeyRelease;
                got += key;
                if (!key || XFilterEvent(&e, None)) continue;
                char text[64];
                KeySym sym = NoSymbol;
                if (e.type == KeyPress)
                {
                    Status status = 0;
                    characters += Xutf8LookupString(ic, &e.xkey, text, sizeof(text), &sym, &status);
                }
                else
                    XLookupString(&e.xkey, nullptr, 0, &sym, nullptr);
                benchmark::DoNotOptimize(sym);
            }
        }
        benchmark::DoNotOptimize(characters);
        state.SetItemsProcessed(state.iterations() * count);
        XDestroyIC(ic);
        XCloseIM(im);
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    }

    void KeysThroughProcedure(benchmark::State& state) { ThroughProcedure(state, true); }
    void KeysBareXlib(benchmark::State& state) { BareXlib(state, true); }
    void MotionThroughProcedure(benchmark::State& state) { ThroughProcedure(state, false); }
    void MotionBareXlib(benchmark::State& state) { BareXlib(state, false); }
}

BENCHMARK(KeysThroughProcedure)->Unit(benchmark::kMicrosecond);
BENCHMARK(KeysBareXlib)->Unit(benchmark::kMicrosecond);
BENCHMARK(KeysBareXlibInputMethod)->Unit(benchmark::kMicrosecond);
BENCHMARK(MotionThroughProcedure)->Unit(benchmark::kMicrosecond);
BENCHMARK(MotionBareXlib)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
