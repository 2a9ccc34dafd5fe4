// The entity module's script registrations: the transform functions with entity frames.
#pragma once

struct lua_State;

namespace Korvelund
{
    void RegisterEntitiesBindings(lua_State* L);
}
