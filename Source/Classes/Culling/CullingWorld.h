// The culling thread's world: the octree root, the cameras that cull it, the culling factor
// and the background material. Runs on the culling thread.
#pragma once
#include <list>
#include <memory>

#include "Render/CullingWorldLink.h"

namespace Korvelund::Culling
{
    class CullingLight;
    class CullingNode;
    class CullingOctreeNode;

    class CullingWorld : public Render::CullingWorldLink
    {
    public:
        void SetOctree(std::shared_ptr<Render::CullingOctreeNodeLink> root) override;
        void SetCullingFactor(float factor) override;
        void SetBackgroundMaterial(std::shared_ptr<Render::CullingMaterialLink> material) override;

        std::shared_ptr<CullingOctreeNode> octree;
        // Camera nodes, appended by their initialisation.
        std::list<std::weak_ptr<CullingNode>> cameras;
        float cullingfactor = 0.0f;
        std::shared_ptr<Render::CullingMaterialLink> background;
        // Directional lights, entered by their descriptor; expired entries are dropped by the
        // camera passes.
        std::list<std::weak_ptr<CullingLight>> directionallights;
    };
}
