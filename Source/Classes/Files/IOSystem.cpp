/*
 * Supplies the "not handled" answers of a plain IO system and an overlay that redirects file
 * questions to a mod folder. ModIOSystem turns a path into its counterpart with MapPath and puts
 * the same question to the engine's global functions; an empty mapping gives the empty answer, so
 * the next source is asked.
 */
#include "Files/IOSystem.h"

#include "Files/FileSources.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"

namespace Korvelund
{
    IOSystem::~IOSystem() = default;

    int IOSystem::FileType(const WString&) { return 0; }

    std::int64_t IOSystem::FileSize(const WString&) { return 0; }

    std::shared_ptr<Stream> IOSystem::ReadFile(const WString&) { return nullptr; }

    std::shared_ptr<Stream> IOSystem::OpenStream(const WString&) { return nullptr; }

    std::vector<WString> IOSystem::LoadDir(const WString&) { return {}; }

    namespace Core
    {
        ModIOSystem::ModIOSystem(const WString& folder) : folder(folder) {}

        ModIOSystem::~ModIOSystem() = default;

        WString ModIOSystem::MapPath(const WString& path) const
        {
            // Only paths below the current directory are overlaid: anything else (also a
            // sibling folder whose name merely begins with the current one's) is not handled.
            WString real = RealPath(path);
            WString base = CurrentDir();
            if (real.empty() || base.empty() || IsUrl(real) || IsUrl(base)) return WString();
            WString relative = RelativePath(real, base);
            if (IsAbsolutePath(relative)) return WString();
            // The relative part must start right after a slash. With the base "/game",
            // "/game/a.txt" leaves "a.txt" and a cut of 6, and the character before it is "/". A
            // remainder "2/a.txt" of "/game2/a.txt" would give a cut of 5 with "e" before it, and
            // is refused.
            std::size_t cut = real.size() - relative.size();
            if (!relative.empty() && base != u"/" && (cut == 0 || real[cut - 1] != u'/')) return WString();
            return folder + u"/" + relative;
        }

        int ModIOSystem::FileType(const WString& path)
        {
            WString m = MapPath(path);
            // The namespace is needed: the bare name would find this method and not the global
            // function.
            return m.empty() ? 0 : Korvelund::FileType(m, true);
        }

        std::int64_t ModIOSystem::FileSize(const WString& path)
        {
            WString m = MapPath(path);
            return m.empty() ? 0 : Korvelund::FileSize(m, true);
        }

        std::shared_ptr<Stream> ModIOSystem::ReadFile(const WString& path)
        {
            WString m = MapPath(path);
            return m.empty() ? nullptr : Korvelund::ReadFile(m, true);
        }

        std::vector<WString> ModIOSystem::LoadDir(const WString& path)
        {
            WString m = MapPath(path);
            if (m.empty()) return {};
            return Korvelund::LoadDir(m, true);
        }
    }

    void AddIOSystem(std::shared_ptr<IOSystem> system, bool first)
    {
        if (!system) return;
        auto* engine = &Core::FileSources::Get();
        (first ? engine->firstiosystems : engine->lastiosystems).push_back(std::move(system));
    }

    bool MountModFolder(const WString& folder)
    {
        // Only 2, a folder, is accepted; a missing path and a plain file are both refused.
        if (FileType(folder, true) != 2) return false;
        // Appended to the first systems, so it stands behind mods mounted earlier.
        AddIOSystem(std::make_shared<Core::ModIOSystem>(folder), true);
        return true;
    }
}
