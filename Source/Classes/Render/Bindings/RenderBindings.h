// The render module's script registrations: "RenderStatsClass" and "PhysicsStatsClass".
#pragma once

struct lua_State;

namespace Korvelund
{
    void RegisterRenderBindings(lua_State* L);
}
