// The frame's upload of invalidated render-node records into the node storage buffer against
// one glNamedBufferSubData of the same bytes, both on the rendering thread's context, and the
// render world's interpolation of its moving nodes against the same mix and slerp loop written
// with glm. Run with LIBGL_ALWAYS_SOFTWARE=1 (llvmpipe).
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <glm/gtc/quaternion.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "Core/Time.h"
#include "Engine/GameEngine.h"
#include "Render/RenderNode.h"
#include "Render/RenderWorld.h"
#include "Render/RenderingThreadManager.h"
#include "Rendering/OpenGL/GPUBuffer.h"
#include "Rendering/OpenGL/OpenGLDevice.h"
#include "Rendering/OpenGL/SharedBuffers.h"
#include "RenderThreadSupport.h"

using namespace Korvelund;
using namespace Korvelund::BenchmarkSupport;

namespace
{
    // count drawable nodes of one world, each with a two-unit record, moved apart.
    struct Scene
    {
        std::shared_ptr<Render::RenderWorld> world;
        std::vector<std::shared_ptr<Render::RenderNode>> nodes;
    };

    Scene MakeScene(int count)
    {
        Scene s;
        s.world = std::make_shared<Render::RenderWorld>();
        OnRenderThread([&] {
            s.world->Initialize();
            for (int i = 0; i < count; ++i)
            {
                auto n = std::make_shared<Render::RenderNode>();
                n->SetWorld(s.world);
                n->SetRenderable();
                n->AllocateRecord();
                Mat4 m;
                m.t = Vec4(float(i), 0.0f, float(-i), 1.0f);
                n->SetTransform(m, Vec3(float(i), 0.0f, float(-i)), Quat(), Vec3(1.0f), Vec4(1.0f), Vec3(), Vec3(), Vec3(1.0f));
                s.nodes.push_back(n);
            }
        });
        return s;
    }

    void DropScene(Scene& s)
    {
        OnRenderThread([&] {
            for (auto& n : s.nodes) n->Remove();
            s.nodes.clear();
        });
        s.world.reset();
        Manager().Sync();
    }

    // range(0) nodes, every range(1)-th one invalidated each frame.
    void BM_InvalidatedNodesUpload(benchmark::State& state)
    {
        const int count = static_cast<int>(state.range(0));
        const int step = static_cast<int>(state.range(1));
        auto scene = MakeScene(count);
        bool ok = true;
        OnRenderThread([&] {
            auto* shared = Shared();
            if (!shared)
            {
                ok = false;
                return;
            }
            auto& manager = *Render::RenderingThreadManager::Instance();
            for (auto _ : state)
            {
                for (int i = 0; i < count; i += step) scene.nodes[std::size_t(i)]->Invalidate();
                Churn();
                const auto start = std::chrono::steady_clock::now();
                shared->Update(manager);
                glFinish();
                state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
        });
        if (!ok) state.SkipWithError("no OpenGL");
        state.SetBytesProcessed(state.iterations() * (count / step) * 128);
        state.counters["nodes"] = double(count / step);
        DropScene(scene);
    }
    BENCHMARK(BM_InvalidatedNodesUpload)->Args({10000, 1})->Args({10000, 2})->UseManualTime()->Unit(benchmark::kMicrosecond);

    // The peer: the same bytes in one call into a buffer of the same size.
    void BM_OneNamedBufferSubData(benchmark::State& state) { OneNamedBufferSubData(state, 128); }
    BENCHMARK(BM_OneNamedBufferSubData)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

namespace
{
    // A node's two states: position, turn about an axis, scale, colour, emission.
    struct Motion
    {
        Vec3 position[2];
        Quat rotation[2];
        Vec3 scale[2];
        Vec4 color[2];
        Vec3 emission[2];
    };

    std::vector<Motion> Motions(int count)
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::vector<Motion> out(static_cast<std::size_t>(count));
        for (auto& m : out)
            for (int k = 0; k < 2; ++k)
            {
                m.position[k] = Vec3(u(random), u(random), u(random)) * 50.0f;
                m.rotation[k] = Quat(Vec3(u(random), u(random), u(random)) * 180.0f);
                m.scale[k] = Vec3(1.5f + u(random));
                m.color[k] = Vec4(0.5f + 0.5f * u(random), 0.5f, 0.5f, 1.0f);
                m.emission[k] = Vec3(0.5f + 0.5f * u(random));
            }
        return out;
    }

    void Send(const std::shared_ptr<Render::RenderNode>& n, const Motion& m, int k)
    {
        n->SetTransform(Mat4(m.position[k], m.rotation[k], m.scale[k]), m.position[k], m.rotation[k], m.scale[k], m.color[k],
                        Vec3(), Vec3(), m.emission[k]);
    }

    // range(0) moving nodes of one world interpolated by its clock's step (factor near 0.5).
    // Neither side churns the cache first: a frame interpolates the nodes its batch has just
    // synced, and the peer's records are as fresh.
    void BM_MovingNodesInterpolate(benchmark::State& state)
    {
        const int count = static_cast<int>(state.range(0));
        const auto motions = Motions(count);
        auto scene = MakeScene(count);
        // The first state, uploaded; then the second in the next world frame puts every node
        // on the moving list.
        OnRenderThread([&] {
            for (int i = 0; i < count; ++i) Send(scene.nodes[std::size_t(i)], motions[std::size_t(i)], 0);
        });
        bool listed = true;
        OnRenderThread([&] {
            for (int i = 0; i < count; ++i) Send(scene.nodes[std::size_t(i)], motions[std::size_t(i)], 1);
            listed = scene.world->moving.size() == std::size_t(count);
            for (auto _ : state)
            {
                scene.world->previousstep = PreciseMillisecs() - 8.0;
                const auto start = std::chrono::steady_clock::now();
                scene.world->UpdateTime();
                state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
        });
        if (!listed) state.SkipWithError("the nodes are not moving");
        state.SetItemsProcessed(state.iterations() * count);
        DropScene(scene);
    }
    BENCHMARK(BM_MovingNodesInterpolate)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

    // The peer: the same blend of both states per node, with glm, into a matrix, colour and emission.
    void BM_GlmInterpolate(benchmark::State& state)
    {
        const int count = static_cast<int>(state.range(0));
        struct GlmMotion
        {
            glm::vec3 position[2];
            glm::quat rotation[2];
            glm::vec3 scale[2];
            glm::vec4 color[2];
            glm::vec3 emission[2];
            glm::mat4 matrix;
            glm::vec4 rendercolor;
            glm::vec3 renderemission;
        };
        std::vector<GlmMotion> nodes(static_cast<std::size_t>(count));
        const auto motions = Motions(count);
        for (std::size_t i = 0; i < nodes.size(); ++i)
            for (int k = 0; k < 2; ++k)
            {
                const auto& m = motions[i];
                nodes[i].position[k] = glm::vec3(m.position[k].x, m.position[k].y, m.position[k].z);
                nodes[i].rotation[k] = glm::quat(m.rotation[k].w, m.rotation[k].x, m.rotation[k].y, m.rotation[k].z);
                nodes[i].scale[k] = glm::vec3(m.scale[k].x, m.scale[k].y, m.scale[k].z);
                nodes[i].color[k] = glm::vec4(m.color[k].x, m.color[k].y, m.color[k].z, m.color[k].w);
                nodes[i].emission[k] = glm::vec3(m.emission[k].x, m.emission[k].y, m.emission[k].z);
            }
        for (auto _ : state)
        {
            const float t = static_cast<float>(8.0 * 0.06);
            const auto start = std::chrono::steady_clock::now();
            for (auto& n : nodes)
            {
                const glm::vec3 p = glm::mix(n.position[0], n.position[1], t);
                const glm::vec3 s = glm::mix(n.scale[0], n.scale[1], t);
                n.rendercolor = glm::mix(n.color[0], n.color[1], t);
                n.renderemission = glm::mix(n.emission[0], n.emission[1], t);
                glm::mat4 m = glm::mat4_cast(glm::slerp(n.rotation[0], n.rotation[1], t));
                m[0] *= s.x;
                m[1] *= s.y;
                m[2] *= s.z;
                m[3] = glm::vec4(p, 1.0f);
                n.matrix = m;
            }
            benchmark::DoNotOptimize(nodes.data());
            benchmark::ClobberMemory();
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        state.SetItemsProcessed(state.iterations() * count);
    }
    BENCHMARK(BM_GlmInterpolate)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
