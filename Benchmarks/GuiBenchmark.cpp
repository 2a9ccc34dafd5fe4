// The GUI's paint pass and repaint bookkeeping on an off-screen 960 x 600 window (no display):
// a full repaint of a screen of panels, a small dirty rectangle on screens of 200 to 10,000
// widgets, and Redraw of every widget of a 10,000-widget tree.
#include <benchmark/benchmark.h>

#include "Drawing/OffscreenWindow.h"
#include "Engine/GameEngine.h"
#include "GUI/Interface.h"
#include "GUI/Panel.h"

using namespace Korvelund;

namespace
{
    struct Screen
    {
        std::shared_ptr<OffscreenWindow> window;
        std::shared_ptr<Interface> ui;
        std::vector<std::shared_ptr<Widget>> widgets;
    };

    // Rows of group panels, each holding bordered panels with captions, sunken panels and plain ones.
    Screen MakeScreen(int count)
    {
        Core::GameEngine::Get();
        Screen s;
        s.window = CreateOffscreenWindow(960, 600);
        s.ui = CreateInterface(s.window);
        const int groups = std::max(1, count / 20);
        const int columns = 10;
        const int gw = 960 / columns, gh = std::max(20, 600 / ((groups + columns - 1) / columns));
        for (int g = 0; g < groups && int(s.widgets.size()) < count; ++g)
        {
            auto group = CreatePanel((g % columns) * gw, (g / columns) * gh, gw, gh, s.ui->background, PANEL_GROUP);
            group->SetText(WString("Group"));
            s.widgets.push_back(group);
            for (int k = 0; k < 19 && int(s.widgets.size()) < count; ++k)
            {
                const int style = k % 3 == 0 ? PANEL_BORDER : k % 3 == 1 ? PANEL_SUNKEN : PANEL_DEFAULT;
                auto kid = CreatePanel((k % 4) * 14, (k / 4) * 9, 12, 8, group, style);
                if (k % 3 == 0) kid->SetText(WString("Ok"));
                kid->SetRadius(k % 2 ? 3 : 0);
                s.widgets.push_back(kid);
            }
        }
        s.window->Update();
        return s;
    }

    void FullRepaint(benchmark::State& state)
    {
        Screen s = MakeScreen(int(state.range(0)));
        for (auto _ : state)
        {
            s.window->Invalidate(0, 0, 960, 600);
            s.window->Update();
        }
        state.counters["widgets"] = double(s.widgets.size());
    }
    BENCHMARK(FullRepaint)->Arg(200)->Unit(benchmark::kMicrosecond);

    void SmallDirtyRectangle(benchmark::State& state)
    {
        Screen s = MakeScreen(int(state.range(0)));
        for (auto _ : state)
        {
            s.window->Invalidate(100, 100, 30, 20);
            s.window->Update();
        }
        state.counters["widgets"] = double(s.widgets.size());
    }
    BENCHMARK(SmallDirtyRectangle)->Arg(200)->Arg(2000)->Arg(10000)->Unit(benchmark::kMicrosecond);

    // What a Redraw costs without painting: the lock walk, the rectangle and the window's request.
    void RedrawBookkeeping(benchmark::State& state)
    {
        Screen s = MakeScreen(10000);
        for (auto _ : state)
        {
            for (const auto& w : s.widgets) w->Redraw();
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * std::int64_t(s.widgets.size()));
        state.counters["widgets"] = double(s.widgets.size());
    }
    BENCHMARK(RedrawBookkeeping)->Unit(benchmark::kMillisecond);

    // The same under a lock of the root: every Redraw only marks the root.
    void LockedRedraws(benchmark::State& state)
    {
        Screen s = MakeScreen(10000);
        for (auto _ : state)
        {
            s.ui->background->Lock();
            for (const auto& w : s.widgets) w->Redraw();
            s.ui->background->Unlock();
        }
        state.SetItemsProcessed(state.iterations() * std::int64_t(s.widgets.size()));
    }
    BENCHMARK(LockedRedraws)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
