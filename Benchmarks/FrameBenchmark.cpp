// An empty world frame (Update then Render into a texture buffer) with 10,000 still and 1,000
// moving entities (moved between the timed frames), main-thread CPU time, against a plain loop that
// packs the same transforms into a buffer and hands it to a std::thread through a mutex
// (PlainQueue.h), waiting for the previous frame as the world's frame step does. The argument is
// the number of moving entities: with none, both show their cost per frame alone.
//
// The plain loop's time depends on where the host runs the two threads: its worker reads each
// buffer on another core, and the next buffer's lines are written there again. Run both pinned to
// one core (taskset -c N) to compare the threads' own work without those transfers.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "PlainQueue.h"
#include "Engine/GameEngine.h"
#include "Entities/Entity.h"
#include "Entities/EntitySlab.h"
#include "Graphics/TextureBuffer.h"
#include "Math/Mat4.h"
#include "Math/Quat.h"
#include "Math/Vec4.h"
#include "Render/RenderNode.h"
#include "Render/RenderingThreadManager.h"
#include "World/World.h"

using namespace Korvelund;

namespace
{
    constexpr int StillCount = 10000;
    constexpr int MovingCount = 1000;
    // The update/render split is read every this many frames: each reading is a system call
    // that would otherwise count in every frame's time.
    constexpr int SplitEvery = 64;
    // The world's clock paces Render at the update frequency: high enough not to wait.
    constexpr int Frequency = 1000000;

    // What one transform sync carries.
    struct Packed
    {
        Mat4 matrix;
        Vec3 position;
        Quat rotation;
        Vec3 scale;
        Vec4 color;
        Vec3 velocity;
        Vec3 emission;
    };

    // Milliseconds of CPU time this thread used.
    double ThreadCPU()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
    }

    void WorldFrame(benchmark::State& state)
    {
        static const bool indata = [] {
            std::filesystem::current_path(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data");
            return true;
        }();
        (void)indata;
        Core::GameEngine::Get();
        auto world = CreateWorld();
        auto target = CreateTextureBuffer(64, 64, 1, true, 0);
        const int movingcount = int(state.range(0));
        std::vector<std::shared_ptr<Entity>> still, moving;
        for (int i = 0; i < StillCount + movingcount; ++i)
        {
            auto e = MakeEntity<Entity>();
            e->AddToWorld(world, std::make_shared<Render::RenderNode>());
            e->SetPosition(Vec3(float(i % 100), 0.0f, float(i / 100)), true);
            (i < StillCount ? still : moving).push_back(std::move(e));
        }
        for (int i = 0; i < 3; ++i)
        {
            world->Update(Frequency);
            world->Render(target, false, 0);
        }
        float t = 0.0f;
        double updatetime = 0.0, rendertime = 0.0;
        long frames = 0, split = 0;
        for (auto _ : state)
        {
            // The moves are the game's, not the frame's.
            state.PauseTiming();
            t += 0.01f;
            for (std::size_t i = 0; i < moving.size(); ++i) moving[i]->SetPosition(Vec3(float(i), t, 0.0f), true);
            state.ResumeTiming();
            if (++frames % SplitEvery == 0)
            {
                const double t0 = ThreadCPU();
                world->Update(Frequency);
                const double t1 = ThreadCPU();
                world->Render(target, false, 0);
                updatetime += t1 - t0;
                rendertime += ThreadCPU() - t1;
                ++split;
            }
            else
            {
                world->Update(Frequency);
                world->Render(target, false, 0);
            }
        }
        state.SetItemsProcessed(state.iterations() * movingcount);
        if (split > 0)
        {
            state.counters["update_ms"] = updatetime / double(split);
            state.counters["render_ms"] = rendertime / double(split);
        }
        if (auto* m = Render::RenderingThreadManager::Instance()) m->Sync();
    }

    // The world's share of the hand-off alone: the changed transforms of 1,000 moved entities
    // packed and queued (SendTransforms), then the batch submitted and the previous one waited for.
    void WorldTransformSync(benchmark::State& state)
    {
        Core::GameEngine::Get();
        auto world = CreateWorld();
        std::vector<std::shared_ptr<Entity>> moving;
        for (int i = 0; i < MovingCount; ++i)
        {
            auto e = MakeEntity<Entity>();
            e->AddToWorld(world, std::make_shared<Render::RenderNode>());
            moving.push_back(std::move(e));
        }
        auto* m = Render::RenderingThreadManager::Get();
        m->Sync();
        float t = 0.0f;
        for (auto _ : state)
        {
            state.PauseTiming();
            t += 0.01f;
            for (std::size_t i = 0; i < moving.size(); ++i) moving[i]->SetPosition(Vec3(float(i), t, 0.0f), true);
            world->UpdateOctree();
            state.ResumeTiming();
            world->SendTransforms();
            m->Submit();
            const std::uint64_t serial = m->SubmittedSerial();
            if (serial > 1) m->WaitForSerial(serial - 1);
        }
        m->Sync();
        state.SetItemsProcessed(state.iterations() * MovingCount);
    }

    void PlainFrame(benchmark::State& state)
    {
        const int movingcount = int(state.range(0));
        KorvelundBenchmark::PlainQueue queue;
        std::vector<Packed> gpu(StillCount + movingcount);
        std::vector<Vec3> previous(movingcount);
        std::atomic<long> done{0};
        long frames = 0;
        float t = 0.0f;
        for (auto _ : state)
        {
            t += 0.01f;
            auto buffer = std::make_shared<std::vector<Packed>>();
            buffer->reserve(movingcount);
            for (int i = 0; i < movingcount; ++i)
            {
                Packed p;
                p.position = Vec3(float(i), t, 0.0f);
                p.matrix.MakeTranslation(p.position);
                p.scale = Vec3(1.0f);
                p.color = Vec4(1.0f);
                p.velocity = (p.position - previous[i]) * 60.0f;
                p.emission = Vec3(1.0f);
                previous[i] = p.position;
                buffer->push_back(p);
            }
            queue.Add([buffer, &gpu, &done] {
                std::memcpy(gpu.data() + StillCount, buffer->data(), buffer->size() * sizeof(Packed));
                done.fetch_add(1, std::memory_order_release);
            });
            queue.Submit();
            ++frames;
            // The frame before this one is complete before the next begins.
            KorvelundBenchmark::WaitFor(done, frames - 1);
        }
        KorvelundBenchmark::WaitFor(done, frames);
        benchmark::DoNotOptimize(gpu.data());
        state.SetItemsProcessed(state.iterations() * movingcount);
    }
}

BENCHMARK(WorldFrame)->Arg(MovingCount)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(WorldTransformSync)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainFrame)->Arg(MovingCount)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
