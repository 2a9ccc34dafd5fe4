// "LabelClass" and CreateLabel.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "GUI/Label.h"

namespace Korvelund::GuiBinding
{
    void BindLabel(lua_State* L)
    {
        KindClass<Label>(L, "LabelClass");
        CaptionedFactory(L, "CreateLabel",
                         [](const WString& s, int x, int y, int w, int h, std::shared_ptr<Widget> p, int st) {
                             return CreateLabel(s, x, y, w, h, p, st);
                         });
    }
}
