// "TextFieldClass", CreateTextField (default style 24) and the text field style constants.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "GUI/TextField.h"

namespace Korvelund::GuiBinding
{
    namespace
    {
        // Both spellings of the read-only style.
        const NamedValue styles[] = {{"TEXTFIELD_READ_ONLY", 1}, {"TEXTFIELD_PASSWORD", 128}};
    }

    void BindTextField(lua_State* L)
    {
        KindClass<TextField>(L, "TextFieldClass");
        SetConstants(L, styles);
        BoxedFactory(
            L, "CreateTextField",
            [](int x, int y, int w, int h, std::shared_ptr<Widget> p, int s) { return CreateTextField(x, y, w, h, p, s); }, 24);
    }
}
