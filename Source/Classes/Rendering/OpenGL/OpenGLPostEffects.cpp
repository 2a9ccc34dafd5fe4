// The post-effect chain on the driver: every pass of every effect is one full-screen draw of
// six vertices without attributes, into the caller's ping-pong buffers, the effect's own
// textures, and last the render target or framebuffer 0.
#include <epoxy/gl.h>

#include <cmath>

#include "Math/Vec2.h"
#include "Math/iVec2.h"
#include "Math/iVec4.h"
#include "Render/PostEffectChain.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderMesh.h"
#include "Render/RenderingThreadManager.h"
#include "Render/RenderPostEffect.h"
#include "Render/RenderShader.h"
#include "Render/RenderTexture.h"
#include "Rendering/OpenGL/GPUBuffer.h"
#include "Rendering/OpenGL/OpenGLDevice.h"
#include "Rendering/OpenGL/SharedBuffers.h"

namespace Korvelund::Render
{
    namespace
    {
        GLuint Name(const std::shared_ptr<RenderTexture>& t) { return t && t->IsValid() ? t->texture : 0; }

        // The effect's textures, made in the chain's size when the camera has not made them.
        void MakeTextures(RenderPostEffect& effect, int width, int height)
        {
            for (auto& t : effect.textures)
            {
                if (t.texture) continue;
                const int w = std::max(1, int(std::lround(double(width) * double(t.size.x))));
                const int h = std::max(1, int(std::lround(double(height) * double(t.size.y))));
                auto texture = std::make_shared<RenderTexture>();
                if (texture->Initialize(1, t.format, std::min(w, 16384), std::min(h, 16384), 1, 0, t.miplevels > 1, 0,
                                        1, std::max(1, t.miplevels)))
                    t.texture = std::move(texture);
            }
        }

        // The buffer of a pass that draws into the effect's textures.
        std::shared_ptr<RenderBuffer> PassBuffer(RenderPostEffect& effect, PostEffectSubpass& pass)
        {
            if (auto b = std::dynamic_pointer_cast<RenderBuffer>(pass.reserved)) return b;
            const int out = pass.colorattachments[0];
            if (out < 0 || out >= int(effect.textures.size()) || !effect.textures[std::size_t(out)].texture) return nullptr;
            auto& colour = effect.textures[std::size_t(out)].texture;
            auto buffer = std::make_shared<RenderBuffer>();
            buffer->Initialize(37, colour->size.x, colour->size.y, 1, 0, false, 0, false, 1, 0, false);
            buffer->SetColorAttachment(colour, 0, 0, 0);
            for (int k = 1; k < 4; ++k)
            {
                const int index = pass.colorattachments[std::size_t(k)];
                if (index < 0 || index >= int(effect.textures.size())) break;
                if (!buffer->SetColorAttachment(effect.textures[std::size_t(index)].texture, k, 0, pass.miplevel)) break;
            }
            pass.reserved = buffer;
            return buffer;
        }
    }

    void OpenGLDevice::DrawScreenQuad(RenderShader& program)
    {
        const auto& quad = manager ? manager->quadmesh : nullptr;
        if (quad && quad->uploaded && quad->vertexbase >= 0 && quad->indexbase >= 0 && quad->indexcount >= 6 &&
            vertexarray && sharedbuffers)
        {
            glBindVertexArray(vertexarray);
            glVertexArrayElementBuffer(vertexarray, sharedbuffers->index->GetHandle());
            program.SetUniform("QuadBase", quad->vertexbase);
            glDrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_INT,
                                     reinterpret_cast<const void*>(std::uintptr_t(quad->indexbase) * 4), quad->vertexbase);
            return;
        }
        // Before the quad's first upload: the same corners without attributes.
        program.SetUniform("QuadBase", 0);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }

    void OpenGLDevice::ApplyPostEffects(PostEffectChain& chain)
    {
        if (chain.width <= 0 || chain.height <= 0) return;
        glTextureBarrier();
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

        // The last pass of the last effect draws into the target.
        std::size_t lasteffect = chain.effects.size();
        for (std::size_t e = 0; e < chain.effects.size(); ++e)
            if (chain.effects[e] && chain.effects[e]->enabled && !chain.effects[e]->subpasses.empty()) lasteffect = e;

        std::shared_ptr<RenderBuffer> input = chain.input;
        int h = 0;
        for (std::size_t e = 0; e < chain.effects.size(); ++e)
        {
            const auto effectpointer = chain.effects[e];
            if (!effectpointer || !effectpointer->enabled) continue;
            RenderPostEffect& effect = *effectpointer;
            MakeTextures(effect, chain.width, chain.height);
            for (std::size_t s = 0; s < effect.subpasses.size(); ++s)
            {
                auto& pass = effect.subpasses[s];
                iVec2 buffersize(chain.width, chain.height);
                const auto program = pass.shaders[0];
                if (!program || !program->Link()) continue;

                std::shared_ptr<RenderBuffer> target;
                bool pingpong = false;
                const int out = pass.colorattachments[0];
                if (out < 0 && e == lasteffect && s + 1 == effect.subpasses.size())
                    target = chain.rendertarget;
                else if (out < 0)
                {
                    target = chain.pingpong[std::size_t(h)];
                    pingpong = true;
                }
                else
                {
                    target = PassBuffer(effect, pass);
                    if (target) buffersize = target->size;
                }
                GLuint framebuffer = 0;
                if (target)
                {
                    framebuffer = target->GetFramebuffer();
                    if (!framebuffer || !glIsFramebuffer(framebuffer))
                    {
                        // Never drawn into the window instead.
                        manager->AddMessage("Error: Invalid FBO");
                        h = 1 - h;
                        continue;
                    }
                }
                else if (out >= 0 || pingpong)
                {
                    manager->AddMessage("Error: Invalid FBO");
                    h = 1 - h;
                    continue;
                }
                glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
                glViewport(0, 0, chain.width, chain.height);

                GLuint textures[8] = {};
                for (int k = 0; k < 8; ++k)
                {
                    const int code = pass.samplers[std::size_t(k)];
                    if (code >= 0 && code < int(effect.textures.size()))
                        textures[k] = Name(effect.textures[std::size_t(code)].texture);
                    else if (code == POSTEFFECT_PREVPASS)
                        textures[k] = input ? Name(input->colorattachments[0]) : 0;
                    else if (code <= POSTEFFECT_NORMAL && code >= POSTEFFECT_AVGLUMINANCE)
                    {
                        const bool refraction = code == POSTEFFECT_TRANSPARENCY || code == POSTEFFECT_TRANSPARENCY_NORMAL;
                        if (!refraction || chain.refractiondrawn)
                            textures[k] = Name(chain.scenetextures[std::size_t(-code - 3)]);
                    }
                }
                glBindTextures(0, 8, textures);
                glBindSamplers(0, 8, nullptr);
                glDisable(GL_CULL_FACE);
                glUseProgram(program->program);

                program->SetUniform("CameraID", chain.cameraid);
                program->SetUniform("DrawViewport", iVec4(0, 0, chain.width, chain.height));
                program->SetUniform("BufferSize", buffersize);
                program->SetUniform("GammaLevel", chain.gamma);
                program->SetUniform("FirstRender", effect.firstrender ? 1 : 0);

                if (pass.blend[0] != 0 && pass.blend[1] != 0)
                {
                    glBlendFunc(GLenum(pass.blend[0]), GLenum(pass.blend[1]));
                    glBlendEquation(GL_FUNC_ADD);
                    glEnable(GL_BLEND);
                }
                DrawScreenQuad(*program);
                glDisable(GL_BLEND);

                if (pingpong) input = target;
                h = 1 - h;
                glTextureBarrier();
            }
            effect.firstrender = false;
        }
        GLuint none[8] = {};
        glBindTextures(0, 8, none);
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
}
