// What the benchmarks of the rendering thread's uploads share: the engine's rendering thread on
// llvmpipe, commands run there and waited for, a cache churn before each frame and the shared
// scene buffers.
#pragma once
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "Engine/GameEngine.h"
#include "Render/Device.h"
#include "Render/RenderingThreadManager.h"
#include "Rendering/OpenGL/GPUBuffer.h"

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

    // The peer of a record upload: the same bytes (count records of recordbytes after the first)
    // in one call into a buffer of the same size.
    inline void OneNamedBufferSubData(benchmark::State& state, int recordbytes)
    {
        const int count = static_cast<int>(state.range(0));
        bool ok = true;
        OnRenderThread([&] {
            if (!Shared())
            {
                ok = false;
                return;
            }
            std::vector<std::uint8_t> bytes(std::size_t(count + 1) * std::size_t(recordbytes), 0x3F);
            Render::GPUBuffer buffer(static_cast<std::uint32_t>(bytes.size()), GL_SHADER_STORAGE_BUFFER);
            for (auto _ : state)
            {
                Churn();
                const auto start = std::chrono::steady_clock::now();
                glNamedBufferSubData(buffer.GetHandle(), recordbytes, count * recordbytes, bytes.data() + recordbytes);
                glFinish();
                state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
        });
        if (!ok) state.SkipWithError("no OpenGL");
        state.SetBytesProcessed(state.iterations() * count * recordbytes);
    }
}
