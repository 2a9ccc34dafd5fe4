#include "Render/LightFrame.h"

#include <algorithm>
#include <atomic>

#include "Render/Device.h"
#include "Render/RenderLight.h"
#include "Render/RenderWorld.h"
#include "Render/RenderingThreadManager.h"
#include "Render/ShadowMapSize.h"

namespace Korvelund::Render
{
    void CreateLightShadowMaps(RenderWorld& world)
    {
        // The main thread's size rule clamps to what the driver takes, once it is known.
        if (auto* device = RenderingThreadManager::ActiveDevice())
            if (device->Caps().maxtexturesize > 0)
                DriverMaxMapSize().store(device->Caps().maxtexturesize, std::memory_order_relaxed);
        std::erase_if(world.lights, [](const std::weak_ptr<RenderLight>& l) { return l.expired(); });
        // Copied: making maps may not change the list, but a light's removal might.
        const auto lights = world.lights;
        for (const auto& weak : lights)
        {
            auto light = weak.lock();
            if (!light || light->removed || light->lighttype == 1 || !light->castShadows) continue;
            if (!light->HasShadowMaps()) light->CreateShadowMaps();
        }
    }

    bool ShadowsWaitThisFrame(const RenderingThreadManager& manager, const RenderLight& light, int shadowcycle)
    {
        return !manager.singlethreaded && light.shadowPhase > 0 && light.shadowPhase != shadowcycle;
    }

    bool PrepareLightShadows(const RenderingThreadManager& manager, RenderCamera& entry, int shadowcycle)
    {
        auto* light = dynamic_cast<RenderLight*>(&entry);
        if (!light) return true;
        if (ShadowsWaitThisFrame(manager, *light, shadowcycle) || !light->HasShadowMaps()) return false;
        light->shadowMatrix = light->renderMatrix;
        if (light->lighttype == 2 || light->lighttype == 4) light->shadowMatrix = light->renderMatrix.Inverse();
        light->shadowRange = light->descriptor.range;
        return true;
    }
}
