// "TabberClass" (also "Tabberlass", the name older scripts use) and CreateTabber.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "GUI/Tabber.h"

namespace Korvelund::GuiBinding
{
    void BindTabber(lua_State* L)
    {
        KindClass<Tabber>(L, "TabberClass");
        // The same table under the misspelt name.
        lua_getglobal(L, "TabberClass");
        lua_setglobal(L, "Tabberlass");
        BoxedFactory(L, "CreateTabber",
                     [](int x, int y, int w, int h, std::shared_ptr<Widget> p, int s) { return CreateTabber(x, y, w, h, p, s); });
    }
}
