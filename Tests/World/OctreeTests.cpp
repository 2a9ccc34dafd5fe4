#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "Entities/Camera.h"
#include "Math/TransformFunctions.h"
#include "SceneTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    class Octree : public ::testing::Test
    {
    protected:
        std::shared_ptr<World> world = CreateWorld();

        std::shared_ptr<TestBox> Box(const Vec3& at, float half = 0.5f)
        {
            auto e = Make<TestBox>(world, at);
            e->box = Aabb(Vec3(-half), Vec3(half));
            e->UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
            world->UpdateOctree();
            return e;
        }

        static int Depth(std::shared_ptr<Core::OctreeNode> node)
        {
            int levels = 0;
            while ((node = node->parent.lock())) ++levels;
            return levels;
        }
    };
}

TEST_F(Octree, FreshRootAndPlacement)
{
    auto& root = world->octree;
    EXPECT_EQ(root->depth, 6);
    EXPECT_EQ(root->bounds.min, Vec3(-512, -522, -512));
    EXPECT_EQ(root->bounds.max, Vec3(512, 512, 512));

    auto small = Box(Vec3(100, 100, 100));
    ASSERT_TRUE(small->octreenode);
    EXPECT_EQ(small->octreenode->depth, 0);
    EXPECT_EQ(Depth(small->octreenode), 6);
    EXPECT_FLOAT_EQ(small->octreenode->bounds.size.x, 16.0f);
    EXPECT_FLOAT_EQ(small->octreenode->bounds.size.z, 16.0f);
    EXPECT_TRUE(small->octreenode->bounds.Contains(small->recursivebounds));
    // The children up to the first one that holds the box exist; (1, 1, 1) holds (100, 100, 100).
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(root->children[i]) << i;

    // Straddling the middle plane, or outside the root: the root itself.
    auto middle = Box(Vec3(0, 50, 50), 2.0f);
    EXPECT_EQ(middle->octreenode, root);
    auto outside = Box(Vec3(5000, 0, 0));
    EXPECT_EQ(outside->octreenode, root);
}

TEST_F(Octree, MovesInsideANodeOnlyFlagIt)
{
    auto e = Box(Vec3(100, 100, 100));
    auto node = e->octreenode;
    e->SetPosition(Vec3(100.5f, 100, 100), true);
    world->UpdateOctree();
    EXPECT_EQ(e->octreenode, node);
    EXPECT_TRUE(world->modifiedoctreenodes.empty());

    // Several moves before one flush: the node is listed once.
    e->SetPosition(Vec3(101, 100, 100), true);
    world->UpdateOctree();
    e->SetPosition(Vec3(101.5f, 100, 100), true);
    e->SetPosition(Vec3(102, 100, 100), true);
    EXPECT_EQ(world->pendingoctree.size(), 1u);
    for (Entity* e : world->pendingoctree.Take()) e->UpdateOctree(true);
    EXPECT_EQ(std::count(world->modifiedoctreenodes.begin(), world->modifiedoctreenodes.end(), node), 1);
    world->UpdateOctree();
    EXPECT_FALSE(node->modified);

    // Hiding takes it out; showing places it anew.
    e->SetHidden(true);
    EXPECT_FALSE(e->octreenode);
    e->SetHidden(false);
    world->UpdateOctree();
    EXPECT_EQ(e->octreenode, node);

    // Far away: a new node.
    e->SetPosition(Vec3(-300, -300, -300), true);
    world->UpdateOctree();
    EXPECT_NE(e->octreenode, node);
    EXPECT_TRUE(node->entities[3].empty());
}

namespace
{
    // The recursive box as a plain merge makes it: the entity's box, each child's recursive box
    // folded in by corners, then the derived fields.
    Aabb PlainRecursive(const Entity& e)
    {
        Aabb r = e.bounds;
        for (const auto& kid : e.kids)
        {
            const Aabb k = PlainRecursive(*kid);
            r.min = Vec3(std::min(r.min.x, k.min.x), std::min(r.min.y, k.min.y), std::min(r.min.z, k.min.z));
            r.max = Vec3(std::max(r.max.x, k.max.x), std::max(r.max.y, k.max.y), std::max(r.max.z, k.max.z));
        }
        r.Update();
        return r;
    }

    // The entity's own box as a plain derivation makes it: without a local box a point at the
    // translation (min, max and centre, a -0 kept) with no size, else the local box moved.
    Aabb PlainGlobal(const Entity& e)
    {
        if (e.localbounds.radius > 0.0f) return TransformAabb(e.localbounds, e.globalmatrix, Mat4(), true);
        const Vec3 p(e.globalmatrix.t.x, e.globalmatrix.t.y, e.globalmatrix.t.z);
        Aabb r;
        r.min = p;
        r.max = p;
        r.center = p;
        r.size = Vec3(0.0f);
        r.radius = 0.0f;
        return r;
    }

    // Equal to the bit (a -0 centre differs from +0).
    ::testing::AssertionResult SameBox(const Aabb& a, const Aabb& b)
    {
        const float fa[] = {a.min.x, a.min.y, a.min.z, a.max.x, a.max.y, a.max.z, a.center.x, a.center.y, a.center.z,
                            a.size.x, a.size.y, a.size.z, a.radius};
        const float fb[] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z, b.center.x, b.center.y, b.center.z,
                            b.size.x, b.size.y, b.size.z, b.radius};
        for (int i = 0; i < 13; ++i)
            if (std::bit_cast<std::uint32_t>(fa[i]) != std::bit_cast<std::uint32_t>(fb[i]))
                return ::testing::AssertionFailure() << "field " << i << ": " << fa[i] << " vs " << fb[i];
        return ::testing::AssertionSuccess();
    }
}

// Frames of random moves of roots and children (point boxes at -0 included): after each
// placement pass every entity's own and recursive boxes, its octree entry and its render node's
// boxes are those a plain derivation and merge give, to the bit.
TEST_F(Octree, RecursiveBoxesAndTheirRecordsMatchAPlainMergeAfterRandomMoves)
{
    std::mt19937 rng(45);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const float halves[] = {0.0f, 0.25f, 1.0f, 3.0f};
    std::vector<std::shared_ptr<TestBox>> roots, all;
    for (int i = 0; i < 40; ++i)
    {
        auto root = Box(Vec3(float(pick(200)) - 100.0f, 0.0f, float(pick(200)) - 100.0f), halves[pick(4)]);
        roots.push_back(root);
        all.push_back(root);
        // A third without children, the rest with one to three, some of those with one of their own.
        const int kids = i % 3 == 0 ? 0 : 1 + pick(3);
        for (int k = 0; k < kids; ++k)
        {
            auto kid = Box(Vec3(float(k), 1.0f, 0.0f), halves[pick(4)]);
            kid->SetParent(root, false);
            all.push_back(kid);
            if (pick(2) == 0)
            {
                auto grandkid = Box(Vec3(0.0f, 0.0f, 2.0f), halves[pick(4)]);
                grandkid->SetParent(kid, false);
                all.push_back(grandkid);
            }
        }
    }
    world->UpdateOctree();
    auto& m = *Render::RenderingThreadManager::Get();
    for (int frame = 0; frame < 12; ++frame)
    {
        for (auto& e : all)
        {
            switch (pick(4))
            {
            case 0: break;
            case 1: e->SetPosition(Vec3(-0.0f, float(pick(50)) * 0.5f, -0.0f), pick(2) == 0); break;
            case 2: e->SetPosition(Vec3(float(pick(400)) - 200.0f, float(pick(40)) * 0.25f, float(pick(400)) - 200.0f), true); break;
            default: e->SetRotation(Vec3(float(pick(90)), float(pick(360)), 0.0f), false); break;
            }
        }
        world->UpdateOctree();
        m.Sync();
        for (std::size_t i = 0; i < all.size(); ++i)
        {
            Entity& e = *all[i];
            const Aabb plain = PlainRecursive(e);
            ASSERT_FALSE(e.boundsdirty) << "frame " << frame << " entity " << i;
            EXPECT_TRUE(SameBox(e.recursivebounds, plain)) << "frame " << frame << " entity " << i;
            EXPECT_TRUE(SameBox(e.rendernode->bounds[1], plain)) << "frame " << frame << " entity " << i;
            EXPECT_TRUE(SameBox(e.bounds, PlainGlobal(e))) << "frame " << frame << " entity " << i;
            EXPECT_TRUE(SameBox(e.rendernode->bounds[0], e.bounds)) << "frame " << frame << " entity " << i;
            if (!e.GetParent())
            {
                ASSERT_TRUE(e.octreenode) << "frame " << frame << " entity " << i;
                const OctreeEntry& entry = e.octreenode->entities[std::size_t(e.octreeclass)][e.octreelink];
                ASSERT_EQ(entry.raw, &e);
                EXPECT_TRUE(SameBox(entry.box, plain)) << "frame " << frame << " entity " << i;
            }
        }
    }
}

// Boxes at the edges of the radius's arithmetic, alone and with a child: a point, points at -0,
// scaled sizes whose squares underflow to zero or to a subnormal
// (a child inherits the scale), sizes whose squares overflow, and points under sized parents. Each recursive box
// and its record equal a plain merge to the bit.
TEST_F(Octree, RecursiveBoxesOfPointTinyAndHugeBoxesMatchAPlainMerge)
{
    struct Case
    {
        Vec3 at;
        float half;
        float scale;
        float kidhalf;  // < 0: no child
    };
    const Case cases[] = {
        {Vec3(3.0f, 0.0f, 4.0f), 0.0f, 1.0f, -1.0f},
        {Vec3(-0.0f, -0.0f, -0.0f), 0.0f, 1.0f, -1.0f},
        {Vec3(-0.0f, 2.0f, -0.0f), 0.0f, 1.0f, 0.0f},
        {Vec3(0.0f, 0.0f, 0.0f), 0.5f, 1e-25f, -1.0f},
        {Vec3(0.0f, 0.0f, 0.0f), 0.5f, 1e-22f, -1.0f},
        {Vec3(-0.0f, 0.0f, -0.0f), 0.5f, 1e-25f, 0.0f},
        {Vec3(0.0f, 0.0f, 0.0f), 0.5f, 3e-23f, 0.5f},
        {Vec3(1.0f, 2.0f, 3.0f), 1e20f, 1.0f, -1.0f},
        {Vec3(1.0f, 2.0f, 3.0f), 0.0f, 1.0f, 1e20f},
        {Vec3(-2.0f, 0.5f, 8.0f), 1.5f, 1.0f, 0.0f},
        {Vec3(-2.0f, 0.5f, 8.0f), 0.0f, 1.0f, 2.5f},
    };
    std::vector<std::shared_ptr<TestBox>> roots;
    for (const Case& c : cases)
    {
        auto root = Box(c.at, c.half);
        if (c.scale != 1.0f) root->SetScale(c.scale);
        roots.push_back(root);
        if (c.kidhalf >= 0.0f)
        {
            auto kid = Box(Vec3(-0.0f, 1.0f, -0.0f), c.kidhalf);
            kid->SetParent(root, false);
        }
    }
    auto& m = *Render::RenderingThreadManager::Get();
    for (int frame = 0; frame < 2; ++frame)
    {
        // The second frame moves every root and child by a position that keeps the -0s.
        if (frame == 1)
            for (std::size_t i = 0; i < roots.size(); ++i)
            {
                roots[i]->SetPosition(cases[i].at, false);
                for (const auto& kid : roots[i]->kids) kid->SetPosition(Vec3(-0.0f, 0.0f, -0.0f), false);
            }
        world->UpdateOctree();
        m.Sync();
        for (std::size_t i = 0; i < roots.size(); ++i)
        {
            Entity& e = *roots[i];
            const Aabb plain = PlainRecursive(e);
            ASSERT_FALSE(e.boundsdirty) << "case " << i;
            EXPECT_TRUE(SameBox(e.recursivebounds, plain)) << "frame " << frame << " case " << i;
            EXPECT_TRUE(SameBox(e.rendernode->bounds[1], plain)) << "frame " << frame << " case " << i;
            for (const auto& kid : e.kids)
                EXPECT_TRUE(SameBox(kid->recursivebounds, PlainRecursive(*kid))) << "frame " << frame << " case " << i;
        }
    }
    // The cases reach the ends they are for: a zero radius from a nonzero size, a subnormal
    // radius and an infinite one.
    EXPECT_NE(roots[3]->recursivebounds.size.x, 0.0f);
    EXPECT_EQ(roots[3]->recursivebounds.radius, 0.0f);
    EXPECT_GT(roots[4]->recursivebounds.radius, 0.0f);
    EXPECT_TRUE(std::isinf(roots[7]->recursivebounds.radius));
}

namespace
{
    // A render node that logs the recursive boxes it is given, in the order they arrive.
    class BoundsLogNode : public Render::RenderNode
    {
    public:
        static inline std::mutex lock;
        static inline std::vector<const Render::RenderNode*> log;
        void SetBounds(const Aabb& box, int kind) override
        {
            if (kind == 1)
            {
                std::lock_guard guard(lock);
                log.push_back(this);
            }
            Render::RenderNode::SetBounds(box, kind);
        }
    };

    // The dirty entities of a subtree, children before their parent, in child order.
    void DirtyAfterKids(const Entity& e, std::vector<const Render::RenderNode*>& out)
    {
        if (!e.boundsdirty) return;
        for (const auto& kid : e.kids) DirtyAfterKids(*kid, out);
        out.push_back(e.rendernode.get());
    }
}

// The recursive boxes of a placement pass reach the render nodes one subtree at a time, each
// subtree's dirty entities once, children before their parent, in child order, however deep
// and wide the hierarchies and whichever of their entities moved.
TEST_F(Octree, RecursiveBoxesReachTheRenderNodesChildrenFirstOnce)
{
    std::mt19937 rng(4545);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto make = [&](const Vec3& at) {
        auto e = Make<TestBox, BoundsLogNode>(world, at);
        e->box = Aabb(Vec3(-0.5f), Vec3(0.5f));
        e->UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
        return e;
    };
    std::vector<std::shared_ptr<TestBox>> roots, all;
    for (int i = 0; i < 24; ++i)
    {
        auto root = make(Vec3(float(pick(200)) - 100.0f, 0.0f, float(pick(200)) - 100.0f));
        roots.push_back(root);
        all.push_back(root);
        // Chains and fans up to four levels deep; some roots alone.
        std::vector<std::shared_ptr<TestBox>> level{root};
        for (int depth = 0; depth < 3 && i % 4 != 0; ++depth)
        {
            std::vector<std::shared_ptr<TestBox>> next;
            for (auto& parent : level)
                for (int k = pick(3); k > 0; --k)
                {
                    auto kid = make(Vec3(float(k), 1.0f, 0.0f));
                    kid->SetParent(parent, false);
                    all.push_back(kid);
                    next.push_back(kid);
                }
            level = std::move(next);
        }
    }
    world->UpdateOctree();
    auto& m = *Render::RenderingThreadManager::Get();
    m.Sync();
    std::size_t records = 0;
    for (int frame = 0; frame < 10; ++frame)
    {
        for (auto& e : all)
            if (pick(3) == 0) e->SetPosition(Vec3(float(pick(400)) - 200.0f, float(pick(8)), float(pick(400)) - 200.0f), pick(2) == 0);
        // The moved leaves' recursive boxes went with their own: placement sends the others.
        m.Sync();
        // Each root's expected run, and the root of every node.
        std::map<const Render::RenderNode*, std::vector<const Render::RenderNode*>> expected;
        std::map<const Render::RenderNode*, const Render::RenderNode*> rootof;
        for (auto& root : roots)
        {
            std::vector<const Render::RenderNode*> order;
            DirtyAfterKids(*root, order);
            for (auto* n : order) rootof[n] = root->rendernode.get();
            if (!order.empty()) expected[root->rendernode.get()] = std::move(order);
        }
        {
            std::lock_guard guard(BoundsLogNode::lock);
            BoundsLogNode::log.clear();
        }
        world->UpdateOctree();
        m.Sync();
        std::lock_guard guard(BoundsLogNode::lock);
        const auto& log = BoundsLogNode::log;
        std::set<const Render::RenderNode*> seen;
        for (std::size_t at = 0; at < log.size();)
        {
            ASSERT_TRUE(rootof.count(log[at])) << "frame " << frame << ": a box for a clean entity at " << at;
            const auto* root = rootof[log[at]];
            ASSERT_TRUE(seen.insert(root).second) << "frame " << frame << ": a subtree's boxes split at " << at;
            const auto& run = expected[root];
            ASSERT_LE(at + run.size(), log.size()) << "frame " << frame;
            for (std::size_t i = 0; i < run.size(); ++i) ASSERT_EQ(log[at + i], run[i]) << "frame " << frame << " record " << at + i;
            at += run.size();
        }
        EXPECT_EQ(seen.size(), expected.size()) << "frame " << frame;
        records += log.size();
    }
    // Hierarchies of several dirty levels came up.
    EXPECT_GT(records, 200u);
}

namespace
{
    // A render node that logs every box it is given: its number, the kind and each float's bits,
    // in the order the boxes arrive. A number of -1 marks a plain command between them.
    class NumberedBoundsNode : public Render::RenderNode
    {
    public:
        using Call = std::vector<std::uint32_t>;
        static inline std::mutex lock;
        static inline std::vector<Call> log;
        int number = -1;
        void SetBounds(const Aabb& box, int kind) override
        {
            Call call{std::uint32_t(number), std::uint32_t(kind)};
            for (float f : {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z, box.center.x, box.center.y,
                            box.center.z, box.size.x, box.size.y, box.size.z, box.radius})
                call.push_back(std::bit_cast<std::uint32_t>(f));
            {
                std::lock_guard guard(lock);
                log.push_back(std::move(call));
            }
            Render::RenderNode::SetBounds(box, kind);
        }
        static void Mark(std::vector<std::uint32_t> mark)
        {
            std::lock_guard guard(lock);
            log.push_back(std::move(mark));
        }
        static std::vector<Call> Take()
        {
            std::lock_guard guard(lock);
            return std::exchange(log, {});
        }
    };

    // A box that, when marking, queues a command of its own as its recursive box is made: a
    // command between two of placement's boxes, as an entity's own bounds update may queue.
    class MarkingBox : public TestBox
    {
    public:
        bool marking = false;
        void UpdateBounds(int kinds) override
        {
            if (marking && (kinds & BOUNDS_RECURSIVE) && boundsdirty)
            {
                const std::uint32_t number = std::uint32_t(static_cast<NumberedBoundsNode&>(*rendernode).number);
                Render::RenderingThreadManager::Get()->AddCommand([number] { NumberedBoundsNode::Mark({0xFFFFFFFEu, number}); });
            }
            TestBox::UpdateBounds(kinds);
        }
    };
}

// Two worlds built and moved alike, one placed by its own pass and the other entity by entity
// outside any pass: their render nodes get the same boxes of every kind, to the bit, in the same
// order, and in the same place among other commands, whether the moves' list of boxes is still
// open when placement starts, closed by a command queued after it, or already submitted, and
// with commands queued between placement's boxes.
TEST_F(Octree, APlacementPassSendsTheBoxesOfEntitiesPlacedOneByOne)
{
    struct Side
    {
        std::shared_ptr<World> world;
        std::vector<std::shared_ptr<MarkingBox>> all;
    };
    auto build = [](Side& side) {
        std::mt19937 rng(4547);
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        const float halves[] = {0.0f, 0.5f, 2.0f};
        side.world = CreateWorld();
        for (int i = 0; i < 60; ++i)
        {
            auto root = Make<MarkingBox, NumberedBoundsNode>(side.world, Vec3(float(pick(300)) - 150.0f, 0.0f, float(pick(300)) - 150.0f));
            root->box = Aabb(Vec3(-halves[pick(3)]), Vec3(halves[pick(3)]));
            root->UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
            side.all.push_back(root);
            // Most roots have children: a leaf's recursive box goes with its moves, a parent's
            // with placement.
            for (int k = i % 3 != 2 ? 1 + pick(3) : 0; k > 0; --k)
            {
                auto kid = Make<MarkingBox, NumberedBoundsNode>(side.world, Vec3(float(k), 1.0f, 0.0f));
                kid->SetParent(root, false);
                side.all.push_back(kid);
            }
        }
        for (std::size_t i = 0; i < side.all.size(); ++i)
        {
            static_cast<NumberedBoundsNode&>(*side.all[i]->rendernode).number = int(i);
            side.all[i]->marking = i % 5 == 2;
        }
        side.world->UpdateOctree();
    };
    Side passed, alone;
    build(passed);
    build(alone);
    ASSERT_EQ(passed.all.size(), alone.all.size());
    auto& m = *Render::RenderingThreadManager::Get();
    m.Sync();
    NumberedBoundsNode::Take();
    std::mt19937 rng(4548);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    std::size_t placed = 0, aftermark = 0, midpass = 0;
    for (int frame = 0; frame < 18; ++frame)
    {
        // The frame's moves: near (the same cell mostly), far (another cell, or outside the
        // world), to -0; children too. Every fourth frame a childless root dies before placement.
        struct Move
        {
            std::size_t entity;
            Vec3 to;
            bool global;
        };
        std::vector<Move> moves;
        for (std::size_t i = 0; i < passed.all.size(); ++i)
        {
            if (!passed.all[i]) continue;
            const Vec3 at = passed.all[i]->GetPosition(true);
            switch (pick(5))
            {
            case 0: break;
            case 1: moves.push_back({i, at + Vec3(0.25f, 0.0f, float(pick(3)) * 0.125f), true}); break;
            case 2: moves.push_back({i, Vec3(float(pick(1400)) - 700.0f, float(pick(20)), float(pick(400)) - 200.0f), true}); break;
            case 3: moves.push_back({i, Vec3(-0.0f, float(pick(8)) * 0.5f, -0.0f), pick(2) == 0}); break;
            default: moves.push_back({i, at + Vec3(0.0f, 4.0f, 0.0f), false}); break;
            }
        }
        std::size_t dies = passed.all.size();
        if (frame % 4 == 3)
            for (std::size_t i = 0; i < passed.all.size(); ++i)
                if (passed.all[i] && !passed.all[i]->GetParent() && passed.all[i]->kids.empty() && pick(4) == 0)
                {
                    dies = i;
                    break;
                }
        std::vector<NumberedBoundsNode::Call> logs[2];
        for (int s = 0; s < 2; ++s)
        {
            Side& side = s == 0 ? passed : alone;
            for (const Move& move : moves) side.all[move.entity]->SetPosition(move.to, move.global);
            if (dies < side.all.size()) side.all[dies].reset();
            // Between the moves and placement: nothing, a plain command, or a submit and one.
            if (frame % 3 == 2) m.Submit();
            if (frame % 3 != 0) m.AddCommand([] { NumberedBoundsNode::Mark({0xFFFFFFFFu}); });
            if (s == 0)
                side.world->UpdateOctree();
            else
            {
                side.world->pendingoctree.Drain([&](Entity& e) { e.PlaceInOctree(*side.world); }, [](const Entity&) {});
                side.world->UpdateOctree();
            }
            m.Sync();
            logs[s] = NumberedBoundsNode::Take();
        }
        ASSERT_EQ(logs[0].size(), logs[1].size()) << "frame " << frame;
        bool marked = false;
        for (std::size_t n = 0; n < logs[0].size(); ++n)
        {
            ASSERT_EQ(logs[0][n], logs[1][n]) << "frame " << frame << ", call " << n;
            if (logs[0][n].size() == 1) marked = true;
            if (logs[0][n].size() == 2) ++midpass;
            if (logs[0][n].size() > 1 && logs[0][n][1] == 1)
            {
                ++placed;
                if (marked) ++aftermark;
            }
        }
        EXPECT_EQ(marked, frame % 3 != 0) << "frame " << frame;
    }
    // Placement's boxes came up often, after a command queued between the moves and it too.
    EXPECT_GT(placed, 600u);
    EXPECT_GT(aftermark, 300u);
    EXPECT_GT(midpass, 100u);
}

// Entities holding a light are listed twice in their node; after each placement pass of random
// moves (within the node, to other nodes, to -0) both entries carry the recursive box a plain
// merge gives, to the bit.
TEST_F(Octree, BothEntriesOfALightHolderTakeItsNewBoxToTheBit)
{
    std::mt19937 rng(4546);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const float halves[] = {0.0f, 0.5f, 2.0f};
    std::vector<std::shared_ptr<TestBox>> holders;
    std::vector<std::shared_ptr<Entity>> kept;
    for (int i = 0; i < 30; ++i)
    {
        auto holder = Box(Vec3(float(pick(200)) - 100.0f, 0.0f, float(pick(200)) - 100.0f), halves[pick(3)]);
        auto light = Make<TestLight>(world, Vec3(0.0f));
        light->SetParent(holder, false);
        light->SetPosition(Vec3(float(pick(5)), 1.0f, 0.0f), false);
        kept.push_back(light);
        if (i % 2 == 0)
        {
            auto box = Box(Vec3(0.0f), halves[pick(3)]);
            box->SetParent(holder, false);
            box->SetPosition(Vec3(0.0f, 0.0f, float(pick(4)) - 2.0f), false);
            kept.push_back(box);
        }
        holders.push_back(holder);
    }
    world->UpdateOctree();
    for (int frame = 0; frame < 12; ++frame)
    {
        for (auto& h : holders)
        {
            switch (pick(4))
            {
            case 0: break;
            case 1: h->SetPosition(h->GetPosition(true) + Vec3(0.25f, 0.0f, -0.25f), true); break;
            case 2: h->SetPosition(Vec3(-0.0f, float(pick(8)), -0.0f), true); break;
            default: h->SetPosition(Vec3(float(pick(600)) - 300.0f, float(pick(20)), float(pick(600)) - 300.0f), true); break;
            }
            if (pick(3) == 0) h->kids[0]->SetPosition(Vec3(float(pick(7)) - 3.0f, 1.0f, 0.0f), false);
        }
        world->UpdateOctree();
        for (std::size_t i = 0; i < holders.size(); ++i)
        {
            Entity& h = *holders[i];
            ASSERT_TRUE(h.octreenode) << "frame " << frame << " holder " << i;
            ASSERT_TRUE(h.octreelightlisted) << "frame " << frame << " holder " << i;
            const Aabb plain = PlainRecursive(h);
            const OctreeEntry& entry = h.octreenode->entities[std::size_t(h.octreeclass)][h.octreelink];
            const OctreeEntry& lightentry = h.octreenode->lightentities[h.octreelightlink];
            ASSERT_EQ(entry.raw, &h);
            ASSERT_EQ(lightentry.raw, &h);
            EXPECT_TRUE(SameBox(h.recursivebounds, plain)) << "frame " << frame << " holder " << i;
            EXPECT_TRUE(SameBox(entry.box, plain)) << "frame " << frame << " holder " << i;
            EXPECT_TRUE(SameBox(lightentry.box, plain)) << "frame " << frame << " holder " << i;
        }
    }
}

// The frame's placement pass over the listed entities: each kind ends where a placement of its
// own would put it, listed once there with its current bounds.
// Whether a node keeps a box (no child holds it) is what testing each of its eight children says,
// for boxes on, beside and across the children's edges, in nodes with and without their children.
TEST_F(Octree, ANodeKeepsABoxExactlyWhenNoneOfItsChildrenHoldsIt)
{
    const Aabb nodes[] = {Aabb(Vec3(-512.0f, -522.0f, -512.0f), Vec3(512.0f, 512.0f, 512.0f)),
                          Aabb(Vec3(-0.1f, 3.3f, -7.77f), Vec3(1e-3f, 5.9f, 1e7f)),
                          Aabb(Vec3(1.0f / 3.0f, -2.0f / 7.0f, 0.0f), Vec3(5.0f / 3.0f, 9.0f / 7.0f, 0.7f))};
    std::mt19937 random(45);
    std::size_t kept = 0, held = 0;
    for (const Aabb& bounds : nodes)
        for (bool made : {false, true})
        {
            auto node = Core::CreateOctreeNode(bounds, 3);
            if (made)
                for (int c = 0; c < 8; ++c) node->GetChild(c >> 2, (c >> 1) & 1, c & 1);
            // Per axis: the node's ends, the children's ends and middle, a step either side of each.
            std::vector<float> marks[3];
            for (int a = 0; a < 3; ++a)
            {
                const Aabb lo = Core::CreateOctreeNode(bounds, 3)->GetChild(0, 0, 0)->bounds;
                const Aabb hi = Core::CreateOctreeNode(bounds, 3)->GetChild(1, 1, 1)->bounds;
                for (float v : {bounds.min[a], bounds.max[a], lo.min[a], lo.max[a], hi.min[a], hi.max[a]})
                    for (float m : {std::nextafter(v, -INFINITY), v, std::nextafter(v, INFINITY)}) marks[a].push_back(m);
                marks[a].push_back(-0.0f);
                marks[a].push_back(NAN);
            }
            auto pick = [&](int a) { return marks[a][random() % marks[a].size()]; };
            for (int i = 0; i < 4000; ++i)
            {
                Aabb box;
                float a0 = pick(0), a1 = pick(0), b0 = pick(1), b1 = pick(1), c0 = pick(2), c1 = pick(2);
                // Most boxes ordered, some points, some inside out.
                if (i % 5 != 0)
                {
                    if (a1 < a0) std::swap(a0, a1);
                    if (b1 < b0) std::swap(b0, b1);
                    if (c1 < c0) std::swap(c0, c1);
                }
                if (i % 7 == 0) a1 = a0, b1 = b0, c1 = c0;
                box.min = Vec3(a0, b0, c0);
                box.max = Vec3(a1, b1, c1);
                const bool keeps = node->Keeps(box);
                bool plain = true;
                for (auto& child : node->children)
                    if (child && child->bounds.Contains(box)) plain = false;
                ASSERT_EQ(keeps, plain) << i << " " << a0 << " " << a1 << " " << b0 << " " << b1 << " " << c0 << " " << c1;
                (keeps ? kept : held) += 1;
            }
            for (auto& child : node->children) EXPECT_TRUE(child);
        }
    // Both answers came up often.
    EXPECT_GT(kept, 2000u);
    EXPECT_GT(held, 2000u);
}

TEST_F(Octree, ThePlacementPassPutsEachListedKindWhereItBelongs)
{
    auto deepest = [&](const std::shared_ptr<Entity>& e) { return world->octree->FindNode(e->GetBounds(BOUNDS_RECURSIVE)); };
    auto root = [&](const std::shared_ptr<Entity>&) { return world->octree; };
    auto none = [](const std::shared_ptr<Entity>&) { return std::shared_ptr<Core::OctreeNode>(); };
    struct Case
    {
        const char* what;
        std::function<std::shared_ptr<Entity>()> make;
        std::function<std::shared_ptr<Core::OctreeNode>(const std::shared_ptr<Entity>&)> expected;
    };
    std::vector<std::shared_ptr<Entity>> parents;
    const Case cases[] = {
        {"moved inside its node", [&] {
             auto e = Box(Vec3(100, 100, 100));
             e->SetPosition(Vec3(100.5f, 100, 100), true);
             return e;
         }, deepest},
        {"moved to another node", [&] {
             auto e = Box(Vec3(100, 100, 100));
             e->SetPosition(Vec3(-300, -300, -300), true);
             return e;
         }, deepest},
        {"moved out of the world", [&] {
             auto e = Box(Vec3(100, 100, 100));
             e->SetPosition(Vec3(5000, 0, 0), true);
             return e;
         }, root},
        {"moved further outside", [&] {
             auto e = Box(Vec3(5000, 0, 0));
             e->SetPosition(Vec3(6000, 0, 0), true);
             return e;
         }, root},
        {"moved back in from outside", [&] {
             auto e = Box(Vec3(5000, 0, 0));
             e->SetPosition(Vec3(100, 100, 100), true);
             return e;
         }, deepest},
        {"grown to straddle the middle", [&] {
             auto e = Box(Vec3(1, 50, 50));
             e->box = Aabb(Vec3(-2.0f), Vec3(2.0f));
             e->UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL);
             e->SetPosition(Vec3(0, 50, 50), true);
             return e;
         }, root},
        {"hidden, then moved", [&] {
             auto e = Box(Vec3(100, 100, 100));
             e->SetHidden(true);
             e->SetPosition(Vec3(-300, 100, 100), true);
             return e;
         }, none},
        {"moved, then given a parent", [&] {
             parents.push_back(Box(Vec3(-100, 100, 100)));
             auto e = Box(Vec3(100, 100, 100));
             e->SetPosition(Vec3(-300, 100, 100), true);
             e->SetParent(parents.back());
             return e;
         }, none},
        {"a camera, moved", [&] {
             std::shared_ptr<Entity> c = CreateCamera(world);
             world->UpdateOctree();
             c->SetPosition(Vec3(100, 100, 100), true);
             c->UpdateOctree(false);
             return c;
         }, root},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto e = c.make();
        ASSERT_TRUE(e);
        world->UpdateOctree();
        EXPECT_TRUE(world->pendingoctree.empty());
        const auto expected = c.expected(e);
        EXPECT_EQ(e->octreenode, expected);
        if (!expected || e->octreenode != expected) continue;
        const auto& list = expected->entities[std::size_t(e->octreeclass)];
        EXPECT_EQ(std::count_if(list.begin(), list.end(), [&](const OctreeEntry& x) { return x.raw == e.get(); }), 1);
        ASSERT_LT(e->octreelink, list.size());
        EXPECT_EQ(list[e->octreelink].raw, e.get());
        EXPECT_EQ(list[e->octreelink].box.min, e->GetBounds(BOUNDS_RECURSIVE).min);
        EXPECT_EQ(list[e->octreelink].box.max, e->GetBounds(BOUNDS_RECURSIVE).max);
    }
}

namespace
{
    // Where placement puts a listed top-level entity that was in `from` (null: nowhere), searched
    // plainly: it stays when that node holds the box (or is a root) and none of its eight children
    // does; else the search runs down from that node, or from the root when the node no longer
    // holds the box. A search takes the first child, in x, y, z order, that holds the box.
    std::shared_ptr<Core::OctreeNode> PlainPlacement(const std::shared_ptr<Core::OctreeNode>& root,
                                                     const std::shared_ptr<Core::OctreeNode>& from, const Aabb& box)
    {
        auto holder = [&](const std::shared_ptr<Core::OctreeNode>& node) -> std::shared_ptr<Core::OctreeNode> {
            if (node->depth <= 0) return nullptr;
            for (int c = 0; c < 8; ++c)
                if (auto child = node->GetChild(c >> 2, (c >> 1) & 1, c & 1); child->bounds.Contains(box)) return child;
            return nullptr;
        };
        auto search = [&](std::shared_ptr<Core::OctreeNode> node) {
            while (auto next = holder(node)) node = next;
            return node;
        };
        const bool holds = from && (from->bounds.Contains(box) || from->parent.expired());
        if (holds && !holder(from)) return from;
        return search(holds ? from : root);
    }

    // The ends of every node made so far, per axis.
    void NodeEnds(const Core::OctreeNode& node, std::vector<float> (&ends)[3])
    {
        for (int a = 0; a < 3; ++a)
        {
            ends[a].push_back(node.bounds.min[a]);
            ends[a].push_back(node.bounds.max[a]);
        }
        for (const auto& child : node.children)
            if (child) NodeEnds(*child, ends);
    }
}

// Frames of moves onto, beside and across the cells' edges, out of the world box on every side
// and back, in worlds whose cells split evenly or not: each listed entity ends in the node a plain
// search from its old node gives, its entries carry its new box to the bit, and each node it
// stays in or reaches is flagged once for the flush.
TEST_F(Octree, MovedEntitiesEndWhereAPlainSearchFromTheirNodePutsThem)
{
    std::size_t stayedinner = 0, stayedleaf = 0, moved = 0, outside = 0;
    for (float size : {1024.0f, 300.0f, 77.7f})
    {
        SCOPED_TRACE(size);
        world = CreateWorld();
        world->SetSize(size);
        std::mt19937 rng{std::uint32_t(size)};
        auto pick = [&](std::size_t n) { return std::size_t(rng() % n); };
        const Aabb& whole = world->octree->bounds;
        // Cells down to the leaves around a spread of points, then their ends and a step either side.
        for (int i = 0; i < 200; ++i)
            world->octree->FindNode(Vec3(whole.min.x + whole.size.x * float(pick(1000)) / 1000.0f,
                                         whole.min.y + whole.size.y * float(pick(1000)) / 1000.0f,
                                         whole.min.z + whole.size.z * float(pick(1000)) / 1000.0f));
        std::vector<float> ends[3], marks[3];
        NodeEnds(*world->octree, ends);
        for (int a = 0; a < 3; ++a)
        {
            std::sort(ends[a].begin(), ends[a].end());
            ends[a].erase(std::unique(ends[a].begin(), ends[a].end()), ends[a].end());
            for (float v : ends[a])
                for (float m : {std::nextafter(v, -INFINITY), v, std::nextafter(v, INFINITY)}) marks[a].push_back(m);
            for (float far : {-5000.0f, -0.0f, 5000.0f}) marks[a].push_back(far);
        }
        const float halves[] = {0.0f, 0.0f, 0.25f, 2.0f};
        std::vector<std::shared_ptr<TestBox>> roots, kids;
        std::vector<std::shared_ptr<Entity>> lights;
        auto somewhere = [&] { return Vec3(marks[0][pick(marks[0].size())], marks[1][pick(marks[1].size())], marks[2][pick(marks[2].size())]); };
        for (int i = 0; i < 60; ++i)
        {
            roots.push_back(Box(somewhere(), halves[pick(4)]));
            if (i % 4 == 1)
            {
                auto kid = Box(Vec3(0.0f), halves[pick(4)]);
                kid->SetParent(roots.back(), false);
                kids.push_back(kid);
            }
            if (i % 10 == 3)
            {
                auto light = Make<TestLight>(world, Vec3(0.0f));
                light->SetParent(roots.back(), false);
                lights.push_back(light);
            }
        }
        world->UpdateOctree();
        for (int frame = 0; frame < 16; ++frame)
        {
            SCOPED_TRACE(frame);
            for (auto& e : roots)
            {
                const Vec3 p = e->GetPosition(true);
                switch (pick(6))
                {
                case 0: break;
                case 1: e->SetPosition(somewhere(), true); break;
                // A short way into its cell: most stay there.
                case 5:
                    if (e->octreenode) e->SetPosition(p + (e->octreenode->bounds.center - p) * 0.25f, true);
                    break;
                // One step along an axis: onto or off an edge next to it.
                case 2: e->SetPosition(Vec3(std::nextafter(p.x, pick(2) ? INFINITY : -INFINITY), p.y, p.z), true); break;
                case 3: e->SetPosition(Vec3(p.x, marks[1][pick(marks[1].size())], p.z), true); break;
                default: e->SetPosition(Vec3(-p.x, p.y, p.z), true); break;
                }
            }
            for (auto& k : kids)
                if (pick(3) == 0) k->SetPosition(Vec3(float(pick(9)) - 4.0f, 0.0f, float(pick(3)) * 0.5f), false);
            std::vector<std::pair<Entity*, std::shared_ptr<Core::OctreeNode>>> listed;
            for (auto& e : roots)
                if (world->pendingoctree.Contains(*e)) listed.emplace_back(e.get(), e->octreenode);
            ASSERT_EQ(listed.size(), world->pendingoctree.size());
            world->modifiedoctreenodes.clear();
            for (Entity* e : world->pendingoctree.Take()) e->UpdateOctree(true);
            for (auto& [e, from] : listed)
            {
                ASSERT_FALSE(e->boundsdirty);
                const Aabb& box = e->recursivebounds;
                ASSERT_TRUE(SameBox(box, PlainRecursive(*e)));
                const auto expected = PlainPlacement(world->octree, from, box);
                ASSERT_EQ(e->octreenode, expected)
                    << "from depth " << (from ? from->depth : -1) << " box " << box.min.x << " " << box.min.y << " "
                    << box.min.z << " / " << box.max.x << " " << box.max.y << " " << box.max.z;
                const OctreeEntry& entry = expected->entities[std::size_t(e->octreeclass)][e->octreelink];
                ASSERT_EQ(entry.raw, e);
                EXPECT_TRUE(SameBox(entry.box, box));
                if (e->octreelightlisted)
                {
                    EXPECT_TRUE(SameBox(expected->lightentities[e->octreelightlink].box, box));
                }
                EXPECT_TRUE(expected->modified);
                EXPECT_EQ(std::count(world->modifiedoctreenodes.begin(), world->modifiedoctreenodes.end(), expected), 1);
                if (expected != from) ++moved;
                else (expected->depth > 0 ? stayedinner : stayedleaf) += 1;
                if (!whole.Contains(box)) ++outside;
            }
            world->UpdateOctree();
        }
    }
    // Every kind of answer came up often.
    EXPECT_GT(stayedinner, 200u);
    EXPECT_GT(stayedleaf, 200u);
    EXPECT_GT(moved, 200u);
    EXPECT_GT(outside, 200u);
}

TEST_F(Octree, CountsRunUpTheAncestorChain)
{
    auto e = Box(Vec3(100, 100, 100));
    e->RemoveFromOctree();
    auto node = world->octree->FindNode(Vec3(100, 100, 100));
    while (node->depth < 3) node = node->parent.lock();
    std::vector<std::shared_ptr<Core::OctreeNode>> chain;
    for (auto n = node; n; n = n->parent.lock()) chain.push_back(n);
    std::vector<std::array<int, 8>> before;
    for (auto& n : chain) before.push_back(n->counts);

    e->viewrangeclass = 2;
    node->AddEntity(e);
    for (std::size_t i = 0; i < chain.size(); ++i)
    {
        auto want = before[i];
        want[2] += 1;
        EXPECT_EQ(chain[i]->counts, want) << i;
    }
    node->RemoveEntity(e);
    for (std::size_t i = 0; i < chain.size(); ++i) EXPECT_EQ(chain[i]->counts, before[i]) << i;
    EXPECT_FALSE(e->octreenode);

    // Added to a second node while listed: it leaves the first.
    node->AddEntity(e);
    world->octree->AddEntity(e);
    EXPECT_EQ(e->octreenode, world->octree);
    for (auto& list : node->entities) EXPECT_TRUE(list.empty());
    for (std::size_t i = 1; i < chain.size(); ++i)
        if (chain[i] != world->octree) EXPECT_EQ(chain[i]->counts, before[i]) << i;
}

TEST_F(Octree, LightsAreCountedListedAndQueried)
{
    auto holder = Box(Vec3(100, 100, 100));
    auto light = Make<TestLight>(world, Vec3(100, 100, 100));
    auto middle = Make<Entity>(world);
    middle->SetParent(holder);
    light->SetParent(middle, true);
    world->UpdateOctree();
    EXPECT_EQ(holder->lightcount, 1);
    EXPECT_EQ(middle->lightcount, 1);
    ASSERT_TRUE(holder->octreenode);
    EXPECT_TRUE(holder->octreelightlisted);
    EXPECT_EQ(world->octree->counts[4], 1);

    std::vector<std::shared_ptr<Entity>> found;
    world->ForEachLightInArea(Aabb(Vec3(90), Vec3(110)),
                              [&](const std::shared_ptr<Entity>& e, const std::shared_ptr<Object>&) { found.push_back(e); });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], light);
    found.clear();
    world->ForEachLightInArea(Aabb(Vec3(-110), Vec3(-90)),
                              [&](const std::shared_ptr<Entity>& e, const std::shared_ptr<Object>&) { found.push_back(e); });
    EXPECT_TRUE(found.empty());

    // Reparenting moves the count.
    auto other = Box(Vec3(-100, -100, -100));
    light->SetParent(other, true);
    world->UpdateOctree();
    EXPECT_EQ(holder->lightcount, 0);
    EXPECT_EQ(middle->lightcount, 0);
    EXPECT_EQ(other->lightcount, 1);
    EXPECT_FALSE(holder->octreelightlisted);
    EXPECT_TRUE(other->octreelightlisted);
    EXPECT_EQ(world->octree->counts[4], 1);
}

TEST_F(Octree, AreaQueriesSkipClassFourPicksTestIt)
{
    auto plain = Box(Vec3(100, 100, 100));
    auto far = Box(Vec3(100, 100, 130));
    auto lightlike = std::make_shared<TestBox>();
    lightlike->viewrangeclass = 4;
    lightlike->AddToWorld(world, std::make_shared<Render::RenderNode>());
    lightlike->SetPosition(Vec3(100, 100, 110), true);
    world->UpdateOctree();
    ASSERT_TRUE(lightlike->octreenode);

    auto inarea = world->GetEntitiesInArea(Aabb(Vec3(90), Vec3(120)));
    EXPECT_EQ(inarea.size(), 1u);
    EXPECT_EQ(inarea[0], plain);

    PickInfo info;
    EXPECT_TRUE(world->Pick(Vec3(100, 100, 105), Vec3(100, 100, 115), info, 0.0f, true));
    EXPECT_EQ(info.entity, lightlike);

    // Without closest the first hit ends the walk: not every box is asked.
    plain->picks = far->picks = lightlike->picks = 0;
    PickInfo first;
    EXPECT_TRUE(world->Pick(Vec3(100, 100, 90), Vec3(100, 100, 140), first, 0.0f, false));
    EXPECT_EQ(plain->picks + far->picks + lightlike->picks, 1);
    PickInfo nearest;
    EXPECT_TRUE(world->Pick(Vec3(100, 100, 90), Vec3(100, 100, 140), nearest, 0.0f, true));
    EXPECT_EQ(nearest.entity, plain);
}

TEST_F(Octree, SetSize)
{
    auto root = world->octree;
    world->SetSize(1024);
    EXPECT_EQ(world->octree, root);

    world->SetSize(16);
    EXPECT_EQ(world->octree->depth, 0);
    EXPECT_NE(world->octree, root);

    auto e = Box(Vec3(100, 100, 100));
    world->SetSize(2048);
    EXPECT_EQ(world->octree->depth, 7);
    EXPECT_EQ(world->octree->bounds.min, Vec3(-1024, -1034, -1024));
    EXPECT_EQ(world->octree->bounds.max, Vec3(1024, 1024, 1024));
    // Placed earlier, found in the new tree.
    auto inarea = world->GetEntitiesInArea(Aabb(Vec3(90), Vec3(110)));
    ASSERT_EQ(inarea.size(), 1u);
    EXPECT_EQ(inarea[0], e);
    auto node = e->octreenode;
    while (node->parent.lock()) node = node->parent.lock();
    EXPECT_EQ(node, world->octree);

    // A size that is no size changes nothing.
    auto kept = world->octree;
    for (float bad : {-5.0f, 0.0f, std::nanf(""), INFINITY}) world->SetSize(bad);
    EXPECT_EQ(world->GetSize(), 2048.0f);
    EXPECT_EQ(world->octree, kept);
    EXPECT_FALSE(world->octree->GetChild(2, 0, 0));
}

TEST_F(Octree, ClassChangedWhileListedStillLeaves)
{
    auto e = Box(Vec3(100, 100, 100));
    auto node = e->octreenode;
    e->viewrangeclass = 1;
    e->SetHidden(true);
    EXPECT_FALSE(e->octreenode);
    EXPECT_TRUE(node->entities[3].empty());
    EXPECT_EQ(world->octree->counts[3], 0);
    e->SetHidden(false);
    world->UpdateOctree();
    EXPECT_EQ(e->octreenode->entities[1].size(), 1u);
}

TEST_F(Octree, PendingPlacementIsKeptOnce)
{
    auto e = Box(Vec3(10, 10, 10));
    e->UpdateOctree(false);
    e->UpdateOctree(false);
    EXPECT_EQ(world->pendingoctree.size(), 1u);
}

TEST_F(Octree, ShadowMovesRecordTheRootOnce)
{
    auto root = Make<TestRenderable>(world);
    auto child = Make<TestRenderable>(world);
    child->SetParent(root);
    root->SetShadows(true);
    child->SetShadows(true);
    world->shadowmoves.clear();
    root->shadowmovepending = false;
    child->RecordShadowMove();
    child->RecordShadowMove();
    ASSERT_EQ(world->shadowmoves.size(), 1u);
    EXPECT_EQ(world->shadowmoves.front().entity.lock(), root);

    // Nothing for a static entity, one without shadows or one that draws nothing.
    auto quiet = Make<Entity>(world);
    quiet->castshadows = true;
    quiet->RecordShadowMove();
    EXPECT_EQ(world->shadowmoves.size(), 1u);
}

// The walk over a pending list runs in place: an entity destroyed by an earlier entity's turn
// is not visited, one listed again after its turn waits for the next walk, and one listed again
// before its turn is visited once.
TEST(PendingList, AWalkSkipsAnEntityDestroyedMeanwhileAndKeepsOneListedAgainAfterItsTurn)
{
    auto world = CreateWorld();
    std::vector<std::shared_ptr<Entity>> entities;
    for (int i = 0; i < 4; ++i)
    {
        auto e = std::make_shared<Entity>();
        e->AddToWorld(world, nullptr);
        entities.push_back(std::move(e));
    }
    world->UpdateOctree();
    // The world's own list: a dying entity leaves it.
    EntityDirtyList& list = world->pendingoctree;
    ASSERT_TRUE(list.empty());
    for (auto& e : entities) list.Insert(*e);
    std::vector<Entity*> visited;
    Entity* const first = entities[0].get();
    Entity* const second = entities[1].get();
    list.Drain([&](Entity& e) {
        visited.push_back(&e);
        if (&e == first)
        {
            list.Insert(*first);
            list.Insert(*second);
            entities[2].reset();
        }
    });
    EXPECT_EQ(visited, (std::vector<Entity*>{first, second, entities[3].get()}));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(list.Contains(*first));
    EXPECT_FALSE(list.Contains(*second));
    // The entity kept for the next walk is found there at its new place.
    visited.clear();
    list.Drain([&](Entity& e) { visited.push_back(&e); });
    EXPECT_EQ(visited, (std::vector<Entity*>{first}));
    EXPECT_TRUE(list.empty());
}
