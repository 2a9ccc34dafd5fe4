// The state of the file module: the IO systems asked before and after the engine's own
// sources, and the loaded-package list.
#pragma once
#include <memory>
#include <mutex>
#include <vector>

namespace Korvelund
{
    class IOSystem;
    class Package;
}

namespace Korvelund::Core
{
    class FileSources
    {
    public:
        static FileSources& Get();
        static const std::shared_ptr<FileSources>& Shared();

        // The packages of the loaded-package list that are still alive, in load order.
        std::vector<std::shared_ptr<Package>> GetPackages();
        // Appends a weak reference to the loaded-package list.
        void AddPackage(const std::shared_ptr<Package>& package);

        // IO systems asked before and after the engine's own sources (AddIOSystem). The guard
        // that keeps a running hook from reaching them again is per thread (Files/FileSystem).
        std::vector<std::shared_ptr<IOSystem>> firstiosystems;
        std::vector<std::shared_ptr<IOSystem>> lastiosystems;

        // Guards the package list.
        std::mutex packagemutex;
        // Every package LoadPackage loaded that may still be alive, in load order; AddPackage
        // drops the references to packages already gone.
        std::vector<std::weak_ptr<Package>> packages;
    };
}
