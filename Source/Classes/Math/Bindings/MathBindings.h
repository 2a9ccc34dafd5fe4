// The math module's script registrations: every math type and the math functions.
#pragma once

struct lua_State;

namespace Korvelund
{
    void RegisterMathBindings(lua_State* L);
}
