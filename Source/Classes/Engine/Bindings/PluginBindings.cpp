// "PluginClass" and LoadPlugin for scripts.
#include "Engine/Plugin.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund::Core
{
    void Plugin::BindClass(lua_State* L)
    {
        auto t = Lua::Class<Plugin>(L, "PluginClass", Lua::Bases<Asset, Object>());
        t.Constructor<>();
        t.ReadOnly("title", [](const Plugin& p) { return p.title.ToUtf8String(); });
        t.ReadOnly("description", [](const Plugin& p) { return p.description; });
        Lua::SetGlobal(L, "LoadPlugin", Lua::Overload([](const WString& path) { return LoadPlugin(path); },
                                                      [](const WString& path, int flags) { return LoadPlugin(path, flags); }));
    }
}
