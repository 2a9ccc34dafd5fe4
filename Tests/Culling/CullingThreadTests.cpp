// The culling thread's pass: commands, then the world culled for the buffer and the list
// queued (oldest taken first); the 30 ms pacing when multithreaded; single-threaded Submit;
// a stop that ends a batch; culling buffer sizes set by commands. Every case runs with the
// manager's threads on and off.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <chrono>
#include <future>
#include <thread>

#include "Core/Thread.h"
#include "Culling/CullingBuffer.h"
#include "Culling/CullingThreadManager.h"
#include "Culling/CullingWorld.h"
#include "Culling/VisibilityList.h"

using namespace Korvelund;

namespace
{
    // Numbers its passes in the lists' statistics.
    class CountingWorld : public Culling::CullingWorld
    {
    public:
        std::shared_ptr<Culling::VisibilityList> Cull(std::shared_ptr<Culling::CullingBuffer> buffer,
                                                      std::shared_ptr<Culling::CullingWorld> target) override
        {
            previous = visibilitylist;
            auto list = CullingWorld::Cull(std::move(buffer), std::move(target));
            list->stats.objects = ++passes;
            return list;
        }
        int passes = 0;
        // What the world still held when its pass began.
        std::shared_ptr<Culling::VisibilityList> previous;
    };

    // Fails in its pass.
    class FailingWorld : public Culling::CullingWorld
    {
    public:
        std::shared_ptr<Culling::VisibilityList> Cull(std::shared_ptr<Culling::CullingBuffer> buffer,
                                                      std::shared_ptr<Culling::CullingWorld> target) override
        {
            CullingWorld::Cull(std::move(buffer), std::move(target));
            throw std::runtime_error("Invalid projection mode.");
        }
    };

    class Manager : public Culling::CullingThreadManager
    {
    public:
        using Core::ThreadManager::thread;
    };

    class CullingThreadTest : public ::testing::TestWithParam<bool>
    {
    protected:
        void SetUp() override
        {
            manager = std::make_shared<Manager>();
            manager->singlethreaded = !GetParam();
        }
        void TearDown() override
        {
            manager->Finish();
            manager.reset();
        }
        bool Multithreaded() const { return GetParam(); }

        // Runs f on the culling thread after everything submitted so far, and waits for it (bounded).
        template <class T> T After(std::function<T()> f)
        {
            auto answer = std::make_shared<std::promise<T>>();
            auto future = answer->get_future();
            manager->AddCommand([answer, f] { answer->set_value(f()); });
            manager->Submit();
            if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            {
                ADD_FAILURE() << "the culling thread did not answer";
                return T{};
            }
            return future.get();
        }

        // The next queued result within a bounded wait (null when none came).
        std::shared_ptr<Culling::VisibilityList> TakeResult()
        {
            for (int i = 0; i < 1000; ++i)
            {
                if (auto r = manager->GetResult(false)) return std::dynamic_pointer_cast<Culling::VisibilityList>(r);
                if (!Multithreaded()) return nullptr;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return nullptr;
        }

        void HandOver(std::uint64_t frame)
        {
            manager->AddCommand([m = manager.get(), frame, w = world, b = buffer] { m->SetFrame(frame, w, b); });
        }

        std::shared_ptr<Manager> manager;
        std::shared_ptr<CountingWorld> world = std::make_shared<CountingWorld>();
        std::shared_ptr<Culling::CullingBuffer> buffer = std::make_shared<Culling::CullingBuffer>(64, 32);
    };
}

TEST_P(CullingThreadTest, WithoutAWorldOrABufferTheCommandsRunAndNoListIsMade)
{
    struct Case
    {
        bool world, buffer;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}})
    {
        manager->AddCommand([m = manager.get(), c, w = world, b = buffer] {
            m->SetFrame(1, c.world ? w : nullptr, c.buffer ? b : nullptr);
        });
        bool ran = false;
        manager->AddCommand([&ran] { ran = true; });
        manager->Submit();
        EXPECT_TRUE(After<bool>([&ran] { return ran; }));
        EXPECT_FALSE(manager->HasResults());
        EXPECT_EQ(world->passes, 0);
    }
    // Counted before this command's own pass (threads may take several batches in one pass).
    EXPECT_GE(After<std::uint64_t>([m = manager.get()] { return m->passcount; }), 1u);
}

TEST_P(CullingThreadTest, APassCullsTheWorldForTheBufferAndQueuesTheList)
{
    HandOver(7);
    manager->Submit();
    auto list = TakeResult();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->buffer, buffer);
    EXPECT_EQ(list->stats.objects, 1);
    EXPECT_GE(list->stats.cullingtime, 0);
    EXPECT_EQ(After<std::uint64_t>([m = manager.get()] { return m->framenumber.load(); }), 7u);
    auto second = TakeResult();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->stats.objects, 2);
    EXPECT_EQ(world->previous, nullptr) << "the world let go of its previous list before the pass";
    EXPECT_EQ(world->visibilitylist, second);
}

TEST_P(CullingThreadTest, ListsAreTakenOldestFirst)
{
    HandOver(1);
    // Three passes, each queuing its list before the next: none is taken in between.
    for (int i = 0; i < 3; ++i) After<bool>([] { return true; });
    for (int expected = 1; expected <= 3; ++expected)
    {
        auto list = TakeResult();
        ASSERT_TRUE(list);
        EXPECT_EQ(list->stats.objects, expected);
    }
}

TEST_P(CullingThreadTest, SubmitWithoutThreadsReturnsWithTheListQueued)
{
    if (Multithreaded()) GTEST_SKIP() << "single-threaded only";
    HandOver(1);
    manager->Submit();
    EXPECT_TRUE(manager->HasResults());
    EXPECT_EQ(manager->lastsleep, 0u) << "no pacing without threads";
    EXPECT_FALSE(manager->thread);
}

TEST_P(CullingThreadTest, AStopInTheMiddleOfABatchQueuesNothing)
{
    HandOver(1);
    std::atomic<bool> after{false};
    manager->AddCommand([m = manager.get()] { m->Stop(); });
    manager->AddCommand([&after] { after = true; });
    manager->Submit();
    if (Multithreaded())
    {
        for (int i = 0; i < 1000 && manager->thread && manager->thread->GetState() == THREAD_RUNNING; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_NE(manager->thread->GetState(), THREAD_RUNNING) << "the worker ends";
    }
    EXPECT_FALSE(after);
    EXPECT_FALSE(manager->HasResults());
    EXPECT_EQ(manager->passcount, 0u);
    EXPECT_EQ(world->passes, 0);
}

TEST_P(CullingThreadTest, PassesAreFilledUpToThirtyMillisecondsWithThreadsOnly)
{
    HandOver(1);
    struct Case
    {
        int passms;
        bool sleeps;
    };
    for (const Case c : {Case{5, true}, Case{40, false}})
    {
        // Set and cleared by commands: the hook belongs to the culling thread. The asking batch
        // goes only once the slowed one was taken, so that the two are not run in one pass.
        auto taken = std::make_shared<std::promise<void>>();
        auto wastaken = taken->get_future();
        manager->AddCommand([m = manager.get(), ms = c.passms, taken] {
            m->passhook = [ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
            taken->set_value();
        });
        // Timed from before the submit: the pass and its sleep both come after it, however late
        // this thread wakes.
        const auto start = std::chrono::steady_clock::now();
        manager->Submit();
        ASSERT_EQ(wastaken.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // The next batch's commands run after the pass and its sleep.
        const auto slept = After<std::uint64_t>([m = manager.get()] {
            m->passhook = nullptr;
            return m->lastsleep;
        });
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!Multithreaded())
            EXPECT_EQ(slept, 0u);
        else if (c.sleeps)
        {
            // 30 ms less the pass (5 ms, and whatever the scheduler adds).
            EXPECT_GE(slept, 10u);
            EXPECT_LE(slept, 25u);
            EXPECT_GE(elapsed, std::chrono::milliseconds(c.passms + static_cast<int>(slept)));
        }
        else
            EXPECT_EQ(slept, 0u) << "a pass of 30 ms or more does not sleep";
        // The result of the slowed pass and of the asking one.
        while (manager->GetResult(false)) {}
    }
}

TEST_P(CullingThreadTest, APassThatFailsQueuesItsListWithTheMessageAndTheThreadGoesOn)
{
    auto failing = std::make_shared<FailingWorld>();
    manager->AddCommand([m = manager.get(), failing, b = buffer] { m->SetFrame(1, failing, b); });
    manager->Submit();
    auto list = TakeResult();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->buffer, buffer);
    EXPECT_EQ(list->messages, (std::vector<std::string>{"Error: Invalid projection mode."}));
    HandOver(2);
    manager->Submit();
    auto next = TakeResult();
    ASSERT_TRUE(next) << "the thread still culls";
    EXPECT_TRUE(next->messages.empty());
}

TEST_P(CullingThreadTest, TwoSizesInOneBatchKeepTheSecond)
{
    auto fresh = std::make_shared<Culling::CullingBuffer>();
    EXPECT_EQ(After<iVec2>([fresh] { return fresh->GetSize(); }), iVec2(0, 0)) << "never sized";
    manager->AddCommand([fresh] { fresh->SetSize(100, 50); });
    manager->AddCommand([fresh] { fresh->SetSize(320, 240); });
    EXPECT_EQ(After<iVec2>([fresh] { return fresh->GetSize(); }), iVec2(320, 240));
}

TEST_P(CullingThreadTest, NewCameraListsAreNewAndEmpty)
{
    auto a = manager->NewCameraVisibilityList();
    auto b = manager->NewCameraVisibilityList();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->passmaps[0].empty());
    EXPECT_EQ(a->rendermode, 15);
}

INSTANTIATE_TEST_SUITE_P(Threads, CullingThreadTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Multithreaded" : "SingleThreaded"; });
