// Shadows in a 1280 × 720 frame of the 2CylinderEngine glTF sample on a plane (the shared scene
// of ModelSceneSupport.h: a directional light with four cascades of 2,048², four shadowed spot
// lights around the model), llvmpipe with LP_NUM_THREADS fixed at 4:
// - LitFrame/spots/turning: World::Update and World::Render, the frame finished; real ms per
//   frame with the spot lights hidden (0) and shown (4), the model turning a little each frame
//   (every light that reaches it draws its faces again; a world where nothing changes draws no
//   new frame at all, so a still model measures nothing). Fixed iterations: the first frames
//   after a change of the scene are not drawn yet and would mislead the iteration estimate.
//   FilamentFrameBenchmark's FilamentFrame/1 is the peer (one shadowed directional light).
// - ShadowPasses: the engine's shadow passes alone within those frames (spot lights shown, the
//   model turning): from the frame's start (the world's render hook 4, the driver finished) to
//   the start of the camera's first pass (hook 3, the driver finished: the camera's clears of its
//   1280 × 720 target are in it).
// - BareShadowPasses: our own depth-only GL loop over the same meshes into layers of the same
//   sizes with the same view projections: each iteration draws the faces an engine frame just
//   drew (the far cascades take turns), per face a depth clear and one draw per mesh with a
//   position-only program; ms of that loop alone, the engine frame outside the time.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "ModelSceneSupport.h"
#include "Graphics/Lod.h"
#include "Graphics/Mesh.h"
#include "Render/OpenGLRenderer.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderWorld.h"
#include "Render/RenderStats.h"

using namespace Korvelund;
using namespace Korvelund::BenchmarkSupport;

namespace
{
    using Clock = std::chrono::steady_clock;

    // The calling thread's CPU time in ms.
    double ThreadCPU()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
    }

    ModelScene& GetScene()
    {
        static ModelScene scene = MakeModelScene({0.2f, true, 4});
        return scene;
    }

    void Spots(ModelScene& scene, bool shown)
    {
        for (auto& s : scene.spots) s->SetHidden(!shown);
        for (int i = 0; i < 10; ++i) scene.Frame();
    }

    // One shadow face as the engine drew it.
    struct Face
    {
        std::uint32_t framebuffer = 0;
        iVec4 viewport;
        Mat4 viewprojection;
    };

    // What the render hooks see of a frame (rendering thread only).
    struct FrameWatch
    {
        bool on = false, inshadows = false, done = false;
        Clock::time_point start, shadowsend;
        double cpustart = 0.0, cpuend = 0.0;
        int faces = 0;
        // Frames whose shadow faces were all seen.
        std::uint64_t frames = 0;
        bool record = false;
        std::vector<Face> recorded;
    } watch;

    void OnFrameStart(std::shared_ptr<Object>, std::shared_ptr<Object>)
    {
        if (!watch.on) return;
        glFinish();
        watch.inshadows = watch.done = false;
        watch.faces = 0;
        watch.recorded.clear();
        watch.start = watch.shadowsend = Clock::now();
        watch.cpustart = watch.cpuend = ThreadCPU();
    }

    void OnPass(std::shared_ptr<Object>, std::shared_ptr<Object> pass)
    {
        if (!watch.on || watch.done) return;
        auto* renderer = dynamic_cast<Render::OpenGLRenderer*>(pass.get());
        if (!renderer) return;
        if (renderer->passkind != Render::OpenGLRenderer::PassLight)
        {
            // The first camera pass (after its clears): the shadow faces are behind. The driver
            // finishes here only, so that a face's vertices overlap the rasterising of the one before.
            watch.cpuend = ThreadCPU();
            glFinish();
            watch.shadowsend = Clock::now();
            watch.done = true;
            ++watch.frames;
            return;
        }
        watch.inshadows = true;
        if (watch.record &&
            (watch.recorded.empty() || watch.recorded.back().framebuffer != renderer->framebuffer))
            watch.recorded.push_back({renderer->framebuffer, renderer->viewport, renderer->projections[1]});
    }

    void OnPassEnd(std::shared_ptr<Object>, std::shared_ptr<Object>)
    {
        if (!watch.on || watch.done || !watch.inshadows) return;
        ++watch.faces;
        watch.inshadows = false;
    }

    void InstallHooks(ModelScene& scene)
    {
        static bool installed = false;
        if (installed) return;
        installed = true;
        auto rworld = scene.world->renderworld;
        RunOnRenderThread([rworld] {
            rworld->AddRenderHook(4, &OnFrameStart, nullptr, true);
            rworld->AddRenderHook(3, &OnPass, nullptr, true);
            rworld->AddRenderHook(1, &OnPassEnd, nullptr, true);
        });
    }

    // The scene's target as a PPM in the folder KORVELUND_BENCHMARK_IMAGES names, if any.
    void SaveFrame(ModelScene& scene, const std::string& name)
    {
        const char* folder = std::getenv("KORVELUND_BENCHMARK_IMAGES");
        if (!folder || !*folder) return;
        std::vector<std::uint8_t> rgba(std::size_t(FrameWidth) * FrameHeight * 4);
        RunOnRenderThread([&] {
            const auto& buffer = scene.target->GetRenderBuffer();
            if (!buffer) return;
            glFinish();
            glBindFramebuffer(GL_READ_FRAMEBUFFER, buffer->GetFramebuffer());
            glReadBuffer(GL_COLOR_ATTACHMENT0);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, FrameWidth, FrameHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        });
        if (FILE* f = std::fopen((std::string(folder) + "/" + name + ".ppm").c_str(), "wb"))
        {
            std::fprintf(f, "P6\n%d %d\n255\n", FrameWidth, FrameHeight);
            // A texture buffer holds its top row first.
            for (int y = 0; y < FrameHeight; ++y)
                for (int x = 0; x < FrameWidth; ++x) std::fwrite(&rgba[(std::size_t(y) * FrameWidth + std::size_t(x)) * 4], 1, 3, f);
            std::fclose(f);
        }
    }

    void LitFrame(benchmark::State& state)
    {
        ModelScene& scene = GetScene();
        if (!scene.error.empty()) return state.SkipWithError(scene.error.c_str());
        Spots(scene, state.range(0) > 0);
        scene.turning = state.range(1) > 0;
        scene.world->RecordStats(true);
        for (auto _ : state) scene.Frame();
        scene.Frame();
        scene.turning = false;
        SaveFrame(scene, "lit-" + std::to_string(state.range(0)));
        const auto& stats = scene.world->renderstats;
        state.counters["shadow_views"] = double(stats.shadows);
        state.counters["shadow_polygons"] = double(stats.shadowpolygons);
        state.counters["polygons"] = double(stats.polygons);
        scene.world->RecordStats(false);
    }

    void ShadowPasses(benchmark::State& state)
    {
        ModelScene& scene = GetScene();
        if (!scene.error.empty()) return state.SkipWithError(scene.error.c_str());
        Spots(scene, true);
        InstallHooks(scene);
        double faces = 0.0;
        scene.turning = true;
        RunOnRenderThread([] { watch.on = true; });
        std::uint64_t seen = 0;
        RunOnRenderThread([&] { seen = watch.frames; });
        double cpu = 0.0, cputotal = 0.0;
        for (auto _ : state)
        {
            double seconds = 0.0;
            int drawn = 0;
            // Frames until the watch has seen one more whole; the batch after a frame runs once
            // that frame is drawn.
            for (bool fresh = false; !fresh;)
            {
                scene.Frame();
                RunOnRenderThread([&] {
                    fresh = watch.done && watch.frames != seen;
                    seen = watch.frames;
                    seconds = std::chrono::duration<double>(watch.shadowsend - watch.start).count();
                    cpu = watch.cpuend - watch.cpustart;
                    drawn = watch.faces;
                });
            }
            faces += drawn;
            cputotal += cpu;
            state.SetIterationTime(seconds);
        }
        state.counters["render_thread_ms"] = cputotal / double(std::max<benchmark::IterationCount>(1, state.iterations()));
        RunOnRenderThread([] { watch.on = false; });
        scene.turning = false;
        state.counters["faces_per_frame"] = faces / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    }

    // The model's meshes for the bare loop: positions and indices in one buffer pair, a draw
    // per mesh with its entity's world matrix.
    struct BareMeshes
    {
        struct Draw
        {
            Mat4 matrix;
            GLsizei count = 0;
            std::uintptr_t offset = 0;
            GLint basevertex = 0;
        };
        std::vector<Draw> draws;
        GLuint vertexarray = 0, vertices = 0, indices = 0, program = 0;
        GLint viewprojection = -1, model = -1;
        std::size_t triangles = 0;

        void Build(const std::shared_ptr<Entity>& root)
        {
            std::vector<float> positions;
            std::vector<std::uint32_t> elements;
            std::function<void(const std::shared_ptr<Entity>&)> walk = [&](const std::shared_ptr<Entity>& e) {
                auto m = std::dynamic_pointer_cast<Model>(e);
                if (m && !m->GetLods().empty() && e->castshadows)
                    for (const auto& mesh : m->GetLods()[0]->GetMeshes())
                    {
                        if (!mesh || mesh->type != MESH_TRIANGLES || mesh->CountPrimitives() == 0) continue;
                        Draw d;
                        d.matrix = e->GetMatrix(true);
                        d.count = GLsizei(mesh->CountPrimitives() * 3);
                        d.offset = elements.size() * sizeof(std::uint32_t);
                        d.basevertex = GLint(positions.size() / 3);
                        for (int v = 0; v < mesh->CountVertices(); ++v)
                        {
                            const Vec3 p = mesh->GetVertexPosition(std::uint32_t(v));
                            positions.push_back(p.x);
                            positions.push_back(p.y);
                            positions.push_back(p.z);
                        }
                        for (int t = 0; t < mesh->CountPrimitives(); ++t)
                            for (int k = 0; k < 3; ++k) elements.push_back(mesh->GetPrimitiveVertex(t, k));
                        triangles += std::size_t(mesh->CountPrimitives());
                        draws.push_back(d);
                    }
                for (const auto& kid : e->kids) walk(kid);
            };
            walk(root);
            glCreateBuffers(1, &vertices);
            glNamedBufferStorage(vertices, GLsizeiptr(positions.size() * sizeof(float)), positions.data(), 0);
            glCreateBuffers(1, &indices);
            glNamedBufferStorage(indices, GLsizeiptr(elements.size() * sizeof(std::uint32_t)), elements.data(), 0);
            glCreateVertexArrays(1, &vertexarray);
            glVertexArrayVertexBuffer(vertexarray, 0, vertices, 0, 3 * sizeof(float));
            glVertexArrayElementBuffer(vertexarray, indices);
            glEnableVertexArrayAttrib(vertexarray, 0);
            glVertexArrayAttribFormat(vertexarray, 0, 3, GL_FLOAT, GL_FALSE, 0);
            glVertexArrayAttribBinding(vertexarray, 0, 0);
            const char* vs = "#version 450\nlayout(location = 0) in vec3 position;\nuniform mat4 ViewProjection, Model;\n"
                             "void main() { gl_Position = ViewProjection * (Model * vec4(position, 1.0)); }\n";
            const char* fs = "#version 450\nvoid main() {}\n";
            program = glCreateProgram();
            for (auto [kind, source] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}})
            {
                const GLuint s = glCreateShader(kind);
                glShaderSource(s, 1, &source, nullptr);
                glCompileShader(s);
                glAttachShader(program, s);
                glDeleteShader(s);
            }
            glLinkProgram(program);
            viewprojection = glGetUniformLocation(program, "ViewProjection");
            model = glGetUniformLocation(program, "Model");
        }
    };

    // Depth layers of the faces' sizes, one framebuffer per face.
    struct BareLayers
    {
        std::vector<GLuint> textures;
        std::map<std::uint32_t, GLuint> framebuffers;  // by the engine face's framebuffer

        void Build(const std::vector<std::vector<Face>>& frames)
        {
            std::map<std::uint32_t, Face> faces;
            for (const auto& f : frames)
                for (const auto& face : f) faces[face.framebuffer] = face;
            std::map<int, std::vector<std::uint32_t>> bysize;
            for (const auto& [name, face] : faces) bysize[face.viewport.z].push_back(name);
            for (const auto& [size, names] : bysize)
            {
                GLuint t = 0;
                glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &t);
                glTextureStorage3D(t, 1, GL_DEPTH_COMPONENT32F, size, size, GLsizei(names.size()));
                textures.push_back(t);
                for (std::size_t layer = 0; layer < names.size(); ++layer)
                {
                    GLuint fb = 0;
                    glCreateFramebuffers(1, &fb);
                    glNamedFramebufferTextureLayer(fb, GL_DEPTH_ATTACHMENT, t, 0, GLint(layer));
                    glNamedFramebufferDrawBuffer(fb, GL_NONE);
                    glNamedFramebufferReadBuffer(fb, GL_NONE);
                    framebuffers[names[layer]] = fb;
                }
            }
        }
    };

    void DrawBareFaces(const BareMeshes& meshes, const BareLayers& layers, const std::vector<Face>& faces)
    {
        glUseProgram(meshes.program);
        glBindVertexArray(meshes.vertexarray);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        glDisable(GL_BLEND);
        glDisable(GL_SCISSOR_TEST);
        const GLfloat one = 1.0f;
        for (const auto& face : faces)
        {
            const GLuint fb = layers.framebuffers.at(face.framebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, fb);
            glViewport(face.viewport.x, face.viewport.y, face.viewport.z, face.viewport.w);
            glClearNamedFramebufferfv(fb, GL_DEPTH, 0, &one);
            glUniformMatrix4fv(meshes.viewprojection, 1, GL_FALSE, &face.viewprojection.i.x);
            for (const auto& d : meshes.draws)
            {
                glUniformMatrix4fv(meshes.model, 1, GL_FALSE, &d.matrix.i.x);
                glDrawElementsBaseVertex(GL_TRIANGLES, d.count, GL_UNSIGNED_INT, reinterpret_cast<const void*>(d.offset),
                                         d.basevertex);
            }
        }
        glDisable(GL_CULL_FACE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBindVertexArray(0);
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // Texels nearer than the far plane in a depth layer.
    std::size_t Covered(GLuint framebuffer, int size)
    {
        std::vector<float> depth(std::size_t(size) * std::size_t(size));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glReadPixels(0, 0, size, size, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        std::size_t n = 0;
        for (float d : depth) n += d < 1.0f;
        return n;
    }

    void BareShadowPasses(benchmark::State& state)
    {
        ModelScene& scene = GetScene();
        if (!scene.error.empty()) return state.SkipWithError(scene.error.c_str());
        Spots(scene, true);
        InstallHooks(scene);
        scene.turning = true;
        RunOnRenderThread([] {
            watch.on = true;
            watch.record = true;
        });
        std::uint64_t seen = 0;
        RunOnRenderThread([&] { seen = watch.frames; });
        // The faces of the next engine frame the watch saw whole.
        auto engineframe = [&] {
            std::vector<Face> faces;
            for (bool fresh = false; !fresh;)
            {
                scene.Frame();
                RunOnRenderThread([&] {
                    fresh = watch.done && watch.frames != seen;
                    seen = watch.frames;
                    faces = watch.recorded;
                });
            }
            return faces;
        };
        // Layers for every face six frames draw (each far cascade's turn twice).
        std::vector<std::vector<Face>> first;
        for (int i = 0; i < 6; ++i) first.push_back(engineframe());
        BareMeshes meshes;
        BareLayers layers;
        double enginecovered = 0.0, barecovered = 0.0;
        RunOnRenderThread([&] {
            meshes.Build(scene.model);
            layers.Build(first);
            // The engine's layers as its last frame left them, against the bare loop's.
            glFinish();
            for (const auto& face : first.back()) enginecovered += double(Covered(face.framebuffer, face.viewport.z));
            DrawBareFaces(meshes, layers, first.back());
            for (const auto& face : first.back())
                barecovered += double(Covered(layers.framebuffers.at(face.framebuffer), face.viewport.z));
        });
        double faces = 0.0, cputotal = 0.0;
        for (auto _ : state)
        {
            std::vector<Face> set;
            do
                set = engineframe();
            while (!std::all_of(set.begin(), set.end(), [&](const Face& f) { return layers.framebuffers.count(f.framebuffer); }));
            double seconds = 0.0;
            RunOnRenderThread([&] {
                glFinish();
                const auto t0 = Clock::now();
                const double c0 = ThreadCPU();
                DrawBareFaces(meshes, layers, set);
                cputotal += ThreadCPU() - c0;
                glFinish();
                seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            });
            faces += double(set.size());
            state.SetIterationTime(seconds);
        }
        RunOnRenderThread([] { watch.on = watch.record = false; });
        scene.turning = false;
        state.counters["faces_per_frame"] = faces / double(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters["render_thread_ms"] = cputotal / double(std::max<benchmark::IterationCount>(1, state.iterations()));
        state.counters["draws_per_face"] = double(meshes.draws.size());
        state.counters["triangles_per_face"] = double(meshes.triangles);
        // The largest face's viewport side: the cascades' map side, 2,048 as in the peer.
        int largest = 0;
        for (const auto& face : first.back()) largest = std::max(largest, face.viewport.z);
        state.counters["largest_face_side"] = double(largest);
        state.counters["engine_texels_covered"] = enginecovered;
        state.counters["bare_texels_covered"] = barecovered;
        RunOnRenderThread([&] {
            for (auto& [name, fb] : layers.framebuffers) glDeleteFramebuffers(1, &fb);
            glDeleteTextures(GLsizei(layers.textures.size()), layers.textures.data());
            glDeleteBuffers(1, &meshes.vertices);
            glDeleteBuffers(1, &meshes.indices);
            glDeleteVertexArrays(1, &meshes.vertexarray);
            glDeleteProgram(meshes.program);
        });
    }
}

BENCHMARK(LitFrame)->ArgsProduct({{0, 4}, {1}})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(12);
BENCHMARK(ShadowPasses)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(BareShadowPasses)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK_MAIN();
