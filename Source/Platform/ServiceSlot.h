// The stand-in of a platform service that tests (or a game) set, in front of the system's
// own implementation.
#pragma once
#include <memory>
#include <mutex>
#include <utility>

namespace Korvelund::Platform
{
    template <class T> class ServiceSlot
    {
    public:
        // The stand-in when one is set, else what system() gives (made only then).
        template <class System> std::shared_ptr<T> Get(System system)
        {
            std::lock_guard lock(mutex);
            if (custom) return custom;
            return system();
        }
        void Set(std::shared_ptr<T> service)
        {
            std::lock_guard lock(mutex);
            custom = std::move(service);
        }

    private:
        std::mutex mutex;
        std::shared_ptr<T> custom;
    };
}
