// The world's per-frame lists (pending placements, transform syncs) and the entities' bounds
// commands: order, sharing, and entities or render nodes that go while they are listed.
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SceneTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    using Log = std::vector<std::string>;

    // Writes the bounds and hidden calls it runs into a log that may outlive it.
    class BoundsNode : public Render::RenderNode
    {
    public:
        explicit BoundsNode(std::shared_ptr<Log> log, std::shared_ptr<std::mutex> lock) : log(std::move(log)), lock(std::move(lock)) {}
        void SetBounds(const Aabb& b, int kind) override
        {
            std::ostringstream s;
            s << "SetBounds(" << kind << "," << b.center.x << ")";
            Note(s.str());
            RenderNode::SetBounds(b, kind);
        }
        void SetMovedBounds(const Aabb& b) override
        {
            std::ostringstream s;
            s << "SetMovedBounds(" << b.center.x << ")";
            Note(s.str());
            RenderNode::SetMovedBounds(b);
        }
        void SetHidden(bool h) override
        {
            Note(h ? "SetHidden(1)" : "SetHidden(0)");
            RenderNode::SetHidden(h);
        }

    private:
        void Note(std::string call)
        {
            std::lock_guard guard(*lock);
            log->push_back(std::move(call));
        }
        std::shared_ptr<Log> log;
        std::shared_ptr<std::mutex> lock;
    };

    class FrameLists : public ::testing::Test
    {
    protected:
        FrameLists() { SyncRender(); }
        ~FrameLists() override { SyncRender(); }

        // A box entity whose node writes into its own log, its set-up calls taken.
        std::shared_ptr<TestBox> Logged(std::shared_ptr<Log>& log)
        {
            log = std::make_shared<Log>();
            auto e = std::make_shared<TestBox>();
            e->AddToWorld(world, std::make_shared<BoundsNode>(log, lock));
            e->UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
            world->UpdateOctree();
            Take(log);
            return e;
        }
        Log Take(const std::shared_ptr<Log>& log)
        {
            SyncRender();
            std::lock_guard guard(*lock);
            Log out;
            out.swap(*log);
            return out;
        }

        std::shared_ptr<World> world = CreateWorld();
        std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    };
}

TEST_F(FrameLists, BoundsKeepTheirPlaceAmongTheNodesCommandsAndRunsOfThemShareOneCommand)
{
    std::shared_ptr<Log> a, b;
    auto e = Logged(a);
    auto f = Logged(b);
    // A setter's command between two moves stays between their bounds.
    e->SetPosition(Vec3(10, 0, 0), true);
    e->SetHidden(true);
    e->SetHidden(false);
    e->SetPosition(Vec3(20, 0, 0), true);
    // A leaf's recursive box goes in the record of its box.
    EXPECT_EQ(Take(a),
              (Log{"SetBounds(0,10)", "SetMovedBounds(10)", "SetHidden(1)", "SetHidden(0)", "SetBounds(0,20)", "SetMovedBounds(20)"}));

    // Moves one after another: one command for all of their bounds, in their order.
    auto* m = Render::RenderingThreadManager::Get();
    const std::uint64_t before = m->CommandStamp();
    for (int i = 0; i < 50; ++i)
    {
        e->SetPosition(Vec3(float(i), 0, 0), true);
        f->SetPosition(Vec3(float(100 + i), 0, 0), true);
    }
    // One command, or a few should another thread queue commands meanwhile; not one per move.
    EXPECT_LE(m->CommandStamp() - before, 3u);
    const Log moved = Take(a);
    ASSERT_EQ(moved.size(), 100u);
    EXPECT_EQ(moved.front(), "SetBounds(0,0)");
    EXPECT_EQ(moved.back(), "SetMovedBounds(49)");
    EXPECT_EQ(Take(b).back(), "SetMovedBounds(149)");

    // A submit closes the shared command: bounds after it go in a new one.
    e->SetPosition(Vec3(1, 0, 0), true);
    m->Submit();
    e->SetPosition(Vec3(2, 0, 0), true);
    EXPECT_EQ(Take(a), (Log{"SetBounds(0,1)", "SetMovedBounds(1)", "SetBounds(0,2)", "SetMovedBounds(2)"}));

    // Placement sends a leaf's recursive box no more.
    e->SetPosition(Vec3(3, 0, 0), true);
    EXPECT_EQ(Take(a), (Log{"SetBounds(0,3)", "SetMovedBounds(3)"}));
    world->UpdateOctree();
    EXPECT_EQ(Take(a), Log{});
    // A parent's it makes from its children's once they moved: after the moves' records.
    f->SetParent(e, true);
    e->SetPosition(Vec3(5, 0, 0), true);
    Take(b);
    EXPECT_EQ(Take(a), (Log{"SetBounds(0,5)"}));
    world->UpdateOctree();
    const Log placed = Take(a);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].rfind("SetBounds(1,", 0), 0u) << placed[0];
    EXPECT_NE(placed[0], "SetBounds(1,5)") << "the child's box is merged in";
}

TEST_F(FrameLists, EntitiesAreListedOnceInOrderAndLeaveTheListsWhenTheyGo)
{
    std::shared_ptr<Log> la, lb, lc;
    auto a = Logged(la);
    auto b = Logged(lb);
    auto c = Logged(lc);
    c->SetColor(0.5f);
    a->SetColor(0.25f);
    c->SetColor(0.75f);
    b->SetPosition(Vec3(5, 0, 0), true);
    a->SetPosition(Vec3(6, 0, 0), true);
    b->SetPosition(Vec3(7, 0, 0), true);
    EXPECT_EQ(world->rendersync.size(), 3u);
    EXPECT_EQ(world->pendingoctree.size(), 2u);

    // An entity that dies while listed is gone from both lists; the frame runs without it.
    b.reset();
    EXPECT_EQ(world->rendersync.size(), 2u);
    EXPECT_EQ(world->pendingoctree.size(), 1u);
    EXPECT_EQ(world->pendingoctree.count(a), 1u);
    EXPECT_EQ(world->rendersync.Take(), (std::vector<Entity*>{c.get(), a.get()}));
    EXPECT_TRUE(world->rendersync.empty());
    c->SetColor(0.1f);
    EXPECT_EQ(world->rendersync.count(c), 1u) << "listed again after the take";
    world->UpdateOctree();
    world->SendTransforms();
    SyncRender();
    EXPECT_TRUE(world->pendingoctree.empty());
    EXPECT_TRUE(world->rendersync.empty());

    // An entity that joins another world leaves the lists of the first.
    a->SetPosition(Vec3(8, 0, 0), true);
    a->SetColor(0.3f);
    auto other = CreateWorld();
    a->AddToWorld(other, a->rendernode);
    EXPECT_EQ(world->pendingoctree.count(a), 0u);
    EXPECT_EQ(world->rendersync.count(a), 0u);
    // A world that goes first leaves nothing behind in its entities: they list again elsewhere.
    a->SetColor(0.4f);
    EXPECT_EQ(other->rendersync.count(a), 1u);
    other.reset();
    a->AddToWorld(world, a->rendernode);
    a->SetColor(0.6f);
    EXPECT_EQ(world->rendersync.count(a), 1u);
}

TEST_F(FrameLists, AReplacedRenderNodeLivesUntilTheCommandsNamingItHaveRun)
{
    std::shared_ptr<Log> old;
    auto e = Logged(old);
    std::weak_ptr<Render::RenderNode> first = e->rendernode;
    // Bounds and a sync name the node by address in commands not yet run.
    e->SetPosition(Vec3(9, 0, 0), true);
    world->UpdateOctree();
    world->SendTransforms();
    auto log = std::make_shared<Log>();
    e->SetRenderNode(std::make_shared<BoundsNode>(log, lock));
    EXPECT_FALSE(first.expired()) << "held by a queued command";
    SyncRender();
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(Take(old), (Log{"SetBounds(0,9)", "SetMovedBounds(9)"}));

    // An entity that dies with bounds queued: its node outlives them.
    e->SetPosition(Vec3(4, 0, 0), true);
    first = e->rendernode;
    e.reset();
    EXPECT_FALSE(first.expired());
    EXPECT_EQ(Take(log), (Log{"SetBounds(0,4)", "SetMovedBounds(4)"}));
}
