#include "Core/Object.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/TextFunctions.h"
#include "Scripting/VirtualMachine.h"
#include "Files/Console.h"
#include "Files/MessageBox.h"
#include "Window/Event.h"

namespace Korvelund::Core
{
    void InitLuaBindings(lua_State* L)
    {
        Object::BindClass(L);
        BindTextFunctions(L);
        BindConsole(L);
        BindMessageBoxes(L);
        Event::BindClass(L);
    }
}
