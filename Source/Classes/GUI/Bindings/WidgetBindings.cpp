// "WidgetClass" with its members, "WidgetItemClass", the cast function Widget, the parent
// check of the factories and the widget state and colour constants. Each kind's class table
// and factory are in its own <Kind>Bindings.cpp.
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

#include "Files/Console.h"
#include "GUI/Bindings/GUIBindingSupport.h"
#include "GUI/Interface.h"
#include "GUI/Widget.h"
#include "Graphics/Icon.h"
#include "Graphics/Pixmap.h"
#include "Window/Window.h"

namespace Korvelund::GuiBinding
{
    namespace
    {
        // The style word, which the widget keeps protected.
        struct StyleAccess : Widget
        {
            static int Widget::*Member() { return &StyleAccess::flags; }
        };

        int& StyleOf(Widget& w) { return w.*StyleAccess::Member(); }

        // The object's class as scripts know it: windows of every kind are "Window", other
        // objects their class without its namespaces ("Interface").
        std::string ClassName(const Object& o)
        {
            if (dynamic_cast<const Window*>(&o)) return "Window";
            const char* raw = typeid(o).name();
            int status = 0;
            std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
            std::string name = status == 0 && demangled ? demangled.get() : raw;
            if (const auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
            return name;
        }

        // A script's 1-based item index for an operation's 0-based one (0 for none).
        int ItemResult(int index) { return index < 0 ? 0 : index + 1; }

        std::vector<std::shared_ptr<WidgetItem>> ItemCopies(Widget& w)
        {
            std::vector<std::shared_ptr<WidgetItem>> out;
            out.reserve(w.items.size());
            for (const auto& item : w.items) out.push_back(std::make_shared<WidgetItem>(item));
            return out;
        }

        const NamedValue states[] = {
            {"WIDGETSTATE_SELECTED", WIDGETSTATE_SELECTED},
            {"WIDGETSTATE_UNSELECTED", WIDGETSTATE_UNSELECTED},
            {"WIDGETSTATE_INDETERMINATE", WIDGETSTATE_INDETERMINATE},
        };
        // The raised slot 2 has no name for scripts.
        const NamedValue colors[] = {
            {"WIDGETCOLOR_BACKGROUND", WIDGETCOLOR_BACKGROUND},
            {"WIDGETCOLOR_SUNKEN", WIDGETCOLOR_SUNKEN},
            {"WIDGETCOLOR_BORDER", WIDGETCOLOR_BORDER},
            {"WIDGETCOLOR_FOREGROUND", WIDGETCOLOR_FOREGROUND},
            {"WIDGETCOLOR_SELECTION", WIDGETCOLOR_SELECTION},
            {"WIDGETCOLOR_HIGHLIGHT", WIDGETCOLOR_HIGHLIGHT},
            {"WIDGETCOLOR_SELECTEDTEXT", WIDGETCOLOR_SELECTEDTEXT},
            {"WIDGETCOLOR_SLIDERARROW", WIDGETCOLOR_SLIDERARROW},
            {"WIDGETCOLOR_SLIDERTRACK", WIDGETCOLOR_SLIDERTRACK},
            {"WIDGETCOLOR_SLIDERTRACKHOVERED", WIDGETCOLOR_SLIDERTRACKHOVERED},
            {"WIDGETCOLOR_MENUBORDER", WIDGETCOLOR_MENUBORDER},
            {"WIDGETCOLOR_POPUP", WIDGETCOLOR_POPUP},
        };

        void BindItems(lua_State* L)
        {
            auto t = Lua::Class<WidgetItem>(L, "WidgetItemClass");
            t.Constructor<>();
            ReadOnly(t, "extra", [](const WidgetItem& i) { return i.extra; });
            ReadOnly(t, "state", [](const WidgetItem& i) { return i.state; });
            ReadOnly(t, "icon", [](const WidgetItem& i) { return i.icon; });
            ReadOnly(t, "pixmap", [](const WidgetItem& i) { return i.pixmap; });
            ReadOnly(t, "text", [](const WidgetItem& i) { return Latin1(i.text); });
        }

        void BindWidgetClass(lua_State* L)
        {
            auto t = Lua::Class<Widget>(L, "WidgetClass", Lua::Bases<Object>());
            t.Constructor<>();
            t.Method("FindItem", Lua::Overload(
                                     [](Widget& w, const WString& s) { return ItemResult(w.FindItem(s, true)); },
                                     [](Widget& w, const WString& s, bool exact) { return ItemResult(w.FindItem(s, exact)); }));
            t.Method("FindChild", Lua::Overload([](Widget& w, const WString& s) { return w.FindChild(s, true); },
                                                [](Widget& w, const WString& s, bool deep) { return w.FindChild(s, deep); }));
            t.Method("SetTip", Lua::Overload([](Widget& w, const WString& s) { w.SetTip(s, 0, 0); },
                                             [](Widget& w, const WString& s, int a) { w.SetTip(s, a, 0); },
                                             [](Widget& w, const WString& s, int a, int b) { w.SetTip(s, a, b); }));
            t.Method("GetTip", [](Widget& w) { return Utf8(w.GetTip()); });
            t.Method("Toggle", [](Widget& w) { w.Toggle(); });
            t.Method("Enable", [](Widget& w) { w.Enable(); });
            t.Method("Disable", [](Widget& w) { w.Disable(); });
            t.Property("style", [](Widget& w) { return w.style; }, [](Widget& w, int s) { StyleOf(w) = s; });
            t.Method("Paint", Lua::Overload([](Widget& w) { w.Paint(); },
                                            [](Widget& w, int x, int y, int width, int height) { w.Paint(x, y, width, height); }));
            t.Method("GetParent", [](Widget& w) { return w.GetParent(); });
            ReadOnly(t, "parent", [](Widget& w) { return w.GetParent(); });
            t.Property("tip", [](Widget& w) { return Latin1(w.GetTip()); },
                       [](Widget& w, const WString& s) { w.SetTip(s, 0, 0); });
            t.Property("text", [](Widget& w) { return Latin1(w.text); }, [](Widget& w, const WString& s) { w.SetText(s); });
            t.Method("SetRange", Lua::Overload([](Widget& w, double a, double b) { w.SetRange(a, b, 1.0); },
                                               [](Widget& w, double a, double b, double c) { w.SetRange(a, b, c); }));
            t.Method("SetRadius", [](Widget& w, int r) { w.SetRadius(r); });
            t.Method("SetPadding", [](Widget& w, int l, int r, int top, int bottom) { w.SetPadding(l, r, top, bottom); });
            t.Method("SetFontScale", [](Widget& w, float s) { w.SetFontScale(s); });
            t.Method("SetParent", Lua::Overload(
                                      [](Widget& w, std::shared_ptr<Object> p) { w.SetParent(Cast<Widget>(p)); },
                                      [](Widget& w, std::shared_ptr<Object> p, int at) { w.SetParent(Cast<Widget>(p), at); }));
            t.Property("pixmap", [](Widget& w) { return w.GetPixmap(); },
                       [](Widget& w, std::shared_ptr<Object> p) { w.SetPixmap(Cast<Pixmap>(p), PIXMAP_CENTER, 1); });
            t.Method("SetPixmap",
                     Lua::Overload([](Widget& w, std::shared_ptr<Object> p) { w.SetPixmap(Cast<Pixmap>(p), PIXMAP_CENTER, 1); },
                                   [](Widget& w, std::shared_ptr<Object> p, int a) {
                                       w.SetPixmap(Cast<Pixmap>(p), PixmapAlignment(a), 1);
                                   },
                                   [](Widget& w, std::shared_ptr<Object> p, int a, int f) {
                                       w.SetPixmap(Cast<Pixmap>(p), PixmapAlignment(a), f);
                                   }));
            t.Method("AddText", [](Widget& w, const WString& s) { w.AddText(s); });
            t.Method("GetPixmap", [](Widget& w) { return w.GetPixmap(); });
            // A list of the same length: the kinds keep their blocks at fixed places.
            t.Property("blocks", [](Widget& w) { return w.blocks; },
                       [](Widget& w, const std::vector<WidgetBlock>& b) {
                           if (b.size() != w.blocks.size())
                               throw std::runtime_error("blocks: the list must keep its length (" +
                                                        std::to_string(w.blocks.size()) + ")");
                           w.blocks = b;
                       });
            t.Method("SetText", [](Widget& w, const WString& s) { w.SetText(s); });
            t.Method("GetText", [](Widget& w) { return Utf8(w.GetText(false)); });
            t.Method("SetColor",
                     Lua::Overload([](Widget& w, float r, float g, float b) { w.SetColor(r, g, b, 1.0f, 0, 0); },
                                   [](Widget& w, float r, float g, float b, float a) { w.SetColor(r, g, b, a, 0, 0); },
                                   [](Widget& w, float r, float g, float b, float a, int which) {
                                       w.SetColor(r, g, b, a, which, 0);
                                   },
                                   [](Widget& w, float r, float g, float b, float a, int which, int time) {
                                       w.SetColor(r, g, b, a, which, time);
                                   },
                                   [](Widget& w, const Vec4& c) { w.SetColor(c, 0, 0); },
                                   [](Widget& w, const Vec4& c, int which) { w.SetColor(c, which, 0); },
                                   [](Widget& w, const Vec4& c, int which, int time) { w.SetColor(c, which, time); }));
            t.Method("GetColor", Lua::Overload([](Widget& w) { return w.GetColor(0); },
                                               [](Widget& w, int which) { return w.GetColor(which); }));
            t.Method("GetPosition", Lua::Overload([](Widget& w, bool global) { return w.GetPosition(global); },
                                                  [](Widget& w) { return w.GetPosition(false); }));
            ReadOnly(t, "position", [](Widget& w) { return w.position; });
            ReadOnly(t, "size", [](Widget& w) { return w.size; });
            t.Method("SetInteractive", [](Widget& w, bool on) { w.SetInteractive(on); });
            t.Method("SetCursor", Lua::Overload([](Widget& w, int c, bool drag) { w.SetCursor(c, drag); },
                                                [](Widget& w, int c) { w.SetCursor(c, false); }));
            t.Method("SetShape", [](Widget& w, int x, int y, int width, int height) { w.SetShape(x, y, width, height); });
            t.Method("Lock", [](Widget& w) { w.Lock(); });
            t.Method("Unlock", [](Widget& w) { w.Unlock(); });
            t.Method("SetItemText", [](Widget& w, int index, const WString& s) { w.SetItemText(Lua::FromOneBased(index), s); });
            t.Method("SetIcon",
                     Lua::Overload([](Widget& w, std::shared_ptr<Object> i) { w.SetIcon(Cast<Icon>(i), PIXMAP_CENTER, 1.0f); },
                                   [](Widget& w, std::shared_ptr<Object> i, int a) {
                                       w.SetIcon(Cast<Icon>(i), PixmapAlignment(a), 1.0f);
                                   },
                                   [](Widget& w, std::shared_ptr<Object> i, int a, float s) {
                                       w.SetIcon(Cast<Icon>(i), PixmapAlignment(a), s);
                                   }));
            t.Method("SetState", Lua::Overload([](Widget& w, int s) { w.SetState(WidgetState(std::clamp(s, -1, 1))); },
                                               [](Widget& w, bool s) { w.SetState(s); }));
            t.Method("GetState", [](Widget& w) { return int(w.GetState()); });
            t.Method("GetSize", [](Widget& w) { return w.GetSize(); });
            t.Method("AddNode", Lua::Overload([](Widget& w, const WString& s) { return w.AddNode(s, nullptr); },
                                              [](Widget& w, const WString& s, std::shared_ptr<Object> i) {
                                                  return w.AddNode(s, Cast<Icon>(i));
                                              }));
            t.Method("Collapsed", [](Widget& w) { return w.Collapsed(); });
            t.Method("Expand", [](Widget& w, bool parents) { w.Expand(parents); });
            t.Method("GetInterface", [](Widget& w) { return w.GetInterface(); });
            t.Method("GetItemText", [](Widget& w, int index) { return Utf8(w.GetItemText(Lua::FromOneBased(index))); });
            t.Method("Collapse", [](Widget& w) { w.Collapse(); });
            t.Method("SelectText", [](Widget& w, int a, int b) { w.SelectText(a, b); });
            t.Method("SetProgress", [](Widget& w, double p) { w.SetProgress(p); });
            t.Method("SetLayout", [](Widget& w, int l, int r, int top, int bottom) { w.SetLayout(l, r, top, bottom); });
            t.Method("RemoveItem", [](Widget& w, int index) { w.RemoveItem(Lua::FromOneBased(index)); });
            t.Method("GetSelectedNode", [](Widget& w) { return w.GetSelectedNode(); });
            t.Method("AddItem", Lua::Overload([](Widget& w, const WString& s) { return ItemResult(w.AddItem(s, false)); },
                                              [](Widget& w, const WString& s, bool sel) { return ItemResult(w.AddItem(s, sel)); }));
            t.Method("ClearItems", [](Widget& w) { w.ClearItems(); });
            t.Method("SetHidden", [](Widget& w, bool h) { w.SetHidden(h); });
            t.Method("ClientSize", [](Widget& w) { return w.ClientSize(); });
            t.Method("Redraw", [](Widget& w) { w.Redraw(); });
            // Written through SetRange, which keeps the value inside it.
            t.Property("range", [](Widget& w) { return w.GetRange(); },
                       [](Widget& w, const dVec2& r) { w.SetRange(r.x, r.y, w.GetRangeStep()); });
            t.Method("GetRange", [](Widget& w) { return w.GetRange(); });
            t.Method("SetFontBold", [](Widget& w, bool b) { w.SetFontBold(b); });
            t.Method("Activate", [](Widget& w) { w.Activate(); });
            ReadOnly(t, "items", [](Widget& w) { return ItemCopies(w); });
            t.Method("SetValue", [](Widget& w, double v) { w.SetValue(v); });
            t.Method("GetValue", [](Widget& w) { return w.GetValue(); });
            // Read-only: a written list would break the one-parent rule.
            ReadOnly(t, "kids", [](Widget& w) { return w.kids; });
            t.Method("GetSelectedItem", [](Widget& w) { return ItemResult(w.GetSelectedItem()); });
            t.Method("SelectItem", [](Widget& w, int index) { w.SelectItem(Lua::FromOneBased(index)); });
            t.Method("SelectNode", Lua::Overload(
                                       [](Widget& w, std::shared_ptr<Object> n) { w.SelectNode(Cast<Widget>(n), true); },
                                       [](Widget& w, std::shared_ptr<Object> n, bool s) { w.SelectNode(Cast<Widget>(n), s); }));
            t.Method("GetHidden", Lua::Overload([](Widget& w, bool up) { return w.GetHidden(up); },
                                                [](Widget& w) { return w.GetHidden(true); }));
        }
    }

    std::shared_ptr<Widget> ParentOf(const std::shared_ptr<Object>& o)
    {
        if (!o) RuntimeError("Parent must not be NULL");
        auto w = Cast<Widget>(o);
        if (!w) RuntimeError("Parent must be a widget (got " + ClassName(*o) + ")");
        return w;
    }

    void BindWidgets(lua_State* L)
    {
        SetConstants(L, states);
        BindItems(L);
        BindWidgetClass(L);
        Lua::SetGlobal(L, "Widget", [](std::shared_ptr<Object> o) { return Cast<Widget>(o); });
        SetConstants(L, colors);
    }
}
