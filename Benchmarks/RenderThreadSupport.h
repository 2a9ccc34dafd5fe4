// What the benchmarks of the rendering thread's uploads share: the engine's rendering thread on
// llvmpipe, commands run there and waited for, a cache churn before each frame and the shared
// scene buffers.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "Engine/GameEngine.h"
#include "Render/Device.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::BenchmarkSupport
{
    // llvmpipe, before any program's first GL call (each benchmark is one file).
    [[maybe_unused]] static const bool software = setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0) == 0;

    inline Render::RenderingThreadManager& Manager()
    {
        Core::GameEngine::Get();
        return *Render::RenderingThreadManager::Get();
    }

    // Runs f on the rendering thread and waits for it.
    template <class F> void OnRenderThread(F f)
    {
        auto& m = Manager();
        m.AddCommand(std::function<void()>(std::move(f)));
        m.Sync();
    }

    // Both sides of a comparison start each frame from caches the rest of the frame has filled:
    // the engine's side walks far more memory than the cache holds, so the peer walks as much first.
    inline void Churn()
    {
        static std::vector<std::uint8_t> scratch(std::size_t(32) << 20);
        static std::uint8_t round = 0;
        ++round;
        for (std::size_t i = 0; i < scratch.size(); i += 64) scratch[i] = round;
        benchmark::DoNotOptimize(scratch.data());
    }

    inline Render::SharedBuffers* Shared()
    {
        auto* d = Render::RenderingThreadManager::Instance()->GetDevice();
        return d ? d->GetSharedBuffers() : nullptr;
    }
}
