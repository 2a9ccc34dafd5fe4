// The post-effect chain on the driver: every pass of every effect is one full-screen draw of
// six vertices without attributes, into the caller's ping-pong buffers, the effect's own
// textures, and last the render target or framebuffer 0.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "Math/Vec2.h"
#include "Math/iVec2.h"
#include "Math/iVec4.h"
#include "Render/PostEffectChain.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderCamera.h"
#include "Render/RenderMaterial.h"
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
        // Runs the enabled effects of a chain pass by pass: each pass gets a target, its input
        // textures and uniforms, and one draw through DrawScreenQuad. Within ApplyPostEffects,
        // input carries the last ping-pong output to the next pass and h picks the buffer to write
        // next. A camera's own uniform values are written into the shared program, saved first,
        // and put back after the draw. Messages that are given once are remembered in a static
        // record for the rendering thread. Textures that are missing or invalid are bound as 0.
        GLuint Name(const std::shared_ptr<RenderTexture>& t) { return t && t->IsValid() ? t->texture : 0; }

        // The effect's textures, made in the chain's size when the camera has not made them.
        void MakeTextures(RenderPostEffect& effect, int width, int height)
        {
            for (auto& t : effect.textures)
            {
                // A texture that exists is kept whatever its size; one whose Initialize failed
                // stays empty and is tried again on the next run of the effect.
                if (t.texture) continue;
                // t.size is a fraction of the chain's size: a width of 1001 with 0.5 gives 500.5,
                // rounded to 501. A result of 0 becomes 1, and the call below caps both sides at
                // 16384.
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
            // The buffer is built once and kept in pass.reserved, with the textures the effect had
            // then. Code that replaces those textures must clear reserved as well, or the pass
            // goes on using the old buffer.
            if (auto b = std::dynamic_pointer_cast<RenderBuffer>(pass.reserved)) return b;
            const int out = pass.colorattachments[0];
            // Without a first texture there is nothing to draw into; the null result makes
            // ApplyPostEffects skip the pass.
            if (out < 0 || out >= int(effect.textures.size()) || !effect.textures[std::size_t(out)].texture) return nullptr;
            auto& colour = effect.textures[std::size_t(out)].texture;
            auto buffer = std::make_shared<RenderBuffer>();
            buffer->Initialize(37, colour->size.x, colour->size.y, 1, 0, false, 0, false, 1, 0, false);
            buffer->SetColorAttachment(colour, 0, 0, 0);
            // The first index out of range ends the list, so with three textures the indices 0, 2,
            // -1, 1 attach textures 0 and 2 and never reach the last entry. A refused attachment
            // also ends it, and the buffer is kept with those before it.
            for (int k = 1; k < 4; ++k)
            {
                const int index = pass.colorattachments[std::size_t(k)];
                if (index < 0 || index >= int(effect.textures.size())) break;
                if (!buffer->SetColorAttachment(effect.textures[std::size_t(index)].texture, k, 0, pass.miplevel)) break;
            }
            pass.reserved = buffer;
            return buffer;
        }

        // Texture values of an effect's uniform map go to units of their own after the pass's
        // eight sampler units: the k-th texture value of the map on unit 8 + k (8-15).
        constexpr int FirstUniformTextureUnit = 8;
        // Units 8 to 15 are used, so the reflection chain's unit 16 must move if this count or the
        // first unit grows.
        constexpr int UniformTextureUnits = 8;
        // The camera's reflection chain follows them (0 when its ssr is off).
        constexpr GLuint ReflectionChainUnit = 16;

        // Reported once (rendering thread): passes skipped for an incomplete framebuffer (again
        // after they drew), uniforms of the wrong type per effect copy.
        struct Reported
        {
            // Weak pointers keep these lists from holding a removed effect alive. The second
            // member is the subpass index in one list and the uniform's name in the other.
            std::vector<std::pair<std::weak_ptr<RenderPostEffect>, std::size_t>> passes;
            std::vector<std::pair<std::weak_ptr<RenderPostEffect>, std::string>> uniforms;

            template <class V> static auto Find(V& list, const std::shared_ptr<RenderPostEffect>& e, const auto& key)
            {
                // Entries of destroyed effects are dropped on each search, which keeps the list
                // short. The erasure can invalidate iterators, so one from an earlier Find must
                // not be used after another call on the same list.
                std::erase_if(list, [](const auto& r) { return r.first.expired(); });
                return std::find_if(list.begin(), list.end(),
                                    [&](const auto& r) { return r.second == key && r.first.lock() == e; });
            }
            // True the first time.
            template <class V> static bool Add(V& list, const std::shared_ptr<RenderPostEffect>& e, const auto& key)
            {
                if (Find(list, e, key) != list.end()) return false;
                list.emplace_back(e, key);
                return true;
            }
        };
        Reported& Reports()
        {
            static Reported r;
            return r;
        }

        bool IsSampler(std::uint32_t type) { return UniformType::IsTextureSampler(type) || UniformType::IsIntegerSampler(type); }

        const char* TypeName(std::uint32_t type)
        {
            switch (type)
            {
            case GL_INT: return "int";
            case GL_INT_VEC2: return "ivec2";
            case GL_INT_VEC3: return "ivec3";
            case GL_INT_VEC4: return "ivec4";
            case GL_UNSIGNED_INT: return "uint";
            case GL_FLOAT: return "float";
            case GL_FLOAT_VEC2: return "vec2";
            case GL_FLOAT_VEC3: return "vec3";
            case GL_FLOAT_VEC4: return "vec4";
            case GL_FLOAT_MAT3: return "mat3";
            case GL_FLOAT_MAT4: return "mat4";
            default: return IsSampler(type) ? "sampler" : "other";
            }
        }

        // Sends one value of a camera's uniform map to the program; false when its type does not
        // fit the program's uniform (nothing is sent then). Texture values take the next unit.
        // The values a uniform held before a camera's map set it: programs are shared by every
        // camera's copy of an effect, so each pass puts them back after its draw.
        struct SavedUniform
        {
            // Only one of the two vectors is filled, chosen by IsFloat(type); samplers and
            // integers go to ints. count is in array elements, not components.
            GLint location = -1;
            GLenum type = 0;
            GLsizei count = 0;
            std::vector<GLfloat> floats;
            std::vector<GLint> ints;
        };

        // Scalars and samplers fall to the default of 1. Save uses the result to size its reads
        // and SendCameraUniform to check a value's length, so a type added to Send needs its case
        // here too.
        int Components(std::uint32_t t)
        {
            switch (t)
            {
            case GL_INT_VEC2: case GL_FLOAT_VEC2: return 2;
            case GL_INT_VEC3: case GL_FLOAT_VEC3: return 3;
            case GL_INT_VEC4: case GL_FLOAT_VEC4: return 4;
            case GL_FLOAT_MAT3: return 9;
            case GL_FLOAT_MAT4: return 16;
            default: return 1;
            }
        }

        bool IsFloat(std::uint32_t t)
        {
            return t == GL_FLOAT || t == GL_FLOAT_VEC2 || t == GL_FLOAT_VEC3 || t == GL_FLOAT_VEC4 || t == GL_FLOAT_MAT3 ||
                   t == GL_FLOAT_MAT4;
        }

        void Send(GLuint p, GLint l, GLenum type, GLsizei n, const GLint* i, const GLfloat* f)
        {
            // A sampler's value is its texture unit, sent as an int. Only the pointer that fits
            // the type is read, so the other may come from an empty vector. The glProgramUniform
            // calls write to p whether or not it is the program in use.
            if (IsSampler(type)) type = GL_INT;
            switch (type)
            {
            case GL_INT: glProgramUniform1iv(p, l, n, i); break;
            case GL_UNSIGNED_INT: glProgramUniform1uiv(p, l, n, reinterpret_cast<const GLuint*>(i)); break;
            case GL_INT_VEC2: glProgramUniform2iv(p, l, n, i); break;
            case GL_INT_VEC3: glProgramUniform3iv(p, l, n, i); break;
            case GL_INT_VEC4: glProgramUniform4iv(p, l, n, i); break;
            case GL_FLOAT: glProgramUniform1fv(p, l, n, f); break;
            case GL_FLOAT_VEC2: glProgramUniform2fv(p, l, n, f); break;
            case GL_FLOAT_VEC3: glProgramUniform3fv(p, l, n, f); break;
            case GL_FLOAT_VEC4: glProgramUniform4fv(p, l, n, f); break;
            case GL_FLOAT_MAT3: glProgramUniformMatrix3fv(p, l, n, GL_FALSE, f); break;
            case GL_FLOAT_MAT4: glProgramUniformMatrix4fv(p, l, n, GL_FALSE, f); break;
            default: break;
            }
        }

        SavedUniform Save(GLuint p, GLint l, GLenum type, GLsizei n)
        {
            SavedUniform s{l, type, n, {}, {}};
            const int c = Components(type);
            // A uniform query returns one array element, so each is read from its own location, l
            // + k. For a vec3 array of two, floats grows to 3 and then 6, and the second read of
            // 12 bytes lands at offset 3.
            for (GLsizei k = 0; k < n; ++k)
                if (IsFloat(type))
                {
                    s.floats.resize(std::size_t(c) * std::size_t(k + 1));
                    glGetnUniformfv(p, l + k, GLsizei(sizeof(GLfloat)) * c, s.floats.data() + std::size_t(c) * std::size_t(k));
                }
                else
                {
                    s.ints.resize(std::size_t(c) * std::size_t(k + 1));
                    glGetnUniformiv(p, l + k, GLsizei(sizeof(GLint)) * c, s.ints.data() + std::size_t(c) * std::size_t(k));
                }
            return s;
        }

        // Returns false before anything is bound, saved or sent. given is set on each path,
        // refused ones included, because the caller puts it into its message.
        bool SendCameraUniform(RenderShader& program, ShaderUniform& r, const CameraUniform& u, int& nextunit,
                               std::vector<int>& boundunits, const char*& given, std::vector<SavedUniform>& saved)
        {
            const GLuint p = program.program;
            const GLint l = r.location;
            // The shorter of the two lengths is sent: 6 values for an array of 4 send 4, and 2
            // values send 2 and leave the other elements alone. A count of 0 still becomes 1, so
            // an empty value is then refused by the length check below.
            const GLsizei n = GLsizei(std::max(1, std::min(r.arraysize, u.count)));
            given = "object";
            // The value cache of the program's setters no longer holds.
            r.hasvalue = false;
            // Must run before the matching send, since it reads what the program holds at that
            // moment.
            auto save = [&](GLenum type, GLsizei count) { saved.push_back(Save(p, l, type, count)); };
            if (u.type == 0)
            {
                // Type 0 marks an object instead of numbers. A material is looked for first, then
                // a node; a value with neither is handled as a texture, even when its texture is
                // null.
                if (u.material || u.node)
                {
                    given = u.material ? "material" : "entity";
                    if (r.type != GL_INT && r.type != GL_UNSIGNED_INT) return false;
                    const GLint index = u.material ? GLint(u.material->GetRenderMaterialId()) : GLint(u.node->GetIndex());
                    save(r.type, 1);
                    glProgramUniform1i(p, l, index);
                    return true;
                }
                given = "texture";
                // The ninth texture value finds nextunit at 16 and is refused, as that unit
                // belongs to the reflection chain. A refused value uses up no unit, while a null
                // or invalid texture takes one and binds 0 to it.
                if (!IsSampler(r.type) || nextunit >= FirstUniformTextureUnit + UniformTextureUnits) return false;
                const int unit = nextunit++;
                glBindTextureUnit(GLuint(unit), u.texture && u.texture->IsValid() ? u.texture->texture : 0);
                boundunits.push_back(unit);
                save(r.type, 1);
                glProgramUniform1i(p, l, unit);
                return true;
            }
            given = TypeName(std::uint32_t(u.type));
            // Types must match exactly; an int value is not converted for a float uniform.
            if (std::uint32_t(u.type) != r.type) return false;
            // Counts single numbers: two vec3 elements need 6 floats, and a vector of 5 is refused
            // below, so that GL does not read past its end.
            const std::size_t needed = std::size_t(Components(r.type)) * std::size_t(n);
            const bool integer = r.type == GL_INT || r.type == GL_INT_VEC2 || r.type == GL_INT_VEC3 || r.type == GL_INT_VEC4;
            if (!integer && !IsFloat(r.type)) return false;
            if ((integer ? u.ints.size() : u.floats.size()) < needed) return false;
            save(r.type, n);
            Send(p, l, r.type, n, u.ints.data(), u.floats.data());
            return true;
        }
    }

    void OpenGLDevice::DrawScreenQuad(RenderShader& program)
    {
        // The caller must already have the program in use and the framebuffer and viewport set;
        // only the vertex array and QuadBase are set here.
        const auto& quad = manager ? manager->quadmesh : nullptr;
        if (quad && quad->uploaded && quad->vertexbase >= 0 && quad->indexbase >= 0 && quad->indexcount >= 6 &&
            vertexarray && sharedbuffers)
        {
            glBindVertexArray(vertexarray);
            glVertexArrayElementBuffer(vertexarray, sharedbuffers->index->GetHandle());
            // In a base-vertex draw gl_VertexID includes the base, so the shader is told it; the
            // draw without attributes counts from 0 and passes 0.
            program.SetUniform("QuadBase", quad->vertexbase);
            // The offset is in bytes and an index has four: an indexbase of 300 starts at byte
            // 1200.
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
        // Makes what was rendered before visible to the texture reads of the first pass; the
        // barrier at the end of the loop does the same between passes.
        glTextureBarrier();
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

        // The last pass of the last effect draws into the target.
        std::size_t lasteffect = chain.effects.size();
        // Effects that are off or have no passes do not count: with three effects and the last one
        // off, effect 1 ends the chain. If none qualifies, lasteffect stays at effects.size(),
        // which no index equals.
        for (std::size_t e = 0; e < chain.effects.size(); ++e)
            if (chain.effects[e] && chain.effects[e]->enabled && !chain.effects[e]->subpasses.empty()) lasteffect = e;

        auto& reports = Reports();
        // The camera's reflection chain (its ssr buffers' mip-mapped colour) for every pass.
        GLuint reflectionchain = 0;
        if (chain.camera && chain.camera->ssrBuffers[0]) reflectionchain = Name(chain.camera->ssrBuffers[0]->colorattachments[0]);
        std::shared_ptr<RenderBuffer> input = chain.input;
        // Index of the ping-pong buffer the next pass writes. Starting at 0, the first pass draws
        // into buffer 0 and the second reads it while drawing into buffer 1.
        int h = 0;
        for (std::size_t e = 0; e < chain.effects.size(); ++e)
        {
            const auto effectpointer = chain.effects[e];
            if (!effectpointer || !effectpointer->enabled) continue;
            RenderPostEffect& effect = *effectpointer;
            MakeTextures(effect, chain.width, chain.height);
            const std::map<std::string, CameraUniform>* values = nullptr;
            if (chain.camera && effect.index >= 0 && std::size_t(effect.index) < chain.camera->uniforms.size())
                values = &chain.camera->uniforms[std::size_t(effect.index)];
            for (std::size_t s = 0; s < effect.subpasses.size(); ++s)
            {
                auto& pass = effect.subpasses[s];
                iVec2 buffersize(chain.width, chain.height);
                const auto program = pass.shaders[0];
                // A pass left out here changes neither input nor h, so the next one reads the last
                // output that was drawn.
                if (!program || !program->Link()) continue;

                const bool prevpass = std::find(pass.samplers.begin(), pass.samplers.end(), int(POSTEFFECT_PREVPASS)) !=
                                      pass.samplers.end();
                std::shared_ptr<RenderBuffer> target;
                bool pingpong = false, framezero = false;
                const int out = pass.colorattachments[0];
                if (out < 0 && e == lasteffect && s + 1 == effect.subpasses.size())
                {
                    target = chain.rendertarget;
                    // Tells framebuffer 0 as the chosen target apart from a 0 that means no
                    // framebuffer could be had.
                    framezero = !target;
                }
                else if (out < 0)
                {
                    // Never the buffer the pass reads as "PREVPASS" (after a pass into the
                    // effect's own textures the index names it): the other one then.
                    int k = h;
                    // Say pass A draws into buffer 0 and h becomes 1, then pass B draws into the
                    // effect's texture and h returns to 0. Pass C reads buffer 0 as its input, so
                    // k changes from 0 to 1; otherwise it would sample the image it is writing.
                    if (prevpass && input && chain.pingpong[std::size_t(k)] == input) k = 1 - k;
                    target = chain.pingpong[std::size_t(k)];
                    // The flip after the draw must start from the buffer really written.
                    h = k;
                    pingpong = true;
                }
                else
                {
                    target = PassBuffer(effect, pass);
                    if (target) buffersize = target->size;
                }
                const GLuint framebuffer = target ? target->GetFramebuffer() : 0;
                if (!framezero && (!framebuffer || !glIsFramebuffer(framebuffer)))
                {
                    // Skipped: the chain goes on from the last output drawn.
                    if (Reported::Add(reports.passes, effectpointer, s)) manager->AddMessage("Error: Invalid FBO");
                    continue;
                }
                // The pass can draw again, so its record goes and a later failure is reported
                // anew.
                if (auto r = Reported::Find(reports.passes, effectpointer, s); r != reports.passes.end()) reports.passes.erase(r);
                glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
                glViewport(0, 0, chain.width, chain.height);

                GLuint textures[8] = {};
                for (int k = 0; k < 8; ++k)
                {
                    // Codes from 0 up index the effect's own textures. Scene codes are negative
                    // and map to -code - 3, so -5 reads scenetextures[2]. A code that fits no case
                    // leaves the unit at 0.
                    const int code = pass.samplers[std::size_t(k)];
                    if (code >= 0 && code < int(effect.textures.size()))
                        textures[k] = Name(effect.textures[std::size_t(code)].texture);
                    else if (code == POSTEFFECT_PREVPASS)
                        textures[k] = input ? Name(input->colorattachments[0]) : 0;
                    else if (code <= POSTEFFECT_NORMAL && code >= POSTEFFECT_AVGLUMINANCE)
                    {
                        // The two transparency textures are bound only when chain.refractiondrawn
                        // is set; otherwise the shader's unit gets 0.
                        const bool refraction = code == POSTEFFECT_TRANSPARENCY || code == POSTEFFECT_TRANSPARENCY_NORMAL;
                        if (!refraction || chain.refractiondrawn)
                            textures[k] = Name(chain.scenetextures[std::size_t(-code - 3)]);
                    }
                }
                glBindTextures(0, 8, textures);
                // Removes sampler objects from units 0 to 7, so each texture is read with its own
                // filtering and wrapping.
                glBindSamplers(0, 8, nullptr);
                glBindTextureUnit(ReflectionChainUnit, reflectionchain);
                glDisable(GL_CULL_FACE);
                glUseProgram(program->program);

                program->SetUniform("CameraID", chain.cameraid);
                program->SetUniform("DrawViewport", iVec4(0, 0, chain.width, chain.height));
                program->SetUniform("BufferSize", buffersize);
                program->SetUniform("GammaLevel", chain.gamma);
                program->SetUniform("FirstRender", effect.firstrender ? 1 : 0);

                // The camera's values for the effect: names the program lacks are skipped, a
                // value of another type than the program's is skipped and reported once.
                int nextunit = FirstUniformTextureUnit;
                std::vector<int> boundunits;
                std::vector<SavedUniform> saved;
                if (values)
                    for (const auto& [name, value] : *values)
                    {
                        const int location = program->GetUniformLocation(name);
                        if (location < 0 || location >= int(program->uniforms.size())) continue;
                        auto& record = program->uniforms[std::size_t(location)];
                        // uniforms is indexed by location, and an entry that does not carry its
                        // own index as location describes no uniform found there.
                        if (record.location != location) continue;
                        const char* given = "";
                        if (SendCameraUniform(*program, record, value, nextunit, boundunits, given, saved)) continue;
                        if (Reported::Add(reports.uniforms, effectpointer, name))
                            manager->AddMessage("Error: Post effect uniform \"" + name + "\" is a " + given +
                                                " value; the program's is " + TypeName(record.type) + ", not set");
                    }

                // Both factors must be nonzero. GL_ZERO is 0, so a pair such as GL_ONE and GL_ZERO
                // draws without blending.
                if (pass.blend[0] != 0 && pass.blend[1] != 0)
                {
                    glBlendFunc(GLenum(pass.blend[0]), GLenum(pass.blend[1]));
                    glBlendEquation(GL_FUNC_ADD);
                    glEnable(GL_BLEND);
                }
                DrawScreenQuad(*program);
                glDisable(GL_BLEND);
                for (int unit : boundunits) glBindTextureUnit(GLuint(unit), 0);
                for (const auto& v : saved) Send(program->program, v.location, v.type, v.count, v.ints.data(), v.floats.data());

                // A pass into the effect's own textures leaves input alone; later passes reach its
                // result by texture index, and PREVPASS still means the last ping-pong output.
                if (pingpong) input = target;
                h = 1 - h;
                glTextureBarrier();
            }
            // Cleared after the whole effect, so all passes drawn in its first run are sent
            // FirstRender as 1.
            effect.firstrender = false;
        }
        // Takes the chain's textures off their units, so none stays bound for reading when it is
        // next drawn into. Depth test and depth writes stay off for whatever draws next.
        GLuint none[8] = {};
        glBindTextures(0, 8, none);
        glBindTextureUnit(ReflectionChainUnit, 0);
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
}
