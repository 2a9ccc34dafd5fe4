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

    private:
        std::mutex lock;
        std::condition_variable changed;
        bool set = false;
        std::uint64_t generation = 0; // counts signals, so that each current waiter sees its own
    };

    std::shared_ptr<Semaphore> CreateSemaphore();
}
