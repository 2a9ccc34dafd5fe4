// One run of post effects after a scene: what the camera hands the runner. The camera's own
// buffers bind 0 until it fills them; the caller supplies the ping-pong buffers.
#pragma once
#include <array>
#include <memory>
#include <vector>

namespace Korvelund::Render
{
    class RenderBuffer;
    class RenderCamera;
    class RenderPostEffect;
    class RenderTexture;

    struct PostEffectChain
    {
        // In drawing order; each pass of each effect is one full-screen draw.
        std::vector<std::shared_ptr<RenderPostEffect>> effects;
        // The scene: colour attachment 0 is "PREVPASS" of the first pass.
        std::shared_ptr<RenderBuffer> input;
        std::array<std::shared_ptr<RenderBuffer>, 2> pingpong;
        // Where the last pass of the last effect draws when its output is not an effect
        // texture; null: framebuffer 0 of the current context.
        std::shared_ptr<RenderBuffer> rendertarget;
        // The camera's buffers by sampler code: index -code - 3, "NORMAL" (-3) to
        // "AVGLUMINANCE" (-10). "TRANSPARENCY" and "TRANSPARENCY_NORMAL" bind only when the
        // refraction pass drew this frame.
        std::array<std::shared_ptr<RenderTexture>, 8> scenetextures;
        bool refractiondrawn = false;
        // Whose uniform maps the effects read (by each effect's index; texture values on units
        // 8-15) and whose reflection chain every pass finds on unit 16; null: none.
        std::shared_ptr<RenderCamera> camera;
        int width = 0;
        int height = 0;
        int cameraid = 0;
        float gamma = 1.0f;
    };

    // Runs the chain on the rendering thread. A pass whose program does not link, or whose
    // framebuffer is incomplete, is skipped (the latter reported once while it stays so): the
    // next pass reads the last output drawn. Without a backend it draws nothing.
    void ApplyPostEffects(PostEffectChain& chain);
}
