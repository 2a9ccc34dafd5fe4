// Shader preprocessing: a 5,000-line vertex module with 20 includes (250 lines each) through
// LoadShaderModule (reading, expanding, "#line" directives, the queued commands) against
// glslangValidator -E over the same files (a process per run, as a build step would run it).
// Also a whole family of 624 programs over nine modules: the main thread's part of the load.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Engine/GameEngine.h"
#include "Files/Paths.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/ShaderModule.h"
#include "Render/RenderingThreadManager.h"

using namespace Korvelund;

namespace
{
    constexpr int Lines = 5000;
    constexpr int Includes = 20;
    constexpr int IncludeLines = 250;

    const std::string& Folder()
    {
        static const std::string folder = [] {
            char pattern[] = "/tmp/korvelund-shaders-XXXXXX";
            const char* made = mkdtemp(pattern);
            std::string f = made ? made : "/tmp";
            std::filesystem::create_directories(f + "/lib");
            // The module: 5,000 lines of its own, an include line after every 250.
            std::ofstream main(f + "/main.vert");
            main << "#version 450\n#extension GL_GOOGLE_include_directive : require\n";
            for (int i = 2; i < Lines; ++i)
            {
                if (i % (Lines / Includes) == 0)
                    main << "#include \"lib/inc" << i / (Lines / Includes) - 1 << ".glsl\"\n";
                else
                    main << "float value" << i << "(float x) { return x * " << i << ".0 + 1.0; } // line " << i << "\n";
            }
            main << "void main() { gl_Position = vec4(value2(1.0)); }\n";
            for (int n = 0; n < Includes; ++n)
            {
                std::ofstream inc(f + "/lib/inc" + std::to_string(n) + ".glsl");
                for (int i = 0; i < IncludeLines; ++i) inc << "vec3 include" << n << "_" << i << "(vec3 v) { return v.zyx * " << i << ".0; }\n";
            }
            // A family with every section of both kinds, both masks, three primitives and four fragments.
            for (auto name : {"v.vert", "a.vert", "p.vert", "l.vert", "f.frag", "f2.frag", "f3.frag", "f4.frag", "t.frag"})
                std::ofstream(f + "/" + name) << "#version 450\nvoid main() {}\n";
            std::string stages = R"("vertex": "v.vert", "fragment": "f.frag", "fragment2": "f2.frag", "fragment3": "f3.frag", "fragment4": "f4.frag", "animation": "a.vert", "particles": "p.vert", "meshlayer": "l.vert")";
            std::string node = R"({"base": {)" + stages + R"(, "transparency": "t.frag"}, "depthPass": {)" + stages + R"(}, "shadow": {)" + stages +
                               R"(}, "transparency": {"vertex": "v.vert", "fragment": "t.frag"}})";
            std::string prims = R"({"default": )" + node + R"(, "triangles": )" + node + R"(, "quads": )" + node + "}";
            std::string kind = R"({"float": {"opaque": )" + prims + R"(, "mask": )" + prims + "}}";
            std::ofstream(f + "/full.fam") << R"({"shaderfamily": {"static": )" + kind + R"(, "dynamic": )" + kind + "}}";
            return f;
        }();
        return folder;
    }

    void Start()
    {
        Core::GameEngine::Get();
        ChangeDir(WString(Folder()));
    }

    void Drain()
    {
        if (auto* m = Render::RenderingThreadManager::Get()) m->Sync();
    }

    void LoadShaderModuleMain(benchmark::State& state)
    {
        Start();
        const WString path(Folder() + "/main.vert");
        std::size_t bytes = 0;
        for (auto _ : state)
        {
            auto module = LoadShaderModule(path, LOAD_UNMANAGED | LOAD_QUIET);
            if (!module) state.SkipWithError("the module did not load");
            else bytes = module->GetSource().size();
            benchmark::DoNotOptimize(module);
        }
        Drain();
        state.counters["bytes"] = double(bytes);
    }

    void GlslangPreprocess(benchmark::State& state)
    {
        Folder();
        const std::string command = "glslangValidator -E " + Folder() + "/main.vert > " + Folder() + "/glslang.out 2>&1";
        if (std::system("command -v glslangValidator > /dev/null") != 0)
        {
            state.SkipWithError("glslangValidator (glslang-tools) is not installed");
            return;
        }
        for (auto _ : state)
            if (std::system(command.c_str()) != 0) state.SkipWithError("glslangValidator -E failed");
    }

    void LoadShaderFamilyMain(benchmark::State& state)
    {
        Start();
        const WString path(Folder() + "/full.fam");
        for (auto _ : state)
        {
            auto family = LoadShaderFamily(path, LOAD_UNMANAGED | LOAD_QUIET);
            if (!family || family->GetShaders().size() != 624) state.SkipWithError("the family did not load");
            benchmark::DoNotOptimize(family);
            state.PauseTiming();
            Drain();
            state.ResumeTiming();
        }
    }
}

BENCHMARK(LoadShaderModuleMain)->Unit(benchmark::kMillisecond);
BENCHMARK(GlslangPreprocess)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadShaderFamilyMain)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
