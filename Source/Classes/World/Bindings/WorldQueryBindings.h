// The entity queries of "WorldClass".
#pragma once

struct lua_State;

namespace Korvelund
{
    // Adds GetEntities, GetEntitiesInArea, GetEntity and GetTaggedEntities to the registered
    // "WorldClass"; does nothing when the class is not registered.
    void BindWorldQueries(lua_State* L);
}
