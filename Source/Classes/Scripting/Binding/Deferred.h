// Registration on demand: a state's modules are registered in their order when a script first
// reaches a global that is not there yet, or when C++ pushes an object of a class that is not
// registered yet. Part of the binding layer; include Binding.h or this header.
#pragma once
#include <initializer_list>

struct lua_State;

namespace Korvelund::Lua
{
    using Registrar = void (*)(lua_State*);

    // Keeps the registrars, lowest first, for the state's global table to call when needed:
    // a missing global registers the next modules until it is there (a name no module sets
    // registers all); pairs, next, rawget, getmetatable and setmetatable on the global table,
    // and their debug counterparts, register all first. A global a script sets before its
    // module is registered keeps the script's value.
    void RegisterOnDemand(lua_State* L, std::initializer_list<Registrar> modules);
    // Registers every module still waiting; false when none was.
    bool RegisterPending(lua_State* L);
    // Whether modules are waiting.
    bool HasPending(lua_State* L);
}
