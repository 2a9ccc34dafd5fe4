// A recursive lock: the thread that holds it may lock it again; each Lock needs its Unlock.
#pragma once
#include <memory>
#include <mutex>

#include "Core/Object.h"

namespace Korvelund
{
    class Mutex : public Object
    {
    public:
        Mutex() = default;
        Mutex(const Mutex&) = delete;
        Mutex& operator=(const Mutex&) = delete;

        virtual void Lock();
        virtual void Unlock();

        // BasicLockable, for std::lock_guard and friends.
        void lock() { Lock(); }
        void unlock() { Unlock(); }

    private:
        std::recursive_mutex section;
    };

    std::shared_ptr<Mutex> CreateMutex();
}
