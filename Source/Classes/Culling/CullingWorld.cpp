#include "Culling/CullingWorld.h"

#include "Culling/CullingOctreeNode.h"

namespace Korvelund::Culling
{
    void CullingWorld::SetOctree(std::shared_ptr<Render::CullingOctreeNodeLink> root)
    {
        octree = std::dynamic_pointer_cast<CullingOctreeNode>(root);
    }

    void CullingWorld::SetCullingFactor(float factor) { cullingfactor = factor; }

    void CullingWorld::SetBackgroundMaterial(std::shared_ptr<Render::CullingMaterialLink> material) { background = std::move(material); }
}
