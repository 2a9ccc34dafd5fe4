// The shell, clock and one-character globals for scripts.
#include "Files/Shell.h"
#include "Files/Stream.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"Command", "command [, output]",
             "Runs a command line through /bin/sh and waits for it; with an output stream, the command's standard output is written at the stream's position followed by a 0 byte and the position is put back. The exit status; -1 when the shell cannot be started."},
            {"RunFile", "file [, parameters]",
             "Starts an executable in its own folder with the parameters split into arguments (no shell), or opens any other file with its associated program; false when the file does not exist or cannot be started."},
            {"OpenDir", "path",
             "Opens a folder in the file manager, or shows a file selected in its folder; false when it cannot."},
            {"Millisecs", "",
             "Milliseconds since the program started, from the monotonic clock."},
            {"CurrentTime", "",
             "The same as `Millisecs`."},
            {"Sleep", "milliseconds",
             "Waits that long on the calling thread (events are not processed meanwhile); returns at once for 0 or less."},
            {"Uuid", "",
             "A new random UUID: 36 lower-case characters with hyphens."},
            {"GetMemoryUsage", "[mode]",
             "The resident memory of the process in bytes (the mode changes nothing)."},
            {"Chr", "code",
             "A one-byte string of the code's low 8 bits."},
            {"WChr", "code",
             "One character of the code's low 16 bits (a UTF-16 unit), as UTF-8."},
            {"Asc", "text",
             "The first byte of the text (0 to 255); 0 for \"\"."},
        };
        const Lua::ApiDocs registered{docs};
    }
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
