// The file functions' lookup order: FileType with 0, 10 and 100 loaded zip packages (a disk
// file, a file in the last package, a miss that asks every source), beside a raw stat; ReadFile
// of a disk file beside fopen and fread; a listing through LoadDir beside opendir.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "Engine/GameEngine.h"
#include "Files/FileSystem.h"
#include "Files/Package.h"
#include "Files/Paths.h"
#include "Files/Stream.h"

using namespace Korvelund;
namespace fs = std::filesystem;

namespace
{
    // The largest package count registered below; a larger argument would ask for archives that
    // were never written.
    constexpr int MaxPackages = 100;
    constexpr int EntriesPerPackage = 50;

    // A game folder with a few disk files and 100 zip archives, made once, removed at exit.
    struct GameFolder
    {
        fs::path root;
        GameFolder()
        {
            Core::GameEngine::Get();
            // An array and not a pointer to a literal, because mkdtemp writes the final name over
            // the X characters.
            char pattern[] = "/tmp/korvelund-filebench-XXXXXX";
            root = mkdtemp(pattern);
            fs::create_directories(root / "data");
            // 4,096 bytes, the size of the buffers in the read benchmarks, so one read takes the
            // whole file.
            std::ofstream(root / "data/disk.txt") << std::string(4096, 'd');
            for (int i = 0; i < 200; ++i) std::ofstream(root / "data" / ("f" + std::to_string(i))) << i;
            // libzip does not copy this buffer and reads it only in zip_close, so it has to
            // outlive the loop over the archives.
            std::string content(1024, 'p');
            for (int p = 0; p < MaxPackages; ++p)
            {
                int error = 0;
                std::string path = (root / ("pak" + std::to_string(p) + ".zip")).string();
                zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
                zip_dir_add(z, "Textures", ZIP_FL_ENC_UTF_8);
                for (int e = 0; e < EntriesPerPackage; ++e)
                {
                    // Stored with capitals, while the benchmarks ask in lower case: finding
                    // "textures/p9_7.dds" depends on a lookup that ignores case.
                    std::string name = "Textures/P" + std::to_string(p) + "_" + std::to_string(e) + ".dds";
                    zip_source_t* s = zip_source_buffer(z, content.data(), content.size(), 0);
                    zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
                }
                zip_close(z);
            }
            // Everything below uses relative names, so this must come before any package or file
            // is opened.
            ChangeDir(WString(root.string()));
        }
        ~GameFolder()
        {
            // The error_code overload reports a failure instead of throwing out of a destructor.
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    };

    GameFolder& Folder()
    {
        // Built on the first call, so each benchmark calls this ahead of its timed loop to keep
        // the setup out of the figures.
        static GameFolder folder;
        return folder;
    }

    std::vector<std::shared_ptr<Package>> LoadPackages(int n)
    {
        std::vector<std::shared_ptr<Package>> loaded;
        for (int p = 0; p < n; ++p)
            loaded.push_back(LoadPackage(WString("pak" + std::to_string(p) + ".zip"), LOAD_QUIET));
        return loaded;
    }

    void FileTypeOf(benchmark::State& state, const WString& path, int expected)
    {
        Folder();
        auto packages = LoadPackages(static_cast<int>(state.range(0)));
        // Checked once before timing, so that a wrong path cannot pass as a fast lookup: 1 is
        // expected for a file, on disk or in a package, and 0 for a miss.
        if (FileType(path) != expected)
        {
            state.SkipWithError("unexpected kind");
            return;
        }
        for (auto _ : state) benchmark::DoNotOptimize(FileType(path));
    }

    void BM_FileTypeDiskFile(benchmark::State& state) { FileTypeOf(state, u"data/disk.txt", 1); }

    void BM_FileTypeMiss(benchmark::State& state) { FileTypeOf(state, u"textures/missing.dds", 0); }

    void BM_FileTypeLastPackage(benchmark::State& state)
    {
        // With n = 10 the packages are pak0 to pak9 and the path is "textures/p9_7.dds", found
        // only in the last one loaded. It needs n of at least 1, hence no Arg(0) in its
        // registration.
        int n = static_cast<int>(state.range(0));
        FileTypeOf(state, WString("textures/p" + std::to_string(n - 1) + "_7.dds"), 1);
    }

    void BM_StatDiskFile(benchmark::State& state)
    {
        Folder();
        struct stat st;
        for (auto _ : state) benchmark::DoNotOptimize(::stat("data/disk.txt", &st));
    }

    void BM_ReadFileDisk(benchmark::State& state)
    {
        Folder();
        char bytes[4096];
        for (auto _ : state)
        {
            // The stream is released at the end of each pass, so the time covers opening, reading
            // and closing, as with fopen below.
            auto s = ReadFile(u"data/disk.txt");
            benchmark::DoNotOptimize(s->Read(bytes, sizeof bytes));
        }
    }

    void BM_FopenFreadDisk(benchmark::State& state)
    {
        Folder();
        char bytes[4096];
        for (auto _ : state)
        {
            FILE* f = std::fopen("data/disk.txt", "rbe");
            benchmark::DoNotOptimize(std::fread(bytes, 1, sizeof bytes, f));
            std::fclose(f);
        }
    }

    void BM_ReadFilePackage(benchmark::State& state)
    {
        Folder();
        auto packages = LoadPackages(static_cast<int>(state.range(0)));
        WString path = WString("textures/p" + std::to_string(state.range(0) - 1) + "_7.dds");
        // Opens the entry and asks its size; no content is read here, unlike in the disk
        // benchmarks.
        for (auto _ : state) benchmark::DoNotOptimize(ReadFile(path)->GetSize());
    }

    void BM_LoadDir200(benchmark::State& state)
    {
        Folder();
        for (auto _ : state) benchmark::DoNotOptimize(LoadDir(u"data").size());
    }

    void BM_OpendirReaddir200(benchmark::State& state)
    {
        Folder();
        for (auto _ : state)
        {
            // Counts the raw entries, "." and ".." included: 200 numbered files, disk.txt and
            // those two make 203.
            std::size_t n = 0;
            DIR* d = opendir("data");
            while (readdir(d)) ++n;
            closedir(d);
            benchmark::DoNotOptimize(n);
        }
    }
}

// The argument is the number of packages loaded during the lookups.
BENCHMARK(BM_FileTypeDiskFile)->Arg(0)->Arg(10)->Arg(100);
BENCHMARK(BM_FileTypeMiss)->Arg(0)->Arg(10)->Arg(100);
BENCHMARK(BM_FileTypeLastPackage)->Arg(10)->Arg(100);
BENCHMARK(BM_StatDiskFile);
BENCHMARK(BM_ReadFileDisk);
BENCHMARK(BM_FopenFreadDisk);
BENCHMARK(BM_ReadFilePackage)->Arg(10)->Arg(100);
BENCHMARK(BM_LoadDir200);
BENCHMARK(BM_OpendirReaddir200);

BENCHMARK_MAIN();
