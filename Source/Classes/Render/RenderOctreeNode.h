// The rendering thread's relay of one octree node of a world: it keeps the tree shape and its
// culling twin, and passes bounds, child links and contents to the culling thread. Main thread
// (Core::OctreeNode): make it with std::make_shared<Render::RenderOctreeNode>() and queue
// Initialize before anything else; for a new child queue the child's SetBounds, then the
// parent's SetChild; SetContents when the node's contents changed. Queue through
// RenderingThreadManager::AddCommand; everything runs on the rendering thread.
#pragma once
#include <array>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Math/Aabb.h"

namespace Korvelund::Render
{
    class CullingNodeLink;
    class CullingOctreeNodeLink;

    class RenderOctreeNode : public Object
    {
    public:
        // Makes the culling twin (when the culling layer gave a maker).
        RenderOctreeNode();
        RenderOctreeNode(const RenderOctreeNode&) = delete;
        RenderOctreeNode& operator=(const RenderOctreeNode&) = delete;

        // True when a child has `state` 0 or answers true itself (children in entry order).
        virtual bool QueryDescendants();
        // Gives the culling twin its back reference to this node.
        virtual void Initialize();
        virtual void SetBounds(const Aabb& box);
        // x, y, z each 0 or 1: stores the child in entry x × 4 + y × 2 + z (releasing the one
        // before) and links the culling twins. Other positions report an error and change nothing.
        virtual void SetChild(int x, int y, int z, std::shared_ptr<RenderOctreeNode> child);
        // Relays the contents to the culling twin; keeps nothing.
        virtual void SetContents(std::vector<int> values,
                                 std::vector<std::list<std::shared_ptr<CullingNodeLink>>> lists,
                                 std::list<std::weak_ptr<CullingNodeLink>> members);
        // Relays that the contents sent last stand again.
        virtual void RepeatContents();

        std::shared_ptr<CullingOctreeNodeLink> cullingnode;
        // -1 at construction; set by the culling results of the render passes.
        int state = -1;
        std::array<std::shared_ptr<RenderOctreeNode>, 8> children;

    private:
        void QueueCulling(std::function<void()> command);
    };
}
