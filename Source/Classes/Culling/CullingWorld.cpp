/*
 * Holds the world state that the setters hand over and runs the camera loop of a pass. Cull makes
 * a fresh list, lets each eligible camera add to it in turn, then gathers the messages once all
 * cameras are done.
 */
#include "Culling/CullingWorld.h"

#include "Culling/CullingBuffer.h"
#include "Culling/CullingCamera.h"
#include "Culling/CullingMaterial.h"
#include "Culling/CullingOctreeNode.h"
#include "Culling/VisibilityList.h"

namespace Korvelund::Culling
{
    void CullingWorld::SetOctree(std::shared_ptr<Render::CullingOctreeNodeLink> root)
    {
        // A root of another type casts to null and so clears the octree.
        octree = std::dynamic_pointer_cast<CullingOctreeNode>(root);
    }

    void CullingWorld::SetCullingFactor(float factor) { cullingfactor = factor; }

    void CullingWorld::SetBackgroundMaterial(std::shared_ptr<Render::CullingMaterialLink> material)
    {
        SetSkyMaterial(std::dynamic_pointer_cast<CullingMaterial>(material));
    }

    void CullingWorld::SetSkyMaterial(std::shared_ptr<CullingMaterial> material) { skymaterial = std::move(material); }

    void CullingWorld::SetTessellation(float value) { tessellation = value; }

    void CullingWorld::AddWorld(std::shared_ptr<CullingWorld> world) { extraworlds.push_back(std::move(world)); }

    std::shared_ptr<VisibilityList> CullingWorld::Cull(std::shared_ptr<CullingBuffer> buffer, std::shared_ptr<CullingWorld> target)
    {
        auto self = std::static_pointer_cast<CullingWorld>(SharedFromThis());
        // Target decides only which world keeps the list; the cameras and the world reference
        // still come from this one.
        CullingWorld& owner = target ? *target : *this;
        owner.visibilitylist.reset();
        auto list = std::make_shared<VisibilityList>();
        // Stored before the cameras run, so that a caller catching an exception from one of them
        // can still reach the partial list.
        owner.visibilitylist = list;
        list->buffer = buffer;
        list->worldreference = worldreference;
        for (auto it = cameras.begin(); it != cameras.end();)
        {
            auto node = it->lock();
            if (!node)
            {
                it = cameras.erase(it);
                continue;
            }
            // Advanced before the skips below, since each continue would otherwise meet the same
            // camera again.
            ++it;
            auto camera = std::dynamic_pointer_cast<CullingCamera>(node);
            // A light's shadow views are culled by the camera pass, not here.
            if (!camera || camera->AsLight()) continue;
            if (camera->projectionmode != 1 && camera->projectionmode != 2) continue;
            if (camera->IsHidden()) continue;
            // A camera's own render target wins over the pass's buffer, so such a camera is culled
            // even when buffer is null.
            std::shared_ptr<CullingBuffer> drawtarget = camera->rendertarget ? camera->rendertarget : buffer;
            if (!drawtarget) continue;
            const iVec2 remembered = drawtarget->size;
            if (camera->viewportset)
                drawtarget->size = iVec2(static_cast<int>(camera->viewport.z), static_cast<int>(camera->viewport.w));
            // No area to project onto: the frustum and the light grid would divide by zero.
            if (drawtarget->size.x > 0 && drawtarget->size.y > 0) camera->Cull(self, drawtarget, *list);
            // Cameras can share this buffer: after a 640 by 360 viewport on a 1920 by 1080 buffer,
            // the next camera without a viewport must find 1920 by 1080 again.
            drawtarget->size = remembered;
        }
        list->GatherMessages();
        return list;
    }
}
