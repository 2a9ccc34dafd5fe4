// "ComboBoxClass" and CreateComboBox.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "Scripting/Binding/ApiDocs.h"
#include "GUI/ComboBox.h"

namespace Korvelund::GuiBinding
{
    namespace
    {
        // CreateComboBox has no constant prefix in its row because it takes no style flags.
        const Lua::ApiDoc docs[] = {
            {"ComboBoxClass", "",
             "A drop-down list (`CreateComboBox`): its choices are items (`AddItem`, `RemoveItem`, `ClearItems`, `SetItemText`, `GetItemText`, `FindItem`); `SelectItem`/`GetSelectedItem` set and read the chosen one (from 1) and choosing emits `EVENT_WIDGETSELECT`; `SetText` and `SetIcon` set what it shows."},
            {"CreateComboBox", "x, y, width, height, parent",
             "A combo box at x, y in the parent's client area (pixels), without items. A nil parent raises \"Parent must not be NULL\", another object \"Parent must be a widget (got Window)\"."},
        };
        const Lua::ApiDocs registered{docs};
    }
    // KindClass supplies the class table with the widget's members, while the factory is written
    // out here because BoxedFactory would also register a form with a style.
    void BindComboBox(lua_State* L)
    {
        KindClass<ComboBox>(L, "ComboBoxClass");
        // A combo box has no style: five arguments only.
        Lua::SetGlobal(L, "CreateComboBox",
                       Lua::Overload([](int x, int y, int w, int h, std::shared_ptr<Object> p) -> std::shared_ptr<Widget> {
                           // The script's parent arrives as a plain Object, so a window gets as
                           // far as ParentOf, whose error says what was given. The style is fixed
                           // at 0.
                           return CreateComboBox(x, y, w, h, ParentOf(p), 0);
                       }));
    }
}
