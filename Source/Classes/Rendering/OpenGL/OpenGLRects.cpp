// The 2D overlay on the driver: each rectangle is one indexed draw of its mesh from the shared
// buffers, placed and coloured by "matrix", clipped by four clip distances, its material's
// slot 0 texture on unit 16 and blended premultiplied when the material blends.
#include <epoxy/gl.h>

#include <cmath>
#include <cstdint>

#include "Math/iVec4.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderMesh.h"
#include "Render/RenderRect.h"
#include "Render/RenderShader.h"
#include "Render/RenderTexture.h"
#include "Rendering/OpenGL/OpenGLDevice.h"
#include "Rendering/OpenGL/SharedBuffers.h"

namespace Korvelund::Render
{
    namespace
    {
        // Render flags of the 2D program. llvmpipe applies the clip distances a shader writes
        // even with the planes off, so the program writes them only when told.
        constexpr std::uint32_t RectTextured = 1, RectBlended = 2048, RectRenderTarget = 4096, RectClipped = 8192;
        constexpr GLuint TextureUnit = RenderMaterial::FirstTextureUnit;

        void SetClipping(bool on)
        {
            for (GLenum k = 0; k < 4; ++k) on ? glEnable(GL_CLIP_DISTANCE0 + k) : glDisable(GL_CLIP_DISTANCE0 + k);
        }

        bool Drawable(const RenderMesh* mesh)
        {
            return mesh && mesh->uploaded && mesh->vertexbase >= 0 && mesh->indexbase >= 0 && mesh->indexcount > 0;
        }
    }

    void OpenGLDevice::DrawRects(RenderShader& program, const std::vector<RenderRect>& rects, RenderBuffer* target,
                                 int width, int height)
    {
        if (!program.linked || !program.program || !sharedbuffers || width <= 0 || height <= 0) return;
        // The vertex array of the current context (a window context has its own), else the
        // main context's.
        GLint bound = 0;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
        sharedbuffers->Bind(bound ? GLuint(bound) : vertexarray);

        glBindFramebuffer(GL_FRAMEBUFFER, target ? target->GetFramebuffer() : 0);
        glViewport(0, 0, width, height);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_FALSE);

        program.SetUniform("DrawViewport", iVec4(0, 0, width, height));
        const int clip = program.GetUniformLocation("clipregion");
        const int flagslot = program.GetUniformLocation("RenderFlags");
        const int matrixslot = program.GetUniformLocation("matrix");
        glUseProgram(program.program);

        for (const auto& rect : rects)
        {
            const RenderMesh* mesh = rect.mesh.get();
            if (!Drawable(mesh)) continue;
            std::uint32_t flags = target ? RectRenderTarget : 0;
            const Vec4& region = rect.clipRegion;
            if (std::isnan(region.x) || std::isnan(region.y) || std::isnan(region.z) || std::isnan(region.w))
                SetClipping(false);
            else
            {
                program.SetUniform(clip, region);
                SetClipping(true);
                flags |= RectClipped;
            }

            const RenderMaterial* material = rect.material.get();
            if (material && material->settings.blend)
            {
                glEnable(GL_BLEND);
                glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                flags |= RectBlended;
            }
            else
                glDisable(GL_BLEND);

            Mat4 matrix = rect.transform;
            GLuint texture = 0;
            if (material)
                if (const auto& t = material->textures[0]; t && t->IsValid() && !t->samples)
                {
                    const float* c = material->GetBlock().color;
                    matrix.i.w *= c[0];
                    matrix.j.w *= c[1];
                    matrix.k.w *= c[2];
                    matrix.t.w *= c[3];
                    texture = t->texture;
                    flags |= RectTextured;
                }
            glBindTextureUnit(TextureUnit, texture);
            program.SetUniform(flagslot, unsigned(flags));
            program.SetUniform(matrixslot, matrix);

            const GLenum mode = mesh->primitivesize == 2 ? GL_LINES : GL_TRIANGLES;
            glDrawElementsBaseVertex(mode, mesh->indexcount, GL_UNSIGNED_INT,
                                     reinterpret_cast<const void*>(std::uintptr_t(mesh->indexbase) * 4),
                                     mesh->vertexbase);
        }

        SetClipping(false);
        glBindTextureUnit(TextureUnit, 0);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
}
