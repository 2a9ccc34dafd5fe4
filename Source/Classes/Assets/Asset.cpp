/*
 * Finds loaded assets again by path without keeping them alive. A path is resolved to a real file
 * by AssetFilePath and turned into a key by AssetFileKey; Register stores the asset under that
 * key, FindCachedAsset derives the key the same way, and Unregister takes the entry out. The map
 * holds weak references, and the lookups, inserts and erasures here run under AssetCacheMutex.
 */
#include "Assets/Asset.h"

#include <mutex>

#include "Assets/AssetCache.h"
#include "Core/ModuleState.h"
#include "Core/Mutex.h"
#include "Files/FileSystem.h"
#include "Files/Package.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // Made before the program's entry runs, so every thread finds it ready.
        Mutex& cacheMutex = AssetCacheMutex();
    }

    Mutex& AssetCacheMutex()
    {
        static Mutex* mutex = new Mutex(); // outlives every asset, also those freed at exit
        return *mutex;
    }

    namespace Core
    {
        AssetCache& AssetCache::Get() { return *ModuleState<AssetCache>(); }
        const std::shared_ptr<AssetCache>& AssetCache::Shared() { return ModuleState<AssetCache>(); }
    }

    namespace
    {
        // As POSIX reads it, ".." at the root is the root: "/../../x" is "/x".
        WString ClimbStopsAtRoot(const WString& path)
        {
            std::u16string p = std::u16string(path.Replace(u"\\", u"/"));
            if (!IsAbsolutePath(WString(p)))
            {
                const WString dir = CurrentDir();
                // Without a usable current folder a relative path cannot be made absolute, and the
                // empty result tells the caller so.
                if (dir.empty() || IsUrl(dir)) return WString();
                p = std::u16string(dir) + u"/" + p;
            }
            std::vector<std::u16string> kept;
            std::size_t start = 0;
            // The last part ends at p.size(), which puts start one past it and ends the loop.
            // "/a//../../x" keeps a, drops it at the first "..", ignores the second and yields
            // "/x".
            while (start <= p.size())
            {
                std::size_t slash = p.find(u'/', start);
                if (slash == std::u16string::npos) slash = p.size();
                std::u16string part = p.substr(start, slash - start);
                start = slash + 1;
                if (part.empty() || part == u".") continue;
                if (part == u"..")
                {
                    if (!kept.empty()) kept.pop_back();
                    continue;
                }
                kept.push_back(std::move(part));
            }
            std::u16string out;
            for (const auto& part : kept) out += u"/" + part;
            return WString(out.empty() ? std::u16string(u"/") : out);
        }
    }

    WString AssetFilePath(const WString& path)
    {
        WString real = RealPath(path);
        // Second try for a path RealPath gave nothing for, with surplus ".." parts dropped at the
        // root.
        if (real.empty() && !path.empty() && !IsUrl(path)) real = RealPath(ClimbStopsAtRoot(path));
        // A file found as spelled wins over the other spellings and places tried below.
        if (real.empty() || IsUrl(real) || FileType(real, false) != 0) return real;
        WString cased = CasedPath(real);
        if (!cased.empty()) return cased;
        if (FileType(real, true) != 0) return real; // a loaded package's entry
        // The engine's own files (shaders, effects, default materials) from any folder.
        WString data = EngineDataPath(path);
        // With no match anywhere the resolved path is still returned, so a result here does not
        // prove that the file exists.
        return data.empty() ? real : data;
    }

    WString AssetCacheKey(const WString& path) { return AssetFileKey(AssetFilePath(path)); }

    WString AssetFileKey(const WString& real)
    {
        // A file found on disk keeps its case, so "/a/X.mat" and "/a/x.mat" can be two assets.
        // URLs, package entries and missing files are folded to lower case and share one key
        // whatever their spelling.
        if (!real.empty() && !IsUrl(real) && FileType(real, false) != 0) return real;
        return real.Lower();
    }

    std::shared_ptr<Asset> FindCachedAsset(const WString& path) { return FindCachedAssetByKey(AssetCacheKey(path)); }

    std::shared_ptr<Asset> FindCachedAssetByKey(const WString& key)
    {
        auto* engine = &Core::AssetCache::Get();
        if (key.empty()) return nullptr;
        std::lock_guard lock(AssetCacheMutex());
        auto it = engine->assetcache.find(key);
        if (it == engine->assetcache.end()) return nullptr;
        // Locked while the mutex is held; the strong reference then keeps the asset alive for the
        // caller after the mutex is released.
        auto asset = it->second.lock();
        if (!asset) engine->assetcache.erase(it); // expired entries go when they are found
        return asset;
    }

    void CacheAsset(const WString& key, const std::shared_ptr<Asset>& asset)
    {
        if (!asset) return;
        auto* engine = &Core::AssetCache::Get();
        std::lock_guard lock(AssetCacheMutex());
        // Replaces whatever was under the key; an earlier asset there stays alive for its owners
        // but is no longer found.
        engine->assetcache[key] = asset;
    }

    Asset::~Asset() = default;

    Lua::Table Asset::debug(Lua::ThisState ts) const
    {
        Lua::Table table = Object::debug(ts);
        table.Set("path", std::string(pathtext.ToUtf8String()));
        return table;
    }

    void Asset::Reset() {}

    void Asset::Unregister()
    {
        // The stored key is preferred because deriving it again may give another one: the case
        // rule in AssetFileKey depends on whether the file is on disk at that moment.
        WString key = cachekey.empty() ? AssetCacheKey(pathtext) : cachekey;
        {
            auto* engine = &Core::AssetCache::Get();
            std::lock_guard lock(AssetCacheMutex());
            auto it = engine->assetcache.find(key);
            // Another asset may have been cached under this key since, and its entry must stay.
            if (it != engine->assetcache.end() && it->second.lock().get() == this) engine->assetcache.erase(it);
        }
        cachekey.clear();
        pathtext.clear();
        // Runs after the block above has released the cache mutex, and with the path already
        // cleared.
        Reset();
    }

    WString Asset::GetPath() const { return pathtext; }

    void Asset::SetPath(const WString& newpath, const WString& newpackagepath)
    {
        // Leaves cachekey and the cache entry alone: a registered asset is still found under its
        // old key until it is registered again, and Unregister relies on that key.
        pathtext = newpath;
        packagepath = newpackagepath;
    }

    bool Asset::Save(const WString&, int) { return false; }

    std::shared_ptr<Package> Asset::GetPackage() { return package.lock(); }

    void Asset::Register()
    {
        // The key comes from pathtext, so the path has to be set before this call.
        RegisterAs(AssetCacheKey(pathtext));
    }

    void Asset::RegisterAs(const WString& key)
    {
        // Kept so that Unregister can find the entry even if the path changes later.
        cachekey = key;
        CacheAsset(cachekey, As<Asset>());
    }

    bool Asset::ReloadFrom(std::shared_ptr<Stream> stream, int flags)
    {
        // Reload takes only flags, so the stream is passed through this member and let go once
        // Reload returns.
        loadingstream = std::move(stream);
        bool loaded = Reload(flags);
        loadingstream.reset();
        return loaded;
    }

}
