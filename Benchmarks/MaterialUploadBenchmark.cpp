// The frame's upload of changed material records into the shared material buffer against one
// glNamedBufferSubData of the same bytes, both on the rendering thread's context. Run with
// LIBGL_ALWAYS_SOFTWARE=1 (llvmpipe).
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "Engine/GameEngine.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderingThreadManager.h"
#include "Rendering/OpenGL/GPUBuffer.h"
#include "Rendering/OpenGL/OpenGLDevice.h"
#include "Rendering/OpenGL/SharedBuffers.h"

using namespace Korvelund;

namespace
{
    const bool software = [] { return setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0) == 0; }();

    Render::RenderingThreadManager& Manager()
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

    // Both sides start each frame from caches the rest of the frame has filled: marking 10,000
    // materials walks far more memory than the cache holds, so the peer walks as much first.
    void Churn()
    {
        static std::vector<std::uint8_t> scratch(std::size_t(32) << 20);
        static std::uint8_t round = 0;
        ++round;
        for (std::size_t i = 0; i < scratch.size(); i += 64) scratch[i] = round;
        benchmark::DoNotOptimize(scratch.data());
    }

    Render::SharedBuffers* Shared()
    {
        auto* d = Render::RenderingThreadManager::Instance()->GetDevice();
        return d ? d->GetSharedBuffers() : nullptr;
    }

    std::vector<std::shared_ptr<Render::RenderMaterial>> Materials(int count)
    {
        std::vector<std::shared_ptr<Render::RenderMaterial>> out;
        OnRenderThread([&] {
            for (int i = 0; i < count; ++i)
            {
                auto m = std::make_shared<Render::RenderMaterial>();
                m->Initialize();
                m->SetRoughness(float(i) / count);
                out.push_back(m);
            }
        });
        return out;
    }

    void BM_ChangedMaterialsUpload(benchmark::State& state)
    {
        const int count = static_cast<int>(state.range(0));
        auto materials = Materials(count);
        bool ok = true;
        OnRenderThread([&] {
            auto* shared = Shared();
            if (!shared)
            {
                ok = false;
                return;
            }
            auto& manager = *Render::RenderingThreadManager::Instance();
            for (auto _ : state)
            {
                for (auto& m : materials) manager.materialrecords.Set(m->GetRenderMaterialId(), m->GetBlock());
                Churn();
                const auto start = std::chrono::steady_clock::now();
                shared->Update(manager);
                glFinish();
                state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
        });
        if (!ok) state.SkipWithError("no OpenGL");
        state.SetBytesProcessed(state.iterations() * count * 224);
        OnRenderThread([&] {
            for (auto& m : materials) m->Release();
            materials.clear();
        });
    }
    BENCHMARK(BM_ChangedMaterialsUpload)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

    // The peer: the same bytes in one call into a buffer of the same size.
    void BM_OneNamedBufferSubData(benchmark::State& state)
    {
        const int count = static_cast<int>(state.range(0));
        bool ok = true;
        OnRenderThread([&] {
            if (!Shared())
            {
                ok = false;
                return;
            }
            std::vector<std::uint8_t> bytes(std::size_t(count + 1) * 224, 0x3F);
            Render::GPUBuffer buffer(static_cast<std::uint32_t>(bytes.size()), GL_SHADER_STORAGE_BUFFER);
            for (auto _ : state)
            {
                Churn();
                const auto start = std::chrono::steady_clock::now();
                glNamedBufferSubData(buffer.GetHandle(), 224, count * 224, bytes.data() + 224);
                glFinish();
                state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
        });
        if (!ok) state.SkipWithError("no OpenGL");
        state.SetBytesProcessed(state.iterations() * count * 224);
    }
    BENCHMARK(BM_OneNamedBufferSubData)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
