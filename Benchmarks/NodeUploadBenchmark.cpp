// The frame's upload of invalidated render-node records into the node storage buffer against
// one glNamedBufferSubData of the same bytes, both on the rendering thread's context. Run with
// LIBGL_ALWAYS_SOFTWARE=1 (llvmpipe).
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "Engine/GameEngine.h"
#include "Render/RenderNode.h"
#include "Render/RenderWorld.h"
#include "Render/RenderingThreadManager.h"
#include "Rendering/OpenGL/GPUBuffer.h"
#include "Rendering/OpenGL/OpenGLDevice.h"
#include "Rendering/OpenGL/SharedBuffers.h"
#include "RenderThreadSupport.h"

using namespace Korvelund;
using namespace Korvelund::BenchmarkSupport;

namespace
{
    // count drawable nodes of one world, each with a two-unit record, moved apart.
    struct Scene
    {
        std::shared_ptr<Render::RenderWorld> world;
        std::vector<std::shared_ptr<Render::RenderNode>> nodes;
    };

    Scene MakeScene(int count)
    {
        Scene s;
        s.world = std::make_shared<Render::RenderWorld>();
        OnRenderThread([&] {
            s.world->Initialize();
            for (int i = 0; i < count; ++i)
            {
                auto n = std::make_shared<Render::RenderNode>();
                n->SetWorld(s.world);
                n->SetRenderable();
                n->AllocateRecord();
                Mat4 m;
                m.t = Vec4(float(i), 0.0f, float(-i), 1.0f);
                n->SetTransform(m, Vec3(float(i), 0.0f, float(-i)), Quat(), Vec3(1.0f), Vec4(1.0f), Vec3(), Vec3(), Vec3(1.0f));
                s.nodes.push_back(n);
            }
        });
        return s;
    }

    void DropScene(Scene& s)
    {
        OnRenderThread([&] {
            for (auto& n : s.nodes) n->Remove();
            s.nodes.clear();
        });
        s.world.reset();
        Manager().Sync();
    }

    // range(0) nodes, every range(1)-th one invalidated each frame.
    void BM_InvalidatedNodesUpload(benchmark::State& state)
    {
        const int count = static_cast<int>(state.range(0));
        const int step = static_cast<int>(state.range(1));
        auto scene = MakeScene(count);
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
                for (int i = 0; i < count; i += step) scene.nodes[std::size_t(i)]->Invalidate();
                Churn();
                const auto start = std::chrono::steady_clock::now();
                shared->Update(manager);
                glFinish();
                state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
        });
        if (!ok) state.SkipWithError("no OpenGL");
        state.SetBytesProcessed(state.iterations() * (count / step) * 128);
        state.counters["nodes"] = double(count / step);
        DropScene(scene);
    }
    BENCHMARK(BM_InvalidatedNodesUpload)->Args({10000, 1})->Args({10000, 2})->UseManualTime()->Unit(benchmark::kMicrosecond);

    // The peer: the same bytes in one call into a buffer of the same size.
    void BM_OneNamedBufferSubData(benchmark::State& state) { OneNamedBufferSubData(state, 128); }
    BENCHMARK(BM_OneNamedBufferSubData)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
