/*
 * Keeps a material's GPU record and pipeline settings on the rendering thread and passes changes
 * on to the record store and to a twin in the culling layer. Setters typically edit the record
 * block or the settings and call Invalidate, which flushes at once, or at the end of the outermost
 * Batch if one is open on this thread. Flush uploads the whole block under the material's index
 * and queues a copy of the settings for the twin. Initialize has to come first, since it obtains
 * the index and the twin; Release gives the index back. Shader lookups at the end turn draw
 * parameters into a block and column of the shader family.
 */
#include "Render/RenderMaterial.h"

#include <Imath/half.h>
#include <utility>
#include <vector>

#include "Engine/IDSystem.h"
#include "Render/CullingMaterialLink.h"
#include "Render/Device.h"
#include "Render/Record.h"
#include "Render/RenderShaderFamily.h"
#include "Render/RenderTexture.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Render
{
    namespace
    {
        // TEXTURE_BC5 and the engine's 8-bit alpha-only format.
        constexpr int FormatBC5 = 141;
        constexpr int FormatAlpha8 = -1004;

        // Gives the 16 bits of a half float for the packed record fields, so 1.0 becomes 0x3C00.
        // Precision drops to about three decimal digits, and values beyond the half range (about
        // 65504) become infinity.
        std::uint16_t Half(float value) { return Imath::half(value).bits(); }

        // The length of the list alone decides how many floats are written; the destination must
        // have room for that many.
        void Store(float* destination, std::initializer_list<float> values)
        {
            for (float v : values) *destination++ = v;
        }

        // The block of a kind: tessellated kinds 1-4 take blocks 1-4; otherwise kind 4 takes
        // block 4 and every other kind block 1. A family keeps blocks 1, 3 and 4 (its
        // primitives); -1 for none.
        int Block(int kind, bool tessellated)
        {
            // A tessellated kind outside 1-4 has no block, and Lookup answers the -1 with a null
            // shader.
            if (tessellated) return kind >= 1 && kind <= 4 ? kind : -1;
            return kind == 4 ? 4 : 1;
        }

        // Takes a column apart into its three digits: 22 gives transparency 22 / 8 = 2, dynamic
        // (22 / 4) % 2 = 1 and fragment 22 % 4 = 2. The limit of 24 is 3 × 2 × 4 combinations; a
        // and b are passed on unchecked.
        std::shared_ptr<RenderShader> Lookup(const RenderShaderFamily& family, bool mask, int block, int a, int b, int c)
        {
            if (block < 0 || c < 0 || c >= 24) return nullptr;
            // Column c = 8 × transparency + 4 × dynamic + fragment.
            return family.GetShader(mask, block, a, b, c / 8, (c / 4) % 2, c % 4);
        }
    }

    namespace
    {
        // The materials a batch on this thread has yet to flush.
        thread_local std::vector<RenderMaterial*>* deferred = nullptr;
    }

    // Batches nest: the first one on a thread makes the list, and inner ones find it there and
    // join it, so their materials wait for the outermost to end.
    RenderMaterial::Batch::Batch() : outermost(deferred == nullptr)
    {
        if (outermost) deferred = new std::vector<RenderMaterial*>();
    }

    RenderMaterial::Batch::~Batch()
    {
        if (!outermost) return;
        std::unique_ptr<std::vector<RenderMaterial*>> materials(deferred);
        // The list is detached before flushing, so that an Invalidate arriving meanwhile flushes
        // directly instead of growing the vector being walked.
        deferred = nullptr;
        for (auto* material : *materials) material->Flush();
    }

    RenderMaterial::RenderMaterial() = default;

    RenderMaterial::~RenderMaterial()
    {
        // The batch list holds raw pointers, so a material that dies while still pending must take
        // itself out before the batch walks the list.
        if (invalidated && deferred) std::erase(*deferred, this);
        // A material dropped without Release still gives its index back.
        if (index.load() != -1)
            if (auto* m = RenderingThreadManager::Instance(); m && m->materialids) m->materialids->Free(index.load());
    }

    // The material must already be owned by a shared pointer, because the twin is given one
    // through SharedFromThis. An index obtained earlier is kept if this runs again.
    void RenderMaterial::Initialize()
    {
        Detail::Record(this, "RenderMaterial::Initialize");
        auto* m = RenderingThreadManager::Instance();
        if (index.load() == -1 && m && m->materialids) index.store(m->materialids->Allocate(), std::memory_order_release);
        if (m && m->makecullingmaterial) cullingmaterial = m->makecullingmaterial();
        if (cullingmaterial)
        {
            cullingmaterial->rendermaterial = std::static_pointer_cast<RenderMaterial>(SharedFromThis());
            // The new twin gets its starting settings directly; later changes reach it as queued
            // culling commands.
            cullingmaterial->settings = settings;
        }
        // SetDisplacement ignores a value equal to the current one, so the starting value would
        // never reach the record unless it were copied here.
        block.displacement[0] = displacement.x;
        block.displacement[1] = displacement.y;
        // Null asks for the default material's family, as far as there is one by now.
        SetShaderFamily(nullptr);
        Invalidate();
    }

    void RenderMaterial::Release()
    {
        Detail::Record(this, "RenderMaterial::Release");
        // The record as it was, before the index goes.
        Flush();
        // Swapping in -1 makes the release happen once: a second Release, or the destructor, finds
        // no index left to free.
        const int id = index.exchange(-1);
        if (id != -1)
            if (auto* m = RenderingThreadManager::Instance(); m && m->materialids) m->materialids->Free(id);
    }

    // Sends the record and settings again although nothing in them has changed.
    void RenderMaterial::Refresh()
    {
        Detail::Record(this, "RenderMaterial::Refresh");
        Invalidate();
    }

    void RenderMaterial::SetColor(Vec4 color)
    {
        Detail::Record(this, "RenderMaterial::SetColor", color.x, color.y, color.z, color.w);
        Store(block.color, {color.x, color.y, color.z, color.w});
        // The twin needs the colour as well, and it is not part of the settings that Flush sends.
        // This command is queued immediately, even inside a batch, with the colour captured by
        // value.
        if (auto* m = RenderingThreadManager::Instance(); m && cullingmaterial)
            m->AddCullingCommand([twin = cullingmaterial, color] { twin->SetColor(color); });
        Invalidate();
    }

    void RenderMaterial::SetMetalness(float value) { SetValue("RenderMaterial::SetMetalness", block.metalness, value); }

    void RenderMaterial::SetRoughness(float value) { SetValue("RenderMaterial::SetRoughness", block.roughness, value); }

    void RenderMaterial::SetDisplacement(Vec2 value)
    {
        Detail::Record(this, "RenderMaterial::SetDisplacement", value.x, value.y);
        // An unchanged value costs no upload.
        if (value.x == displacement.x && value.y == displacement.y) return;
        displacement = value;
        block.displacement[0] = value.x;
        block.displacement[1] = value.y;
        Invalidate();
    }

    void RenderMaterial::SetEmission(float r, float g, float b)
    {
        Detail::Record(this, "RenderMaterial::SetEmission", r, g, b);
        Store(block.emission, {r, g, b});
        emissive = true;
        Invalidate();
    }

    void RenderMaterial::SetTextureScrollSpeed(float x, float y, float z)
    {
        Detail::Record(this, "RenderMaterial::SetTextureScrollSpeed", x, y, z);
        Store(block.texturescrollspeed, {x, y, z});
        Invalidate();
    }

    // A cutoff above 0 also switches shader lookups to the family's masked shaders; 0 or less
    // switches back, though the cutoff is stored as given.
    void RenderMaterial::SetAlphaMask(float cutoff)
    {
        Detail::Record(this, "RenderMaterial::SetAlphaMask", cutoff);
        settings.alphamask = cutoff > 0;
        block.alphacutoff = cutoff;
        Invalidate();
    }

    void RenderMaterial::SetSpecularColor(Vec3 color)
    {
        Detail::Record(this, "RenderMaterial::SetSpecularColor", color.x, color.y, color.z);
        Store(block.specularcolor, {color.x, color.y, color.z});
        Invalidate();
    }

    void RenderMaterial::SetSpecularWeight(float value) { SetValue("RenderMaterial::SetSpecularWeight", block.specularweight, value); }

    void RenderMaterial::SetSaturation(float value) { SetValue("RenderMaterial::SetSaturation", block.saturation, value); }

    void RenderMaterial::SetBlendSmoothing(float value) { SetValue("RenderMaterial::SetBlendSmoothing", block.blendsmoothing, value); }

    void RenderMaterial::SetThickness(float value)
    {
        Detail::Record(this, "RenderMaterial::SetThickness", value);
        // Negative values become 0, and so does NaN, since its comparison with 0 is false.
        block.thickness = value > 0 ? value : 0;
        Invalidate();
    }

    void RenderMaterial::SetOcclusion(float value)
    {
        Detail::Record(this, "RenderMaterial::SetOcclusion", value);
        block.occlusion = Half(value);
        Invalidate();
    }

    void RenderMaterial::SetNormalScale(float value)
    {
        Detail::Record(this, "RenderMaterial::SetNormalScale", value);
        block.normalscale = Half(value);
        Invalidate();
    }

    // The shared body of the plain float setters. The field has to be a member of block, as that
    // is what the flush uploads; the value is not clamped.
    void RenderMaterial::SetValue(const char* name, float& field, float value)
    {
        Detail::Record(this, name, value);
        field = value;
        Invalidate();
    }

    // Changes the bit only; the caller must invalidate afterwards or the record in use keeps the
    // old flags.
    void RenderMaterial::SetFlag(std::uint32_t bit, bool on)
    {
        block.flags = on ? (block.flags | bit) : (block.flags & ~bit);
    }

    void RenderMaterial::SetDirectional(bool directional)
    {
        Detail::Record(this, "RenderMaterial::SetDirectional", directional);
        // The record bit has the opposite sense, so it is set when the argument is false.
        SetFlag(GPUMaterial::NonDirectional, !directional);
        Invalidate();
    }

    void RenderMaterial::SetRefractionModel(int model)
    {
        Detail::Record(this, "RenderMaterial::SetRefractionModel", model);
        refractionmodel = model;
        // Only model 1 sets the bit; any other number clears it, while refractionmodel keeps the
        // number itself.
        SetFlag(GPUMaterial::SimpleRefraction, model == 1);
        Invalidate();
    }

    void RenderMaterial::SetTransparent(bool value)
    {
        Detail::Record(this, "RenderMaterial::SetTransparent", value);
        transparent = cullingtransparent = value;
        if (auto* m = RenderingThreadManager::Instance(); m && cullingmaterial)
            m->AddCullingCommand(
                [twin = cullingmaterial, sorted = transparent && cullingtransparent] { twin->SetSorted(sorted); });
        settings.blend = value;
        // Depth writing follows from the depth test and mask alone; turning transparent does not
        // switch it off here.
        settings.depthwrite = settings.depthtest && depthmask;
        SetFlag(GPUMaterial::Transparent, value);
        Invalidate();
    }

    void RenderMaterial::SetShadow(bool value)
    {
        Detail::Record(this, "RenderMaterial::SetShadow", value);
        shadow = value;
        SetFlag(GPUMaterial::CastShadows, value);
        if (auto* m = RenderingThreadManager::Instance(); m && cullingmaterial)
            m->AddCullingCommand([twin = cullingmaterial, value] { twin->SetShadow(value); });
        Invalidate();
    }

    void RenderMaterial::SetBackFaceCullMode(bool cull)
    {
        Detail::Record(this, "RenderMaterial::SetBackFaceCullMode", cull);
        settings.cullbackfaces = cull;
        SetFlag(GPUMaterial::TwoSided, !cull);
        Invalidate();
    }

    void RenderMaterial::SetBackFaceLighting(bool lit)
    {
        Detail::Record(this, "RenderMaterial::SetBackFaceLighting", lit);
        settings.backfacelighting = lit;
        SetFlag(GPUMaterial::BackFaceLighting, lit);
        Invalidate();
    }

    void RenderMaterial::SetTessellation(bool value)
    {
        Detail::Record(this, "RenderMaterial::SetTessellation", value);
        settings.tessellation = value;
        SetFlag(GPUMaterial::Tessellated, value);
        Invalidate();
    }

    void RenderMaterial::SetDepthTest(bool test)
    {
        Detail::Record(this, "RenderMaterial::SetDepthTest", test);
        settings.depthtest = test;
        // The requested mask is remembered apart from the effective write state, so the order of
        // the two depth setters does not matter. With the mask on, switching the test off stops
        // writes and switching it on again restores them.
        settings.depthwrite = settings.depthtest && depthmask;
        Invalidate();
    }

    void RenderMaterial::SetDepthMask(bool mask)
    {
        Detail::Record(this, "RenderMaterial::SetDepthMask", mask);
        depthmask = mask;
        settings.depthwrite = settings.depthtest && depthmask;
        Invalidate();
    }

    void RenderMaterial::DisableWireframe()
    {
        Detail::Record(this, "RenderMaterial::DisableWireframe");
        settings.wireframeexempt = true;
        Invalidate();
    }

    void RenderMaterial::SetDisplacementBlend(float blend) { Detail::Record(this, "RenderMaterial::SetDisplacementBlend", blend); }

    void RenderMaterial::SetShaderFamily(std::shared_ptr<RenderShaderFamily> family)
    {
        Detail::Record(this, "RenderMaterial::SetShaderFamily", family);
        // The family is taken from the default material as it is at this moment; a later change
        // there is not followed. The default material is kept from falling back on itself, so null
        // really clears its family.
        if (!family)
            if (auto* m = RenderingThreadManager::Instance(); m && m->defaultmaterial && m->defaultmaterial.get() != this)
                family = m->defaultmaterial->shaderfamily;
        shaderfamily = family;
        settings.shaderfamily = family;
        // The family is not in the GPU record, so the settings go out alone, without waiting for a
        // batch.
        SendSettings();
    }

    // Records the call and leaves the work to ReplaceTexture, which can be called without being
    // recorded.
    void RenderMaterial::SetTexture(std::shared_ptr<RenderTexture> texture, int slot)
    {
        Detail::Record(this, "RenderMaterial::SetTexture", texture, slot);
        ReplaceTexture(std::move(texture), slot);
    }

    void RenderMaterial::ReplaceTexture(std::shared_ptr<RenderTexture> texture, int slot)
    {
        if (slot < 0 || slot >= TextureSlots) return;
        // Setting the same texture again does nothing, so the handle word and format flags are
        // worked out only when the slot's texture changes.
        if (textures[slot] == texture) return;
        textures[slot] = texture;
        // Without bindless textures the draw code binds slots 0-7 to texture units 16-23
        // (BindTextures) and the handle word of such a slot carries its marker, so that the
        // shaders still see which slots have a texture; slots 8-15 are not bound and keep 0.
        // Slots 16-63 have no place in the record.
        if (slot < GPUMaterial::HandleSlots)
        {
            // Having no active device counts as having no bindless textures, so the slot gets its
            // marker.
            auto* d = RenderingThreadManager::ActiveDevice();
            if (!texture)
                block.texturehandles[slot] = 0;
            else if (d && d->Caps().bindlesstextures)
                block.texturehandles[slot] = texture->GetHandle();
            else
                block.texturehandles[slot] = slot < BoundTextureSlots ? GPUMaterial::BoundTextureMarker(slot) : 0;
        }
        // These two flags tell how to read the normal map in slot 1 and the base texture in slot
        // 0; an empty slot or another format clears them.
        if (slot == 1) SetFlag(GPUMaterial::TwoChannelNormals, texture && texture->format == FormatBC5);
        if (slot == 0) SetFlag(GPUMaterial::AlphaOnlyBase, texture && texture->format == FormatAlpha8);
        if (texture && !texture->refreshingmaterials)
            texture->materials.insert(std::static_pointer_cast<RenderMaterial>(SharedFromThis()));
        Invalidate();
    }

    void RenderMaterial::SetVertexEffect(int effect)
    {
        Detail::Record(this, "RenderMaterial::SetVertexEffect", effect);
        vertexeffect = effect;
    }

    // Here c is the complete column, 0 to 23, and the unnamed fourth parameter has no influence.
    // Null comes back without a family or for a block or column out of range.
    std::shared_ptr<RenderShader> RenderMaterial::GetShader(int a, int kind, int b, int, bool tessellated, int c) const
    {
        if (!shaderfamily) return nullptr;
        return Lookup(*shaderfamily, settings.alphamask, Block(kind, tessellated), a, b, c);
    }

    void RenderMaterial::BindTextures() const
    {
        if (auto* d = RenderingThreadManager::ActiveDevice()) d->BindMaterialTextures(*this);
    }

    // Within a batch the flag keeps a pending material from being listed again, so ten setter
    // calls in a row lead to one upload.
    void RenderMaterial::Invalidate()
    {
        if (deferred)
        {
            if (!std::exchange(invalidated, true)) deferred->push_back(this);
            return;
        }
        invalidated = true;
        Flush();
    }

    void RenderMaterial::Flush()
    {
        // Does nothing unless a change is pending, which lets Release and the batch both call it
        // without a double upload.
        if (!std::exchange(invalidated, false)) return;
        auto* m = RenderingThreadManager::Instance();
        if (!m) return;
        // The record as it is now goes up in the next frame (none without an index).
        if (const int id = index.load(std::memory_order_relaxed); id != -1) m->materialrecords.Set(id, block);
        SendSettings();
    }

    // The command runs later, so it carries its own copy of the settings; changes made to the
    // material in the meantime do not show through.
    void RenderMaterial::SendSettings()
    {
        auto* m = RenderingThreadManager::Instance();
        if (!m || !cullingmaterial) return;
        m->AddCullingCommand([twin = cullingmaterial, copy = settings] { twin->SetPipelineSettings(copy); });
    }

    // The same lookup as GetShader, but from a settings copy instead of the material, with the
    // column built from its parts: d = 2, e = 1 and permutation 3 give 16 + 4 + 2 = 22.
    std::shared_ptr<RenderShader> SelectShader(const std::shared_ptr<RenderShaderFamily>& family,
                                               const RenderPipelineSettings& settings, int a, int kind, int b, int d,
                                               bool tessellated, int e)
    {
        if (!family) return nullptr;
        // Each part is checked by itself because a bad one could still land on a valid column: d =
        // 0, e = 2 and permutation 1 would give 8, the column of d = 1, e = 0.
        if (d < 0 || d > 2 || e < 0 || e > 1 || settings.permutation < 1 || settings.permutation > 4) return nullptr;
        return Lookup(*family, settings.alphamask, Block(kind, tessellated), a, b, 8 * d + 4 * e + settings.permutation - 1);
    }
}
