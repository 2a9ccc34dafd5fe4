// The engine module's script registrations: "TimerClass" and CreateTimer, "ProcessClass" and CreateProcess,
// "PluginClass" and LoadPlugin.
#pragma once

struct lua_State;

namespace Korvelund
{
    void RegisterEngineBindings(lua_State* L);
}
