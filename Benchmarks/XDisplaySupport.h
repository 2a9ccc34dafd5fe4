// The check of the benchmarks that need an X server (run them under Xvfb).
#pragma once
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace KorvelundBenchmark
{
    inline bool HaveDisplay(benchmark::State& state)
    {
        const char* d = std::getenv("DISPLAY");
        if (d && *d) return true;
        state.SkipWithError("no DISPLAY: run under Xvfb");
        return false;
    }
}
