// The engine's math types against glm, and the Lua binding of Vec3 against hand-written
// lua_CFunctions, in one run. Each C++ case works through 1024 values per iteration.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/quaternion.hpp>

#include "LuaLoop.h"
#include "Math/Mat4.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;

namespace
{
    constexpr int Count = 1024;

    struct Inputs
    {
        std::vector<Mat4> mats;
        std::vector<glm::mat4> gmats;
        std::vector<Vec3> vecs;
        std::vector<glm::vec3> gvecs;
        std::vector<Quat> quats;
        std::vector<glm::quat> gquats;
        Inputs()
        {
            std::mt19937 rng(1);
            std::uniform_real_distribution<float> u(-100.0f, 100.0f);
            for (int n = 0; n < Count + 1; ++n)
            {
                Mat4 m(Vec3(u(rng), u(rng), u(rng)), Vec3(u(rng), u(rng), u(rng)), Vec3(1.5f, 2.0f, 0.5f));
                mats.push_back(m);
                glm::mat4 g;
                std::memcpy(static_cast<void*>(&g), &m, sizeof(g));
                gmats.push_back(g);
                Vec3 v(u(rng), u(rng), u(rng));
                vecs.push_back(v);
                gvecs.emplace_back(v.x, v.y, v.z);
                Quat q = Quat(Vec3(u(rng), u(rng), u(rng)));
                quats.push_back(q);
                gquats.push_back(glm::quat(q.w, q.x, q.y, q.z));
            }
        }
    };
    const Inputs& In()
    {
        static Inputs in;
        return in;
    }

    template <class F> void Loop(benchmark::State& state, F f)
    {
        for (auto _ : state)
            for (int n = 0; n < Count; ++n) f(n);
        state.SetItemsProcessed(state.iterations() * Count);
    }

    void Mat4Multiply(benchmark::State& s)
    {
        auto& in = In();
        Loop(s, [&](int n) { benchmark::DoNotOptimize(in.mats[n] * in.mats[n + 1]); });
    }
    void GlmMat4Multiply(benchmark::State& s)
    {
        auto& in = In();
        Loop(s, [&](int n) { benchmark::DoNotOptimize(in.gmats[n] * in.gmats[n + 1]); });
    }
    void Mat4Inverse(benchmark::State& s)
    {
        auto& in = In();
        Loop(s, [&](int n) { benchmark::DoNotOptimize(in.mats[n].Inverse()); });
    }
    void GlmMat4Inverse(benchmark::State& s)
    {
        auto& in = In();
        Loop(s, [&](int n) { benchmark::DoNotOptimize(glm::inverse(in.gmats[n])); });
    }
    void GlmMat4AffineInverse(benchmark::State& s)
    {
        auto& in = In();
        Loop(s, [&](int n) { benchmark::DoNotOptimize(glm::affineInverse(in.gmats[n])); });
    }
    void Vec3Normalize(benchmark::State& s)
    {
        auto& in = In();
        Loop(s, [&](int n) { benchmark::DoNotOptimize(in.vecs[n].Normalize()); });
    }
    void GlmVec3Normalize(benchmark::State& s)
    {
        auto& in = In();
        Loop(s, [&](int n) { benchmark::DoNotOptimize(glm::normalize(in.gvecs[n])); });
    }
    void Vec3Cross(benchmark::State& s)
    {
        auto& in = In();
        Loop(s, [&](int n) { benchmark::DoNotOptimize(in.vecs[n].Cross(in.vecs[n + 1])); });
    }
    void GlmVec3Cross(benchmark::State& s)
    {
        auto& in = In();
        Loop(s, [&](int n) { benchmark::DoNotOptimize(glm::cross(in.gvecs[n], in.gvecs[n + 1])); });
    }
    void QuatSlerp(benchmark::State& s)
    {
        auto& in = In();
        Loop(s, [&](int n) { benchmark::DoNotOptimize(in.quats[n].Slerp(in.quats[n + 1], 0.3f)); });
    }
    void GlmQuatSlerp(benchmark::State& s)
    {
        auto& in = In();
        Loop(s, [&](int n) { benchmark::DoNotOptimize(glm::slerp(in.gquats[n], in.gquats[n + 1], 0.3f)); });
    }
    void QuatToMatrix(benchmark::State& s)
    {
        auto& in = In();
        Loop(s, [&](int n) {
            Mat4 m;
            m.MakeRotation(in.quats[n]);
            benchmark::DoNotOptimize(m);
        });
    }
    void GlmQuatToMatrix(benchmark::State& s)
    {
        auto& in = In();
        Loop(s, [&](int n) { benchmark::DoNotOptimize(glm::mat4_cast(in.gquats[n])); });
    }

    BENCHMARK(Mat4Multiply);
    BENCHMARK(GlmMat4Multiply);
    BENCHMARK(Mat4Inverse);
    BENCHMARK(GlmMat4Inverse);
    BENCHMARK(GlmMat4AffineInverse);
    BENCHMARK(Vec3Normalize);
    BENCHMARK(GlmVec3Normalize);
    BENCHMARK(Vec3Cross);
    BENCHMARK(GlmVec3Cross);
    BENCHMARK(QuatSlerp);
    BENCHMARK(GlmQuatSlerp);
    BENCHMARK(QuatToMatrix);
    BENCHMARK(GlmQuatToMatrix);

    //------------------------------------------------------------------------------------
    // Lua: Vec3 through the engine's binding against plain lua_CFunctions.

    const char* HandMeta = "HandVec3";
    Vec3* HandCheck(lua_State* L, int i) { return static_cast<Vec3*>(luaL_checkudata(L, i, HandMeta)); }
    void HandPush(lua_State* L, const Vec3& v)
    {
        *static_cast<Vec3*>(lua_newuserdatauv(L, sizeof(Vec3), 0)) = v;
        luaL_setmetatable(L, HandMeta);
    }
    int HandNew(lua_State* L)
    {
        HandPush(L, Vec3(float(luaL_checknumber(L, 1)), float(luaL_checknumber(L, 2)), float(luaL_checknumber(L, 3))));
        return 1;
    }
    int HandAdd(lua_State* L)
    {
        HandPush(L, *HandCheck(L, 1) + *HandCheck(L, 2));
        return 1;
    }
    int HandIndex(lua_State* L)
    {
        Vec3* v = HandCheck(L, 1);
        size_t n = 0;
        const char* k = lua_tolstring(L, 2, &n);
        if (k && n == 1 && (k[0] == 'x' || k[0] == 'y' || k[0] == 'z'))
        {
            lua_pushnumber(L, (&v->x)[k[0] - 'x']);
            return 1;
        }
        return 0;
    }

    struct LuaFixture
    {
        LuaFixture()
        {
            Core::InitLuaBindings(L);
            luaL_newmetatable(L, HandMeta);
            lua_pushcfunction(L, &HandAdd);
            lua_setfield(L, -2, "__add");
            lua_pushcfunction(L, &HandIndex);
            lua_setfield(L, -2, "__index");
            lua_pop(L, 1);
            lua_register(L, "HandVec3", &HandNew);
        }
        void Run(benchmark::State& state, const std::string& setup, const std::string& body)
        {
            Benchmarking::RunLuaLoop(state, L, setup, body, 1000000);
        }
        Lua::State L;
    };
    LuaFixture& Lua()
    {
        static LuaFixture f;
        return f;
    }

    void LuaVec3Add(benchmark::State& s) { Lua().Run(s, "local a, b = Vec3(1, 2, 3), Vec3(4, 5, 6) local c", "c = a + b"); }
    void LuaHandVec3Add(benchmark::State& s) { Lua().Run(s, "local a, b = HandVec3(1, 2, 3), HandVec3(4, 5, 6) local c", "c = a + b"); }
    void LuaVec3FieldRead(benchmark::State& s) { Lua().Run(s, "local a = Vec3(1, 2, 3) local r", "r = a.y"); }
    void LuaHandVec3FieldRead(benchmark::State& s) { Lua().Run(s, "local a = HandVec3(1, 2, 3) local r", "r = a.y"); }

    BENCHMARK(LuaVec3Add)->Unit(benchmark::kMillisecond);
    BENCHMARK(LuaHandVec3Add)->Unit(benchmark::kMillisecond);
    BENCHMARK(LuaVec3FieldRead)->Unit(benchmark::kMillisecond);
    BENCHMARK(LuaHandVec3FieldRead)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
