#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Core/Semaphore.h"
#include "Core/Thread.h"
#include "Engine/ThreadManager.h"

using namespace Korvelund;

namespace
{
    struct Number : Object
    {
        explicit Number(int v) : value(v) {}
        int value;
    };

    // Records the hooks and the commands it runs; optionally adds one numbered result per pass.
    class Recorder : public Core::ThreadManager
    {
    public:
        explicit Recorder(int mode = 0, bool results = false) : addresults(results) { resultmode = mode; }

        void BeginCommands() override { Log("begin"); }
        void EndCommands() override { Log("end"); }
        bool ExecuteCommands(bool wait) override
        {
            if (!ThreadManager::ExecuteCommands(wait)) return false;
            if (addresults) AddResult(std::make_shared<Number>(++passes));
            return true;
        }

        void Log(const std::string& s)
        {
            std::lock_guard g(m);
            log.push_back(s);
        }
        std::vector<std::string> Log()
        {
            std::lock_guard g(m);
            return log;
        }
        Thread* Worker() { return thread.get(); }

        std::mutex m;
        std::vector<std::string> log;
        bool addresults;
        int passes = 0;
    };

    int Value(const std::shared_ptr<Object>& o)
    {
        auto n = std::dynamic_pointer_cast<Number>(o);
        return n ? n->value : -1;
    }
}

TEST(ThreadManager, RunsBatchesInOrderOnTheWorker)
{
    auto m = std::make_shared<Recorder>();
    auto main = std::this_thread::get_id();
    std::atomic<bool> onworker{true};
    for (int i = 0; i < 3; ++i)
        m->AddCommand([&, i] {
            if (std::this_thread::get_id() == main) onworker = false;
            m->Log("a" + std::to_string(i));
        });
    m->Submit();
    m->AddCommand([&] { m->Log("b0"); });
    m->Submit();
    m->Finish();
    auto log = m->Log();
    std::vector<std::string> commands;
    for (auto& s : log)
        if (s != "begin" && s != "end") commands.push_back(s);
    EXPECT_EQ(commands, (std::vector<std::string>{"a0", "a1", "a2", "b0"}));
    EXPECT_TRUE(onworker.load());
}

TEST(ThreadManager, EmptySubmitRunsHooksAndPostsEmptyResult)
{
    auto m = CreateThreadManager();
    m->Submit();
    m->Finish();
    // The empty pass added a null result (the stop pass ends without one).
    std::vector<std::shared_ptr<Object>> results;
    m->GetResults(results);
    ASSERT_GE(results.size(), 1u);
    EXPECT_EQ(results[0], nullptr);
}

TEST(ThreadManager, FinishWithoutSubmit)
{
    auto m = std::make_shared<Recorder>();
    std::atomic<bool> ran{false};
    m->AddCommand([&] { ran = true; }); // added, never submitted
    m->Finish();
    EXPECT_FALSE(ran.load());
    ASSERT_TRUE(m->Worker());
    EXPECT_EQ(m->Worker()->GetState(), THREAD_FINISHED);
    EXPECT_TRUE(m->IsStopped());
    m->Finish(); // returns at once
    // Commands submitted after the stop never run.
    m->AddCommand([&] { ran = true; });
    m->Submit();
    EXPECT_FALSE(ran.load());
}

TEST(ThreadManager, StopInsideAPassSkipsTheRestAndEndCommands)
{
    auto m = std::make_shared<Recorder>();
    std::atomic<bool> after{false};
    m->AddCommand([&] { m->Log("first"); });
    m->AddCommand([&] { m->Stop(); });
    m->AddCommand([&] { after = true; });
    m->Submit();
    m->Worker()->Wait(0);
    EXPECT_FALSE(after.load());
    EXPECT_EQ(m->Log(), (std::vector<std::string>{"begin", "first"}));
    m->Finish();
}

TEST(ThreadManager, QueuedResultsNewestOnlyAndOldestFirst)
{
    for (bool newest : {true, false})
    {
        auto m = std::make_shared<Recorder>(0, false);
        m->singlethreaded = true;
        for (int i = 1; i <= 3; ++i)
        {
            m->AddCommand([m, i] { m->AddResult(std::make_shared<Number>(i)); });
            m->Submit();
        }
        EXPECT_TRUE(m->HasResults());
        if (newest)
        {
            EXPECT_EQ(Value(m->GetResult(true)), 3);
            EXPECT_FALSE(m->HasResults());
        }
        else
        {
            EXPECT_EQ(Value(m->GetResult(false)), 1);
            EXPECT_EQ(Value(m->GetResult(false)), 2);
            EXPECT_EQ(Value(m->GetResult(false)), 3);
        }
        EXPECT_EQ(m->GetResult(false), nullptr);
    }
}

TEST(ThreadManager, WrongModeRaises)
{
    auto signalled = std::make_shared<Recorder>(1);
    EXPECT_THROW(signalled->HasResults(), std::runtime_error);
    EXPECT_THROW(signalled->GetResult(true), std::runtime_error);
    auto queued = std::make_shared<Recorder>(0);
    EXPECT_THROW(queued->WaitResult(), std::runtime_error);
}

TEST(ThreadManager, SignalledResultsOnePerPass)
{
    auto m = std::make_shared<Recorder>(1, true);
    for (int pass = 1; pass <= 20; ++pass)
    {
        m->AddCommand([] {});
        m->Submit();
        EXPECT_EQ(Value(m->WaitResult()), pass);
    }
    m->Finish();
}

// A batch run where it is submitted while the worker is idle: the hooks, commands and result of
// the worker's pass, in order with the worker's batches; never before the worker started or while
// it still has a batch.
namespace
{
    // Hands the worker a batch that holds it until gate opens; returns once it is inside.
    void HoldWorkerInABatch(Core::ThreadManager& m, std::shared_future<void> gate)
    {
        auto inside = std::make_shared<std::atomic<bool>>(false);
        m.AddCommand([inside, gate] {
            *inside = true;
            gate.wait();
        });
        m.Submit();
        while (!*inside) std::this_thread::yield();
    }
}

TEST(ThreadManager, RunsABatchHereOnlyWhileTheWorkerIsIdleAndAsTheWorkerWould)
{
    auto m = std::make_shared<Recorder>(1, true);
    const auto main = std::this_thread::get_id();
    std::vector<std::pair<std::string, bool>> ran; // command, on this thread (the passes never overlap)
    auto command = [&](std::string name) {
        return [&, name] { ran.emplace_back(name, std::this_thread::get_id() == main); };
    };
    m->AddCommand(command("a"));
    EXPECT_FALSE(m->RunHereWhenIdle()); // no worker yet
    EXPECT_EQ(m->QueuedCommands(), 1u);
    m->Submit();
    EXPECT_EQ(Value(m->WaitResult()), 1);
    // Idle: the batch runs here; a command it adds waits for the next submission.
    m->AddCommand([&] {
        command("b")();
        m->AddCommand(command("c"));
    });
    EXPECT_TRUE(m->RunHereWhenIdle());
    EXPECT_EQ(Value(m->WaitResult()), 2);
    EXPECT_EQ(m->QueuedCommands(), 1u);
    // Busy: the worker is still inside a batch, so the next one is left queued.
    std::promise<void> open;
    HoldWorkerInABatch(*m, open.get_future().share());
    m->AddCommand(command("d"));
    EXPECT_FALSE(m->RunHereWhenIdle());
    EXPECT_EQ(m->QueuedCommands(), 1u);
    open.set_value();
    EXPECT_EQ(Value(m->WaitResult()), 3);
    EXPECT_TRUE(m->RunHereWhenIdle());
    EXPECT_EQ(Value(m->WaitResult()), 4);
    // Stopped: nothing more runs anywhere.
    m->Finish();
    m->AddCommand(command("e"));
    EXPECT_FALSE(m->RunHereWhenIdle());
    const std::vector<std::pair<std::string, bool>> expected{{"a", false}, {"b", true}, {"c", false}, {"d", true}};
    EXPECT_EQ(ran, expected);
    // Each pass, here or on the worker (the last one the stop's), runs both hooks.
    std::vector<std::string> hooks;
    for (int pass = 0; pass < 5; ++pass) hooks.insert(hooks.end(), {"begin", "end"});
    EXPECT_EQ(m->Log(), hooks);
}

TEST(ThreadManager, AWakeTheWorkerHasNotUsedUpKeepsItBusyAndFoldedSubmissionsDoNot)
{
    // Two submissions while the worker is inside a batch fold into one wake: its next pass takes
    // both and it is idle after it. A wake it has not used up yet (set after a pass took its
    // batch) runs an empty pass, held here in its begin hook: until that pass is over nothing
    // may run on the caller.
    struct Held : Recorder
    {
        using Recorder::Recorder;
        std::atomic<int> begins{0}, workerpasses{0};
        std::shared_future<void> hold;
        void BeginCommands() override
        {
            Recorder::BeginCommands();
            if (++begins == 4) hold.wait();
        }
        bool ExecuteCommands(bool wait) override
        {
            const bool running = Recorder::ExecuteCommands(wait);
            if (wait) ++workerpasses;
            return running;
        }
        void LeftOverWake() { commandsignal->Signal(); }
        void AwaitWorkerPasses(int n)
        {
            while (workerpasses < n) std::this_thread::yield();
        }
    };
    auto m = std::make_shared<Held>(0, true);
    std::promise<void> inbatch, inleftover;
    m->hold = inleftover.get_future().share();
    HoldWorkerInABatch(*m, inbatch.get_future().share());
    m->Submit();
    m->Submit();
    inbatch.set_value();
    m->AwaitWorkerPasses(2); // both later batches in one pass
    const auto main = std::this_thread::get_id();
    std::vector<bool> here;
    m->AddCommand([&] { here.push_back(std::this_thread::get_id() == main); });
    EXPECT_TRUE(m->RunHereWhenIdle()); // pass 3, on this thread
    EXPECT_EQ(here, std::vector<bool>{true});

    m->LeftOverWake();
    m->AddCommand([&] { here.push_back(std::this_thread::get_id() == main); });
    EXPECT_FALSE(m->RunHereWhenIdle()); // the wake's pass (4) has not run or is held
    EXPECT_EQ(here.size(), 1u);
    inleftover.set_value();
    m->AwaitWorkerPasses(3);
    EXPECT_TRUE(m->RunHereWhenIdle());
    EXPECT_EQ(here, (std::vector<bool>{true, true}));
    m->Finish();
}

TEST(ThreadManager, SingleThreadedRunsAtOnceWithoutAThread)
{
    auto m = std::make_shared<Recorder>();
    m->singlethreaded = true;
    auto main = std::this_thread::get_id();
    bool ran = false;
    m->AddCommand([&] {
        ran = std::this_thread::get_id() == main;
        m->AddCommand([] {}); // the recursive lock lets a command add commands
    });
    m->Submit();
    EXPECT_TRUE(ran);
    EXPECT_EQ(m->Worker(), nullptr);
    m->Finish(); // nothing to do
}

TEST(ThreadManager, CommandsFromSeveralThreads)
{
    auto m = std::make_shared<Recorder>();
    std::atomic<int> count{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&] {
            for (int i = 0; i < 250; ++i) m->AddCommand([&] { ++count; });
        });
    for (auto& p : producers) p.join();
    m->Submit();
    m->Finish();
    EXPECT_EQ(count.load(), 1000);
}

TEST(ThreadManager, ReleasedByItsOwnWorker)
{
    std::weak_ptr<Core::ThreadManager> weak;
    {
        auto m = std::make_shared<Recorder>();
        weak = m;
        m->AddCommand([] {});
        m->Submit();
        m->Stop();
        m->Submit(); // wakes the worker, which leaves its loop holding the last reference
    }
    while (!weak.expired()) std::this_thread::yield();
    SUCCEED();
}

namespace
{
    // A worker that, once stopped, lingers until Finish has queued its stop command: the
    // stop command then stays pending forever.
    class LingeringWorker : public Core::ThreadManager
    {
    public:
        bool ExecuteCommands(bool wait) override
        {
            if (ThreadManager::ExecuteCommands(wait)) return true;
            std::unique_lock g(m);
            cv.wait(g, [&] { return queued; });
            return false;
        }
        void Submit() override
        {
            ThreadManager::Submit();
            if (!IsStopped()) return;
            {
                std::lock_guard g(m);
                queued = true;
            }
            cv.notify_all();
        }
        std::mutex m;
        std::condition_variable cv;
        bool queued = false;
    };
}

TEST(ThreadManager, FinishAfterTheWorkerStoppedLeavesNoCycle)
{
    std::weak_ptr<Core::ThreadManager> weak;
    {
        auto m = std::make_shared<LingeringWorker>();
        weak = m;
        m->AddCommand([raw = m.get()] { raw->Stop(); });
        m->Submit();
        while (!m->IsStopped()) std::this_thread::yield();
        m->Finish();
    }
    EXPECT_TRUE(weak.expired());
}
