// The IBL filter on the rendering thread: a cube's prefiltered specular chain drawn by the
// renderer's IBL filter program ("Shaders/PostEffects/PostEffect.vert" with
// "Shaders/PostEffects/IBLFilter.frag"), one face and level a pass.
#pragma once
#include <memory>

namespace Korvelund::Render
{
    class RenderShader;
    class RenderTexture;

    // Every face of every level of the target cube from the source cube: level k is the GGX
    // prefilter at roughness k / (levels - 1), `samples` directions a texel (level 0 reads the
    // source as it is). Rendering thread. False, drawing nothing, when either texture is not a
    // cube with storage, the source is the target, the program does not link, or there is no
    // backend to draw.
    bool FilterEnvironment(RenderShader& program, const std::shared_ptr<RenderTexture>& source,
                           const std::shared_ptr<RenderTexture>& target, int samples = 64);
}
