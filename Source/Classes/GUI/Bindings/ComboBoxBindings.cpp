// "ComboBoxClass" and CreateComboBox.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "GUI/ComboBox.h"

namespace Korvelund::GuiBinding
{
    void BindComboBox(lua_State* L)
    {
        KindClass<ComboBox>(L, "ComboBoxClass");
        // A combo box has no style: five arguments only.
        Lua::SetGlobal(L, "CreateComboBox",
                       Lua::Overload([](int x, int y, int w, int h, std::shared_ptr<Object> p) -> std::shared_ptr<Widget> {
                           return CreateComboBox(x, y, w, h, ParentOf(p), 0);
                       }));
    }
}
