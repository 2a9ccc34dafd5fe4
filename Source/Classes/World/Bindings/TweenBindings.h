// The tween's script registrations: "TweenClass" and "CreateTween".
#pragma once

struct lua_State;

namespace Korvelund
{
    void RegisterTweenBindings(lua_State* L);
}
