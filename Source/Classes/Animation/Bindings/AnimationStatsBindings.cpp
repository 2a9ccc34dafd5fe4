// "AnimationStatsClass": default-constructible, time and threads read-write, and "debug"
// (which also shows bones and skeletons).
#include "Animation/AnimationStats.h"
#include "Animation/Bindings/AnimationBindings.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"AnimationStatsClass.new", "",
             "A record of zeros (a world fills its own while it records statistics)."},
            {"AnimationStatsClass.threads", "",
             "Animation threads the last update used."},
            {"AnimationStatsClass.time", "",
             "Milliseconds the animation threads took in the last update, summed."},
        };
        // Being a namespace-scope object, it hands over the docs while this file's statics are
        // initialised, not when RegisterAnimationBindings runs; docs has to stand above it.
        const Lua::ApiDocs registered{docs};
    }
    void RegisterAnimationBindings(lua_State* L)
    {
        using A = AnimationStats;
        auto a = Lua::Class<A>(L, "AnimationStatsClass", Lua::Bases<Object>());
        a.Constructor<>();
        a.Method("debug", [](const A& x, Lua::ThisState ts) { return x.debug(ts); });
        // Bound by member pointer, so a script's write goes straight into the field. On a world's
        // own stats it lasts until the next collected pass, where ReceiveAnimationData sets time
        // and threads afresh.
        a.Property("time", &A::time);
        a.Property("threads", &A::threads);
    }
}
