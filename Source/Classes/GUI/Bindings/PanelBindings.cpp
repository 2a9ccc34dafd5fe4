// "PanelClass" and CreatePanel.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "GUI/Panel.h"

namespace Korvelund::GuiBinding
{
    void BindPanel(lua_State* L)
    {
        KindClass<Panel>(L, "PanelClass");
        BoxedFactory(L, "CreatePanel",
                     [](int x, int y, int w, int h, std::shared_ptr<Widget> p, int s) { return CreatePanel(x, y, w, h, p, s); });
    }
}
