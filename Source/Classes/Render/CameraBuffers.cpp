// A camera's own buffers: made, kept or dropped before each draw so that their size, sample
// count and attachments match the target.
#include <algorithm>
#include <cmath>

#include "Graphics/TextureFormat.h"
#include "Render/Record.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderCamera.h"
#include "Render/RenderPostEffect.h"
#include "Render/RenderShader.h"
#include "Render/RenderTexture.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Render
{
    namespace
    {
        constexpr int SceneFormat = 97;     // four 16-bit floats
        constexpr int NormalFormat = 92;    // four signed 16-bit normalised
        constexpr int ByteFormat = 37;      // four 8-bit normalised
        constexpr int DistanceFormat = 100; // one 32-bit float
        constexpr int LuminanceSize = 512;
        // The number of ssrBuffers filled below. The reflection texture itself may have fewer
        // levels when the target is small.
        constexpr int ReflectionLevels = 8;

        // GL takes a multisampled texture for any count above 0; one sample is a plain texture.
        int SampleCount(int msaa) { return msaa > 1 ? msaa : 0; }

        // The levels a full chain of the size has.
        int FullChain(int width, int height)
        {
            // The count starts at 1 for the full-size level. A side that reaches 1 stays there
            // while the other goes on halving, and odd sizes round down: 8 by 2 goes to 4 by 1, 2
            // by 1 and 1 by 1, which gives 4 levels.
            int levels = 1;
            while (width > 1 || height > 1)
            {
                width = std::max(1, width / 2);
                height = std::max(1, height / 2);
                ++levels;
            }
            return levels;
        }

        // The sample count goes through as given, so a camera's msaa has to pass SampleCount
        // first. Every texture made here gets the same clamp mode.
        std::shared_ptr<RenderTexture> MakeTexture(int format, int width, int height, int samples, bool mipmaps = false,
                                                   int miplevels = 1)
        {
            auto t = std::make_shared<RenderTexture>();
            t->Initialize(TEXTURE_2D, format, width, height, 1, samples, mipmaps, mipmaps ? 2 : 0, 1, miplevels);
            t->SetClampMode(3);
            return t;
        }

        // Callers that pass a colorcount of 0 attach their own textures afterwards, which lets
        // several buffers share one texture. The ping-pong buffers pass 1 and attach nothing
        // themselves.
        std::shared_ptr<RenderBuffer> MakeBuffer(int width, int height, int colorcount, bool depth, int samples)
        {
            auto b = std::make_shared<RenderBuffer>();
            b->Initialize(SceneFormat, width, height, 1, colorcount, depth, samples, false, 0, 0, false);
            return b;
        }

        // Dereferences t, so callers test the pointer first.
        bool SizeIs(const std::shared_ptr<RenderTexture>& t, const iVec2& size)
        {
            return t->size.x == size.x && t->size.y == size.y;
        }

        // Colour slots from the top down to first (a slot below a set one cannot be cleared).
        void DetachFrom(RenderBuffer& buffer, int first)
        {
            for (int i = 7; i >= std::max(first, 0); --i)
                if (buffer.colorattachments[i]) buffer.SetColorAttachment(nullptr, i, 0, 0);
        }

        // An empty first shader slot counts as not linking.
        bool FirstShaderLinks(const PostEffectSubpass& pass) { return pass.shaders[0] && pass.shaders[0]->Link(); }
    }

    // The main buffer is tested first because PrepareBuffers can leave effects listed in
    // activePostEffects without one, as for a target of zero width or height. The camera then
    // counts as having no buffers of its own.
    bool RenderCamera::UsesOwnBuffers() const
    {
        return mainBuffer && (!activePostEffects.empty() || refractionWanted || msaa > 1 || ssr);
    }

    // The textures held by the post effects are not dropped here. The next PrepareBuffers finds no
    // main buffer, takes that as a size change and releases them then.
    void RenderCamera::ReleaseBuffers()
    {
        mainBuffer.reset();
        refractionBuffer.reset();
        for (auto& b : pingPong) b.reset();
        for (auto& b : ssrBuffers) b.reset();
        luminanceBuffer.reset();
        resolvedColor.reset();
        reflectionTexture.reset();
        normalTexture.reset();
        metallicRoughnessTexture.reset();
        albedoTexture.reset();
        zPositionTexture.reset();
        spareTexture1.reset();
        spareTexture2.reset();
        targetSizedTexture.reset();
        textureTable.clear();
        refractionEffect.reset();
        refractionWanted = false;
    }

    // Works in a fixed order: drop what no longer fits, list the active effects, collect what
    // their samplers ask for, number the attachments, then make what is absent and detach what is
    // left over. Whatever still fits is kept, so a repeated call with the same settings makes no
    // new textures.
    void RenderCamera::PrepareBuffers(std::shared_ptr<RenderBuffer> target, bool hasrefraction)
    {
        Detail::Record(this, "RenderCamera::PrepareBuffers", hasrefraction);
        // Worked out afresh on every call from the effects active now. An index of -1 means the
        // texture has no slot in the main buffer.
        usesAlbedo = usesAverageLuminance = usesMetallicRoughness = usesNormal = usesZPosition = false;
        normalAttachment = metallicRoughnessAttachment = albedoAttachment = zPositionAttachment = -1;

        // The camera's own render target, when set, decides the size over the target passed in.
        // With neither, the size is 0 by 0 and no main buffer is made.
        iVec2 size = target ? target->size : iVec2(0, 0);
        if (renderTarget) size = renderTarget->size;
        // Taken before the resets below, so that a main buffer dropped only because refraction or
        // ssr was switched does not pass for a size change. In that case the ping-pong buffers,
        // the resolved colour and the effects' textures survive.
        const bool sizeChanged = !mainBuffer || mainBuffer->size != size;
        refractionWanted = hasrefraction && refraction;

        // The main buffer is made again with the refraction buffer and with the reflection chain.
        if (refractionWanted != bool(refractionBuffer)) mainBuffer.reset();
        if (ssr != bool(ssrBuffers[0])) mainBuffer.reset();
        if (targetSizedTexture && (!target || !SizeIs(targetSizedTexture, target->size))) targetSizedTexture.reset();

        // Shaders are linked for disabled effects as well, but only enabled ones enter the list,
        // in the order of postEffects.
        activePostEffects.clear();
        for (auto& effect : postEffects)
        {
            if (!effect) continue;
            for (auto& pass : effect->subpasses)
                if (pass.shaders[0]) pass.shaders[0]->Link();
            if (effect->enabled) activePostEffects.push_back(effect);
        }

        if (!mainBuffer || mainBuffer->size != size)
        {
            mainBuffer.reset();
            // The refraction buffer borrows the main buffer's depth attachment, so it must go
            // whenever the main buffer does.
            refractionBuffer.reset();
            // The table is filled again from the active effects further down, including textures
            // that were kept.
            textureTable.clear();
            if (sizeChanged)
            {
                for (auto& b : pingPong) b.reset();
                resolvedColor.reset();
                auto release = [](RenderPostEffect& effect) {
                    for (auto& pass : effect.subpasses) pass.reserved.reset();
                    for (auto& texture : effect.textures) texture.texture.reset();
                };
                // Disabled effects too: enabled later, they would start at the old size.
                for (auto& effect : postEffects)
                    if (effect) release(*effect);
                // The refraction copy is not a member of postEffects, so the loop above does not
                // reach it.
                if (refractionEffect) release(*refractionEffect);
            }
        }

        for (auto* t : {&normalTexture, &metallicRoughnessTexture, &albedoTexture, &zPositionTexture})
            if (*t && !SizeIs(*t, size)) t->reset();
        // The first buffer stands for all of them, since they are made and dropped together with
        // the reflection texture they draw into.
        if ((ssrBuffers[0] && ssrBuffers[0]->size != size) || !ssr)
        {
            for (auto& b : ssrBuffers) b.reset();
            reflectionTexture.reset();
        }

        const bool needed = !activePostEffects.empty() || refractionWanted || msaa > 1 || ssr;
        // The highest colour slot in use. It stays 0, the scene colour alone, when no extra
        // attachment is asked for, and the detaching at the end relies on it.
        int highest = 0;
        if (needed && size.x > 0 && size.y > 0)
        {
            if (refractionWanted)
            {
                // The camera runs its own copy of the renderer's refraction effect after its effects.
                auto* m = RenderingThreadManager::Instance();
                // The copy is made again when the shared effect's revision differs and dropped
                // when there is no shared effect. It joins the active list only if its first
                // shader links.
                auto shared = m ? m->refractioneffect : nullptr;
                if (shared && (!refractionEffect || refractionEffect->revision != shared->revision))
                    refractionEffect = shared->CopyFor(int(postEffects.size()), true);
                if (!shared) refractionEffect.reset();
                if (refractionEffect && !refractionEffect->subpasses.empty() &&
                    FirstShaderLinks(refractionEffect->subpasses[0]))
                    activePostEffects.push_back(refractionEffect);
            }

            // Comes after the refraction effect was appended, so that its samplers and textures
            // are counted too.
            for (auto& effect : activePostEffects)
            {
                for (auto& pass : effect->subpasses)
                    for (int code : pass.samplers)
                    {
                        if (code == POSTEFFECT_AVGLUMINANCE) usesAverageLuminance = true;
                        if (code == POSTEFFECT_ALBEDO) usesAlbedo = true;
                        if (code == POSTEFFECT_NORMAL || code == POSTEFFECT_TRANSPARENCY_NORMAL) usesNormal = true;
                        if (code == POSTEFFECT_METALLICROUGHNESS) usesMetallicRoughness = true;
                        if (code == POSTEFFECT_ZPOSITION) usesZPosition = true;
                    }
                for (auto& attachment : effect->textures)
                {
                    // Effect textures are sized as a fraction of the camera's size, rounded to
                    // nearest and at least 1: a width of 1921 at 0.5 gives 961, and a width of 1
                    // at 0.25 gives 1 instead of 0.
                    const int w = std::max(1, int(std::lround(double(size.x) * attachment.size.x)));
                    const int h = std::max(1, int(std::lround(double(size.y) * attachment.size.y)));
                    // The key holds the requested level count, not the one cut to the full chain
                    // below. Effects with equal keys each keep their own texture, and the table
                    // points at the last one.
                    const std::array<std::int32_t, 4> key = {w, h, attachment.miplevels, attachment.format};
                    // One made for another size or format (an effect enabled after a resize) is made again.
                    if (attachment.texture && (!SizeIs(attachment.texture, iVec2(w, h)) || attachment.texture->format != attachment.format))
                        attachment.texture.reset();
                    if (!attachment.texture)
                    {
                        const bool mipmaps = attachment.miplevels > 1;
                        // A request for more levels than the size allows is cut down: 10 levels at
                        // 8 by 8 become 4.
                        attachment.texture = MakeTexture(attachment.format, w, h, 0, mipmaps,
                                                         mipmaps ? std::min(attachment.miplevels, FullChain(w, h)) : 1);
                    }
                    textureTable[key] = attachment.texture;
                }
            }

            // Slot 0 is the scene colour, so the extras start at 1 and are numbered without gaps.
            // With only normals and albedo used, they get 1 and 2, metallic-roughness stays at -1
            // and highest is 2.
            int next = 1;
            if (usesNormal) normalAttachment = next++;
            if (usesMetallicRoughness) metallicRoughnessAttachment = next++;
            if (usesAlbedo) albedoAttachment = next++;
            if (usesZPosition) zPositionAttachment = next++;
            highest = next - 1;

            if (!mainBuffer)
            {
                const int samples = SampleCount(msaa);
                mainBuffer = MakeBuffer(size.x, size.y, 0, true, samples);
                auto color = MakeTexture(SceneFormat, size.x, size.y, samples);
                mainBuffer->SetColorAttachment(color, 0, 0, 0);
                // Made without multisampling whatever msaa is, and kept when only the main buffer
                // is being replaced.
                if (!resolvedColor) resolvedColor = MakeTexture(NormalFormat, size.x, size.y, 0, true, color->CountMipmaps());
            }

            // Every attachment of one framebuffer shares the main buffer's sample count.
            const auto samples = mainBuffer->colorattachments[0] ? int(mainBuffer->colorattachments[0]->samples) : 0;
            struct GBuffer
            {
                bool used;
                std::int32_t index;
                std::shared_ptr<RenderTexture>* texture;
                int format;
            };
            for (const GBuffer& g : {GBuffer{usesNormal, normalAttachment, &normalTexture, NormalFormat},
                                     GBuffer{usesMetallicRoughness, metallicRoughnessAttachment, &metallicRoughnessTexture, ByteFormat},
                                     GBuffer{usesAlbedo, albedoAttachment, &albedoTexture, ByteFormat},
                                     GBuffer{usesZPosition, zPositionAttachment, &zPositionTexture, DistanceFormat}})
            {
                if (!g.used) continue;
                // A count that changed since it was made comes with a new main buffer.
                auto& t = *g.texture;
                // A kept texture with another sample count could not share the framebuffer, so it
                // is replaced.
                if (t && int(t->samples) != samples) t.reset();
                if (!t) t = MakeTexture(g.format, size.x, size.y, samples);
            }
            // In index order, so the attachments stay contiguous; the same texture at its slot
            // changes nothing.
            for (const auto& [index, texture] : {std::pair{normalAttachment, &normalTexture},
                                                 std::pair{metallicRoughnessAttachment, &metallicRoughnessTexture},
                                                 std::pair{albedoAttachment, &albedoTexture},
                                                 std::pair{zPositionAttachment, &zPositionTexture}})
                if (index > 0) mainBuffer->SetColorAttachment(*texture, index, 0, 0);

            if (ssr && !ssrBuffers[0])
            {
                // At 64 by 32 the full chain has 7 levels, so buffers 0 to 6 draw into levels 0 to
                // 6 and buffer 7 into level 6 again, which is 1 by 1 like the buffer.
                const int levels = std::min(ReflectionLevels, FullChain(size.x, size.y));
                reflectionTexture = MakeTexture(SceneFormat, size.x, size.y, 0, true, levels);
                reflectionTexture->name = "SSR Reflection Read Map";
                iVec2 s = size;
                for (int i = 0; i < ReflectionLevels; ++i)
                {
                    if (i > 0) s = iVec2(std::max(1, s.x / 2), std::max(1, s.y / 2));
                    // Only the full-size buffer gets a depth attachment.
                    ssrBuffers[i] = MakeBuffer(s.x, s.y, 0, i == 0, 0);
                    // A chain shorter than eight levels: the last buffers share its smallest level.
                    ssrBuffers[i]->SetColorAttachment(reflectionTexture, 0, 0, std::min(i, levels - 1));
                }
            }

            // These are made and dropped together, so testing the first is enough.
            if (!pingPong[0])
                for (auto& b : pingPong) b = MakeBuffer(size.x, size.y, 1, false, 0);
        }
        else
        {
            // Drawn straight into the target: nothing of its own is kept.
            mainBuffer.reset();
            refractionBuffer.reset();
            for (auto& b : pingPong) b.reset();
            resolvedColor.reset();
            normalTexture.reset();
            metallicRoughnessTexture.reset();
            albedoTexture.reset();
            zPositionTexture.reset();
            for (auto& b : ssrBuffers) b.reset();
            reflectionTexture.reset();
            textureTable.clear();
            usesAverageLuminance = false;
            if (!needed) refractionWanted = false;
        }

        // This buffer has a fixed size, so it outlives a resize. The flag on the effects is raised
        // only when the buffer is new, not on later draws.
        if (!usesAverageLuminance)
            luminanceBuffer.reset();
        else if (!luminanceBuffer)
        {
            luminanceBuffer = MakeBuffer(LuminanceSize, LuminanceSize, 0, false, 0);
            luminanceBuffer->SetColorAttachment(MakeTexture(SceneFormat, LuminanceSize, LuminanceSize, 0, true, -1), 0, 0, 0);
            for (auto& effect : activePostEffects) effect->firstrender = true;
        }

        if (refractionWanted && mainBuffer)
        {
            // Read from the main buffer's colour texture, because the refraction buffer shares its
            // depth attachment and the counts have to agree.
            const auto samples = mainBuffer->colorattachments[0] ? int(mainBuffer->colorattachments[0]->samples) : 0;
            if (!refractionBuffer)
            {
                refractionBuffer = MakeBuffer(size.x, size.y, 0, false, samples);
                refractionBuffer->SetColorAttachment(MakeTexture(SceneFormat, size.x, size.y, samples), 0, 0, 0);
                refractionBuffer->SetDepthAttachment(mainBuffer->depthattachment, 0, 0);
                refractionBuffer->SetColorAttachment(MakeTexture(NormalFormat, size.x, size.y, samples), 1, 0, 0);
            }
            // Its slots 2 and up are the main buffer's, at the same indices.
            const int count = std::min(mainBuffer->CountColorAttachments(), highest + 1);
            for (int i = 2; i < count; ++i) refractionBuffer->SetColorAttachment(mainBuffer->colorattachments[i], i, 0, 0);
            DetachFrom(*refractionBuffer, std::max(2, count));
        }

        // Removes slots that an earlier set of effects needed. As highest is at least 0, the scene
        // colour in slot 0 stays.
        if (mainBuffer) DetachFrom(*mainBuffer, highest + 1);
    }
}
