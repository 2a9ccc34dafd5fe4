// A 50 ms timer through the engine (timerfd, pump, event queue, WaitEvent) against a bare
// timerfd read in a poll loop: ticks per second and how late each tick is delivered,
// measured from the instant its interval ended (creation + n x 50 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "Engine/GameEngine.h"
#include "Engine/Timer.h"
#include "Events/Event.h"

using namespace Korvelund;
using Clock = std::chrono::steady_clock;

namespace
{
    constexpr int IntervalMs = 50;

    // Collects how late each delivered tick was, in microseconds. The worst value starts at 0, so
    // a tick seen early lowers the mean but never makes the maximum negative.
    struct Lateness
    {
        double total = 0, worst = 0;
        std::uint64_t count = 0;
        void Add(Clock::time_point start, std::uint64_t tick)
        {
            ++count;
            // Due times are counted from the start and not from the previous tick, so delays do
            // not add up unseen. Tick 3 is due at 150 ms; seen at 150.2 ms, it is 200 us late.
            const auto due = start + std::chrono::milliseconds(IntervalMs * tick);
            const double late = std::chrono::duration<double, std::micro>(Clock::now() - due).count();
            total += late;
            worst = std::max(worst, late);
        }
        void Report(benchmark::State& state) const
        {
            const double n = static_cast<double>(count);
            // kIsRate divides by the measured time, which is wall time here because of
            // UseRealTime. CPU time would be misleading for a thread that mostly sleeps.
            state.counters["ticks_per_s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
            state.counters["late_mean_us"] = n > 0 ? total / n : 0;
            state.counters["late_max_us"] = worst;
        }
    };

    void EngineTimer(benchmark::State& state)
    {
        Core::GameEngine::Get();
        FlushEvents();
        // Taken just before the timer is made, so the time spent creating it counts as lateness,
        // as it does in BareTimerfd.
        const auto start = Clock::now();
        auto timer = CreateTimer(IntervalMs);
        if (!timer)
        {
            state.SkipWithError("no timer");
            return;
        }
        Lateness lateness;
        for (auto _ : state)
        {
            // Each pass takes one event of whatever kind. Only this timer's ticks are added, so
            // the sample count can be lower than the iteration count.
            Event e = WaitEvent();
            if (e.id == EVENT_TIMERTICK && e.source.get() == timer.get())
                lateness.Add(start, static_cast<std::uint64_t>(e.data));
        }
        lateness.Report(state);
        timer.reset();
        FlushEvents();
    }

    void BareTimerfd(benchmark::State& state)
    {
        const auto start = Clock::now();
        // CLOCK_MONOTONIC is the clock behind steady_clock on Linux, so due times and readings
        // share one time line. The descriptor does not block; poll does the waiting.
        const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        itimerspec spec{};
        // tv_nsec must stay below 1,000,000,000, so this form only works for intervals under one
        // second.
        spec.it_interval.tv_nsec = IntervalMs * 1000000L;
        // The first expiry needs a value too: a zero it_value would leave the timer disarmed and
        // poll would wait for ever.
        spec.it_value = spec.it_interval;
        timerfd_settime(fd, 0, &spec, nullptr);
        Lateness lateness;
        std::uint64_t tick = 0;
        for (auto _ : state)
        {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, -1);
            std::uint64_t count = 0;
            if (read(fd, &count, sizeof(count)) != sizeof(count)) continue;
            // read returns the number of expiries since the last read. If two have passed after
            // tick 4, the count is 2 and one sample is added against tick 6, due at 300 ms.
            tick += count;
            lateness.Add(start, tick);
        }
        lateness.Report(state);
        close(fd);
    }
}

// Three seconds at 50 ms a tick give about 60 samples.
BENCHMARK(EngineTimer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BareTimerfd)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

BENCHMARK_MAIN();
