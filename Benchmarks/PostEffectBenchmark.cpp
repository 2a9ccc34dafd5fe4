// A 1280 × 720 camera frame with one three-pass post effect on llvmpipe (LP_NUM_THREADS 4): the
// shipped horizontal, vertical and again horizontal blur, each pass reading the one before.
// - EffectFrame: World::Update and World::Render into a texture buffer, a red box in view, the
//   driver finished; real ms per frame.
// - PlainFrame: the same frame without the effect (the scene and its blit alone).
// - BarePasses: our own GL calls on the rendering thread running the same three linked programs
//   over textures of the same formats (the scene's RGBA16F copy, two RGBA16F go-betweens, an
//   RGBA8 target), each a six-vertex draw without attributes, the driver finished.
// EffectFrame - PlainFrame against BarePasses is the chain's cost against the driver's.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "Core/WString.h"
#include "Engine/GameEngine.h"
#include "Entities/Camera.h"
#include "Entities/Model.h"
#include "Graphics/Material.h"
#include "Graphics/PostEffect.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/TextureBuffer.h"
#include "Render/Device.h"
#include "Render/RenderCamera.h"
#include "Render/RenderPostEffect.h"
#include "Render/RenderShader.h"
#include "Render/RenderingThreadManager.h"
#include "World/World.h"

using namespace Korvelund;

namespace
{
    // Measures what a chain of three blur passes costs in the engine and in bare OpenGL on the
    // same software renderer. The variables set here must be in place before a GL context exists,
    // hence a static initializer that runs ahead of main. One scene is built on first use and
    // shared by all three benchmarks, each of which resets the camera's effects for itself. GL
    // work goes to the rendering thread as commands, while the benchmark's own thread waits for
    // the result.
    [[maybe_unused]] const bool environment = [] {
        // The final 0 leaves a value that is already set alone, so the caller's environment takes
        // precedence.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("LP_NUM_THREADS", "4", 0);
        return true;
    }();

    constexpr int Width = 1280, Height = 720;
    constexpr int Frequency = 1000000;

    Render::RenderingThreadManager& Manager()
    {
        Core::GameEngine::Get();
        return *Render::RenderingThreadManager::Get();
    }

    // Runs the function on the rendering thread and returns only after it has finished. This is
    // why callers can capture their locals by reference and read the results straight afterwards.
    // GL calls have to go this way because a context is current on one thread at a time.
    void OnRenderThread(std::function<void()> f)
    {
        auto& m = Manager();
        m.AddCommand(std::move(f));
        m.Sync();
    }

    struct Scene
    {
        std::shared_ptr<World> world;
        std::shared_ptr<Camera> camera;
        std::shared_ptr<Model> box;
        std::shared_ptr<TextureBuffer> target;
        std::shared_ptr<PostEffect> effect;
        std::string error;

        void Frame()
        {
            auto& m = Manager();
            m.AddCommand([] {
                if (auto* d = Render::RenderingThreadManager::Instance()->GetDevice()) d->Finish();
            });
            world->Update(Frequency);
            world->Render(target, false, 0);
            // Waits until the rendering thread has reached the last submitted work. This thread
            // mostly sleeps or waits meanwhile, so the frame benchmarks are registered with real
            // time and not CPU time.
            m.WaitForSerial(m.SubmittedSerial());
        }
    };

    Scene& GetScene()
    {
        // The initializer runs once. A failed load is kept as text, and the scene is returned
        // without world or camera, so a benchmark must look at error before it draws a frame.
        static Scene scene = [] {
            Scene s;
            // The shader paths below are relative to the data folder, so this comes before any
            // load.
            std::filesystem::current_path(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data");
            Core::GameEngine::Get();
            const auto file = std::filesystem::temp_directory_path() / "KorvelundThreeBlurs.fx";
            // The stream is a temporary that closes at the end of this statement, so the file is
            // complete when LoadPostEffect opens it.
            std::ofstream(file) << R"({"posteffect": {"subpasses": [
                {"samplers": ["PREVPASS"], "shader": "Shaders/PostEffects/BlurX.frag"},
                {"samplers": ["PREVPASS"], "shader": "Shaders/PostEffects/BlurY.frag"},
                {"samplers": ["PREVPASS"], "shader": "Shaders/PostEffects/BlurX.frag"}]}})";
            s.effect = LoadPostEffect(WString(file.string()));
            if (!s.effect)
            {
                s.error = "the effect did not load";
                return s;
            }
            s.world = CreateWorld();
            s.target = CreateTextureBuffer(Width, Height, 1, true, 0);
            s.camera = CreateCamera(s.world);
            s.camera->SetClearColor(0.25f, 0.5f, 0.75f, 1.0f);
            auto material = CreateMaterial();
            material->SetShaderFamily(LoadShaderFamily(u"Shaders/unlit.fam"));
            material->SetColor(1, 0, 0, 1);
            s.box = CreateBox(s.world, 1.0f);
            s.box->SetMaterial(material);
            s.box->SetPosition(0, 0, 3);
            // Draws some frames before any measurement, so that first-use costs such as compiling
            // shaders are not timed.
            for (int i = 0; i < 20; ++i) s.Frame();
            return s;
        }();
        return scene;
    }

    void Frames(benchmark::State& state, bool effect)
    {
        Scene& scene = GetScene();
        if (!scene.error.empty()) return state.SkipWithError(scene.error.c_str());
        // The camera is shared and may still carry the effect from an earlier benchmark. Clearing
        // it first makes the result independent of the order they run in.
        scene.camera->ClearPostEffects();
        if (effect) scene.camera->AddPostEffect(scene.effect);
        // Lets the change of effects settle in untimed frames.
        for (int i = 0; i < 10; ++i) scene.Frame();
        for (auto _ : state) scene.Frame();
    }

    void EffectFrame(benchmark::State& state) { Frames(state, true); }
    void PlainFrame(benchmark::State& state) { Frames(state, false); }

    // Makes a texture of the frame's size with a single level, and filters that need no further
    // levels. It calls GL directly, so it may run only inside OnRenderThread; the same holds for
    // Framebuffer.
    GLuint Texture(GLenum format)
    {
        GLuint t = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &t);
        glTextureStorage2D(t, 1, format, Width, Height);
        glTextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return t;
    }

    GLuint Framebuffer(GLuint texture)
    {
        GLuint f = 0;
        glCreateFramebuffers(1, &f);
        glNamedFramebufferTexture(f, GL_COLOR_ATTACHMENT0, texture, 0);
        return f;
    }

    void BarePasses(benchmark::State& state)
    {
        Scene& scene = GetScene();
        if (!scene.error.empty()) return state.SkipWithError(scene.error.c_str());
        scene.camera->ClearPostEffects();
        // The effect is attached and drawn for a few frames, so that the camera's render node has
        // its own copy of the chain, with programs that have been used.
        scene.camera->AddPostEffect(scene.effect);
        for (int i = 0; i < 10; ++i) scene.Frame();
        // The camera's own linked programs, with the uniform values its chain left in them.
        GLuint programs[3] = {};
        auto node = std::static_pointer_cast<Render::RenderCamera>(scene.camera->rendernode);
        // Reads the render node on its own thread. A program that is absent or does not link
        // leaves its entry at 0, which the check after this call turns into a skipped benchmark.
        OnRenderThread([&] {
            if (node->activePostEffects.empty()) return;
            const auto& passes = node->activePostEffects[0]->subpasses;
            for (std::size_t k = 0; k < 3 && k < passes.size(); ++k)
                if (passes[k].shaders[0] && passes[k].shaders[0]->Link()) programs[k] = passes[k].shaders[0]->program;
        });
        if (!programs[0] || !programs[1] || !programs[2]) return state.SkipWithError("the effect's programs did not link");
        GLuint textures[4] = {}, framebuffers[4] = {}, vertexarray = 0;
        OnRenderThread([&] {
            textures[0] = Texture(GL_RGBA16F);
            textures[1] = Texture(GL_RGBA16F);
            textures[2] = Texture(GL_RGBA16F);
            textures[3] = Texture(GL_RGBA8);
            for (int k = 0; k < 4; ++k) framebuffers[k] = Framebuffer(textures[k]);
            const GLfloat colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
            // Only the first texture needs content, since it plays the rendered scene. The other
            // three are each written by a pass before they are read.
            glClearNamedFramebufferfv(framebuffers[0], GL_COLOR, 0, colour);
            // A core profile context draws nothing without a bound vertex array, even when the
            // shader takes no attributes.
            glCreateVertexArrays(1, &vertexarray);
            for (GLuint p : programs) glProgramUniform1i(p, 31, 0);
        });
        for (auto _ : state)
        {
            double ms = 0.0;
            OnRenderThread([&] {
                // Drains earlier GL work before the clock starts, so that it is not charged to
                // this iteration. The clock runs on the rendering thread, which keeps the queueing
                // and the waiting between threads out of the figure.
                glFinish();
                const auto t0 = std::chrono::steady_clock::now();
                // Engine frames ran in this context before, so the state that affects the draws is
                // set here and not assumed.
                glDisable(GL_BLEND);
                glDisable(GL_DEPTH_TEST);
                glDisable(GL_CULL_FACE);
                glDepthMask(GL_FALSE);
                glBindVertexArray(vertexarray);
                glViewport(0, 0, Width, Height);
                // Scene -> go-between 1 -> go-between 2 -> target.
                const int reads[3] = {0, 1, 2}, writes[3] = {1, 2, 3};
                for (int k = 0; k < 3; ++k)
                {
                    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[writes[k]]);
                    glBindTextureUnit(0, textures[reads[k]]);
                    glUseProgram(programs[k]);
                    // Two triangles; with no attributes bound, the vertex shader has to work out
                    // the positions by itself.
                    glDrawArrays(GL_TRIANGLES, 0, 6);
                    // Makes what this pass wrote visible to the texture reads of the next.
                    glTextureBarrier();
                }
                // Without this the clock would stop once the commands were issued, not once the
                // pixels were drawn.
                glFinish();
                ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            });
            // The library expects seconds: 5 ms is passed as 0.005. This value counts only because
            // the benchmark is registered with UseManualTime.
            state.SetIterationTime(ms / 1000.0);
        }
        OnRenderThread([&] {
            // Unbinds everything before deleting it, so that later engine frames in this context
            // find no stale bindings. The programs are not deleted, as they belong to the engine's
            // shaders.
            glUseProgram(0);
            glBindVertexArray(0);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glBindTextureUnit(0, 0);
            glDeleteFramebuffers(4, framebuffers);
            glDeleteTextures(4, textures);
            glDeleteVertexArrays(1, &vertexarray);
        });
    }
}

BENCHMARK(EffectFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(PlainFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BarePasses)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK_MAIN();
