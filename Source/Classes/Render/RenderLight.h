// A light's mirror on the rendering thread: a render camera (the light looks at the scene from
// its own position for its shadow maps) that keeps what the light sends and hands the descriptor
// on to the light's culling record. It writes no light record yet.
#pragma once
#include <cstdint>
#include <memory>

#include "Render/CameraProjectionMode.h"
#include "Render/LightDescriptor.h"
#include "Render/RenderCamera.h"

namespace Korvelund::Render
{
    class RenderWorld;

    // What the culling thread keeps of a light: the descriptor last forwarded and the count of
    // culling refreshes asked for.
    struct CullingLightRecord
    {
        Core::LightDescriptor descriptor;
        std::int32_t refreshes = 0;
    };

    class RenderLight : public RenderCamera
    {
    public:
        // A node twin in place of the camera's (a light is no camera of the culling world);
        // 14 record units, near range 0, clear colour (0, 0, 1, 1), depth clears only.
        RenderLight();

        using RenderCamera::Initialize;
        // Joins the render world as a light of the type (not its camera list).
        virtual void Initialize(std::shared_ptr<RenderWorld> world, int type);
        // Keeps a copy, its own render index kept, and forwards one to the culling record.
        virtual void SetDescriptor(const Core::LightDescriptor& descriptor);
        // The far range also goes into the clear colour's green (not for probes).
        void SetRange(float nearrange, float farrange) override;
        virtual void SetShadowmapSize(int size);
        void SetProjectionMode(CameraProjectionMode mode) override;
        virtual void InvalidateShadows();
        virtual void RefreshCulling();
        // Lights have no post effects and no tessellation of their own.
        void SetPostEffects(const std::vector<std::shared_ptr<RenderPostEffect>>& effects, const std::vector<bool>& enabled) override {}
        void AddPostEffect(std::shared_ptr<RenderPostEffect> effect) override {}
        void SetTessellation(float value) override {}

        std::int32_t lighttype = 0;
        Core::LightDescriptor descriptor;
        std::int32_t shadowmapsize = 0;
        // Shadow-map renders asked for since the light was made.
        std::int32_t shadowinvalidations = 0;
        CullingLightRecord culling;
    };
}
