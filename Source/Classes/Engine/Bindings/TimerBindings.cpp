// "TimerClass" and CreateTimer for scripts.
#include <climits>
#include <cmath>

#include "Engine/Timer.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"CreateTimer", "milliseconds",
             "A timer that emits `EVENT_TIMERTICK` with itself as source and data 1, 2, 3 ... every interval (10 ms at least; missed ticks while the event thread was busy give one). It stops on `Stop` or when the script drops it."},
            {"TimerClass.Stop", "",
             "Stops the timer for good."},
        };
        const Lua::ApiDocs registered{docs};
    }
    void Timer::BindClass(lua_State* L)
    {
        auto t = Lua::Class<Timer>(L, "TimerClass", Lua::Bases<Object>());
        t.Method("Stop", [](Timer& timer) { timer.Stop(); });
        // Any number: beyond the int range it is the longest interval, not a wrapped one.
        Lua::SetGlobal(L, "CreateTimer", [](double milliseconds) {
            const int interval = !(milliseconds >= 0.0) ? 0
                                 : milliseconds >= static_cast<double>(INT_MAX) ? INT_MAX
                                                                               : static_cast<int>(std::lround(milliseconds));
            return CreateTimer(interval);
        });
    }
}
