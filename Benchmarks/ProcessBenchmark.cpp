// Pipe throughput from a child: cat of a 200 MB file read through a Process's read stream,
// beside popen and fread of the same command, and a plain loop that reads the pipe into a
// block it doubles and keeps every byte (what the read stream does).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "Engine/GameEngine.h"
#include "Engine/Process.h"

using namespace Korvelund;

namespace
{
    constexpr std::size_t FileBytes = 200u << 20;

    // A 200 MB file in a temporary folder of its own, made once and removed at exit.
    struct BigFile
    {
        std::string folder, path;
        BigFile()
        {
            char pattern[] = "/tmp/korvelund-pipe-XXXXXX";
            folder = mkdtemp(pattern);
            path = folder + "/big.bin";
            FILE* f = std::fopen(path.c_str(), "wb");
            std::vector<char> block(1u << 20);
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
            for (std::size_t done = 0; done < FileBytes; done += block.size()) std::fwrite(block.data(), 1, block.size(), f);
            std::fclose(f);
        }
        ~BigFile()
        {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    };

    const BigFile& File()
    {
        static BigFile file;
        return file;
    }

    // Reads everything the child writes as it arrives, as a script would: a read stream whose
    // reads take what the pipe has, waiting in between.
    void ProcessReadStream(benchmark::State& state)
    {
        Core::GameEngine::Get();
        const auto& file = File();
        std::vector<char> chunk(1u << 20);
        for (auto _ : state)
        {
            auto p = CreateProcess(u"cat", WString(file.path));
            if (!p) state.SkipWithError("cat did not start");
            std::size_t total = 0;
            for (;;)
            {
                std::uint64_t got = p->readstream->Read(chunk.data(), chunk.size());
                total += got;
                if (got == 0)
                {
                    if (p->GetStatus() == PROCESS_FINISHED && p->readstream->Eof()) break;
                    p->Wait();
                }
            }
            if (total != FileBytes) state.SkipWithError("short read");
            p->Close();
            benchmark::DoNotOptimize(total);
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FileBytes);
    }

    void PopenFread(benchmark::State& state)
    {
        const auto& file = File();
        std::vector<char> chunk(1u << 20);
        const std::string command = "cat '" + file.path + "'";
        for (auto _ : state)
        {
            FILE* pipe = popen(command.c_str(), "r");
            std::size_t total = 0, got;
            while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) total += got;
            pclose(pipe);
            if (total != FileBytes) state.SkipWithError("short read");
            benchmark::DoNotOptimize(total);
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FileBytes);
    }

    void ReadAndKeep(benchmark::State& state)
    {
        const auto& file = File();
        const std::string command = "cat '" + file.path + "'";
        for (auto _ : state)
        {
            FILE* pipe = popen(command.c_str(), "r");
            int fd = fileno(pipe);
            std::size_t size = 0, capacity = 4096;
            auto* block = static_cast<char*>(std::malloc(capacity));
            for (;;)
            {
                if (size == capacity) block = static_cast<char*>(std::realloc(block, capacity *= 2));
                ssize_t got = ::read(fd, block + size, capacity - size);
                if (got <= 0) break;
                size += static_cast<std::size_t>(got);
            }
            pclose(pipe);
            if (size != FileBytes) state.SkipWithError("short read");
            benchmark::DoNotOptimize(block);
            std::free(block);
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FileBytes);
    }
}

BENCHMARK(ProcessReadStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PopenFread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadAndKeep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
