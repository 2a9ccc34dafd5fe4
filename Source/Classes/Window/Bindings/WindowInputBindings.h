// The input members of "WindowClass" (KeyDown ... SetCursor), their global forms and the
// KEY_ and MOUSE_ constants.
#pragma once
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    class Window;
    void BindWindowInput(lua_State* L, Lua::Class<Window>& t);
}
