// The base of every resource read from a file: its path, where it came from, and its place
// in the engine-wide asset cache (lower-case real path -> weak reference).
#pragma once
#include <cstdint>
#include <memory>

#include "Core/Object.h"
#include "Core/Table.h"
#include "Core/WString.h"

struct lua_State;

namespace Korvelund
{
    class Mutex;
    class Package;
    class Stream;
    namespace Core
    {
        class Loader;
    }

    enum LoadFlags : int
    {
        LOAD_DEFAULT = 0,
        LOAD_UNMANAGED = 1,
        LOAD_QUIET = 4,
        LOAD_SKIP_SCRIPTS = 32,
        LOAD_SKIP_START_CALL = 64,
        LOAD_SKIP_TEXTURES = 4096,
        LOAD_DUMP_INFO = 8192,
        LOAD_NO_OVERRIDE = 32768,
        LOAD_MIPCHAIN = 524288,
    };

    enum SaveFlags : int
    {
        SAVE_DEFAULT = 0,
        SAVE_QUIET = 4,
        SAVE_BUILD_MIPMAPS = 512,
        SAVE_ASCII = 16384,
        // Material files carry the bytes of their textures' files.
        SAVE_EMBED_TEXTURES = 65536,
        SAVE_SKIP_MESHES = 32768,
        SAVE_WORLDPROPERTIES = 131072,
        SAVE_NAVMESHES = 262144,
    };

    class Asset : public Object
    {
    public:
        Asset() = default;
        Asset(const Asset&) = delete;
        Asset& operator=(const Asset&) = delete;

        // Object's table plus "path".
        Lua::Table debug(Lua::ThisState ts) const override;
        ~Asset() override;

        // Back to the empty state before a load; nothing here.
        virtual void Reset();
        // Leaves the cache (only when the entry is this asset), forgets the path, then Reset.
        virtual void Unregister();
        // Reads the asset again from its path (or from the loading stream).
        virtual bool Reload(int flags) = 0;
        // Reads the asset from an open stream at its position.
        virtual bool Load(std::shared_ptr<Stream> stream, int flags) = 0;
        virtual WString GetPath() const;
        // The package the asset was read from; empty for a plain file.
        const WString& GetPackagePath() const { return packagepath; }
        // The cache is not touched.
        virtual void SetPath(const WString& path, const WString& packagepath = WString());
        // A new asset of the same class.
        virtual std::shared_ptr<Asset> Copy() = 0;
        // False here.
        virtual bool Save(const WString& path, int flags);
        // Null when none, or when it no longer exists.
        virtual std::shared_ptr<Package> GetPackage();

        // Enters this asset in the cache under the key of its path, replacing the entry.
        void Register();
        // The same under a key already in key form.
        void RegisterAs(const WString& key);
        // The key it was last registered under; empty when never.
        const WString& GetCacheKey() const { return cachekey; }
        // Reload reading the open stream instead of the path; the stream is let go after.
        bool ReloadFrom(std::shared_ptr<Stream> stream, int flags);
        const std::shared_ptr<Stream>& LoadingStream() const { return loadingstream; }

        // AssetClass, FindCachedAsset and the LOAD_ and SAVE_ constants.
        static void BindClass(lua_State* L);

        // The engine loader that read the asset, when one did.
        std::shared_ptr<Core::Loader> loader;

    protected:
        // Modification time (Unix seconds) recorded by a kind when it loads.
        std::int64_t filetime = 0;
        std::shared_ptr<Stream> loadingstream;
        WString pathtext;
        WString packagepath;
        WString cachekey;
        std::weak_ptr<Package> package;

    public:
        std::shared_ptr<Object> extra;
        // Free-form properties; an empty object to start with.
        lumetra::table properties;
        WString name;

        const WString& path = pathtext;
        const std::int64_t& time = filetime;
    };

    // The RealPath of the path; when nothing answers for it, the file it names in another
    // letter case (CasedPath) where there is one. URLs unchanged.
    WString AssetFilePath(const WString& path);
    // The key of AssetFilePath: the path as it stands when a file answers for it (so files that
    // differ only in letter case keep two keys), else lower-cased. "\\" and "/" alike.
    WString AssetCacheKey(const WString& path);
    // The same for a path AssetFilePath gave already.
    WString AssetFileKey(const WString& real);
    // The live asset cached under the path's key, or null.
    std::shared_ptr<Asset> FindCachedAsset(const WString& path);
    // The same for a key already in key form.
    std::shared_ptr<Asset> FindCachedAssetByKey(const WString& key);
    // Stores a weak reference under the key (already in key form), replacing the entry.
    void CacheAsset(const WString& key, const std::shared_ptr<Asset>& asset);
    // The lock of the asset cache, made during static initialisation.
    Mutex& AssetCacheMutex();
}
