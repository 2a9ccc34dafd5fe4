// The culling octree: the camera walk by view-range class, frustum (swept or not) and
// occlusion state; contents, bounds and batch caches; invalidation and camera counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CullingFixtures.h"
#include "Culling/CullingBuffer.h"
#include "Culling/CullingLight.h"
#include "Culling/CullingModel.h"
#include "Culling/CullingSurface.h"
#include "Culling/CullingWorld.h"
#include "Geometry/Face.h"

using namespace Korvelund;
using namespace CullingFixtures;

namespace
{
    // A root cell of half size 4000 at the origin with one child cell around the node, the
    // node in class list k of the child, counts set for k in both.
    struct OneNodeTree
    {
        std::shared_ptr<Culling::CullingOctreeNode> root = MakeCell(Vec3(0.0f), 4000.0f);
        std::shared_ptr<Culling::CullingOctreeNode> child;
        std::shared_ptr<Probe> node;

        OneNodeTree(const Vec3& at, int k)
        {
            child = MakeCell(at, 1.0f);
            node = MakeNode(at);
            std::vector<int> counts(8, 0);
            counts[std::size_t(k)] = 1;
            Fill(*child, {{k, node}}, counts);
            Fill(*root, {}, counts);
            root->SetChild(1, 1, 1, child);
        }
    };
}

TEST(CullingOctreeTest, ViewRangeClassesDecideWhichCellsAreVisited)
{
    struct Case
    {
        const char* name;
        int mode;
        float far;
        float distance;
        int k;
        bool visited;
        std::array<double, 4> limits{15.0, 30.0, 100.0, 1000.0};
    };
    const Case cases[] = {
        {"class 0 at 20 is out of its range", 2, 1000.0f, 20.0f, 0, false},
        {"class 0 at 10 is in range", 2, 1000.0f, 10.0f, 0, true},
        {"class 1 at 20", 2, 1000.0f, 20.0f, 1, true},
        {"class 1 at 60", 2, 1000.0f, 60.0f, 1, false},
        {"class 2 at 60", 2, 1000.0f, 60.0f, 2, true},
        {"class 3 at 500 inside the far range", 2, 1000.0f, 500.0f, 3, true},
        {"class 4 at any distance", 2, 1000.0f, 3000.0f, 4, true},
        {"beyond the far range only class 4 is collected", 2, 100.0f, 500.0f, 3, false},
        {"orthographic cameras ignore the classes", 1, 1000.0f, 20.0f, 0, true},
        {"the world's own limits", 2, 1000.0f, 8.0f, 0, false, {5.0, 10.0, 50.0, 1000.0}},
        {"the world's own limits, class 1", 2, 1000.0f, 8.0f, 1, true, {5.0, 10.0, 50.0, 1000.0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OneNodeTree tree(Vec3(0.0f, 0.0f, c.distance + 0.5f), c.k);
        auto camera = MakeCamera(c.mode, c.far);
        auto world = std::make_shared<Culling::CullingWorld>();
        world->viewrangelimits = c.limits;
        camera->world = world;
        Pass pass;
        pass.Walk(*tree.root, *camera);
        EXPECT_EQ(tree.node->collected, c.visited ? 1 : 0);
        if (c.visited)
        {
            EXPECT_FLOAT_EQ(tree.node->distance, c.distance + 0.5f) << "the distance to the global box's centre";
        }
    }
}

TEST(CullingOctreeTest, BeyondTheFarRangeACellIsWalkedAndCollectsOnlyClassFour)
{
    auto root = MakeCell(Vec3(0.0f), 4000.0f);
    auto cell = MakeCell(Vec3(0.0f, 0.0f, 500.0f), 1.0f);
    auto near = MakeNode(Vec3(0.0f, 0.0f, 500.0f), 2), far = MakeNode(Vec3(0.0f, 0.0f, 500.0f), 4);
    Fill(*cell, {{0, near}, {4, far}}, {1, 0, 0, 0, 1});
    Fill(*root, {}, {1, 0, 0, 0, 1});
    root->SetChild(0, 0, 1, cell);
    auto camera = MakeCamera(2, 100.0f);
    Pass pass;
    pass.Walk(*root, *camera);
    EXPECT_EQ(near->collected, 0);
    EXPECT_EQ(far->collected, 1);
}

TEST(CullingOctreeTest, SweptCullingAlsoVisitsWhatThePreviousAndPredictedFrustaMeet)
{
    // Main frustum around the origin, previous around x 100, predicted around x 200.
    struct Case
    {
        float x;
        bool swept, visited;
    };
    const Case cases[] = {{0.0f, false, true},    {0.0f, true, true},    {100.0f, false, false}, {100.0f, true, true},
                          {200.0f, false, false}, {200.0f, true, true},  {300.0f, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "x " << c.x << (c.swept ? " swept" : ""));
        OneNodeTree tree(Vec3(c.x, 0.0f, 0.0f), 0);
        auto camera = MakeCamera(1);
        camera->frustum = BoxHull(Vec3(0.0f), 10.0f);
        camera->previousfrustum = BoxHull(Vec3(100.0f, 0.0f, 0.0f), 10.0f);
        camera->predictedfrustum = BoxHull(Vec3(200.0f, 0.0f, 0.0f), 10.0f);
        camera->sweptculling = c.swept;
        Pass pass;
        pass.Walk(*tree.root, *camera);
        EXPECT_EQ(tree.node->collected, c.visited ? 1 : 0);
    }
}

TEST(CullingOctreeTest, WhatTheCellsCollectIsFilteredByTheNodesFlagsAndTheCamera)
{
    struct Case
    {
        const char* name;
        void (*prepare)(Probe&, const Culling::CullingCamera&);
        int camera; // 0 plain, 1 spot light, 2 probe light
        int collected;
    };
    const Case cases[] = {
        {"a plain node", [](Probe&, const Culling::CullingCamera&) {}, 0, 1},
        {"hidden", [](Probe& n, const Culling::CullingCamera&) { n.SetHidden(true); }, 0, 0},
        {"removed", [](Probe& n, const Culling::CullingCamera&) { n.Remove(); }, 0, 0},
        {"nothing renderable", [](Probe& n, const Culling::CullingCamera&) { n.SetRenderableCount(0); }, 0, 0},
        {"shadows off, plain camera", [](Probe& n, const Culling::CullingCamera&) { n.SetShadows(false); }, 0, 1},
        {"shadows off, light", [](Probe& n, const Culling::CullingCamera&) { n.SetShadows(false); }, 1, 0},
        {"reflection off, spot light", [](Probe& n, const Culling::CullingCamera&) { n.SetReflection(false); }, 1, 1},
        {"reflection off, probe", [](Probe& n, const Culling::CullingCamera&) { n.SetReflection(false); }, 2, 0},
        {"no shared layer", [](Probe& n, const Culling::CullingCamera&) { n.SetRenderLayers(2); }, 0, 0},
        {"no shared layer but children", [](Probe& n, const Culling::CullingCamera&) {
             n.SetRenderLayers(2);
             n.children.push_back(MakeNode(Vec3(0.0f)));
         }, 0, 1},
        {"occluded with occlusion culling", [](Probe& n, const Culling::CullingCamera& camera) {
             n.SetOcclusionCulling(true);
             n.SetOcclusionState(camera, 1);
         }, 0, 0},
        {"occluded without occlusion culling", [](Probe& n, const Culling::CullingCamera& camera) { n.SetOcclusionState(camera, 1); }, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto root = MakeCell(Vec3(0.0f), 100.0f);
        auto node = MakeNode(Vec3(0.0f, 0.0f, 5.0f));
        std::shared_ptr<Culling::CullingCamera> camera;
        if (c.camera == 0)
            camera = MakeCamera();
        else
        {
            auto light = MakeCamera<Culling::CullingLight>();
            light->lighttype = c.camera == 1 ? 2 : 1;
            camera = light;
        }
        c.prepare(*node, *camera);
        Fill(*root, {{0, node}}, {1});
        Pass pass;
        pass.Walk(*root, *camera);
        EXPECT_EQ(node->collected, c.collected);
    }
}

TEST(CullingOctreeTest, AnOccludedCellIsSkippedWithItsSubtreeForThatCameraOnly)
{
    auto root = MakeCell(Vec3(0.0f), 100.0f);
    auto child = MakeCell(Vec3(50.0f), 50.0f), grandchild = MakeCell(Vec3(75.0f), 25.0f);
    auto a = MakeNode(Vec3(50.0f)), b = MakeNode(Vec3(75.0f));
    Fill(*grandchild, {{0, b}}, {1});
    Fill(*child, {{0, a}}, {2});
    Fill(*root, {}, {2});
    root->SetChild(1, 1, 1, child);
    child->SetChild(1, 1, 1, grandchild);
    auto first = MakeCamera(1), second = MakeCamera(1);
    child->occlusionstates[first.get()] = 1;
    Pass one, two;
    one.Walk(*root, *first);
    EXPECT_EQ(a->collected + b->collected, 0);
    two.Walk(*root, *second);
    EXPECT_EQ(a->collected, 1);
    EXPECT_EQ(b->collected, 1);

    // A new state of a cell clears the camera's state in its children and occlusion nodes.
    auto occluder = MakeNode(Vec3(50.0f), 6);
    occluder->SetOcclusionCulling(true);
    Fill(*child, {{0, a}, {0, occluder}}, {2});
    ASSERT_EQ(child->occlusionnodes.size(), 1u);
    grandchild->occlusionstates[first.get()] = 1;
    root->SetOcclusionState(first.get(), 1);
    EXPECT_EQ(root->occlusionstates[first.get()], 1);
    EXPECT_EQ(child->occlusionstates[first.get()], 0);
    EXPECT_EQ(grandchild->occlusionstates[first.get()], 0);
    occluder->occlusionstates[first.get()] = 1;
    child->SetOcclusionState(first.get(), 1);
    EXPECT_EQ(occluder->occlusionstates[first.get()], 0);
}

TEST(CullingOctreeTest, ContentsSetTheLooseBoundsFromNodesWithAnID)
{
    auto cell = MakeCell(Vec3(0.0f), 10.0f);
    auto a = MakeNode(Vec3(2.0f), 2), b = MakeNode(Vec3(-3.0f), 4), unnumbered = MakeNode(Vec3(9.0f), 0);
    Fill(*cell, {{0, unnumbered}}, {1});
    EXPECT_TRUE(cell->empty);
    EXPECT_EQ(cell->loosebounds.max.x, 10.0f) << "no numbered node: the cell";
    Fill(*cell, {{1, a}, {3, b}, {0, unnumbered}}, {1, 1, 0, 1});
    EXPECT_FALSE(cell->empty);
    EXPECT_FLOAT_EQ(cell->loosebounds.min.x, -3.5f);
    EXPECT_FLOAT_EQ(cell->loosebounds.max.x, 2.5f);
    EXPECT_EQ(cell->classcounts[3], 1);
    EXPECT_EQ(a->octreecell.lock(), cell);
    EXPECT_EQ(cell->classlists[3].front(), b);

    // The same contents again: the moved node's box is taken anew.
    a->SetBounds(Aabb(Vec3(5.0f), Vec3(6.0f)), 1);
    cell->RepeatContents();
    EXPECT_FLOAT_EQ(cell->loosebounds.max.x, 6.0f);
    EXPECT_EQ(cell->contentsversion, 3u);
}

TEST(CullingOctreeTest, SubtreeBoundsAndBatchesMergeTheChildrenWithContent)
{
    auto root = MakeCell(Vec3(0.0f), 100.0f);
    auto left = MakeCell(Vec3(-50.0f), 50.0f), right = MakeCell(Vec3(50.0f), 50.0f), hollow = MakeCell(Vec3(50.0f, -50.0f, 50.0f), 50.0f);
    auto surface = std::make_shared<Culling::CullingSurface>();
    auto model = [&](const Vec3& at, int id, int skeleton) {
        auto m = MakeNode<Culling::CullingModel>(at, id);
        m->AddSurface(surface, 0);
        m->SetSkeletonID(skeleton);
        return m;
    };
    Fill(*left, {{0, model(Vec3(-60.0f), 2, 7)}}, {1});
    Fill(*right, {{0, model(Vec3(70.0f), 4, -1)}}, {1});
    Fill(*root, {}, {2});
    root->SetChild(0, 0, 0, left);
    root->SetChild(1, 1, 1, right);
    root->SetChild(1, 0, 1, hollow);

    EXPECT_TRUE(root->UpdateBounds());
    EXPECT_FALSE(hollow->UpdateBounds());
    EXPECT_FLOAT_EQ(root->subtreebounds.min.x, -60.5f);
    EXPECT_FLOAT_EQ(root->subtreebounds.max.x, 70.5f) << "the empty root takes its children's extent";
    EXPECT_EQ(root->contentnodes.size(), 3u) << "the root and its two children with content";
    EXPECT_FALSE(root->boundsdirty);

    root->RebuildSubtreeBatches();
    const auto& merged = root->subtreebatches[2];
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged.begin()->second.instanceindices, (std::vector<std::uint32_t>{2, 4}));
    EXPECT_EQ(merged.begin()->second.skeletonids, (std::vector<std::uint16_t>{7}));
    EXPECT_FALSE(left->subtreedirty);
    EXPECT_TRUE(root->staticbatches[2].empty());
}

TEST(CullingOctreeTest, InvalidationStopsAtTheFirstDirtyAncestor)
{
    auto root = MakeCell(Vec3(0.0f), 100.0f), child = MakeCell(Vec3(50.0f), 50.0f), grandchild = MakeCell(Vec3(75.0f), 25.0f);
    root->SetChild(1, 1, 1, child);
    child->SetChild(1, 1, 1, grandchild);
    root->RebuildSubtreeBatches();
    root->UpdateBounds();
    ASSERT_FALSE(root->subtreedirty || child->subtreedirty || grandchild->subtreedirty);

    grandchild->InvalidateSubtree();
    EXPECT_TRUE(child->subtreedirty && root->subtreedirty && root->boundsdirty);
    root->subtreedirty = false;
    grandchild->InvalidateSubtree();
    EXPECT_FALSE(root->subtreedirty) << "the second call stops at the dirty node itself";

    // A member's shadow change rebuilds the cell's cached batches.
    auto model = MakeNode<Culling::CullingModel>(Vec3(80.0f), 2);
    model->AddSurface(std::make_shared<Culling::CullingSurface>(), 0);
    Fill(*grandchild, {{0, model}}, {1});
    EXPECT_EQ(grandchild->staticbatches[2].size(), 1u);
    model->SetShadows(false);
    EXPECT_TRUE(grandchild->staticdirty);
    grandchild->RebuildStaticBatches();
    EXPECT_EQ(grandchild->staticbatches[0].size(), 1u);
    EXPECT_TRUE(grandchild->staticbatches[2].empty());
}

TEST(CullingOctreeTest, CameraCountsReachEveryAncestorAndLeaveWithTheNode)
{
    auto root = MakeCell(Vec3(0.0f), 100.0f), child = MakeCell(Vec3(50.0f), 50.0f), grandchild = MakeCell(Vec3(75.0f), 25.0f);
    root->SetChild(1, 1, 1, child);
    child->SetChild(1, 1, 1, grandchild);
    auto camera = MakeCamera(), other = MakeCamera();
    grandchild->AddCameraCount(camera, 3);
    child->AddCameraCount(camera.get(), 2);
    grandchild->AddCameraCount(other, 1);
    EXPECT_EQ(root->cameracounts[camera.get()], 5);
    EXPECT_EQ(child->cameracounts[camera.get()], 5);
    grandchild.reset();
    child->SetChild(1, 1, 1, nullptr);
    EXPECT_EQ(child->cameracounts[camera.get()], 2);
    EXPECT_EQ(root->cameracounts[camera.get()], 2);
    EXPECT_EQ(root->cameracounts[other.get()], 0);
}

TEST(CullingOctreeTest, NewContentsOrChildrenReachTheSubtreeBoundsAndLoopsAreRefused)
{
    auto root = MakeCell(Vec3(0.0f), 100.0f), child = MakeCell(Vec3(50.0f), 50.0f);
    root->SetChild(1, 1, 1, child);
    auto a = MakeNode(Vec3(60.0f));
    Fill(*child, {{0, a}}, {1});
    Fill(*root, {}, {1});
    ASSERT_TRUE(root->UpdateBounds());
    EXPECT_FLOAT_EQ(root->subtreebounds.max.x, 60.5f);
    // The child's contents change: the root's bounds follow at the next update.
    Fill(*child, {{0, a}, {0, MakeNode(Vec3(90.0f), 4)}}, {2});
    EXPECT_TRUE(root->boundsdirty);
    root->UpdateBounds();
    EXPECT_FLOAT_EQ(root->subtreebounds.max.x, 90.5f);
    // A new child too.
    auto other = MakeCell(Vec3(-50.0f), 50.0f);
    Fill(*other, {{0, MakeNode(Vec3(-80.0f), 6)}}, {1});
    root->SetChild(0, 0, 0, other);
    EXPECT_TRUE(root->boundsdirty);
    root->UpdateBounds();
    EXPECT_FLOAT_EQ(root->subtreebounds.min.x, -80.5f);
    EXPECT_EQ(root->contentnodes.size(), 3u) << "refilled, not appended to";

    // An ancestor is never taken as a child.
    child->SetChild(0, 0, 0, root);
    child->SetChild(0, 0, 1, child);
    EXPECT_EQ(child->children[0], nullptr);
    EXPECT_EQ(child->children[1], nullptr);

    // The content nodes do not keep the cells alive.
    std::weak_ptr<Culling::CullingOctreeNode> gone = root, alsogone = child;
    root.reset();
    child.reset();
    other.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(alsogone.expired());
}

TEST(CullingOctreeTest, AFrustumOfManyFacesIsAskedDirectly)
{
    // A 16-sided cylinder of diameter 20 along y around the origin.
    for (const auto& [x, visited] : {std::pair{0.0f, true}, std::pair{8.0f, true}, std::pair{9.8f, true}, std::pair{12.0f, false}})
    {
        SCOPED_TRACE(testing::Message() << "x " << x);
        OneNodeTree tree(Vec3(x, 0.0f, 0.0f), 0);
        auto camera = MakeCamera(1);
        camera->frustum = Core::CreateCylinderConvexHull(20.0f, 20.0f, 20.0f, 16);
        ASSERT_GT(camera->frustum->faces.size(), 8u);
        Pass pass;
        pass.Walk(*tree.root, *camera);
        EXPECT_EQ(tree.node->collected, visited ? 1 : 0);
    }
}

namespace
{
    // A root of half size 100 with two children (around 50 and -50, half size 50), the node at 50
    // in the first beside one at 90 (the cell's loose bounds reach out of the frustum, so its
    // nodes are tested one by one); the frustum a box of size 20 around 50.
    struct WalkedTree
    {
        std::shared_ptr<Culling::CullingOctreeNode> root = MakeCell(Vec3(0.0f), 100.0f);
        std::shared_ptr<Culling::CullingOctreeNode> a = MakeCell(Vec3(50.0f), 50.0f), b = MakeCell(Vec3(-50.0f), 50.0f);
        std::shared_ptr<Probe> node = MakeNode(Vec3(50.0f)), beside = MakeNode(Vec3(90.0f), 4);
        std::shared_ptr<Culling::CullingCamera> camera = MakeCamera(1);

        WalkedTree()
        {
            camera->frustum = BoxHull(Vec3(50.0f), 20.0f);
            Fill(*a, {{0, node}, {0, beside}}, {2});
            Fill(*b, {}, {});
            Fill(*root, {}, {1});
            root->SetChild(1, 1, 1, a);
            root->SetChild(0, 0, 0, b);
        }

        int Walk(Culling::CullingOctreeNode& from)
        {
            node->collected = 0;
            Pass pass;
            pass.Walk(from, *camera);
            return node->collected;
        }
    };

    Aabb Around(const Vec3& at, float half = 0.5f) { return Aabb(at - Vec3(half), at + Vec3(half)); }
}

TEST(CullingOctreeTest, AWalkSeesEveryChangeMadeSinceTheLastWalk)
{
    struct Case
    {
        const char* name;
        void (*change)(WalkedTree&);
        int collected;
    };
    const Case cases[] = {
        {"nothing changes", [](WalkedTree&) {}, 1},
        {"the node moves out of the frustum", [](WalkedTree& t) { t.node->SetBounds(Around(Vec3(80.0f)), 1); }, 0},
        {"the node moves out and back",
         [](WalkedTree& t) {
             t.node->SetBounds(Around(Vec3(80.0f)), 1);
             t.node->SetBounds(Around(Vec3(50.0f)), 1);
         },
         1},
        {"the node's other boxes move", [](WalkedTree& t) { t.node->SetBounds(Around(Vec3(80.0f)), 0); }, 1},
        {"the node is hidden", [](WalkedTree& t) { t.node->SetHidden(true); }, 0},
        {"the node leaves its cell", [](WalkedTree& t) { Fill(*t.a, {}, {}); }, 0},
        {"the node moves to the other cell and away",
         [](WalkedTree& t) {
             Fill(*t.b, {{0, t.node}}, {1});
             Fill(*t.a, {}, {});
             t.node->SetBounds(Around(Vec3(-50.0f)), 1);
         },
         0},
        {"the node moves to the other cell, the frustum's box follows",
         [](WalkedTree& t) {
             Fill(*t.b, {{0, t.node}, {0, t.beside}}, {2});
             Fill(*t.a, {}, {});
             t.node->SetBounds(Around(Vec3(-50.0f)), 1);
             t.beside->SetBounds(Around(Vec3(-90.0f)), 1);
             t.camera->frustum = BoxHull(Vec3(-50.0f), 20.0f);
         },
         1},
        {"its cell is taken out", [](WalkedTree& t) { t.root->SetChild(1, 1, 1, nullptr); }, 0},
        {"its cell turns occluded for the camera", [](WalkedTree& t) { t.a->SetOcclusionState(t.camera.get(), 1); }, 0},
        {"its cell turns occluded and clear again",
         [](WalkedTree& t) {
             t.a->SetOcclusionState(t.camera.get(), 1);
             t.a->SetOcclusionState(t.camera.get(), 0);
         },
         1},
        {"its cell moves away", [](WalkedTree& t) { t.a->SetBounds(Aabb(Vec3(-100.0f), Vec3(-60.0f))); }, 0},
        {"a new grandchild in the frustum holds it",
         [](WalkedTree& t) {
             auto c = MakeCell(Vec3(50.0f), 25.0f);
             Fill(*c, {{0, t.node}}, {1});
             Fill(*t.a, {}, {1});
             t.a->SetChild(0, 0, 0, c);
         },
         1},
        {"the cell's class counts leave nothing to visit",
         [](WalkedTree& t) {
             t.camera->projectionmode = 2;
             t.camera->position = Vec3(0.0f);
             Fill(*t.a, {{0, t.node}, {0, t.beside}}, {0, 0, 0, 0, 0});
             Fill(*t.root, {}, {0, 0, 0, 0, 0});
         },
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WalkedTree tree;
        ASSERT_EQ(tree.Walk(*tree.root), 1);
        c.change(tree);
        EXPECT_EQ(tree.Walk(*tree.root), c.collected);
        EXPECT_EQ(tree.Walk(*tree.root), c.collected) << "and again, from the kept copy";
    }
}

TEST(CullingOctreeTest, WalksFromTwoCellsOfOneTreeBothFollowAChange)
{
    WalkedTree tree;
    ASSERT_EQ(tree.Walk(*tree.root), 1);
    ASSERT_EQ(tree.Walk(*tree.a), 1);
    tree.node->SetBounds(Around(Vec3(80.0f)), 1);
    EXPECT_EQ(tree.Walk(*tree.root), 0);
    EXPECT_EQ(tree.Walk(*tree.a), 0);
    // A change below the subtree's root reaches the tree's root too.
    auto c = MakeCell(Vec3(75.0f), 25.0f);
    Fill(*c, {{0, MakeNode(Vec3(50.0f), 4)}}, {1});
    tree.a->SetChild(1, 1, 1, c);
    tree.node->SetBounds(Around(Vec3(50.0f)), 1);
    EXPECT_EQ(tree.Walk(*tree.a), 1);
    EXPECT_EQ(tree.Walk(*tree.root), 1);
    // New contents leave the cells' bounds dirty; a walk testing them brings them up to date.
    Fill(*tree.a, {{0, tree.node}, {0, tree.beside}}, {2});
    ASSERT_TRUE(tree.a->boundsdirty);
    EXPECT_EQ(tree.Walk(*tree.root), 1);
    EXPECT_FALSE(tree.a->boundsdirty);
}

TEST(CullingOctreeTest, ANodeHeldByTwoCellsOrOutlivingItsCellKeepsItsRecordsRight)
{
    WalkedTree tree;
    // Held by both cells for a while (the new cell's contents arrive first).
    Fill(*tree.b, {{0, tree.node}}, {1});
    EXPECT_EQ(tree.node->walkrecords.size(), 2u);
    tree.node->SetBounds(Around(Vec3(55.0f)), 1);
    for (const auto& [cell, index] : tree.node->walkrecords)
    {
        EXPECT_FLOAT_EQ(cell->records[index].centre.x, 55.0f);
    }
    Fill(*tree.a, {}, {});
    ASSERT_EQ(tree.node->walkrecords.size(), 1u);
    EXPECT_EQ(tree.node->walkrecords[0].first, tree.b.get());

    // The cell goes, the node stays: it no longer writes into the cell.
    tree.root->SetChild(0, 0, 0, nullptr);
    tree.b.reset();
    EXPECT_TRUE(tree.node->walkrecords.empty());
    tree.node->SetBounds(Around(Vec3(50.0f)), 1);
    EXPECT_EQ(tree.Walk(*tree.root), 0);
}

TEST(CullingOctreeTest, ACellWhoseContentLiesOutsideTheFrustumIsPassedOverUntilItMovesIn)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        Aabb moved;
        int collected;
    };
    const Case cases[] = {
        {"stays out", Around(Vec3(90.0f, 90.0f, 80.0f)), 0},
        {"moves in", Around(Vec3(50.0f)), 1},
        {"moves to the frustum's edge", Around(Vec3(60.4f, 50.0f, 50.0f)), 1},
        {"becomes no number (its sphere test passes)", Aabb(Vec3(nan), Vec3(nan)), 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both nodes at 90: the cell meets the frustum, its content does not.
        WalkedTree tree;
        tree.node->SetBounds(Around(Vec3(90.0f)), 1);
        Fill(*tree.a, {{0, tree.node}, {0, tree.beside}}, {2});
        ASSERT_EQ(tree.Walk(*tree.root), 0);
        tree.node->SetBounds(c.moved, 1);
        EXPECT_EQ(tree.Walk(*tree.root), c.collected);
    }
}

TEST(CullingOctreeTest, EachHeldNodeIsCollectedExactlyWhenItsSphereIsWithinEveryFacePlane)
{
    // A camera's own frustum (looking down +z from the origin, turned a little) over nodes
    // scattered around it, some exactly touching a plane: a node is collected when, for every
    // face plane, x * px + y * py + z * pz + d is no more than its radius.
    auto camera = MakeCamera(2, 150.0f);
    camera->SetRange(0.1f, 150.0f);
    camera->SetMatrix(Mat4(Vec3(0.0f), Vec3(10.0f, 20.0f, 0.0f), Vec3(1.0f)), true);
    camera->UpdateFrustum(Culling::CullingBuffer(1920, 1080));
    ASSERT_TRUE(camera->frustum);
    ASSERT_LE(camera->frustum->faces.size(), 8u);
    auto beyond = [&](const Vec3& c, float r) {
        for (const auto& f : camera->frustum->faces)
        {
            const Plane& p = f->plane;
            if (p.x * c.x + p.y * c.y + p.z * c.z + p.d > r) return true;
        }
        return false;
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<float> at(-200.0f, 200.0f), size(0.1f, 4.0f);
    std::vector<std::shared_ptr<Probe>> nodes;
    std::vector<std::pair<int, std::shared_ptr<Culling::CullingNode>>> held;
    for (int n = 0; n < 600; ++n)
    {
        const Vec3 c(at(random), at(random), at(random) * 0.5f + 100.0f);
        float half = size(random);
        auto node = MakeNode(c, 2 * (n + 1), half);
        if (n % 3 == 0)
        {
            // Touching the plane it is farthest in front of, to the bit.
            float worst = -std::numeric_limits<float>::infinity();
            for (const auto& f : camera->frustum->faces)
            {
                const Plane& p = f->plane;
                worst = std::max(worst, p.x * c.x + p.y * c.y + p.z * c.z + p.d);
            }
            Aabb box(c - Vec3(half), c + Vec3(half));
            box.radius = std::max(worst, 0.0f);
            if (n % 2 == 0) box.radius = std::nextafter(box.radius, 0.0f);
            node->SetBounds(box, 1);
        }
        held.push_back({4, node});
        nodes.push_back(node);
    }
    auto cell = MakeCell(Vec3(0.0f), 400.0f), root = MakeCell(Vec3(0.0f), 800.0f);
    Fill(*cell, held, {0, 0, 0, 0, int(held.size())});
    Fill(*root, {}, {0, 0, 0, 0, int(held.size())});
    root->SetChild(1, 1, 1, cell);
    Pass pass;
    pass.Walk(*root, *camera);
    int seen = 0, touching = 0;
    for (const auto& node : nodes)
    {
        const bool expected = !beyond(node->bounds[1].center, node->bounds[1].radius);
        const Aabb& b = node->bounds[1];
        EXPECT_EQ(node->collected, expected ? 1 : 0)
            << "at " << b.center.x << ", " << b.center.y << ", " << b.center.z << " radius " << b.radius;
        seen += expected ? 1 : 0;
    }
    for (std::size_t n = 0; n < nodes.size(); n += 6) touching += nodes[n]->collected;
    EXPECT_GT(seen, 20);
    EXPECT_GT(touching, 10) << "nodes exactly touching a plane are seen";
}

TEST(CullingOctreeTest, AChildlessCellPastAFrustumEdgeCollectsOnlyWhereItsBoxMeetsTheFrustum)
{
    // Past the edge where the far plane meets the right one, a node whose sphere is within each
    // plane's distance (so it passes its own test) in a cell across both planes, its centre
    // outside: the small cell's box misses the frustum, the bigger one's reaches into it.
    auto camera = MakeCamera(2, 150.0f);
    camera->SetRange(0.1f, 150.0f);
    camera->SetMatrix(Mat4(), true);
    camera->UpdateFrustum(Culling::CullingBuffer(1920, 1080));
    ASSERT_TRUE(camera->frustum);
    const Plane *far = nullptr, *right = nullptr;
    auto unit = [](const Plane& p) { return Vec3(p.x, p.y, p.z) / std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); };
    for (const auto& f : camera->frustum->faces)
    {
        if (!far || unit(f->plane).z > unit(*far).z) far = &f->plane;
        if (!right || unit(f->plane).x > unit(*right).x) right = &f->plane;
    }
    // The edge at y = 0, then 3 units out along the planes' mean normal.
    const float det = far->x * right->z - far->z * right->x;
    ASSERT_NE(det, 0.0f);
    const Vec3 edge((-far->d * right->z + right->d * far->z) / det, 0.0f, (-far->x * right->d + right->x * far->d) / det);
    const Vec3 out = unit(*far) + unit(*right);
    const Vec3 at = edge + out / out.Length() * 3.0f;
    auto node = MakeNode(at, 2, 1.0f);
    for (const auto& f : camera->frustum->faces)
    {
        const Plane& p = f->plane;
        ASSERT_LE(p.x * at.x + p.y * at.y + p.z * at.z + p.d, node->bounds[1].radius) << "the sphere passes every plane";
    }
    ASSERT_FALSE(camera->frustum->IntersectsPoint(at.x, at.y, at.z, 0.0f));

    auto away = BoxHull(Vec3(0.0f, 0.0f, -500.0f), 10.0f);
    struct Case
    {
        float half;
        bool meets;
        const char* swept;
    };
    for (const Case& c : {Case{2.0f, false, "no"}, Case{3.5f, true, "no"}, Case{2.0f, false, "far away"},
                          Case{3.5f, true, "far away"}, Case{2.0f, false, "the same"}, Case{3.5f, true, "the same"}})
    {
        SCOPED_TRACE(testing::Message() << "half " << c.half << ", swept frusta " << c.swept);
        auto root = MakeCell(Vec3(0.0f), 800.0f), cell = MakeCell(at, c.half);
        ASSERT_EQ(camera->frustum->IntersectsAabb(cell->bounds), c.meets);
        Fill(*cell, {{4, node}}, {0, 0, 0, 0, 1});
        Fill(*root, {}, {0, 0, 0, 0, 1});
        root->SetChild(1, 0, 1, cell);
        camera->sweptculling = std::string(c.swept) != "no";
        camera->previousfrustum = camera->predictedfrustum = std::string(c.swept) == "the same" ? camera->frustum : away;
        node->collected = 0;
        Pass pass;
        pass.Walk(*root, *camera);
        EXPECT_EQ(node->collected, c.meets ? 1 : 0);
    }
}

TEST(CullingOctreeTest, ACellAtTheFrustumsCornersAndEdgesIsSeenOnlyWhereTheHullsMeetItAndWhereverAPointOfItIsInside)
{
    // Childless cells around the frustum's corners and edges, just touching, just past and
    // across them, flat, inverted and with no number, each under the root or under a slightly
    // bigger cell (which lies inside the far planes): the held node's sphere passes every plane,
    // so it is collected exactly where the hull's own box tests meet the cell and its parent.
    const Culling::CullingBuffer buffer(1920, 1080);
    auto posed = [&](const Vec3& angles) {
        auto camera = MakeCamera(2, 60.0f);
        camera->SetRange(0.5f, 60.0f);
        camera->SetMatrix(Mat4(Vec3(3.0f, -2.0f, 1.0f), angles, Vec3(1.0f)), true);
        camera->UpdateFrustum(buffer);
        return camera;
    };
    auto camera = posed(Vec3(10.0f, 25.0f, 5.0f)), turned = posed(Vec3(-30.0f, 70.0f, 0.0f));
    ASSERT_TRUE(camera->frustum && turned->frustum);
    const Core::ConvexHull& hull = *camera->frustum;
    Vec3 middle(0.0f);
    for (const Vec3& v : hull.vertices) middle = middle + v / float(hull.vertices.size());
    auto outward = [&](const Vec3& p) {
        const Vec3 d = p - middle;
        return d / d.Length();
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<std::pair<Vec3, Vec3>> boxes;
    for (const Vec3& v : hull.vertices)
    {
        for (int s = 0; s < 8; ++s)
        {
            const Vec3 to(s & 1 ? 2.0f : -2.0f, s & 2 ? 2.0f : -2.0f, s & 4 ? 2.0f : -2.0f);
            const Vec3 a = v, b = v + to;
            boxes.push_back({Vec3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
                             Vec3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z))});
            const Vec3 nudge = to * 1e-4f;
            boxes.push_back({boxes.back().first + nudge, boxes.back().second + nudge});
        }
        for (float d : {0.0f, 1e-3f, -1e-3f, 0.5f}) boxes.push_back({v + outward(v) * d, v + outward(v) * d});
    }
    for (const auto& e : hull.edges)
    {
        const Vec3 m = (hull.vertices[std::size_t(e->a)] + hull.vertices[std::size_t(e->b)]) * 0.5f, out = outward(m);
        for (float d : {0.0f, 0.9f, 1.0f, 1.1f, 1.5f, 1.8f, 3.0f}) boxes.push_back({m + out * d - Vec3(1.0f), m + out * d + Vec3(1.0f)});
        boxes.push_back({m + out * 1e-3f, m + out * 1e-3f});
        boxes.push_back({m, m + Vec3(0.0f, 0.0f, 0.5f)});
        boxes.push_back({m + Vec3(0.5f), m - Vec3(0.5f)});
    }
    const Vec3 v0 = hull.vertices[0];
    boxes.push_back({Vec3(nan, v0.y - 1.0f, v0.z - 1.0f), v0 + Vec3(1.0f)});
    boxes.push_back({v0 - Vec3(1.0f), Vec3(v0.x + 1.0f, nan, v0.z + 1.0f)});
    boxes.push_back({Vec3(-inf, v0.y - 1.0f, v0.z - 1.0f), v0 + Vec3(1.0f)});
    boxes.push_back({Vec3(-inf), Vec3(inf)});
    boxes.push_back({Vec3(v0.x + 1.0f, -inf, v0.z), Vec3(v0.x + 2.0f, inf, v0.z)});

    auto node = MakeNode(middle, 2, 400.0f);
    int met = 0, missed = 0;
    for (std::size_t n = 0; n < boxes.size(); ++n)
        for (float grown : {-1.0f, 0.25f, 2.0f})
            for (bool swept : {false, true})
            {
                SCOPED_TRACE(testing::Message() << "box " << n << " (" << boxes[n].first.x << ", " << boxes[n].first.y << ", "
                                                << boxes[n].first.z << ") to (" << boxes[n].second.x << ", " << boxes[n].second.y
                                                << ", " << boxes[n].second.z << "), parent grown " << grown << ", swept " << swept);
                auto root = MakeCell(Vec3(0.0f), 4000.0f);
                auto cell = std::make_shared<Culling::CullingOctreeNode>();
                cell->SetBounds(Aabb(boxes[n].first, boxes[n].second));
                Fill(*cell, {{4, node}}, {0, 0, 0, 0, 1});
                Fill(*root, {}, {0, 0, 0, 0, 1});
                std::vector<const Core::ConvexHull*> frusta{camera->frustum.get()};
                camera->sweptculling = swept;
                camera->previousfrustum = camera->predictedfrustum = nullptr;
                if (swept)
                {
                    camera->previousfrustum = turned->frustum;
                    frusta.push_back(turned->frustum.get());
                }
                auto meets = [&](const Aabb& b) {
                    return std::any_of(frusta.begin(), frusta.end(), [&](const Core::ConvexHull* f) { return f->IntersectsAabb(b); });
                };
                bool expected = meets(cell->bounds);
                if (grown < 0.0f)
                    root->SetChild(1, 1, 1, cell);
                else
                {
                    auto parent = std::make_shared<Culling::CullingOctreeNode>();
                    parent->SetBounds(Aabb(boxes[n].first - Vec3(grown), boxes[n].second + Vec3(grown)));
                    parent->SetChild(0, 0, 0, cell);
                    Fill(*parent, {}, {0, 0, 0, 0, 1});
                    root->SetChild(1, 1, 1, parent);
                    expected = expected && meets(parent->bounds);
                }
                node->collected = 0;
                Pass pass;
                pass.Walk(*root, *camera);
                const Aabb& b = cell->bounds;
                const bool ordered = b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z;
                // Seen only where the hulls' tests meet the cell and its parent (they round the
                // other way within 0.001, so near misses may meet them and not the walk).
                if (ordered && node->collected) EXPECT_TRUE(expected) << "seen though the hulls miss it";
                // Seen wherever a point of the box lies inside a frustum.
                bool inside = false;
                const bool finite = std::isfinite(b.min.x + b.min.y + b.min.z + b.max.x + b.max.y + b.max.z);
                for (int i = 0; ordered && finite && !inside && i <= 8; ++i)
                    for (int j = 0; !inside && j <= 8; ++j)
                        for (int k = 0; !inside && k <= 8; ++k)
                        {
                            const Vec3 q(b.min.x + (b.max.x - b.min.x) * float(i) / 8.0f, b.min.y + (b.max.y - b.min.y) * float(j) / 8.0f,
                                         b.min.z + (b.max.z - b.min.z) * float(k) / 8.0f);
                            inside = std::any_of(frusta.begin(), frusta.end(),
                                                 [&](const Core::ConvexHull* f) { return f->IntersectsPoint(q.x, q.y, q.z, 0.0f); });
                        }
                if (inside) EXPECT_EQ(node->collected, 1) << "a point of the box is inside";
                EXPECT_LE(node->collected, 1);
                (node->collected ? met : missed) += 1;
            }
    EXPECT_GT(met, 200);
    EXPECT_GT(missed, 200);
}

TEST(CullingOctreeTest, ACellWhoseNumberedNodesLieInTheFrustumCollectsAllItHoldsUntested)
{
    // The loose bounds are the numbered nodes' boxes: inside the frustum, every held node is
    // collected, an unnumbered one outside too.
    struct Case
    {
        const char* name;
        float numberedx;
        int numbered, unnumbered;
    };
    const Case cases[] = {
        {"numbered node inside", 3.0f, 1, 1},
        {"numbered node across a face", 9.8f, 1, 0},
        {"no numbered node: the cell's bounds", 0.0f, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto camera = MakeCamera(1);
        camera->frustum = BoxHull(Vec3(0.0f), 20.0f);
        auto root = MakeCell(Vec3(0.0f), 100.0f), cell = MakeCell(Vec3(5.0f, 0.0f, 0.0f), 10.0f);
        auto numbered = MakeNode(Vec3(c.numberedx, 0.0f, 0.0f), 2), unnumbered = MakeNode(Vec3(14.0f, 0.0f, 0.0f), 0);
        if (c.numbered)
            Fill(*cell, {{0, numbered}, {0, unnumbered}}, {2});
        else
            Fill(*cell, {{0, unnumbered}}, {1});
        Fill(*root, {}, {2});
        root->SetChild(1, 1, 1, cell);
        Pass pass;
        pass.Walk(*root, *camera);
        EXPECT_EQ(numbered->collected, c.numbered);
        EXPECT_EQ(unnumbered->collected, c.unnumbered);
    }
}

TEST(CullingOctreeTest, BelowACellTheFrustumHoldsOnlyAChildInsideItSkipsThePlanesItLiesInside)
{
    // The middle cell lies inside the frustum (-20 to 20), so its child is walked untested; a
    // child reaching out of it must still test its nodes against every plane itself. The child
    // also holds a node in the frustum, so something in it can be seen.
    struct Case
    {
        const char* name;
        Vec3 centre;
        float half;
        Vec3 seen, at;
        int collected;
    };
    const Case cases[] = {
        {"a child inside the cell", Vec3(5.0f), 4.0f, Vec3(3.0f), Vec3(6.0f), 1},
        {"a child reaching out of the cell, the node past a face", Vec3(20.0f, 0.0f, 0.0f), 12.0f, Vec3(15.0f, 0.0f, 0.0f),
         Vec3(28.0f, 0.0f, 0.0f), 0},
        {"a child reaching out of the cell, the node in the frustum", Vec3(20.0f, 0.0f, 0.0f), 12.0f, Vec3(15.0f, 0.0f, 0.0f),
         Vec3(12.0f, 3.0f, 0.0f), 1},
        {"a child reaching out of the cell, the node past two faces", Vec3(20.0f), 12.0f, Vec3(15.0f), Vec3(21.0f, 21.0f, 15.0f), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto camera = MakeCamera(1);
        camera->frustum = BoxHull(Vec3(0.0f), 40.0f);
        auto root = MakeCell(Vec3(0.0f), 4000.0f), middle = MakeCell(Vec3(0.0f), 10.0f), child = MakeCell(c.centre, c.half);
        auto seen = MakeNode(c.seen, 2), node = MakeNode(c.at, 4);
        Fill(*child, {{4, seen}, {4, node}}, {0, 0, 0, 0, 2});
        Fill(*middle, {}, {0, 0, 0, 0, 2});
        Fill(*root, {}, {0, 0, 0, 0, 2});
        middle->SetChild(1, 1, 1, child);
        root->SetChild(1, 1, 1, middle);
        Pass pass;
        pass.Walk(*root, *camera);
        EXPECT_EQ(seen->collected, 1);
        EXPECT_EQ(node->collected, c.collected);
    }
}

TEST(CullingOctreeTest, ANodeMovedOutOfItsCellAlongOneAxisIsTestedAgainstThePlanesTheCellLiesInside)
{
    // The frustum spans -20 to 20; the cell spans 15 to 25 across one face (axis b) and -5 to 5
    // along the others, so it lies inside their faces, as does the cell above it. A node of the cell moved along one of
    // those axes (a) past the frustum's face there left the cell along that axis only: its
    // sphere is to be tested against that face, which the cell lies inside, and is not seen. A
    // node left in place is. Another node of the cell lies beyond the frustum, so the cell's
    // loose bounds are not held by it.
    struct Case
    {
        const char* name;
        int a, b;
        float by;
        int collected;
    };
    const Case cases[] = {
        {"moved along x", 0, 1, 30.0f, 0},
        {"moved along y", 1, 2, 30.0f, 0},
        {"moved along z", 2, 0, 30.0f, 0},
        {"moved along -z", 2, 1, -30.0f, 0},
        {"moved along z within the frustum", 2, 0, 10.0f, 1},
        {"left in place", 0, 1, 0.0f, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto camera = MakeCamera(1);
        camera->frustum = BoxHull(Vec3(0.0f), 40.0f);
        auto along = [](int axis, float v) {
            Vec3 p(0.0f);
            (&p.x)[axis] = v;
            return p;
        };
        auto root = MakeCell(Vec3(0.0f), 4000.0f), middle = MakeCell(along(c.b, 20.0f), 6.0f);
        auto cell = MakeCell(along(c.b, 20.0f), 5.0f);
        auto node = MakeNode(along(c.b, 17.0f), 2), out = MakeNode(along(c.b, 23.0f), 4);
        Fill(*cell, {{4, node}, {4, out}}, {0, 0, 0, 0, 2});
        Fill(*middle, {}, {0, 0, 0, 0, 2});
        Fill(*root, {}, {0, 0, 0, 0, 2});
        middle->SetChild(1, 1, 1, cell);
        root->SetChild(1, 1, 1, middle);
        const Aabb& box = node->bounds[1];
        node->SetBounds(Aabb(box.min + along(c.a, c.by), box.max + along(c.a, c.by)), 1);
        Pass pass;
        pass.Walk(*root, *camera);
        EXPECT_EQ(node->collected, c.collected);
        EXPECT_EQ(out->collected, 0);
    }
}

namespace
{
    // Tells its place in a shared sequence when collected.
    class Numbered : public Probe
    {
    public:
        int number = 0;
        std::vector<int>* sequence = nullptr;
        void Collect(Culling::CameraVisibilityList& list, const Culling::CollectContext& context, Culling::CullingCamera& camera,
                     bool test, int level) override
        {
            sequence->push_back(number);
            Probe::Collect(list, context, camera, test, level);
        }
    };

    // A 1,024-unit cube six levels deep, each node in the deepest cell that holds its box.
    struct DeepCell
    {
        Aabb box;
        int depth = 0;
        std::array<std::unique_ptr<DeepCell>, 8> children;
        std::vector<std::shared_ptr<Numbered>> held;
        int total = 0;
        std::shared_ptr<Culling::CullingOctreeNode> cell;

        void Insert(const std::shared_ptr<Numbered>& node)
        {
            ++total;
            const Aabb& b = node->bounds[1];
            for (int k = 0; depth > 0 && k < 8; ++k)
            {
                const Vec3 lo(k & 4 ? box.center.x : box.min.x, k & 2 ? box.center.y : box.min.y, k & 1 ? box.center.z : box.min.z);
                const Vec3 hi(k & 4 ? box.max.x : box.center.x, k & 2 ? box.max.y : box.center.y, k & 1 ? box.max.z : box.center.z);
                if (b.min.x < lo.x || b.min.y < lo.y || b.min.z < lo.z || b.max.x > hi.x || b.max.y > hi.y || b.max.z > hi.z)
                    continue;
                auto& child = children[std::size_t(k)];
                if (!child)
                {
                    child = std::make_unique<DeepCell>();
                    child->box = Aabb(lo, hi);
                    child->depth = depth - 1;
                }
                child->Insert(node);
                return;
            }
            held.push_back(node);
        }

        std::shared_ptr<Culling::CullingOctreeNode> Make()
        {
            cell = std::make_shared<Culling::CullingOctreeNode>();
            cell->SetBounds(box);
            for (int k = 0; k < 8; ++k)
                if (children[std::size_t(k)]) cell->SetChild(k / 4, (k / 2) % 2, k % 2, children[std::size_t(k)]->Make());
            std::vector<std::pair<int, std::shared_ptr<Culling::CullingNode>>> nodes;
            for (const auto& node : held) nodes.push_back({4, node});
            Fill(*cell, nodes, {0, 0, 0, 0, total});
            return cell;
        }

        // The walk as plainly as it is specified: a cell below the root is passed over unless some
        // frustum meets its box; the children in grid order, then the held nodes: all of them
        // where the main frustum holds the cell's loose bounds, else those whose sphere is within
        // every face plane of some frustum.
        void Walk(const std::vector<const Core::ConvexHull*>& frusta, bool root, std::vector<int>& sequence) const
        {
            auto meets = [&](const Core::ConvexHull* f) { return f->IntersectsAabb(box); };
            if (!root && std::none_of(frusta.begin(), frusta.end(), meets)) return;
            const bool all = frusta[0]->ContainsAabb(cell->loosebounds);
            for (const auto& child : children)
                if (child) child->Walk(frusta, false, sequence);
            for (const auto& node : held)
            {
                const Aabb& b = node->bounds[1];
                auto within = [&](const Core::ConvexHull* f) {
                    for (const auto& face : f->faces)
                    {
                        const Plane& p = face->plane;
                        if (p.x * b.center.x + p.y * b.center.y + p.z * b.center.z + p.d > b.radius) return false;
                    }
                    return true;
                };
                if (all || std::any_of(frusta.begin(), frusta.end(), within)) sequence.push_back(node->number);
            }
        }
    };

    // Lets the camera cull swept with two more frusta, and adds them to the plain walk's list.
    void Sweep(Culling::CullingCamera& camera, std::vector<const Core::ConvexHull*>& frusta,
               const std::shared_ptr<Culling::CullingCamera>& previous, const std::shared_ptr<Culling::CullingCamera>& predicted)
    {
        camera.previousfrustum = previous->frustum;
        camera.predictedfrustum = predicted->frustum;
        camera.sweptculling = true;
        frusta.push_back(previous->frustum.get());
        frusta.push_back(predicted->frustum.get());
    }

    // What the plain walk of tree sees under frusta, expected of the walk of root under the
    // camera in the same order (the nodes tell theirs in sequence).
    std::vector<int> ExpectThePlainWalksOrder(const DeepCell& tree, const std::vector<const Core::ConvexHull*>& frusta,
                                              Culling::CullingOctreeNode& root, Culling::CullingCamera& camera,
                                              std::vector<int>& sequence)
    {
        std::vector<int> expected;
        tree.Walk(frusta, true, expected);
        sequence.clear();
        Pass pass;
        pass.Walk(root, camera);
        EXPECT_EQ(sequence, expected);
        return expected;
    }
}

TEST(CullingOctreeTest, AWalkDownADeepTreeCollectsWhatThePlainWalkCollectsInTheSameOrder)
{
    // Cells deep in the tree lie inside most face planes of their ancestors, and some nodes have
    // moved out of their cells; whatever the walk leaves untested there, each camera pose, swept
    // or not, must see the same nodes in the same order as the plain walk with the hulls' own
    // tests.
    std::vector<int> sequence;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> at(-200.0f, 200.0f), half(0.2f, 3.0f), unit(0.0f, 1.0f);
    DeepCell tree;
    tree.box = Aabb(Vec3(-512.0f), Vec3(512.0f));
    tree.depth = 6;
    std::vector<std::shared_ptr<Numbered>> nodes;
    for (int n = 0; n < 1500; ++n)
    {
        auto node = MakeNode<Numbered>(Vec3(at(random), at(random), at(random)), 2 * (n + 1), half(random));
        node->number = n;
        node->sequence = &sequence;
        nodes.push_back(node);
        tree.Insert(node);
    }
    auto root = tree.Make();
    // Some move after they were placed, out of their cells' bounds.
    std::uniform_real_distribution<float> shift(-20.0f, 20.0f);
    for (std::size_t n = 0; n < nodes.size(); n += 7)
    {
        const Vec3 by(shift(random), shift(random), shift(random));
        const Aabb& b = nodes[n]->bounds[1];
        nodes[n]->SetBounds(Aabb(b.min + by, b.max + by), 1);
    }
    const Culling::CullingBuffer buffer(1920, 1080);
    auto posed = [&](const Vec3& position, const Vec3& angles, float zoom) {
        auto camera = MakeCamera(2, 150.0f);
        camera->SetRange(0.1f, 150.0f);
        camera->SetZoom(zoom);
        camera->SetMatrix(Mat4(position, angles, Vec3(1.0f)), true);
        camera->UpdateFrustum(buffer);
        return camera;
    };
    std::size_t seen = 0;
    // The poses walked so far, latest last: more of them than the walk root keeps plane packs for.
    std::vector<std::pair<std::shared_ptr<Culling::CullingCamera>, std::vector<int>>> earlier;
    constexpr std::size_t Back = 11;
    for (int pose = 0; pose < 40; ++pose)
    {
        SCOPED_TRACE(testing::Message() << "pose " << pose);
        const Vec3 position(at(random) * 0.5f, at(random) * 0.5f, at(random) * 0.5f);
        const Vec3 angles(360.0f * unit(random), 360.0f * unit(random), 360.0f * unit(random));
        auto camera = posed(position, angles, pose % 3 == 0 ? 2.0f : 1.0f);
        ASSERT_TRUE(camera->frustum);
        std::vector<const Core::ConvexHull*> frusta{camera->frustum.get()};
        std::shared_ptr<Culling::CullingCamera> previous, predicted;
        if (pose % 4 == 3)
        {
            // Swept: two more frusta turned away from the main one.
            previous = posed(position, angles + Vec3(0.0f, 40.0f, 0.0f), 1.0f);
            predicted = posed(position + Vec3(30.0f, 0.0f, 0.0f), angles - Vec3(25.0f, 0.0f, 0.0f), 1.0f);
            Sweep(*camera, frusta, previous, predicted);
        }
        const std::vector<int> expected = ExpectThePlainWalksOrder(tree, frusta, *root, *camera, sequence);
        seen += expected.size();
        // The same pose again, then the last pose again: the walk sees what it saw then.
        sequence.clear();
        Pass again;
        again.Walk(*root, *camera);
        EXPECT_EQ(sequence, expected) << "the same pose again";
        // Earlier poses again, the last one first, then each of the ones before it, oldest first.
        for (std::size_t k = 0; k < earlier.size() && k < Back; ++k)
        {
            const std::size_t at = k == 0 ? earlier.size() - 1 : earlier.size() - 1 - std::min(Back, earlier.size()) + k;
            sequence.clear();
            Pass back;
            back.Walk(*root, *earlier[at].first);
            EXPECT_EQ(sequence, earlier[at].second) << "pose " << at << " again";
        }
        earlier.emplace_back(camera, expected);
    }
    EXPECT_GT(seen, 400u);
}

TEST(CullingOctreeTest, AChainOfCellsFarDeeperThanTheWorldsTreeCollectsWhatThePlainWalkCollectsInTheSameOrder)
{
    // Cells nested 48 deep around a drifting spot, each link beside a few childless cells (some
    // reaching past their parent or lying away from it, as some links do), nodes held at every depth, some links holding
    // none (their last child's walk is all that is left of theirs) and some nodes moved out of their
    // cells. Cameras close to the spot at one depth or another cut through the cells at every depth
    // below it; each pose, swept or not, must see what the plain walk sees, in its order.
    std::vector<int> sequence;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto around = [&](const Vec3& centre, float reach) {
        return centre + Vec3(reach * (2.0f * unit(random) - 1.0f), reach * (2.0f * unit(random) - 1.0f),
                             reach * (2.0f * unit(random) - 1.0f));
    };
    std::vector<std::shared_ptr<Numbered>> nodes;
    auto hold = [&](DeepCell& cell, int count) {
        const float half = cell.box.max.x - cell.box.center.x;
        for (int k = 0; k < count; ++k)
        {
            const int number = int(nodes.size());
            const float size = half * (0.02f + 0.2f * unit(random));
            auto node = MakeNode<Numbered>(around(cell.box.center, half * 0.9f), 2 * (number + 1), size);
            node->number = number;
            node->sequence = &sequence;
            cell.held.push_back(node);
            nodes.push_back(node);
        }
    };
    constexpr int Levels = 48;
    DeepCell tree;
    tree.box = Aabb(Vec3(-400.0f), Vec3(400.0f));
    std::vector<DeepCell*> links;
    DeepCell* link = &tree;
    for (int level = 0; level < Levels; ++level)
    {
        links.push_back(link);
        hold(*link, level % 3 == 0 ? 0 : 1 + int(random() % 3));
        const float half = link->box.max.x - link->box.center.x, next = half * 0.85f;
        // Every seventh link reaches past its parent.
        const Vec3 centre = around(link->box.center, (half - next) * (level % 7 == 3 ? 1.6f : 0.9f));
        const std::size_t slot = random() % 8;
        for (std::size_t k = 0; k < 8; ++k)
        {
            if (k != slot && random() % 8 >= 3) continue;
            auto& child = link->children[k];
            child = std::make_unique<DeepCell>();
            if (k == slot)
            {
                child->box = Aabb(centre - Vec3(next), centre + Vec3(next));
                continue;
            }
            const float size = half * (0.1f + 0.4f * unit(random));
            // Some reach past their parent by up to half their size, and some lie well away from it.
            const float reach = k == (slot + 1) % 8 && level % 4 == 0 ? 3.0f * half : half - size * (level % 3 == 1 ? 0.5f : 1.0f);
            const Vec3 at = around(link->box.center, reach);
            child->box = Aabb(at - Vec3(size), at + Vec3(size));
            hold(*child, 1 + int(random() % 3));
        }
        link = link->children[slot].get();
    }
    hold(*link, 3);
    std::function<int(DeepCell&)> count = [&](DeepCell& cell) {
        cell.total = int(cell.held.size());
        for (const auto& child : cell.children)
            if (child) cell.total += count(*child);
        return cell.total;
    };
    count(tree);
    auto root = tree.Make();
    for (std::size_t n = 0; n < nodes.size(); n += 5)
    {
        const Aabb& b = nodes[n]->bounds[1];
        const Vec3 by = around(Vec3(0.0f), 3.0f * (b.max.x - b.center.x));
        nodes[n]->SetBounds(Aabb(b.min + by, b.max + by), 1);
    }
    const Culling::CullingBuffer buffer(1920, 1080);
    auto posed = [&](const Vec3& position, const Vec3& angles) {
        auto camera = MakeCamera(2, 150.0f);
        camera->SetRange(0.1f, 150.0f);
        camera->SetMatrix(Mat4(position, angles, Vec3(1.0f)), true);
        camera->UpdateFrustum(buffer);
        return camera;
    };
    std::size_t seen = 0, partly = 0;
    for (int pose = 0; pose < 80; ++pose)
    {
        SCOPED_TRACE(testing::Message() << "pose " << pose);
        const DeepCell& near = *links[std::size_t(8 + pose % (Levels - 8))];
        const float half = near.box.max.x - near.box.center.x;
        const Vec3 position = around(near.box.center, 2.0f * half);
        const Vec3 angles(360.0f * unit(random), 360.0f * unit(random), 360.0f * unit(random));
        auto camera = posed(position, angles);
        ASSERT_TRUE(camera->frustum);
        std::vector<const Core::ConvexHull*> frusta{camera->frustum.get()};
        std::shared_ptr<Culling::CullingCamera> previous, predicted;
        if (pose % 4 == 3)
        {
            previous = posed(position, angles + Vec3(0.0f, 50.0f, 0.0f));
            predicted = posed(position + Vec3(half, 0.0f, 0.0f), angles - Vec3(30.0f, 0.0f, 0.0f));
            Sweep(*camera, frusta, previous, predicted);
        }
        const std::vector<int> expected = ExpectThePlainWalksOrder(tree, frusta, *root, *camera, sequence);
        seen += expected.size();
        partly += !expected.empty() && expected.size() < nodes.size() ? 1 : 0;
    }
    // Most poses see some of the nodes and not all.
    EXPECT_GT(partly, 60u);
    EXPECT_GT(seen, 2000u);
}
