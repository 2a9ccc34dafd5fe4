// The state of the asset module: the cache of loaded assets by key.
#pragma once
#include <map>
#include <memory>
#include <string>

namespace Korvelund
{
    class Asset;
}

namespace Korvelund::Core
{
    class AssetCache
    {
    public:
        static AssetCache& Get();
        static const std::shared_ptr<AssetCache>& Shared();

        // Lower-case real path -> asset, guarded by AssetCacheMutex().
        std::map<std::u16string, std::weak_ptr<Asset>> assetcache;
    };
}
