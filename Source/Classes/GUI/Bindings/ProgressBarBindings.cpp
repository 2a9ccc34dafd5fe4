// "ProgressBarClass" and CreateProgressBar.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "GUI/ProgressBar.h"

namespace Korvelund::GuiBinding
{
    void BindProgressBar(lua_State* L)
    {
        KindClass<ProgressBar>(L, "ProgressBarClass");
        BoxedFactory(L, "CreateProgressBar", [](int x, int y, int w, int h, std::shared_ptr<Widget> p, int s) {
            return CreateProgressBar(x, y, w, h, p, s);
        });
    }
}
