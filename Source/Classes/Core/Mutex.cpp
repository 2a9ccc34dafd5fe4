/*
 * Forwards Lock and Unlock to a recursive mutex, and makes shared mutexes.
 */
#include "Core/Mutex.h"

namespace Korvelund
{
    void Mutex::Lock()
    {
        section.lock();
    }

    void Mutex::Unlock()
    {
        section.unlock();
    }

    std::shared_ptr<Mutex> CreateMutex()
    {
        return std::make_shared<Mutex>();
    }
}
