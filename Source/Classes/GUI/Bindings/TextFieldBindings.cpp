// "TextFieldClass", CreateTextField (default style 24) and the text field style constants.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "Scripting/Binding/ApiDocs.h"
#include "GUI/TextField.h"

namespace Korvelund::GuiBinding
{
    namespace
    {
        // Documents the text field class and factory and binds them with two style names. The
        // factory is given its own default style, so a field made with five arguments differs from
        // one made with an explicit style of 0.
        const Lua::ApiDoc docs[] = {
            {"TextFieldClass", "",
             "A one-line text entry (`CreateTextField`): `SetText`/`GetText` set and read the text, `SelectText` selects part of it; typing emits `EVENT_TEXTCHANGE`; with the default style, Enter or leaving it after a change emits `EVENT_WIDGETACTION` with the text."},
            {"CreateTextField", "x, y, width, height, parent [, style]",
             "An empty text field at x, y in the parent's client area (pixels), style `TEXTFIELD_` flags (default `TEXTFIELD_DEFAULT`, 24). A nil parent raises \"Parent must not be NULL\", another object \"Parent must be a widget (got Window)\".", "TEXTFIELD_"},
        };
        const Lua::ApiDocs registered{docs};
    }
    namespace
    {
        // Both spellings of the read-only style.
        const NamedValue styles[] = {{"TEXTFIELD_READ_ONLY", 1}, {"TEXTFIELD_PASSWORD", 128}};
    }

    void BindTextField(lua_State* L)
    {
        KindClass<TextField>(L, "TextFieldClass");
        SetConstants(L, styles);
        // The trailing 24 is the style used when the script gives none. It is 16 + 8, so it
        // contains neither bit 1 nor bit 128 and the field starts without TEXTFIELD_READ_ONLY and
        // TEXTFIELD_PASSWORD.
        BoxedFactory(
            L, "CreateTextField",
            [](int x, int y, int w, int h, std::shared_ptr<Widget> p, int s) { return CreateTextField(x, y, w, h, p, s); }, 24);
    }
}
