// What the GUI's binding files share: the error of read-only properties, string forms, object
// casts, the parent check and the two common factory forms of the widget kinds.
#pragma once
#include <memory>
#include <stdexcept>
#include <string>

#include "Core/WString.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    class Widget;
}

namespace Korvelund::GuiBinding
{
    // A property that scripts read and may not write: a write raises the binding layer's
    // Lua::ReadOnlyProperty error, which names the property.
    template <class T, class G> void ReadOnly(Lua::Class<T>& c, const char* name, G getter)
    {
        c.ReadOnly(name, std::move(getter));
    }

    inline std::string Utf8(const WString& s) { return std::string(s.ToUtf8String()); }
    // One byte per character: code units above 255 become "?".
    inline std::string Latin1(const WString& s) { return std::string(s.ToLatin1String()); }

    template <class T> std::shared_ptr<T> Cast(const std::shared_ptr<Object>& o) { return std::dynamic_pointer_cast<T>(o); }

    struct NamedValue
    {
        const char* name;
        int value;
    };
    template <std::size_t N> void SetConstants(lua_State* L, const NamedValue (&values)[N])
    {
        for (const auto& v : values) Lua::SetGlobal(L, v.name, v.value);
    }

    // The parent a factory was given as a widget: nil raises "Parent must not be NULL", any
    // other object "Parent must be a widget (got Window)".
    std::shared_ptr<Widget> ParentOf(const std::shared_ptr<Object>& o);

    // A kind's class table: kinds reach scripts with the widget's members.
    template <class K> void KindClass(lua_State* L, const char* name)
    {
        // new() makes a bare widget of the kind, in no interface.
        Lua::Class<K>(L, name, Lua::Bases<Widget, Object>()).template Constructor<>();
    }

    // A factory of the forms (text, x, y, width, height, parent, style) and (text, x, y, width,
    // height, parent); make takes the checked parent.
    template <class Make> void CaptionedFactory(lua_State* L, const char* name, Make make)
    {
        Lua::SetGlobal(L, name,
                       Lua::Overload(
                           [make](const WString& s, int x, int y, int w, int h, std::shared_ptr<Object> p,
                                  int style) -> std::shared_ptr<Widget> { return make(s, x, y, w, h, ParentOf(p), style); },
                           [make](const WString& s, int x, int y, int w, int h,
                                  std::shared_ptr<Object> p) -> std::shared_ptr<Widget> {
                               return make(s, x, y, w, h, ParentOf(p), 0);
                           }));
    }

    // A factory of the forms (x, y, width, height, parent, style) and (x, y, width, height,
    // parent), the second with the kind's default style.
    template <class Make> void BoxedFactory(lua_State* L, const char* name, Make make, int fallback = 0)
    {
        Lua::SetGlobal(L, name,
                       Lua::Overload(
                           [make](int x, int y, int w, int h, std::shared_ptr<Object> p,
                                  int style) -> std::shared_ptr<Widget> { return make(x, y, w, h, ParentOf(p), style); },
                           [make, fallback](int x, int y, int w, int h,
                                            std::shared_ptr<Object> p) -> std::shared_ptr<Widget> {
                               return make(x, y, w, h, ParentOf(p), fallback);
                           }));
    }

    // The common part: "WidgetClass", "WidgetItemClass", the cast Widget and the state and
    // colour constants.
    void BindWidgets(lua_State* L);
    // One per kind (<Kind>Bindings.cpp): its class table, factory and constants.
    void BindButton(lua_State* L);
    void BindComboBox(lua_State* L);
    void BindLabel(lua_State* L);
    void BindListBox(lua_State* L);
    void BindMenu(lua_State* L);
    void BindPanel(lua_State* L);
    void BindProgressBar(lua_State* L);
    void BindSlider(lua_State* L);
    void BindTabber(lua_State* L);
    void BindTextArea(lua_State* L);
    void BindTextField(lua_State* L);
    void BindTreeView(lua_State* L);
    void BindInterface(lua_State* L);
}
