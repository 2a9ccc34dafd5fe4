// "ButtonClass" and CreateButton.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "GUI/Button.h"

namespace Korvelund::GuiBinding
{
    void BindButton(lua_State* L)
    {
        KindClass<Button>(L, "ButtonClass");
        CaptionedFactory(L, "CreateButton",
                         [](const WString& s, int x, int y, int w, int h, std::shared_ptr<Widget> p, int st) {
                             return CreateButton(s, x, y, w, h, p, st);
                         });
    }
}
