/*
 * Exercises the semaphore, mutex and thread objects with real threads. Gates and atomics force the
 * order of events where they can, and short sleeps give a thread the chance to do something it
 * must not do. A sleep can therefore let a fault slip by, but doesn't make correct code fail. Test
 * locals are captured by reference, so a test has to wait for its threads before it returns.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Core/Mutex.h"
#include "Core/Semaphore.h"
#include "Core/Thread.h"

using namespace Korvelund;

namespace
{
    // An Object result carrying a number.
    struct Number : Object
    {
        explicit Number(int v) : value(v) {}
        int value;
    };

    // A gate the test opens when it chooses.
    struct Gate
    {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        // The flag changes under the lock, so a waiter can't check it, miss the notification and
        // then sleep for good. It stays set, so a later Pass returns at once.
        void Open()
        {
            {
                std::lock_guard g(m);
                open = true;
            }
            cv.notify_all();
        }
        void Pass()
        {
            std::unique_lock g(m);
            cv.wait(g, [&] { return open; });
        }
    };

    // The cast is unchecked: the argument must be a Number. Returning a new object lets the
    // lifecycle test see the result travel back through GetResult.
    std::shared_ptr<Object> Doubler(std::shared_ptr<Object> arg)
    {
        return std::make_shared<Number>(std::static_pointer_cast<Number>(arg)->value * 2);
    }
}

TEST(Semaphore, SignalsBeforeWaitReleaseOneWait)
{
    auto s = CreateSemaphore();
    s->Signal();
    // Signals don't add up. The second one finds the semaphore already signalled, so the pair
    // releases a single Wait.
    s->Signal();
    EXPECT_TRUE(s->Wait()); // returns at once
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        s->Wait();
        returned = true;
    });
    // The second Wait blocks until the next Signal; it cannot have returned before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned.load());
    s->Signal();
    waiter.join();
    EXPECT_TRUE(returned.load());
}

TEST(Semaphore, SignalReleasesEveryWaiter)
{
    auto s = CreateSemaphore();
    auto arrived = CreateSemaphore();
    std::atomic<int> waiting{0}, released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            // Counted just before the Wait, so a count of 3 doesn't yet prove that the threads are
            // blocked; the sleep covers that gap.
            ++waiting;
            s->Wait();
            ++released;
        });
    while (waiting.load() < 3) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let them block
    s->Signal();
    for (auto& t : threads) t.join();
    EXPECT_EQ(released.load(), 3);
}

TEST(Mutex, IsRecursive)
{
    auto m = CreateMutex();
    m->Lock();
    m->Lock(); // no deadlock
    std::atomic<bool> got{false};
    std::thread other([&] {
        m->Lock();
        got = true;
        m->Unlock();
    });
    // Two locks need two unlocks. After this first one the other thread must still be shut out.
    m->Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(got.load()); // still held once
    m->Unlock();
    other.join();
    EXPECT_TRUE(got.load());
}

TEST(Thread, EntryThreadLifecycle)
{
    // The last argument says whether to start at once. With false the thread stays ready and has
    // no result until Wait or Start sets it going.
    auto t = CreateThread(&Doubler, std::make_shared<Number>(21), false);
    EXPECT_EQ(t->GetState(), THREAD_READY);
    EXPECT_EQ(t->GetResult(), nullptr);
    t->Wait(0); // starts it, then waits
    EXPECT_EQ(t->GetState(), THREAD_FINISHED);
    auto r = std::dynamic_pointer_cast<Number>(t->GetResult());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value, 42);
    EXPECT_TRUE(t->Start()); // already started: true, no restart
}

TEST(Thread, WaitWithTimeoutOnARunningThread)
{
    Gate gate;
    auto t = CreateThread([&] { gate.Pass(); }, true);
    // A non-zero argument limits the wait, so this returns while the gate is still closed. Zero,
    // used below, waits until the thread has finished.
    t->Wait(10);
    EXPECT_EQ(t->GetState(), THREAD_RUNNING);
    EXPECT_EQ(t->GetResult(), nullptr);
    gate.Open();
    t->Wait(0);
    EXPECT_EQ(t->GetState(), THREAD_FINISHED);
}

TEST(Thread, SetPriority)
{
    std::atomic<bool> ran{false};
    auto t = CreateThread([&] { ran = true; }, false);
    EXPECT_TRUE(t->SetPriority(0)); // already 0: true, but the thread starts
    t->Wait(0);
    EXPECT_TRUE(ran.load());

    Gate gate;
    auto u = CreateThread([&] { gate.Pass(); }, true);
    // A refused priority throws rather than returning false, and the thread goes on, still held by
    // the gate.
    EXPECT_THROW(u->SetPriority(2), std::runtime_error);
    EXPECT_TRUE(u->SetPriority(-1)); // lowering needs no privilege
    gate.Open();
    u->Wait(0);
}

TEST(Thread, ReleasingARunningThreadWaitsForIt)
{
    std::atomic<bool> done{false};
    {
        auto t = CreateThread(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                done = true;
            },
            true);
    }
    // Holds only because dropping the last reference at the end of the block blocks until the body
    // has run.
    EXPECT_TRUE(done.load());
}

TEST(Thread, ReleasedOnItsOwnThreadRunsOn)
{
    Gate gate;
    std::atomic<bool> finished{false};
    auto holder = std::make_shared<std::shared_ptr<Thread>>();
    *holder = CreateThread(
        [&, holder] {
            gate.Pass();
            // The body owns the holder, and the holder owns the thread, so this reset also breaks
            // a reference cycle. The thread object must not wait for itself here.
            holder->reset(); // the last reference, dropped on the thread itself
            finished = true;
        },
        false);
    // Taken before the start, since the thread later empties the holder. The gate keeps that from
    // happening until Start has returned through the same pointer.
    std::weak_ptr<Thread> weak = *holder;
    (*holder)->Start();
    gate.Open();
    while (!finished.load()) std::this_thread::yield();
    while (!weak.expired()) std::this_thread::yield();
    SUCCEED();
}

TEST(Thread, MaxThreadsIsPositive)
{
    EXPECT_GE(MaxThreads(), 1);
}

TEST(Thread, WaitFromSeveralThreadsAtOnce)
{
    Gate gate;
    auto t = CreateThread([&] { gate.Pass(); }, true);
    std::vector<std::thread> waiters;
    // All four wait without a limit on one thread object, and each of them must be woken when it
    // finishes.
    for (int i = 0; i < 4; ++i) waiters.emplace_back([&] { t->Wait(0); });
    gate.Open();
    for (auto& w : waiters) w.join();
    EXPECT_EQ(t->GetState(), THREAD_FINISHED);
}
