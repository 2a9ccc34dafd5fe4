// The shell, clock and one-character globals for scripts.
#include "Files/Shell.h"
#include "Files/Stream.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    void BindShellFunctions(lua_State* L)
    {
        Lua::SetGlobal(L, "Command", [](const WString& command, std::optional<std::shared_ptr<Stream>> output) {
            return Command(command, output.value_or(nullptr));
        });
        Lua::SetGlobal(L, "RunFile", [](const WString& file, std::optional<WString> parameters) {
            return RunFile(file, parameters.value_or(WString()));
        });
        Lua::SetGlobal(L, "OpenDir", [](const WString& path) { return OpenDir(path); });
        auto millisecs = []() { return static_cast<lua_Integer>(Millisecs()); };
        Lua::SetGlobal(L, "Millisecs", millisecs);
        Lua::SetGlobal(L, "CurrentTime", millisecs);
        Lua::SetGlobal(L, "Sleep", [](int milliseconds) { Sleep(milliseconds); });
        Lua::SetGlobal(L, "Uuid", []() { return Uuid(); });
        Lua::SetGlobal(L, "GetMemoryUsage", [](std::optional<int> mode) {
            return static_cast<lua_Integer>(GetMemoryUsage(mode.value_or(0)));
        });
        Lua::SetGlobal(L, "Chr", [](int code) { return Chr(code); });
        Lua::SetGlobal(L, "WChr", [](int code) { return WChr(code); });
        Lua::SetGlobal(L, "Asc", [](const std::string& text) { return static_cast<lua_Integer>(Asc(text)); });
    }
}
