// The state of the timer module: the running timers by id. Event thread only.
#pragma once
#include <map>
#include <memory>

namespace Korvelund
{
    class Timer;
}

namespace Korvelund::Core
{
    class TimerSystem
    {
    public:
        static TimerSystem& Get();
        static const std::shared_ptr<TimerSystem>& Shared();

        // Running timers by id; a stopped timer's entry goes.
        std::map<int, std::weak_ptr<Timer>> timers;
    };
}
