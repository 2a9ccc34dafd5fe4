// Core::ThreadManager against a plain thread + mutex + condition-variable queue, and
// EmitEvent with 0, 10 and 100 listeners.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "Engine/GameEngine.h"
#include "PlainQueue.h"
#include "Engine/ThreadManager.h"
#include "Events/Event.h"

using namespace Korvelund;
using KorvelundBenchmark::PlainQueue;
using KorvelundBenchmark::PlainQueueCommands;
using KorvelundBenchmark::WaitFor;

namespace
{
    void ThreadManagerCommands(benchmark::State& state)
    {
        auto m = std::make_shared<Core::ThreadManager>();
        // Counts up over the whole run and is not set back between iterations, which is why target
        // grows with it: for a batch of 1000 it is 1000, then 2000, and so on.
        std::atomic<long> done{0};
        long target = 0;
        const long batch = state.range(0);
        for (auto _ : state)
        {
            for (long i = 0; i < batch; ++i) m->AddCommand([&] { done.fetch_add(1, std::memory_order_release); });
            m->Submit();
            target += batch;
            WaitFor(done, target);
        }
        // The commands hold done by reference, and done is destroyed before m, so the manager is
        // finished while the counter still exists.
        m->Finish();
        state.SetItemsProcessed(state.iterations() * batch);
    }


    // Submit-to-run latency: one command per round trip.
    void ThreadManagerLatency(benchmark::State& state) { ThreadManagerCommands(state); }
    void PlainQueueLatency(benchmark::State& state) { PlainQueueCommands(state); }

    bool Pass(const Event&, std::shared_ptr<Object>) { return true; }

    void EmitEventListeners(benchmark::State& state)
    {
        Core::GameEngine::Get();
        const int listeners = static_cast<int>(state.range(0));
        // Each listener count has an event id of its own (5000, 5010, 5100), so the listeners of
        // one case are not called in another.
        const auto id = static_cast<EventId>(5000 + listeners);
        // The library may call this function several times while it looks for an iteration count.
        // Without the flags each call would add the listeners again. The largest index is 100,
        // hence 101 entries.
        static bool registered[101] = {};
        if (!registered[listeners])
        {
            for (int i = 0; i < listeners; ++i) ListenEvent(id, nullptr, &Pass);
            registered[listeners] = true;
        }
        Event e(id, nullptr, 1);
        for (auto _ : state) benchmark::DoNotOptimize(EmitEvent(e, false));
        state.SetItemsProcessed(state.iterations());
    }

    void EmitEventQueued(benchmark::State& state)
    {
        Core::GameEngine::Get();
        Event e(static_cast<EventId>(6000), nullptr, 1);
        for (auto _ : state) benchmark::DoNotOptimize(EmitEvent(e, true)); // the queue stays at 1000
        FlushEvents();
        state.SetItemsProcessed(state.iterations());
    }
}

// The commands run on another thread, so the processor time of this one would miss their work;
// wall time includes it.
BENCHMARK(ThreadManagerCommands)->Arg(1000)->UseRealTime();
BENCHMARK(PlainQueueCommands)->Arg(1000)->UseRealTime();
BENCHMARK(ThreadManagerLatency)->Arg(1)->UseRealTime();
BENCHMARK(PlainQueueLatency)->Arg(1)->UseRealTime();
BENCHMARK(EmitEventListeners)->Arg(0)->Arg(10)->Arg(100);
BENCHMARK(EmitEventQueued);

BENCHMARK_MAIN();
