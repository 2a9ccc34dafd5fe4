// "ProcessClass", CreateProcess and the PROCESS_ constants for scripts.
#include <optional>

#include "Engine/Process.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"ProcessClass.new", "",
             "An object with no child process (finished; use `CreateProcess`)."},
            {"ProcessClass.Wait", "",
             "Waits until the child has ended, keeping its output pipes drained; 0."},
            {"ProcessClass.Close", "",
             "Ends a running child (the result is then 0), takes its last output and closes every pipe; else the child's exit code (128 + the signal for one a signal ended)."},
            {"ProcessClass.GetStatus", "",
             "Whether the child still runs.", "PROCESS_"},
            {"ProcessClass.readstream", "",
             "A stream of the child's standard output."},
            {"ProcessClass.writestream", "",
             "A stream to the child's standard input."},
            {"ProcessClass.errorstream", "",
             "A stream of the child's error output."},
            {"CreateProcess", "path [, arguments]",
             "Starts a program (no shell) with the arguments split as a command line splits them, its standard input, output and error output on pipes; nil when it cannot be started."},
        };
        const Lua::ApiDocs registered{docs};
    }
    void Process::BindClass(lua_State* L)
    {
        auto t = Lua::Class<Process>(L, "ProcessClass", Lua::Bases<Object>());
        t.Constructor<>();
        t.Method("Wait", [](Process& p) { return p.Wait(); });
        t.Method("Close", [](Process& p) { return p.Close(); });
        t.Method("GetStatus", [](Process& p) { return static_cast<int>(p.GetStatus()); });
        t.ReadOnly("readstream", [](const Process& p) { return std::static_pointer_cast<Stream>(p.readstream); });
        t.ReadOnly("writestream", [](const Process& p) { return std::static_pointer_cast<Stream>(p.writestream); });
        t.ReadOnly("errorstream", [](const Process& p) { return std::static_pointer_cast<Stream>(p.errorstream); });
        Lua::SetGlobal(L, "CreateProcess", [](const WString& path, std::optional<WString> arguments) {
            return CreateProcess(path, arguments.value_or(WString()));
        });
        Lua::SetGlobal(L, "PROCESS_RUNNING", static_cast<int>(PROCESS_RUNNING));
        Lua::SetGlobal(L, "PROCESS_FINISHED", static_cast<int>(PROCESS_FINISHED));
    }
}
