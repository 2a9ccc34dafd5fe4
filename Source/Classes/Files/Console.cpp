#include "Files/Console.h"

#include <cstdlib>
#include <stdexcept>

#include "Core/String.h"
#include "Core/TableLua.h"
#include "Core/WString.h"
#include "Engine/GameEngine.h"
#include "Files/MessageBox.h"
#include "Platform/Console.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "Window/Event.h"

namespace Korvelund
{
    namespace
    {
        // Hands the text to the script debugger's debuggee.print("log", text), when there is one.
        void ToScriptDebugger(const WString& text)
        {
            lua_State* L = FindLuaState();
            if (!L) return;
            const int top = lua_gettop(L);
            lua_getglobal(L, "debuggee");
            if (lua_istable(L, -1))
            {
                lua_getfield(L, -1, "print");
                if (lua_isfunction(L, -1))
                {
                    lua_pushstring(L, "log");
                    const std::string utf8 = text.ToUtf8String();
                    lua_pushlstring(L, utf8.data(), utf8.size());
                    lua_pcall(L, 2, 0, 0); // errors are dropped
                }
            }
            lua_settop(L, top);
        }
    }

    void Print(const WString& text, bool lineend)
    {
        auto* engine = Core::GameEngine::Get();
        if (engine && !engine->IsEventThread())
        {
            // The listeners, the queue and the Lua state belong to the event thread.
            Detail::PostToEventThread([text, lineend] { Print(text, lineend); });
            return;
        }
        // Lines printed earlier on other threads come first.
        if (engine) Detail::DrainEventInbox();
        if (!EmitEvent(EVENT_PRINT, nullptr, 0, 0, 0, 0, 0, nullptr, text)) return;
        std::string line = text.ToUtf8String();
        if (lineend) line.push_back('\n');
        Platform::WriteStandardOutput(line);
        ToScriptDebugger(text);
    }

    void Print(const char* text, bool lineend) { Print(WString(text ? text : ""), lineend); }
    void Print(const wchar_t* text, bool lineend) { Print(WString(text ? text : L""), lineend); }
    void Print(const std::string& text) { Print(WString(text), true); }
    void Print(const String& text) { Print(WString(static_cast<const std::string&>(text)), true); }
    void Print(int value, bool lineend) { Print(WString(value), lineend); }
    void Print(unsigned int value, bool lineend) { Print(WString(value), lineend); }
    void Print(long value, bool lineend) { Print(WString(value), lineend); }
    void Print(unsigned long value, bool lineend) { Print(WString(value), lineend); }
    void Print(long long value, bool lineend) { Print(WString(value), lineend); }
    void Print(unsigned long long value, bool lineend) { Print(WString(value), lineend); }
    void Print(float value, bool lineend) { Print(WString(value), lineend); }
    void Print(double value, bool lineend) { Print(WString(value), lineend); }
    void Print(bool value, bool lineend) { Print(WString(value ? "true" : "false"), lineend); }
    void Print(const lumetra::table& value) { Print(static_cast<std::string>(value)); }

    void RuntimeError(const WString& message)
    {
        auto* engine = Core::GameEngine::Get();
        const bool eventthread = !engine || engine->IsEventThread();
        // Off the event thread the listeners hear it later, through the inbox.
        if (!EmitEvent(EVENT_ERROR, nullptr, 0, 0, 0, 0, 0, nullptr, message)) std::exit(1);
        Print(message);
        if (eventthread) Notify(message, WString("Runtime Error"), true);
        throw std::runtime_error(message.ToLatin1String());
    }

    void RuntimeError(const std::string& message) { RuntimeError(WString(message)); }
    void RuntimeError(const char* message) { RuntimeError(WString(message ? message : "")); }

    WString Input(const WString& prompt)
    {
        if (!prompt.empty()) Print(prompt, true);
        std::string line;
        Platform::ReadStandardInputLine(line);
        return WString(line);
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
