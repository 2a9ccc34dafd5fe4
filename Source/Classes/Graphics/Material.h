// The surface description meshes, sprites and tiles point to: colour and physically based
// values, 32 texture slots, a shader family and the blending, culling and shadow switches. It
// lives on the main thread; each change that the renderer needs is queued, in call order, as
// one command to its rendering-thread counterpart (Render::RenderMaterial).
#pragma once
#include <array>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Assets/Asset.h"
#include "Math/Vec2.h"
#include "Math/Vec3.h"
#include "Math/Vec4.h"
#include "Math/iVec3.h"

struct lua_State;

namespace Korvelund
{
    class ShaderFamily;
    class Stream;
    struct MaterialFields;
    class Texture;
    namespace Render
    {
        class RenderMaterial;
    }

    enum RefractionModel : int
    {
        REFRACTION_REALISTIC = 0,
        REFRACTION_SIMPLE = 1,
    };

    // A code handed through to the renderer; 0 is no effect.
    using MaterialVertexEffect = int;

    // Script slot numbers (1-based) of the fixed texture slots.
    enum TextureSlot : int
    {
        TEXTURE_BASE = 1,
        TEXTURE_NORMAL = 2,
        TEXTURE_METALLICROUGHNESS = 3,
        TEXTURE_DISPLACEMENT = 4,
        TEXTURE_EMISSION = 5,
        TEXTURE_OPACITY = 6,
    };

    class Material : public Asset
    {
    public:
        static constexpr int TextureSlots = 32;

        // The created values and a counterpart, whose Initialize is queued.
        Material();
        // Queues the counterpart's Release; "Deleting material" when it has a path.
        ~Material() override;

        // Asset's table plus "textures", "color", "transparent", "emission", "metalness",
        // "roughness" and "shaderfamily".
        Lua::Table debug(Lua::ThisState ts) const override;

        // Empties the slots and restores the values a load starts from, with "Shaders/PBR.fam".
        void Reset() override;
        // Reset, then the path (or the loading stream) read again.
        bool Reload(int flags) override;
        // A JSON material file, else the engine's material loaders, else plug-ins.
        bool Load(std::shared_ptr<Stream> stream, int flags) override;
        // Textures, family, colour, emission, metalness, roughness and properties only.
        std::shared_ptr<Asset> Copy() override;
        // The JSON text, then a 0 byte and the binary block when there is one. The target is
        // replaced only once everything was written.
        bool Save(const WString& path, int flags) override;

        // Applies a "material" object; block is null without a binary block, base the file's
        // path for "./" paths. A wrong type inside an array raises nlohmann's type error.
        virtual bool LoadJson(nlohmann::json& material, std::shared_ptr<Stream> block, int flags, const WString& base);
        // Fills a "material" object for the file at path; textures read from inside a material
        // file are appended to the block as DDS data.
        virtual bool SaveJson(nlohmann::json& material, std::shared_ptr<Stream> block, int flags, const WString& path);

        // Queues the counterpart's Refresh.
        virtual void Refresh();
        // Nothing; called once after creation by CreateMaterial, LoadMaterial(path) and Copy.
        virtual void Initialize();

        virtual void SetColor(float r, float g, float b, float a);
        // Keeps alpha.
        virtual void SetColor(float r, float g, float b);
        virtual void SetColor(const Vec4& color);
        virtual Vec4 GetColor() const;
        // Negative components store 0; marks the emission as set by the program.
        virtual void SetEmission(float r, float g, float b);
        virtual void SetEmission(const Vec3& emission);
        virtual Vec3 GetEmission() const;
        virtual void SetMetalness(float metalness);
        virtual float GetMetalness() const;
        virtual void SetRoughness(float roughness);
        virtual float GetRoughness() const;
        // Roughness 1 - clamp(g, 0, 1).
        virtual void SetGlossiness(float glossiness);
        virtual float GetGlossiness() const;
        virtual void SetSpecularColor(const Vec3& color);
        virtual Vec3 GetSpecularColor() const;
        virtual void SetSpecularWeight(float weight);
        virtual float GetSpecularWeight() const;
        // Also sends the shadow the renderer sees: none while transparent.
        virtual void SetTransparent(bool transparent);
        virtual bool GetTransparent() const;
        virtual void SetAlphaMask(bool mask);
        virtual bool GetAlphaMask() const;
        virtual void SetAlphaCutoff(float cutoff);
        virtual float GetAlphaCutoff() const;
        // Sent every time.
        virtual void SetShadow(bool shadow);
        virtual bool GetShadow() const;
        virtual void SetBackFaceCullMode(bool cull);
        virtual bool GetBackFaceCullMode() const;
        virtual void SetBackFaceLighting(bool lit);
        virtual bool GetBackFaceLighting() const;
        // Main side only.
        virtual void SetPickMode(bool pickable);
        virtual bool GetPickMode() const;
        virtual void SetDirectional(bool directional);
        virtual bool GetDirectional() const;
        virtual void SetDepthTest(bool test);
        virtual bool GetDepthTest() const;
        virtual void SetDepthMask(bool mask);
        virtual bool GetDepthMask() const;
        virtual void SetTessellation(bool tessellation);
        virtual bool GetTessellation() const;
        virtual void SetVertexEffect(MaterialVertexEffect effect);
        virtual MaterialVertexEffect GetVertexEffect() const;
        virtual void SetRefractionModel(RefractionModel model);
        virtual RefractionModel GetRefractionModel() const;
        // Below 0 stores 0.
        virtual void SetThickness(float thickness);
        virtual float GetThickness() const;
        virtual void SetNormalScale(float scale);
        virtual float GetNormalScale() const;
        virtual void SetOcclusion(float occlusion);
        virtual float GetOcclusion() const;
        virtual void SetSaturation(float saturation);
        virtual float GetSaturation() const;
        virtual void SetBlendSmoothing(float smoothing);
        virtual float GetBlendSmoothing() const;
        virtual void SetDisplacementBlend(float blend);
        virtual float GetDisplacementBlend() const;
        virtual void SetDisplacement(float scale, float offset);
        virtual Vec2 GetDisplacement() const;
        virtual void SetTextureScrollSpeed(float x, float y, float z);
        virtual Vec3 GetTextureScrollSpeed() const;
        // Main side only.
        virtual void SetIntValue(int value);
        virtual int GetIntValue() const;
        virtual void SetShaderFamily(std::shared_ptr<ShaderFamily> family);
        virtual std::shared_ptr<ShaderFamily> GetShaderFamily() const;
        // Slots 0-31, else "Texture index out of range". An emission texture in slot 4 turns
        // the emission on (and off again when it leaves) until the program sets it.
        virtual void SetTexture(std::shared_ptr<Texture> texture, int index);
        // "Texture index out of range." outside 0-31.
        virtual std::shared_ptr<Texture> GetTexture(int index) const;
        // The base level of the texture in the lowest occupied slot; (1024, 1024, 1) without one.
        virtual iVec3 GetTextureSize() const;
        virtual Vec3 GetInverseScale() const;
        // The counterpart's record index (-1 until the renderer gives one); any thread.
        virtual int GetRenderMaterialId() const;

        const std::shared_ptr<Render::RenderMaterial>& GetRenderMaterial() const { return rendermaterial; }
        const std::array<std::shared_ptr<Texture>, TextureSlots>& GetTextures() const { return textures; }

        // "MaterialClass", CreateMaterial, LoadMaterial and the REFRACTION_ and TEXTURE_ slot
        // constants.
        static void BindClass(lua_State* L);

        // The terrains that use the material as a layer, by owner; read by SetTexture.
        std::set<std::weak_ptr<Object>, std::owner_less<std::weak_ptr<Object>>> terrainusers;

    private:
        // Load below a plug-in's reply: no plug-in is asked again.
        bool LoadFrom(std::shared_ptr<Stream> stream, int flags, bool askplugins);
        // LoadJson's work on members read from a document or straight from the text.
        bool ApplyFields(const MaterialFields& fields, std::shared_ptr<Stream> block, int flags, const WString& base);
        // The members SaveJson writes, by key, for the file at the absolute path (or none);
        // a null value removes its key.
        bool SavedMembers(std::vector<std::pair<std::string, nlohmann::json>>& members, const std::shared_ptr<Stream>& block,
                          const WString& path);

        Vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
        Vec3 emission{0.0f, 0.0f, 0.0f};
        bool emissionset = false;
        float metalness = 0.0f;
        float roughness = 1.0f;
        Vec3 specularcolor{1.0f, 1.0f, 1.0f};
        float specularweight = 1.0f;
        bool transparent = false;
        bool alphamask = false;
        float alphacutoff = 0.5f;
        bool shadow = true;
        bool backfaceculling = true;
        bool backfacelighting = false;
        bool pickmode = true;
        bool directional = true;
        bool depthtest = true;
        bool depthmask = true;
        bool tessellation = false;
        MaterialVertexEffect vertexeffect = 0;
        RefractionModel refractionmodel = REFRACTION_REALISTIC;
        float thickness = 0.25f;
        float normalscale = 1.0f;
        float occlusion = 0.0f;
        float saturation = 1.0f;
        float blendsmoothing = 0.5f;
        float displacementblend = 1.0f;
        Vec2 displacement{0.0f, 0.0f};
        Vec3 texturescroll{0.0f, 0.0f, 0.0f};
        int intvalue = 2;
        std::shared_ptr<ShaderFamily> shaderfamily;
        std::array<std::shared_ptr<Texture>, TextureSlots> textures;
        std::shared_ptr<Render::RenderMaterial> rendermaterial;
        // Reload has just reset the material: its load does not reset it again.
        bool resetforload = false;
    };

    // A material with the created values, no family and no path; not cached.
    std::shared_ptr<Material> CreateMaterial();
    // Through the asset cache unless LOAD_UNMANAGED; null for a path cached as another kind.
    std::shared_ptr<Material> LoadMaterial(const WString& path, int flags = LOAD_DEFAULT);
    // From an open stream; cached under the stream's path unless it has none or LOAD_UNMANAGED.
    std::shared_ptr<Material> LoadMaterial(std::shared_ptr<Stream> stream, int flags);
}
