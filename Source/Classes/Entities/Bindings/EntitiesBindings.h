// The entity module's script registrations: the transform functions with entity frames.
#pragma once

struct lua_State;

namespace Korvelund
{
    void RegisterEntitiesBindings(lua_State* L);
    // "EntityClass", the cast global Entity, its aliases and the bounds and physics mode constants.
    void BindEntityClass(lua_State* L);
}

#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    class Entity;
    // "Copy", "Instantiate", "Attach" and "Detach" of "EntityClass" (before the derived classes copy it).
    void BindEntityCopyMembers(Lua::Class<Entity>& t);
}
