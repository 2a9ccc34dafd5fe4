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
        // Source and destination factors (GL enums); blending is on when both are not 0.
        std::array<int, 2> blend = {0, 0};
        int miplevel = 0;
        // The render buffer a pass that writes the effect's textures draws into, made by the
        // first run of the pass.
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

        // Rendering thread: a camera's own copy of the effect at a position of its list:
        // every record copied, the pointers shared (a loaded effect has
        // no textures or pass buffers yet).
        std::shared_ptr<RenderPostEffect> CopyFor(int position, bool enable) const;
        // A camera's list brought up to the effects: a copy whose revision is the effect's
        // keeps its textures (only its enabled bit changes), any other is copied anew.
        static void UpdateCopies(std::vector<std::shared_ptr<RenderPostEffect>>& copies,
                                 const std::vector<std::shared_ptr<RenderPostEffect>>& effects,
                                 const std::vector<bool>& enabledbits);

        int id = 0;
        bool deferindirectlighting = false;
        std::vector<PostEffectTexture> textures;
        std::vector<PostEffectSubpass> subpasses;
        // In a camera's copy: the position in its list and the enabled bit it was given.
        int index = -1;
        bool enabled = true;
        // Set on every copy when the camera's buffers are made again; passed to the programs as
        // "FirstRender" and cleared after the effect is drawn.
        bool firstrender = true;
        // The load number of the asset (one process-wide counter for every load).
        int revision = 0;
    };
}
