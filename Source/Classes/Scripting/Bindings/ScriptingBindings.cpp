#include "Scripting/Bindings/ScriptingBindings.h"

#include "Scripting/Bindings/TextFunctions.h"

namespace Korvelund
{
    void RegisterScriptingBindings(lua_State* L) { BindTextFunctions(L); }
}
