// "MaterialClass", CreateMaterial, LoadMaterial and the refraction and texture slot constants.
// Texture slots count from 1 in scripts; an object of the wrong kind given as a texture or a
// shader family counts as none.
#include "Files/FileSystem.h"
#include "Graphics/Material.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/Texture.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        template <class T> std::shared_ptr<T> SoftCast(const Lua::Value& v)
        {
            if (!v.Is<std::shared_ptr<Object>>()) return nullptr;
            return std::dynamic_pointer_cast<T>(v.As<std::shared_ptr<Object>>());
        }

        auto Slots(const Material& m)
        {
            const auto& t = m.GetTextures();
            return Lua::AsContainer(std::vector<std::shared_ptr<Texture>>(t.begin(), t.end()));
        }
    }

    void Material::BindClass(lua_State* L)
    {
        using T = Material;
        auto t = Lua::Class<Material>(L, "MaterialClass", Lua::Bases<Asset, Object>());
        t.Method("SetColor", Lua::Overload([](T& m, float r, float g, float b, float a) { m.SetColor(r, g, b, a); },
                                           [](T& m, float r, float g, float b) { m.SetColor(r, g, b); },
                                           [](T& m, const Vec4& c) { m.SetColor(c); }));
        t.Method("GetColor", [](const T& m) { return m.GetColor(); });
        t.Method("SetEmission", Lua::Overload([](T& m, float r, float g, float b) { m.SetEmission(r, g, b); },
                                              [](T& m, const Vec3& e) { m.SetEmission(e); }));
        t.Method("GetEmission", [](const T& m) { return m.GetEmission(); });
        t.Method("SetMetalness", [](T& m, float v) { m.SetMetalness(v); });
        t.Method("GetMetalness", [](const T& m) { return m.GetMetalness(); });
        t.Method("SetRoughness", [](T& m, float v) { m.SetRoughness(v); });
        t.Method("GetRoughness", [](const T& m) { return m.GetRoughness(); });
        t.Method("SetGlossiness", [](T& m, float v) { m.SetGlossiness(v); });
        t.Method("GetGlossiness", [](const T& m) { return m.GetGlossiness(); });
        t.Method("SetSpecularColor", [](T& m, const Vec3& c) { m.SetSpecularColor(c); });
        t.Method("GetSpecularColor", [](const T& m) { return m.GetSpecularColor(); });
        t.Method("SetSpecularWeight", [](T& m, float v) { m.SetSpecularWeight(v); });
        t.Method("GetSpecularWeight", [](const T& m) { return m.GetSpecularWeight(); });
        t.Method("SetTransparent", [](T& m, bool v) { m.SetTransparent(v); });
        t.Method("GetTransparent", [](const T& m) { return m.GetTransparent(); });
        t.Method("SetAlphaMask", [](T& m, bool v) { m.SetAlphaMask(v); });
        t.Method("GetAlphaMask", [](const T& m) { return m.GetAlphaMask(); });
        t.Method("SetShadow", [](T& m, bool v) { m.SetShadow(v); });
        t.Method("GetShadow", [](const T& m) { return m.GetShadow(); });
        t.Method("SetBackFaceCullMode", [](T& m, bool v) { m.SetBackFaceCullMode(v); });
        t.Method("GetBackFaceCullMode", [](const T& m) { return m.GetBackFaceCullMode(); });
        t.Method("SetBackFaceLighting", [](T& m, bool v) { m.SetBackFaceLighting(v); });
        t.Method("GetBackFaceLighting", [](const T& m) { return m.GetBackFaceLighting(); });
        t.Method("SetPickMode", [](T& m, bool v) { m.SetPickMode(v); });
        t.Method("GetPickMode", [](const T& m) { return m.GetPickMode(); });
        t.Method("SetTessellation", [](T& m, bool v) { m.SetTessellation(v); });
        t.Method("GetTessellation", [](const T& m) { return m.GetTessellation(); });
        t.Method("SetThickness", [](T& m, float v) { m.SetThickness(v); });
        t.Method("SetRefractionModel", [](T& m, int v) { m.SetRefractionModel(RefractionModel(v)); });
        t.Method("GetRefractionModel", [](const T& m) { return int(m.GetRefractionModel()); });
        t.Method("SetTextureScrollSpeed", [](T& m, float x, float y, float z) { m.SetTextureScrollSpeed(x, y, z); });
        t.Method("GetTextureScrollSpeed", [](const T& m) { return m.GetTextureScrollSpeed(); });
        t.Method("SetDisplacement", Lua::Overload([](T& m, float x, float y) { m.SetDisplacement(x, y); },
                                                  [](T& m, float x) { m.SetDisplacement(x, 0.0f); }));
        t.Method("SetTexture", Lua::Overload([](T& m, Lua::Value tex) { m.SetTexture(SoftCast<Texture>(tex), 0); },
                                             [](T& m, Lua::Value tex, int slot) {
                                                 m.SetTexture(SoftCast<Texture>(tex), Lua::FromOneBased(slot));
                                             }));
        t.Method("GetTexture", [](const T& m, int slot) { return m.GetTexture(Lua::FromOneBased(slot)); });
        t.Method("SetShaderFamily", [](T& m, Lua::Value family) { m.SetShaderFamily(SoftCast<ShaderFamily>(family)); });
        t.Method("GetShaderFamily", [](const T& m) { return m.GetShaderFamily(); });
        t.ReadOnly("textures", [](const T& m) { return Slots(m); });
        t.ReadOnly("texture", [](const T& m) { return Slots(m); });
        t.Method("debug", [](const T& m, Lua::ThisState ts) { return m.debug(ts); });

        Lua::SetGlobal(L, "CreateMaterial", [] { return CreateMaterial(); });
        // Restricted packages stay hidden from scripts' loads.
        Lua::SetGlobal(L, "LoadMaterial", Lua::Overload(
                                              [](const WString& path) {
                                                  ScriptFileAccessScope access;
                                                  return LoadMaterial(path, LOAD_DEFAULT);
                                              },
                                              [](const WString& path, int flags) {
                                                  ScriptFileAccessScope access;
                                                  return LoadMaterial(path, flags);
                                              }));
        for (auto [name, value] : {std::pair{"REFRACTION_SIMPLE", int(REFRACTION_SIMPLE)}, {"REFRACTION_REALISTIC", int(REFRACTION_REALISTIC)},
                                   {"TEXTURE_BASE", int(TEXTURE_BASE)}, {"TEXTURE_NORMAL", int(TEXTURE_NORMAL)},
                                   {"TEXTURE_METALLICROUGHNESS", int(TEXTURE_METALLICROUGHNESS)},
                                   {"TEXTURE_DISPLACEMENT", int(TEXTURE_DISPLACEMENT)}, {"TEXTURE_EMISSION", int(TEXTURE_EMISSION)},
                                   {"TEXTURE_OPACITY", int(TEXTURE_OPACITY)}})
            Lua::SetGlobal(L, name, value);
    }
}
