#include "Core/Buffer.h"
#include "Core/Object.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/TextFunctions.h"
#include "Scripting/VirtualMachine.h"

namespace Korvelund::Core
{
    void InitLuaBindings(lua_State* L)
    {
        Object::BindClass(L);
        Stream::BindClass(L);
        Buffer::BindClass(L);
        BindTextFunctions(L);
        BindPathFunctions(L);
    }
}
