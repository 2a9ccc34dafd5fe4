// "PanelClass" and CreatePanel.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "Scripting/Binding/ApiDocs.h"
#include "GUI/Panel.h"

namespace Korvelund::GuiBinding
{
    namespace
    {
        // Describes the panel class and its factory for the script reference, then BindPanel puts
        // both into a Lua state. The texts are registered during static initialisation, while
        // nothing is bound until BindPanel is called with a state.
        const Lua::ApiDoc docs[] = {
            {"PanelClass", "",
             "A plain area that holds other widgets (`CreatePanel`): `SetColor`, `SetPixmap`, `SetPadding` and `SetRadius` act on it, its kids are laid out in its client area."},
            {"CreatePanel", "x, y, width, height, parent [, style]",
             "A panel at x, y in the parent's client area (pixels), style `PANEL_` flags (default `PANEL_DEFAULT`). A nil parent raises \"Parent must not be NULL\", another object \"Parent must be a widget (got Window)\".", "PANEL_"},
        };
        const Lua::ApiDocs registered{docs};
    }
    void BindPanel(lua_State* L)
    {
        KindClass<Panel>(L, "PanelClass");
        // The parent arrives already typed as a Widget, so the lambda does no check of its own.
        BoxedFactory(L, "CreatePanel",
                     [](int x, int y, int w, int h, std::shared_ptr<Widget> p, int s) { return CreatePanel(x, y, w, h, p, s); });
    }
}
