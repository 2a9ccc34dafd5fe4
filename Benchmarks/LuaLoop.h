// Times a Lua loop: setup once, then body count times per benchmark iteration.
#pragma once
#include <benchmark/benchmark.h>

#include <string>

#include "Scripting/Binding/Binding.h"

namespace Korvelund::Benchmarking
{
    inline void RunLuaLoop(benchmark::State& state, lua_State* L, const std::string& setup, const std::string& body,
                           int count)
    {
        std::string code =
            "return function() " + setup + " for i = 1, " + std::to_string(count) + " do " + body + " end end";
        if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK)
        {
            state.SkipWithError(lua_tostring(L, -1));
            lua_pop(L, 1);
            return;
        }
        int ref = luaL_ref(L, LUA_REGISTRYINDEX);
        for (auto _ : state)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
            if (lua_pcall(L, 0, 0, 0) != LUA_OK)
            {
                state.SkipWithError(lua_tostring(L, -1));
                lua_pop(L, 1);
                break;
            }
        }
        state.SetItemsProcessed(state.iterations() * count);
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
    }
}
