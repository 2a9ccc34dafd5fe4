// "SliderClass", CreateSlider and the slider style constants.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "Scripting/Binding/ApiDocs.h"
#include "GUI/Slider.h"

namespace Korvelund::GuiBinding
{
    namespace
    {
        // Documents the slider class and factory and binds them together with the style names. One
        // class serves trackbars, scrollbars and steppers, so a script picks the form by the style
        // it passes to the factory, not by the class it uses.
        const Lua::ApiDoc docs[] = {
            {"SliderClass", "",
             "A trackbar, scrollbar or stepper (`CreateSlider`): `SetRange`/`GetRange` and `range` set and read its range, `SetValue`/`GetValue` its value; moving it emits `EVENT_WIDGETACTION` with the new value as data."},
            {"CreateSlider", "x, y, width, height, parent [, style]",
             "A slider at x, y in the parent's client area (pixels), style `SLIDER_` flags (default 0: a horizontal trackbar; a scrollbar starts with the range 1 to 10). A nil parent raises \"Parent must not be NULL\", another object \"Parent must be a widget (got Window)\".", "SLIDER_"},
        };
        const Lua::ApiDocs registered{docs};
    }
    namespace
    {
        // Each name is paired with the C++ constant, not with a copied number, so a changed flag
        // value reaches scripts on rebuilding. A new flag needs a row here before scripts can name
        // it.
        const NamedValue styles[] = {
            {"SLIDER_SCROLLBAR", SLIDER_SCROLLBAR}, {"SLIDER_TRACKBAR", SLIDER_TRACKBAR},
            {"SLIDER_STEPPER", SLIDER_STEPPER},     {"SLIDER_HORIZONTAL", SLIDER_HORIZONTAL},
            {"SLIDER_VERTICAL", SLIDER_VERTICAL},
        };
    }

    void BindSlider(lua_State* L)
    {
        KindClass<Slider>(L, "SliderClass");
        SetConstants(L, styles);
        // Flags for form and direction travel in the one int s.
        BoxedFactory(L, "CreateSlider",
                     [](int x, int y, int w, int h, std::shared_ptr<Widget> p, int s) { return CreateSlider(x, y, w, h, p, s); });
    }
}
