// ReadFile of 1,000 small entries from a package beside the same reads through raw libzip
// (name lookup, open, read into a buffer), and the package's case-insensitive lookups alone.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "Engine/GameEngine.h"
#include "Files/Package.h"
#include "Files/Stream.h"

using namespace Korvelund;

namespace
{
    // Times lookups by name in one generated zip archive along three routes that share the same
    // list of entry names. The archive is built by whichever benchmark runs first and then kept,
    // so all of them work on the same bytes. Each route opens its package or zip handle once,
    // before its loop, so opening is outside the timing. One pass of a loop goes through all 1,000
    // names, and the time reported is for that whole pass.
    constexpr int EntryCount = 1000;

    // 1,000 deflated entries of 200 to 1,200 bytes in 20 folders, made once, removed at exit.
    struct Archive
    {
        std::string dir;
        std::string path;
        std::vector<std::string> names;
        Archive()
        {
            char pattern[] = "/tmp/korvelund-packages-XXXXXX";
            dir = mkdtemp(pattern);
            path = dir + "/bench.zip";
            int error = 0;
            zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
            // Sized up front and kept until zip_close: the sources made with a final argument of 0
            // only borrow each string's bytes, so a string that moved or died earlier would leave
            // libzip reading freed memory.
            std::vector<std::string> contents(EntryCount);
            unsigned seed = 777;
            for (int i = 0; i < EntryCount; ++i)
            {
                // Entry 25, for example, is Folder5/Entry25.txt.
                std::string name = "Folder" + std::to_string(i % 20) + "/Entry" + std::to_string(i) + ".txt";
                seed = seed * 1103515245u + 12345u;
                std::string& text = contents[i];
                // The lengths run from 200 to 1,199. The fixed seed repeats them on every run: the
                // first step gives 2732865806, whose upper half is 41700, so entry 0 has 200 + 700
                // = 900 bytes.
                std::size_t length = 200 + (seed >> 16) % 1000;
                while (text.size() < length) text += "line " + std::to_string(text.size()) + " of " + name + "\n";
                // The loop above appends whole lines and can overshoot, so the text is cut to the
                // exact length.
                text.resize(length);
                zip_source_t* s = zip_source_buffer(z, text.data(), text.size(), 0);
                zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
                names.push_back(name);
            }
            // The entries are compressed and written here, not in zip_file_add.
            zip_close(z);
        }
        ~Archive() { std::filesystem::remove_all(dir); }
    };

    Archive& TheArchive()
    {
        static Archive archive;
        return archive;
    }

    void BM_PackageReadFile(benchmark::State& state)
    {
        Core::GameEngine::Get();
        auto& a = TheArchive();
        auto package = LoadPackage(WString(a.path), LOAD_QUIET);
        // Converted before the loop, so that the timing holds no string conversion.
        std::vector<WString> names(a.names.begin(), a.names.end());
        std::uint64_t bytes = 0;
        for (auto _ : state)
        {
            for (const auto& name : names)
            {
                auto s = package->ReadFile(name);
                bytes += s->GetSize();
                benchmark::DoNotOptimize(s);
            }
        }
        state.SetItemsProcessed(state.iterations() * EntryCount);
        state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    }
    BENCHMARK(BM_PackageReadFile)->Unit(benchmark::kMillisecond);

    void BM_RawLibzipRead(benchmark::State& state)
    {
        auto& a = TheArchive();
        int error = 0;
        zip_t* z = zip_open(a.path.c_str(), ZIP_RDONLY, &error);
        std::uint64_t bytes = 0;
        std::vector<char> buffer;
        for (auto _ : state)
        {
            for (const auto& name : a.names)
            {
                // The benchmark's argument is passed straight through as libzip's lookup flags.
                zip_int64_t index = zip_name_locate(z, name.c_str(), static_cast<zip_flags_t>(state.range(0)));
                zip_stat_t st;
                zip_stat_index(z, static_cast<zip_uint64_t>(index), 0, &st);
                // The size is that of the uncompressed data. The buffer keeps its capacity between
                // entries, so it stops allocating once it has held the largest.
                buffer.resize(st.size);
                zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0);
                bytes += static_cast<std::uint64_t>(zip_fread(f, buffer.data(), st.size));
                zip_fclose(f);
                benchmark::DoNotOptimize(buffer.data());
            }
        }
        zip_discard(z);
        state.SetItemsProcessed(state.iterations() * EntryCount);
        state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    }
    // Exact names (libzip's hashed lookup), then ZIP_FL_NOCASE (a scan of every name).
    BENCHMARK(BM_RawLibzipRead)->Arg(0)->Arg(ZIP_FL_NOCASE)->Unit(benchmark::kMillisecond);

    void BM_PackageFileType(benchmark::State& state)
    {
        Core::GameEngine::Get();
        auto& a = TheArchive();
        auto package = LoadPackage(WString(a.path), LOAD_QUIET);
        std::vector<WString> names(a.names.begin(), a.names.end());
        for (auto _ : state)
            for (const auto& name : names) benchmark::DoNotOptimize(package->FileType(name));
        state.SetItemsProcessed(state.iterations() * EntryCount);
    }
    BENCHMARK(BM_PackageFileType)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
