// "AssetClass", FindCachedAsset and the LOAD_ and SAVE_ constants for scripts.
#include "Assets/Bindings/AssetsBindings.h"
#include "Assets/Asset.h"
#include "Core/TableLua.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    void Asset::BindClass(lua_State* L)
    {
        auto t = Lua::Class<Asset>(L, "AssetClass", Lua::Bases<Object>());
        t.ReadOnly("path", [](const Asset& a) { return a.path; });
        t.Property("name", [](const Asset& a) { return a.name; }, [](Asset& a, const WString& n) { a.name = n; });
        t.Property("extra", [](const Asset& a) { return a.extra; },
                   [](Asset& a, std::shared_ptr<Object> o) { a.extra = std::move(o); });
        // Reading gives a copy; assigning converts the value (a lumetra_table is copied as it is).
        t.Property(
            "properties", [](const Asset& a) { return a.properties.copy(true); },
            [](Asset& a, Lua::Value v) {
                lua_State* S = v.State();
                if (!S) return;
                v.Push(S);
                struct Pop
                {
                    lua_State* S;
                    ~Pop() { lua_pop(S, 1); }
                } pop{S};
                // A table nested too deep throws, which the binding layer raises as a Lua error.
                if (const lumetra::table* held = lumetra::detail::to_table(S, -1))
                    a.properties = held->copy(true);
                else
                    a.properties = lumetra::detail::from_lua(S, -1);
            });
        t.Method("Reload", [](Asset& a, std::optional<int> flags) { return a.Reload(flags.value_or(0)); });
        t.Method("SetPath", [](Asset& a, const WString& p, std::optional<WString> packagepath) {
            a.SetPath(p, packagepath.value_or(WString()));
        });
        t.Method("Copy", [](Asset& a) { return a.Copy(); });
        t.Method("debug", [](const Asset& a, Lua::ThisState ts) { return a.debug(ts); });
        t.Method("Save", [](Asset& a, const WString& p, std::optional<int> flags) { return a.Save(p, flags.value_or(0)); });

        Lua::SetGlobal(L, "FindCachedAsset", [](const WString& p) { return FindCachedAsset(p); });
        for (auto [name, value] : {std::pair{"LOAD_DEFAULT", LOAD_DEFAULT}, {"LOAD_UNMANAGED", LOAD_UNMANAGED},
                                   {"LOAD_QUIET", LOAD_QUIET}, {"LOAD_SKIP_SCRIPTS", LOAD_SKIP_SCRIPTS},
                                   {"LOAD_SKIP_START_CALL", LOAD_SKIP_START_CALL}, {"LOAD_SKIP_TEXTURES", LOAD_SKIP_TEXTURES},
                                   {"LOAD_DUMP_INFO", LOAD_DUMP_INFO}, {"LOAD_NO_OVERRIDE", LOAD_NO_OVERRIDE},
                                   {"LOAD_MIPCHAIN", LOAD_MIPCHAIN}})
            Lua::SetGlobal(L, name, static_cast<int>(value));
        for (auto [name, value] : {std::pair{"SAVE_DEFAULT", SAVE_DEFAULT}, {"SAVE_QUIET", SAVE_QUIET},
                                   {"SAVE_BUILD_MIPMAPS", SAVE_BUILD_MIPMAPS}, {"SAVE_ASCII", SAVE_ASCII},
                                   {"SAVE_SKIP_MESHES", SAVE_SKIP_MESHES}, {"SAVE_WORLDPROPERTIES", SAVE_WORLDPROPERTIES},
                                   {"SAVE_NAVMESHES", SAVE_NAVMESHES}})
            Lua::SetGlobal(L, name, static_cast<int>(value));
    }

    void RegisterAssetsBindings(lua_State* L) { Asset::BindClass(L); }
}
