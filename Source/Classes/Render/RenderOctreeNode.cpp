/*
 * Relays one octree node's shape and contents from the rendering thread to its culling twin: each
 * setter wraps its arguments in a closure that shares ownership of the twin and hands it to the
 * manager's culling queue. The child array is also kept on this side, where QueryDescendants walks
 * it and reads the `state` of the nodes it reaches. Without a twin the relays do nothing, while
 * SetChild still stores the child.
 */
#include "Render/RenderOctreeNode.h"

#include "Render/CullingNodeLink.h"
#include "Render/CullingOctreeNodeLink.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Render
{
    RenderOctreeNode::RenderOctreeNode()
    {
        if (auto& maker = CullingOctreeNodeLink::Maker()) cullingnode = maker();
    }

    void RenderOctreeNode::QueueCulling(std::function<void()> command)
    {
        if (!cullingnode) return;
        if (auto* m = RenderingThreadManager::Instance()) m->AddCullingCommand(std::move(command));
    }

    bool RenderOctreeNode::QueryDescendants()
    {
        // Depth first over the entries in order, without recursion.
        std::vector<RenderOctreeNode*> pending;
        // Pushed in reverse, so the stack pops entry 0 first.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (*it) pending.push_back(it->get());
        while (!pending.empty())
        {
            RenderOctreeNode* node = pending.back();
            pending.pop_back();
            // The starting node's own state is not tested, only those below it.
            if (node->state == 0) return true;
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                if (*it) pending.push_back(it->get());
        }
        return false;
    }

    void RenderOctreeNode::Initialize()
    {
        // Held weakly: the node is never released on the culling thread.
        std::weak_ptr<RenderOctreeNode> self = std::static_pointer_cast<RenderOctreeNode>(weak_from_this().lock());
        QueueCulling([twin = cullingnode, self] { twin->SetRenderNode(self); });
    }

    void RenderOctreeNode::SetBounds(const Aabb& box)
    {
        QueueCulling([twin = cullingnode, box] { twin->SetBounds(box); });
    }

    void RenderOctreeNode::SetChild(int x, int y, int z, std::shared_ptr<RenderOctreeNode> child)
    {
        if (x < 0 || x > 1 || y < 0 || y > 1 || z < 0 || z > 1)
        {
            if (auto* m = RenderingThreadManager::Instance()) m->AddMessage("Error: Octree child position out of range.");
            return;
        }
        // Example: (1, 0, 1) gives entry 4 + 0 + 1 = 5. A null child empties the entry and passes
        // a null twin on.
        children[std::size_t(x * 4 + y * 2 + z)] = child;
        QueueCulling([twin = cullingnode, x, y, z, node = child ? child->cullingnode : nullptr] { twin->SetChild(x, y, z, node); });
    }

    void RenderOctreeNode::SetContents(std::vector<int> values, std::vector<std::list<std::shared_ptr<CullingNodeLink>>> lists,
                                       std::list<std::weak_ptr<CullingNodeLink>> members)
    {
        // Mutable lets the closure move its captured containers into the twin, so it can deliver
        // them only once.
        QueueCulling([twin = cullingnode, values = std::move(values), lists = std::move(lists), members = std::move(members)]() mutable {
            twin->SetContents(std::move(values), std::move(lists), std::move(members));
        });
    }

    void RenderOctreeNode::RepeatContents()
    {
        QueueCulling([twin = cullingnode] { twin->RepeatContents(); });
    }
}
