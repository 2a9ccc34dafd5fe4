// Start-up: the runner on an empty script, spawned and waited for, beside the plain Lua
// interpreter on an empty chunk. Counters: the child's peak resident memory in KiB.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace
{
    // The script file, made once.
    const std::string& EmptyScript()
    {
        static const std::string path = [] {
            std::string p = "/tmp/korvelund-startup-" + std::to_string(::getpid()) + ".lua";
            if (FILE* f = std::fopen(p.c_str(), "w")) std::fclose(f);
            return p;
        }();
        return path;
    }

    // Runs the program to its end; false when it did not start or failed. peak: its maximum RSS in KiB.
    bool Run(const std::vector<std::string>& arguments, long& peak)
    {
        std::vector<char*> argv;
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
        int status = 0;
        rusage usage{};
        if (::wait4(pid, &status, 0, &usage) != pid) return false;
        peak = usage.ru_maxrss;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    void Measure(benchmark::State& state, const std::vector<std::string>& arguments)
    {
        long peak = 0, most = 0;
        for (auto _ : state)
        {
            if (!Run(arguments, peak))
            {
                state.SkipWithError((arguments[0] + " did not run").c_str());
                return;
            }
            most = std::max(most, peak);
        }
        state.counters["peak_rss_KiB"] = static_cast<double>(most);
    }

    void RunnerEmptyScript(benchmark::State& state) { Measure(state, {KORVELUND_RUNNER, EmptyScript()}); }
    void LuaInterpreterEmptyChunk(benchmark::State& state) { Measure(state, {"lua5.4", "-e", ""}); }
}

BENCHMARK(RunnerEmptyScript)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LuaInterpreterEmptyChunk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
