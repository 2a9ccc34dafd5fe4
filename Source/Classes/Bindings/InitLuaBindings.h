// The script API's registrars, one per module, in the order InitLuaBindings calls them.
#pragma once
#include <span>

#include "Scripting/Binding/Deferred.h"

namespace Korvelund::Core
{
    std::span<const Lua::Registrar> LuaBindingModules();
    // Registers them on demand (Lua::RegisterOnDemand), as the main state does.
    void InitLuaBindingsOnDemand(lua_State* L);
}
