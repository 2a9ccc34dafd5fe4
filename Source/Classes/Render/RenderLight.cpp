#include "Render/RenderLight.h"

#include "Render/CullingCameraLink.h"
#include "Render/CullingLightLink.h"
#include "Render/CullingNodeLink.h"
#include "Render/RenderWorld.h"

namespace Korvelund::Render
{
    std::function<std::shared_ptr<CullingNodeLink>()>& CullingLightLink::Maker()
    {
        static auto* maker = new std::function<std::shared_ptr<CullingNodeLink>()>();
        return *maker;
    }

    RenderLight::RenderLight()
    {
        cullingCamera.reset();
        cullingNode.reset();
        if (auto& maker = CullingLightLink::Maker())
        {
            auto twin = maker();
            cullingLight = std::dynamic_pointer_cast<CullingLightLink>(twin);
            cullingCamera = std::dynamic_pointer_cast<CullingCameraLink>(twin);
            if (cullingLight && cullingCamera) cullingNode = std::move(twin);
            else cullingLight.reset(), cullingCamera.reset();
        }
        else if (auto& nodemaker = CullingNodeLink::Maker())
            cullingNode = nodemaker();
        if (cullingNode) cullingNode->id = index;
        recordUnits = 14;
        range.x = 0.0f;
        clearColor = Vec4(0.0f, 0.0f, 1.0f, 1.0f);
        clearMode = 2;
    }

    void RenderLight::Initialize(std::shared_ptr<RenderWorld> w, int type)
    {
        lighttype = type;
        if (type == 1)
        {
            clearColor = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
            InitializeProbe();
        }
        // Direct writes, before the twin joins a culling world.
        if (cullingCamera) cullingCamera->SetRenderCamera(std::static_pointer_cast<RenderCamera>(SharedFromThis()));
        SetWorld(std::move(w));
    }

    void RenderLight::SetDescriptor(const Core::LightDescriptor& d)
    {
        const std::int32_t kept = descriptor.renderindex;
        descriptor = d;
        descriptor.renderindex = kept;
        descriptor.owner = std::static_pointer_cast<RenderLight>(SharedFromThis());
        culling.descriptor = descriptor;
        if (cullingLight) QueueCulling([twin = cullingLight, d = descriptor] { twin->SetDescriptor(d); });
    }

    void RenderLight::SetRange(float nearrange, float farrange)
    {
        if (lighttype != 1) clearColor.y = farrange;
        RenderCamera::SetRange(nearrange, farrange);
    }

    void RenderLight::SetShadowmapSize(int size) { shadowmapsize = size; }

    void RenderLight::SetProjectionMode(CameraProjectionMode mode) { RenderCamera::SetProjectionMode(mode); }

    void RenderLight::InvalidateShadows()
    {
        ++shadowinvalidations;
        if (cullingLight) QueueCulling([twin = cullingLight] { twin->InvalidateShadows(); });
    }

    void RenderLight::RefreshCulling()
    {
        ++culling.refreshes;
        if (cullingLight) QueueCulling([twin = cullingLight] { twin->InvalidateShadows(); });
    }
}
