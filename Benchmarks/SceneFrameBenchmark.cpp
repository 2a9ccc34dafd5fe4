// A 1280 × 720 frame of the 2CylinderEngine glTF sample on llvmpipe (LP_NUM_THREADS fixed at 4):
// - EngineFrame: World::Update and World::Render into a texture buffer, the frame drawn and the
//   driver finished; real ms per frame, with the main thread's and the rendering thread's CPU ms.
// - BareFrame: our own plain GL loop on the same context, drawing the same vertex and index
//   buffers with the same programs in the same order: the GL calls of one engine frame (clears,
//   draws, blits, with the state each draw ran with) captured once and issued again directly,
//   the driver finished; ms per frame of that loop alone.
// The ratio of the two is the engine's own cost on top of the driver's.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ModelSceneSupport.h"
#include "Culling/VisibilityList.h"

using namespace Korvelund;
using namespace Korvelund::BenchmarkSupport;

namespace
{
    constexpr int Width = FrameWidth, Height = FrameHeight;

    // CPU time of the calling thread alone, so it must run on the thread being measured, and only
    // the difference of two readings from one thread means anything. It is in milliseconds: 2 s
    // and 500,000 ns give 2000.5.
    double ThreadCPU()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
    }

    Render::RenderingThreadManager& Manager() { return FrameManager(); }
    void OnRenderThread(std::function<void()> f) { RunOnRenderThread(std::move(f)); }

    // The model in front of a camera, drawn into a 1280 × 720 texture buffer.
    ModelScene& GetScene()
    {
        // Built on the first call and then shared by both benchmarks, so the set-up is paid once
        // and outside their timed loops. A failed set-up stays failed: each benchmark looks at
        // scene.error before it uses the rest.
        static ModelScene scene = MakeModelScene();
        return scene;
    }

    // Draw commands of the rendering thread's current list (the list the frames draw).
    std::size_t CountListCommands()
    {
        // Stays 0 when the rendering thread has no visibility list. The command writes it through
        // a reference, so OnRenderThread has to have run the command before it returns.
        std::size_t n = 0;
        OnRenderThread([&n] {
            if (auto list = Render::RenderingThreadManager::Instance()->GetVisibilityList()) n = list->GetDrawCommands().size() / 11;
        });
        return n;
    }

    void EngineFrame(benchmark::State& state)
    {
        ModelScene& scene = GetScene();
        if (!scene.error.empty()) return state.SkipWithError(scene.error.c_str());
        // The main thread's time is summed over the timed spans, while the rendering thread's is
        // the difference of two readings taken in commands before and after the loop.
        double mainthread = 0.0, renderstart = 0.0, renderend = 0.0;
        std::uint64_t framesstart = 0;
        OnRenderThread([&] {
            renderstart = ThreadCPU();
            framesstart = Manager().CountFrames();
        });
        for (auto _ : state)
        {
            // Covers only the queueing, the update and the submission. The wait at the end of the
            // iteration is left out of main_ms, though it counts in the real time.
            const double t0 = ThreadCPU();
            auto& m = Manager();
            // Commands of a batch run before that batch's frame, so this Finish completes the
            // driver's work on the frame before. Each iteration thus pays for one finish, and the
            // last frame is finished by the clean-up command after the loop.
            m.AddCommand([] {
                if (auto* d = Render::RenderingThreadManager::Instance()->GetDevice()) d->Finish();
            });
            scene.world->Update(UnpacedFrequency);
            scene.world->Render(scene.target, false, 0);
            mainthread += ThreadCPU() - t0;
            // Holds the main thread until the rendering thread is through the batch just
            // submitted. Without it frames would queue up and an iteration would measure the
            // submission, not the frame.
            m.WaitForSerial(m.SubmittedSerial());
        }
        std::uint64_t framesend = 0;
        // The clock and the frame count are read before the last Finish, so the time of that
        // Finish is not in render_thread_ms.
        OnRenderThread([&] {
            renderend = ThreadCPU();
            framesend = Manager().CountFrames();
            if (auto* d = Render::RenderingThreadManager::Instance()->GetDevice()) d->Finish();
        });
        // At least 1, so that the divisions below hold when no iteration ran.
        const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters["main_ms"] = mainthread / n;
        // The two frames of the set-up and clean-up commands' batches are in it too.
        state.counters["render_thread_ms"] = (renderend - renderstart) / (n + 2.0);
        state.counters["draw_commands"] = double(CountListCommands());
        // A check on the figures: a value near 1 tells that an iteration stands for one drawn
        // frame. The frame of a set-up batch weighs less the more iterations run.
        state.counters["frames_per_iteration"] = double(framesend - framesstart) / n;
    }

    // One GL call of the captured frame, with the state a draw ran with.
    struct Call
    {
        enum Kind
        {
            // Takes in three entry points: the plain, the base vertex and the instanced form are
            // all stored with the arguments of the instanced one.
            Elements,
            ElementsIndirect,
            Arrays,
            Clear,
            // The clear that names its framebuffer and carries its value, unlike Clear, which
            // works on the bound framebuffer with the clear values of the context.
            ClearBuffer,
            // Used for the named and the bound form alike. The named form stores the framebuffers
            // it was given, the bound form those bound at the time.
            Blit,
        } kind = Elements;
        // Draw state.
        GLint program = 0, vertexarray = 0, drawframebuffer = 0, readframebuffer = 0, indirectbuffer = 0;
        std::array<GLint, 4> viewport{};
        GLboolean depthtest = 0, depthmask = 0, cull = 0, blend = 0, scissor = 0;
        // The defaults here are GL's own initial values, as is the patch size of 3 below.
        GLint depthfunc = GL_LESS, cullmode = GL_BACK, frontface = GL_CCW, blendsrc = GL_ONE, blenddst = GL_ZERO;
        GLint patchvertices = 3;
        // Two entries because GL may write a front and a back mode for this query; a single
        // integer could be overrun.
        std::array<GLint, 2> polygonmode{GL_FILL, GL_FILL};
        std::array<GLboolean, 4> colormask{1, 1, 1, 1};
        std::array<GLint, 4> scissorbox{};
        // One texture name for each of the units 0 to 47, whatever its target. 0 means that none
        // of the targets looked at had a texture there.
        std::array<GLuint, 48> textures{};
        // Arguments.
        GLenum mode = 0, type = 0;
        GLsizei count = 0, instances = 0, drawcount = 0, stride = 0;
        // The pointer argument of a draw kept as an integer. It is a byte offset into the element
        // buffer of the vertex array, or into the indirect buffer for ElementsIndirect, so it has
        // a meaning only with the captured buffers bound again.
        GLintptr offset = 0;
        GLint first = 0, basevertex = 0;
        GLuint baseinstance = 0;
        GLbitfield mask = 0;
        GLenum buffer = 0, filter = 0;
        GLint drawbuffer = 0;
        // For Clear this is the clear colour of the context; for ClearBuffer it is the value
        // passed in, four floats for colour and only the first one for depth.
        std::array<GLfloat, 4> clearvalue{};
        GLfloat cleardepth = 1.0f;
        // Source x0, y0, x1, y1, then destination x0, y0, x1, y1, in the argument order of the
        // blit calls.
        std::array<GLint, 8> rectangle{};
    };

    // Where the wrappers append, or null when they should only pass calls on. It is set and
    // cleared in rendering thread commands, the thread the wrappers read it on, so it needs no
    // lock. CaptureFrame owns the vector.
    std::vector<Call>* capture = nullptr;

    // For queries that yield a single integer only: one with more values, such as GL_VIEWPORT,
    // would write past v.
    GLint Get(GLenum name)
    {
        GLint v = 0;
        glGetIntegerv(name, &v);
        return v;
    }

    // Needs the context current, so it runs on the rendering thread, from inside a wrapper and
    // before the real call. State that it does not read, such as uniform buffer bindings and
    // samplers, is not part of a Call, and a replayed draw runs with what the context then holds.
    void CaptureState(Call& c)
    {
        c.program = Get(GL_CURRENT_PROGRAM);
        c.vertexarray = Get(GL_VERTEX_ARRAY_BINDING);
        c.drawframebuffer = Get(GL_DRAW_FRAMEBUFFER_BINDING);
        c.readframebuffer = Get(GL_READ_FRAMEBUFFER_BINDING);
        c.indirectbuffer = Get(GL_DRAW_INDIRECT_BUFFER_BINDING);
        glGetIntegerv(GL_VIEWPORT, c.viewport.data());
        c.depthtest = glIsEnabled(GL_DEPTH_TEST);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &c.depthmask);
        c.depthfunc = Get(GL_DEPTH_FUNC);
        c.cull = glIsEnabled(GL_CULL_FACE);
        c.cullmode = Get(GL_CULL_FACE_MODE);
        c.frontface = Get(GL_FRONT_FACE);
        c.blend = glIsEnabled(GL_BLEND);
        // Only the RGB factors are read. Replay hands them to glBlendFunc, which uses them for
        // alpha as well.
        c.blendsrc = Get(GL_BLEND_SRC_RGB);
        c.blenddst = Get(GL_BLEND_DST_RGB);
        c.patchvertices = Get(GL_PATCH_VERTICES);
        glGetIntegerv(GL_POLYGON_MODE, c.polygonmode.data());
        glGetBooleanv(GL_COLOR_WRITEMASK, c.colormask.data());
        c.scissor = glIsEnabled(GL_SCISSOR_TEST);
        glGetIntegerv(GL_SCISSOR_BOX, c.scissorbox.data());
        // The loop has to switch the active unit to query each one. The old unit is put back
        // afterwards, or the engine's next texture bind would land on the last unit looked at.
        const GLint active = Get(GL_ACTIVE_TEXTURE);
        for (GLuint unit = 0; unit < c.textures.size(); ++unit)
        {
            glActiveTexture(GL_TEXTURE0 + unit);
            // Targets are tried in the order 2D, cube map, 2D array, and the first bound texture
            // is kept. A unit with a cube map alone fails the first query with 0 and takes its
            // name from the second.
            GLint name = Get(GL_TEXTURE_BINDING_2D);
            if (!name) name = Get(GL_TEXTURE_BINDING_CUBE_MAP);
            if (!name) name = Get(GL_TEXTURE_BINDING_2D_ARRAY);
            c.textures[unit] = GLuint(name);
        }
        glActiveTexture(GLenum(active));
        GLfloat colour[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
        std::copy(colour, colour + 4, c.clearvalue.begin());
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &c.cleardepth);
    }

    // The driver's entry points behind epoxy's, while a frame is captured. A wrapper calls the
    // real function; should epoxy resolve its pointer meanwhile, the wrapper takes it and stays.
#define KORVELUND_WRAP(name, ret, params, args, ...)                                                      \
    decltype(epoxy_##name) real_##name = nullptr;                                                          \
    ret EPOXY_CALLSPEC wrap_##name params                                                                  \
    {                                                                                                      \
        if (capture)                                                                                       \
        {                                                                                                  \
            Call c;                                                                                        \
            CaptureState(c);                                                                               \
            __VA_ARGS__                                                                                    \
            capture->push_back(c);                                                                         \
        }                                                                                                  \
        real_##name args;                                                                                  \
        if (epoxy_##name != &wrap_##name)                                                                  \
        {                                                                                                  \
            real_##name = epoxy_##name;                                                                    \
            epoxy_##name = &wrap_##name;                                                                   \
        }                                                                                                  \
    }

    // Each use makes a real_ pointer and a wrap_ function. The block at the end comes in through
    // __VA_ARGS__, as the preprocessor splits it at its commas. It runs after CaptureState, so it
    // may replace captured fields, as the named clear and blit do with the bound framebuffers. On
    // a first use, real_ holds epoxy's resolver: calling it stores the driver's function in the
    // epoxy_ pointer, the wrapper sees that its own address is gone, moves the function to real_
    // and puts itself back.
    KORVELUND_WRAP(glDrawElementsInstancedBaseVertexBaseInstance, void,
                   (GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei instances, GLint basevertex,
                    GLuint baseinstance),
                   (mode, count, type, indices, instances, basevertex, baseinstance), {
                       c.kind = Call::Elements;
                       c.mode = mode, c.count = count, c.type = type, c.offset = GLintptr(indices);
                       c.instances = instances, c.basevertex = basevertex, c.baseinstance = baseinstance;
                   })
    KORVELUND_WRAP(glDrawElementsBaseVertex, void, (GLenum mode, GLsizei count, GLenum type, const void* indices, GLint basevertex),
                   (mode, count, type, indices, basevertex), {
                       c.kind = Call::Elements;
                       c.mode = mode, c.count = count, c.type = type, c.offset = GLintptr(indices);
                       c.instances = 1, c.basevertex = basevertex;
                   })
    KORVELUND_WRAP(glDrawElements, void, (GLenum mode, GLsizei count, GLenum type, const void* indices),
                   (mode, count, type, indices), {
                       c.kind = Call::Elements;
                       c.mode = mode, c.count = count, c.type = type, c.offset = GLintptr(indices), c.instances = 1;
                   })
    KORVELUND_WRAP(glMultiDrawElementsIndirect, void,
                   (GLenum mode, GLenum type, const void* indirect, GLsizei drawcount, GLsizei stride),
                   (mode, type, indirect, drawcount, stride), {
                       c.kind = Call::ElementsIndirect;
                       c.mode = mode, c.type = type, c.offset = GLintptr(indirect), c.drawcount = drawcount, c.stride = stride;
                   })
    KORVELUND_WRAP(glDrawArrays, void, (GLenum mode, GLint first, GLsizei count), (mode, first, count), {
        c.kind = Call::Arrays;
        c.mode = mode, c.first = first, c.count = count;
    })
    KORVELUND_WRAP(glClear, void, (GLbitfield mask), (mask), {
        c.kind = Call::Clear;
        c.mask = mask;
    })
    KORVELUND_WRAP(glClearNamedFramebufferfv, void, (GLuint framebuffer, GLenum buffer, GLint drawbuffer, const GLfloat* value),
                   (framebuffer, buffer, drawbuffer, value), {
                       c.kind = Call::ClearBuffer;
                       c.drawframebuffer = GLint(framebuffer), c.buffer = buffer, c.drawbuffer = drawbuffer;
                       const int n = buffer == GL_COLOR ? 4 : 1;
                       for (int i = 0; i < n; ++i) c.clearvalue[std::size_t(i)] = value[i];
                   })
    KORVELUND_WRAP(glBlitNamedFramebuffer, void,
                   (GLuint read, GLuint draw, GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1,
                    GLint dy1, GLbitfield mask, GLenum filter),
                   (read, draw, sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter), {
                       c.kind = Call::Blit;
                       c.readframebuffer = GLint(read), c.drawframebuffer = GLint(draw);
                       c.rectangle = {sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1};
                       c.mask = mask, c.filter = filter;
                   })
    KORVELUND_WRAP(glBlitFramebuffer, void,
                   (GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1, GLint dy1, GLbitfield mask,
                    GLenum filter),
                   (sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter), {
                       c.kind = Call::Blit;
                       c.rectangle = {sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1};
                       c.mask = mask, c.filter = filter;
                   })
#undef KORVELUND_WRAP

    template <class F, class W> void Install(F& pointer, F& real, W wrapper)
    {
        // Saved before the pointer is replaced: the other way round, real would be the wrapper
        // itself, and the wrapper would call itself without end.
        real = pointer;
        pointer = wrapper;
    }

    template <class F> void Remove(F& pointer, F& real)
    {
        // real may by now be the driver's function where Install had saved epoxy's resolver, so
        // the resolved pointer is what goes back. A null real means nothing was installed, and the
        // pointer is left alone.
        if (real) pointer = real;
        real = nullptr;
    }

    // The GL calls of one engine frame (the frame of the batch that installs the wrappers).
    std::vector<Call> CaptureFrame()
    {
        // Shared with the first command, which holds its own reference to the vector that the
        // wrappers write to through capture.
        auto calls = std::make_shared<std::vector<Call>>();
        OnRenderThread([calls] {
            // Nothing is captured by this command itself. It only arms the wrappers, and the
            // engine frame that follows in the same batch fills the vector.
            capture = calls.get();
            Install(epoxy_glDrawElementsInstancedBaseVertexBaseInstance, real_glDrawElementsInstancedBaseVertexBaseInstance,
                    &wrap_glDrawElementsInstancedBaseVertexBaseInstance);
            Install(epoxy_glDrawElementsBaseVertex, real_glDrawElementsBaseVertex, &wrap_glDrawElementsBaseVertex);
            Install(epoxy_glDrawElements, real_glDrawElements, &wrap_glDrawElements);
            Install(epoxy_glMultiDrawElementsIndirect, real_glMultiDrawElementsIndirect, &wrap_glMultiDrawElementsIndirect);
            Install(epoxy_glDrawArrays, real_glDrawArrays, &wrap_glDrawArrays);
            Install(epoxy_glClear, real_glClear, &wrap_glClear);
            Install(epoxy_glClearNamedFramebufferfv, real_glClearNamedFramebufferfv, &wrap_glClearNamedFramebufferfv);
            Install(epoxy_glBlitNamedFramebuffer, real_glBlitNamedFramebuffer, &wrap_glBlitNamedFramebuffer);
            Install(epoxy_glBlitFramebuffer, real_glBlitFramebuffer, &wrap_glBlitFramebuffer);
        });
        // That batch's frame ran with the wrappers; the next batch takes them out first.
        OnRenderThread([] {
            // Runs ahead of the second batch's own frame, so the vector holds the calls of one
            // frame, not two.
            capture = nullptr;
            Remove(epoxy_glDrawElementsInstancedBaseVertexBaseInstance, real_glDrawElementsInstancedBaseVertexBaseInstance);
            Remove(epoxy_glDrawElementsBaseVertex, real_glDrawElementsBaseVertex);
            Remove(epoxy_glDrawElements, real_glDrawElements);
            Remove(epoxy_glMultiDrawElementsIndirect, real_glMultiDrawElementsIndirect);
            Remove(epoxy_glDrawArrays, real_glDrawArrays);
            Remove(epoxy_glClear, real_glClear);
            Remove(epoxy_glClearNamedFramebufferfv, real_glClearNamedFramebufferfv);
            Remove(epoxy_glBlitNamedFramebuffer, real_glBlitNamedFramebuffer);
            Remove(epoxy_glBlitFramebuffer, real_glBlitFramebuffer);
        });
        // A copy, taken once capture is null again and the rendering thread has stopped writing to
        // the vector.
        return *calls;
    }

    void Enable(GLenum cap, GLboolean on)
    {
        if (on)
            glEnable(cap);
        else
            glDisable(cap);
    }

    // The captured calls issued again, state set where it differs from the call before.
    void Replay(const std::vector<Call>& calls)
    {
        // The call whose state the next one is compared with. It points into calls, which
        // therefore must not change during the loop.
        const Call* last = nullptr;
        for (const Call& c : calls)
        {
            // This call names its framebuffer and changes no binding, so last stays where it was:
            // in the sequence A, ClearBuffer, B, the state of B is compared with that of A.
            if (c.kind == Call::ClearBuffer)
            {
                glClearNamedFramebufferfv(GLuint(c.drawframebuffer), c.buffer, c.drawbuffer, c.clearvalue.data());
                continue;
            }
            // With two framebuffer objects the named blit needs no binding. A 0 on either side,
            // the default framebuffer, goes on to the bound form below. A captured
            // glBlitFramebuffer can come through here too, since its bound names were recorded.
            if (c.kind == Call::Blit && c.readframebuffer && c.drawframebuffer)
            {
                const auto& r = c.rectangle;
                glBlitNamedFramebuffer(GLuint(c.readframebuffer), GLuint(c.drawframebuffer), r[0], r[1], r[2], r[3], r[4], r[5],
                                       r[6], r[7], c.mask, c.filter);
                continue;
            }
            // True until a call has been stored in last. Each test below asks for it first, which
            // keeps the null pointer from being read.
            const bool all = !last;
            if (all || c.drawframebuffer != last->drawframebuffer) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(c.drawframebuffer));
            if (all || c.readframebuffer != last->readframebuffer) glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(c.readframebuffer));
            if (all || c.viewport != last->viewport) glViewport(c.viewport[0], c.viewport[1], c.viewport[2], c.viewport[3]);
            if (all || c.colormask != last->colormask) glColorMask(c.colormask[0], c.colormask[1], c.colormask[2], c.colormask[3]);
            if (all || c.depthmask != last->depthmask) glDepthMask(c.depthmask);
            if (all || c.scissor != last->scissor) Enable(GL_SCISSOR_TEST, c.scissor);
            if (c.scissor && (all || c.scissorbox != last->scissorbox))
                glScissor(c.scissorbox[0], c.scissorbox[1], c.scissorbox[2], c.scissorbox[3]);
            // Framebuffer, write masks and scissor all limit what glClear touches, which is why
            // they are set above this branch. The clear values are sent each time without a
            // comparison.
            if (c.kind == Call::Clear)
            {
                glClearColor(c.clearvalue[0], c.clearvalue[1], c.clearvalue[2], c.clearvalue[3]);
                glClearDepth(c.cleardepth);
                glClear(c.mask);
                last = &c;
                continue;
            }
            // Only blits with a 0 framebuffer get here; both sides were bound above.
            if (c.kind == Call::Blit)
            {
                const auto& r = c.rectangle;
                glBlitFramebuffer(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], c.mask, c.filter);
                last = &c;
                continue;
            }
            if (all || c.program != last->program) glUseProgram(GLuint(c.program));
            // The vertex array also holds the element buffer binding, which the offset of an
            // indexed draw refers to.
            if (all || c.vertexarray != last->vertexarray) glBindVertexArray(GLuint(c.vertexarray));
            if (all || c.indirectbuffer != last->indirectbuffer) glBindBuffer(GL_DRAW_INDIRECT_BUFFER, GLuint(c.indirectbuffer));
            if (all || c.depthtest != last->depthtest) Enable(GL_DEPTH_TEST, c.depthtest);
            if (all || c.depthfunc != last->depthfunc) glDepthFunc(GLenum(c.depthfunc));
            if (all || c.cull != last->cull) Enable(GL_CULL_FACE, c.cull);
            if (all || c.cullmode != last->cullmode) glCullFace(GLenum(c.cullmode));
            if (all || c.frontface != last->frontface) glFrontFace(GLenum(c.frontface));
            if (all || c.blend != last->blend) Enable(GL_BLEND, c.blend);
            // One GL call sets both factors, so a change in either sends the pair.
            if (all || c.blendsrc != last->blendsrc || c.blenddst != last->blenddst)
                glBlendFunc(GLenum(c.blendsrc), GLenum(c.blenddst));
            // The front mode is applied to both faces, since the core profile accepts no other
            // face argument than GL_FRONT_AND_BACK.
            if (all || c.polygonmode != last->polygonmode) glPolygonMode(GL_FRONT_AND_BACK, GLenum(c.polygonmode[0]));
            if (all || c.patchvertices != last->patchvertices) glPatchParameteri(GL_PATCH_VERTICES, c.patchvertices);
            // glBindTextures binds each name to the target the texture was made with, so a Call
            // need not store targets. A 0 clears the unit's bindings. One changed unit sends all
            // 48.
            if (all || c.textures != last->textures) glBindTextures(0, GLsizei(c.textures.size()), c.textures.data());
            const void* offset = reinterpret_cast<const void*>(c.offset);
            switch (c.kind)
            {
            // A captured glDrawElements comes here with 1 instance, base vertex 0 and base
            // instance 0, which draws the same as the plain call.
            case Call::Elements:
                glDrawElementsInstancedBaseVertexBaseInstance(c.mode, c.count, c.type, offset, c.instances, c.basevertex,
                                                              c.baseinstance);
                break;
            case Call::ElementsIndirect:
                glMultiDrawElementsIndirect(c.mode, c.type, offset, c.drawcount, c.stride);
                break;
            case Call::Arrays:
                glDrawArrays(c.mode, c.first, c.count);
                break;
            default:
                break;
            }
            last = &c;
        }
        // Leaves no program and no framebuffer object bound for the engine frame that follows in
        // the batch. The other state stays as the last calls set it.
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // The RGBA pixels of a framebuffer's first colour attachment (rendering thread).
    std::vector<std::uint8_t> ReadPixels(GLint framebuffer)
    {
        // Four bytes a pixel: 1280 × 720 × 4 = 3,686,400. The first factor is cast so that the
        // product is worked out in std::size_t.
        std::vector<std::uint8_t> pixels(std::size_t(Width) * Height * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(framebuffer));
        // The default framebuffer has no GL_COLOR_ATTACHMENT0, so for 0 the back buffer is read.
        glReadBuffer(framebuffer ? GL_COLOR_ATTACHMENT0 : GL_BACK);
        // Rows follow each other without padding, which the callers count on when they find a
        // pixel at (y * Width + x) * 4.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return pixels;
    }

    // Written as a PPM when KORVELUND_BENCHMARK_IMAGES names a folder.
    void SaveImage(const std::vector<std::uint8_t>& rgba, const char* name)
    {
        const char* folder = std::getenv("KORVELUND_BENCHMARK_IMAGES");
        if (!folder || !*folder) return;
        const std::string path = std::string(folder) + "/" + name + ".ppm";
        if (FILE* f = std::fopen(path.c_str(), "wb"))
        {
            std::fprintf(f, "P6\n%d %d\n255\n", Width, Height);
            // GL's first row is the bottom one and a PPM starts at the top, so rows go out last to
            // first. Three of the four bytes are written, as P6 has no alpha.
            for (int y = Height - 1; y >= 0; --y)
                for (int x = 0; x < Width; ++x) std::fwrite(&rgba[(std::size_t(y) * Width + std::size_t(x)) * 4], 1, 3, f);
            std::fclose(f);
        }
    }

    // Goes through three stages: capture one engine frame, replay it once and compare the two
    // images, then time further replays. The first two are outside the timed loop, and their
    // outcome is reported in the counters, so a reader can tell whether the replay drew what the
    // engine drew.
    void BareFrame(benchmark::State& state)
    {
        ModelScene& scene = GetScene();
        if (!scene.error.empty()) return state.SkipWithError(scene.error.c_str());
        const std::vector<Call> calls = CaptureFrame();
        std::size_t draws = 0;
        for (const auto& c : calls) draws += c.kind == Call::Elements || c.kind == Call::ElementsIndirect || c.kind == Call::Arrays;
        // Past this check calls is not empty, which calls.back() below depends on.
        if (!draws) return state.SkipWithError("the engine's frame drew nothing to replay");
        // The replay draws the engine's image: the frame's output compared pixel by pixel.
        const GLint output = calls.back().drawframebuffer;
        std::size_t differing = 0, covered = 0;
        OnRenderThread([&] {
            glFinish();
            // Has to be read before the clear and the replay, which draw into the same
            // framebuffer.
            const auto engine = ReadPixels(output);
            const GLfloat black[4] = {0, 0, 0, 0};
            // Wipes the engine's image first. Otherwise a replay that drew nothing would leave it
            // in place and compare as equal.
            glClearNamedFramebufferfv(GLuint(output), GL_COLOR, 0, black);
            Replay(calls);
            const auto bare = ReadPixels(output);
            for (std::size_t i = 0; i < engine.size(); i += 4)
            {
                bool same = true;
                // Red, green and blue may each be off by up to 2, and alpha is not looked at: 100
                // against 102 passes, 100 against 103 makes the pixel count as differing.
                for (std::size_t k = 0; k < 3; ++k) same = same && std::abs(int(engine[i + k]) - int(bare[i + k])) <= 2;
                differing += !same;
                // Counts the engine's pixels of any colour but exactly 64, 128, 191. It shows how
                // much of the picture the comparison really tested: equal images with a count of 0
                // would prove little.
                covered += engine[i] != 64 || engine[i + 1] != 128 || engine[i + 2] != 191;
            }
            SaveImage(engine, "engine");
            SaveImage(bare, "bare");
        });
        double cpu = 0.0;
        for (auto _ : state)
        {
            double ms = 0.0;
            OnRenderThread([&] {
                // The engine frame of the batch before is finished first, outside the time.
                glFinish();
                // Both clocks start and stop on the rendering thread, inside the command, so
                // neither the hand-over between threads nor the batch's own engine frame is timed.
                const auto t0 = std::chrono::steady_clock::now();
                const double c0 = ThreadCPU();
                Replay(calls);
                // Inside the timed span, so that drawing the driver has only queued is waited for
                // and counted.
                glFinish();
                // This thread's CPU time only; work done by the driver's raster threads shows in
                // ms but not here.
                cpu += ThreadCPU() - c0;
                ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            });
            // Google Benchmark takes seconds: a replay of 8 ms is passed as 0.008.
            state.SetIterationTime(ms / 1000.0);
        }
        // Divided by the plain iteration count, without the two extra frames of EngineFrame,
        // because cpu sums the timed replays alone.
        state.counters["render_thread_ms"] = cpu / double(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters["draws"] = double(draws);
        state.counters["calls"] = double(calls.size());
        state.counters["pixels_differing"] = double(differing);
        state.counters["pixels_not_clear"] = double(covered);
    }
}

// Real time, because the main thread sleeps while the rendering thread draws, and its CPU time
// would miss most of the frame.
BENCHMARK(EngineFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
// Manual time, so that the figure is the one from SetIterationTime. The loop body also runs a
// whole engine frame in each batch, which real time would include.
BENCHMARK(BareFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK_MAIN();
