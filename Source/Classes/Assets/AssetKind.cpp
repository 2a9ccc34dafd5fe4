/*
 * Loads assets by path or from an open stream, with an AssetKind supplying what differs between
 * kinds. A path is first resolved to a real file, and one key made from it serves both the cache
 * look-up and the later entry. Only an instance whose Reload succeeded enters the cache. Stream
 * loads use neither path nor cache and print no failure line here.
 */
#include "Assets/AssetKind.h"

#include "Assets/Asset.h"
#include "Files/Console.h"
#include "Files/Paths.h"
#include "Files/Stream.h"

namespace Korvelund
{
    WString ShownAssetPath(const WString& path, const WString& base)
    {
        // With an empty base the text to remove would be "/" alone, and every separator would go.
        // Base "C:/Game" turns "C:/Game/Sounds/a.wav" into "Sounds/a.wav".
        if (base.empty()) return path;
        return path.Replace(base + u"/", WString());
    }

    WString AssetKindKey(const WString& path, const AssetKind& kind)
    {
        if (kind.urlKeepsCase && IsUrl(path)) return RealPath(path);
        return AssetCacheKey(path);
    }

    namespace
    {
        // AssetKindKey of a path AssetFilePath gave already.
        WString KeyOfFilePath(const WString& real, const AssetKind& kind)
        {
            if (kind.urlKeepsCase && IsUrl(real)) return real;
            return AssetFileKey(real);
        }
    }

    std::shared_ptr<Asset> LoadAsset(const WString& path, int flags, const AssetKind& kind)
    {
        if (path.empty()) return nullptr;
        WString real = AssetFilePath(path);
        if (real.empty())
        {
            // A path no file can have (relative to a current folder that is not one) is reported.
            if ((flags & LOAD_QUIET) == 0) Print(u"Error: Failed to load " + kind.word + u" \"" + path + u"\": the path leads to no file");
            return nullptr;
        }
        WString key = KeyOfFilePath(real, kind);
        bool managed = (flags & LOAD_UNMANAGED) == 0;
        if (managed)
        {
            if (auto cached = FindCachedAssetByKey(key))
            {
                // A live entry of another kind gives null without a log line, unless the kind
                // replaces it; then RegisterAs below overwrites the entry.
                if (kind.matches(*cached)) return cached;
                if (!kind.replacesOtherKinds) return nullptr;
            }
        }
        auto asset = kind.make();
        // Reload reads from the asset's own path, so the path has to be set first.
        asset->SetPath(real);
        if (!asset->Reload(kind.reloadflags ? kind.reloadflags(flags) : flags))
        {
            // reportsfailure sees the caller's flags, not the ones reloadflags made for Reload.
            bool report = kind.reportsfailure ? kind.reportsfailure(real, flags) : (flags & LOAD_QUIET) == 0;
            if (report)
                Print(u"Error: Failed to load " + kind.word + u" \"" +
                      ShownAssetPath(real, kind.shownbase ? kind.shownbase() : WString()) + u"\"");
            asset->SetPath(WString());
            return nullptr;
        }
        if (managed) asset->RegisterAs(key);
        return asset;
    }

    std::shared_ptr<Asset> LoadAsset(std::shared_ptr<Stream> stream, int flags, const AssetKind& kind)
    {
        if (!stream) return nullptr;
        auto asset = kind.make();
        if (!asset->ReloadFrom(std::move(stream), kind.reloadflags ? kind.reloadflags(flags) : flags)) return nullptr;
        return asset;
    }
}
