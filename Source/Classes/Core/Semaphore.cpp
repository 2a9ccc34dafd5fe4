/*
 * Signal and Wait share a mutex-guarded flag and a signal counter: a set flag lets Wait through at
 * once, otherwise it sleeps until the counter moves.
 */
#include "Core/Semaphore.h"

namespace Korvelund
{
    bool Semaphore::Signal()
    {
        {
            std::lock_guard guard(lock);
            set = true;
            ++generation;
        }
        changed.notify_all();
        return true;
    }

    bool Semaphore::Wait()
    {
        std::unique_lock guard(lock);
        if (!set)
        {
            const auto seen = generation;
            // Testing the flag here would strand the second of two waiters, because the first one
            // to wake clears it.
            changed.wait(guard, [&] { return generation != seen; });
        }
        set = false;
        ++taken;
        return true;
    }

    bool Semaphore::IsSet(std::uint64_t& takes)
    {
        std::lock_guard guard(lock);
        takes = taken;
        return set;
    }

    std::shared_ptr<Semaphore> CreateSemaphore()
    {
        return std::make_shared<Semaphore>();
    }
}
