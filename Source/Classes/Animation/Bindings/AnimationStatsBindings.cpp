// "AnimationStatsClass": default-constructible, time and threads read-write, and "debug"
// (which also shows bones and skeletons).
#include "Animation/AnimationStats.h"
#include "Animation/Bindings/AnimationBindings.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    void RegisterAnimationBindings(lua_State* L)
    {
        using A = AnimationStats;
        auto a = Lua::Class<A>(L, "AnimationStatsClass", Lua::Bases<Object>());
        a.Constructor<>();
        a.Method("debug", [](const A& x, Lua::ThisState ts) { return x.debug(ts); });
        a.Property("time", &A::time);
        a.Property("threads", &A::threads);
    }
}
