// "ShaderFamilyClass" with LoadShaderFamily, and "PostEffectClass" (fields go to the object's
// own field table) with LoadPostEffect.
#include "Graphics/PostEffect.h"
#include "Graphics/ShaderFamily.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // Only the `LoadShaderFamily` row names the `LOAD_` prefix. Its error line can be silenced
        // with `LOAD_QUIET`, whereas a failed `LoadPostEffect` reports whatever flags it was
        // given.
        const Lua::ApiDoc docs[] = {
            {"ShaderFamilyClass.new", "",
             "An empty shader family (use `LoadShaderFamily`)."},
            {"LoadShaderFamily", "path [, flags]",
             "Loads a shader family (\".fam\": the programs a material draws with, by pass and vertex kind) through the cache; nil with an \"Error: \" line unless `LOAD_QUIET` when it cannot be loaded.", "LOAD_"},
            {"PostEffectClass.new", "",
             "An empty post effect (use `LoadPostEffect`)."},
            {"LoadPostEffect", "path [, flags]",
             "Loads a post effect (\".fx\": its passes, buffers and samplers) through the cache; nil with an \"Error: \" line, whatever the flags, when it cannot be loaded."},
        };
        const Lua::ApiDocs registered{docs};
    }
    // Registers the class and its loader in one step, so scripts that use either must run after
    // this call.
    void ShaderFamily::BindClass(lua_State* L)
    {
        using T = ShaderFamily;
        auto t = Lua::Class<ShaderFamily>(L, "ShaderFamilyClass", Lua::Bases<Asset, Object>());
        // Lets a script make an empty family with new; one with content comes from the loader
        // below.
        t.Constructor<>();
        t.Method("debug", [](const T& x, Lua::ThisState ts) { return x.debug(ts); });
        // The one-argument form supplies `LOAD_DEFAULT`, so the C++ loader receives a flags value
        // in both forms.
        Lua::SetGlobal(L, "LoadShaderFamily", Lua::Overload([](const WString& path) { return LoadShaderFamily(path, LOAD_DEFAULT); },
                                                            [](const WString& path, int flags) { return LoadShaderFamily(path, flags); }));
    }

    void PostEffect::BindClass(lua_State* L)
    {
        using T = PostEffect;
        auto t = Lua::Class<PostEffect>(L, "PostEffectClass", Lua::Bases<Asset, Object>());
        t.Constructor<>();
        t.Method("debug", [](const T& x, Lua::ThisState ts) { return x.debug(ts); });
        // Flags are forwarded unchanged here too, although they do not affect the error line.
        Lua::SetGlobal(L, "LoadPostEffect", Lua::Overload([](const WString& path) { return LoadPostEffect(path, LOAD_DEFAULT); },
                                                          [](const WString& path, int flags) { return LoadPostEffect(path, flags); }));
    }
}
