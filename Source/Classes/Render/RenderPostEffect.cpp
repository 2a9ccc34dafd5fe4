/*
 * Keeps a camera's own copies of the post effects in step with the shared list and passes drawing
 * on to the active device. UpdateCopies works position by position: it calls CopyFor where a copy
 * is absent or its revision differs, and otherwise leaves the copy with its textures in place.
 */
#include "Render/RenderPostEffect.h"

#include "Render/Device.h"
#include "Render/PostEffectChain.h"
#include "Render/Record.h"
#include "Render/RenderingThreadManager.h"
#include "Render/RenderShader.h"
#include "Render/RenderTexture.h"

namespace Korvelund::Render
{
    RenderPostEffect::RenderPostEffect() = default;
    RenderPostEffect::~RenderPostEffect() = default;

    void RenderPostEffect::Release()
    {
        Detail::Record(this, "RenderPostEffect::Release", id);
        // Only the pointers go; the entries keep their sizes and formats.
        for (auto& texture : textures) texture.texture.reset();
    }

    std::shared_ptr<RenderPostEffect> RenderPostEffect::CopyFor(int position, bool enable) const
    {
        auto copy = std::make_shared<RenderPostEffect>();
        copy->id = id;
        copy->deferindirectlighting = deferindirectlighting;
        copy->textures = textures;
        copy->subpasses = subpasses;
        copy->index = position;
        copy->enabled = enable;
        copy->firstrender = true;
        copy->revision = revision;
        return copy;
    }

    void RenderPostEffect::UpdateCopies(std::vector<std::shared_ptr<RenderPostEffect>>& copies,
                                        const std::vector<std::shared_ptr<RenderPostEffect>>& effects,
                                        const std::vector<bool>& enabledbits)
    {
        // Shrinking drops the copies past the end; growing adds null entries for the loop to fill.
        copies.resize(effects.size());
        for (std::size_t i = 0; i < effects.size(); ++i)
        {
            // Missing bits count as on: with three effects and bits {false}, only effect 0 is off.
            const bool on = i < enabledbits.size() ? bool(enabledbits[i]) : true;
            if (!effects[i])
                copies[i].reset();
            else if (copies[i] && copies[i]->revision == effects[i]->revision)
                copies[i]->enabled = on;
            else
                copies[i] = effects[i]->CopyFor(int(i), on);
        }
    }

    void ApplyPostEffects(PostEffectChain& chain)
    {
        if (auto* d = RenderingThreadManager::ActiveDevice()) d->ApplyPostEffects(chain);
    }
}
