// The animation module's script registrations: "AnimationStatsClass".
#pragma once

struct lua_State;

namespace Korvelund
{
    void RegisterAnimationBindings(lua_State* L);
}
