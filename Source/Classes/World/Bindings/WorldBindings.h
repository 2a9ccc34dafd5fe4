// The world module's script registrations: "WorldClass", CreateWorld, UpdateWorld, RenderWorld
// and the ENVIRONMENTMAP_ values.
#pragma once

struct lua_State;

namespace Korvelund
{
    void RegisterWorldBindings(lua_State* L);
}
