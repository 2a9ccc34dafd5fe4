// The IBL filter on the driver: one full-screen draw per face and level of a cube target.
#include <epoxy/gl.h>

#include "Render/RenderBuffer.h"
#include "Render/RenderShader.h"
#include "Render/RenderTexture.h"
#include "Render/RenderingThreadManager.h"
#include "Rendering/OpenGL/OpenGLDevice.h"
#include "Rendering/OpenGL/GLNames.h"

namespace Korvelund::Render
{
    // Draws one face of a filtered cube level as a full-screen pass into the target's framebuffer.
    // The face number only reaches the shader as a uniform; the image written is the one already
    // attached to the target. It returns false before its own binds if the source is not a valid
    // cube map, the program does not link, or the target has no framebuffer or size.
    bool OpenGLDevice::FilterEnvironmentFace(RenderShader& program, RenderTexture& source, RenderBuffer& target, int face,
                                             float roughness, int samples)
    {
        if (!source.IsValid() || source.target != GL_TEXTURE_CUBE_MAP || !program.Link()) return false;
        const GLuint framebuffer = target.GetFramebuffer();
        if (!framebuffer || target.size.x < 1 || target.size.y < 1) return false;
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, target.size.x, target.size.y);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        // Blending, depth test, culling and depth writes are not switched back on at the end, so
        // the next drawing has to set its own state.
        glDepthMask(GL_FALSE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        // Lets filtering near a face's border use texels of the neighbouring face, which avoids
        // visible seams.
        glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);

        // Trilinear over the source's levels whatever its own sampling state.
        GLuint sampler = 0;
        glCreateSamplers(1, &sampler);
        NoteGLName(GLKind::Sampler, sampler);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            glSamplerParameteri(sampler, wrap, GL_CLAMP_TO_EDGE);
        glBindTextureUnit(0, source.texture);
        glBindSampler(0, sampler);
        glUseProgram(program.program);
        program.SetUniform("Face", face);
        program.SetUniform("Roughness", roughness);
        program.SetUniform("SampleCount", samples);
        DrawScreenQuad(program);

        // A sampler left on unit 0 would override the parameters of the next texture bound there.
        glBindSampler(0, 0);
        glDeleteSamplers(1, &sampler);
        glBindTextureUnit(0, 0);
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return true;
    }
}
