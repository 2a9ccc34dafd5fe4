// The physics module's script registrations: colliders, contacts and their constants.
#pragma once

struct lua_State;

namespace Korvelund
{
    void RegisterPhysicsBindings(lua_State* L);
}
