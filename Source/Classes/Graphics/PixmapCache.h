// The state of the pixmap module: the cache of LoadPixmap by path and the switch of the
// direct buffer routes.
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

        // Guards pixmapcache.
        std::mutex mutex;
        std::map<std::u16string, std::weak_ptr<Pixmap>> pixmapcache;
        // Off, every operation takes the pixel-by-pixel route (the reference of the direct routes).
        std::atomic<bool> directroutes = true;
    };
}
