// "TextAreaClass" and CreateTextArea.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "Scripting/Binding/ApiDocs.h"
#include "GUI/TextArea.h"

namespace Korvelund::GuiBinding
{
    namespace
    {
        // Documents the text area class and its factory, then binds both when BindTextArea is
        // given a Lua state. Reading and changing the text goes through the members shared by all
        // widgets, so no text method is bound here.
        const Lua::ApiDoc docs[] = {
            {"TextAreaClass", "",
             "A text of many lines with scrollbars (`CreateTextArea`): `SetText`, `AddText` and `GetText` set, extend and read it (`TEXTAREA_WORDWRAP` wraps long lines, `TEXTAREA_AUTOSCROLL` keeps the end in view)."},
            {"CreateTextArea", "x, y, width, height, parent [, style]",
             "An empty text area at x, y in the parent's client area (pixels), style `TEXTAREA_` flags (default `TEXTAREA_DEFAULT`). A nil parent raises \"Parent must not be NULL\", another object \"Parent must be a widget (got Window)\".", "TEXTAREA_"},
        };
        const Lua::ApiDocs registered{docs};
    }
    void BindTextArea(lua_State* L)
    {
        KindClass<TextArea>(L, "TextAreaClass");
        // The style is handed on unchanged; wrapping and autoscroll are decided in
        // CreateTextArea's widget, not here.
        BoxedFactory(L, "CreateTextArea",
                     [](int x, int y, int w, int h, std::shared_ptr<Widget> p, int s) { return CreateTextArea(x, y, w, h, p, s); });
    }
}
