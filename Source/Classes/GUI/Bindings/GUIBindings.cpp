#include "GUI/Bindings/GUIBindings.h"

#include "GUI/Bindings/GUIBindingSupport.h"

namespace Korvelund
{
    void RegisterGUIBindings(lua_State* L)
    {
        using namespace GuiBinding;
        BindWidgets(L);
        // A new kind adds its <Kind>Bindings.cpp and its line here.
        for (auto bind : {BindButton, BindComboBox, BindLabel, BindListBox, BindMenu, BindPanel, BindProgressBar,
                          BindSlider, BindTabber, BindTextArea, BindTextField, BindTreeView})
            bind(L);
        BindInterface(L);
    }
}
