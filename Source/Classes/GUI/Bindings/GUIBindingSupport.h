// What the GUI's binding files share: the error of read-only properties, string forms and
// object casts.
#pragma once
#include <memory>
#include <stdexcept>
#include <string>

#include "Core/WString.h"
#include "Scripting/Binding/Binding.h"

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

    void BindWidgets(lua_State* L);
    void BindInterface(lua_State* L);
}
