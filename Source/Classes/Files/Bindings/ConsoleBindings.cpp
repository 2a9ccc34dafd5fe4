// Print, RuntimeError and Input for scripts.
#include "Files/Console.h"
#include "Core/String.h"
#include "Core/Table.h"
#include "Core/TableLua.h"
#include "Core/WString.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"Print", "value [, lineend]",
             "Prints a value's text on standard output (and to `EVENT_PRINT` listeners), with a line end unless lineend is false. Lines printed on other threads wait until the event thread flushes them."},
            {"RuntimeError", "message",
             "Reports a fatal error: the `EVENT_ERROR` listeners, the console and a \"Runtime Error\" box, then raises it as a Lua error."},
            {"Input", "[prompt]",
             "Prints the prompt (when given) as a line, then reads one line of standard input; \"\" at the end of the input."},
        };
        const Lua::ApiDocs registered{docs};
    }
    namespace
    {
        // The text form of a userdata: its ToString method when it has one, else tostring().
        std::string UserdataText(lua_State* L, int index)
        {
            const int top = lua_gettop(L);
            std::string text;
            // Values with a text form (the math types) print it; others as tostring gives.
            if (luaL_getmetafield(L, index, "__text") == LUA_TFUNCTION)
            {
                lua_pushvalue(L, index);
                if (lua_pcall(L, 1, 1, 0) == LUA_OK && lua_type(L, -1) == LUA_TSTRING)
                {
                    std::size_t n = 0;
                    const char* s = lua_tolstring(L, -1, &n);
                    text.assign(s, n);
                    lua_settop(L, top);
                    return text;
                }
            }
            lua_settop(L, top);
            std::size_t n = 0;
            const char* s = luaL_tolstring(L, index, &n);
            text.assign(s, n);
            lua_settop(L, top);
            return text;
        }
    }

    void BindConsole(lua_State* L)
    {
        Lua::SetGlobal(L, "Print", [](Lua::ThisState ts, Lua::VariadicArgs args) {
            lua_State* S = ts.L;
            const int i = args.Start();
            const bool lineend = args.Count() < 2 || lua_type(S, i + 1) != LUA_TBOOLEAN || lua_toboolean(S, i + 1);
            switch (args.Type(0))
            {
            case LUA_TNONE:
            case LUA_TNIL: Print(WString("nil"), true); break;
            case LUA_TBOOLEAN: Print(static_cast<bool>(lua_toboolean(S, i)), lineend); break;
            case LUA_TNUMBER:
                if (lua_isinteger(S, i))
                    Print(static_cast<long long>(lua_tointeger(S, i)), lineend);
                else
                    Print(static_cast<double>(lua_tonumber(S, i)), lineend);
                break;
            case LUA_TSTRING:
            {
                std::size_t n = 0;
                const char* s = lua_tolstring(S, i, &n);
                Print(std::string(s, n));
                break;
            }
            case LUA_TUSERDATA:
                if (const lumetra::table* t = lumetra::detail::to_table(S, i))
                    Print(*t);
                else
                    Print(UserdataText(S, i));
                break;
            default:
            {
                std::size_t n = 0;
                const char* s = luaL_tolstring(S, i, &n);
                std::string text(s, n);
                lua_pop(S, 1);
                Print(text);
            }
            }
        });
        Lua::SetGlobal(L, "RuntimeError", [](const std::string& message) { RuntimeError(WString(message)); });
        Lua::SetGlobal(L, "Input", [](std::optional<std::string> prompt) {
            return std::string(Input(WString(prompt.value_or(""))).ToUtf8String());
        });
    }
}
