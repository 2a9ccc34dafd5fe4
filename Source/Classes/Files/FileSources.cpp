#include "Files/FileSources.h"

#include "Core/ModuleState.h"
#include "Files/FileSource.h"
#include "Files/IOSystem.h"
#include "Files/Package.h"
#include "Files/Stream.h"

namespace Korvelund::Core
{
    namespace
    {
        // The first source's answer, or the failure value when none answers.
        template <class T, class Ask> T FirstAnswer(const std::vector<std::unique_ptr<FileSource>>& sources, T none, Ask&& ask)
        {
            for (const auto& source : sources)
                if (auto answer = ask(*source)) return std::move(*answer);
            return none;
        }
    }

    FileSources::FileSources()
    {
        sources.push_back(MakeIOSystemSource(firstiosystems, true));
        sources.push_back(MakeWebCacheSource());
        sources.push_back(MakeDiskSource(*this));
        sources.push_back(MakePackageSource(*this));
        sources.push_back(MakeIOSystemSource(lastiosystems, false));
    }

    FileSources::~FileSources() = default;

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

    int FileSources::FileType(const FileQuery& query, bool usepackages)
    {
        return FirstAnswer(sources, 0, [&](FileSource& s) { return s.FileType(query, usepackages); });
    }

    std::int64_t FileSources::FileSize(const FileQuery& query, bool usepackages)
    {
        return FirstAnswer(sources, std::int64_t(0), [&](FileSource& s) { return s.FileSize(query, usepackages); });
    }

    std::int64_t FileSources::FileTime(const FileQuery& query, bool usepackages)
    {
        return FirstAnswer(sources, std::int64_t(0), [&](FileSource& s) { return s.FileTime(query, usepackages); });
    }

    std::shared_ptr<Stream> FileSources::ReadFile(const FileQuery& query, bool usepackages)
    {
        return FirstAnswer(sources, std::shared_ptr<Stream>(), [&](FileSource& s) { return s.ReadFile(query, usepackages); });
    }

    void FileSources::LoadDir(const FileQuery& query, bool usepackages, std::vector<WString>& names)
    {
        for (const auto& source : sources) source->LoadDir(query, usepackages, names);
    }
}
