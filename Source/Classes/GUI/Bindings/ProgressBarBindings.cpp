// "ProgressBarClass" and CreateProgressBar.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "Scripting/Binding/ApiDocs.h"
#include "GUI/ProgressBar.h"

namespace Korvelund::GuiBinding
{
    namespace
    {
        // Documents the progress bar class and its factory and binds both to a Lua state. The
        // descriptions register themselves during static initialisation; BindProgressBar has to be
        // called for each state that needs the class.
        const Lua::ApiDoc docs[] = {
            {"ProgressBarClass", "",
             "A bar that fills (`CreateProgressBar`): `SetProgress` sets the fill from 0 to 1."},
            {"CreateProgressBar", "x, y, width, height, parent [, style]",
             "An empty progress bar at x, y in the parent's client area (pixels); the only style is `PROGRESSBAR_DEFAULT` (0, the default). A nil parent raises \"Parent must not be NULL\", another object \"Parent must be a widget (got Window)\"."},
            {"PROGRESSBAR_DEFAULT", "",
             "`CreateProgressBar`: the only progress bar style (0)."},
        };
        // Declared after docs because objects in one source file are initialised in the order of
        // their definitions.
        const Lua::ApiDocs registered{docs};
    }
    void BindProgressBar(lua_State* L)
    {
        KindClass<ProgressBar>(L, "ProgressBarClass");
        // No default style is passed here, unlike the text field's factory.
        BoxedFactory(L, "CreateProgressBar", [](int x, int y, int w, int h, std::shared_ptr<Widget> p, int s) {
            return CreateProgressBar(x, y, w, h, p, s);
        });
    }
}
