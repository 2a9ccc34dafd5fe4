// Running Lua snippets in tests.
#pragma once
#include <string>

#include "Scripting/Binding/Binding.h"

namespace Korvelund::Testing
{
    // Runs the chunk; its assertions raise errors. The error text, empty on success.
    inline std::string LuaRun(lua_State* L, const std::string& code)
    {
        auto error = Korvelund::Lua::DoString(L, code);
        return error ? *error : std::string();
    }

    // The error of code that must fail, without the traceback ("no error" when it did not fail).
    inline std::string LuaFails(lua_State* L, const std::string& code)
    {
        std::string e = LuaRun(L, "local ok, e = pcall(function() " + code + " end) assert(not ok, 'no error') error(e, 0)");
        return e.substr(0, e.find('\n'));
    }

    // The value the code returns as tostring gives it, or "error: " and the message.
    inline std::string LuaEval(lua_State* L, const std::string& code)
    {
        auto err = Korvelund::Lua::DoString(
            L, "local ok, v = pcall(function() " + code + " end) __r = ok and tostring(v) or ('error: ' .. tostring(v))");
        if (err) return "lua: " + *err;
        lua_getglobal(L, "__r");
        std::string v = lua_tostring(L, -1);
        lua_pop(L, 1);
        return v;
    }
}
