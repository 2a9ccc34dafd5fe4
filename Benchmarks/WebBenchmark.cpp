// Download throughput of a 200 MB file from a loopback server of our own: DownloadFile to a
// path, DownloadFile to a stream, FetchUrl, and the curl program's "-o" on the same URL.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../Tests/Files/LoopbackServer.h"
#include "Engine/GameEngine.h"
#include "Files/FileSystem.h"
#include "Files/Stream.h"
#include "Files/Web.h"

// Handed to posix_spawnp, so the curl child inherits this process's environment, including the
// no_proxy set by the fixture.
extern char** environ;

using namespace Korvelund;
namespace fs = std::filesystem;

namespace
{
    constexpr std::size_t FileBytes = 200u << 20;

    // The file served, a folder for the downloads and the server, made once, removed at exit.
    struct Fixture
    {
        fs::path folder;
        std::string source;
        std::string target;
        KorvelundTest::LoopbackServer server;

        Fixture()
        {
            // Set before any transfer: a proxy configured on the machine would otherwise stand
            // between the client and the loopback server.
            setenv("no_proxy", "127.0.0.1", 1);
            // mkdtemp writes the final name over the X's, so this has to be a writable array, not
            // a pointer to a literal.
            char pattern[] = "/tmp/Korvelund-WebBench-XXXXXX";
            folder = mkdtemp(pattern);
            source = (folder / "source.bin").string();
            target = (folder / "target.bin").string();
            std::ofstream out(source, std::ios::binary);
            std::string block(1 << 20, '\0');
            // Keeps bits 24 to 31 of the product, so neighbouring bytes differ: i = 1 gives 0x9E,
            // i = 2 gives 0x3C.
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 24);
            // 200 writes of the same 1 MiB block; FileBytes has to stay a multiple of the block
            // size for the file to have exactly that length.
            for (std::size_t n = 0; n < FileBytes; n += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
            // Flushes the last bytes to disk before the server is told of the file.
            out.close();
            KorvelundTest::LoopbackServer::Reply r;
            r.file = source;
            server.Set("/source.bin", r);
        }
        ~Fixture()
        {
            std::error_code ec;
            // The overload with an error code reports a failed removal through ec instead of
            // throwing out of a destructor.
            fs::remove_all(folder, ec);
        }
        std::string Url() const { return server.Base() + "/source.bin"; }
    };

    Fixture& Get()
    {
        // Built on the first call and shared by the benchmarks after it. They call Get ahead of
        // their loops, which keeps writing the source file out of the measured time.
        static Fixture f;
        return f;
    }

    void Finish(benchmark::State& state)
    {
        // Called after the loop, when iterations() is final.
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileBytes));
    }

    void DownloadToPath(benchmark::State& state)
    {
        Core::GameEngine::Get();
        auto& f = Get();
        for (auto _ : state)
            if (!DownloadFile(WString(f.Url()), WString(f.target))) state.SkipWithError("download failed");
        Finish(state);
    }

    void DownloadToStream(benchmark::State& state)
    {
        Core::GameEngine::Get();
        auto& f = Get();
        for (auto _ : state)
        {
            // A new stream on the same path each round; opening and closing it are both part of
            // the time.
            auto s = WriteFile(WString(f.target));
            if (!DownloadFile(WString(f.Url()), s, nullptr, nullptr)) state.SkipWithError("download failed");
            s->Close();
        }
        Finish(state);
    }

    void FetchIntoString(benchmark::State& state)
    {
        auto& f = Get();
        for (auto _ : state)
        {
            String body = FetchUrl(String(f.Url()));
            // A body of any other length counts as a failure, so a cut-off transfer cannot pass as
            // a fast one.
            if (body.size() != FileBytes) state.SkipWithError("fetch failed");
            benchmark::DoNotOptimize(body.data());
        }
        Finish(state);
    }

    // The curl program, started without a shell.
    void CurlProgram(benchmark::State& state)
    {
        auto& f = Get();
        std::string url = f.Url();
        for (auto _ : state)
        {
            // With -f an HTTP error gives a non-zero exit status; without it an error page would
            // count as a download.
            const char* argv[] = {"curl", "-s", "-f", "-o", f.target.c_str(), url.c_str(), nullptr};
            pid_t pid;
            if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            {
                state.SkipWithError("curl is not installed");
                // No child exists to wait for, and SkipWithError does not leave the loop by
                // itself.
                break;
            }
            int status = 0;
            // Ends the round when curl has exited, and reaps it. Process start-up is thus part of
            // the measured time.
            waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("curl failed");
        }
        Finish(state);
    }
}

// Wall time, here and below: a transfer is largely waiting, and curl's work is done in another
// process, so this thread's CPU time would overstate the throughput.
BENCHMARK(DownloadToPath)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DownloadToStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FetchIntoString)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CurlProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
