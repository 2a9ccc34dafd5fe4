// The scripting module's own globals: the text functions and Assert.
#pragma once

struct lua_State;

namespace Korvelund
{
    void RegisterScriptingBindings(lua_State* L);
}
