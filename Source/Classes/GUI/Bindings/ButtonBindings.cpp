// "ButtonClass" and CreateButton.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "Scripting/Binding/ApiDocs.h"
#include "GUI/Button.h"

namespace Korvelund::GuiBinding
{
    namespace
    {
        // Rows hold the script name, the argument list, the description and, for the factory, the
        // prefix of its style constants.
        const Lua::ApiDoc docs[] = {
            {"ButtonClass", "",
             "A push button, toggle, check box or radio button (`CreateButton`). `SetText` sets its caption, `SetIcon` and `SetPixmap` an image; `SetState`/`GetState` check and uncheck a toggle, check box or radio button (checking a radio button unchecks its checked siblings); a click emits `EVENT_WIDGETACTION`."},
            {"CreateButton", "text, x, y, width, height, parent [, style]",
             "A button with that caption at x, y in the parent's client area (pixels), style `BUTTON_` flags (default `BUTTON_DEFAULT`, a push button). A nil parent raises \"Parent must not be NULL\", another object \"Parent must be a widget (got Window)\".", "BUTTON_"},
        };
        // Constructed from the table during static initialisation, not when BindButton runs.
        const Lua::ApiDocs registered{docs};
    }
    void BindButton(lua_State* L)
    {
        KindClass<Button>(L, "ButtonClass");
        // Registers two forms, with and without a style. The short one passes 0, which is
        // BUTTON_DEFAULT. ParentOf has already run when this lambda is called, so a wrong parent
        // raises its error before any button is made.
        CaptionedFactory(L, "CreateButton",
                         [](const WString& s, int x, int y, int w, int h, std::shared_ptr<Widget> p, int st) {
                             return CreateButton(s, x, y, w, h, p, st);
                         });
    }
}
