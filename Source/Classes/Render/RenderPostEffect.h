// The rendering thread's post effect: the records a PostEffect's reader fills on the main
// thread before any camera hands the counterpart to the rendering thread. Its one command,
// Release, is queued by the effect's Reset and holds the last reference.
#pragma once
#include <array>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Math/Vec2.h"

namespace Korvelund::Render
{
    class RenderShader;
    class RenderTexture;

    struct PostEffectTexture
    {
        Vec2 size = Vec2(1, 1);
        int miplevels = 1;
        // Four 16-bit floating-point channels.
        int format = 97;
        // Made by the rendering side.
        std::shared_ptr<RenderTexture> texture;
    };

    struct PostEffectSubpass
    {
        // Slot 0: the program; slot 1: its multisample program.
        std::array<std::shared_ptr<RenderShader>, 4> shaders;
        std::array<int, 2> blend = {0, 0};
        int miplevel = 0;
        std::shared_ptr<Object> reserved;
        std::array<int, 4> colorattachments = {-1, -1, -1, -1};
        // Texture indexes, or scene-buffer codes (negative).
        std::array<int, 8> samplers = {-1, -1, -1, -1, -1, -1, -1, -1};
    };

    // Scene-buffer codes of subpass samplers.
    enum PostEffectBuffer : int
    {
        POSTEFFECT_PREVPASS = -2,
        POSTEFFECT_NORMAL = -3,
        POSTEFFECT_DEPTH = -4,
        POSTEFFECT_METALLICROUGHNESS = -5,
        POSTEFFECT_ALBEDO = -6,
        POSTEFFECT_TRANSPARENCY = -7,
        POSTEFFECT_TRANSPARENCY_NORMAL = -8,
        POSTEFFECT_ZPOSITION = -9,
        POSTEFFECT_AVGLUMINANCE = -10,
    };

    class RenderPostEffect : public Object
    {
    public:
        RenderPostEffect();
        RenderPostEffect(const RenderPostEffect&) = delete;
        RenderPostEffect& operator=(const RenderPostEffect&) = delete;
        ~RenderPostEffect() override;

        // Command: lets go of the graphics objects (the rendering side's textures).
        void Release();

        int id = 0;
        bool deferindirectlighting = false;
        std::vector<PostEffectTexture> textures;
        std::vector<PostEffectSubpass> subpasses;
    };
}
