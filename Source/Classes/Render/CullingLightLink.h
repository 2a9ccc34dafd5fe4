// What a render light tells its culling twin besides the node and camera operations
// (Culling::CullingLight implements all three; the culling layer sits above this one).
// Queued on the culling thread manager.
#pragma once
#include <functional>
#include <memory>

#include "Render/LightDescriptor.h"

namespace Korvelund::Render
{
    class CullingCameraLink;
    class CullingNodeLink;

    class CullingLightLink
    {
    public:
        virtual ~CullingLightLink() = default;
        virtual void SetDescriptor(const Core::LightDescriptor& descriptor) = 0;
        // Flags the shadow view for culling again.
        virtual void InvalidateShadows() = 0;
        virtual void SetVolume(std::shared_ptr<Core::ConvexHull> volume) = 0;
        // Another light adopts this one (a directional light's cascade).
        virtual void SetOwnerLight(std::shared_ptr<CullingLightLink> owner) = 0;
        virtual void SetStaticShadowsRendered() = 0;
        // A directional light's per-camera light: it lights `camera` alone, in place of `light`.
        virtual void SetCompanion(std::shared_ptr<CullingCameraLink> camera, std::shared_ptr<CullingLightLink> light) = 0;

        // How render lights make their twins: a node twin that also implements this interface
        // and the camera's (none without the culling layer; render lights then have no twin).
        static std::function<std::shared_ptr<CullingNodeLink>()>& Maker();
    };
}
