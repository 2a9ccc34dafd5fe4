// "LabelClass" and CreateLabel.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "Scripting/Binding/ApiDocs.h"
#include "GUI/Label.h"

namespace Korvelund::GuiBinding
{
    namespace
    {
        // The last field of the CreateLabel row names the constants its style accepts; the class
        // row leaves it out.
        const Lua::ApiDoc docs[] = {
            {"LabelClass", "",
             "A text (`CreateLabel`): `SetText`/`GetText` set and read it, `SetFontScale` and `SetFontBold` its font, `SetPixmap` an image; the style aligns it."},
            {"CreateLabel", "text, x, y, width, height, parent [, style]",
             "A label with that text at x, y in the parent's client area (pixels), style `LABEL_` flags (default `LABEL_DEFAULT`: left and top, no border). A nil parent raises \"Parent must not be NULL\", another object \"Parent must be a widget (got Window)\".", "LABEL_"},
        };
        const Lua::ApiDocs registered{docs};
    }
    // Adds the class table first, then the factory; both are globals of the given Lua state.
    void BindLabel(lua_State* L)
    {
        KindClass<Label>(L, "LabelClass");
        // Without a style the helper passes 0, so the text sits left and top. A script that wants
        // it centred both ways passes LABEL_CENTER + LABEL_MIDDLE, 1 + 4 = 5.
        CaptionedFactory(L, "CreateLabel",
                         [](const WString& s, int x, int y, int w, int h, std::shared_ptr<Widget> p, int st) {
                             return CreateLabel(s, x, y, w, h, p, st);
                         });
    }
}
