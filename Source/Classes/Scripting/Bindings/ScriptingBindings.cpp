/*
 * Installs the text globals and Assert in a Lua state; the help text for Assert is handed over
 * separately, by a namespace-scope object built during static initialization.
 */
#include "Scripting/Bindings/ScriptingBindings.h"

#include <optional>

#include "Core/Failure.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/Bindings/TextFunctions.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"Assert", "value [, message]",
             "Raises an error with the message (default \"Assertion failed.\") when the value is nil or false."},
        };
        const Lua::ApiDocs registered{docs};
    }
    void RegisterScriptingBindings(lua_State* L)
    {
        BindTextFunctions(L);
        // A false or nil value raises the message as a runtime error.
        Lua::SetGlobal(L, "Assert", [](Lua::Value value, std::optional<std::string> message) {
            const int type = value.Type();
            // The type is tested first, so As<bool> runs for booleans alone; 0 and an empty string
            // pass, being true in Lua.
            if (type == LUA_TNIL || (type == LUA_TBOOLEAN && !value.As<bool>()))
                Detail::Fail(message.value_or("Assertion failed."));
        });
    }
}
