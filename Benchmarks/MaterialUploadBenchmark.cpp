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
#include "RenderThreadSupport.h"

using namespace Korvelund;
using namespace Korvelund::BenchmarkSupport;

namespace
{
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
    void BM_OneNamedBufferSubData(benchmark::State& state) { OneNamedBufferSubData(state, 224); }
    BENCHMARK(BM_OneNamedBufferSubData)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
