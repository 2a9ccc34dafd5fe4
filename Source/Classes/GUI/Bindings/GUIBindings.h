// The GUI's script registrations: "WidgetClass", "WidgetItemClass", the widget constants,
// the widget factories and constants, then "InterfaceClass", CreateInterface, "WidgetBlock"
// and the style and alignment constants.
#pragma once

struct lua_State;

namespace Korvelund
{
    void RegisterGUIBindings(lua_State* L);
}
