// "MenuClass" and CreateMenu.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "Scripting/Binding/ApiDocs.h"
#include "GUI/Menu.h"

namespace Korvelund::GuiBinding
{
    namespace
    {
        // MenuClass.new has a row of its own to point scripts to CreateMenu, since a bare menu
        // belongs to no interface.
        const Lua::ApiDoc docs[] = {
            {"MenuClass", "",
             "A menu bar, menu or menu item (`CreateMenu`): a menu's items are its kids, made with `CreateMenu(text, menu)`; `SetText` sets the label (an empty text makes a separator), `SetState` sets an item's check mark; `Collapse` closes an open list and `Collapsed` tells whether it is closed; choosing an item emits `EVENT_WIDGETACTION` with it as source."},
            {"MenuClass.new", "",
             "A bare menu outside any interface; `CreateMenu` makes the menus scripts use."},
            {"CreateMenu", "text, parent",
             "A menu bar (with a widget of another kind as parent, such as the interface's background), a menu in a bar, or an item of a menu (with a menu as parent; an empty text makes a separator). A nil parent raises \"Parent must not be NULL\", another object \"Parent must be a widget (got Window)\"."},
        };
        const Lua::ApiDocs registered{docs};
    }
    void BindMenu(lua_State* L)
    {
        // The same steps as KindClass, written out: Widget and Object as bases, then a constructor
        // without arguments. A change to KindClass therefore does not reach menus.
        auto menu = Lua::Class<Menu>(L, "MenuClass", Lua::Bases<Widget, Object>());
        menu.Constructor<>();
        // One form: a third argument matches nothing.
        Lua::SetGlobal(L, "CreateMenu", Lua::Overload([](const WString& s, std::shared_ptr<Object> p) -> std::shared_ptr<Widget> {
                           // ParentOf raises its error for nil or a non-widget before a menu is
                           // made. Scripts give no position, size or style; the two last arguments
                           // are fixed at 0.
                           return CreateMenu(s, ParentOf(p), 0, 0);
                       }));
    }
}
