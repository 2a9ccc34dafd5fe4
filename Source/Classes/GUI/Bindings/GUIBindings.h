// The GUI's script registrations: "WidgetClass", "WidgetItemClass" and the widget constants,
// each kind's class table and factory, then "InterfaceClass", CreateInterface, "WidgetBlock"
// and the style and alignment constants.
#pragma once

struct lua_State;

namespace Korvelund
{
    void RegisterGUIBindings(lua_State* L);
}
