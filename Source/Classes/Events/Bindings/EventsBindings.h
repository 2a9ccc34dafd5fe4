// The event module's script registrations: "EventClass", the EVENT_ constants and the queue functions.
#pragma once

struct lua_State;

namespace Korvelund
{
    void RegisterEventsBindings(lua_State* L);
}
