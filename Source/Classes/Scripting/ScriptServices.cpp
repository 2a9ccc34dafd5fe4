/*
 * Runs Lua functions under protection and turns their errors into a printed report, a source
 * position and a process-wide count. CallLuaFunction sends a failure through ReportLuaError, which
 * prints it and has ParseLuaErrorSource read the place from its text.
 */
#include "Scripting/ScriptServices.h"

#include <atomic>
#include <charconv>

#include "Core/Failure.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    LuaErrorSource ParseLuaErrorSource(const std::string& message)
    {
        // The first line holds the place: a chunk name, a colon, digits and a colon.
        const std::string first = message.substr(0, message.find('\n'));
        std::size_t from = 0;
        if (first.starts_with("[string \""))
        {
            const std::size_t close = first.find("\"]:");
            if (close == std::string::npos) return {};
            // Skips the chunk name, which may hold colons and digits itself: in [string
            // "a:1:b"]:7: the search starts at the colon before 7, so the line is 7 and not 1.
            from = close + 2;
        }
        for (std::size_t colon = first.find(':', from); colon != std::string::npos; colon = first.find(':', colon + 1))
        {
            const std::size_t digits = colon + 1;
            std::size_t end = digits;
            while (end < first.size() && first[end] >= '0' && first[end] <= '9') ++end;
            if (end == digits || end >= first.size() || first[end] != ':' || colon == 0) continue;
            LuaErrorSource source;
            auto [p, ec] = std::from_chars(first.data() + digits, first.data() + end, source.line);
            // A number too large for int is no line; the search moves on.
            if (ec != std::errc()) continue;
            source.file = first.substr(0, colon);
            if (source.file.starts_with("[string \"") && source.file.ends_with("\"]"))
                source.file = source.file.substr(9, source.file.size() - 11);
            return source;
        }
        return {};
    }

    LuaErrorSource ReportLuaError(const std::string& message)
    {
        Detail::Report(message);
        return ParseLuaErrorSource(message);
    }

    bool CallLuaFunction(const Lua::Function& function, const std::vector<Lua::Value>& arguments,
                         std::vector<Lua::Value>& results)
    {
        // Cleared before any check, so a failed call leaves it empty; arguments must therefore be
        // a different vector.
        results.clear();
        lua_State* L = function.State();
        // Only real functions pass; a table with a __call metamethod is refused too.
        if (!L || function.Type() != LUA_TFUNCTION)
        {
            ReportLuaError("Error: attempt to call a nil value");
            return false;
        }
        const int base = lua_gettop(L);
        // The 2 extra slots are for the message handler and the function.
        lua_checkstack(L, static_cast<int>(arguments.size()) + 2);
        lua_pushcfunction(L, &Lua::MessageHandler);
        function.Push(L);
        for (const auto& a : arguments) a.Push(L);
        Lua::CallResult r = Lua::Detail::ProtectedCall(L, static_cast<int>(arguments.size()), base);
        if (!r.ok)
        {
            lua_settop(L, base);
            ReportLuaError("sol: runtime error: " + r.error);
            CountUncaughtScriptError();
            return false;
        }
        const int top = lua_gettop(L);
        // The handler stays at base + 1, so results start at base + 2: with base 3, at index 5.
        // They are referenced before lua_settop drops them from the stack.
        for (int i = base + 2; i <= top; ++i) results.emplace_back(L, i);
        lua_settop(L, base);
        return true;
    }

    namespace
    {
        std::atomic<std::size_t> uncaughterrors{0};
    }

    // Relaxed order is enough, as the counter guards no other data.
    void CountUncaughtScriptError() { uncaughterrors.fetch_add(1, std::memory_order_relaxed); }

    std::size_t UncaughtScriptErrors() { return uncaughterrors.load(std::memory_order_relaxed); }

    Lua::Value CopyLuaReference(const Lua::Value& value) { return Lua::Value(value); }

    bool DebuggerConnected() { return false; }
}
