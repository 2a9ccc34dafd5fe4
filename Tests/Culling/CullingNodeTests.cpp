// Culling nodes, octree nodes and worlds as the render side's commands leave them: the
// previous transform, hiding through ancestors, the children lists, occlusion states, IDs;
// and what a node collects for a camera: view range, render nodes, children, debug surfaces.
#include <gtest/gtest.h>

#include <cmath>

#include "CullingFixtures.h"
#include "Culling/CullingLight.h"
#include "Culling/CullingNode.h"
#include "Culling/CullingOctreeNode.h"
#include "Culling/CullingSurface.h"
#include "Culling/CullingWorld.h"
#include "Engine/IDSystem.h"
#include "Render/RenderMesh.h"
#include "Render/RenderNode.h"

using namespace Korvelund;

namespace
{
    using NodePtr = std::shared_ptr<Culling::CullingNode>;

    // The translation sits in t with w 1, so At(3.0f) is a node standing at x 3, and position.x
    // reads back the same number.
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
        // Stands in for the clock that SetMatrix, SyncPreviousTransform and WasMovedLastPass go
        // by, so a test steps from frame to frame by assigning frame.
        std::int64_t CurrentFrame() const override { return frame; }
    };
}

// Only the first kept move of a frame saves the transform it replaces. The node stands at 1 after
// frame 10; in frame 11 it goes to 2, saving 1, then to 3, saving nothing, so motion is measured
// from 1 to 3 and not from 2.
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
    // A kept move made in frame 11 does not count as one of the last pass while frame 11 lasts; it
    // does in frame 12 only.
    EXPECT_FALSE(n->WasMovedLastPass());
    n->frame = 12;
    EXPECT_TRUE(n->WasMovedLastPass());
    // Frame 12 directly follows the move, so syncing must not yet close the gap between 1 and 3.
    // In frame 13 the move is two frames old and the previous transform catches up with the
    // current one.
    n->SyncPreviousTransform();
    EXPECT_EQ(n->previousmatrix.t.x, 1.0f) << "moved in the last pass: kept";
    n->frame = 13;
    n->SyncPreviousTransform();
    EXPECT_EQ(n->previousmatrix.t.x, 3.0f) << "still for a frame: previous equals current";

    // Without keeping: counts as moved now, the previous transform untouched.
    n->SetMatrix(At(9.0f), false);
    EXPECT_EQ(n->previousmatrix.t.x, 3.0f);
    n->frame = 13;
    // This is frame 13 less one: a move made without keeping is dated a frame back, so
    // WasMovedLastPass holds at once, where a kept move has to wait for the next frame.
    EXPECT_EQ(n->previousframe, 12);
    EXPECT_TRUE(n->WasMovedLastPass());
}

// Hiding is worked out through the ancestors, and the two ends of a parent link, the parent's
// children list and the child's weak pointer, have to agree after every call.
TEST(CullingNodeTest, ParentsChildrenAndHiding)
{
    NodePtr parent = std::make_shared<Culling::CullingNode>(), child = std::make_shared<Culling::CullingNode>(),
            grandchild = std::make_shared<Culling::CullingNode>();
    child->SetParent(parent);
    // Setting the same parent again must not enter the child twice, or a walk over the children
    // would visit it twice.
    child->SetParent(parent);
    EXPECT_EQ(parent->children.size(), 1u);
    grandchild->SetParent(child);
    // The grandchild already hangs below parent through child. Accepting this would close a ring,
    // and a walk up the ancestors would never reach an end.
    parent->SetParent(grandchild);
    EXPECT_EQ(parent->parent.lock(), nullptr) << "a loop is refused";
    EXPECT_FALSE(grandchild->IsHidden());
    parent->SetHidden(true);
    EXPECT_TRUE(grandchild->IsHidden());
    // Shown again, so that the hiding checked further down can come from Remove alone.
    parent->SetHidden(false);

    auto ids = std::make_shared<Core::IDSystem>();
    // Takes the range ahead, so that the child's own range starts at 2.
    ids->Allocate(2);
    child->SetIDHandle(ids->AllocateHandle(2));
    EXPECT_EQ(child->id, 2);
    child->Remove();
    EXPECT_TRUE(child->IsHidden());
    EXPECT_TRUE(grandchild->IsHidden());
    EXPECT_EQ(parent->children.size(), 1u) << "Remove leaves the node in its parent";
    // The child is still alive here, held by the test, so it was Remove that gave the range back
    // and not the node's destruction.
    EXPECT_EQ(ids->Allocate(2), 2) << "its ID range is free again";

    // Detaching is a step of its own after Remove: it clears the parent's list entry and the
    // child's pointer together.
    child->SetParent(nullptr);
    EXPECT_TRUE(parent->children.empty());
    EXPECT_EQ(child->parent.lock(), nullptr);
}

TEST(CullingNodeTest, OcclusionStatesClearWhenOcclusionCullingIsSwitchedOff)
{
    auto n = std::make_shared<Culling::CullingNode>();
    n->SetOcclusionCulling(true);
    // The states are keyed by the camera's address and nothing reads through it here, so any
    // object can serve as the key.
    int camera = 0;
    n->occlusionstates[&camera] = 1;
    // Switching on what is already on keeps the states. Going off and on again drops them; a
    // leftover 1 would otherwise hide the node from that camera on an outdated result.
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
    // The node refers to its cell weakly, so the local pointer has to keep the cell alive for the
    // calls below.
    n->octreecell = cell;
    n->SetShadows(false);
    EXPECT_FALSE(cell->invalidated);
    // Turning shadows on is a change and invalidates the cell, whose cached batches are sorted by
    // it. The call before changes nothing on a new node and must leave the cell alone.
    n->SetShadows(true);
    EXPECT_TRUE(cell->invalidated);

    n->SetBounds(Aabb(Vec3(1.0f), Vec3(2.0f)), 1);
    // There are three kinds of bounds, 0 to 2, so 3 and -1 lie just past either end. The checks on
    // all three show that neither call spilled into a neighbour.
    n->SetBounds(Aabb(Vec3(5.0f), Vec3(6.0f)), 3);
    n->SetBounds(Aabb(Vec3(5.0f), Vec3(6.0f)), -1);
    EXPECT_EQ(n->bounds[1].max.x, 2.0f);
    EXPECT_EQ(n->bounds[0].max.x, 0.0f);
    EXPECT_EQ(n->bounds[2].max.x, 0.0f);
}

// A moved node's recursive box comes ahead of the cell contents and the matrix it goes with: it
// is held until the first of them, so that a walk between sees the node's old box in its old
// cell, as before it moved; a recursive box set meanwhile replaces it.
TEST(CullingNodeTest, AMovedNodesRecursiveBoxWaitsForItsMatrixOrItsCellsContents)
{
    // The largest x differs in each box (1, 11 and 5), so that one number tells which box is in
    // force.
    const Aabb old(Vec3(-1.0f), Vec3(1.0f)), moved(Vec3(9.0f), Vec3(11.0f)), other(Vec3(4.0f), Vec3(5.0f));
    auto n = std::make_shared<FramedNode>();
    // A cell takes its loose bounds from nodes with an ID only; with ID 0 they would stay at the
    // cell's own 50 and show nothing of the node's box.
    n->id = 7;
    n->SetBounds(old, 1);
    auto cell = std::make_shared<Culling::CullingOctreeNode>();
    cell->SetBounds(Aabb(Vec3(-50.0f), Vec3(50.0f)));
    std::vector<std::list<std::shared_ptr<Render::CullingNodeLink>>> lists(5);
    lists[0].push_back(n);
    cell->SetContents({1, 0, 0, 0, 0}, lists, {});
    ASSERT_EQ(cell->records.size(), 1u);

    // Held: the node, its record and the cell's loose bounds keep the old box.
    n->SetMovedBounds(moved);
    EXPECT_EQ(n->bounds[1].max.x, 1.0f);
    EXPECT_EQ(cell->records[0].centre.x, 0.0f);
    EXPECT_EQ(cell->loosebounds.max.x, 1.0f);
    // The cell's contents take it, record and loose bounds together.
    cell->SetContents({1, 0, 0, 0, 0}, lists, {});
    EXPECT_EQ(n->bounds[1].max.x, 11.0f);
    EXPECT_EQ(cell->records[0].centre.x, 10.0f);
    EXPECT_EQ(cell->loosebounds.max.x, 11.0f);

    // The matrix takes it, and updates the record.
    n->SetMovedBounds(old);
    EXPECT_EQ(n->bounds[1].max.x, 11.0f);
    // No contents are set this time: the node itself writes the box into its record in the cell,
    // whose centre goes from 10 back to 0.
    n->SetMatrix(At(0.0f), true);
    EXPECT_EQ(n->bounds[1].max.x, 1.0f);
    EXPECT_EQ(cell->records[0].centre.x, 0.0f);

    // A recursive box set meanwhile is the one that stays.
    n->SetMovedBounds(moved);
    // Setting kind 1 directly drops the held box, so the matrix that follows has nothing left to
    // apply and 5 stays.
    n->SetBounds(other, 1);
    n->SetMatrix(At(1.0f), true);
    EXPECT_EQ(n->bounds[1].max.x, 5.0f);
    // Another kind does not take it.
    n->SetMovedBounds(moved);
    // Kind 0 leaves the held box waiting, and the next matrix still brings in 11.
    n->SetBounds(other, 0);
    EXPECT_EQ(n->bounds[1].max.x, 5.0f);
    n->SetMatrix(At(2.0f), true);
    EXPECT_EQ(n->bounds[1].max.x, 11.0f);
}

TEST(CullingNodeTest, OctreeChildrenOutsideTheGridAreIgnored)
{
    auto cell = std::make_shared<Culling::CullingOctreeNode>();
    auto child = std::make_shared<Culling::CullingOctreeNode>();
    cell->SetChild(1, 0, 1, child);
    // The slot is 4x + 2y + z, so unchecked this would be slot 8, past the eight children, and the
    // next call slot -1. The accepted child at (1, 0, 1) lands in slot 5.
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

namespace
{
    using namespace CullingFixtures;
}

// A node is beyond its range when distance / zoom exceeds the range, under a perspective camera
// (mode 2) and with a range above 0. At range 10 and zoom 2, 21 away counts as 10.5 and is beyond,
// while 15 counts as 7.5 and is not. The cases with the camera at x 100 catch a distance measured
// from the origin: 105 / 2 would be beyond, 5 / 2 is not.
TEST(CullingNodeTest, TheViewRangeComparesTheDistanceOverTheZoom)
{
    struct Case
    {
        const char* name;
        float range;
        int mode;
        float zoom;
        Vec3 camera, node;
        bool beyond;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"10.5 from a perspective camera", 10.0f, 2, 1.0f, Vec3(0.0f), Vec3(10.5f, 0.0f, 0.0f), true},
        {"9.5 from a perspective camera", 10.0f, 2, 1.0f, Vec3(0.0f), Vec3(0.0f, 9.5f, 0.0f), false},
        {"orthographic cameras never", 10.0f, 1, 1.0f, Vec3(0.0f), Vec3(10.5f, 0.0f, 0.0f), false},
        {"view range 0 never", 0.0f, 2, 1.0f, Vec3(0.0f), Vec3(1.0e6f, 0.0f, 0.0f), false},
        {"negative view range never", -5.0f, 2, 1.0f, Vec3(0.0f), Vec3(1.0e6f, 0.0f, 0.0f), false},
        {"NaN view range never", nan, 2, 1.0f, Vec3(0.0f), Vec3(1.0e6f, 0.0f, 0.0f), false},
        {"zoom 2 halves the distance", 10.0f, 2, 2.0f, Vec3(0.0f), Vec3(15.0f, 0.0f, 0.0f), false},
        {"zoom 2 far from the origin", 10.0f, 2, 2.0f, Vec3(100.0f, 0.0f, 0.0f), Vec3(105.0f, 0.0f, 0.0f), false},
        {"zoom 2, 21 away", 10.0f, 2, 2.0f, Vec3(100.0f, 0.0f, 0.0f), Vec3(121.0f, 0.0f, 0.0f), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto camera = MakeCamera(c.mode);
        camera->zoom = c.zoom;
        camera->SetMatrix(At(c.camera), true);
        auto node = MakeNode(c.node);
        node->SetViewRange(c.range);
        EXPECT_EQ(node->IsBeyondViewRange(*camera), c.beyond);
        Pass pass;
        // Collect has to reach the same verdict by itself: a node beyond its range adds no entry
        // at all, not even an empty one.
        node->Collect(pass.list, pass.context, *camera, true, 0);
        EXPECT_EQ(pass.list.visiblerendernodes.size(), c.beyond ? 0u : 1u);
    }
}

// collected counts the calls of a probe's Collect, and visiblerendernodes holds what was added to
// the list. The two differ for a node that is only passed through on the way to its children.
TEST(CullingNodeTest, CollectAddsTheRenderNodeAndTheChildrenThatPass)
{
    auto parent = MakeNode(Vec3(0.0f, 0.0f, 5.0f), 2);
    auto rendered = std::make_shared<Render::RenderNode>();
    parent->rendernode = rendered;
    auto shadowless = MakeNode(Vec3(1.0f, 0.0f, 5.0f), 4), underneath = MakeNode(Vec3(2.0f, 0.0f, 5.0f), 6);
    auto layerless = MakeNode(Vec3(3.0f, 0.0f, 5.0f), 8), beneath = MakeNode(Vec3(4.0f, 0.0f, 5.0f), 10);
    auto removed = MakeNode(Vec3(0.0f, 0.0f, 6.0f), 12), outside = MakeNode(Vec3(0.0f, 0.0f, 500.0f), 14);
    auto occluded = MakeNode(Vec3(0.0f, 0.0f, 7.0f), 16);
    shadowless->SetShadows(false);
    layerless->SetRenderLayers(0);
    for (auto& [child, up] : std::vector<std::pair<std::shared_ptr<Probe>, std::shared_ptr<Probe>>>{
             {shadowless, parent}, {underneath, shadowless}, {layerless, parent}, {beneath, layerless},
             {removed, parent}, {outside, parent}, {occluded, parent}})
        child->SetParent(up);
    // Removed after it was attached, so it is still in the parent's children list and Collect has
    // to pass over it there.
    removed->Remove();

    auto camera = MakeCamera();
    // The hull is 100 across, so its faces are 50 from the origin: the node at z 500 is out and
    // the others are in.
    camera->frustum = BoxHull(Vec3(0.0f), 100.0f);
    // The state alone keeps a child out, although occlusion culling was never switched on for it.
    // The octree's walk, by contrast, heeds the state only on nodes that have it switched on.
    occluded->SetOcclusionState(*camera, 1);
    Pass pass;
    parent->Collect(pass.list, pass.context, *camera, true, 0);
    EXPECT_EQ(shadowless->collected, 1);
    EXPECT_EQ(underneath->collected, 1);
    EXPECT_EQ(layerless->collected, 1) << "descended into for its children";
    EXPECT_EQ(beneath->collected, 1);
    EXPECT_EQ(removed->collected, 0);
    EXPECT_EQ(outside->collected, 0);
    EXPECT_EQ(occluded->collected, 0);
    EXPECT_FLOAT_EQ(beneath->distance, Vec3(4.0f, 0.0f, 5.0f).Length());
    // parent, shadowless, underneath, beneath (layerless shares no layer).
    ASSERT_EQ(pass.list.visiblerendernodes.size(), 4u);
    // A node adds its own entry before it goes down to its children, so the parent's comes first.
    EXPECT_EQ(pass.list.visiblerendernodes[0], rendered);
    EXPECT_EQ(pass.list.visiblerendernodes[1], nullptr) << "a node without render node leaves an empty entry";

    // A light skips the shadowless child with its whole subtree.
    auto light = MakeCamera<Culling::CullingLight>();
    light->lighttype = 2;
    Pass shadow;
    parent->Collect(shadow.list, shadow.context, *light, true, 0);
    // The counts run on from the camera's pass: the shadowless branch stays at 1, while beneath,
    // under a parent that does cast shadows, rises to 2.
    EXPECT_EQ(shadowless->collected, 1);
    EXPECT_EQ(underneath->collected, 1);
    EXPECT_EQ(beneath->collected, 2);
}

TEST(CullingNodeTest, APhysicsDebugCameraDrawsTheCollisionSurface)
{
    auto node = MakeNode(Vec3(0.0f, 0.0f, 5.0f), 8);
    auto surface = std::make_shared<Culling::CullingSurface>();
    auto mesh = std::make_shared<Render::RenderMesh>();
    surface->SetRenderMesh(mesh);
    node->SetCollisionSurface(surface);
    node->distance = 3.0f;
    auto camera = MakeCamera();
    Pass plain;
    node->Collect(plain.list, plain.context, *camera, true, 0);
    EXPECT_TRUE(plain.list.passmaps[0].empty());

    camera->physicsdebugmode = true;
    Pass debug;
    node->Collect(debug.list, debug.context, *camera, true, 0);
    // Batches are keyed by mesh, so the second collection into the same list adds an instance to
    // the existing batch rather than a second batch.
    node->Collect(debug.list, debug.context, *camera, true, 0);
    ASSERT_EQ(debug.list.passmaps[0].size(), 1u);
    const auto& batch = debug.list.passmaps[0].at(mesh);
    EXPECT_EQ(batch->surface, surface);
    EXPECT_EQ(batch->mesh, mesh);
    EXPECT_EQ(batch->instances.size(), 2u);

    auto light = MakeCamera<Culling::CullingLight>();
    light->physicsdebugmode = true;
    Pass shadow;
    node->Collect(shadow.list, shadow.context, *light, true, 0);
    EXPECT_TRUE(shadow.list.passmaps[0].empty()) << "never in a shadow view";
    // The list's batches hold the mesh too, so they go first; after the reset nobody owns it and
    // the surface's weak reference runs out. batch refers into this map and must not be used from
    // here on.
    debug.list.passmaps[0].clear();
    mesh.reset();
    Pass gone;
    node->Collect(gone.list, gone.context, *camera, true, 0);
    EXPECT_TRUE(gone.list.passmaps[0].empty()) << "the mesh has gone";
}

TEST(CullingNodeTest, IsCulledByOcclusionOrByTheRecursiveSphere)
{
    auto camera = MakeCamera();
    // The hull is 10 across, with a face at x 5. A centre at 5.8 is 0.8 past it, less than the
    // radius of 0.87, so the node is kept though its box lies wholly outside; at 6.0 it is 1 past
    // and culled.
    camera->frustum = BoxHull(Vec3(0.0f), 10.0f);
    struct Case
    {
        Vec3 at;
        bool occluded, culled;
    };
    // Half size 0.5: radius about 0.87, so a centre 5.8 from the face still touches it.
    for (const Case& c : {Case{Vec3(0.0f), false, false}, Case{Vec3(0.0f), true, true}, Case{Vec3(5.8f, 0.0f, 0.0f), false, false},
                          Case{Vec3(6.0f, 0.0f, 0.0f), false, true}})
    {
        SCOPED_TRACE(testing::Message() << "x " << c.at.x << (c.occluded ? " occluded" : ""));
        auto node = MakeNode(c.at);
        if (c.occluded) node->SetOcclusionState(*camera, 1);
        EXPECT_EQ(node->IsCulled(*camera), c.culled);
    }
    auto node = MakeNode(Vec3(1.0f, 2.0f, 3.0f), 2, 2.0f);
    // Half size 2 around (1, 2, 3) gives a box 4 across. The unit box's corner 0.5 is scaled to 2
    // and moved by the centre, which gives the box's far corner (3, 4, 5).
    const Mat4 volume = node->GetVolumeMatrix();
    EXPECT_EQ(volume * Vec3(0.5f), Vec3(3.0f, 4.0f, 5.0f)) << "a unit box at the matrix covers the recursive box";
}
