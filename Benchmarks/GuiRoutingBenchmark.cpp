// Input routed through an interface of 500 widgets on an off-screen 960 x 600 window (no
// display): pointer moves that cross widgets (leave, enter, hover repaint), moves inside one
// button, and clicks (press, release, action); beside them the bare hit test of each point.
#include <benchmark/benchmark.h>

#include "Drawing/OffscreenWindow.h"
#include "Engine/GameEngine.h"
#include "GUI/Button.h"
#include "GUI/Interface.h"
#include "GUI/Label.h"
#include "GUI/Panel.h"
#include "GUI/ProgressBar.h"

using namespace Korvelund;

namespace
{
    struct Screen
    {
        std::shared_ptr<OffscreenWindow> window;
        std::shared_ptr<Interface> ui;
        std::vector<std::shared_ptr<Widget>> widgets;
        // A point inside each button, in window coordinates.
        std::vector<iVec2> buttons;
    };

    // 50 panels in a 10 x 5 grid, each with six buttons, a check box, a label and a progress bar.
    Screen MakeScreen()
    {
        Core::GameEngine::Get();
        Screen s;
        s.window = CreateOffscreenWindow(960, 600);
        s.ui = CreateInterface(s.window);
        for (int p = 0; p < 50; ++p)
        {
            auto panel = CreatePanel((p % 10) * 96, (p / 10) * 120, 96, 120, s.ui->background, PANEL_BORDER);
            s.widgets.push_back(panel);
            for (int b = 0; b < 6; ++b)
            {
                auto button = CreateButton(WString("B"), (b % 2) * 46 + 2, (b / 2) * 22 + 2, 44, 20, panel,
                                           b == 0 ? BUTTON_OK : BUTTON_DEFAULT);
                button->SetTip(WString("Tip"));
                s.widgets.push_back(button);
                s.buttons.push_back(button->GetPosition(true) + iVec2(10, 10));
            }
            s.widgets.push_back(CreateButton(WString("Check"), 2, 68, 90, 14, panel, BUTTON_CHECKBOX));
            s.widgets.push_back(CreateLabel(WString("Label"), 2, 84, 90, 14, panel));
            s.widgets.push_back(CreateProgressBar(2, 100, 90, 12, panel));
        }
        s.window->Update();
        return s;
    }

    void Send(Screen& s, int id, int data, const iVec2& p) { s.ui->ProcessEvent(id, s.window, data, p.x, p.y, 0, 0); }

    void HoverMovesAcrossWidgets(benchmark::State& state)
    {
        Screen s = MakeScreen();
        std::size_t i = 0;
        for (auto _ : state)
        {
            Send(s, EVENT_MOUSEMOVE, 0, s.buttons[i]);
            i = (i + 7) % s.buttons.size();
        }
        FlushEvents();
        state.SetItemsProcessed(state.iterations());
        state.counters["widgets"] = double(s.widgets.size());
    }
    BENCHMARK(HoverMovesAcrossWidgets)->Unit(benchmark::kMicrosecond);

    void MovesInsideOneButton(benchmark::State& state)
    {
        Screen s = MakeScreen();
        const iVec2 at = s.buttons[123];
        int step = 0;
        for (auto _ : state)
        {
            Send(s, EVENT_MOUSEMOVE, 0, at + iVec2(step, step & 3));
            step = (step + 1) & 15;
        }
        FlushEvents();
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(MovesInsideOneButton)->Unit(benchmark::kMicrosecond);

    // Each click is a move onto the button, a press and a release: three events.
    void Clicks(benchmark::State& state)
    {
        Screen s = MakeScreen();
        std::size_t i = 0;
        for (auto _ : state)
        {
            const iVec2 p = s.buttons[i];
            Send(s, EVENT_MOUSEMOVE, 0, p);
            Send(s, EVENT_MOUSEDOWN, MOUSE_LEFT, p);
            Send(s, EVENT_MOUSEUP, MOUSE_LEFT, p);
            i = (i + 7) % s.buttons.size();
        }
        FlushEvents();
        state.SetItemsProcessed(state.iterations() * 3);
    }
    BENCHMARK(Clicks)->Unit(benchmark::kMicrosecond);

    // What finding the widget under each point costs by itself.
    void HitTestOnly(benchmark::State& state)
    {
        Screen s = MakeScreen();
        std::size_t i = 0;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(s.ui->GetWidgetAtPoint(s.buttons[i].x, s.buttons[i].y));
            i = (i + 7) % s.buttons.size();
        }
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(HitTestOnly)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
