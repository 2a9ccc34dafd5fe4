// The peer of the engine's command queues: one worker taking std::function commands from a
// locked queue, and a wait for a counter.
#pragma once
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace KorvelundBenchmark
{
    class PlainQueue
    {
    public:
        PlainQueue()
            : worker([this] {
                  std::unique_lock lock(m);
                  for (;;)
                  {
                      cv.wait(lock, [&] { return stop || !commands.empty(); });
                      if (commands.empty() && stop) return;
                      std::deque<std::function<void()>> batch;
                      batch.swap(commands);
                      lock.unlock();
                      for (auto& c : batch) c();
                      lock.lock();
                  }
              })
        {
        }
        ~PlainQueue()
        {
            {
                std::lock_guard g(m);
                stop = true;
            }
            cv.notify_one();
            worker.join();
        }
        void Add(std::function<void()> f)
        {
            std::lock_guard g(m);
            commands.push_back(std::move(f));
        }
        void Submit() { cv.notify_one(); }

    private:
        std::mutex m;
        std::condition_variable cv;
        std::deque<std::function<void()>> commands;
        bool stop = false;
        std::thread worker;
    };

    // Waits (spinning briefly, then yielding) until the counter reaches the target.
    inline void WaitFor(const std::atomic<long>& counter, long target)
    {
        while (counter.load(std::memory_order_acquire) < target) std::this_thread::yield();
    }

    // Batches of counting commands through a queue with Add and Submit, each waited for.
    template <class Queue> void MeasureCommands(benchmark::State& state, Queue& queue)
    {
        std::atomic<long> done{0};
        long target = 0;
        const long batch = state.range(0);
        for (auto _ : state)
        {
            for (long i = 0; i < batch; ++i) queue.Add([&done] { done.fetch_add(1, std::memory_order_release); });
            queue.Submit();
            target += batch;
            WaitFor(done, target);
        }
        state.SetItemsProcessed(state.iterations() * batch);
    }

    inline void PlainQueueCommands(benchmark::State& state)
    {
        PlainQueue q;
        MeasureCommands(state, q);
    }
}
