// 200 instances of the simple_skin glTF sample (two bones, ten vertices) in a 320 × 180 frame on
// llvmpipe (LP_NUM_THREADS 4), World::Update and World::Render, the driver finished; real ms per
// frame (counters: "RenderCPU", the rendering thread's CPU ms per frame, where llvmpipe runs
// the vertex programs; "ProcessCPU", every thread's, both less disturbed by other load than
// the real time):
// - GpuSkinning: the 200 loaded models play their animation (the workers pose the bones, the
//   frame uploads the bone buffer, the skinned vertex program skins).
// - CpuSkinning: a second world holds a copy of each model without its skeleton (its own
//   mesh, unskinned), drawn with the plain mesh program. Every frame the same poses are
//   computed and skinned on the CPU with glm (joint matrices from the animation's quaternion
//   keys, times the inverse binds, four weights per vertex, positions and normals), written
//   into each copy with Mesh::ModifyVertices, and the frame's mesh drain packs and uploads
//   the 200 meshes: what a CPU-skinning renderer on this engine does. Before timing, the
//   copies must cover about the pixels the skinned models do.
// Both cameras look at the strips' lit side, so both frames rasterise them.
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
#include "Graphics/Texture.h"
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
        // The CPU path's world: a copy of each model without its skeleton, the mesh unskinned.
        std::shared_ptr<World> plainworld;
        std::shared_ptr<Camera> plaincamera;
        std::vector<std::shared_ptr<Model>> plain;
        std::vector<std::shared_ptr<Mesh>> meshes;
        std::shared_ptr<TextureBuffer> target;
        std::string error;

        void Frame() { Frame(world); }

        void Frame(const std::shared_ptr<World>& w)
        {
            auto& m = Manager();
            m.AddCommand([] {
                if (auto* d = Render::RenderingThreadManager::Instance()->GetDevice()) d->Finish();
            });
            w->Update(Frequency);
            w->Render(target, false, 0);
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
            // The strips show their faces to +z: the camera looks back at them from z = 60.
            s.camera->SetPosition(0.0f, 0.0f, 60.0f);
            s.camera->SetRotation(0.0f, 180.0f, 0.0f);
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
            s.plainworld = CreateWorld();
            s.plaincamera = CreateCamera(s.plainworld);
            s.plaincamera->SetPosition(0.0f, 0.0f, 60.0f);
            s.plaincamera->SetRotation(0.0f, 180.0f, 0.0f);
            for (const auto& skinned : s.models)
            {
                auto m = std::dynamic_pointer_cast<Model>(skinned->Copy(s.plainworld));
                if (!m) continue;
                m->SetSkeleton(nullptr);
                auto copy = m->GetMesh(0, 0);
                copy->SetSkinned(false);
                s.plain.push_back(m);
                s.meshes.push_back(copy);
            }
            if (s.plain.size() != s.models.size()) s.error = "the plain copies were not made";
            for (int i = 0; i < 10; ++i) s.Frame(s.plainworld);
            for (int i = 0; i < 10; ++i) s.Frame();
            return s;
        }();
        return scene;
    }

    // The target's pixels after a few frames.
    std::vector<std::uint32_t> Pixels(Scene& scene, const std::shared_ptr<World>& world)
    {
        for (int i = 0; i < 30; ++i) scene.Frame(world);
        std::vector<std::uint32_t> rgba(std::size_t(Width) * Height);
        auto texture = scene.target->GetColorAttachment(0);
        if (!texture) return {};
        OnRenderThread([&] {
            glGetTextureImage(texture->GetName(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(rgba.size() * 4), rgba.data());
        });
        return rgba;
    }

    // Pixels that differ from the empty frame's.
    int Covered(const std::vector<std::uint32_t>& frame, const std::vector<std::uint32_t>& empty)
    {
        int n = 0;
        for (std::size_t i = 0; i < frame.size() && i < empty.size(); ++i) n += frame[i] != empty[i];
        return n;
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

        // The copies must show as the skinned models do, against a frame of neither.
        const auto skinnedframe = Pixels(scene, scene.world);
        const auto plainframe = Pixels(scene, scene.plainworld);
        for (auto& m : scene.plain) m->SetPosition(0.0f, 0.0f, 200.0f, true);
        const auto emptyframe = Pixels(scene, scene.plainworld);
        for (std::size_t i = 0; i < scene.plain.size(); ++i) scene.plain[i]->SetMatrix(scene.models[i]->GetMatrix(true), true);
        const int skinnedcover = Covered(skinnedframe, emptyframe), plaincover = Covered(plainframe, emptyframe);
        state.counters["SkinnedPixels"] = skinnedcover;
        state.counters["PlainPixels"] = plaincover;
        if (skinnedcover == 0 || plaincover * 2 < skinnedcover || plaincover > skinnedcover * 2)
            state.SkipWithError("the plain copies do not show as the skinned models");
        std::vector<Vertex> vertices = mesh->vertices;
        for (int i = 0; i < 5; ++i) scene.Frame(scene.plainworld);

        float seconds = 0.0f;
        const CpuTimes start = CpuTimes::Now();
        for (auto _ : state)
        {
            seconds += 1.0f / 60.0f;
            for (int i = 0; i < Instances; ++i)
            {
                const glm::mat4 skins[3] = {glm::mat4(1.0f), joint1 * inversebind,
                                            joint1 * glm::mat4_cast(Pose(seconds + float(i % 13) * 5.5f / 13.0f)) * inversebind};
                for (std::size_t j = 0; j < sources.size(); ++j)
                {
                    const Source& v = sources[j];
                    glm::mat4 m(0.0f);
                    for (int k = 0; k < 4; ++k)
                        if (v.weights[k] > 0.0f) m += skins[std::min(v.bones[k], 2)] * v.weights[k];
                    const glm::vec3 p = glm::vec3(m * glm::vec4(v.position, 1.0f));
                    const glm::vec3 n = glm::normalize(glm::mat3(m) * v.normal);
                    vertices[j].position = Vec3(p.x, p.y, p.z);
                    vertices[j].normal = Vec3(n.x, n.y, n.z);
                }
                scene.meshes[std::size_t(i)]->ModifyVertices(vertices);
            }
            scene.Frame(scene.plainworld);
        }
        CpuTimes::Report(state, start);
        for (int i = 0; i < 5; ++i) scene.Frame();
    }
}

BENCHMARK(GpuSkinning)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(CpuSkinning)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_MAIN();
