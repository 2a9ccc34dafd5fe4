#include "Scripting/LuaApi.h"

#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

namespace Korvelund
{
    std::string LuaApiReference()
    {
        Lua::State L;
        std::vector<std::string> bare;
        lua_pushglobaltable(L);
        lua_pushnil(L);
        while (lua_next(L, -2) != 0)
        {
            lua_pop(L, 1);
            if (lua_type(L, -1) == LUA_TSTRING) bare.emplace_back(lua_tostring(L, -1));
        }
        lua_pop(L, 1);
        Lua::ApiRecord record;
        Lua::RecordApi(L, &record);
        Core::InitLuaBindings(L);
        Lua::RecordApi(L, nullptr);
        std::string text = "# Lua API reference\n\n"
                           "Every global, class table, method, property and constant the engine registers for scripts,\n"
                           "listed from the engine's own record of its bindings. Do not edit it: `";
        text += LuaApiCommand;
        text += "`\n(the runner's `--lua-api` option) writes it anew.\n\n"
                "Argument forms are listed in the order they are tried: `[T]` is an optional argument, `{T}` a\n"
                "sequence table, `...` any further arguments, `-> T` the result; a class's name stands for its\n"
                "objects, which also have the members of their bases.\n";
        text += Lua::ApiMarkdown(L, record, bare);
        return text;
    }
}
