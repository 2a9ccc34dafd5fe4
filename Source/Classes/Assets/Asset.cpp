#include "Assets/Asset.h"

#include <mutex>

#include "Engine/GameEngine.h"
#include "Engine/Mutex.h"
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

    WString AssetCacheKey(const WString& path)
    {
        return RealPath(path).Lower();
    }

    std::shared_ptr<Asset> FindCachedAsset(const WString& path)
    {
        auto* engine = Core::GameEngine::Get();
        if (!engine) return nullptr;
        WString key = AssetCacheKey(path);
        if (key.empty()) return nullptr;
        std::lock_guard lock(AssetCacheMutex());
        auto it = engine->assetcache.find(key);
        if (it == engine->assetcache.end()) return nullptr;
        auto asset = it->second.lock();
        if (!asset) engine->assetcache.erase(it); // expired entries go when they are found
        return asset;
    }

    void CacheAsset(const WString& key, const std::shared_ptr<Asset>& asset)
    {
        auto* engine = Core::GameEngine::Get();
        if (!engine || !asset) return;
        std::lock_guard lock(AssetCacheMutex());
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
        WString key = cachekey.empty() ? pathtext.Lower() : cachekey;
        if (auto* engine = Core::GameEngine::Get())
        {
            std::lock_guard lock(AssetCacheMutex());
            auto it = engine->assetcache.find(key);
            if (it != engine->assetcache.end() && it->second.lock().get() == this) engine->assetcache.erase(it);
        }
        cachekey.clear();
        pathtext.clear();
        Reset();
    }

    WString Asset::GetPath() const { return pathtext; }

    void Asset::SetPath(const WString& newpath, const WString& newpackagepath)
    {
        pathtext = newpath;
        packagepath = newpackagepath;
    }

    bool Asset::Save(const WString&, int) { return false; }

    std::shared_ptr<Package> Asset::GetPackage() { return package.lock(); }

    void Asset::Register()
    {
        cachekey = AssetCacheKey(pathtext);
        CacheAsset(cachekey, As<Asset>());
    }

    void Asset::BindClass(lua_State* L)
    {
        auto t = Lua::Class<Asset>(L, "AssetClass", Lua::Bases<Object>());
        t.ReadOnly("path", [](const Asset& a) { return a.path; });
        t.Property("name", [](const Asset& a) { return a.name; }, [](Asset& a, const WString& n) { a.name = n; });
        t.Property("extra", [](const Asset& a) { return a.extra; },
                   [](Asset& a, std::shared_ptr<Object> o) { a.extra = std::move(o); });
        t.Method("Reload", [](Asset& a, std::optional<int> flags) { return a.Reload(flags.value_or(0)); });
        t.Method("SetPath", [](Asset& a, const WString& p, std::optional<WString> packagepath) {
            a.SetPath(p, packagepath.value_or(WString()));
        });
        t.Method("Copy", [](Asset& a) { return a.Copy(); });
        t.Method("debug", [](const Asset& a, Lua::ThisState ts) { return a.debug(ts); });
        t.Method("Save", [](Asset& a, const WString& p, std::optional<int> flags) { return a.Save(p, flags.value_or(0)); });

        Lua::SetGlobal(L, "FindCachedAsset", [](const WString& p) { return FindCachedAsset(p); });
        for (auto [name, value] : {std::pair{"LOAD_DEFAULT", LOAD_DEFAULT}, {"LOAD_UNMANAGED", LOAD_UNMANAGED},
                                   {"LOAD_QUIET", LOAD_QUIET}, {"LOAD_SKIP_SCRIPTS", LOAD_SKIP_SCRIPTS},
                                   {"LOAD_SKIP_START_CALL", LOAD_SKIP_START_CALL}, {"LOAD_SKIP_TEXTURES", LOAD_SKIP_TEXTURES},
                                   {"LOAD_DUMP_INFO", LOAD_DUMP_INFO}, {"LOAD_NO_OVERRIDE", LOAD_NO_OVERRIDE},
                                   {"LOAD_MIPCHAIN", LOAD_MIPCHAIN}})
            Lua::SetGlobal(L, name, static_cast<int>(value));
        for (auto [name, value] : {std::pair{"SAVE_DEFAULT", SAVE_DEFAULT}, {"SAVE_QUIET", SAVE_QUIET},
                                   {"SAVE_BUILD_MIPMAPS", SAVE_BUILD_MIPMAPS}, {"SAVE_ASCII", SAVE_ASCII},
                                   {"SAVE_SKIP_MESHES", SAVE_SKIP_MESHES}, {"SAVE_WORLDPROPERTIES", SAVE_WORLDPROPERTIES},
                                   {"SAVE_NAVMESHES", SAVE_NAVMESHES}})
            Lua::SetGlobal(L, name, static_cast<int>(value));
    }
}
