#include "Core/Object.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

namespace Korvelund::Core
{
    void InitLuaBindings(lua_State* L)
    {
        Object::BindClass(L);
    }
}
