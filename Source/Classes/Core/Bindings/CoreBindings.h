// The core module's script registrations: objects, buffers and table values.
#pragma once

struct lua_State;

namespace Korvelund
{
    void RegisterCoreBindings(lua_State* L);
}
