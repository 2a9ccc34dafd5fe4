#include "Render/RenderLight.h"

#include "Render/RenderWorld.h"

namespace Korvelund::Render
{
    void RenderLight::Initialize(std::shared_ptr<RenderWorld> w, int type)
    {
        lighttype = type;
        if (type == 1) InitializeProbe();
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

    void RenderLight::SetRange(float nearrange, float farrange) { range = Vec2(nearrange, farrange); }

    void RenderLight::SetShadowmapSize(int size) { shadowmapsize = size; }

    void RenderLight::SetProjectionMode(CameraProjectionMode mode) { projectionmode = mode; }

    void RenderLight::InvalidateShadows() { ++shadowinvalidations; }

    void RenderLight::RefreshCulling() { ++culling.refreshes; }
}
