#include "Render/RenderLight.h"

#include "Render/CullingNodeLink.h"
#include "Render/RenderWorld.h"

namespace Korvelund::Render
{
    RenderLight::RenderLight()
    {
        cullingCamera.reset();
        cullingNode.reset();
        if (auto& maker = CullingNodeLink::Maker()) cullingNode = maker();
        recordUnits = 14;
        range.x = 0.0f;
        clearColor = Vec4(0.0f, 0.0f, 1.0f, 1.0f);
        clearMode = 2;
    }

    void RenderLight::Initialize(std::shared_ptr<RenderWorld> w, int type)
    {
        lighttype = type;
        SetWorld(std::move(w));
    }

    void RenderLight::SetDescriptor(const Core::LightDescriptor& d)
    {
        const std::int32_t kept = descriptor.renderindex;
        descriptor = d;
        descriptor.renderindex = kept;
        descriptor.owner = std::static_pointer_cast<RenderLight>(SharedFromThis());
        culling.descriptor = descriptor;
    }

    void RenderLight::SetRange(float nearrange, float farrange)
    {
        if (lighttype != 1) clearColor.y = farrange;
        RenderCamera::SetRange(nearrange, farrange);
    }

    void RenderLight::SetShadowmapSize(int size) { shadowmapsize = size; }

    void RenderLight::SetProjectionMode(CameraProjectionMode mode) { RenderCamera::SetProjectionMode(mode); }

    void RenderLight::InvalidateShadows() { ++shadowinvalidations; }

    void RenderLight::RefreshCulling() { ++culling.refreshes; }
}
