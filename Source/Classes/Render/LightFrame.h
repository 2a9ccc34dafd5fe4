// The rendering thread's per-frame light steps, called from the frame: shadow maps for the
// lights that have none at the start of a frame, and the light branch of the camera update
// (which lights prepare shadows this frame, with the matrix and range they keep for the shadow
// pass). The shadow cycle (1, 2, 3, 1, ...) spreads shadow updates over three frames.
#pragma once
#include <cstdint>

namespace Korvelund::Render
{
    class RenderCamera;
    class RenderLight;
    class RenderWorld;
    class RenderingThreadManager;

    // CreateShadowMaps for every live shadowed light of the world that has no shadow maps
    // (probes excepted); lights left unshadowed try again.
    void CreateLightShadowMaps(RenderWorld& world);
    // The frame's shadow cycle: 1, 2, 3, 1, ... (advanced once per frame that has a list).
    void AdvanceShadowCycle();
    std::int32_t ShadowCycle();
    // Multithreaded frames spread shadow updates over three frames: a light whose phase is above
    // 0 and differs from the shadow cycle (the frame's when not given) waits.
    bool ShadowsWaitThisFrame(const RenderingThreadManager& manager, const RenderLight& light, int shadowcycle);
    bool ShadowsWaitThisFrame(const RenderingThreadManager& manager, const RenderLight& light);
    // The light branch of the camera update for one entry: false when the entry is a light that
    // skips this frame (its phase waits, or it has no shadow maps); a light that goes on keeps
    // its matrix (inverted for spot and box lights) and range for the shadow pass. True for
    // entries that are no lights.
    bool PrepareLightShadows(const RenderingThreadManager& manager, RenderCamera& entry, int shadowcycle);
    bool PrepareLightShadows(const RenderingThreadManager& manager, RenderCamera& entry);
}
