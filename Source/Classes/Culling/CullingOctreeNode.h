// The culling thread's octree node: bounds, eight children and the contents its render
// relay sends. Runs on the culling thread.
#pragma once
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "Render/CullingOctreeNodeLink.h"

namespace Korvelund::Culling
{
    class CullingOctreeNode : public Render::CullingOctreeNodeLink
    {
    public:
        void SetRenderNode(std::weak_ptr<Render::RenderOctreeNode> node) override;
        void SetBounds(const Aabb& box) override;
        void SetChild(int x, int y, int z, std::shared_ptr<Render::CullingOctreeNodeLink> child) override;
        void SetContents(std::vector<int> values,
                         std::vector<std::list<std::shared_ptr<Render::CullingNodeLink>>> lists,
                         std::list<std::weak_ptr<Render::CullingNodeLink>> members) override;
        void RepeatContents() override;
        // Marks the cell's cached batches for a rebuild (a member's shadow flag changed).
        virtual void Invalidate();

        std::weak_ptr<Render::RenderOctreeNode> rendernode;
        Aabb bounds;
        std::array<std::shared_ptr<CullingOctreeNode>, 8> children;
        std::vector<int> values;
        std::vector<std::list<std::shared_ptr<Render::CullingNodeLink>>> lists;
        std::list<std::weak_ptr<Render::CullingNodeLink>> members;
        bool invalidated = false;
        // SetContents calls so far.
        std::uint64_t contentsversion = 0;
    };
}
