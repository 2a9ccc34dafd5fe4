// How one kind of asset loads by path and from a stream: every kind (textures, sounds,
// materials, shader modules, families, fonts) fills one AssetKind with its differences and
// loads through LoadAsset, so the cache look-up, the instance, the reload and the failure
// line are written once.
#pragma once
#include <functional>
#include <memory>

#include "Core/WString.h"

namespace Korvelund
{
    class Asset;
    class Stream;

    struct AssetKind
    {
        // The kind's word in its log lines ("texture", "sound").
        WString word;
        // A new, empty instance of the kind.
        std::function<std::shared_ptr<Asset>()> make;
        // True when a cached asset is of the kind.
        std::function<bool(const Asset&)> matches;
        // A live cached asset of another kind: a fresh instance when true, null when false.
        bool replacesOtherKinds = false;
        // URLs keep their letter case in the cache key.
        bool urlKeepsCase = false;
        // The flags Reload receives, from the caller's; the caller's when empty.
        std::function<int(int)> reloadflags;
        // The folder (without the trailing "/") removed from paths in the failure line; the
        // full path is shown when it gives an empty string or is empty.
        std::function<WString()> shownbase;
        // Whether the failure line is printed for the real path and the caller's flags; when
        // empty, unless LOAD_QUIET is set.
        std::function<bool(const WString& real, int flags)> reportsfailure;

        // make and matches for the class T.
        template <class T> static AssetKind Of(WString word)
        {
            AssetKind kind;
            kind.word = std::move(word);
            kind.make = [] { return std::static_pointer_cast<Asset>(std::make_shared<T>()); };
            kind.matches = [](const Asset& a) { return dynamic_cast<const T*>(&a) != nullptr; };
            return kind;
        }
    };

    // The path with every occurrence of base + "/" removed (the whole path when base is empty).
    WString ShownAssetPath(const WString& path, const WString& base);

    // The cache key of a path for the kind (see AssetCacheKey; URLs as the kind says).
    WString AssetKindKey(const WString& path, const AssetKind& kind);

    // Cached load by path: the live cached asset of the kind, else a new instance whose path is
    // the file's real path, reloaded with the flags and entered in the cache (unless
    // LOAD_UNMANAGED); null, with the kind's failure line, when the reload fails.
    std::shared_ptr<Asset> LoadAsset(const WString& path, int flags, const AssetKind& kind);
    // Load from an open stream: a new instance reading the stream through its Reload; the
    // cache is neither read nor written. Null when the reload fails.
    std::shared_ptr<Asset> LoadAsset(std::shared_ptr<Stream> stream, int flags, const AssetKind& kind);

    template <class T> std::shared_ptr<T> LoadAssetAs(const WString& path, int flags, const AssetKind& kind)
    {
        return std::static_pointer_cast<T>(LoadAsset(path, flags, kind));
    }
    template <class T> std::shared_ptr<T> LoadAssetAs(std::shared_ptr<Stream> stream, int flags, const AssetKind& kind)
    {
        return std::static_pointer_cast<T>(LoadAsset(std::move(stream), flags, kind));
    }
}
