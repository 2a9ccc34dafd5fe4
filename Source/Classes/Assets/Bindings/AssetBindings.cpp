// "AssetClass", FindCachedAsset and the LOAD_ and SAVE_ constants for scripts.
#include "Assets/Bindings/AssetsBindings.h"
#include "Assets/Asset.h"
#include "Core/TableLua.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // Columns: the script name, the arguments, the description and, where a call takes flags,
        // the prefix of the constants that fit them.
        const Lua::ApiDoc docs[] = {
            {"AssetClass.path", "",
             "The file the asset was loaded from or saved to; \"\" for one made in memory."},
            {"AssetClass.name", "",
             "A name of the script's choice (read and write)."},
            {"AssetClass.extra", "",
             "Any engine object the script attaches to the asset (read and write)."},
            {"AssetClass.properties", "",
             "A copy of the asset's property table (a table value); assigning a table or table value replaces them."},
            {"AssetClass.Reload", "[flags]",
             "Reads the asset again from its file; false when that fails (the asset then keeps what it had where the kind allows).", "LOAD_"},
            {"AssetClass.SetPath", "path [, packagepath]",
             "Sets the path the asset reports (and saves to), without touching the cache."},
            {"AssetClass.Copy", "",
             "A new asset of the same kind with a copy of the content, outside the cache."},
            {"AssetClass.Save", "path [, flags]",
             "Writes the asset to a file in the format its extension names; false with an \"Error: \" line when the kind cannot be saved or the file cannot be written.", "SAVE_"},
            {"FindCachedAsset", "path",
             "The live asset loaded from that path (the same spelling first, then ignoring letter case), or nil."},
        };
        // Hands the table over during static initialisation. Statics of one file are built from
        // top to bottom, so docs has to stay above this line.
        const Lua::ApiDocs registered{docs};
    }
    void Asset::BindClass(lua_State* L)
    {
        // Object is named as the base, so scripts reach its members through an asset as well.
        auto t = Lua::Class<Asset>(L, "AssetClass", Lua::Bases<Object>());
        t.ReadOnly("path", [](const Asset& a) { return a.path; });
        t.Property("name", [](const Asset& a) { return a.name; }, [](Asset& a, const WString& n) { a.name = n; });
        t.Property("extra", [](const Asset& a) { return a.extra; },
                   [](Asset& a, std::shared_ptr<Object> o) { a.extra = std::move(o); });
        // Reading gives a copy; assigning converts the value (a lumetra_table is copied as it is).
        t.Property(
            "properties", [](const Asset& a) { return a.properties.copy(true); },
            [](Asset& a, Lua::Value v) {
                // A value without a Lua state cannot be converted, so the assignment then leaves
                // the old properties in place.
                lua_State* S = v.State();
                if (!S) return;
                // The conversion functions below read from the Lua stack, so the value is pushed
                // first and addressed as -1, the top.
                v.Push(S);
                // Takes the pushed value off again on each way out, including the exception for a
                // table nested too deep, so the stack ends as high as it began. The destructor
                // runs after the assignment below, which keeps the value on the stack, and so
                // alive, while it is copied.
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
        // Flags left out become 0, which is LOAD_DEFAULT; a script passes a sum of LOAD_ constants
        // otherwise.
        t.Method("Reload", [](Asset& a, std::optional<int> flags) { return a.Reload(flags.value_or(0)); });
        // An omitted package path is passed on as an empty string, the same as the C++ default
        // argument.
        t.Method("SetPath", [](Asset& a, const WString& p, std::optional<WString> packagepath) {
            a.SetPath(p, packagepath.value_or(WString()));
        });
        t.Method("Copy", [](Asset& a) { return a.Copy(); });
        t.Method("debug", [](const Asset& a, Lua::ThisState ts) { return a.debug(ts); });
        // As with Reload, missing flags mean 0, here SAVE_DEFAULT. The base class answers false,
        // so only kinds that override Save can give true.
        t.Method("Save", [](Asset& a, const WString& p, std::optional<int> flags) { return a.Save(p, flags.value_or(0)); });

        Lua::SetGlobal(L, "FindCachedAsset", [](const WString& p) { return FindCachedAsset(p); });
        // The first element spells out std::pair so that the braced ones after it take the same
        // type. The cast hands scripts plain integers. Each flag is a bit of its own, so they can
        // be added: LOAD_UNMANAGED + LOAD_QUIET is 1 + 4 = 5, and LoadAsset finds both bits set.
        for (auto [name, value] : {std::pair{"LOAD_DEFAULT", LOAD_DEFAULT}, {"LOAD_UNMANAGED", LOAD_UNMANAGED},
                                   {"LOAD_QUIET", LOAD_QUIET}, {"LOAD_SKIP_SCRIPTS", LOAD_SKIP_SCRIPTS},
                                   {"LOAD_SKIP_START_CALL", LOAD_SKIP_START_CALL}, {"LOAD_SKIP_TEXTURES", LOAD_SKIP_TEXTURES},
                                   {"LOAD_DUMP_INFO", LOAD_DUMP_INFO}, {"LOAD_NO_OVERRIDE", LOAD_NO_OVERRIDE},
                                   {"LOAD_MIPCHAIN", LOAD_MIPCHAIN}})
            Lua::SetGlobal(L, name, static_cast<int>(value));
        // A loop of its own, because one braced list can hold only one pair type and these values
        // are SaveFlags. They are for Save only: 4 is "quiet" in both sets, but 32768 means
        // LOAD_NO_OVERRIDE in one and SAVE_SKIP_MESHES in the other.
        for (auto [name, value] : {std::pair{"SAVE_DEFAULT", SAVE_DEFAULT}, {"SAVE_QUIET", SAVE_QUIET},
                                   {"SAVE_BUILD_MIPMAPS", SAVE_BUILD_MIPMAPS}, {"SAVE_ASCII", SAVE_ASCII},
                                   {"SAVE_SKIP_MESHES", SAVE_SKIP_MESHES}, {"SAVE_WORLDPROPERTIES", SAVE_WORLDPROPERTIES},
                                   {"SAVE_NAVMESHES", SAVE_NAVMESHES}})
            Lua::SetGlobal(L, name, static_cast<int>(value));
    }

    void RegisterAssetsBindings(lua_State* L) { Asset::BindClass(L); }
}
