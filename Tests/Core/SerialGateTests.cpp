#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "Core/SerialGate.h"

using namespace Korvelund;

namespace
{
    // Gives the waits of a test a way out when a wake is lost: after the limit it sets the flag
    // and wakes the gates, so a hung wait returns false (and fails its check) instead of blocking.
    class Watchdog
    {
    public:
        Watchdog(std::vector<Core::SerialGate*> gates, std::chrono::seconds limit)
            : thread([this, gates, limit] {
                  std::unique_lock lock(m);
                  if (cv.wait_for(lock, limit, [this] { return done; })) return;
                  fired = true;
                  for (auto* g : gates) g->Wake();
              })
        {
        }
        ~Watchdog()
        {
            {
                std::lock_guard lock(m);
                done = true;
            }
            cv.notify_all();
            thread.join();
        }
        std::atomic<bool> fired{false};

    private:
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::thread thread;
    };
}

// Two threads hand a turn back and forth through two gates, each waiting for the other's serial:
// a wake lost between a waiter's check and its block stops the exchange (the watchdog then ends
// it with false). The first rounds run at once; later ones let the waiter block first.
TEST(SerialGate, AlternatingWaitsNeverMissAPublish)
{
    Core::SerialGate ping, pong;
    Watchdog watchdog({&ping, &pong}, std::chrono::seconds(20));
    auto giveup = [&] { return watchdog.fired.load(); };
    constexpr std::uint64_t Rounds = 20000;
    std::atomic<std::uint64_t> failures{0};
    std::thread other([&] {
        for (std::uint64_t i = 1; i <= Rounds; ++i)
        {
            if (!ping.Wait(i, giveup))
            {
                failures.fetch_add(1);
                return;
            }
            if (i % 1000 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            pong.Publish(i);
        }
    });
    for (std::uint64_t i = 1; i <= Rounds; ++i)
    {
        ping.Publish(i);
        if (!pong.Wait(i, giveup))
        {
            failures.fetch_add(1);
            break;
        }
        if (pong.Current() < i)
        {
            ADD_FAILURE() << "released short of " << i;
            break;
        }
    }
    other.join();
    EXPECT_EQ(failures.load(), 0u);
    EXPECT_FALSE(watchdog.fired.load());
    EXPECT_EQ(ping.Current(), Rounds);
    EXPECT_EQ(pong.Current(), Rounds);
}

// Many waiters on one gate, each for its own target, some already reached: each returns true only
// once the published serial reaches its target; serials short of it never release it.
TEST(SerialGate, EachWaiterReturnsOnceItsSerialIsPublished)
{
    std::mt19937 random(45);
    for (int round = 0; round < 40; ++round)
    {
        Core::SerialGate gate;
        Watchdog watchdog({&gate}, std::chrono::seconds(20));
        const std::uint64_t start = round % 3;
        if (start) gate.Publish(start);
        constexpr int Waiters = 8;
        std::vector<std::uint64_t> targets(Waiters), seen(Waiters);
        std::vector<int> results(Waiters, -1);
        for (auto& t : targets) t = random() % 12;
        std::vector<std::thread> threads;
        for (int w = 0; w < Waiters; ++w)
            threads.emplace_back([&, w] {
                results[w] = gate.Wait(targets[w], [&] { return watchdog.fired.load(); }) ? 1 : 0;
                seen[w] = gate.Current();
            });
        for (std::uint64_t s = start + 1; s <= 12; ++s)
        {
            if (random() % 2) std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
            gate.Publish(s);
        }
        for (auto& t : threads) t.join();
        for (int w = 0; w < Waiters; ++w)
        {
            EXPECT_EQ(results[w], 1) << "round " << round << " waiter " << w;
            EXPECT_GE(seen[w], targets[w]) << "round " << round << " waiter " << w;
        }
    }
}

// A wait for a serial that never comes ends with false once its give-up test turns true and the
// gate is woken, whether the waiters blocked before the wake, are about to block, or come after it;
// a serial already reached still answers true after that.
TEST(SerialGate, AWakeAfterAStopEndsEveryWaitThatCannotBeMet)
{
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round)
    {
        Core::SerialGate gate;
        gate.Publish(3);
        std::atomic<bool> stopped{false};
        Watchdog watchdog({&gate}, std::chrono::seconds(20));
        auto giveup = [&] { return stopped.load() || watchdog.fired.load(); };
        constexpr int Waiters = 4;
        std::atomic<int> ended{0};
        std::vector<std::thread> threads;
        for (int w = 0; w < Waiters; ++w)
            threads.emplace_back([&] {
                if (!gate.Wait(4, giveup)) ended.fetch_add(1);
            });
        switch (round % 3)
        {
            case 0: std::this_thread::sleep_for(std::chrono::microseconds(500)); break;
            case 1: std::this_thread::sleep_for(std::chrono::microseconds(random() % 50)); break;
            default: break;
        }
        stopped = true;
        gate.Wake();
        for (auto& t : threads) t.join();
        EXPECT_EQ(ended.load(), Waiters) << "round " << round;
        EXPECT_FALSE(watchdog.fired.load()) << "round " << round;
        EXPECT_TRUE(gate.Wait(3, giveup));
        EXPECT_FALSE(gate.Wait(4, giveup));
    }
}
