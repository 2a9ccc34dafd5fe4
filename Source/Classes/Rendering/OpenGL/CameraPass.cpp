// The camera draw pass on the bound-texture path: per surface, the material's textures on units
// 16 + k and one instanced draw whose base instance is the surface's draw-stream block; with
// bindless textures, one indirect multi-draw per batch instead.
#include "Rendering/OpenGL/CameraPass.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "Culling/VisibilityList.h"
#include "Math/iVec4.h"
#include "Platform/GL.h"
#include "Render/OpenGLRenderer.h"
#include "Render/PostEffectChain.h"
#include "Rendering/OpenGL/ReflectionChain.h"
#include "Render/NodeRecords.h"
#include "Render/Record.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderCamera.h"
#include "Render/RenderContext.h"
#include "Render/RenderLight.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderMesh.h"
#include "Render/RenderPostEffect.h"
#include "Render/RenderShader.h"
#include "Render/RenderShaderFamily.h"
#include "Render/RenderTexture.h"
#include "Render/RenderWorld.h"
#include "Render/RenderingThreadManager.h"
#include "Rendering/OpenGL/GPUBuffer.h"
#include "Rendering/OpenGL/OpenGLDevice.h"
#include "Rendering/OpenGL/ShadowPools.h"
#include "Rendering/OpenGL/SharedBuffers.h"

namespace Korvelund::Render
{
    namespace
    {
        // Pass kinds, as the render hooks see them.
        constexpr int PassDepth = OpenGLRenderer::PassDepth, PassColor = OpenGLRenderer::PassColor,
                      PassColorOnly = OpenGLRenderer::PassColorWithoutPrepass, PassLight = OpenGLRenderer::PassLight,
                      PassRefraction = OpenGLRenderer::PassRefraction;

        const char* PassName(int kind)
        {
            switch (kind)
            {
            case PassDepth: return "depth prepass";
            case PassColor:
            case PassColorOnly: return "colour pass";
            case PassLight: return "light pass";
            case PassRefraction: return "refraction pass";
            default: return "output";
            }
        }

        bool VersionAtLeast(const GraphicsCaps& caps, int major, int minor)
        {
            return GLVersionAtLeast(caps.glversion, major, minor);
        }

        // Skinned opaque batches that write depth keep out of the depth prepass: the colour pass
        // draws them with their own depth test and writes, as a pass without prepass does, so
        // their vertex program (the bones) runs once a frame instead of twice. The image and the
        // depth buffer are the prepass's: a fragment passing LEQUAL against the depth so far is
        // the nearest there (or ties it), as one passing EQUAL against the prepass's depth is, and
        // where the surfaces tested EQUAL without these batches' depth lie behind them, these
        // batches draw over them. Masked batches keep the prepass (its alpha test).
        bool SkipsPrepass(const RenderPipelineSettings& key)
        {
            return key.rowflagb && !key.blend && key.depthtest && key.depthwrite && !key.alphamask;
        }

        GLenum DrawMode(const RenderPipelineSettings& s)
        {
            if (s.tessellation) return GL_PATCHES;
            switch (s.verticesperprimitive)
            {
            case 1: return GL_POINTS;
            case 2: return GL_LINES;
            case 4: return GL_PATCHES;
            default: return GL_TRIANGLES;
            }
        }

        // Whether a family's programs find their draw through the indirect command (bindless);
        // a family that never said counts as bindless.
        bool AllowsIndirect(const RenderShaderFamily& family) { return family.bindlesstextures.value_or(true); }

        // Where one camera's scene goes and how it is oriented.
        struct SceneTarget
        {
            RenderBuffer* buffer = nullptr; // null: the frame target
            GLuint framebuffer = 0;
            iVec2 size;
            int colorcount = 1;
            bool color = true, depth = true;
        };

        void SetDrawBuffers(GLuint framebuffer, bool isdefault, int count)
        {
            if (isdefault) return;
            GLenum draw[8];
            const int n = std::clamp(count, 0, 8);
            for (int i = 0; i < n; ++i) draw[i] = GLenum(GL_COLOR_ATTACHMENT0 + i);
            if (n)
                glNamedFramebufferDrawBuffers(framebuffer, n, draw);
            else
                glNamedFramebufferDrawBuffer(framebuffer, GL_NONE);
        }

        // Single-sampled copy of a multisampled buffer's colour at its own size (the buffer's
        // read-back copy serves); the buffer itself otherwise.
        RenderBuffer* SingleSampled(RenderBuffer& source)
        {
            const auto& colour = source.colorattachments[0];
            if (!colour || colour->samples == 0) return &source;
            auto& stage = source.resolvebuffer;
            if (!stage || stage->size != iVec2(colour->size.x, colour->size.y) || !stage->colorattachments[0] ||
                stage->colorattachments[0]->format != colour->format)
            {
                stage = std::make_shared<RenderBuffer>();
                stage->Initialize(colour->format, colour->size.x, colour->size.y, 1, 1, false, 0, false, 1, 0, false);
            }
            source.Resolve(*stage, true, false);
            return stage.get();
        }

        // Copies a rectangle of a buffer's colour onto a rectangle of the frame target. A window
        // shows rows bottom-up, so a top-down source is flipped on the way.
        void BlitToFrame(FrameTarget& frame, RenderBuffer& source, const iVec4& from, const iVec4& to, bool flip,
                         GLenum filter)
        {
            RenderBuffer* single = SingleSampled(source);
            const GLuint read = single->GetFramebuffer();
            if (!read || from.z < 1 || from.w < 1 || to.z < 1 || to.w < 1) return;
            glNamedFramebufferReadBuffer(read, GL_COLOR_ATTACHMENT0);
            const GLint y0 = flip ? to.y + to.w : to.y, y1 = flip ? to.y : to.y + to.w;
            glDisable(GL_SCISSOR_TEST);
            glBlitNamedFramebuffer(read, frame.framebuffer, from.x, from.y, from.x + from.z, from.y + from.w, to.x, y0,
                                   to.x + to.z, y1, GL_COLOR_BUFFER_BIT, filter);
        }

        // The mesh layers of the world's terrains. The render world keeps no terrains yet, so
        // there is nothing to walk (a shadow face counts on that for what its layer holds).
        void DrawMeshLayers(RenderWorld&, RenderCamera&, bool, const iVec4&, std::uint32_t) {}

        // Driver errors raised inside one pass, as one message naming the camera and the pass.
        class PassErrors
        {
        public:
            PassErrors(OpenGLDevice* device, bool debugoutput) : device(device), debugoutput(debugoutput) {}

            void Begin()
            {
                if (!device) return;
                // Errors from before the pass stay the frame's own.
                if (!debugoutput)
                    for (int i = 0; i < 16; ++i)
                    {
                        const GLenum e = glGetError();
                        if (e == GL_NO_ERROR) break;
                        device->errors.push_back("Error: OpenGL error " + std::to_string(e));
                    }
                mark = device->errors.size();
            }

            void End(RenderingThreadManager& manager, const RenderCamera& camera, int pass)
            {
                if (!device) return;
                std::vector<std::string> raised(device->errors.begin() + std::ptrdiff_t(std::min(mark, device->errors.size())),
                                                device->errors.end());
                device->errors.resize(std::min(mark, device->errors.size()));
                if (!debugoutput)
                    for (int i = 0; i < 16; ++i)
                    {
                        const GLenum e = glGetError();
                        if (e == GL_NO_ERROR) break;
                        raised.push_back("OpenGL error " + std::to_string(e));
                    }
                if (raised.empty()) return;
                std::string first = raised.front();
                for (const char* lead : {"Error: ", "OpenGL: "})
                    if (first.rfind(lead, 0) == 0) first = first.substr(std::strlen(lead));
                std::string text = "Error: The " + std::string(PassName(pass)) + " of camera " + std::to_string(camera.serial) +
                                   " raised " + std::to_string(raised.size()) + " OpenGL error" +
                                   (raised.size() == 1 ? "" : "s") + ": " + first;
                manager.AddMessage(text);
            }

        private:
            OpenGLDevice* device;
            bool debugoutput;
            std::size_t mark = 0;
        };

        // The first of a batch's surfaces from `from` on, wrapping round, that has a mesh and
        // passes `match`, or the surface count when none does.
        template <class Match> std::size_t FindSurface(const Culling::ShaderBatch& batch, std::size_t from, Match match)
        {
            const auto& surfaces = batch.surfacebatches;
            for (std::size_t n = 0; n < surfaces.size(); ++n)
            {
                const std::size_t k = (from + n) % surfaces.size();
                const auto& surface = surfaces[k];
                if (surface && surface->mesh && match(*surface)) return k;
            }
            return surfaces.size();
        }

        // The material of a batch's draw command, found by its record index among the batch's
        // surfaces. The commands follow the surfaces' order, so the search goes on from where
        // the last one was found.
        class SurfaceMaterials
        {
        public:
            explicit SurfaceMaterials(const Culling::ShaderBatch& batch) : batch(batch) {}

            RenderMaterial* Find(std::uint32_t index)
            {
                const auto named = [index](const RenderMaterial* m) {
                    return m && m->GetRenderMaterialId() >= 0 && std::uint32_t(m->GetRenderMaterialId()) == index;
                };
                const std::size_t k = FindSurface(batch, cursor, [&](const auto& surface) { return named(surface.mesh->materials[0].get()); });
                if (k < batch.surfacebatches.size())
                {
                    cursor = k;
                    return batch.surfacebatches[k]->mesh->materials[0].get();
                }
                auto m = batch.material.lock();
                if (named(m.get()))
                {
                    fallback = std::move(m);
                    return fallback.get();
                }
                return nullptr;
            }

        private:
            const Culling::ShaderBatch& batch;
            std::size_t cursor = 0;
            std::shared_ptr<RenderMaterial> fallback;
        };

        // One surface's draw command with its material's units bound (kept across surfaces of one
        // material) and its material record as uniform block 2 (the record of its draw-stream
        // block's 16-bit word 0, the programs' "SurfaceMaterial"); returns the instance count.
        std::uint32_t DrawSurface(const Culling::DrawCommand& command, RenderMaterial& material, GLenum mode, RenderMaterial*& boundmaterial,
                                  SharedBuffers* shared)
        {
            const auto& c = command.values;
            if (&material != boundmaterial) material.BindTextures();
            boundmaterial = &material;
            if (shared) shared->BindMaterialRecord(int(c[5] & 0xFFFFu));
            glDrawElementsInstancedBaseVertexBaseInstance(mode, GLsizei(c[0]), GL_UNSIGNED_INT,
                                                          reinterpret_cast<const void*>(std::uintptr_t(c[2]) * 4), GLsizei(c[1]),
                                                          GLint(c[3]), c[4]);
            return c[1];
        }

        // Whether the current program reads its surface's material record as a uniform block.
        bool ReadsMaterialBlock()
        {
            GLint program = 0;
            glGetIntegerv(GL_CURRENT_PROGRAM, &program);
            return program && glGetUniformBlockIndex(GLuint(program), "SurfaceMaterialRecord") != GL_INVALID_INDEX;
        }

        // Hands a camera's draws to the driver each time they reach `every` indices (counted
        // over the instances) since the last time; 0 never.
        class PassFlush
        {
        public:
            PassFlush(int every, const void* camera) : every(std::uint64_t(std::max(every, 0))), camera(camera) {}

            void Drew(const Culling::DrawCommand& command)
            {
                if (!every) return;
                drawn += std::uint64_t(command.values[0]) * std::uint64_t(command.values[1]);
                if (drawn < every) return;
                drawn = 0;
                glFlush();
                Detail::Record(camera, "DrawCamera::Flush");
            }

        private:
            std::uint64_t every;
            std::uint64_t drawn = 0;
            const void* camera;
        };

        // Draws a batch's surfaces: one indirect multi-draw when textures are bindless (and the
        // program takes its material from storage), else each surface with its material's units
        // and record bound (kept across surfaces of one material); note(instances) tells the
        // recording hook of each draw, and flush (if any) counts the surface draws.
        template <class Note>
        void DrawSurfaces(const Culling::ShaderBatch& batch, const std::vector<Culling::DrawCommand>& commands, GLenum mode,
                          const GraphicsCaps& caps, bool bindless, const RenderShaderFamily& family, GLuint indirect,
                          RenderMaterial*& boundmaterial, SharedBuffers* shared, Note note, PassFlush* flush = nullptr)
        {
            const std::uint32_t first = batch.firstcommand;
            const std::uint32_t count =
                first < commands.size() ? std::min<std::uint32_t>(batch.commandcount, std::uint32_t(commands.size()) - first) : 0;
            if (caps.vendorcode != 3 && bindless && VersionAtLeast(caps, 4, 3) && AllowsIndirect(family) && indirect &&
                !ReadsMaterialBlock())
            {
                glBindBuffer(GL_DRAW_INDIRECT_BUFFER, indirect);
                glMultiDrawElementsIndirect(mode, GL_UNSIGNED_INT,
                                            reinterpret_cast<const void*>(std::uintptr_t(first) * sizeof(Culling::DrawCommand)),
                                            GLsizei(count), GLsizei(sizeof(Culling::DrawCommand)));
                note(count);
                return;
            }
            if (!VersionAtLeast(caps, 4, 2)) return;
            SurfaceMaterials materials(batch);
            for (std::uint32_t i = first; i < first + count; ++i)
            {
                if (auto* surfacematerial = materials.Find(commands[i].values[5]))
                {
                    note(DrawSurface(commands[i], *surfacematerial, mode, boundmaterial, shared));
                    if (flush) flush->Drew(commands[i]);
                }
            }
        }
    }

    namespace
    {
        using LayerRect = ShadowPools::Rect;

        LayerRect Unite(const LayerRect& a, const LayerRect& b)
        {
            if (a.Empty()) return b;
            if (b.Empty()) return a;
            return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
        }

        // The texels of a size × size layer that a position-only draw of the command can reach
        // with these node rows under the face matrix (DepthMesh.vert's arithmetic): the window
        // extent of its mesh's position bounds, widened by the error the driver's float
        // arithmetic may make and by two texels for rasterising. False when the data at the
        // command's ranges is not what the mesh's last whole upload wrote, or a corner of the
        // bounds is not in front of the face.
        bool DrawnRect(const Culling::DrawCommand& command, const RenderMesh& mesh, const float* rows, const float* face,
                       int size, bool cull, LayerRect& out)
        {
            const auto& w = mesh.written;
            const auto& c = command.values;
            if (!w.bounded || w.vertexbase < 0 || std::uint32_t(w.vertexbase) != c[3]) return false;
            const bool first = w.indexbase >= 0 && std::uint32_t(w.indexbase) == c[2] && c[0] <= w.indices;
            const bool second = w.secondindexbase >= 0 && std::uint32_t(w.secondindexbase) == c[2] && c[0] <= w.secondindices;
            if (!first && !second) return false;
            // The entity's columns a, b, cross(a, b) × c.x and d, and bounds on their entries' size.
            double column[4][3], size3[4][3];
            for (int k = 0; k < 3; ++k)
            {
                column[0][k] = rows[k];
                column[1][k] = rows[4 + k];
                column[3][k] = rows[12 + k];
                const int i = (k + 1) % 3, j = (k + 2) % 3;
                column[2][k] = (double(rows[i]) * rows[4 + j] - double(rows[j]) * rows[4 + i]) * rows[8];
                size3[2][k] = (std::fabs(double(rows[i]) * rows[4 + j]) + std::fabs(double(rows[j]) * rows[4 + i])) *
                              std::fabs(double(rows[8]));
                for (int a : {0, 1, 3}) size3[a][k] = std::fabs(column[a][k]);
            }
            double far[3];
            for (int k = 0; k < 3; ++k) far[k] = std::max(std::fabs(double(w.lo[k])), std::fabs(double(w.hi[k])));
            // The largest size any vertex's world and clip terms can have, and the error allowed
            // on each clip value (many times what single-precision steps can make).
            double worldsize[3];
            for (int k = 0; k < 3; ++k)
                worldsize[k] = size3[0][k] * far[0] + size3[1][k] * far[1] + size3[2][k] * far[2] + size3[3][k];
            double error[4];
            for (int r = 0; r < 4; ++r)
            {
                double m = std::fabs(double(face[12 + r]));
                for (int k = 0; k < 3; ++k) m += std::fabs(double(face[4 * k + r])) * worldsize[k];
                error[r] = 3e-5 * m + 1e-30;
            }
            const double half = 0.5 * double(size);
            const auto texel = [&](double window, double widen) {
                return int(std::clamp(std::floor(window) + widen, 0.0, double(size)));
            };
            const auto clipof = [&](const double p[3], double clip[4]) {
                double world[3];
                for (int k = 0; k < 3; ++k)
                    world[k] = column[0][k] * p[0] + column[1][k] * p[1] + column[2][k] * p[2] + column[3][k];
                for (int r = 0; r < 4; ++r)
                    clip[r] = double(face[r]) * world[0] + double(face[4 + r]) * world[1] + double(face[8 + r]) * world[2] +
                              double(face[12 + r]);
            };
            // A small mesh triangle by triangle: one that faces away by more than the window
            // error and the driver's subpixel snapping can turn is culled, the rest widen the
            // rectangle by their own window extent.
            const auto& list = first ? w.indices1 : w.indices2;
            if (!w.positions.empty() && list.size() >= c[0])
            {
                LayerRect all;
                bool known = true;
                for (std::uint32_t t = 0; known && t + 3 <= c[0]; t += 3)
                {
                    double x[3], y[3], spread = 0.0;
                    for (int v = 0; v < 3 && known; ++v)
                    {
                        const std::size_t at = std::size_t(list[t + std::uint32_t(v)]) * 3;
                        if (at + 2 >= w.positions.size())
                        {
                            known = false;
                            break;
                        }
                        const double p[3] = {w.positions[at], w.positions[at + 1], w.positions[at + 2]};
                        double clip[4];
                        clipof(p, clip);
                        const double low = clip[3] - error[3];
                        if (!(low > 0.0) || !std::isfinite(clip[3] + error[3]))
                        {
                            known = false;
                            break;
                        }
                        x[v] = (clip[0] / clip[3] + 1.0) * half;
                        y[v] = (clip[1] / clip[3] + 1.0) * half;
                        const double ex = (error[0] + std::fabs(clip[0] / clip[3]) * error[3]) / low * half;
                        const double ey = (error[1] + std::fabs(clip[1] / clip[3]) * error[3]) / low * half;
                        spread = std::max({spread, ex, ey});
                        if (!std::isfinite(x[v]) || !std::isfinite(y[v]) || !std::isfinite(spread)) known = false;
                    }
                    if (!known) break;
                    const double d = spread + 1.0 / 128.0;
                    const double ax = x[1] - x[0], ay = y[1] - y[0], bx = x[2] - x[0], by = y[2] - y[0];
                    const double area = ax * by - bx * ay;
                    const double slack = 2.0 * d * (std::fabs(ax) + std::fabs(ay) + std::fabs(bx) + std::fabs(by)) + 8.0 * d * d;
                    if (cull && area + slack < 0.0) continue;
                    const double x0 = std::min({x[0], x[1], x[2]}) - d, x1 = std::max({x[0], x[1], x[2]}) + d;
                    const double y0 = std::min({y[0], y[1], y[2]}) - d, y1 = std::max({y[0], y[1], y[2]}) + d;
                    all = Unite(all, LayerRect{texel(x0, -2.0), texel(y0, -2.0), texel(x1, 3.0), texel(y1, 3.0)});
                }
                if (known)
                {
                    out = all;
                    return true;
                }
            }
            double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
            for (int corner = 0; corner < 8; ++corner)
            {
                const double p[3] = {corner & 1 ? w.hi[0] : w.lo[0], corner & 2 ? w.hi[1] : w.lo[1], corner & 4 ? w.hi[2] : w.lo[2]};
                double clip[4];
                clipof(p, clip);
                if (!(clip[3] - error[3] > 0.0) || !std::isfinite(clip[3] + error[3])) return false;
                for (int axis = 0; axis < 2; ++axis)
                    for (const double sx : {-1.0, 1.0})
                        for (const double sw : {-1.0, 1.0})
                        {
                            const double v = (clip[axis] + sx * error[axis]) / (clip[3] + sw * error[3]);
                            if (!std::isfinite(v)) return false;
                            lo[axis] = std::min(lo[axis], v);
                            hi[axis] = std::max(hi[axis], v);
                        }
            }
            // Window texels (the viewport is the whole layer), clamped to it.
            const auto window = [&](double ndc) { return (ndc + 1.0) * half; };
            out = {texel(window(lo[0]), -2.0), texel(window(lo[1]), -2.0), texel(window(hi[0]), 3.0), texel(window(hi[1]), 3.0)};
            return true;
        }

        // Shadow draws of plain opaque meshes with a depth program's position-only stand-in:
        // the face's view-projection and each instance's node rows go in as uniforms, a draw per
        // instance, so that no vertex reads storage. A command it cannot take (a sprite, which
        // turns to the light; a record the frame has not uploaded yet; a stream word past the
        // stream; many instances) stays with the depth program.
        class PositionDraws
        {
        public:
            static constexpr std::uint32_t InstanceLimit = 64;
            static constexpr std::uint32_t SpriteFlag = 0x80;

            PositionDraws(const NodeRecords& records, std::span<const std::uint16_t> stream, int camera, int face)
                : records(records), stream(stream)
            {
                if (camera < 0) return;
                // The face the shaders take: "PassIndex" clamped to 0-5, from byte 0x180 of the record.
                const int unit = camera + 6 + std::clamp(face, 0, 5);
                const float* matrix = records.Units(unit, 4);
                if (!matrix) return;
                for (int u = 0; u < 4; ++u)
                    if (records.IsMarked(unit + u)) return;
                facematrix = matrix;
            }

            // The face's view-projection columns the stand-in takes (null without).
            const float* Face() const { return facematrix; }

            // Makes the stand-in of the depth program the one to draw with, when it has a linked
            // one and the program draws the vertex stage alone; false otherwise.
            bool Use(const RenderShader& program, GLenum mode)
            {
                stand = nullptr;
                RenderShader* p = program.positions.get();
                if (!facematrix || !p || mode != GL_TRIANGLES) return false;
                for (int stage = 1; stage < RenderShader::StageCount; ++stage)
                    if (program.modules[std::size_t(stage)]) return false;
                if (!p->Link()) return false;
                noderows = glGetUniformLocation(p->program, "NodeRows");
                const GLint face = glGetUniformLocation(p->program, "FaceMatrix");
                if (noderows < 0 || face < 0) return false;
                glProgramUniform4fv(p->program, face, 4, facematrix);
                glUseProgram(p->program);
                stand = p;
                return true;
            }

            // Makes the colour program's stand-in (its "rows" program) the one to draw with, when
            // it has a linked one and the program has no stage between vertex and fragment; the
            // stand-in, or null.
            RenderShader* UseRows(const RenderShader& program, GLenum mode)
            {
                rowsprogram = nullptr;
                RenderShader* p = program.rows.get();
                if (!facematrix || !p || mode != GL_TRIANGLES) return nullptr;
                for (int stage = 1; stage < 4; ++stage)
                    if (program.modules[std::size_t(stage)] || p->modules[std::size_t(stage)]) return nullptr;
                if (!p->Link()) return nullptr;
                // The indices may be left out of a program whose fragment stage reads neither.
                rowlocations = {glGetUniformLocation(p->program, "NodeRows"), glGetUniformLocation(p->program, "DrawNode"),
                                glGetUniformLocation(p->program, "DrawMaterial")};
                const GLint pass = glGetUniformLocation(p->program, "PassMatrix");
                if (rowlocations[0] < 0 || pass < 0) return nullptr;
                glProgramUniform4fv(p->program, pass, 4, facematrix);
                rowsprogram = p;
                return p;
            }

            // The surface's material index the programs read (its draw-stream block's word 0), or false.
            bool MaterialWord(const Culling::DrawCommand& command, std::uint32_t& word) const
            {
                const std::uint64_t w = command.values[4];
                if (w >= stream.size()) return false;
                word = stream[w];
                return true;
            }

            // Each instance of the command with the stand-in UseRows made current.
            void DrawRows(const Culling::DrawCommand& command, const std::vector<const float*>& rows,
                          const std::vector<std::int32_t>& nodes, std::uint32_t material) const
            {
                const auto& c = command.values;
                const GLuint p = rowsprogram->program;
                glProgramUniform1ui(p, rowlocations[2], material);
                for (std::size_t i = 0; i < rows.size(); ++i)
                {
                    glProgramUniform4fv(p, rowlocations[0], 4, rows[i]);
                    glProgramUniform1i(p, rowlocations[1], nodes[i]);
                    glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(c[0]), GL_UNSIGNED_INT,
                                             reinterpret_cast<const void*>(std::uintptr_t(c[2]) * 4), GLint(c[3]));
                }
            }

            // The node rows of every instance of the command into rows (and their record indices
            // into nodes, if given), or false.
            bool Take(const Culling::DrawCommand& command, std::vector<const float*>& rows,
                      std::vector<std::int32_t>* nodes = nullptr) const
            {
                const auto& c = command.values;
                rows.clear();
                if (nodes) nodes->clear();
                if (c[1] > InstanceLimit) return false;
                for (std::uint32_t i = 0; i < c[1]; ++i)
                {
                    const std::uint64_t w = std::uint64_t(c[4]) + 16u + 2u * i;
                    if (w + 1 >= stream.size()) return false;
                    const std::uint32_t node = (std::uint32_t(stream[w]) | (std::uint32_t(stream[w + 1]) << 16)) * 2u;
                    if (node > std::uint32_t(RenderingThreadManager::NodeUnitLimit) || records.IsMarked(int(node))) return false;
                    const float* record = records.Units(int(node), 1);
                    if (!record) return false;
                    std::uint32_t flags;
                    std::memcpy(&flags, record + 15, sizeof(flags));
                    if (flags & SpriteFlag) return false;
                    rows.push_back(record);
                    if (nodes) nodes->push_back(std::int32_t(node));
                }
                return true;
            }

            void Draw(const Culling::DrawCommand& command, const std::vector<const float*>& rows) const
            {
                const auto& c = command.values;
                for (const float* r : rows)
                {
                    glProgramUniform4fv(stand->program, noderows, 4, r);
                    glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(c[0]), GL_UNSIGNED_INT,
                                             reinterpret_cast<const void*>(std::uintptr_t(c[2]) * 4), GLint(c[3]));
                }
            }

        private:
            const NodeRecords& records;
            std::span<const std::uint16_t> stream;
            const float* facematrix = nullptr;
            RenderShader* stand = nullptr;
            GLint noderows = -1;
            RenderShader* rowsprogram = nullptr;
            std::array<GLint, 3> rowlocations{-1, -1, -1};
        };

        // One face of a light: its static list (static casters, index 1) into the static layer
        // while that is still to be drawn, else the static layer copied into the dynamic one,
        // then the dynamic list; depth only, opaque depth-tested batches, the depth-only
        // programs. A light without static layers draws both lists into its dynamic layer.
        std::shared_ptr<RenderBuffer> DrawShadowFace(FrameTarget& frame, Culling::VisibilityList& list,
                                                     Culling::CameraVisibilityList& cameralist, RenderLight& light,
                                                     RenderWorld& world, RenderingThreadManager& manager, int face)
        {
            auto* device = dynamic_cast<OpenGLDevice*>(manager.GetDevice());
            if (!device || face < 0 || face >= int(light.shadowBuffers.size())) return nullptr;
            auto dynamic = light.shadowBuffers[std::size_t(face)];
            if (!dynamic || !dynamic->GetFramebuffer()) return nullptr;
            const GraphicsCaps& caps = device->Caps();
            SharedBuffers* shared = device->GetSharedBuffers();
            const std::size_t f = std::size_t(face);
            // The static maps serve once drawn; they are drawn from the first list culled while the
            // light was static (an older list has its static casters among the dynamic ones, and
            // draws as for a moving light).
            const bool staticmaps = light.isStatic && f < light.staticShadowBuffers.size() && light.staticShadowBuffers[f] &&
                                    light.staticShadowLayers.Valid() && light.shadowLayers.Valid() &&
                                    light.staticShadowLayers.size == light.shadowLayers.size &&
                                    (!light.staticShadowsPending || cameralist.staticview);
            const bool drawstatic = staticmaps && light.staticShadowsPending;

            std::uint32_t flags = 0x81 | 0x1000;
            if (light.activePostEffects.empty()) flags |= 0x2;
            if (!(cameralist.rendermode & 0x2)) flags |= 0x100;
            if (!(light.renderMode & 0x8)) flags |= 0x400;
            frame.renderFlags = flags;

            if (frame.context && frame.context->vertexarray && shared)
                shared->Bind(frame.context->vertexarray);
            else
                manager.BindBuffers();
            const iVec4 viewport(0, 0, dynamic->size.x, dynamic->size.y);
            glViewport(viewport.x, viewport.y, viewport.z, viewport.w);
            glScissor(viewport.x, viewport.y, viewport.z, viewport.w);
            glEnable(GL_SCISSOR_TEST);
            glEnable(GL_MULTISAMPLE);
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            glStencilMask(0);
            glEnable(GL_DEPTH_TEST);
            glDepthMask(GL_TRUE);
            glDepthFunc(GL_LEQUAL);

            auto renderer = manager.glrenderer;
            if (renderer)
            {
                renderer->glcontext = Platform::CurrentGLContext();
                renderer->cameraid = light.GetIndex();
                renderer->matrix = light.renderMatrix;
                for (int i = 0; i < 6; ++i) renderer->frustum[std::size_t(i)] = light.frustum[i];
                renderer->projections = {light.projection, light.viewProjection, light.viewProjection2,
                                         light.previousViewProjection, light.previousViewProjection2, light.pixelProjection};
                renderer->viewport = viewport;
            }
            const float tessellation = std::isnan(light.tessellation) ? world.tessellation : light.tessellation;
            const std::uint32_t lightgridoffset = std::uint32_t(std::max(cameralist.lightgridoffset, 0));
            const bool bindless = caps.bindlesstextures;
            const auto& commands = list.drawcommands;
            const GLuint indirect = shared && shared->indirect ? shared->indirect->GetHandle() : 0;
            PassErrors errors(device, caps.debugoutput);
            bool cleared = false;
            const GLfloat one = 1.0f;
            // Where the dynamic layer may differ from 1, kept per pool layer: a clear covers only
            // that, since every texel outside it still holds an earlier clear's value.
            ShadowPools* pools = light.shadowLayers.Valid() ? &device->GetShadowPools() : nullptr;
            const int poolindex = light.shadowLayers.pool, layer = light.shadowLayers.first + face;
            const bool tracked = pools && face < light.shadowLayers.count && dynamic->depthattachment &&
                                 dynamic->depthattachment == pools->Pool(poolindex) && dynamic->depthlayer == layer &&
                                 dynamic->size.x == light.shadowLayers.size && dynamic->size.y == light.shadowLayers.size;
            const LayerRect whole{0, 0, dynamic->size.x, dynamic->size.y};
            LayerRect written = tracked ? pools->Written(poolindex, layer) : whole;
            // Hooks may draw anything into the face.
            const bool hooked = world.MayCallRenderHooks(3) || world.MayCallRenderHooks(1);
            const auto clearwritten = [&] {
                LayerRect r = device->ShadowClearRects() ? written : whole;
                r = {std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, whole.x1), std::min(r.y1, whole.y1)};
                if (!r.Empty())
                {
                    const auto area = [](const LayerRect& a) { return std::int64_t(a.x1 - a.x0) * std::int64_t(a.y1 - a.y0); };
                    // A scissored clear draws a quad, slower per texel than a whole clear.
                    if (area(r) * 4 >= area(whole) * 3)
                        r = whole;
                    else
                        glScissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
                    glClearNamedFramebufferfv(dynamic->GetFramebuffer(), GL_DEPTH, 0, &one);
                    glScissor(viewport.x, viewport.y, viewport.z, viewport.w);
                }
                Detail::Record(&light, "DrawCamera::ShadowClear", face, r.x0, r.y0, r.x1, r.y1);
                written = LayerRect{};
            };

            for (int t = 1; t >= 0; --t)
            {
                // A static light's built static layer stands for its static list.
                if (t == 1 && staticmaps && !drawstatic) continue;
                errors.Begin();
                RenderBuffer* into = dynamic.get();
                if (t == 1 && drawstatic)
                {
                    into = light.staticShadowBuffers[f].get();
                    if (!into->GetFramebuffer())
                    {
                        errors.End(manager, light, PassLight);
                        continue;
                    }
                    glNamedFramebufferDrawBuffer(into->GetFramebuffer(), GL_NONE);
                    glClearNamedFramebufferfv(into->GetFramebuffer(), GL_DEPTH, 0, &one);
                    cleared = true;
                }
                else if (t == 0 && staticmaps)
                {
                    auto from = device->GetShadowPool(light.staticShadowLayers.pool);
                    auto to = device->GetShadowPool(light.shadowLayers.pool);
                    if (from && to)
                    {
                        const int s = light.shadowLayers.size;
                        device->CopyTexture(*from, *to, 0, 0, light.staticShadowLayers.first + face, s, s, 1, 0, 0,
                                            light.shadowLayers.first + face, 0, 0);
                        Detail::Record(&light, "DrawCamera::CopyStatic", face);
                        written = whole;
                    }
                    cleared = true;
                }
                else if (!cleared)
                {
                    if (light.clearMode & 2) clearwritten();
                    cleared = true;
                }
                // What this list draws into the dynamic layer widens what it holds.
                const bool dynamiclist = into == dynamic.get();
                if (dynamiclist && hooked) written = whole;
                const GLuint framebuffer = into->GetFramebuffer();
                glNamedFramebufferDrawBuffer(framebuffer, GL_NONE);
                glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
                glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
                glEnable(GL_DEPTH_TEST);
                glDepthMask(GL_TRUE);
                glDepthFunc(GL_LEQUAL);
                if (renderer)
                {
                    renderer->passkind = PassLight;
                    renderer->framebuffer = framebuffer;
                }
                world.CallRenderHooks(3, renderer);

                bool layersdrawn = false;
                RenderMaterial* boundmaterial = nullptr;
                PositionDraws positions(manager.noderecords, list.GetDrawStream(), int(light.GetIndex()), face);
                std::vector<std::uint32_t> leftover;
                std::vector<const float*> noderows;
                auto drawlayers = [&] {
                    if (layersdrawn) return;
                    layersdrawn = true;
                    DrawMeshLayers(world, light, true, viewport, lightgridoffset);
                    world.CallRenderHooks(3, renderer);
                    boundmaterial = nullptr;
                };
                for (auto& [key, batch] : cameralist.pipelinemaps[std::size_t(t)])
                {
                    if (batch.commandcount == 0) continue;
                    // Transparent batches never cast; opaque ones only with depth testing.
                    if (key.blend)
                    {
                        drawlayers();
                        continue;
                    }
                    if (!key.depthtest) continue;
                    RenderPipelineSettings settings = key;
                    auto material = batch.material.lock();
                    auto family = settings.shaderfamily.lock();
                    if (!family && material) family = material->shaderfamily;
                    if (!family) continue;
                    const int row = settings.rowflagb ? 1 : settings.rowflagc ? 3 : 0;
                    const int e = AllowsIndirect(*family) ? 0 : 1;
                    auto program = SelectShader(family, settings, 1, settings.verticesperprimitive, row, 0, settings.tessellation, e);
                    if (!(program && program->Link()) && settings.permutation > 1)
                    {
                        RenderPipelineSettings first = settings;
                        first.permutation = 1;
                        program = SelectShader(family, first, 1, settings.verticesperprimitive, row, 0, settings.tessellation, e);
                    }
                    if (!program || !program->Link()) continue;

                    settings.frontface = GL_CCW;
                    settings.polygonmode = GL_FILL;
                    const GLenum mode = DrawMode(settings);
                    auto note = [&](std::uint32_t instances) { Detail::Record(&light, "DrawCamera::ShadowDraw", face, t, instances); };
                    // The commands the position-only program cannot take follow with the family's.
                    std::vector<std::uint32_t>* rest = nullptr;
                    const bool indirectdraw = caps.vendorcode != 3 && bindless && VersionAtLeast(caps, 4, 3) &&
                                              AllowsIndirect(*family) && indirect;
                    if (!indirectdraw && VersionAtLeast(caps, 4, 2) && positions.Use(*program, mode))
                    {
                        settings.Apply(light);
                        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
                        glDepthMask(settings.depthwrite ? GL_TRUE : GL_FALSE);
                        glDepthFunc(GL_LEQUAL);
                        leftover.clear();
                        SurfaceMaterials materials(batch);
                        const std::uint32_t first = batch.firstcommand;
                        const std::uint32_t count =
                            first < commands.size()
                                ? std::min<std::uint32_t>(batch.commandcount, std::uint32_t(commands.size()) - first)
                                : 0;
                        // The batch's surfaces in command order: a command's mesh is the next
                        // one whose block and ranges it names.
                        std::size_t cursor = 0;
                        const Culling::ShaderBatch& drawn = batch;
                        const auto meshof = [&](const Culling::DrawCommand& command) -> const RenderMesh* {
                            const std::size_t k = FindSurface(drawn, cursor, [&](const auto& surface) {
                                return surface.streamoffset == std::int32_t(command.values[4]) &&
                                       surface.mesh->vertexbase == std::int32_t(command.values[3]);
                            });
                            if (k == drawn.surfacebatches.size()) return nullptr;
                            cursor = k + 1;
                            return drawn.surfacebatches[k]->mesh.get();
                        };
                        for (std::uint32_t i = first; i < first + count; ++i)
                        {
                            if (!materials.Find(commands[i].values[5])) continue;
                            if (!positions.Take(commands[i], noderows))
                            {
                                leftover.push_back(i);
                                continue;
                            }
                            const bool all = written.x0 <= 0 && written.y0 <= 0 && written.x1 >= whole.x1 && written.y1 >= whole.y1;
                            if (dynamiclist && !all)
                            {
                                const RenderMesh* mesh = meshof(commands[i]);
                                for (const float* r : noderows)
                                {
                                    LayerRect drawn;
                                    if (!mesh || whole.x1 != whole.y1 ||
                                        !DrawnRect(commands[i], *mesh, r, positions.Face(), whole.x1, settings.cullbackfaces, drawn))
                                    {
                                        written = whole;
                                        break;
                                    }
                                    written = Unite(written, drawn);
                                }
                            }
                            positions.Draw(commands[i], noderows);
                            Detail::Record(&light, "DrawCamera::ShadowPositionDraw", face, t, commands[i].values[1]);
                            note(commands[i].values[1]);
                        }
                        if (leftover.empty()) continue;
                        rest = &leftover;
                    }

                    glUseProgram(program->program);
                    program->SetUniform("TerrainID", 0);
                    program->SetUniform("TerrainMaterialID", 0);
                    program->SetUniform("CameraProjectionMode", int(light.projectionMode));
                    program->SetUniform("PaintBrushPosition", world.paintbrushposition);
                    program->SetUniform("ShaderQuality", world.shaderquality);
                    program->SetUniform("ShadowScale", world.shadowquality);
                    program->SetUniform("RenderFlags", unsigned(flags));
                    program->SetUniform("CameraID", int(light.GetIndex()));
                    program->SetUniform("CameraTessellation", tessellation);
                    program->SetUniform("PassIndex", face);
                    program->SetUniform("BufferSize", into->size);
                    program->SetUniform("DrawViewport", viewport);
                    program->SetUniform("LightGridOffset", unsigned(lightgridoffset));
                    program->SetUniform("ReflectionMapHandles", std::array<std::uint32_t, 4>{});

                    settings.Apply(light);
                    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
                    glDepthMask(settings.depthwrite ? GL_TRUE : GL_FALSE);
                    glDepthFunc(GL_LEQUAL);

                    // The family's programs may place vertices anywhere.
                    if (dynamiclist) written = whole;
                    if (!rest)
                    {
                        DrawSurfaces(batch, commands, mode, caps, bindless, *family, indirect, boundmaterial, shared, note);
                        continue;
                    }
                    SurfaceMaterials materials(batch);
                    // The rest were listed with their materials found.
                    for (const std::uint32_t i : *rest)
                    {
                        if (auto* surfacematerial = materials.Find(commands[i].values[5]))
                            note(DrawSurface(commands[i], *surfacematerial, mode, boundmaterial, shared));
                    }
                }
                drawlayers();
                errors.End(manager, light, PassLight);
            }
            if (tracked) pools->SetWritten(poolindex, layer, written);
            glUseProgram(0);
            world.CallRenderHooks(1);
            glDepthMask(GL_TRUE);
            glDepthFunc(GL_LEQUAL);
            glDisable(GL_BLEND);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
            glDisable(GL_SCISSOR_TEST);
            glDisable(GL_CULL_FACE);
            glFrontFace(GL_CCW);
            glBindFramebuffer(GL_FRAMEBUFFER, frame.framebuffer);
            return dynamic;
        }
    }

    bool CameraLit(const RenderCamera& camera, const Culling::CameraVisibilityList& cameralist)
    {
        return camera.lightingEnabled && !cameralist.clusterbuffer.empty() && (camera.renderMode & 0x2);
    }

    void UseCameraLights(Culling::VisibilityList& list, Culling::CameraVisibilityList& cameralist, bool lit,
                             RenderingThreadManager& manager, bool bind)
    {
        auto* device = dynamic_cast<OpenGLDevice*>(manager.GetDevice());
        SharedBuffers* shared = device ? device->GetSharedBuffers() : nullptr;
        if (!shared || device->LightsFromStorage()) return;
        if (!shared->LightTexelsFit())
        {
            device->SetLightsFromStorage(true);
            return;
        }
        // Filled already this frame (the frame fills the cameras' blocks before its passes).
        if (bind && shared->BindDirectionalBlock(&cameralist))
        {
            shared->BindLightTexels();
            return;
        }
        std::vector<int> lights;
        if (lit)
            lights = SharedBuffers::DirectionalLights(list.GetClusterStream(), std::uint32_t(std::max(cameralist.lightgridoffset, 0)),
                                                      shared->storage[1]->GetSize());
        if (lights.size() > SharedBuffers::DirectionalBlockLights)
        {
            device->SetLightsFromStorage(true);
            return;
        }
        shared->FillDirectionalBlock(&cameralist, lights, manager.noderecords);
        if (!bind) return;
        shared->BindDirectionalBlock(&cameralist);
        shared->BindLightTexels();
    }

    std::shared_ptr<RenderBuffer> DrawCamera(FrameTarget& frame, Culling::VisibilityList& list,
                                             Culling::CameraVisibilityList& cameralist,
                                             const std::shared_ptr<RenderCamera>& camera,
                                             RenderingThreadManager& manager, int face)
    {
        if (!camera) return nullptr;
        auto world = camera->world.lock();
        if (!world) return nullptr;
        Detail::Record(camera.get(), "DrawCamera", face);
        if (auto* light = dynamic_cast<RenderLight*>(camera.get()))
            return DrawShadowFace(frame, list, cameralist, *light, *world, manager, face);

        auto* device = dynamic_cast<OpenGLDevice*>(manager.GetDevice());
        if (!device) return nullptr;
        const GraphicsCaps& caps = device->Caps();
        SharedBuffers* shared = device->GetSharedBuffers();

        // The scene goes into the camera's own buffer, its target, or the frame.
        const bool ownbuffers = camera->UsesOwnBuffers();
        std::shared_ptr<RenderBuffer> scene = ownbuffers ? camera->mainBuffer : camera->renderTarget;
        // A window camera's matrices are the window's way up; a render target's image, and a
        // headless frame's, is drawn top row first.
        const bool windoworiented = !camera->renderTarget && frame.context != nullptr;
        SceneTarget target;
        if (scene)
        {
            target.buffer = scene.get();
            target.framebuffer = scene->GetFramebuffer();
            target.size = scene->size;
            target.colorcount = scene->CountColorAttachments();
            target.color = target.colorcount > 0;
            target.depth = scene->depthattachment != nullptr;
            if (!target.framebuffer) return nullptr;
        }
        else
        {
            target.framebuffer = frame.framebuffer;
            target.size = frame.size;
            target.colorcount = frame.buffer && !frame.context ? std::max(1, frame.buffer->CountColorAttachments()) : 1;
            if (frame.buffer && !frame.context) target.depth = frame.buffer->depthattachment != nullptr;
        }
        const bool isdefault = target.framebuffer == 0;
        std::shared_ptr<RenderBuffer> result = scene;
        if (!result && frame.buffer) result = std::static_pointer_cast<RenderBuffer>(frame.buffer->SharedFromThis());

        // Flags of the camera and its list.
        std::uint32_t flags = 0;
        if (!(cameralist.rendermode & 0x4)) flags |= 0x1;
        if (camera->activePostEffects.empty()) flags |= 0x2;
        if (camera->usesNormal) flags |= 0x4;
        if (camera->usesMetallicRoughness) flags |= 0x8;
        if (camera->usesAlbedo) flags |= 0x10;
        if (camera->usesZPosition) flags |= 0x20;
        if (!CameraLit(*camera, cameralist)) flags |= 0x80;
        if (!(cameralist.rendermode & 0x2)) flags |= 0x100;
        if (camera->ssr) flags |= 0x200;
        if (!(camera->renderMode & 0x8)) flags |= 0x400;
        // Drawn top row first (a render target, or a headless frame).
        if (!windoworiented) flags |= 0x1000;
        frame.renderFlags = flags;

        // Framebuffer, masks, viewport.
        if (frame.context && frame.context->vertexarray && shared)
            shared->Bind(frame.context->vertexarray);
        else
            manager.BindBuffers();
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        const GLboolean colourmask = target.color ? GL_TRUE : GL_FALSE;
        glColorMask(colourmask, colourmask, colourmask, colourmask);
        glDepthMask(target.depth ? GL_TRUE : GL_FALSE);
        glStencilMask(0);
        iVec4 viewport = camera->viewportEnabled ? camera->viewport : iVec4(0, 0, target.size.x, target.size.y);
        // Rows count from the bottom only where the window's way up is used.
        if (windoworiented) viewport.y = target.size.y - viewport.y - viewport.w;
        glViewport(viewport.x, viewport.y, viewport.z, viewport.w);
        glScissor(viewport.x, viewport.y, viewport.z, viewport.w);
        glEnable(GL_SCISSOR_TEST);
        glEnable(GL_MULTISAMPLE);
        const GLenum polygonmode = camera->wireframe ? GL_LINE : GL_FILL;

        // What the pass hooks see.
        auto renderer = manager.glrenderer;
        if (renderer)
        {
            renderer->glcontext = Platform::CurrentGLContext();
            renderer->framebuffer = target.framebuffer;
            renderer->cameraid = camera->GetIndex();
            renderer->matrix = camera->renderMatrix;
            for (int i = 0; i < 6; ++i) renderer->frustum[std::size_t(i)] = camera->frustum[i];
            renderer->projections = {camera->projection, camera->viewProjection, camera->viewProjection2,
                                     camera->previousViewProjection, camera->previousViewProjection2,
                                     camera->pixelProjection};
            renderer->viewport = viewport;
        }
        auto passhooks = [&](int kind, GLuint framebuffer) {
            if (renderer)
            {
                renderer->passkind = kind;
                renderer->framebuffer = framebuffer;
            }
            world->CallRenderHooks(3, renderer);
        };

        // Clears.
        if (camera->clearMode & 2 && target.depth)
        {
            const GLfloat one = 1.0f;
            glDepthMask(GL_TRUE);
            glClearNamedFramebufferfv(target.framebuffer, GL_DEPTH, 0, &one);
        }
        if (camera->clearMode & 1 && target.color)
        {
            const Vec4& c = camera->clearColor;
            const GLfloat colour[4] = {c.x, c.y, c.z, c.w};
            const GLfloat zero[4] = {0, 0, 0, 0};
            glClearNamedFramebufferfv(target.framebuffer, GL_COLOR, 0, colour);
            for (int i = 1; i < target.colorcount && !isdefault; ++i)
                glClearNamedFramebufferfv(target.framebuffer, GL_COLOR, i, zero);
        }

        // Passes: depth prepass (when asked), colour pass, refraction pass (when the list saw a
        // refracting surface and the camera has the buffer for it).
        const bool refraction = camera->refraction && cameralist.hasrefraction && camera->refractionBuffer && ownbuffers;
        std::vector<int> passes;
        if (camera->depthPrepass)
            passes = {PassDepth, PassColor};
        else
            passes = {PassColorOnly};
        if (refraction) passes.push_back(PassRefraction);

        const float tessellation = std::isnan(camera->tessellation) ? world->tessellation : camera->tessellation;
        const std::uint32_t lightgridoffset = std::uint32_t(std::max(cameralist.lightgridoffset, 0));
        const bool bindless = caps.bindlesstextures;
        std::array<std::uint32_t, 4> reflectionhandles{};
        if (auto& ssr = camera->ssrBuffers[0])
        {
            auto& colour = ssr->colorattachments[0];
            auto& depth = ssr->depthattachment;
            if (bindless)
            {
                const std::uint64_t c = colour ? colour->GetHandle() : 0, d = depth ? depth->GetHandle() : 0;
                reflectionhandles = {std::uint32_t(c), std::uint32_t(c >> 32), std::uint32_t(d), std::uint32_t(d >> 32)};
            }
            else
            {
                // Bound at the units the programs name; the words say which are there.
                const GLuint names[2] = {colour && colour->IsValid() ? colour->texture : 0,
                                         depth && depth->IsValid() ? depth->texture : 0};
                glBindTextures(11, 2, names);
                reflectionhandles = {names[0] ? 1u : 0u, 0, names[1] ? 1u : 0u, 0};
            }
        }
        const auto cameraid = camera->GetIndex();
        // The fragment programs read the camera's matrices from its record and the world block
        // as uniform blocks.
        if (shared)
        {
            shared->BindCameraRecord(int(cameraid));
            shared->BindWorldBlock();
            UseCameraLights(list, cameralist, !(flags & 0x80), manager, true);
        }
        PassErrors errors(device, caps.debugoutput);
        const auto& commands = list.drawcommands;
        GLuint indirect = shared && shared->indirect ? shared->indirect->GetHandle() : 0;
        auto& map = cameralist.pipelinemaps[0];
        PassFlush flush(device->PassFlushIndices(), camera.get());
        PositionDraws positions(manager.noderecords, list.GetDrawStream(), int(cameraid), face);
        std::vector<std::uint32_t> leftover;
        std::vector<const float*> noderows;
        std::vector<std::int32_t> nodes;

        for (int pass : passes)
        {
            errors.Begin();
            const bool depthonly = pass == PassDepth;
            const bool refractionpass = pass == PassRefraction;
            SceneTarget into = target;
            std::uint32_t passflags = flags;
            if (refractionpass)
            {
                auto& r = *camera->refractionBuffer;
                into.buffer = &r;
                into.framebuffer = r.GetFramebuffer();
                into.size = r.size;
                into.colorcount = std::min(r.CountColorAttachments(), std::max(1, target.colorcount));
                if (!into.framebuffer)
                {
                    errors.End(manager, *camera, pass);
                    continue;
                }
                glBindFramebuffer(GL_FRAMEBUFFER, into.framebuffer);
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                const GLfloat zero[4] = {0, 0, 0, 0};
                for (int i = 0; i < r.CountColorAttachments(); ++i)
                    glClearNamedFramebufferfv(into.framebuffer, GL_COLOR, i, zero);
                passflags |= 0x2c;
            }
            // Depth state of the pass.
            glEnable(GL_DEPTH_TEST);
            const bool passcolour = pass != PassDepth;
            const bool passdepthwrite = pass == PassDepth || pass == PassColorOnly;
            const GLenum passfunc = pass == PassColor ? GL_EQUAL : GL_LEQUAL;
            glColorMask(passcolour && into.color, passcolour && into.color, passcolour && into.color, passcolour && into.color);
            glDepthMask(passdepthwrite && into.depth ? GL_TRUE : GL_FALSE);
            glDepthFunc(passfunc);
            passhooks(pass, into.framebuffer);

            bool layersdrawn = refractionpass;
            int drawbuffers = -1;
            // The material whose textures units 16 and up hold (hooks may bind others).
            RenderMaterial* boundmaterial = nullptr;
            auto drawlayers = [&] {
                if (layersdrawn) return;
                layersdrawn = true;
                DrawMeshLayers(*world, *camera, depthonly, viewport, lightgridoffset);
                passhooks(pass, into.framebuffer);
                boundmaterial = nullptr;
            };
            for (auto& [key, batch] : map)
            {
                if (batch.commandcount == 0) continue;
                const bool transparent = key.blend;
                if (transparent) drawlayers();
                if (depthonly && (transparent || !key.depthtest || SkipsPrepass(key))) continue;
                if (transparent && refraction && !refractionpass) continue;
                if (!transparent && refractionpass) continue;

                RenderPipelineSettings settings = key;
                auto material = batch.material.lock();
                auto family = settings.shaderfamily.lock();
                if (!family && material) family = material->shaderfamily;
                if (!family) continue;
                const int row = settings.rowflagb ? 1 : settings.rowflagc ? 3 : 0;
                const int e = AllowsIndirect(*family) ? 0 : 1;
                auto program = SelectShader(family, settings, depthonly ? 1 : 0, settings.verticesperprimitive, row, 0,
                                            settings.tessellation, e);
                if (!(program && program->Link()) && settings.permutation > 1)
                {
                    // Materials 2-4 of a mesh need more texture units than the bound path has.
                    RenderPipelineSettings first = settings;
                    first.permutation = 1;
                    program = SelectShader(family, first, depthonly ? 1 : 0, settings.verticesperprimitive, row, 0,
                                           settings.tessellation, e);
                }
                if (!program || !program->Link()) continue;

                const std::uint32_t batchflags = passflags | (transparent ? 0x800u : 0u);
                const auto passuniforms = [&](RenderShader& s) {
                    s.SetUniform("TerrainID", 0);
                    s.SetUniform("TerrainMaterialID", 0);
                    s.SetUniform("CameraProjectionMode", int(camera->projectionMode));
                    s.SetUniform("PaintBrushPosition", world->paintbrushposition);
                    s.SetUniform("ShaderQuality", world->shaderquality);
                    s.SetUniform("ShadowScale", world->shadowquality);
                    s.SetUniform("RenderFlags", unsigned(batchflags));
                    s.SetUniform("CameraID", int(cameraid));
                    s.SetUniform("CameraTessellation", tessellation);
                    s.SetUniform("PassIndex", face);
                    s.SetUniform("BufferSize", into.size);
                    s.SetUniform("DrawViewport", viewport);
                    s.SetUniform("LightGridOffset", unsigned(lightgridoffset));
                    s.SetUniform("ClusterGrid", cameralist.clustergrid);
                    s.SetUniform("InverseGammaLevel", camera->gamma != 0.0f ? 1.0f / camera->gamma : 1.0f);
                    s.SetUniform("ReflectionMapHandles", reflectionhandles);
                };
                glUseProgram(program->program);
                passuniforms(*program);

                settings.frontface = windoworiented ? GL_CW : GL_CCW;
                settings.polygonmode = settings.wireframeexempt ? GL_FILL : int(polygonmode);
                settings.Apply(*camera);

                // Transparent batches blend over colour attachment 0 only, without depth writes.
                const int buffers = transparent && !refractionpass ? 1 : into.colorcount;
                if (buffers != drawbuffers)
                {
                    SetDrawBuffers(into.framebuffer, into.framebuffer == 0, buffers);
                    drawbuffers = buffers;
                }
                bool depthwrite = passdepthwrite && into.depth && settings.depthwrite;
                GLenum func = passfunc;
                if (pass == PassColor && SkipsPrepass(key))
                {
                    depthwrite = into.depth && settings.depthwrite;
                    func = GL_LEQUAL;
                }
                if (transparent)
                {
                    depthwrite = false;
                    func = GL_LEQUAL;
                }
                glDepthMask(depthwrite ? GL_TRUE : GL_FALSE);
                glDepthFunc(func);

                const auto note = [&](std::uint32_t instances) {
                    Detail::Record(camera.get(), "DrawCamera::Draw", pass, instances, depthwrite, int(func), passcolour, transparent);
                };
                const GLenum mode = DrawMode(settings);
                // The depth prepass draws what it can with the depth program's position-only
                // stand-in (the same position arithmetic without storage reads); depth-only
                // draws with a less-or-equal test leave the same depth in any order.
                const bool indirectdraw = caps.vendorcode != 3 && bindless && VersionAtLeast(caps, 4, 3) && AllowsIndirect(*family) &&
                                          indirect && !ReadsMaterialBlock();
                if (depthonly && device->PrepassPositions() && !indirectdraw && VersionAtLeast(caps, 4, 2) &&
                    func == GL_LEQUAL && positions.Use(*program, mode))
                {
                    leftover.clear();
                    SurfaceMaterials materials(batch);
                    const std::uint32_t first = batch.firstcommand;
                    const std::uint32_t count =
                        first < commands.size() ? std::min<std::uint32_t>(batch.commandcount, std::uint32_t(commands.size()) - first) : 0;
                    for (std::uint32_t i = first; i < first + count; ++i)
                    {
                        if (!materials.Find(commands[i].values[5])) continue;
                        if (!positions.Take(commands[i], noderows))
                        {
                            leftover.push_back(i);
                            continue;
                        }
                        positions.Draw(commands[i], noderows);
                        Detail::Record(camera.get(), "DrawCamera::PrepassPositionDraw", commands[i].values[1]);
                        note(commands[i].values[1]);
                        flush.Drew(commands[i]);
                    }
                    glUseProgram(program->program);
                    SurfaceMaterials rest(batch);
                    for (const std::uint32_t i : leftover)
                    {
                        if (auto* surfacematerial = rest.Find(commands[i].values[5]))
                        {
                            note(DrawSurface(commands[i], *surfacematerial, mode, boundmaterial, shared));
                            flush.Drew(commands[i]);
                        }
                    }
                    continue;
                }
                // The colour pass draws what it can with the colour program's stand-in that takes
                // its storage reads as uniforms (the same arithmetic on the same record values),
                // the rest with the program, in the commands' order.
                RenderShader* rows = nullptr;
                if (pass == PassColor && !transparent && device->ColourRows() && !indirectdraw && VersionAtLeast(caps, 4, 2))
                    rows = positions.UseRows(*program, mode);
                if (rows)
                {
                    passuniforms(*rows);
                    SurfaceMaterials materials(batch);
                    const std::uint32_t first = batch.firstcommand;
                    const std::uint32_t count =
                        first < commands.size() ? std::min<std::uint32_t>(batch.commandcount, std::uint32_t(commands.size()) - first) : 0;
                    bool standing = false;
                    for (std::uint32_t i = first; i < first + count; ++i)
                    {
                        auto* surfacematerial = materials.Find(commands[i].values[5]);
                        if (!surfacematerial) continue;
                        std::uint32_t word = 0;
                        if (positions.Take(commands[i], noderows, &nodes) && positions.MaterialWord(commands[i], word))
                        {
                            if (!standing) glUseProgram(rows->program);
                            standing = true;
                            if (surfacematerial != boundmaterial) surfacematerial->BindTextures();
                            boundmaterial = surfacematerial;
                            if (shared) shared->BindMaterialRecord(int(commands[i].values[5] & 0xFFFFu));
                            positions.DrawRows(commands[i], noderows, nodes, word);
                            Detail::Record(camera.get(), "DrawCamera::ColourRowsDraw", commands[i].values[1]);
                            note(commands[i].values[1]);
                        }
                        else
                        {
                            if (standing) glUseProgram(program->program);
                            standing = false;
                            note(DrawSurface(commands[i], *surfacematerial, mode, boundmaterial, shared));
                        }
                        flush.Drew(commands[i]);
                    }
                    continue;
                }
                DrawSurfaces(batch, commands, mode, caps, bindless, *family, indirect, boundmaterial, shared, note, &flush);
            }
            drawlayers();
            errors.End(manager, *camera, pass);
        }
        // The target's framebuffer keeps every attachment drawn.
        SetDrawBuffers(target.framebuffer, isdefault, target.colorcount);
        if (refraction && camera->refractionBuffer)
            if (const GLuint r = camera->refractionBuffer->GetFramebuffer())
                SetDrawBuffers(r, false, camera->refractionBuffer->CountColorAttachments());
        glUseProgram(0);

        world->CallRenderHooks(1);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_BLEND);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_SCISSOR_TEST);
        // What the batches set that later drawing of the frame does not expect.
        glDisable(GL_CULL_FACE);
        glFrontFace(GL_CCW);

        // Output.
        errors.Begin();
        if (camera->ssr && ownbuffers && camera->mainBuffer) BuildReflectionChain(camera->mainBuffer, camera, manager);
        auto& renderTarget = camera->renderTarget;
        if (camera->activePostEffects.empty())
        {
            if (renderTarget && ownbuffers && camera->mainBuffer)
            {
                // A viewport's camera hands over its rectangle only: the rest is other cameras'.
                const bool depth = renderTarget->depthattachment != nullptr;
                if (camera->viewportEnabled && camera->mainBuffer->size == renderTarget->size)
                    camera->mainBuffer->BlitInto(*renderTarget, viewport.x, viewport.y, viewport.z, viewport.w, viewport.x,
                                                 viewport.y, viewport.z, viewport.w, true, depth);
                else
                    camera->mainBuffer->Resolve(*renderTarget, true, depth);
            }
        }
        else if (ownbuffers && camera->mainBuffer && camera->pingPong[1])
        {
            camera->mainBuffer->Resolve(*camera->pingPong[1], true, false);
            if (auto& luminance = camera->luminanceBuffer)
            {
                camera->pingPong[1]->Resolve(*luminance, true, false);
                if (auto& t = luminance->colorattachments[0]) t->BuildMipmap(0);
            }
            PostEffectChain chain;
            chain.effects = camera->activePostEffects;
            chain.input = camera->pingPong[1];
            chain.pingpong = camera->pingPong;
            chain.rendertarget = renderTarget;
            // The headless frame stands in for framebuffer 0.
            if (!chain.rendertarget && !frame.context && frame.buffer)
                chain.rendertarget = std::static_pointer_cast<RenderBuffer>(frame.buffer->SharedFromThis());
            chain.scenetextures = {camera->normalTexture,
                                   camera->mainBuffer->depthattachment,
                                   camera->metallicRoughnessTexture,
                                   camera->albedoTexture,
                                   refraction ? camera->refractionBuffer->colorattachments[0] : nullptr,
                                   refraction ? camera->refractionBuffer->colorattachments[1] : nullptr,
                                   camera->zPositionTexture,
                                   camera->luminanceBuffer ? camera->luminanceBuffer->colorattachments[0] : nullptr};
            chain.refractiondrawn = refraction;
            chain.width = target.size.x;
            chain.height = target.size.y;
            chain.cameraid = cameraid;
            chain.gamma = camera->gamma;
            chain.camera = camera;
            ApplyPostEffects(chain);
            glBindFramebuffer(GL_FRAMEBUFFER, frame.framebuffer);
        }
        if (camera->eyeIndex == -1 && renderTarget && renderTarget->colorattachments[0] && frame.size.x > 0 && frame.size.y > 0)
        {
            // The largest centred rectangle of the eye's image with the window's aspect.
            const auto& t = *renderTarget->colorattachments[0];
            int w = int(std::lround(double(t.size.y) * frame.size.x / frame.size.y)), h = t.size.y;
            if (w > t.size.x)
            {
                w = t.size.x;
                h = int(std::lround(double(t.size.x) * frame.size.y / frame.size.x));
            }
            BlitToFrame(frame, *renderTarget, iVec4((t.size.x - w) / 2, (t.size.y - h) / 2, w, h),
                        iVec4(0, 0, frame.size.x, frame.size.y), frame.context != nullptr, GL_LINEAR);
        }
        else if (camera->eyeIndex == 0 && !renderTarget && camera->activePostEffects.empty() && ownbuffers &&
                 camera->mainBuffer)
        {
            // The scene buffer has the frame's way up already; a viewport's camera hands over its
            // rectangle only.
            const auto& b = *camera->mainBuffer;
            const bool part = camera->viewportEnabled && b.size == frame.size;
            const iVec4 whole(0, 0, b.size.x, b.size.y);
            BlitToFrame(frame, *camera->mainBuffer, part ? viewport : whole,
                        part ? viewport : iVec4(0, 0, frame.size.x, frame.size.y), false, GL_NEAREST);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, frame.framebuffer);
        errors.End(manager, *camera, 0);
        return result;
    }
}
