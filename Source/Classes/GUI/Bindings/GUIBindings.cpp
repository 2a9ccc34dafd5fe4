#include "GUI/Bindings/GUIBindings.h"

#include "GUI/Bindings/GUIBindingSupport.h"

namespace Korvelund
{
    void RegisterGUIBindings(lua_State* L)
    {
        GuiBinding::BindWidgets(L);
        GuiBinding::BindInterface(L);
    }
}
