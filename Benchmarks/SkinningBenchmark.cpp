// 200 instances of the simple_skin glTF sample (two bones, ten vertices) in a 320 × 180 frame on
// llvmpipe (LP_NUM_THREADS 4), World::Update and World::Render, the driver finished; real ms per
// frame (counters: "RenderCPU", the rendering thread's CPU ms per frame, where llvmpipe runs
// the vertex programs; "ProcessCPU", every thread's, both less disturbed by other load than
// the real time):
// - GpuSkinning: every instance plays its animation (the workers pose the bones, the frame
//   uploads the bone buffer, the vertex program skins).
// - CpuSkinning: the instances stand still in the same frame, and every frame the same poses
//   are computed and skinned on the CPU with glm (joint matrices from the animation's
//   quaternion keys, times the inverse binds, four weights per vertex, positions and normals)
//   and the 200 × 10 skinned 48-byte vertices are uploaded into a GL buffer on the rendering
//   thread: the work a CPU-skinning renderer adds to that frame.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Core/WString.h"
#include "Engine/GameEngine.h"
#include "Entities/Camera.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Graphics/Mesh.h"
#include "Graphics/TextureBuffer.h"
#include "Render/Device.h"
#include "Render/RenderingThreadManager.h"
#include "World/World.h"

using namespace Korvelund;

namespace
{
    [[maybe_unused]] const bool environment = [] {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("LP_NUM_THREADS", "4", 0);
        return true;
    }();

    constexpr int Width = 320, Height = 180, Instances = 200;
    constexpr int Frequency = 1000000;
    constexpr const char* ModelFile = "/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf";

    Render::RenderingThreadManager& Manager()
    {
        Core::GameEngine::Get();
        return *Render::RenderingThreadManager::Get();
    }

    void OnRenderThread(std::function<void()> f)
    {
        auto& m = Manager();
        m.AddCommand(std::move(f));
        m.Sync();
    }

    double Seconds(clockid_t clock)
    {
        timespec t{};
        clock_gettime(clock, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }

    // CPU seconds of the rendering thread and of the process so far.
    struct CpuTimes
    {
        double render = 0.0, process = 0.0;

        static CpuTimes Now()
        {
            CpuTimes t;
            OnRenderThread([&t] { t.render = Seconds(CLOCK_THREAD_CPUTIME_ID); });
            t.process = Seconds(CLOCK_PROCESS_CPUTIME_ID);
            return t;
        }

        // The CPU milliseconds per iteration since start.
        static void Report(benchmark::State& state, const CpuTimes& start)
        {
            const CpuTimes end = Now();
            const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
            state.counters["RenderCPU"] = (end.render - start.render) * 1e3 / n;
            state.counters["ProcessCPU"] = (end.process - start.process) * 1e3 / n;
        }
    };

    struct Scene
    {
        std::shared_ptr<World> world;
        std::shared_ptr<Camera> camera;
        std::vector<std::shared_ptr<Model>> models;
        std::shared_ptr<TextureBuffer> target;
        std::string error;

        void Frame()
        {
            auto& m = Manager();
            m.AddCommand([] {
                if (auto* d = Render::RenderingThreadManager::Instance()->GetDevice()) d->Finish();
            });
            world->Update(Frequency);
            world->Render(target, false, 0);
            m.WaitForSerial(m.SubmittedSerial());
        }
    };

    Scene& GetScene()
    {
        static Scene scene = [] {
            Scene s;
            std::filesystem::current_path(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data");
            Core::GameEngine::Get();
            if (!std::filesystem::exists(ModelFile))
            {
                s.error = std::string("no ") + ModelFile;
                return s;
            }
            s.world = CreateWorld();
            s.target = CreateTextureBuffer(Width, Height, 1, true, 0);
            s.camera = CreateCamera(s.world);
            for (int i = 0; i < Instances; ++i)
            {
                auto m = LoadModel(s.world, WString(ModelFile), 0);
                if (!m)
                {
                    s.error = "the model did not load";
                    return s;
                }
                m->SetPosition(float(i % 20) * 1.5f - 15.0f, float(i / 20) * 2.5f - 12.0f, 30.0f);
                s.models.push_back(m);
            }
            for (int i = 0; i < 10; ++i) s.Frame();
            return s;
        }();
        return scene;
    }

    void GpuSkinning(benchmark::State& state)
    {
        Scene& scene = GetScene();
        if (!scene.error.empty()) return state.SkipWithError(scene.error.c_str());
        for (std::size_t i = 0; i < scene.models.size(); ++i)
            scene.models[i]->Animate(0, 1.0f, 0, 0, int(i % 13), 0);
        for (int i = 0; i < 10; ++i) scene.Frame();
        const CpuTimes start = CpuTimes::Now();
        for (auto _ : state) scene.Frame();
        CpuTimes::Report(state, start);
        for (auto& m : scene.models) m->StopAnimation();
        for (int i = 0; i < 5; ++i) scene.Frame();
    }

    // The animation's keys (the upper joint's rotation about z, every 0.5 s) and the skin.
    const float KeyZ[12] = {0.0f, 0.383f, 0.707f, 0.707f, 0.383f, 0.0f, 0.0f, -0.383f, -0.707f, -0.707f, -0.383f, 0.0f};

    glm::quat Pose(float seconds)
    {
        const float t = std::fmod(seconds, 5.5f) / 0.5f;
        const int k = std::min(int(t), 10);
        auto key = [](int i) {
            const float z = KeyZ[i];
            return glm::quat(std::sqrt(std::max(0.0f, 1.0f - z * z)), 0.0f, 0.0f, z);
        };
        return glm::slerp(key(k), key(k + 1), t - float(k));
    }

    void CpuSkinning(benchmark::State& state)
    {
        Scene& scene = GetScene();
        if (!scene.error.empty()) return state.SkipWithError(scene.error.c_str());
        auto mesh = scene.models[0]->GetMesh(0, 0);
        if (!mesh) return state.SkipWithError("no mesh");
        struct Source
        {
            glm::vec3 position, normal;
            glm::vec4 weights;
            int bones[4];
        };
        std::vector<Source> sources;
        for (const auto& v : mesh->vertices)
            sources.push_back({glm::vec3(v.position.x, v.position.y, v.position.z), glm::vec3(v.normal.x, v.normal.y, v.normal.z),
                               glm::vec4(v.boneweights.x, v.boneweights.y, v.boneweights.z, v.boneweights.w),
                               {v.boneindices[0], v.boneindices[1], v.boneindices[2], v.boneindices[3]}});
        const glm::mat4 inversebind = glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f, -1.0f, 0.0f));
        const glm::mat4 joint1 = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 1.0f, 0.0f));
        std::vector<float> out(std::size_t(Instances) * sources.size() * 12);
        GLuint buffer = 0;
        OnRenderThread([&] {
            glCreateBuffers(1, &buffer);
            glNamedBufferData(buffer, GLsizeiptr(out.size() * sizeof(float)), nullptr, GL_DYNAMIC_DRAW);
        });
        float seconds = 0.0f;
        const CpuTimes start = CpuTimes::Now();
        for (auto _ : state)
        {
            seconds += 1.0f / 60.0f;
            float* o = out.data();
            for (int i = 0; i < Instances; ++i)
            {
                const glm::mat4 skins[3] = {glm::mat4(1.0f), joint1 * inversebind,
                                            joint1 * glm::mat4_cast(Pose(seconds + float(i % 13) * 5.5f / 13.0f)) * inversebind};
                for (const Source& v : sources)
                {
                    glm::mat4 m(0.0f);
                    for (int k = 0; k < 4; ++k)
                        if (v.weights[k] > 0.0f) m += skins[std::min(v.bones[k], 2)] * v.weights[k];
                    const glm::vec3 p = glm::vec3(m * glm::vec4(v.position, 1.0f));
                    const glm::vec3 n = glm::normalize(glm::mat3(m) * v.normal);
                    o[0] = p.x, o[1] = p.y, o[2] = p.z, o[3] = n.x, o[4] = n.y, o[5] = n.z;
                    o += 12;
                }
            }
            Manager().AddCommand([&out, buffer] {
                glNamedBufferSubData(buffer, 0, GLsizeiptr(out.size() * sizeof(float)), out.data());
            });
            scene.Frame();
        }
        CpuTimes::Report(state, start);
        OnRenderThread([&] { glDeleteBuffers(1, &buffer); });
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(GpuSkinning)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(CpuSkinning)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_MAIN();
