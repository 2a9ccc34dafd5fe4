// Tree views of 50,000 nodes on an off-screen 960 x 600 window (no display): expanding every
// node, scrolling through the rows and repainting after a change; and a Lua script creating
// 1,000 widgets through the GUI's bindings.
#include <benchmark/benchmark.h>

#include "Drawing/OffscreenWindow.h"
#include "Engine/GameEngine.h"
#include "GUI/Interface.h"
#include "GUI/Slider.h"
#include "GUI/TreeView.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;

namespace
{
    // Keeps the window, interface and tree alive together with the nodes. The nodes are in
    // creation order, each folder followed by its 99 files: nodes[0] is folder 0, nodes[1] its
    // first file, nodes[100] folder 1.
    struct Forest
    {
        std::shared_ptr<OffscreenWindow> window;
        std::shared_ptr<Interface> ui;
        std::shared_ptr<TreeView> tree;
        std::vector<std::shared_ptr<TreeViewNode>> nodes;
    };

    // 500 folders of 99 files each: 50,000 nodes.
    Forest MakeForest()
    {
        Core::GameEngine::Get();
        Forest f;
        f.window = CreateOffscreenWindow(960, 600);
        f.ui = CreateInterface(f.window);
        f.tree = CreateTreeView(0, 0, 400, 600, f.ui->background);
        for (int d = 0; d < 500; ++d)
        {
            auto folder = std::static_pointer_cast<TreeViewNode>(f.tree->GetRoot()->AddNode(WString("folder " + std::to_string(d))));
            f.nodes.push_back(folder);
            for (int k = 0; k < 99; ++k)
                f.nodes.push_back(std::static_pointer_cast<TreeViewNode>(folder->AddNode(WString("file " + std::to_string(k) + ".txt"))));
        }
        // The first update is done here, so the benchmarks do not time it.
        f.window->Update();
        return f;
    }

    void ExpandAll(benchmark::State& state)
    {
        Forest f = MakeForest();
        for (auto _ : state)
        {
            // Every pass has to start from a collapsed tree, or later passes would expand nothing.
            // The collapse and its update are not paused, so they are part of the reported time.
            for (const auto& n : f.nodes) n->Collapse();
            f.window->Update();
            // Lock and Unlock enclose the whole batch of 50,000 calls, and the update comes after
            // Unlock.
            f.tree->Lock();
            for (const auto& n : f.nodes) n->Expand(false);
            f.tree->Unlock();
            f.window->Update();
        }
        // Read after the last pass, which leaves the tree expanded, so the counter shows the
        // expanded row count.
        state.counters["rows"] = double(f.tree->GetRowCount());
    }
    BENCHMARK(ExpandAll)->Unit(benchmark::kMillisecond);

    // Starting state for Scroll and Repaint: every node is expanded and the view updated once
    // before their loops begin.
    Forest Expanded()
    {
        Forest f = MakeForest();
        for (const auto& n : f.nodes) n->Expand(false);
        f.window->Update();
        return f;
    }

    // One scrollbar step of 40 rows and the repaint that follows.
    void Scroll(benchmark::State& state)
    {
        Forest f = Expanded();
        auto bar = f.tree->GetVerticalScrollbar();
        double at = 0;
        for (auto _ : state)
        {
            // Goes 40, 80 and so on up to 49000, then back to 0, so the bar keeps moving however
            // many passes are run.
            at = at + 40 > 49000 ? 0 : at + 40;
            bar->SetValue(at);
            // The widget action is emitted by hand, after SetValue, and carries the same position.
            // The cast loses nothing, as the position is a multiple of 40.
            EmitEvent(EVENT_WIDGETACTION, bar, int(at));
            f.window->Update();
        }
        state.counters["rows"] = double(f.tree->GetRowCount());
    }
    BENCHMARK(Scroll)->Unit(benchmark::kMillisecond);

    // A changed node's text and the repaint of the whole view.
    void Repaint(benchmark::State& state)
    {
        Forest f = Expanded();
        int n = 0;
        for (auto _ : state)
        {
            // The node is the first file of the first folder, near the top of the tree. Counting n
            // up makes the text differ from the last one on every pass, starting with "file 1"
            // over "file 0".
            f.nodes[1]->SetText(WString("file " + std::to_string(++n)));
            f.window->Update();
        }
    }
    BENCHMARK(Repaint)->Unit(benchmark::kMillisecond);

    void LuaThousandWidgets(benchmark::State& state)
    {
        Core::GameEngine::Get();
        auto window = CreateOffscreenWindow(960, 600);
        auto ui = CreateInterface(window);
        lua_State* L = GetLuaState();
        // The script reaches the interface through this global, so the name must match the one
        // used in the Lua text.
        Lua::SetGlobal(L, "benchui", ui);
        for (auto _ : state)
        {
            // Each pass also compiles the script. It makes 250 x 4 widgets plus the panel that
            // holds them. The positions wrap inside the window: i = 41 gives x = 1 x 24 and y = 16
            // x 24 = 384, and the largest are 936 and 576. Taking the parent from the panel at the
            // end keeps passes from piling up widgets under the background.
            auto error = Lua::DoString(L, R"(
                local p = CreatePanel(0, 0, 960, 600, benchui.background)
                for i = 1, 250 do
                    CreateButton("b" .. i, i % 40 * 24, i % 25 * 24, 20, 20, p)
                    CreateLabel("l" .. i, i % 40 * 24, i % 25 * 24, 20, 20, p)
                    CreatePanel(i % 40 * 24, i % 25 * 24, 20, 20, p, PANEL_BORDER)
                    CreateTextField(i % 40 * 24, i % 25 * 24, 20, 20, p)
                end
                p:SetParent(nil)
            )");
            if (error) state.SkipWithError(error->c_str());
            benchmark::DoNotOptimize(window);
        }
        // The global would keep its reference to the interface after this function returns, so it
        // is cleared and a full collection is run.
        Lua::DoString(L, "benchui = nil collectgarbage()");
    }
    BENCHMARK(LuaThousandWidgets)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
