// "ListBoxClass" and CreateListBox.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "GUI/ListBox.h"

namespace Korvelund::GuiBinding
{
    void BindListBox(lua_State* L)
    {
        KindClass<ListBox>(L, "ListBoxClass");
        BoxedFactory(L, "CreateListBox",
                     [](int x, int y, int w, int h, std::shared_ptr<Widget> p, int s) { return CreateListBox(x, y, w, h, p, s); });
    }
}
