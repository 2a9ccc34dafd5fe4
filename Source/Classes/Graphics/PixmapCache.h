// The state of the pixmap module: the cache of LoadPixmap by lower-case real path, the
// texture readers of the load chain, and the switch of the direct buffer routes.
#pragma once
#include <map>
#include <memory>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Graphics/Pixmap.h"

namespace Korvelund::Core
{
    class PixmapCache
    {
    public:
        static PixmapCache& Get();
        static const std::shared_ptr<PixmapCache>& Shared();

        struct Reader
        {
            std::string name;
            PixmapReader read;
            bool alsoforstreams = false;
        };

        // Guards pixmapcache and readers.
        std::mutex mutex;
        std::map<std::u16string, std::weak_ptr<Pixmap>> pixmapcache;
        std::vector<Reader> readers;
        // Off, every operation takes the pixel-by-pixel route (the reference of the direct routes).
        std::atomic<bool> directroutes = true;
    };
}
