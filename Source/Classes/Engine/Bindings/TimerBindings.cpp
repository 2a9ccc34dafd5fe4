// "TimerClass" and CreateTimer for scripts.
#include <climits>
#include <cmath>

#include "Engine/Timer.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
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
