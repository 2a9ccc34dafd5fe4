// A light's mirror on the rendering thread: it keeps what the light sends and hands the
// descriptor on to the light's culling record. It writes no light record yet.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Render/CameraProjectionMode.h"
#include "Render/LightDescriptor.h"
#include "Render/RenderNode.h"

namespace Korvelund::Render
{
    class RenderWorld;
    class RenderTexture;

    // What the culling thread keeps of a light: the descriptor last forwarded and the count of
    // culling refreshes asked for.
    struct CullingLightRecord
    {
        Core::LightDescriptor descriptor;
        std::int32_t refreshes = 0;
        // A cascade's directional light.
        std::weak_ptr<RenderLight> ownerlight;
    };

    class RenderLight : public RenderNode
    {
    public:
        // Joins the render world as a light of the type.
        virtual void Initialize(std::shared_ptr<RenderWorld> world, int type);
        // Keeps a copy, its own render index kept, and forwards one to the culling record.
        virtual void SetDescriptor(const Core::LightDescriptor& descriptor);
        virtual void SetRange(float nearrange, float farrange);
        virtual void SetShadowmapSize(int size);
        virtual void SetProjectionMode(CameraProjectionMode mode);
        virtual void InvalidateShadows();
        virtual void RefreshCulling();

        std::int32_t lighttype = 0;
        Core::LightDescriptor descriptor;
        Vec2 range{0.1f, 5.0f};
        std::int32_t shadowmapsize = 0;
        CameraProjectionMode projectionmode = PROJECTION_PERSPECTIVE;
        // Shadow-map renders asked for since the light was made.
        std::int32_t shadowinvalidations = 0;
        CullingLightRecord culling;

        // Cascades and probes.
        // Appends a directional light's cascade and marks it as one.
        virtual void AddCascade(std::shared_ptr<RenderLight> cascade);
        virtual void InitializeProbe() {}
        // The probe's specular and diffuse cube maps.
        virtual void SetProbeTextures(std::shared_ptr<RenderTexture> specular, std::shared_ptr<RenderTexture> diffuse);
        std::vector<std::shared_ptr<RenderLight>> cascades;
        bool isCascade = false;
        std::shared_ptr<RenderTexture> probeTexture1;
        std::shared_ptr<RenderTexture> probeTexture2;
    };
}
