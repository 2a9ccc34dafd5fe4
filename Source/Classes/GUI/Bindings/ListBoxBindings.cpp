// "ListBoxClass" and CreateListBox.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "Scripting/Binding/ApiDocs.h"
#include "GUI/ListBox.h"

namespace Korvelund::GuiBinding
{
    namespace
    {
        // The texts are for scripts, so they count items from 1.
        const Lua::ApiDoc docs[] = {
            {"ListBoxClass", "",
             "A list of text items (`CreateListBox`): `AddItem`, `RemoveItem`, `ClearItems`, `SetItemText`, `GetItemText`, `FindItem` and `items`; `SelectItem`/`GetSelectedItem` set and read the selected one (from 1); selecting emits `EVENT_WIDGETSELECT` (and `EVENT_WIDGETDESELECT` in a multi-select list)."},
            {"CreateListBox", "x, y, width, height, parent [, style]",
             "An empty list box at x, y in the parent's client area (pixels), style `LISTBOX_` flags (default `LISTBOX_DEFAULT`, one selection). A nil parent raises \"Parent must not be NULL\", another object \"Parent must be a widget (got Window)\".", "LISTBOX_"},
        };
        const Lua::ApiDocs registered{docs};
    }
    void BindListBox(lua_State* L)
    {
        // Lists Widget and Object as bases, so scripts can call widget methods on a list box and
        // pass it as a parent.
        KindClass<ListBox>(L, "ListBoxClass");
        // No fallback is given, so the form without a style uses BoxedFactory's default of 0,
        // which is LISTBOX_DEFAULT: one selection. LISTBOX_MULTISELECT (1) has to be passed
        // explicitly.
        BoxedFactory(L, "CreateListBox",
                     [](int x, int y, int w, int h, std::shared_ptr<Widget> p, int s) { return CreateListBox(x, y, w, h, p, s); });
    }
}
