// A camera interface of 500 widgets (buttons, labels and a list box of 200 rows): its first
// tiles, the main-thread rebuild after one widget changes (the world's interface step), and
// the frame that draws it at 1280 x 720 into a texture buffer on the same driver.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "Engine/GameEngine.h"
#include "Entities/Camera.h"
#include "GUI/Button.h"
#include "GUI/Interface.h"
#include "GUI/Label.h"
#include "GUI/ListBox.h"
#include "Graphics/Font.h"
#include "Graphics/TextureBuffer.h"
#include "Render/Device.h"
#include "Render/RenderingThreadManager.h"
#include "World/World.h"

using namespace Korvelund;

namespace
{
    constexpr int W = 1280, H = 720;

    struct Scene
    {
        std::shared_ptr<World> world;
        std::shared_ptr<Camera> camera;
        std::shared_ptr<Interface> ui;
        std::shared_ptr<TextureBuffer> target;
        std::vector<std::shared_ptr<Widget>> widgets;
    };

    // One frame: the driver finishes the frame before (its batch starts with the wait) and
    // Render waits for that frame, so each pass counts one whole frame drawn. The world's clock
    // is paused (Unpaced), or Render would hold every frame to its 60 Hz step.
    void Unpaced(Scene& s) { s.world->Pause(); }
    void Frame(Scene& s, Render::RenderingThreadManager& m)
    {
        s.world->Update();
        m.AddCommand([&m] {
            if (auto* d = m.GetDevice()) d->Finish();
        });
        s.world->Render(s.target, false);
    }

    Scene MakeScene()
    {
        static const bool ready = [] {
            std::filesystem::current_path(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data");
            Core::GameEngine::Get();
            return true;
        }();
        (void)ready;
        Scene s;
        s.world = CreateWorld();
        s.camera = CreateCamera(s.world);
        s.target = CreateTextureBuffer(W, H);
        auto font = LoadFont(WString("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), LOAD_UNMANAGED);
        s.ui = CreateInterface(s.camera, font, iVec2(W, H));
        auto list = CreateListBox(900, 20, 360, 680, s.ui->background, 0);
        for (int i = 0; i < 200; ++i) list->AddItem(WString("Row ") + WString(std::to_string(i)));
        s.widgets.push_back(list);
        for (int i = 0; s.widgets.size() < 500; ++i)
        {
            const int x = 10 + (i % 11) * 80, y = 10 + (i / 11) * 30;
            if (i % 2 == 0)
                s.widgets.push_back(CreateButton(WString("Button"), x, y, 74, 24, s.ui->background, 0));
            else
                s.widgets.push_back(CreateLabel(WString("Label"), x, y, 74, 24, s.ui->background, 0));
        }
        return s;
    }

    void FirstTiles(benchmark::State& state)
    {
        for (auto _ : state)
        {
            state.PauseTiming();
            Scene s = MakeScene();
            state.ResumeTiming();
            s.world->UpdateInterfaces();
            state.PauseTiming();
            s = Scene();
            state.ResumeTiming();
        }
    }
    BENCHMARK(FirstTiles)->Unit(benchmark::kMillisecond);

    // One button's caption changes each pass (widget 1: the first button; 0 is the list box);
    // only its tiles are rebuilt.
    void RebuildAfterOneChange(benchmark::State& state)
    {
        Scene s = MakeScene();
        s.world->UpdateInterfaces();
        int n = 0;
        for (auto _ : state)
        {
            s.widgets[1]->SetText(WString(++n % 2 ? "Changed" : "Button"));
            s.world->UpdateInterfaces();
        }
    }
    BENCHMARK(RebuildAfterOneChange)->Unit(benchmark::kMicrosecond);

    // Update and render with the same one change, frame after frame.
    void FrameAfterOneChange(benchmark::State& state)
    {
        Scene s = MakeScene();
        Unpaced(s);
        auto* m = Render::RenderingThreadManager::Get();
        for (int i = 0; i < 3; ++i) Frame(s, *m);
        m->Sync();
        int n = 0;
        for (auto _ : state)
        {
            s.widgets[1]->SetText(WString(++n % 2 ? "Changed" : "Button"));
            Frame(s, *m);
        }
        m->Sync();
    }
    BENCHMARK(FrameAfterOneChange)->Unit(benchmark::kMillisecond)->UseRealTime();

    // The same frame with the interface's widgets hidden: what the camera costs without them.
    void FrameWithoutWidgets(benchmark::State& state)
    {
        Scene s = MakeScene();
        s.ui->background->SetHidden(true);
        Unpaced(s);
        auto* m = Render::RenderingThreadManager::Get();
        for (int i = 0; i < 3; ++i) Frame(s, *m);
        m->Sync();
        for (auto _ : state) Frame(s, *m);
        m->Sync();
    }
    BENCHMARK(FrameWithoutWidgets)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_MAIN();
