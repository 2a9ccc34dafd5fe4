// Render octree nodes: the child grid, the descendant query, and what reaches their culling
// twins and the culling world through the culling thread.
#include "RenderTestSupport.h"

#include <chrono>
#include <future>
#include <thread>

#include "Culling/CullingNode.h"
#include "Culling/CullingOctreeNode.h"
#include "Culling/CullingWorld.h"
#include "Render/RenderOctreeNode.h"
#include "Render/RenderWorld.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    class RenderOctreeNodeTest : public RenderTest
    {
    protected:
        // The node comes back before Initialize has run on the rendering thread. Commands queued
        // afterwards run behind it and so find the node initialised.
        static std::shared_ptr<Render::RenderOctreeNode> Node()
        {
            auto n = std::make_shared<Render::RenderOctreeNode>();
            Queue([n] { n->Initialize(); });
            return n;
        }
    };
}

TEST_F(RenderOctreeNodeTest, ChildrenLandInTheirGridEntriesAndTheLaterOfTwoAtOnePlaceStays)
{
    auto root = Node();
    // The entry is x * 4 + y * 2 + z: position (1, 0, 1) gives 4 + 0 + 1 = 5.
    struct Case
    {
        int x, y, z, entry;
    } cases[] = {{0, 0, 0, 0}, {0, 0, 1, 1}, {0, 1, 0, 2}, {1, 0, 0, 4}, {1, 0, 1, 5}, {1, 1, 1, 7}};
    for (const auto& c : cases)
    {
        auto child = Node();
        OnRenderThread([root, child, c] {
            child->SetBounds(Aabb(Vec3(float(c.x)), Vec3(float(c.x + 1))));
            root->SetChild(c.x, c.y, c.z, child);
            EXPECT_EQ(root->children[std::size_t(c.entry)], child) << c.entry;
        });
    }
    auto first = Node(), second = Node();
    // Watches whether the displaced node is let go: a strong reference left in the grid or on the
    // culling side would keep it from expiring.
    std::weak_ptr<Render::RenderOctreeNode> released = first;
    OnRenderThread([root, first, second] {
        // Both calls aim at entry 1 * 4 + 0 * 2 + 1 = 5, so the second has to displace the first.
        root->SetChild(1, 0, 1, first);
        root->SetChild(1, 0, 1, second);
        EXPECT_EQ(root->children[5], second);
        // Out of the grid: reported, nothing stored.
        root->SetChild(2, 0, 0, first);
        root->SetChild(0, -1, 0, first);
        for (auto& c : root->children) EXPECT_NE(c, first);
    });
    // The test's own reference has to go before the expiry check, or that check could not succeed.
    first.reset();
    auto twin = std::dynamic_pointer_cast<Culling::CullingOctreeNode>(root->cullingnode);
    ASSERT_NE(twin, nullptr);
    auto secondtwin = second->cullingnode;
    auto secondculling = std::dynamic_pointer_cast<Culling::CullingOctreeNode>(secondtwin);
    // The link is checked both ways: entry 5 of the parent's twin holds the second node's twin,
    // and that twin leads back to its render node.
    EXPECT_TRUE(OnCulling([twin, secondtwin, secondculling, second] {
        return twin->children[5] == secondtwin && secondculling->rendernode.lock() == second;
    }));
    EXPECT_TRUE(released.expired());
    EXPECT_TRUE(PrintedContains("Error: Octree child position out of range."));
}

TEST_F(RenderOctreeNodeTest, TheDescendantQueryIsTrueOnlyWithADescendantInStateZero)
{
    auto root = Node(), child = Node(), grandchild = Node();
    OnRenderThread([root, child, grandchild] {
        EXPECT_FALSE(root->QueryDescendants()) << "no children";
        root->SetChild(0, 1, 1, child);
        child->SetChild(1, 1, 0, grandchild);
        EXPECT_FALSE(root->QueryDescendants()) << "all -1";
        // The query looks below a node and leaves out the node itself: the grandchild's 0 answers
        // for root and child, but not for the grandchild.
        grandchild->state = 0;
        EXPECT_TRUE(root->QueryDescendants());
        EXPECT_TRUE(child->QueryDescendants());
        EXPECT_FALSE(grandchild->QueryDescendants());
        // State 1 counts no more than -1 does. With the 0 moved up to the child, root still finds
        // it, while the child has just the grandchild's 1 below it.
        grandchild->state = 1;
        child->state = 0;
        EXPECT_TRUE(root->QueryDescendants());
        EXPECT_FALSE(child->QueryDescendants());
    });
}

TEST_F(RenderOctreeNodeTest, BoundsContentsAndTheRootReachTheCullingSide)
{
    auto world = std::make_shared<Render::RenderWorld>();
    auto root = Node();
    auto member = std::make_shared<Culling::CullingNode>();
    std::vector<int> values{1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<std::list<std::shared_ptr<Render::CullingNodeLink>>> lists(5);
    lists[2].push_back(member);
    // These references are weak, so the local member has to outlive the check for lock() to return
    // it.
    std::list<std::weak_ptr<Render::CullingNodeLink>> members{member};
    Queue([world, root, values, lists, members] {
        world->SetOctree(root);
        world->Initialize();
        // A negative factor arrives on the culling side as 0, which the last condition below
        // checks.
        world->SetCullingFactor(-3.0f);
        root->SetBounds(Aabb(Vec3(-8.0f), Vec3(8.0f)));
        root->SetContents(values, lists, members);
    });
    auto cw = std::dynamic_pointer_cast<Culling::CullingWorld>(world->cullingworld);
    auto twin = std::dynamic_pointer_cast<Culling::CullingOctreeNode>(root->cullingnode);
    ASSERT_NE(cw, nullptr);
    ASSERT_NE(twin, nullptr);
    // One SetContents call has to leave contentsversion at 1, with the five lists in their places:
    // index 2 filled, the others empty.
    EXPECT_TRUE(OnCulling([cw, twin, values, member] {
        return cw->octree == twin && twin->contentsversion == 1 && twin->bounds.max.x == 8.0f && twin->values == values &&
               twin->lists.size() == 5 && twin->lists[2].size() == 1 && twin->lists[2].front() == member &&
               twin->members.front().lock() == member && cw->cullingfactor == 0.0f;
    }));
}
