/*
 * Locates the engine's data folders and converts between full paths and paths relative to them.
 * EngineDataDirs builds the list afresh on each call, keeping only existing absolute folders,
 * without duplicates. The two lookups walk it in order, so the first folder that matches wins.
 */
#include <string>

#include "Files/Paths.h"
#include "Platform/FileSystem.h"

namespace Korvelund
{
    std::vector<WString> EngineDataDirs()
    {
        std::vector<WString> dirs;
        auto add = [&](std::string dir) {
            while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
            if (!IsAbsolutePath(dir)) return;
            auto status = Platform::StatPath(dir);
            if (!status || status->kind != Platform::PathKind::Folder) return;
            WString text = RealPath(WString(dir));
            if (text.empty()) return;
            for (const auto& d : dirs)
                if (d == text) return;
            dirs.push_back(text);
        };
        // A folder named by the environment replaces the built-in ones.
        if (auto dir = Platform::GetEnvironment("KORVELUND_DATA_DIR"); dir && !dir->empty())
        {
            // If this folder is rejected the list stays empty; the built-in folders are not used
            // as a fallback.
            add(*dir);
            return dirs;
        }
#ifdef KORVELUND_DATA_BUILD_DIR
        add(KORVELUND_DATA_BUILD_DIR);
#endif
#ifdef KORVELUND_DATA_INSTALL_DIR
        add(KORVELUND_DATA_INSTALL_DIR);
#endif
        return dirs;
    }

    WString EngineDataRelative(const WString& path)
    {
        const WString real = RealPath(path);
        if (real.empty() || IsUrl(real)) return WString();
        // The "/" is part of the comparison, so with "/data" the path "/database/x" does not
        // match. The size test rules out the folder itself, which has no relative part.
        for (const auto& dir : EngineDataDirs())
            if (real.size() > dir.size() + 1 && real.compare(0, dir.size() + 1, dir + u"/") == 0)
                return real.substr(dir.size() + 1);
        return WString();
    }

    WString EngineDataPath(const WString& path)
    {
        if (path.empty() || IsUrl(path) || IsAbsolutePath(path)) return WString();
        for (const auto& dir : EngineDataDirs())
        {
            WString full = RealPath(dir + u"/" + FixPath(path));
            // "../" never leads out of the data folder.
            if (full.size() <= dir.size() + 1 || full.compare(0, dir.size() + 1, dir + u"/") != 0) continue;
            auto status = Platform::StatPath(ToNativePath(full));
            if (status && status->kind == Platform::PathKind::File) return full;
        }
        return WString();
    }
}
