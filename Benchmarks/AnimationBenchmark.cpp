// One animation pass over 1,000 skeletons of 64 bones (8 branches of 8 bones; instances of 7
// models, whose copies share the models' 30-key looping animation, as copied skeletons do) on 1, 2, 4 and 8 workers, dispatched and collected by the
// world's side as a frame does it, against the same sampling, blending and packing loop
// written with glm on one thread, in one run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/packing.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "Animation/AnimBone.h"
#include "Animation/AnimSkeleton.h"
#include "Animation/AnimationMode.h"
#include "Animation/AnimationManager.h"
#include "Animation/AnimationSystem.h"
#include "Animation/AnimationThreadManager.h"
#include "Animation/AnimationThreadResult.h"
#include "Animation/AnimationWorld.h"
#include "Engine/GameEngine.h"
#include "Graphics/Bone.h"
#include "Graphics/Sequence.h"
#include "Graphics/Skeleton.h"
#include "Graphics/SkeletonRegistry.h"

using namespace Korvelund;

namespace
{
    constexpr int Skeletons = 1000;
    constexpr int Bones = 64;
    constexpr int Keys = 30;
    constexpr float Length = 1.0f;
    constexpr int Models = 7;

    // Bone b's parent: 0 for the first of each branch of 8, else the bone before.
    int ParentOf(int b) { return b == 0 ? -1 : (b % 8 == 1 ? 0 : b - 1); }

    KeyFrame Key(int s, int b, int k)
    {
        const float a = float(k) * 12.0f + float(b) + float(s % Models);
        return KeyFrame(Vec3(0.1f * float(b % 8), 0.5f + 0.01f * float(k), 0.0f), 1.0f, Quat(Vec3(a * 0.5f, a, a * 0.25f)));
    }

    struct Engine
    {
        std::shared_ptr<Animation::AnimationWorld> world = Animation::AnimationWorld::Create();
        std::vector<std::shared_ptr<Skeleton>> skeletons;
        std::vector<std::shared_ptr<Animation::AnimSkeleton>> twins;
        Engine()
        {
            std::vector<std::vector<std::shared_ptr<Sequence>>> tracks(Models, std::vector<std::shared_ptr<Sequence>>(Bones));
            for (int m = 0; m < Models; ++m)
                for (int b = 0; b < Bones; ++b)
                {
                    auto q = std::make_shared<Sequence>();
                    for (int k = 0; k < Keys; ++k) q->keyframes.push_back(Key(m, b, k));
                    q->length = Length;
                    tracks[m][b] = q;
                }
            for (int s = 0; s < Skeletons; ++s)
            {
                auto sk = CreateSkeleton(world);
                for (int b = 0; b < Bones; ++b)
                {
                    auto parent = ParentOf(b) < 0 ? nullptr : sk->bones[ParentOf(b)];
                    auto bone = std::make_shared<Bone>(parent, sk);
                    if (parent)
                        parent->kids.push_back(bone);
                    else
                    {
                        sk->root = bone;
                        sk->animationtwin->root = bone->twin;
                    }
                    sk->SetBone(b, bone);
                    const auto& q = tracks[s % Models][b];
                    bone->sequences.push_back(q);
                    bone->twin->AddSequence(q);
                }
                sk->root->Animate(0, 1.0f, 0, ANIMATION_LOOP, 0, 0);
                skeletons.push_back(sk);
                twins.push_back(sk->animationtwin);
            }
            world->SetSkeletons(twins);
            world->multithreaded = false;
            world->Update();
        }
    };

    Engine& Shared()
    {
        static Engine* engine = new Engine();
        return *engine;
    }

    void BM_EnginePass(benchmark::State& state)
    {
        Core::GameEngine::Get();
        auto& e = Shared();
        auto& system = Animation::AnimationSystem::Get();
        const int saved = system.forcedworkers;
        system.forcedworkers = static_cast<int>(state.range(0));
        e.world->Update();
        for (auto _ : state) e.world->Update();
        system.forcedworkers = saved;
        state.counters["bones/s"] = benchmark::Counter(double(state.iterations()) * Skeletons * Bones, benchmark::Counter::kIsRate);
    }
    BENCHMARK(BM_EnginePass)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

    // What one worker does in a pass (sets, sampling, matrices, packing, with its fetching ahead)
    // on this thread, without the copy into the main-thread bones: the part the glm loop does.
    void BM_WorkerLoop(benchmark::State& state)
    {
        Core::GameEngine::Get();
        auto& e = Shared();
        Animation::AnimationThreadManager worker;
        for (auto _ : state)
        {
            worker.SetPass(e.world->GetTime(), &e.twins, 0, Skeletons);
            auto result = worker.RunPass();
            benchmark::DoNotOptimize(result.get());
        }
        state.counters["bones/s"] = benchmark::Counter(double(state.iterations()) * Skeletons * Bones, benchmark::Counter::kIsRate);
    }
    BENCHMARK(BM_WorkerLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

    // The same pass with each skeleton's pose and records copied into the main-side skeleton
    // and the bone buffer as soon as it is done, as a worker does when the world collects the
    // pass at once: the copy costs the difference to BM_WorkerLoop.
    void BM_WorkerLoopWithCopy(benchmark::State& state)
    {
        Core::GameEngine::Get();
        auto& e = Shared();
        Animation::AnimationThreadManager worker;
        std::uint64_t size = 0;
        std::uint8_t* slots = SkeletonRegistry::Get().ReserveSlots(-1, size);
        for (auto _ : state)
        {
            worker.SetPass(e.world->GetTime(), &e.twins, 0, Skeletons, true, slots, size);
            auto result = worker.RunPass();
            benchmark::DoNotOptimize(result.get());
        }
        state.counters["bones/s"] = benchmark::Counter(double(state.iterations()) * Skeletons * Bones, benchmark::Counter::kIsRate);
    }
    BENCHMARK(BM_WorkerLoopWithCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

    // The peer: the same data in flat arrays, the same sampling (loop position, wrapped key
    // position, lerp and slerp), composition with the parent, skin matrix and half packing.
    struct GlmKey
    {
        glm::vec3 position;
        float scale;
        glm::quat rotation;
    };
    struct GlmSkeleton
    {
        const std::vector<GlmKey>* keys = nullptr; // the model's, Bones × Keys
        std::vector<glm::vec3> position;
        std::vector<glm::quat> rotation;
        std::vector<float> scale;
        std::vector<glm::mat4> matrix, inversebind;
        std::vector<std::uint16_t> packed;
        float loop = 0.0f;
    };

    std::vector<GlmSkeleton>& GlmData()
    {
        static auto* data = [] {
            static std::vector<std::vector<GlmKey>> models(Models);
            for (int m = 0; m < Models; ++m)
                for (int b = 0; b < Bones; ++b)
                    for (int k = 0; k < Keys; ++k)
                    {
                        const KeyFrame key = Key(m, b, k);
                        models[m].push_back({glm::vec3(key.position.x, key.position.y, key.position.z), key.scale,
                                             glm::quat(key.rotation.w, key.rotation.x, key.rotation.y, key.rotation.z)});
                    }
            auto* v = new std::vector<GlmSkeleton>(Skeletons);
            for (int s = 0; s < Skeletons; ++s)
            {
                auto& g = (*v)[s];
                g.keys = &models[s % Models];
                g.position.resize(Bones);
                g.rotation.resize(Bones);
                g.scale.assign(Bones, 1.0f);
                g.matrix.resize(Bones);
                g.inversebind.assign(Bones, glm::mat4(1.0f));
                g.packed.resize(Bones * 8);
            }
            return v;
        }();
        return *data;
    }

    void GlmPass(GlmSkeleton& g)
    {
        g.loop += 16.666668f;
        for (int b = 0; b < Bones; ++b)
        {
            // Per bone, as bones may differ in keys and length.
            double v = 0.001 / Length * double(g.loop) * (Keys - 1);
            v = v - std::trunc(v / (Keys - 1)) * (Keys - 1);
            const int lo = int(std::floor(v));
            int hi = int(std::ceil(v));
            if (hi > Keys - 1) hi = 0;
            const float f = float(v - lo);
            const GlmKey& a = (*g.keys)[b * Keys + lo];
            const GlmKey& c = (*g.keys)[b * Keys + hi];
            g.position[b] = a.position * (1.0f - f) + c.position * f;
            g.rotation[b] = glm::slerp(a.rotation, c.rotation, f);
            g.scale[b] = (1.0f - f) * a.scale + f * c.scale;
            glm::mat4 local = glm::translate(glm::mat4(1.0f), g.position[b]) * glm::mat4_cast(g.rotation[b]) *
                              glm::scale(glm::mat4(1.0f), glm::vec3(g.scale[b]));
            const int p = ParentOf(b);
            g.matrix[b] = p < 0 ? local : g.matrix[p] * local;
            const glm::mat4 skin = g.matrix[b] * g.inversebind[b];
            const glm::vec3 c0(skin[0]), c1(skin[1]), c2(skin[2]);
            const float l0 = glm::length(c0), l1 = glm::length(c1), l2 = glm::length(c2);
            const glm::quat q = glm::quat_cast(glm::mat3(c0 / l0, c1 / l1, c2 / l2));
            std::uint16_t* out = &g.packed[b * 8];
            out[0] = glm::packHalf1x16(skin[3].x);
            out[1] = glm::packHalf1x16(skin[3].y);
            out[2] = glm::packHalf1x16(skin[3].z);
            out[3] = glm::packHalf1x16((l0 + l1 + l2) * 0.33333334f);
            out[4] = glm::packHalf1x16(q.x);
            out[5] = glm::packHalf1x16(q.y);
            out[6] = glm::packHalf1x16(q.z);
            out[7] = glm::packHalf1x16(q.w);
        }
    }

    void BM_GlmPass(benchmark::State& state)
    {
        auto& data = GlmData();
        for (auto _ : state)
        {
            for (auto& g : data) GlmPass(g);
            benchmark::DoNotOptimize(data.front().packed.data());
        }
        state.counters["bones/s"] = benchmark::Counter(double(state.iterations()) * Skeletons * Bones, benchmark::Counter::kIsRate);
    }
    BENCHMARK(BM_GlmPass)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_MAIN();
