// "SliderClass", CreateSlider and the slider style constants.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "GUI/Slider.h"

namespace Korvelund::GuiBinding
{
    namespace
    {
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
        BoxedFactory(L, "CreateSlider",
                     [](int x, int y, int w, int h, std::shared_ptr<Widget> p, int s) { return CreateSlider(x, y, w, h, p, s); });
    }
}
