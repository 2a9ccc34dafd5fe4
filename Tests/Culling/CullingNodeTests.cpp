// Culling nodes, octree nodes and worlds as the render side's commands leave them: the
// previous transform, hiding through ancestors, the children lists, occlusion states, IDs.
#include <gtest/gtest.h>

#include "Culling/CullingNode.h"
#include "Culling/CullingOctreeNode.h"
#include "Culling/CullingWorld.h"
#include "Engine/IDSystem.h"

using namespace Korvelund;

namespace
{
    using NodePtr = std::shared_ptr<Culling::CullingNode>;

    Mat4 At(float x)
    {
        Mat4 m;
        m.t = Vec4(x, 0.0f, 0.0f, 1.0f);
        return m;
    }

    // A node whose culling frame the test sets.
    class FramedNode : public Culling::CullingNode
    {
    public:
        std::int64_t frame = 10;

    protected:
        std::int64_t CurrentFrame() const override { return frame; }
    };
}

TEST(CullingNodeTest, TwoMovesInOneFrameKeepThePreviousTransformOfBeforeTheFirst)
{
    auto n = std::make_shared<FramedNode>();
    n->SetMatrix(At(1.0f), true);
    n->frame = 11;
    n->SetMatrix(At(2.0f), true);
    n->SetMatrix(At(3.0f), true);
    EXPECT_EQ(n->previousmatrix.t.x, 1.0f);
    EXPECT_EQ(n->previousposition.x, 1.0f);
    EXPECT_EQ(n->position.x, 3.0f);
    EXPECT_FALSE(n->WasMovedLastPass());
    n->frame = 12;
    EXPECT_TRUE(n->WasMovedLastPass());
    n->SyncPreviousTransform();
    EXPECT_EQ(n->previousmatrix.t.x, 1.0f) << "moved in the last pass: kept";
    n->frame = 13;
    n->SyncPreviousTransform();
    EXPECT_EQ(n->previousmatrix.t.x, 3.0f) << "still for a frame: previous equals current";

    // Without keeping: counts as moved now, the previous transform untouched.
    n->SetMatrix(At(9.0f), false);
    EXPECT_EQ(n->previousmatrix.t.x, 3.0f);
    n->frame = 13;
    EXPECT_EQ(n->previousframe, 12);
    EXPECT_TRUE(n->WasMovedLastPass());
}

TEST(CullingNodeTest, ParentsChildrenAndHiding)
{
    NodePtr parent = std::make_shared<Culling::CullingNode>(), child = std::make_shared<Culling::CullingNode>(),
            grandchild = std::make_shared<Culling::CullingNode>();
    child->SetParent(parent);
    child->SetParent(parent);
    EXPECT_EQ(parent->children.size(), 1u);
    grandchild->SetParent(child);
    parent->SetParent(grandchild);
    EXPECT_EQ(parent->parent.lock(), nullptr) << "a loop is refused";
    EXPECT_FALSE(grandchild->IsHidden());
    parent->SetHidden(true);
    EXPECT_TRUE(grandchild->IsHidden());
    parent->SetHidden(false);

    auto ids = std::make_shared<Core::IDSystem>();
    ids->Allocate(2);
    child->SetIDHandle(ids->AllocateHandle(2));
    EXPECT_EQ(child->id, 2);
    child->Remove();
    EXPECT_TRUE(child->IsHidden());
    EXPECT_TRUE(grandchild->IsHidden());
    EXPECT_EQ(parent->children.size(), 1u) << "Remove leaves the node in its parent";
    EXPECT_EQ(ids->Allocate(2), 2) << "its ID range is free again";

    child->SetParent(nullptr);
    EXPECT_TRUE(parent->children.empty());
    EXPECT_EQ(child->parent.lock(), nullptr);
}

TEST(CullingNodeTest, OcclusionStatesClearWhenOcclusionCullingIsSwitchedOff)
{
    auto n = std::make_shared<Culling::CullingNode>();
    n->SetOcclusionCulling(true);
    int camera = 0;
    n->occlusionstates[&camera] = 1;
    n->SetOcclusionCulling(true);
    EXPECT_EQ(n->occlusionstates.size(), 1u);
    n->SetOcclusionCulling(false);
    n->SetOcclusionCulling(true);
    EXPECT_TRUE(n->occlusionstates.empty());
}

TEST(CullingNodeTest, AShadowChangeInvalidatesTheCellAndBoundsOutOfRangeAreIgnored)
{
    auto n = std::make_shared<Culling::CullingNode>();
    auto cell = std::make_shared<Culling::CullingOctreeNode>();
    n->octreecell = cell;
    n->SetShadows(false);
    EXPECT_FALSE(cell->invalidated);
    n->SetShadows(true);
    EXPECT_TRUE(cell->invalidated);

    n->SetBounds(Aabb(Vec3(1.0f), Vec3(2.0f)), 1);
    n->SetBounds(Aabb(Vec3(5.0f), Vec3(6.0f)), 3);
    n->SetBounds(Aabb(Vec3(5.0f), Vec3(6.0f)), -1);
    EXPECT_EQ(n->bounds[1].max.x, 2.0f);
    EXPECT_EQ(n->bounds[0].max.x, 0.0f);
    EXPECT_EQ(n->bounds[2].max.x, 0.0f);
}

TEST(CullingNodeTest, OctreeChildrenOutsideTheGridAreIgnored)
{
    auto cell = std::make_shared<Culling::CullingOctreeNode>();
    auto child = std::make_shared<Culling::CullingOctreeNode>();
    cell->SetChild(1, 0, 1, child);
    cell->SetChild(2, 0, 0, child);
    cell->SetChild(0, 0, -1, child);
    int set = 0;
    for (auto& c : cell->children) set += c != nullptr;
    EXPECT_EQ(set, 1);
    EXPECT_EQ(cell->children[5], child);

    auto world = std::make_shared<Culling::CullingWorld>();
    world->SetOctree(cell);
    EXPECT_EQ(world->octree, cell);
    world->SetOctree(nullptr);
    EXPECT_EQ(world->octree, nullptr);
}
