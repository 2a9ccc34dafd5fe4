// "InterfaceClass", the globals Interface and CreateInterface, "WidgetBlock", and the text
// alignment, pixmap alignment and widget style constants.
#include "Drawing/WidgetBlock.h"
#include "Scripting/Binding/ApiDocs.h"
#include "GUI/Bindings/GUIBindingSupport.h"
#include "GUI/Interface.h"
#include "GUI/InterfaceCamera.h"
#include "Graphics/Font.h"
#include "GUI/Widget.h"
#include "Window/Window.h"

namespace Korvelund::GuiBinding
{
    namespace
    {
        // A dot in a name marks a member of a class, method or property alike. Whatever
        // BindInterface registers besides the number constants has its row here, so a new member
        // needs both its registration below and a row.
        const Lua::ApiDoc docs[] = {
            {"Interface", "object",
             "The object as an interface, or nil when it is not one."},
            {"CreateInterface", "window | camera, font, size",
             "A GUI on that window, with a root panel (`background`) filling its client area; nil for nil. With a camera, a font and a size (iVec2, pixels): a GUI that the camera draws over its view, sized each frame to the camera's render target; the application hands it its window's events with `ProcessEvent`. Nil for a nil font; a nil camera gives one that is never drawn."},
            {"InterfaceClass", "",
             "The root of one widget tree, attached to a window: it owns the root panel, the colour scheme and the scale, routes the window's events to its widgets and paints them."},
            {"InterfaceClass.GetScale", "",
             "The scale factor of every size and position (1 by default)."},
            {"InterfaceClass.SetScale", "scale",
             "Re-places and resizes every widget for that scale factor (1 for unscaled); 0 or a factor that is not finite counts as 1."},
            {"InterfaceClass.LoadColorScheme", "path",
             "Takes the widget colours from a JSON colour scheme file; false, with nothing changed, when the file cannot be read or holds no scheme."},
            {"InterfaceClass.GetWindow", "",
             "The interface's window, or nil once it is gone."},
            {"InterfaceClass.window", "",
             "The interface's window, or nil once it is gone."},
            {"InterfaceClass.font", "",
             "The font of an interface drawn by a camera (nil for a window's)."},
            {"InterfaceClass.background", "",
             "The root panel, filling the window's client area: the parent of the top-level widgets."},
            {"InterfaceClass.SetRenderLayers", "layers",
             "The render layers (a bit mask, default 1) of the interface for when it is drawn through a camera; in a window it changes nothing."},
            {"InterfaceClass.GetWidgetAtPoint", "x, y",
             "The deepest shown widget under that point of the window's client area (pixels), or nil; a widget made non-interactive and its kids are not found."},
            {"InterfaceClass.ProcessEvent", "event | id [, source [, data [, x, y [, width, height]]]]",
             "Passes a window event to the widgets (pointer, key, paint, size and focus events); missing numbers are 0. Events whose source is not a window are ignored; coordinates are held to plus or minus 268435456."},
            {"InterfaceClass.SetFocus", "[widget]",
             "Gives the keyboard focus to a widget (emitting `EVENT_WIDGETLOSEFOCUS` and `EVENT_WIDGETGAINFOCUS`), or takes it from every widget with none."},
            {"WidgetBlock", "",
             "One drawing piece of a widget (a rectangle, a text, an image), read and written through `WidgetClass.blocks`."},
            {"WidgetBlock.new", "",
             "An empty block: a hidden rectangle of size 0."},
            {"WidgetBlock.position", "",
             "Its place in the widget (iVec2, pixels)."},
            {"WidgetBlock.size", "",
             "Its size (iVec2, pixels)."},
            {"WidgetBlock.hidden", "",
             "Whether it is left out of the drawing."},
            {"WidgetBlock.radius", "",
             "The corner radius of a rectangle (pixels)."},
            {"WidgetBlock.color", "",
             "Its colour (Vec4, components 0 to 1)."},
            {"WidgetBlock.text", "",
             "Its text (UTF-8); a block shows it only when it was made as a text block."},
        };
        const Lua::ApiDocs registered{docs};
    }
    namespace
    {
        // Horizontal and vertical values use different bits and are added: TEXT_CENTER with
        // TEXT_MIDDLE is 1 + 4 = 5, TEXT_RIGHT with TEXT_BOTTOM is 2 + 64 = 66. Left and top are
        // both 0, so they are what remains when no other bit is set, and testing for them with a
        // mask finds nothing.
        const NamedValue textAlignment[] = {
            {"TEXT_LEFT", 0}, {"TEXT_RIGHT", 2}, {"TEXT_CENTER", 1}, {"TEXT_TOP", 0}, {"TEXT_MIDDLE", 4}, {"TEXT_BOTTOM", 64},
        };
        // These take their values from the C++ constants and follow them when they change, unlike
        // the two tables of literal numbers around them.
        const NamedValue pixmapAlignment[] = {
            {"PIXMAP_CENTER", PIXMAP_CENTER},   {"PIXMAP_CONTAIN", PIXMAP_CONTAIN}, {"PIXMAP_COVER", PIXMAP_COVER},
            {"PIXMAP_STRETCH", PIXMAP_STRETCH}, {"PIXMAP_FIT", PIXMAP_FIT},
        };
        // Flags are meant for one kind only, as the same number recurs with another meaning: 128
        // is LABEL_BORDER and also TEXTFIELD_PASSWORD. Within a kind the nonzero flags combine, so
        // a vertical scrollbar is 1 + 4 = 5. The LABEL_ alignment values equal their TEXT_
        // counterparts and have to stay equal if one is to serve for the other. TEXTFIELD_DEFAULT
        // is 24, while the other defaults are 0, so a style of 0 is not the default text field.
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

    // RegisterGUIBindings calls this last, after the widget classes and the kinds. The style
    // constants of all kinds are set here, not in the kinds' own files, so a new flag belongs in
    // the styles table above.
    void BindInterface(lua_State* L)
    {
        // No constructor is registered, unlike for the widget kinds: scripts get an interface from
        // CreateInterface. Object as base lets an interface be passed where a function takes an
        // Object, as the global Interface does.
        auto t = Lua::Class<Interface>(L, "InterfaceClass", Lua::Bases<Object>());
        ReadOnly(t, "font", [](Interface& ui) { return ui.GetInterfaceFont(); });
        t.Method("GetScale", [](Interface& ui) { return ui.GetScale(); });
        t.Method("LoadColorScheme", [](Interface& ui, const WString& path) { return ui.LoadColorScheme(path); });
        t.Method("GetWindow", [](Interface& ui) { return ui.GetWindow(); });
        t.Method("SetRenderLayers", [](Interface& ui, unsigned int layers) { ui.SetRenderLayers(layers); });
        t.Method("SetScale", [](Interface& ui, float s) { ui.SetScale(s); });
        // The same getter as the method GetWindow, offered as a property as well; assigning to it
        // raises the read-only error.
        ReadOnly(t, "window", [](Interface& ui) { return ui.GetWindow(); });
        t.Method("GetWidgetAtPoint", [](Interface& ui, int x, int y) { return ui.GetWidgetAtPoint(x, y); });
        // The forms differ in argument count, except that a single argument is told apart by type,
        // event or id. Coordinates come in pairs: x without y, or a width without a height, fits
        // none of the forms.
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
                                   // Each shorter form fills the missing numbers with 0 and ends
                                   // in the same seven-argument call, so a change to that call has
                                   // to be made in all five id forms.
                                   ui.ProcessEvent(id, std::move(s), 0, 0, 0, 0, 0);
                               },
                               [](Interface& ui, int id) { ui.ProcessEvent(id, nullptr, 0, 0, 0, 0, 0); }));
        // Read-only so that a script cannot put another panel in the root's place; the panel it
        // gets can still be used as a parent.
        ReadOnly(t, "background", [](Interface& ui) { return ui.background; });
        // An object that is not a widget becomes null in the cast, so passing one clears the focus
        // just as calling with no argument does; no error is raised.
        t.Method("SetFocus", Lua::Overload([](Interface& ui) { ui.SetFocus(nullptr); },
                                           [](Interface& ui, std::shared_ptr<Object> w) { ui.SetFocus(Cast<Widget>(w)); }));

        // The cast gives the same object, not a copy, and shares its ownership; a failed cast
        // gives null, which reaches the script as nil.
        Lua::SetGlobal(L, "Interface", [](std::shared_ptr<Object> o) { return Cast<Interface>(o); });
        // The camera kind is a higher layer's: it is reached through the GUI's camera seam.
        Lua::SetGlobal(L, "CreateInterface",
                       Lua::Overload([](std::shared_ptr<Window> w) { return CreateInterface(std::move(w)); },
                                     [](std::shared_ptr<Object> camera, std::shared_ptr<Font> font, const iVec2& size) {
                                         // The script's object is cast to the camera interface at
                                         // run time. An object of another class gives null here
                                         // and is then treated like a nil camera, without an
                                         // error.
                                         return CreateInterface(std::dynamic_pointer_cast<InterfaceCamera>(camera),
                                                                std::move(font), size);
                                     }));

        // A block has no Object base, so it cannot be passed as an event source, a parent or a
        // focus target.
        auto b = Lua::Class<WidgetBlock>(L, "WidgetBlock");
        b.Constructor<>();
        // Bound straight to the data members: no setter stands between script and block, so
        // nothing here checks a negative size or a colour component above 1.
        b.Property("position", &WidgetBlock::position);
        b.Property("size", &WidgetBlock::size);
        b.Property("hidden", &WidgetBlock::hidden);
        b.Property("radius", &WidgetBlock::radius);
        b.Property("color", &WidgetBlock::color);
        // Needs a getter and a setter because the block stores a WString while scripts read UTF-8
        // bytes.
        b.Property("text", [](const WidgetBlock& k) { return Utf8(k.text); },
                   [](WidgetBlock& k, const WString& s) { k.text = s; });

        // SetConstants takes the row count from the array type, so a new row needs no other
        // change. All three tables write to the same Lua globals, where a repeated name would
        // replace the earlier value without notice.
        SetConstants(L, textAlignment);
        SetConstants(L, pixmapAlignment);
        SetConstants(L, styles);
    }
}
