// "ShaderFamilyClass" with LoadShaderFamily, and "PostEffectClass" (fields go to the object's
// own field table) with LoadPostEffect.
#include "Graphics/PostEffect.h"
#include "Graphics/ShaderFamily.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    void ShaderFamily::BindClass(lua_State* L)
    {
        using T = ShaderFamily;
        auto t = Lua::Class<ShaderFamily>(L, "ShaderFamilyClass", Lua::Bases<Asset, Object>());
        t.Constructor<>();
        t.Method("debug", [](const T& x, Lua::ThisState ts) { return x.debug(ts); });
        Lua::SetGlobal(L, "LoadShaderFamily", Lua::Overload([](const WString& path) { return LoadShaderFamily(path, LOAD_DEFAULT); },
                                                            [](const WString& path, int flags) { return LoadShaderFamily(path, flags); }));
    }

    void PostEffect::BindClass(lua_State* L)
    {
        using T = PostEffect;
        auto t = Lua::Class<PostEffect>(L, "PostEffectClass", Lua::Bases<Asset, Object>());
        t.Constructor<>();
        t.Method("debug", [](const T& x, Lua::ThisState ts) { return x.debug(ts); });
        Lua::SetGlobal(L, "LoadPostEffect", Lua::Overload([](const WString& path) { return LoadPostEffect(path, LOAD_DEFAULT); },
                                                          [](const WString& path, int flags) { return LoadPostEffect(path, flags); }));
    }
}
