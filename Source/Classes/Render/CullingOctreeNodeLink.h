// What a render octree node tells its culling twin (Culling::CullingOctreeNode derives from
// it). Queued on the culling thread manager; runs on the culling thread.
#pragma once
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Math/Aabb.h"

namespace Korvelund::Render
{
    class CullingNodeLink;
    class RenderOctreeNode;

    class CullingOctreeNodeLink : public Object
    {
    public:
        // The back reference to the render octree node (replaces an earlier one).
        virtual void SetRenderNode(std::weak_ptr<RenderOctreeNode> node) = 0;
        virtual void SetBounds(const Aabb& box) = 0;
        // x, y, z each 0 or 1 (others are ignored): entry x × 4 + y × 2 + z.
        virtual void SetChild(int x, int y, int z, std::shared_ptr<CullingOctreeNodeLink> child) = 0;
        // Eight values of the octree node, its five lists of culling nodes, and the culling
        // nodes of the entities registered in it.
        virtual void SetContents(std::vector<int> values,
                                 std::vector<std::list<std::shared_ptr<CullingNodeLink>>> lists,
                                 std::list<std::weak_ptr<CullingNodeLink>> members) = 0;
        // The contents sent last arrive again unchanged: what SetContents with a copy of them does.
        virtual void RepeatContents() {}

        static std::function<std::shared_ptr<CullingOctreeNodeLink>()>& Maker();
    };
}
