// The culling thread's world: the cameras that cull it, the lights that reach everywhere, the
// sky material, the view-range limits, the tessellation setting and the octree root. Cull is
// the top of a culling pass. Runs on the culling thread.
#pragma once
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "Render/CullingWorldLink.h"

namespace Korvelund::Culling
{
    class CullingBuffer;
    class CullingLight;
    class CullingMaterial;
    class CullingNode;
    class CullingOctreeNode;
    class VisibilityList;

    class CullingWorld : public Render::CullingWorldLink
    {
    public:
        void SetOctree(std::shared_ptr<Render::CullingOctreeNodeLink> root) override;
        void SetCullingFactor(float factor) override;
        // The sky material; a material that is no culling material clears it.
        void SetBackgroundMaterial(std::shared_ptr<Render::CullingMaterialLink> material) override;
        void SetTessellation(float value) override;
        void SetWorldReference(std::weak_ptr<Object> world) override { worldreference = std::move(world); }
        virtual void SetSkyMaterial(std::shared_ptr<CullingMaterial> material);
        virtual void AddWorld(std::shared_ptr<CullingWorld> world);
        // One pass: a new visibility list (the owner's, target's when given, else this world's)
        // for the buffer, filled by every camera of the world in the order attached. Cameras
        // that expired leave the list; lights, projection 0, hidden cameras and cameras whose
        // target has no area are skipped. A camera with a viewport of its own is culled at the
        // viewport's size (truncated); the target's size is restored after it.
        virtual std::shared_ptr<VisibilityList> Cull(std::shared_ptr<CullingBuffer> buffer,
                                                     std::shared_ptr<CullingWorld> target);

        std::shared_ptr<CullingMaterial> skymaterial;
        // Directional lights (appended by the lights themselves; the camera pass prunes them).
        std::list<std::weak_ptr<CullingLight>> globallights;
        std::weak_ptr<Object> worldreference;
        std::int64_t values[2] = {0, 0};
        // Distance limits of the view-range classes 0, 1, 2 (the fourth gives way to the camera's far range).
        std::array<double, 4> viewrangelimits{15.0, 30.0, 100.0, 1000.0};
        // Cameras (not lights) in the order attached; CullingCamera::SetWorld appends.
        std::list<std::weak_ptr<CullingNode>> cameras;
        std::list<std::weak_ptr<Object>> objectlist;
        std::int64_t morevalues[2] = {0, 0};
        float tessellation = 0.0f;
        std::shared_ptr<VisibilityList> visibilitylist;
        std::shared_ptr<CullingOctreeNode> octree;
        std::vector<std::shared_ptr<CullingWorld>> extraworlds;
        float cullingfactor = 0.0f;
    };
}
