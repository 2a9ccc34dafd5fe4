// "TabberClass" (also "Tabberlass", the name older scripts use) and CreateTabber.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "Scripting/Binding/ApiDocs.h"
#include "GUI/Tabber.h"

namespace Korvelund::GuiBinding
{
    namespace
    {
        // Documents the tabber and binds its class and factory, with the class table reachable
        // under two global names. The second name is only an alias, so both keep pointing at one
        // table and a member added through either is visible through the other.
        const Lua::ApiDoc docs[] = {
            {"TabberClass", "",
             "A row of tabs (`CreateTabber`): each tab is an item (`AddItem`, `RemoveItem`, `ClearItems`, `SetItemText`, `GetItemText`); `SelectItem`/`GetSelectedItem` set and read the shown tab (from 1), and choosing one emits `EVENT_WIDGETSELECT`. The pages are panels with the tabber as parent, shown and hidden by the script."},
            {"Tabberlass", "",
             "The same table as `TabberClass`, under the name older scripts use."},
            {"CreateTabber", "x, y, width, height, parent [, style]",
             "A tabber without tabs at x, y in the parent's client area (pixels); the only style is `TABBER_DEFAULT` (0, the default). A nil parent raises \"Parent must not be NULL\", another object \"Parent must be a widget (got Window)\"."},
            {"TABBER_DEFAULT", "",
             "`CreateTabber`: the only tabber style (0)."},
        };
        const Lua::ApiDocs registered{docs};
    }
    void BindTabber(lua_State* L)
    {
        // Has to run before the alias is made, since reading a global that is not yet set would
        // push nil.
        KindClass<Tabber>(L, "TabberClass");
        // The same table under the misspelt name.
        lua_getglobal(L, "TabberClass");
        // Pops the table that lua_getglobal pushed, which leaves the stack as it was.
        lua_setglobal(L, "Tabberlass");
        BoxedFactory(L, "CreateTabber",
                     [](int x, int y, int w, int h, std::shared_ptr<Widget> p, int s) { return CreateTabber(x, y, w, h, p, s); });
    }
}
