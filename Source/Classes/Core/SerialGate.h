// A rising serial that one thread publishes and others wait for without a lock: a waiter whose
// serial is already reached returns at once; else it blocks (no timer) until a Publish reaches
// it or a Wake makes it ask its give-up test again (a worker that stops publishes nothing more).
#pragma once
#include <atomic>
#include <cstdint>

#include "Platform/Thread.h"

namespace Korvelund::Core
{
    class SerialGate
    {
    public:
        std::uint64_t Current() const { return serial.load(std::memory_order_acquire); }

        // Stores the serial (never lower than before) and wakes the waiters.
        void Publish(std::uint64_t value)
        {
            serial.store(value, std::memory_order_release);
            Wake();
        }

        // Wakes the waiters to test again (after whatever their give-up test reads was changed).
        void Wake()
        {
            word.fetch_add(1, std::memory_order_seq_cst);
            if (waiters.load(std::memory_order_seq_cst) != 0) Platform::WakeWaiters(word);
        }

        // True once the serial reaches target; false when giveup() says so first (it is asked
        // only while the serial is short, before each block).
        template <class GiveUp> bool Wait(std::uint64_t target, GiveUp&& giveup)
        {
            if (serial.load(std::memory_order_acquire) >= target) return true;
            for (;;)
            {
                // A Publish or Wake after this read changes the word, so the block below ends.
                const std::uint32_t seen = word.load(std::memory_order_seq_cst);
                if (serial.load(std::memory_order_acquire) >= target) return true;
                if (giveup()) return false;
                waiters.fetch_add(1, std::memory_order_seq_cst);
                Platform::WaitWhileEqual(word, seen);
                waiters.fetch_sub(1, std::memory_order_relaxed);
            }
        }

    private:
        std::atomic<std::uint64_t> serial{0};
        // Changes with every Publish and Wake: what a blocked waiter sleeps on.
        std::atomic<std::uint32_t> word{0};
        std::atomic<std::uint32_t> waiters{0};
    };
}
