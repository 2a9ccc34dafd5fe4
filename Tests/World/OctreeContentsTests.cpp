// What an octree node's flush hands its culling twin: new lists when its contents changed, a
// repeat of the last ones when they did not.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "Culling/CullingOctreeNode.h"
#include "Render/CullingNodeLink.h"
#include "Render/RenderOctreeNode.h"
#include "SceneTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // The twin's state as the culling thread holds it after everything queued so far.
    struct TwinState
    {
        // Stays false when there is no twin or no answer came in time, which tells those cases
        // from a twin that is really empty.
        bool ran = false;
        std::uint64_t version = 0;
        std::vector<int> values;
        std::vector<std::vector<const void*>> lists;
        std::vector<const void*> members;
    };

    // Reads the twin on the culling thread itself, through a command queued behind the earlier
    // work, so its fields are never read from the test's thread while a flush is being applied.
    TwinState Read(const std::shared_ptr<Core::OctreeNode>& node)
    {
        auto twin = std::dynamic_pointer_cast<Culling::CullingOctreeNode>(node->rendernode->cullingnode);
        if (!twin) return {};
        // Shared because the promise cannot be copied along with the commands, and because a
        // command that runs after Read has given up must still find it alive.
        auto answer = std::make_shared<std::promise<TwinState>>();
        auto result = answer->get_future();
        // Two hops: the rendering thread first works through what was queued before, and only then
        // queues the read for the culling thread, behind the culling commands that work produced.
        Render::RenderingThreadManager::Get()->AddCommand([answer, twin] {
            Render::RenderingThreadManager::Instance()->AddCullingCommand([answer, twin] {
                TwinState s;
                s.ran = true;
                s.version = twin->contentsversion;
                s.values = twin->values;
                for (auto& list : twin->lists)
                {
                    auto& out = s.lists.emplace_back();
                    for (auto& link : list) out.push_back(link.get());
                }
                for (auto& w : twin->members) s.members.push_back(w.lock().get());
                answer->set_value(std::move(s));
            });
        });
        // Gives up after 300 rounds of up to 10 ms waiting each, about 3 seconds besides the
        // syncs, so a stalled thread fails the test instead of hanging it.
        for (int i = 0; i < 300; ++i)
        {
            SyncRender();
            if (result.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) return result.get();
        }
        return {};
    }

    // Looks the address up at the time of the call, so after a render node is replaced it gives
    // the new twin. It is for comparing only.
    const void* Twin(const std::shared_ptr<Entity>& e) { return e->rendernode->cullingNode.get(); }

    class OctreeContents : public ::testing::Test
    {
    protected:
        std::shared_ptr<World> world = CreateWorld();

        std::shared_ptr<TestBox> Box(const Vec3& at)
        {
            auto e = Make<TestBox>(world, at);
            world->UpdateOctree();
            return e;
        }
    };
}

TEST_F(OctreeContents, AnUnchangedNodeRepeatsItsListsAndEveryChangeSendsTheNewOnes)
{
    auto e = Box(Vec3(100, 100, 100));
    auto node = e->octreenode;
    ASSERT_TRUE(node);
    if (!e->rendernode->cullingNode) GTEST_SKIP() << "no culling layer";
    const TwinState first = Read(node);
    ASSERT_TRUE(first.ran);
    ASSERT_EQ(first.lists.size(), 5u);
    EXPECT_EQ(first.lists[3], std::vector<const void*>{Twin(e)});

    // The steps build on one another and must run in order. The expected list is a function
    // because it is worked out after the change: the second and third entities do not exist yet
    // when the table is made.
    struct Step
    {
        const char* what;
        std::function<void()> change;
        // The entities the node's class-3 list then holds, in list order.
        std::function<std::vector<const void*>()> expected;
    };
    std::shared_ptr<TestBox> other, third;
    const Step steps[] = {
        {"a move inside the node", [&] { e->SetPosition(Vec3(100.5f, 100, 100), true); },
         [&] { return std::vector<const void*>{Twin(e)}; }},
        {"a second entity joins", [&] { other = Make<TestBox>(world, Vec3(101, 100, 100)); },
         [&] { return std::vector<const void*>{Twin(e), Twin(other)}; }},
        {"both move inside the node", [&] {
             e->SetPosition(Vec3(100, 101, 100), true);
             other->SetPosition(Vec3(101, 101, 100), true);
         },
         [&] { return std::vector<const void*>{Twin(e), Twin(other)}; }},
        // Not a membership change: only the list it builds shows it.
        {"the first one's render node is replaced", [&] {
             // The entity stays the same but its culling node does not, so a repeat of the last
             // list would still carry the old address.
             e->SetRenderNode(std::make_shared<Render::RenderNode>());
             e->SetPosition(Vec3(100, 100, 101), true);
         },
         [&] { return std::vector<const void*>{Twin(e), Twin(other)}; }},
        {"a third one joins", [&] { third = Make<TestBox>(world, Vec3(102, 100, 100)); },
         [&] { return std::vector<const void*>{Twin(e), Twin(other), Twin(third)}; }},
        {"the third one is destroyed while the others move", [&] {
             // A removal and two moves fall into one flush; the version may still rise by only 1,
             // and the list must be a new one without the third entity.
             third.reset();
             e->SetPosition(Vec3(100, 100, 100), true);
             other->SetPosition(Vec3(101, 100, 100), true);
         },
         [&] { return std::vector<const void*>{Twin(e), Twin(other)}; }},
        {"the second one leaves for another node", [&] { other->SetPosition(Vec3(-300, -300, -300), true); },
         [&] { return std::vector<const void*>{Twin(e)}; }},
        {"the first one is hidden", [&] { e->SetHidden(true); }, [&] { return std::vector<const void*>{}; }},
    };
    // Carried from step to step, so each flush is checked against the one before: from a first
    // version v, the eight steps end at v + 8.
    std::uint64_t version = first.version;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.change();
        world->UpdateOctree();
        const TwinState s = Read(node);
        ASSERT_TRUE(s.ran);
        // Every flush of a flagged node reaches the twin once, repeated or new.
        EXPECT_EQ(s.version, version + 1);
        version = s.version;
        ASSERT_EQ(s.lists.size(), 5u);
        EXPECT_EQ(s.lists[3], step.expected());
        EXPECT_EQ(s.values, std::vector<int>(node->counts.begin(), node->counts.end()));
    }
}

// A node's counts include the entities of the nodes below it, while its lists hold only its own.
// The second box goes into another branch, so the root's count rises by 1 with no change to the
// root's lists.
TEST_F(OctreeContents, AnAncestorWhoseCountsChangeSendsThemThoughItsOwnListsStayTheSame)
{
    auto e = Box(Vec3(100, 100, 100));
    auto root = world->octree;
    if (!e->rendernode->cullingNode) GTEST_SKIP() << "no culling layer";
    // With at(), an empty state from a failed read throws and fails the test instead of reading
    // past the end.
    const int before = Read(root).values.at(3);
    auto other = Box(Vec3(-100, 100, 100));
    EXPECT_EQ(Read(root).values.at(3), before + 1);
    // Hiding takes the box out of its node, and the placement pass after it sends the lowered
    // counts up to the root's twin.
    other->SetHidden(true);
    world->UpdateOctree();
    EXPECT_EQ(Read(root).values.at(3), before);
}
