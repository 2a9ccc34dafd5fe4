// "MaterialClass", CreateMaterial, LoadMaterial and the refraction and texture slot constants.
// Texture slots count from 1 in scripts; an object of the wrong kind given as a texture or a
// shader family counts as none.
#include "Files/FileSystem.h"
#include "Graphics/Material.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/Texture.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // The fourth string, where present, is the prefix of the constants an entry takes or
        // returns, such as REFRACTION_. Defaults and limits quoted here are kept by Material
        // itself; the lambdas below pass numbers on as they come, so a changed limit has to be
        // corrected in this text by hand.
        const Lua::ApiDoc docs[] = {
            {"MaterialClass.SetColor", "r, g, b [, a] | color",
             "Sets the base colour (components 0 to 1, default white); the three-number form keeps alpha."},
            {"MaterialClass.GetColor", "",
             "The base colour as a `Vec4` (r, g, b, a)."},
            {"MaterialClass.SetEmission", "r, g, b | emission",
             "Sets the emitted colour (default black); negative components store 0. Once set, an emission texture no longer switches the emission on and off."},
            {"MaterialClass.GetEmission", "",
             "The emitted colour as a `Vec3`."},
            {"MaterialClass.SetMetalness", "metalness",
             "Sets the metalness, 0 (default) to 1."},
            {"MaterialClass.GetMetalness", "",
             "The metalness."},
            {"MaterialClass.SetRoughness", "roughness",
             "Sets the roughness, 0 to 1 (default 1)."},
            {"MaterialClass.GetRoughness", "",
             "The roughness."},
            {"MaterialClass.SetGlossiness", "glossiness",
             "Sets the roughness to 1 minus the glossiness clamped to 0 to 1."},
            {"MaterialClass.GetGlossiness", "",
             "1 minus the roughness."},
            {"MaterialClass.SetSpecularColor", "color",
             "Sets the specular colour (a `Vec3`, default white)."},
            {"MaterialClass.GetSpecularColor", "",
             "The specular colour as a `Vec3`."},
            {"MaterialClass.SetSpecularWeight", "weight",
             "Sets the weight of the specular reflection (default 1)."},
            {"MaterialClass.GetSpecularWeight", "",
             "The specular weight."},
            {"MaterialClass.SetTransparent", "transparent",
             "Switches alpha blending on or off (default off); a transparent material casts no shadow while the shadow switch keeps its value."},
            {"MaterialClass.GetTransparent", "",
             "True when the material is blended."},
            {"MaterialClass.SetAlphaMask", "mask",
             "Switches alpha masking on or off (default off): pixels whose alpha is below the cutoff (0.5 unless the material file sets another) are discarded."},
            {"MaterialClass.GetAlphaMask", "",
             "True when alpha masking is on."},
            {"MaterialClass.SetShadow", "shadow",
             "Switches whether surfaces of the material cast shadows (default on)."},
            {"MaterialClass.GetShadow", "",
             "The shadow switch (true also while transparency keeps the shadow from being drawn)."},
            {"MaterialClass.SetBackFaceCullMode", "cull",
             "Switches culling of back faces on or off (default on; off draws both sides)."},
            {"MaterialClass.GetBackFaceCullMode", "",
             "True when back faces are culled."},
            {"MaterialClass.SetBackFaceLighting", "lit",
             "Switches lighting of back faces on or off (default off)."},
            {"MaterialClass.GetBackFaceLighting", "",
             "True when back faces are lit."},
            {"MaterialClass.SetPickMode", "pickable",
             "Stores whether surfaces of the material are meant to be pickable (default on) and saves it with the material; picks do not read it."},
            {"MaterialClass.GetPickMode", "",
             "The stored pick switch."},
            {"MaterialClass.SetTessellation", "tessellation",
             "Switches hardware tessellation of meshes with the material on or off (default off)."},
            {"MaterialClass.GetTessellation", "",
             "True when tessellation is on."},
            {"MaterialClass.SetThickness", "thickness",
             "Sets the thickness refraction uses (default 0.25); below 0 stores 0."},
            {"MaterialClass.SetRefractionModel", "model",
             "Sets how transparent surfaces refract (default `REFRACTION_REALISTIC`).", "REFRACTION_"},
            {"MaterialClass.GetRefractionModel", "",
             "The refraction model.", "REFRACTION_"},
            {"MaterialClass.SetTextureScrollSpeed", "x, y, z",
             "Sets how fast the texture coordinates scroll along each axis (default 0, 0, 0)."},
            {"MaterialClass.GetTextureScrollSpeed", "",
             "The texture scroll speed as a `Vec3`."},
            {"MaterialClass.SetDisplacement", "scale [, offset]",
             "Sets the displacement map's scale and offset (offset default 0; a created material has 0, 0, a loaded one starts at 0.05, -0.025)."},
            {"MaterialClass.SetTexture", "texture [, slot]",
             "Puts a texture into a slot, 1 to 32 (default 1, `TEXTURE_BASE`); nil or an object that is not a texture empties the slot. A slot out of range raises \"Texture index out of range\"."},
            {"MaterialClass.GetTexture", "slot",
             "The texture in a slot (1 to 32), or nil when it is empty; a slot out of range raises \"Texture index out of range.\"."},
            {"MaterialClass.SetShaderFamily", "family",
             "Sets the shader family the material draws with; nil or an object that is not a shader family sets none (the renderer's default)."},
            {"MaterialClass.GetShaderFamily", "",
             "The shader family, or nil."},
            {"MaterialClass.textures", "",
             "A read-only view of the 32 texture slots, indexed from 1; an empty slot reads nil."},
            {"MaterialClass.texture", "",
             "The same view as `textures`."},
            {"CreateMaterial", "",
             "A new material with the created values (white, roughness 1, no textures, no shader family), not cached and without a path."},
            {"LoadMaterial", "path [, flags]",
             "Loads a material file (the engine's JSON material or a format a loader or plug-in reads) through the cache unless `LOAD_UNMANAGED`; a path cached as another kind gives nil. Nil with \"Error: Failed to load material\" (and the cause) unless `LOAD_QUIET` when it cannot be loaded.", "LOAD_"},
        };
        const Lua::ApiDocs registered{docs};
    }
    namespace
    {
        // Turns whatever a script passed into a pointer of the wanted kind, or null. SetTexture
        // and SetShaderFamily rely on the null to empty the slot or drop the family instead of
        // raising an error.
        template <class T> std::shared_ptr<T> SoftCast(const Lua::Value& v)
        {
            // Has to come before As, which is then asked only for a type the value is known to
            // hold. A number or a string ends here.
            if (!v.Is<std::shared_ptr<Object>>()) return nullptr;
            // The cast checks the real type of the object and shares its ownership. A material
            // passed as a texture is an Object, so it gets past the test above, but it is no
            // Texture and becomes null here.
            return std::dynamic_pointer_cast<T>(v.As<std::shared_ptr<Object>>());
        }

        // Backs both the textures and the texture property. The result is a snapshot: a script
        // that keeps it in a variable does not see a later SetTexture, and changing it could not
        // reach the material.
        auto Slots(const Material& m)
        {
            // Named once so that begin and end below come from the same container, whether
            // GetTextures returns a reference or a temporary.
            const auto& t = m.GetTextures();
            // The vector holds its own shared pointers, so a texture stays alive while a script
            // keeps the list, even after its slot has been emptied. Empty slots are copied as null
            // pointers, which keeps the positions: slot 5 stays the fifth element.
            return Lua::AsContainer(std::vector<std::shared_ptr<Texture>>(t.begin(), t.end()));
        }
    }

    // Wraps the material's methods in thin lambdas: getters take a const reference, setters a
    // mutable one. Nothing is stored or clamped on the way. What is done here is choosing an
    // overload, turning enums into integers and back, shifting texture slots, and testing objects
    // with SoftCast.
    void Material::BindClass(lua_State* L)
    {
        using T = Material;
        auto t = Lua::Class<Material>(L, "MaterialClass", Lua::Bases<Asset, Object>());
        // The three-number form calls the three-number SetColor instead of filling in an alpha of
        // 1, which is what lets the material keep the alpha it has. Icons differ: their
        // three-number form sets alpha to 1.
        t.Method("SetColor", Lua::Overload([](T& m, float r, float g, float b, float a) { m.SetColor(r, g, b, a); },
                                           [](T& m, float r, float g, float b) { m.SetColor(r, g, b); },
                                           [](T& m, const Vec4& c) { m.SetColor(c); }));
        t.Method("GetColor", [](const T& m) { return m.GetColor(); });
        // Three numbers and a Vec3 reach separate overloads of Material, so a change to how
        // emission is stored has to hold for both.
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
        // Scripts hold the model as a plain integer, one of the REFRACTION_ constants registered
        // at the end, so it is cast to the enum on the way in and back to int on the way out. A
        // script can therefore compare the getter's result with the constants directly.
        t.Method("SetRefractionModel", [](T& m, int v) { m.SetRefractionModel(RefractionModel(v)); });
        t.Method("GetRefractionModel", [](const T& m) { return int(m.GetRefractionModel()); });
        t.Method("SetTextureScrollSpeed", [](T& m, float x, float y, float z) { m.SetTextureScrollSpeed(x, y, z); });
        t.Method("GetTextureScrollSpeed", [](const T& m) { return m.GetTextureScrollSpeed(); });
        // The short form resets the offset and does not keep it. On a loaded material that starts
        // at 0.05, -0.025, a call with 0.1 leaves 0.1, 0.
        t.Method("SetDisplacement", Lua::Overload([](T& m, float x, float y) { m.SetDisplacement(x, y); },
                                                  [](T& m, float x) { m.SetDisplacement(x, 0.0f); }));
        // The texture is taken as a Lua::Value, so a value of another type still reaches SoftCast
        // and is judged there, not by the parameter's type. The form without a slot writes index
        // 0, which is slot 1.
        t.Method("SetTexture", Lua::Overload([](T& m, Lua::Value tex) { m.SetTexture(SoftCast<Texture>(tex), 0); },
                                             [](T& m, Lua::Value tex, int slot) {
                                                 // Slot 1 becomes index 0 and slot 32 becomes index
                                                 // 31, the last of the 32. The TEXTURE_ constants
                                                 // registered below go through the same shift.
                                                 m.SetTexture(SoftCast<Texture>(tex), Lua::FromOneBased(slot));
                                             }));
        // The slot has no default here, unlike in SetTexture, so a script that wants the base
        // texture has to pass 1 or TEXTURE_BASE.
        t.Method("GetTexture", [](const T& m, int slot) { return m.GetTexture(Lua::FromOneBased(slot)); });
        // Reads its argument as SetTexture does: a texture passed by mistake becomes null, and the
        // material is left without a family of its own.
        t.Method("SetShaderFamily", [](T& m, Lua::Value family) { m.SetShaderFamily(SoftCast<ShaderFamily>(family)); });
        t.Method("GetShaderFamily", [](const T& m) { return m.GetShaderFamily(); });
        // Each read builds a new list of 32 pointers. A loop that reads m.textures[i] for 32 slots
        // copies the whole list 32 times, so it is cheaper to read the property once before the
        // loop.
        t.ReadOnly("textures", [](const T& m) { return Slots(m); });
        // The same call under a second name. Both have to stay in step, and m.texture gives the
        // whole list, not the first texture.
        t.ReadOnly("texture", [](const T& m) { return Slots(m); });
        // ThisState brings the Lua state of the caller, which debug needs to build its table in;
        // scripts do not pass it themselves.
        t.Method("debug", [](const T& m, Lua::ThisState ts) { return m.debug(ts); });

        Lua::SetGlobal(L, "CreateMaterial", [] { return CreateMaterial(); });
        // Restricted packages stay hidden from scripts' loads.
        Lua::SetGlobal(L, "LoadMaterial", Lua::Overload(
                                              [](const WString& path) {
                                                  // Declared before the load so that it is still alive
                                                  // while LoadMaterial runs; the return value is
                                                  // computed first and the scope ends after it.
                                                  ScriptFileAccessScope access;
                                                  return LoadMaterial(path, LOAD_DEFAULT);
                                              },
                                              [](const WString& path, int flags) {
                                                  // The form with flags needs a scope of its own,
                                                  // since the two lambdas do not call each other.
                                                  ScriptFileAccessScope access;
                                                  return LoadMaterial(path, flags);
                                              }));
        // Naming std::pair in the first entry gives the list its element type, which the bare
        // braces after it then take on. The int casts let both enums share that type. TEXTURE_BASE
        // is slot 1 in the descriptions above, so the values go out unshifted: the enum has to
        // count from 1, or SetTexture with a constant would hit the neighbouring slot.
        for (auto [name, value] : {std::pair{"REFRACTION_SIMPLE", int(REFRACTION_SIMPLE)}, {"REFRACTION_REALISTIC", int(REFRACTION_REALISTIC)},
                                   {"TEXTURE_BASE", int(TEXTURE_BASE)}, {"TEXTURE_NORMAL", int(TEXTURE_NORMAL)},
                                   {"TEXTURE_METALLICROUGHNESS", int(TEXTURE_METALLICROUGHNESS)},
                                   {"TEXTURE_DISPLACEMENT", int(TEXTURE_DISPLACEMENT)}, {"TEXTURE_EMISSION", int(TEXTURE_EMISSION)},
                                   {"TEXTURE_OPACITY", int(TEXTURE_OPACITY)}})
            Lua::SetGlobal(L, name, value);
    }
}
