// Texture files: LoadPixmap of a 2048 x 2048 BC1 and BC7 DDS file against reading the same
// file's bytes alone (ReadFile and one read into a buffer), both from a warm page cache.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

#include "Core/Buffer.h"
#include "Engine/GameEngine.h"
#include "Files/FileSystem.h"
#include "Files/Stream.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureWriter.h"

using namespace Korvelund;

namespace
{
    constexpr int side = 2048;

    // A DDS file of random blocks in the format, written once per run.
    const WString& File(int format)
    {
        // mkdtemp fills in the X's in place, so the pattern has to be a writable array. If it
        // returns null, the files go straight into /tmp.
        static const std::string folder = [] {
            char pattern[] = "/tmp/korvelund-texbench-XXXXXX";
            const char* made = mkdtemp(pattern);
            return std::string(made ? made : "/tmp");
        }();
        // One path is kept per format, and an empty one means that the file has not been written
        // yet. A format other than 131 shares the bc7 path, so a third format would need its own
        // string here.
        static WString bc1, bc7;
        WString& path = format == 131 ? bc1 : bc7;
        if (path.empty())
        {
            Core::GameEngine::Get();
            auto image = CreatePixmap(side, side, format);
            // Seeding with the format number gives the same bytes in every run, and different
            // bytes for the two formats.
            std::mt19937 rng{unsigned(format)};
            auto* p = image->pixels->Data();
            for (std::uint64_t i = 0; i < image->pixels->GetSize(); ++i) p[i] = std::uint8_t(rng());
            path = WString(folder + (format == 131 ? "/bc1.dds" : "/bc7.dds"));
            // The path is already set at this point, so a failed save has to end the program;
            // otherwise the next call would return a file that was not written.
            if (!SaveTexture(path, TEXTURE_2D, {image}, 1, SAVE_QUIET)) std::abort();
        }
        return path;
    }

    void ReadAlone(benchmark::State& state, int format)
    {
        // Fetched before the loop, so that creating the file on first use is not timed.
        const WString& path = File(format);
        std::uint64_t bytes = 0;
        for (auto _ : state)
        {
            // Opening, allocating the buffer and reading are all inside the timing, as a loader
            // has to do each of them too.
            auto stream = ReadFile(path);
            bytes = stream->GetSize();
            auto buffer = CreateBuffer(bytes);
            stream->Read(buffer->Data(), bytes);
            benchmark::DoNotOptimize(buffer->Data());
        }
        state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
    }

    void LoadDDS(benchmark::State& state, int format)
    {
        const WString& path = File(format);
        // The whole file's size, as in ReadAlone, so both rates divide the same number of bytes by
        // their times.
        std::uint64_t bytes = std::uint64_t(FileSize(path));
        for (auto _ : state)
        {
            auto pixmap = LoadPixmap(path, LOAD_UNMANAGED | LOAD_QUIET);
            // A failed load would look like a very fast one, so it stops the run.
            if (!pixmap) std::abort();
            benchmark::DoNotOptimize(pixmap->pixels->Data());
        }
        state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
    }
}

// The number picks the file and the name only labels the result, so the two must be kept in step:
// 131 for BC1, 145 for BC7.
BENCHMARK_CAPTURE(ReadAlone, BC1_2048, 131)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadDDS, BC1_2048, 131)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadAlone, BC7_2048, 145)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadDDS, BC7_2048, 145)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
