/*
 * Keeps the main thread's copy of a surface's values and mirrors changes to a counterpart on the
 * rendering thread. A setter whose value the renderer needs stores it and hands it to Send, which
 * queues a call on the counterpart; the value getters read the stored copy and never wait. Reset
 * and Copy go through the same setters, so the counterpart follows them too. LoadMaterial creates
 * a material, gives it its path, has it reset and read, and registers it in the asset cache only
 * after success.
 */
#include "Graphics/Material.h"

#include <algorithm>

#include "Assets/AssetKind.h"
#include "Files/Console.h"
#include "Files/FileSystem.h"
#include "Files/Package.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Graphics/RenderCommandGroup.h"
#include "Graphics/RenderCommands.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/Texture.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderShaderFamily.h"
#include "Render/RenderTexture.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        WString Shown(const WString& path) { return ShownAssetPath(path, CurrentDir()); }

        // One command to the counterpart: the method with a copy of the pointer and the arguments.
        template <class M, class... A> void Send(const std::shared_ptr<Render::RenderMaterial>& twin, M method, A... arguments)
        {
            // The lambda holds its own shared_ptr and argument values, as it runs later on the
            // rendering thread, when the material may have changed again or be gone. get() is
            // there because shared_ptr has no ->* operator.
            QueueRenderCommand([twin, method, arguments...] { (twin.get()->*method)(arguments...); });
        }

        // Exact comparison, with no tolerance: the setters use it to drop a call that changes
        // nothing. A NaN component equals nothing, so a value holding one counts as changed.
        bool Same(const Vec2& a, const Vec2& b) { return a.x == b.x && a.y == b.y; }
        bool Same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
        bool Same(const Vec4& a, const Vec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

        // Runs before the index is cast to std::size_t, where -1 would become a huge offset. The
        // message is a parameter because SetTexture and GetTexture word theirs differently, by the
        // final full stop.
        void CheckSlot(int index, const char* message)
        {
            if (index < 0 || index >= Material::TextureSlots) RuntimeError(message);
        }
    }

    Material::Material() : rendermaterial(std::make_shared<Render::RenderMaterial>())
    {
        Send(rendermaterial, &Render::RenderMaterial::Initialize);
    }

    Material::~Material()
    {
        // The pointer is moved into the command, so this side keeps no reference, and Release
        // comes after the commands queued before it.
        if (rendermaterial)
            QueueRenderCommand([counterpart = std::move(rendermaterial)] { counterpart->Release(); });
        // A material without a path, such as one from CreateMaterial, goes silently.
        if (!pathtext.empty()) Print(u"Deleting material \"" + Shown(pathtext) + u"\"");
    }

    Lua::Table Material::debug(Lua::ThisState ts) const
    {
        Lua::Table table = Asset::debug(ts);
        // The vector has all 32 entries, with null for an empty slot, so positions match the
        // slots.
        table.Set("textures", Lua::AsContainer(std::vector<std::shared_ptr<Texture>>(textures.begin(), textures.end())));
        table.Set("color", color);
        table.Set("transparent", transparent);
        table.Set("emission", emission);
        table.Set("metalness", metalness);
        table.Set("roughness", roughness);
        if (shaderfamily) table.Set("shaderfamily", shaderfamily);
        return table;
    }

    void Material::Refresh() { Send(rendermaterial, &Render::RenderMaterial::Refresh); }
    void Material::Initialize() {}

    void Material::SetColor(float r, float g, float b, float a)
    {
        const Vec4 value(r, g, b, a);
        if (Same(value, color)) return;
        color = value;
        Send(rendermaterial, &Render::RenderMaterial::SetColor, color);
    }
    void Material::SetColor(float r, float g, float b) { SetColor(r, g, b, color.w); }
    void Material::SetColor(const Vec4& c) { SetColor(c.x, c.y, c.z, c.w); }
    Vec4 Material::GetColor() const { return color; }

    void Material::SetEmission(float r, float g, float b)
    {
        // Set ahead of the comparison: a call with the value already stored still counts as the
        // program's choice, and a texture in slot 4 then leaves the emission alone.
        emissionset = true;
        // NaN counts as below 0: the renderer never sees it.
        const Vec3 value(r > 0.0f ? r : 0.0f, g > 0.0f ? g : 0.0f, b > 0.0f ? b : 0.0f);
        if (Same(value, emission)) return;
        emission = value;
        Send(rendermaterial, &Render::RenderMaterial::SetEmission, value.x, value.y, value.z);
    }
    void Material::SetEmission(const Vec3& e) { SetEmission(e.x, e.y, e.z); }
    Vec3 Material::GetEmission() const { return emission; }

// Defines a setter for a plain value: compare, store, send. field is the member, Type the
// argument's type and Command the counterpart's method. With roughness at 1, SetRoughness(1)
// queues nothing and SetRoughness(0.5) queues one command; a NaN never equals the field and is
// sent each time.
#define KORVELUND_MATERIAL_VALUE(Name, field, Type, Command)                                                                \
    void Material::Set##Name(Type value)                                                                                    \
    {                                                                                                                       \
        if (field == value) return;                                                                                         \
        field = value;                                                                                                      \
        Send(rendermaterial, &Render::RenderMaterial::Command, value);                                                      \
    }

    KORVELUND_MATERIAL_VALUE(Metalness, metalness, float, SetMetalness)
    KORVELUND_MATERIAL_VALUE(Roughness, roughness, float, SetRoughness)
    KORVELUND_MATERIAL_VALUE(SpecularWeight, specularweight, float, SetSpecularWeight)
    KORVELUND_MATERIAL_VALUE(BackFaceCullMode, backfaceculling, bool, SetBackFaceCullMode)
    KORVELUND_MATERIAL_VALUE(BackFaceLighting, backfacelighting, bool, SetBackFaceLighting)
    KORVELUND_MATERIAL_VALUE(Directional, directional, bool, SetDirectional)
    KORVELUND_MATERIAL_VALUE(DepthTest, depthtest, bool, SetDepthTest)
    KORVELUND_MATERIAL_VALUE(DepthMask, depthmask, bool, SetDepthMask)
    KORVELUND_MATERIAL_VALUE(Tessellation, tessellation, bool, SetTessellation)
    KORVELUND_MATERIAL_VALUE(VertexEffect, vertexeffect, MaterialVertexEffect, SetVertexEffect)
    KORVELUND_MATERIAL_VALUE(NormalScale, normalscale, float, SetNormalScale)
    KORVELUND_MATERIAL_VALUE(Occlusion, occlusion, float, SetOcclusion)
    KORVELUND_MATERIAL_VALUE(Saturation, saturation, float, SetSaturation)
    KORVELUND_MATERIAL_VALUE(BlendSmoothing, blendsmoothing, float, SetBlendSmoothing)
    KORVELUND_MATERIAL_VALUE(DisplacementBlend, displacementblend, float, SetDisplacementBlend)
#undef KORVELUND_MATERIAL_VALUE

    float Material::GetMetalness() const { return metalness; }
    float Material::GetRoughness() const { return roughness; }
    // Glossiness has no field of its own: 0.25 is stored as roughness 0.75, and 3 is clamped to 1
    // and stored as roughness 0.
    void Material::SetGlossiness(float g) { SetRoughness(1.0f - std::clamp(g, 0.0f, 1.0f)); }
    float Material::GetGlossiness() const { return 1.0f - roughness; }
    float Material::GetSpecularWeight() const { return specularweight; }
    bool Material::GetBackFaceCullMode() const { return backfaceculling; }
    bool Material::GetBackFaceLighting() const { return backfacelighting; }
    bool Material::GetDirectional() const { return directional; }
    bool Material::GetDepthTest() const { return depthtest; }
    bool Material::GetDepthMask() const { return depthmask; }
    bool Material::GetTessellation() const { return tessellation; }
    MaterialVertexEffect Material::GetVertexEffect() const { return vertexeffect; }
    float Material::GetNormalScale() const { return normalscale; }
    float Material::GetOcclusion() const { return occlusion; }
    float Material::GetSaturation() const { return saturation; }
    float Material::GetBlendSmoothing() const { return blendsmoothing; }
    float Material::GetDisplacementBlend() const { return displacementblend; }

    void Material::SetSpecularColor(const Vec3& value)
    {
        if (Same(value, specularcolor)) return;
        specularcolor = value;
        Send(rendermaterial, &Render::RenderMaterial::SetSpecularColor, value);
    }
    Vec3 Material::GetSpecularColor() const { return specularcolor; }

    // Sends two commands, as the shadow depends on the blending. With the shadow switch on, true
    // sends shadow false along with it; going back to false sends shadow true again from the
    // stored switch.
    void Material::SetTransparent(bool value)
    {
        if (value == transparent) return;
        transparent = value;
        Send(rendermaterial, &Render::RenderMaterial::SetTransparent, value);
        // A transparent surface casts no shadow on the render side; the switch keeps its value.
        Send(rendermaterial, &Render::RenderMaterial::SetShadow, value ? false : shadow);
    }
    bool Material::GetTransparent() const { return transparent; }

    void Material::SetAlphaMask(bool value)
    {
        if (value == alphamask) return;
        alphamask = value;
        // One number carries both switch and cutoff, with 0 for no mask. With the cutoff at 0.5,
        // turning the mask on sends 0.5 and turning it off sends 0.
        Send(rendermaterial, &Render::RenderMaterial::SetAlphaMask, value ? alphacutoff : 0.0f);
    }
    bool Material::GetAlphaMask() const { return alphamask; }

    void Material::SetAlphaCutoff(float value)
    {
        if (value == alphacutoff) return;
        alphacutoff = value;
        // Without the mask the cutoff is only stored, and SetAlphaMask(true) sends it later.
        // Sending it here would turn masking on.
        if (alphamask) Send(rendermaterial, &Render::RenderMaterial::SetAlphaMask, value);
    }
    float Material::GetAlphaCutoff() const { return alphacutoff; }

    void Material::SetShadow(bool value)
    {
        shadow = value;
        Send(rendermaterial, &Render::RenderMaterial::SetShadow, value);
    }
    bool Material::GetShadow() const { return shadow; }

    void Material::SetPickMode(bool value) { pickmode = value; }
    bool Material::GetPickMode() const { return pickmode; }
    void Material::SetIntValue(int value) { intvalue = value; }
    int Material::GetIntValue() const { return intvalue; }

    void Material::SetRefractionModel(RefractionModel value)
    {
        if (value == refractionmodel) return;
        refractionmodel = value;
        Send(rendermaterial, &Render::RenderMaterial::SetRefractionModel, int(value));
    }
    RefractionModel Material::GetRefractionModel() const { return refractionmodel; }

    void Material::SetThickness(float value)
    {
        // Clamped before the comparison, so -1 on a thickness of 0 is no change and queues
        // nothing.
        value = std::max(value, 0.0f);
        if (value == thickness) return;
        thickness = value;
        Send(rendermaterial, &Render::RenderMaterial::SetThickness, value);
    }
    float Material::GetThickness() const { return thickness; }

    void Material::SetDisplacement(float scale, float offset)
    {
        const Vec2 value(scale, offset);
        if (Same(value, displacement)) return;
        displacement = value;
        Send(rendermaterial, &Render::RenderMaterial::SetDisplacement, value);
    }
    Vec2 Material::GetDisplacement() const { return displacement; }

    void Material::SetTextureScrollSpeed(float x, float y, float z)
    {
        const Vec3 value(x, y, z);
        if (Same(value, texturescroll)) return;
        texturescroll = value;
        Send(rendermaterial, &Render::RenderMaterial::SetTextureScrollSpeed, x, y, z);
    }
    Vec3 Material::GetTextureScrollSpeed() const { return texturescroll; }

    void Material::SetShaderFamily(std::shared_ptr<ShaderFamily> family)
    {
        if (family == shaderfamily) return;
        shaderfamily = std::move(family);
        // The renderer gets the family's own counterpart, not the main-side object; without a
        // family it gets a null pointer.
        std::shared_ptr<Render::RenderShaderFamily> counterpart;
        if (shaderfamily) counterpart = shaderfamily->GetRenderFamily();
        Send(rendermaterial, &Render::RenderMaterial::SetShaderFamily, counterpart);
    }
    std::shared_ptr<ShaderFamily> Material::GetShaderFamily() const { return shaderfamily; }

    void Material::SetTexture(std::shared_ptr<Texture> value, int index)
    {
        CheckSlot(index, "Texture index out of range");
        auto& slot = textures[std::size_t(index)];
        if (slot == value) return;
        slot = std::move(value);
        const bool present = slot != nullptr;
        // index counts from 0 here, so 4 is TEXTURE_EMISSION, whose script number is 5.
        if (index == 4 && !emissionset)
        {
            const float t = present ? 1.0f : 0.0f;
            SetEmission(t, t, t);
            // SetEmission has just marked the value as the program's; that is undone, since this
            // one came from the texture. Otherwise emptying the slot would leave the emission at
            // 1.
            emissionset = false;
        }
        std::shared_ptr<Render::RenderTexture> counterpart;
        if (present) counterpart = slot->GetRenderTexture();
        Send(rendermaterial, &Render::RenderMaterial::SetTexture, counterpart, index);
        if (present) slot->users.insert(As<Material>());
        // Terrains that take the material as a layer enter terrainusers and are told here of
        // a change, once they exist; drop the ones that are gone.
        std::erase_if(terrainusers, [](const std::weak_ptr<Object>& t) { return t.expired(); });
    }

    std::shared_ptr<Texture> Material::GetTexture(int index) const
    {
        CheckSlot(index, "Texture index out of range.");
        return textures[std::size_t(index)];
    }

    iVec3 Material::GetTextureSize() const
    {
        for (const auto& t : textures)
            if (t) return t->size;
        return iVec3(1024, 1024, 1);
    }

    Vec3 Material::GetInverseScale() const { return Vec3(1.0f, 1.0f, 1.0f); }

    int Material::GetRenderMaterialId() const { return rendermaterial->GetRenderMaterialId(); }

    // Works through the setters, so the counterpart follows. The slots are emptied first: taking a
    // texture out of slot 4 may set the emission, and SetEmission further down then has the last
    // word. The values differ in part from those of a new material: displacement is (0.05, -0.025)
    // here and (0, 0) after construction.
    void Material::Reset()
    {
        for (int i = 0; i < TextureSlots; ++i) SetTexture(nullptr, i);
        SetDisplacementBlend(1.0f);
        SetBlendSmoothing(0.5f);
        SetColor(1.0f, 1.0f, 1.0f, 1.0f);
        SetTransparent(false);
        SetDirectional(true);
        SetRoughness(1.0f);
        SetMetalness(0.0f);
        SetEmission(0.0f, 0.0f, 0.0f);
        SetDisplacement(0.05f, -0.025f);
        SetPickMode(true);
        SetThickness(0.25f);
        SetShaderFamily(LoadDefaultShaderFamily());
        SetShadow(true);
    }

    // The copy is a separate material with its own counterpart and no path; it shares the Texture
    // and ShaderFamily objects through their shared pointers.
    std::shared_ptr<Asset> Material::Copy()
    {
        auto copy = std::make_shared<Material>();
        copy->Initialize();
        for (int i = 0; i < TextureSlots; ++i) copy->SetTexture(textures[std::size_t(i)], i);
        copy->SetShaderFamily(shaderfamily);
        copy->SetColor(color);
        // Has to follow the textures: one in slot 4 has just turned the copy's emission to 1, and
        // this puts the source's value in its place.
        copy->SetEmission(emission);
        copy->SetMetalness(metalness);
        copy->SetRoughness(roughness);
        copy->properties = properties;
        return copy;
    }

    // Returns false with the material already reset when there is nothing to read or the file
    // cannot be opened, so a failed reload does not bring the old values back.
    bool Material::Reload(int flags)
    {
        // Textures the file names again stay alive in the cache and are reused.
        const auto kept = textures;
        // Drops all 32 slots, so kept has to be taken before it and live until Load has returned.
        Reset();
        // A memory stream has no path and is read all the same.
        if (pathtext.empty() && !loadingstream) return false;
        std::int64_t t = 0;
        auto stream = loadingstream ? loadingstream : ReadFile(pathtext, t);
        if (!stream) return false;
        // ReadFile was not called for a loading stream, so the time comes from the file at its
        // path; a stream without a path leaves 0.
        if (loadingstream && !pathtext.empty()) t = FileTime(pathtext);
        filetime = t;
        // Also when the load raises.
        struct Done
        {
            bool& flag;
            ~Done() { flag = false; }
        } done{resetforload};
        resetforload = true;
        return Load(stream, flags);
    }

    std::shared_ptr<Material> CreateMaterial() { return std::make_shared<Material>(); }

    std::shared_ptr<Material> LoadMaterial(const WString& path, int flags)
    {
        if (path.empty()) return nullptr;
        const WString real = AssetFilePath(path);
        if (real.empty()) return nullptr;
        // An unmanaged load neither looks in the cache nor registers, so each call gives a
        // material of its own.
        const bool managed = (flags & LOAD_UNMANAGED) == 0;
        // Only the cache needs the key.
        const WString key = managed ? AssetFileKey(real) : WString();
        if (managed)
            if (auto cached = FindCachedAssetByKey(key)) return std::dynamic_pointer_cast<Material>(cached);
        if ((flags & LOAD_QUIET) == 0) Print(u"Loading material \"" + Shown(real) + u"\"");
        // What the load sends the counterpart reaches the rendering thread as one command.
        RenderCommandGroup group;
        // Declared after group and so destroyed before it: when the load fails, the Release of
        // this material still falls within the group.
        auto material = std::make_shared<Material>();
        material->Initialize();
        // Comes before Reload, which returns false when it finds neither a path nor a loading
        // stream.
        material->SetPath(real);
        bool loaded = false;
        try
        {
            loaded = material->Reload(flags);
        }
        catch (const std::exception& e)
        {
            // A file that makes a reader raise fails its own load only.
            Print(std::string("Error: ") + e.what());
        }
        if (!loaded)
        {
            if ((flags & LOAD_QUIET) == 0) Print(u"Error: Failed to load material \"" + Shown(real) + u"\".");
            // Clears the path so that the destructor prints no deletion line for a material that
            // was never handed out.
            material->SetPath(WString());
            return nullptr;
        }
        // Registered only now, so a material whose load failed is never found in the cache.
        if (managed) material->RegisterAs(key);
        return material;
    }

    std::shared_ptr<Material> LoadMaterial(std::shared_ptr<Stream> stream, int flags)
    {
        if (!stream) return nullptr;
        RenderCommandGroup group;
        auto material = std::make_shared<Material>();
        material->SetPath(stream->path, stream->origin);
        bool loaded = false;
        try
        {
            loaded = material->ReloadFrom(stream, flags);
        }
        catch (const std::exception& e)
        {
            Print(std::string("Error: ") + e.what());
        }
        if (!loaded)
        {
            if ((flags & LOAD_QUIET) == 0) Print(u"Error: Failed to load material \"" + RelativePath(stream->path) + u"\"");
            // Lets go of textures and values that a broken load may have applied before it
            // stopped.
            material->Reset();
            material->SetPath(WString());
            return nullptr;
        }
        // A stream without a path (memory) has no key to be found by.
        if ((flags & LOAD_UNMANAGED) == 0 && !material->path.empty()) material->Register();
        return material;
    }
}
