// "PluginClass" and LoadPlugin for scripts.
#include "Engine/Plugin.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund::Core
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"PluginClass.new", "",
             "An empty plug-in record (use `LoadPlugin`)."},
            {"PluginClass.title", "",
             "The plug-in's title from its information."},
            {"PluginClass.description", "",
             "The plug-in's description from its information."},
            {"LoadPlugin", "path [, flags]",
             "Loads a plug-in library (a path without an extension gets \".so\"); nil when it cannot be loaded as a plug-in. `LOAD_QUIET` silences the loading line and most failure lines."},
        };
        const Lua::ApiDocs registered{docs};
    }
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
