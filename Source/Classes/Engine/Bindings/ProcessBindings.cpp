// "ProcessClass", CreateProcess and the PROCESS_ constants for scripts.
#include <optional>

#include "Engine/Process.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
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
