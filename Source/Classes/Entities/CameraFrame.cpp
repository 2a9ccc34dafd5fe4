// The world's per-frame camera work.
#include "Entities/Camera.h"
#include "World/World.h"

namespace Korvelund
{
    void World::SubmitCameras(const iVec2& size)
    {
        const bool resized = size.x != framebuffersize.x || size.y != framebuffersize.y;
        // Stored before the loop below because UpdateFrustum reads it back, through
        // FrustumTargetSize, for a camera with neither a viewport nor a render target.
        framebuffersize = size;
        // The strong references keep these cameras alive through both updates, which run after the
        // walk over the list has ended.
        std::vector<std::shared_ptr<Camera>> live;
        for (auto it = cameras.begin(); it != cameras.end();)
        {
            auto c = it->lock();
            if (!c)
            {
                it = cameras.erase(it);
                continue;
            }
            if (auto camera = std::dynamic_pointer_cast<Camera>(c)) live.push_back(std::move(camera));
            ++it;
        }
        for (auto& camera : live)
        {
            if (resized) camera->UpdateFrustum();
            camera->UpdateTiles();
        }
        // Emptied first, so a camera noted during the loop waits for the next call.
        auto changed = std::move(posteffectcameras);
        posteffectcameras.clear();
        for (auto& weak : changed)
            if (auto camera = std::dynamic_pointer_cast<Camera>(weak.lock())) camera->UpdatePostEffects();
    }
}
