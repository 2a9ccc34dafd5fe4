// "TextAreaClass" and CreateTextArea.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "GUI/TextArea.h"

namespace Korvelund::GuiBinding
{
    void BindTextArea(lua_State* L)
    {
        KindClass<TextArea>(L, "TextAreaClass");
        BoxedFactory(L, "CreateTextArea",
                     [](int x, int y, int w, int h, std::shared_ptr<Widget> p, int s) { return CreateTextArea(x, y, w, h, p, s); });
    }
}
