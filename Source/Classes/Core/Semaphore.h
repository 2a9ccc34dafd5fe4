// A wake-up flag, not a counting semaphore: any number of Signal calls before a Wait
// release one Wait; a Signal releases every thread waiting at that moment.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Core/Object.h"

namespace Korvelund
{
    class Semaphore : public Object
    {
    public:
        Semaphore() = default;
        Semaphore(const Semaphore&) = delete;
        Semaphore& operator=(const Semaphore&) = delete;

        // Sets the flag and wakes every waiter.
        virtual bool Signal();
        // Waits until the flag is set, then clears it.
        virtual bool Wait();
        // Whether the flag is set now; takes gets how many Waits have cleared it so far (read
        // together, so a wait that has just returned is already counted).
        bool IsSet(std::uint64_t& takes);

    private:
        std::mutex lock;
        std::condition_variable changed;
        bool set = false;
        std::uint64_t generation = 0; // counts signals, so that each current waiter sees its own
        std::uint64_t taken = 0;      // Waits that cleared the flag
    };

    std::shared_ptr<Semaphore> CreateSemaphore();
}
