// A light's mirror on the rendering thread: a render camera (the light looks at the scene from
// its own position for its shadow maps) that keeps what the light sends and hands the descriptor
// on to the light's culling record. It writes no light record yet.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Render/CameraProjectionMode.h"
#include "Render/LightDescriptor.h"
#include "Render/RenderCamera.h"

namespace Korvelund::Render
{
    class CullingLightLink;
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
        // The culling twin of the camera a per-camera light or cascade follows.
        std::weak_ptr<CullingCameraLink> camera;
    };

    class RenderLight : public RenderCamera
    {
    public:
        // A light twin in place of the camera's (a light is no camera of the culling world);
        // 14 record units, near range 0, clear colour (0, 0, 1, 1), depth clears only.
        RenderLight();

        using RenderCamera::Initialize;
        // Joins the render world as a light of the type (not its camera list).
        virtual void Initialize(std::shared_ptr<RenderWorld> world, int type);
        // Keeps a copy, its own render index kept, and forwards one to the culling record and
        // the culling twin.
        virtual void SetDescriptor(const Core::LightDescriptor& descriptor);
        // The far range also goes into the clear colour's green (not for probes).
        void SetRange(float nearrange, float farrange) override;
        virtual void SetShadowmapSize(int size);
        void SetProjectionMode(CameraProjectionMode mode) override;
        // Both flag the culling twin's shadow view for culling again.
        virtual void InvalidateShadows();
        virtual void RefreshCulling();
        // Lights have no post effects and no tessellation of their own.
        void SetPostEffects(const std::vector<std::shared_ptr<RenderPostEffect>>& effects, const std::vector<bool>& enabled) override {}
        void AddPostEffect(std::shared_ptr<RenderPostEffect> effect) override {}
        void SetTessellation(float value) override {}

        std::int32_t lighttype = 0;
        Core::LightDescriptor descriptor;
        // The twin's light side (the same object as cullingNode); null without a culling layer.
        std::shared_ptr<CullingLightLink> cullingLight;
        std::int32_t shadowmapsize = 0;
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
        // The camera that a per-camera light and its cascades follow; its culling twin goes to
        // the culling record.
        virtual void FollowCamera(std::shared_ptr<RenderCamera> camera);
        std::weak_ptr<RenderCamera> followedCamera;
    };
}
