// A 1280 × 720 frame of Samples/Scene.lua on llvmpipe (LP_NUM_THREADS fixed at 4), without a
// display (into its texture buffer): the sample's own Scene.Frame (its events, World::Update and
// World::Render with its 3D interface, both lights' shadows and the sky; then without the spot
// light, and without shadows), the frame drawn and the driver finished; real ms per frame, with
// the main thread's and the rendering thread's CPU ms. Compare with FilamentFrameBenchmark's
// figure on the same driver.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "Engine/GameEngine.h"
#include "Render/Device.h"
#include "Render/RenderingThreadManager.h"
#include "RenderThreadSupport.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using namespace Korvelund::BenchmarkSupport;

namespace
{
    // llvmpipe with a fixed number of raster threads and no display, before any GL call.
    [[maybe_unused]] const bool environment = [] {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("LP_NUM_THREADS", "4", 0);
        unsetenv("DISPLAY");
        return true;
    }();

    double ThreadCPU()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
    }


    void Finish()
    {
        if (auto* d = Render::RenderingThreadManager::Instance()->GetDevice()) d->Finish();
    }

    // The sample, run once at 1280 × 720 with its own loop ended after the first frame; its
    // clock fast enough that Render never waits. The error text, empty when it ran.
    const std::string& Sample()
    {
        static const std::string error = [] {
            std::filesystem::current_path(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data");
            Manager();
            setenv("KORVELUND_SAMPLE_SECONDS", "0", 1);
            setenv("KORVELUND_SAMPLE_SIZE", "1280x720", 1);
            const std::string picture = (std::filesystem::temp_directory_path() / "scene-benchmark.png").string();
            setenv("KORVELUND_SAMPLE_OUTPUT", picture.c_str(), 1);
            auto e = Lua::DoString(GetLuaState(), "dofile('" + std::string(KORVELUND_SOURCE_DIR) +
                                                      "/Samples/Scene.lua') Scene.frequency = 1000000");
            std::filesystem::remove(picture);
            return e ? *e : std::string();
        }();
        return error;
    }

    void SceneSampleFrame(benchmark::State& state)
    {
        if (!Sample().empty()) return state.SkipWithError(Sample().c_str());
        lua_State* L = GetLuaState();
        lua_getglobal(L, "Scene");
        lua_getfield(L, -1, "Frame");
        const int frame = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_pop(L, 1);
        // With or without the spot light, with both lights' shadows or none.
        const bool spot = state.range(0) != 0, shadows = state.range(1) != 0;
        Lua::DoString(L, std::string(spot ? "Scene.spot:SetHidden(false)" : "Scene.spot:SetHidden(true)") +
                             (shadows ? " Scene.SetShadows(true)" : " Scene.SetShadows(false)"));
        for (int i = 0; i < 10; ++i)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, frame);
            lua_pcall(L, 0, 0, 0);
        }
        double mainthread = 0.0, renderstart = 0.0, renderend = 0.0;
        OnRenderThread([&] { renderstart = ThreadCPU(); });
        auto& m = Manager();
        for (auto _ : state)
        {
            const double t0 = ThreadCPU();
            m.AddCommand(Finish);
            lua_rawgeti(L, LUA_REGISTRYINDEX, frame);
            if (lua_pcall(L, 0, 0, 0) != LUA_OK)
            {
                state.SkipWithError(lua_tostring(L, -1));
                lua_pop(L, 1);
                break;
            }
            mainthread += ThreadCPU() - t0;
            m.WaitForSerial(m.SubmittedSerial());
        }
        OnRenderThread([&] {
            renderend = ThreadCPU();
            Finish();
        });
        luaL_unref(L, LUA_REGISTRYINDEX, frame);
        const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters["main_ms"] = mainthread / n;
        state.counters["render_thread_ms"] = (renderend - renderstart) / (n + 2.0);
    }
}

BENCHMARK(SceneSampleFrame)->ArgNames({"spot", "shadows"})->Args({1, 1})->Args({0, 1})->Args({1, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

BENCHMARK_MAIN();
