// "InterfaceClass", the globals Interface and CreateInterface, "WidgetBlock", and the text
// alignment, pixmap alignment and widget style constants.
#include "Drawing/WidgetBlock.h"
#include "GUI/Bindings/GUIBindingSupport.h"
#include "GUI/Interface.h"
#include "GUI/Widget.h"
#include "Window/Window.h"

namespace Korvelund::GuiBinding
{
    namespace
    {
        const NamedValue textAlignment[] = {
            {"TEXT_LEFT", 0}, {"TEXT_RIGHT", 2}, {"TEXT_CENTER", 1}, {"TEXT_TOP", 0}, {"TEXT_MIDDLE", 4}, {"TEXT_BOTTOM", 64},
        };
        const NamedValue pixmapAlignment[] = {
            {"PIXMAP_CENTER", PIXMAP_CENTER},   {"PIXMAP_CONTAIN", PIXMAP_CONTAIN}, {"PIXMAP_COVER", PIXMAP_COVER},
            {"PIXMAP_STRETCH", PIXMAP_STRETCH}, {"PIXMAP_FIT", PIXMAP_FIT},
        };
        const NamedValue styles[] = {
            {"BUTTON_DEFAULT", 0},     {"BUTTON_TOGGLE", 1},        {"BUTTON_RADIO", 2},       {"BUTTON_CHECKBOX", 4},
            {"BUTTON_OK", 8},          {"BUTTON_CANCEL", 16},       {"BUTTON_TOOLBAR", 32},    {"LABEL_LEFT", 0},
            {"LABEL_DEFAULT", 0},      {"LABEL_RIGHT", 2},          {"LABEL_CENTER", 1},       {"LABEL_TOP", 0},
            {"LABEL_BOTTOM", 64},      {"LABEL_MIDDLE", 4},         {"LABEL_BORDER", 128},     {"LABEL_TRUNCATE", 256},
            {"LISTBOX_DEFAULT", 0},    {"LISTBOX_MULTISELECT", 1},  {"PANEL_DEFAULT", 0},      {"PANEL_BORDER", 1},
            {"PANEL_GROUP", 2},        {"PROGRESSBAR_DEFAULT", 0},  {"SLIDER_HORIZONTAL", 0},  {"SLIDER_TRACKBAR", 0},
            {"SLIDER_DEFAULT", 0},     {"SLIDER_SCROLLBAR", 1},     {"SLIDER_STEPPER", 2},     {"SLIDER_VERTICAL", 4},
            {"TABBER_DEFAULT", 0},     {"TEXTAREA_DEFAULT", 0},     {"TEXTAREA_WORDWRAP", 1},  {"TEXTAREA_AUTOSCROLL", 2},
            {"TEXTFIELD_DEFAULT", 24}, {"TEXTFIELD_READONLY", 1},   {"TEXTFIELD_PASSWORD", 128}, {"TREEVIEW_DEFAULT", 0},
            {"TREEVIEW_MULTISELECT", 1}, {"TREEVIEW_DRAGANDDROP", 2}, {"TREEVIEW_SORT", 4},    {"TREEVIEW_DRAGINSERT", 8},
        };
    }

    void BindInterface(lua_State* L)
    {
        auto t = Lua::Class<Interface>(L, "InterfaceClass", Lua::Bases<Object>());
        t.Method("GetScale", [](Interface& ui) { return ui.GetScale(); });
        t.Method("LoadColorScheme", [](Interface& ui, const WString& path) { return ui.LoadColorScheme(path); });
        t.Method("GetWindow", [](Interface& ui) { return ui.GetWindow(); });
        t.Method("SetRenderLayers", [](Interface& ui, unsigned int layers) { ui.SetRenderLayers(layers); });
        t.Method("SetScale", [](Interface& ui, float s) { ui.SetScale(s); });
        ReadOnly(t, "window", [](Interface& ui) { return ui.GetWindow(); });
        t.Method("GetWidgetAtPoint", [](Interface& ui, int x, int y) { return ui.GetWidgetAtPoint(x, y); });
        t.Method("ProcessEvent",
                 Lua::Overload([](Interface& ui, const Event& e) { ui.ProcessEvent(e); },
                               [](Interface& ui, int id, std::shared_ptr<Object> s, int data, int x, int y, int w, int h) {
                                   ui.ProcessEvent(id, std::move(s), data, x, y, w, h);
                               },
                               [](Interface& ui, int id, std::shared_ptr<Object> s, int data, int x, int y) {
                                   ui.ProcessEvent(id, std::move(s), data, x, y, 0, 0);
                               },
                               [](Interface& ui, int id, std::shared_ptr<Object> s, int data) {
                                   ui.ProcessEvent(id, std::move(s), data, 0, 0, 0, 0);
                               },
                               [](Interface& ui, int id, std::shared_ptr<Object> s) {
                                   ui.ProcessEvent(id, std::move(s), 0, 0, 0, 0, 0);
                               },
                               [](Interface& ui, int id) { ui.ProcessEvent(id, nullptr, 0, 0, 0, 0, 0); }));
        ReadOnly(t, "background", [](Interface& ui) { return ui.background; });
        t.Method("SetFocus", Lua::Overload([](Interface& ui) { ui.SetFocus(nullptr); },
                                           [](Interface& ui, std::shared_ptr<Object> w) { ui.SetFocus(Cast<Widget>(w)); }));

        Lua::SetGlobal(L, "Interface", [](std::shared_ptr<Object> o) { return Cast<Interface>(o); });
        Lua::SetGlobal(L, "CreateInterface", [](std::shared_ptr<Window> w) { return CreateInterface(std::move(w)); });

        auto b = Lua::Class<WidgetBlock>(L, "WidgetBlock");
        b.Constructor<>();
        b.Property("position", &WidgetBlock::position);
        b.Property("size", &WidgetBlock::size);
        b.Property("hidden", &WidgetBlock::hidden);
        b.Property("radius", &WidgetBlock::radius);
        b.Property("color", &WidgetBlock::color);
        b.Property("text", [](const WidgetBlock& k) { return Utf8(k.text); },
                   [](WidgetBlock& k, const WString& s) { k.text = s; });

        SetConstants(L, textAlignment);
        SetConstants(L, pixmapAlignment);
        SetConstants(L, styles);
    }
}
