/*
 * Copies a rendered image into the first of the camera's ssr buffers, then fills the smaller
 * levels one after another, each drawn as a screen quad from the level before. All passes sample
 * one texture, the first buffer's colour attachment, and are told by a uniform which mip to read.
 * The order therefore matters, and a barrier separates the passes. If the blur programs are not
 * ready, the copy in level 0 has still been made.
 */
#include "Rendering/OpenGL/ReflectionChain.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "Math/iVec2.h"
#include "Math/iVec4.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderCamera.h"
#include "Render/RenderShader.h"
#include "Render/RenderTexture.h"
#include "Render/RenderingThreadManager.h"
#include "Rendering/OpenGL/OpenGLDevice.h"

namespace Korvelund::Render
{
    void BuildReflectionChain(const std::shared_ptr<RenderBuffer>& source, const std::shared_ptr<RenderCamera>& camera,
                              RenderingThreadManager& manager)
    {
        if (!source || !camera || !camera->ssr) return;
        auto& levels = camera->ssrBuffers;
        if (!levels[0]) return;
        source->Resolve(*levels[0], true, source->depthattachment && levels[0]->depthattachment);

        auto* device = dynamic_cast<OpenGLDevice*>(RenderingThreadManager::ActiveDevice());
        const std::shared_ptr<RenderShader> programs[2] = {manager.blurxshader, manager.bluryshader};
        if (!device || !programs[0] || !programs[1] || !programs[0]->Link() || !programs[1]->Link()) return;
        const auto& texture = levels[0]->colorattachments[0];
        if (!texture || !texture->IsValid()) return;

        iVec2 size = levels[0]->size;
        for (int level = 1; level < int(levels.size()); ++level)
        {
            // Halves round down and stop at 1: 5 by 3 gives 2 by 1, then 1 by 1.
            size = iVec2(std::max(1, size.x / 2), std::max(1, size.y / 2));
            if (level >= texture->CountMipmaps()) break;
            auto& buffer = levels[std::size_t(level)];
            const GLuint framebuffer = buffer ? buffer->GetFramebuffer() : 0;
            if (!framebuffer) break;
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glViewport(0, 0, size.x, size.y);
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
            glDisable(GL_CULL_FACE);
            glDisable(GL_BLEND);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            // Odd levels use the first program and even levels the second, so each pass both
            // shrinks the image and blurs it with one program.
            RenderShader& program = *programs[(level - 1) % 2];
            glUseProgram(program.program);
            const GLuint name = texture->texture;
            glBindTextures(0, 1, &name);
            glBindSamplers(0, 1, nullptr);
            program.SetUniform("BlurRadius", 2);
            program.SetUniform("level", level - 1);
            program.SetUniform("DrawViewport", iVec4(0, 0, size.x, size.y));
            program.SetUniform("BufferSize", size);
            device->DrawScreenQuad(program);
            // The next level reads this one.
            glTextureBarrier();
        }
        glBindTextures(0, 1, nullptr);
        glUseProgram(0);
    }
}
