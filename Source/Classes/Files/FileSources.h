// The state of the file module: the IO systems asked before and after the engine's own
// sources, the loaded-package list, and every file source in lookup order.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Korvelund
{
    class IOSystem;
    class Package;
    class Stream;
    class WString;
}

namespace Korvelund::Core
{
    class FileQuery;
    class FileSource;

    class FileSources
    {
    public:
        FileSources();
        ~FileSources();
        FileSources(const FileSources&) = delete;
        FileSources& operator=(const FileSources&) = delete;

        static FileSources& Get();
        static const std::shared_ptr<FileSources>& Shared();

        // The packages of the loaded-package list that are still alive, in load order.
        std::vector<std::shared_ptr<Package>> GetPackages();
        // Appends a weak reference to the loaded-package list.
        void AddPackage(const std::shared_ptr<Package>& package);

        // The walks behind the file functions of Files/FileSystem.h: each source is asked in
        // turn until one answers; the failure value when none does. LoadDir appends every
        // source's names, unsorted.
        int FileType(const FileQuery& query, bool usepackages);
        std::int64_t FileSize(const FileQuery& query, bool usepackages);
        std::int64_t FileTime(const FileQuery& query, bool usepackages);
        std::shared_ptr<Stream> ReadFile(const FileQuery& query, bool usepackages);
        void LoadDir(const FileQuery& query, bool usepackages, std::vector<WString>& names);

        // IO systems asked before and after the engine's own sources (AddIOSystem). The guard
        // that keeps a running hook from reaching them again is per thread (Files/FileSource).
        std::vector<std::shared_ptr<IOSystem>> firstiosystems;
        std::vector<std::shared_ptr<IOSystem>> lastiosystems;

        // Guards the package list.
        std::mutex packagemutex;
        // Every package LoadPackage loaded that may still be alive, in load order; AddPackage
        // drops the references to packages already gone.
        std::vector<std::weak_ptr<Package>> packages;

    private:
        // The first IO systems, the web cache, the disk, the packages, the last IO systems.
        std::vector<std::unique_ptr<FileSource>> sources;
    };
}
