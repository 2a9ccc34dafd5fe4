#include "Files/FileSources.h"

#include "Core/ModuleState.h"
#include "Files/IOSystem.h"
#include "Files/Package.h"

namespace Korvelund::Core
{
    FileSources& FileSources::Get() { return *ModuleState<FileSources>(); }
    const std::shared_ptr<FileSources>& FileSources::Shared() { return ModuleState<FileSources>(); }

    std::vector<std::shared_ptr<Package>> FileSources::GetPackages()
    {
        std::vector<std::shared_ptr<Package>> alive;
        std::lock_guard lock(packagemutex);
        alive.reserve(packages.size());
        for (const auto& weak : packages)
            if (auto package = weak.lock()) alive.push_back(std::move(package));
        return alive;
    }

    void FileSources::AddPackage(const std::shared_ptr<Package>& package)
    {
        std::lock_guard lock(packagemutex);
        // References to packages already gone are dropped first: each would keep the gone
        // package's memory (allocated together with its count) for the rest of the run.
        std::erase_if(packages, [](const std::weak_ptr<Package>& weak) { return weak.expired(); });
        packages.push_back(package);
    }
}
