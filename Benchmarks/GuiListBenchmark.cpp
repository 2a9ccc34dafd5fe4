// Scrolling kinds on an off-screen window (no display): the repaint of a list box of 100 and
// of 10,000 items, appending lines to a text area that already holds 10 or 10,000 lines (and
// 10,000 lines from empty), and the interface's text width of new and of measured texts.
#include <benchmark/benchmark.h>

#include <string>

#include "Drawing/OffscreenWindow.h"
#include "Engine/GameEngine.h"
#include "GUI/Interface.h"
#include "GUI/ListBox.h"
#include "GUI/TextArea.h"

using namespace Korvelund;

namespace
{
    struct Screen
    {
        std::shared_ptr<OffscreenWindow> window;
        std::shared_ptr<Interface> ui;
    };

    Screen MakeScreen()
    {
        Core::GameEngine::Get();
        Screen s;
        s.window = CreateOffscreenWindow(960, 600);
        s.ui = CreateInterface(s.window);
        s.window->Update();
        return s;
    }

    void ListBoxRepaint(benchmark::State& state)
    {
        Screen s = MakeScreen();
        auto list = CreateListBox(10, 10, 300, 400, s.ui->background);
        for (int i = 0; i < state.range(0); ++i) list->AddItem(WString("Item number " + std::to_string(i)));
        list->SelectItem(int(state.range(0) / 2));
        s.window->Update();
        for (auto _ : state)
        {
            list->Redraw();
            s.window->Update();
        }
        state.counters["blocks"] = double(list->blocks.size());
    }
    BENCHMARK(ListBoxRepaint)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

    // One line appended and painted, with the area already holding range(0) lines.
    void TextAreaAppendLine(benchmark::State& state)
    {
        Screen s = MakeScreen();
        auto area = CreateTextArea(10, 10, 400, 300, s.ui->background, TEXTAREA_AUTOSCROLL);
        std::string start;
        for (int i = 0; i < state.range(0); ++i) start += (i ? "\n" : "") + std::string("log line ") + std::to_string(i);
        area->SetText(WString(start));
        s.window->Update();
        int n = int(state.range(0));
        for (auto _ : state)
        {
            area->AddText(WString("\nlog line " + std::to_string(n++)));
            s.window->Update();
        }
        state.counters["lines"] = double(area->CountLines());
    }
    BENCHMARK(TextAreaAppendLine)->Arg(10)->Arg(10000)->Iterations(2000)->Unit(benchmark::kMicrosecond);

    // 10,000 lines appended one by one to an empty area, each followed by a paint.
    void TextAreaAddText10000(benchmark::State& state)
    {
        for (auto _ : state)
        {
            state.PauseTiming();
            Screen s = MakeScreen();
            auto area = CreateTextArea(10, 10, 400, 300, s.ui->background, TEXTAREA_AUTOSCROLL);
            state.ResumeTiming();
            for (int i = 0; i < 10000; ++i)
            {
                area->AddText(WString((i ? "\nlog line " : "log line ") + std::to_string(i)));
                s.window->Update();
            }
            benchmark::DoNotOptimize(area->CountLines());
        }
    }
    BENCHMARK(TextAreaAddText10000)->Iterations(3)->Unit(benchmark::kMillisecond);

    // A text never measured before, then one measured already.
    void GetTextWidthCold(benchmark::State& state)
    {
        Screen s = MakeScreen();
        std::uint64_t n = 0;
        for (auto _ : state)
            benchmark::DoNotOptimize(s.ui->GetTextWidth(nullptr, 1.0f, WString("Label " + std::to_string(n++)), 0));
    }
    BENCHMARK(GetTextWidthCold)->Unit(benchmark::kMicrosecond);

    void GetTextWidthWarm(benchmark::State& state)
    {
        Screen s = MakeScreen();
        const WString t("Label 12345");
        s.ui->GetTextWidth(nullptr, 1.0f, t, 0);
        for (auto _ : state) benchmark::DoNotOptimize(s.ui->GetTextWidth(nullptr, 1.0f, t, 0));
    }
    BENCHMARK(GetTextWidthWarm)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
