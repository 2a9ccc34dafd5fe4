// "MenuClass" and CreateMenu.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "GUI/Menu.h"

namespace Korvelund::GuiBinding
{
    void BindMenu(lua_State* L)
    {
        auto menu = Lua::Class<Menu>(L, "MenuClass", Lua::Bases<Widget, Object>());
        menu.Constructor<>();
        // One form: a third argument matches nothing.
        Lua::SetGlobal(L, "CreateMenu", Lua::Overload([](const WString& s, std::shared_ptr<Object> p) -> std::shared_ptr<Widget> {
                           return CreateMenu(s, ParentOf(p), 0, 0);
                       }));
    }
}
