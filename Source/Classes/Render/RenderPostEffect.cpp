#include "Render/RenderPostEffect.h"

#include "Render/Record.h"
#include "Render/RenderShader.h"
#include "Render/RenderTexture.h"

namespace Korvelund::Render
{
    RenderPostEffect::RenderPostEffect() = default;
    RenderPostEffect::~RenderPostEffect() = default;

    void RenderPostEffect::Release()
    {
        Detail::Record(this, "RenderPostEffect::Release", id);
        for (auto& texture : textures) texture.texture.reset();
    }
}
