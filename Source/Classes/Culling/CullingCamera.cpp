#include "Culling/CullingCamera.h"

#include "Culling/CullingBuffer.h"
#include "Culling/CullingThreadManager.h"
#include "Culling/CullingWorld.h"
#include "Culling/VisibilityList.h"

namespace Korvelund::Culling
{
    void CullingCamera::SetWorld(std::shared_ptr<Render::CullingWorldLink> value)
    {
        CullingNode::SetWorld(value);
        if (auto w = world.lock()) w->cameras.push_back(std::static_pointer_cast<CullingNode>(SharedFromThis()));
    }

    void CullingCamera::SetRenderTarget(std::shared_ptr<Object> buffer)
    {
        rendertarget = std::dynamic_pointer_cast<CullingBuffer>(buffer);
    }

    void CullingCamera::SetViewport(int x, int y, int width, int height)
    {
        if (x == 0 && y == 0 && width == 0 && height == 0)
        {
            viewportset = false;
            return;
        }
        viewport = Vec4(float(x), float(y), float(width), float(height));
        viewportset = true;
    }

    std::shared_ptr<CameraVisibilityList> CullingCamera::Cull(const std::shared_ptr<CullingWorld>&,
                                                              const std::shared_ptr<CullingBuffer>&, VisibilityList& list)
    {
        auto key = rendercamera.lock();
        auto& entry = list.cameralists[key];
        if (!entry)
        {
            auto* manager = CullingThreadManager::Instance();
            entry = manager ? manager->NewCameraVisibilityList() : std::make_shared<CameraVisibilityList>();
        }
        entry->Reset();
        entry->inverseview = matrix.Inverse();
        entry->rendermode = rendermode;
        entry->tessellation = tessellation;
        entry->clustergrid = clustergrid;
        return entry;
    }
}
