// A render node's boxes and matrices reach its culling twin gathered into few commands: the twin
// must still be told everything in the order it was set, with the other culling commands between,
// from a rendering-thread command, across batches and from other threads, and never after the
// removal that lets it go.
#include "RenderTestSupport.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "Render/CullingNodeLink.h"
#include "Render/RenderNode.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    using Log = std::vector<std::string>;

    // Logs what it is told (on the culling thread, or on the thread that calls it directly).
    class LoggingTwin : public Render::CullingNodeLink
    {
    public:
        LoggingTwin(std::shared_ptr<Log> log, std::shared_ptr<std::mutex> lock) : log(std::move(log)), lock(std::move(lock)) {}
        void SetBounds(const Aabb& box, int index) override { Add("bounds" + std::to_string(index) + " " + Number(box.min.x)); }
        void SetMatrix(const Mat4& matrix, bool keepprevious) override
        {
            Add("matrix " + Number(matrix.t.x) + (keepprevious ? " keep" : ""));
        }
        void Remove() override { Add("remove"); }
        void SetUserValue(std::int64_t value) override { Add("value " + std::to_string(value)); }
        void SetViewRange(float) override { Add("other"); }
        void SetCollisionSurface(std::shared_ptr<Render::CullingSurfaceLink>) override { Add("other"); }
        void SetReflection(bool) override { Add("other"); }
        void SetIDHandle(std::shared_ptr<Core::IDHandle>) override { Add("other"); }
        void SetRenderLayers(std::uint32_t) override { Add("other"); }
        void SetStatic(bool) override { Add("other"); }
        void SetHidden(bool) override { Add("other"); }
        void SetShadows(bool) override { Add("other"); }
        void SetOcclusionCulling(bool) override { Add("other"); }
        void SetRenderableCount(int) override { Add("other"); }
        void SetWorld(std::shared_ptr<Render::CullingWorldLink>) override { Add("other"); }
        void SetParent(std::shared_ptr<Render::CullingNodeLink>) override { Add("other"); }
        void SetSkeletonID(int) override { Add("other"); }

    private:
        static std::string Number(float v) { return std::to_string(int(v)); }
        void Add(const std::string& line)
        {
            std::lock_guard guard(*lock);
            log->push_back(line);
        }
        std::shared_ptr<Log> log;
        std::shared_ptr<std::mutex> lock;
    };

    Aabb Box(float x) { return Aabb(Vec3(x, 0.0f, 0.0f), Vec3(x + 1.0f, 1.0f, 1.0f)); }

    Mat4 At(float x)
    {
        Mat4 m;
        m.MakeTranslation(Vec3(x, 0.0f, 0.0f));
        return m;
    }

    void Move(Render::RenderNode& node, float x)
    {
        node.SetTransform(At(x), Vec3(x, 0.0f, 0.0f), Quat(), Vec3(1.0f), Vec4(1.0f), Vec3(), Vec3(), Vec3(1.0f));
    }

    class CullingUpdateTest : public RenderTest
    {
    protected:
        void SetUp() override
        {
            RenderTest::SetUp();
            if (!Manager().cullingmanager) GTEST_SKIP() << "no culling thread";
        }

        // A node on the rendering thread whose twin logs into the test's log.
        std::shared_ptr<Render::RenderNode> MakeNode()
        {
            return Ask<std::shared_ptr<Render::RenderNode>>([log = log, lock = lock] {
                auto node = std::make_shared<Render::RenderNode>();
                node->cullingNode = std::make_shared<LoggingTwin>(log, lock);
                return node;
            });
        }
        // The log once everything queued for the culling thread so far has run.
        Log Seen()
        {
            EXPECT_TRUE(OnCulling([] { return true; }));
            std::lock_guard guard(*lock);
            return *log;
        }
        // A culling command of its own that logs the mark.
        static void Mark(const std::shared_ptr<Log>& log, const std::shared_ptr<std::mutex>& lock, const std::string& mark)
        {
            Render::RenderingThreadManager::Instance()->AddCullingCommand([log, lock, mark] {
                std::lock_guard guard(*lock);
                log->push_back(mark);
            });
        }

        std::shared_ptr<Log> log = std::make_shared<Log>();
        std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    };
}

TEST_F(CullingUpdateTest, BoxesAndMatricesKeepTheirPlaceAmongTheOtherCullingCommands)
{
    auto node = MakeNode();
    Queue([node, log = log, lock = lock] {
        node->SetBounds(Box(1), 0);
        node->SetBounds(Box(11), 1);
        Mark(log, lock, "mark A");
        Move(*node, 2);
        node->SetBounds(Box(3), 0);
        // A node's own culling command ends the run as a plain one does.
        node->SetUserValue(7);
        node->SetBounds(Box(4), 2);
        node->SetBounds(Box(5), 0);
        // An index the twin ignores is not sent.
        node->SetBounds(Box(6), 3);
    });
    // The last run of the batch goes at its end, before the next batch's commands.
    Step();
    Queue([log = log, lock = lock] { Mark(log, lock, "mark B"); });
    Queue([node] { Move(*node, 8); });
    const Log expected{"bounds0 1", "bounds1 11", "mark A", "matrix 2 keep", "bounds0 3", "value 7",
                       "bounds2 4", "bounds0 5",  "mark B", "matrix 8 keep"};
    EXPECT_EQ(Seen(), expected);
    OnRenderThread([&node] { node.reset(); });
}

TEST_F(CullingUpdateTest, ABatchsLastUpdatesAreQueuedByItsEndNotLeftForALaterCommand)
{
    auto node = MakeNode();
    Queue([node] {
        node->SetBounds(Box(1), 0);
        Move(*node, 2);
    });
    Step();
    // The next batch queues a check straight on the culling manager, then a culling command of
    // its own (which would send any updates still waiting, after the check).
    auto answer = std::make_shared<std::promise<Log>>();
    auto result = answer->get_future();
    Queue([log = log, lock = lock, answer] {
        Render::RenderingThreadManager::Instance()->cullingmanager->AddCommand([log, lock, answer] {
            std::lock_guard guard(*lock);
            answer->set_value(*log);
        });
        Mark(log, lock, "mark");
    });
    for (int i = 0; i < 300 && result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready; ++i) Step();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    const Log expected{"bounds0 1", "matrix 2 keep"};
    EXPECT_EQ(result.get(), expected);
    OnRenderThread([&node] { node.reset(); });
}

TEST_F(CullingUpdateTest, ANodeDroppedRightAfterItsUpdatesHasThemRunBeforeItsRemoval)
{
    std::weak_ptr<Render::CullingNodeLink> twin;
    auto node = MakeNode();
    twin = node->cullingNode;
    // The removal that holds the twin is queued by the node's destructor, after its updates.
    Queue([node = std::move(node)]() mutable {
        node->SetBounds(Box(1), 0);
        Move(*node, 2);
        node->SetBounds(Box(3), 1);
        node.reset();
    });
    const Log expected{"bounds0 1", "matrix 2 keep", "bounds1 3", "remove"};
    EXPECT_EQ(Seen(), expected);
    // The culling thread lets go of its commands once their batch has run.
    for (int i = 0; i < 5000 && !twin.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(twin.expired()) << "the twin ends with the removal";
}

TEST_F(CullingUpdateTest, UpdatesFromOtherThreadsArriveWhileTheRenderingThreadGathersItsOwn)
{
    // Each thread's node: the rendering thread's updates are gathered while the others are sent
    // from their own threads at the same time.
    constexpr int Threads = 4, Updates = 200;
    std::vector<std::shared_ptr<Render::RenderNode>> nodes;
    for (int t = 0; t <= Threads; ++t) nodes.push_back(MakeNode());
    std::atomic<bool> go{false};
    std::vector<std::thread> others;
    for (int t = 1; t <= Threads; ++t)
        others.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < Updates; ++i) nodes[std::size_t(t)]->SetBounds(Box(float(1000 * t + i)), 0);
        });
    Queue([&] {
        go.store(true);
        for (int i = 0; i < Updates; ++i) nodes[0]->SetBounds(Box(float(i)), 0);
    });
    Step();
    for (auto& thread : others) thread.join();
    const Log seen = Seen();
    // Each node's own updates come in the order they were set, and none is lost.
    for (int t = 0; t <= Threads; ++t)
    {
        Log own;
        for (const auto& line : seen)
            if (line.rfind("bounds0 ", 0) == 0 && std::stoi(line.substr(8)) / 1000 == t) own.push_back(line);
        ASSERT_EQ(own.size(), std::size_t(Updates)) << "thread " << t;
        for (int i = 0; i < Updates; ++i) EXPECT_EQ(own[std::size_t(i)], "bounds0 " + std::to_string(1000 * t + i));
    }
    OnRenderThread([&nodes] { nodes.clear(); });
}
