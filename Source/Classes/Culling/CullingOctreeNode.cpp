#include "Culling/CullingOctreeNode.h"

namespace Korvelund::Culling
{
    void CullingOctreeNode::SetRenderNode(std::weak_ptr<Render::RenderOctreeNode> node) { rendernode = std::move(node); }

    void CullingOctreeNode::SetBounds(const Aabb& box) { bounds = box; }

    void CullingOctreeNode::SetChild(int x, int y, int z, std::shared_ptr<Render::CullingOctreeNodeLink> child)
    {
        if (x < 0 || x > 1 || y < 0 || y > 1 || z < 0 || z > 1) return;
        children[std::size_t(x * 4 + y * 2 + z)] = std::dynamic_pointer_cast<CullingOctreeNode>(child);
    }

    void CullingOctreeNode::SetContents(std::vector<int> v, std::vector<std::list<std::shared_ptr<Render::CullingNodeLink>>> l,
                                        std::list<std::weak_ptr<Render::CullingNodeLink>> m)
    {
        values = std::move(v);
        lists = std::move(l);
        members = std::move(m);
        ++contentsversion;
        invalidated = true;
    }

    void CullingOctreeNode::RepeatContents()
    {
        ++contentsversion;
        invalidated = true;
    }

    void CullingOctreeNode::Invalidate() { invalidated = true; }
}
