/*
 * Creates missing shadow maps and settles whether a light's shadows are prepared this frame. One
 * process-wide counter holds the cycle; the overloads without a cycle argument read it and forward
 * to those with one. PrepareLightShadows turns away a light without maps, so CreateLightShadowMaps
 * belongs ahead of it in the frame.
 */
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
        // By index: making maps adds no light to the list.
        for (std::size_t i = 0; i < world.lights.size(); ++i)
        {
            auto light = world.lights[i].lock();
            if (!light || light->removed || light->lighttype == 1 || !light->castShadows) continue;
            if (!light->HasShadowMaps()) light->CreateShadowMaps();
        }
    }

    namespace
    {
        // Rendering thread only; atomic for looks from other threads.
        std::atomic<std::int32_t> cycle{1};
    }

    void AdvanceShadowCycle()
    {
        const std::int32_t c = cycle.load(std::memory_order_relaxed);
        // A plain load and store rather than an atomic increment is enough with a single writing
        // thread. From 3 the counter returns to 1, so it is never 0, the phase that does not wait.
        cycle.store(c >= 3 ? 1 : c + 1, std::memory_order_relaxed);
    }

    std::int32_t ShadowCycle() { return cycle.load(std::memory_order_relaxed); }

    bool ShadowsWaitThisFrame(const RenderingThreadManager& manager, const RenderLight& light)
    {
        return ShadowsWaitThisFrame(manager, light, ShadowCycle());
    }

    bool PrepareLightShadows(const RenderingThreadManager& manager, RenderCamera& entry)
    {
        return PrepareLightShadows(manager, entry, ShadowCycle());
    }

    bool ShadowsWaitThisFrame(const RenderingThreadManager& manager, const RenderLight& light, int shadowcycle)
    {
        // With cycle 2, phases 0 and 2 go on while 1 and 3 wait. A phase above 3 would match no
        // value of the counter.
        return !manager.singlethreaded && light.shadowPhase > 0 && light.shadowPhase != shadowcycle;
    }

    bool PrepareLightShadows(const RenderingThreadManager& manager, RenderCamera& entry, int shadowcycle)
    {
        auto* light = dynamic_cast<RenderLight*>(&entry);
        if (!light) return true;
        if (ShadowsWaitThisFrame(manager, *light, shadowcycle) || !light->HasShadowMaps()) return false;
        // Written only once the light is sure to go on: a waiting light keeps the matrix and range
        // of the last frame it was prepared in.
        light->shadowMatrix = light->renderMatrix;
        if (light->lighttype == 2 || light->lighttype == 4) light->shadowMatrix = light->renderMatrix.Inverse();
        light->shadowRange = light->descriptor.range;
        return true;
    }
}
