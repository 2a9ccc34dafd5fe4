// Shader preprocessing: a 5,000-line vertex module with 20 includes (250 lines each) through
// LoadShaderModule (reading, expanding, "#line" directives, the queued commands) against
// glslangValidator -E over the same files (a process per run, as a build step would run it).
// Also a whole family of 624 programs over nine modules: the main thread's part of the load,
// the rendering thread's part (the queued commands; programs link on first use), linking all
// 624 with the driver's compile of the modules counted apart, the same compile and links by
// plain GL calls as the peer, and the first use of one program. The second of two driver
// benchmarks in one process runs on a warmer driver: compare them run one per process
// (--benchmark_filter), with MESA_SHADER_CACHE_DISABLE=true so that every compile is real.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Engine/GameEngine.h"
#include "Files/Paths.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/ShaderModule.h"
#include "Graphics/Shader.h"
#include "Render/Device.h"
#include "Render/RenderShader.h"
#include "Render/RenderShaderModule.h"
#include "Render/RenderingThreadManager.h"

using namespace Korvelund;

namespace
{
    // Lines / Includes = 250 is the spacing of the include lines in main.vert, so changing either
    // constant moves them.
    constexpr int Lines = 5000;
    constexpr int Includes = 20;
    constexpr int IncludeLines = 250;

    // The files are written on the first call only; later calls return the stored path. Benchmarks
    // therefore call it, directly or through Start, before their timed loops.
    const std::string& Folder()
    {
        static const std::string folder = [] {
            char pattern[] = "/tmp/korvelund-shaders-XXXXXX";
            // mkdtemp fills in the X's of pattern in place, which is why pattern is a writable
            // array. On failure it returns null and the files go straight into /tmp.
            const char* made = mkdtemp(pattern);
            std::string f = made ? made : "/tmp";
            std::filesystem::create_directories(f + "/lib");
            // The module: 5,000 lines of its own, an include line after every 250.
            std::ofstream main(f + "/main.vert");
            // glslangValidator refuses #include without this extension, so the peer could not read
            // the same file.
            main << "#version 450\n#extension GL_GOOGLE_include_directive : require\n";
            // Starts at 2 because the two header lines above stand for 0 and 1.
            for (int i = 2; i < Lines; ++i)
            {
                // At i = 250 the line includes lib/inc0.glsl, at i = 500 lib/inc1.glsl. Such an i
                // gets no value function.
                if (i % (Lines / Includes) == 0)
                    main << "#include \"lib/inc" << i / (Lines / Includes) - 1 << ".glsl\"\n";
                else
                    main << "float value" << i << "(float x) { return x * " << i << ".0 + 1.0; } // line " << i << "\n";
            }
            // Calls value2, the first function the loop writes. It has to exist, so a change to
            // the loop's start needs a change here.
            main << "void main() { gl_Position = vec4(value2(1.0)); }\n";
            for (int n = 0; n < Includes; ++n)
            {
                // Closed, and so written out, at the end of each pass. The names carry both n and
                // i, which keeps the functions of different includes from clashing in one module.
                std::ofstream inc(f + "/lib/inc" + std::to_string(n) + ".glsl");
                for (int i = 0; i < IncludeLines; ++i) inc << "vec3 include" << n << "_" << i << "(vec3 v) { return v.zyx * " << i << ".0; }\n";
            }
            // A family with every section of both kinds, both masks, three primitives and four fragments.
            // Small real stages: a vertex output read by the fragment stages, a uniform each.
            for (auto name : {"v.vert", "a.vert", "p.vert", "l.vert"})
                std::ofstream(f + "/" + name) << "#version 450\nuniform mat4 matrix;\nlayout(location = 0) out vec4 c;\n"
                                                 "void main() { c = vec4(gl_VertexID % 3, gl_VertexID / 3, 0, 1);\n"
                                                 "  gl_Position = matrix * c; }\n";
            // Input c at location 0 matches the output of the four vertex files, so any vertex and
            // fragment pair of the family links.
            for (auto name : {"f.frag", "f2.frag", "f3.frag", "f4.frag", "t.frag"})
                std::ofstream(f + "/" + name) << "#version 450\nuniform vec4 tint;\nlayout(location = 0) in vec4 c;\n"
                                                 "layout(location = 0) out vec4 o;\n"
                                                 "void main() { o = c * tint + vec4(sin(c.x), cos(c.y), 0, 0); }\n";
            // Eight stage entries, reused in the three sections of a node. They name files without
            // a folder, and all programs share the same few files: four vertex and five fragment
            // ones make the nine modules.
            std::string stages = R"("vertex": "v.vert", "fragment": "f.frag", "fragment2": "f2.frag", "fragment3": "f3.frag", "fragment4": "f4.frag", "animation": "a.vert", "particles": "p.vert", "meshlayer": "l.vert")";
            std::string node = R"({"base": {)" + stages + R"(, "transparency": "t.frag"}, "depthPass": {)" + stages + R"(}, "shadow": {)" + stages +
                               R"(}, "transparency": {"vertex": "v.vert", "fragment": "t.frag"}})";
            // The same node under three primitives, then two masks, then two kinds: 3 × 2 × 2 = 12
            // nodes. The 624 programs that the benchmarks expect are 52 for each node, so an edit
            // to a section changes that number.
            std::string prims = R"({"default": )" + node + R"(, "triangles": )" + node + R"(, "quads": )" + node + "}";
            std::string kind = R"({"float": {"opaque": )" + prims + R"(, "mask": )" + prims + "}}";
            std::ofstream(f + "/full.fam") << R"({"shaderfamily": {"static": )" + kind + R"(, "dynamic": )" + kind + "}}";
            return f;
        }();
        return folder;
    }

    // Called before timing starts, so that neither the engine's start nor the writing of the files
    // is measured. The working directory becomes the folder with the stage files that full.fam
    // names without a path.
    void Start()
    {
        Core::GameEngine::Get();
        ChangeDir(WString(Folder()));
    }

    // Waits until the rendering thread has run what was queued. Without a manager there is nothing
    // to wait for, and it returns at once.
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
        // The queued commands are waited for after the loop, so the wait is not in the figure and
        // the next benchmark does not start with this one's backlog.
        Drain();
        state.counters["bytes"] = double(bytes);
    }

    void GlslangPreprocess(benchmark::State& state)
    {
        // Writes the files now if no benchmark has yet; otherwise that could not be told apart
        // from the tool's work.
        Folder();
        const std::string command = "glslangValidator -E " + Folder() + "/main.vert > " + Folder() + "/glslang.out 2>&1";
        // Looks for the tool before the loop, so that a missing one is reported as such and not as
        // a failed run.
        if (std::system("command -v glslangValidator > /dev/null") != 0)
        {
            state.SkipWithError("glslangValidator (glslang-tools) is not installed");
            return;
        }
        // std::system starts a shell as well as the tool, and both are in the measured time.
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
            // The count is checked too, since a family that loaded only in part would give a time
            // too good to compare.
            if (!family || family->GetShaders().size() != 624) state.SkipWithError("the family did not load");
            benchmark::DoNotOptimize(family);
            // The rendering thread's share is run with the clock stopped. That keeps it out of the
            // figure and leaves the queue empty for the next load.
            state.PauseTiming();
            Drain();
            state.ResumeTiming();
        }
    }
}

namespace
{
    using Clock = std::chrono::steady_clock;

    double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

    // Runs f on the rendering thread and waits for it. The result is false when there is no
    // manager or no active device, and then f has not run, so callers must not use what f would
    // have written.
    bool OnRenderThread(const std::function<void()>& f)
    {
        auto* m = Render::RenderingThreadManager::Get();
        if (!m) return false;
        bool ran = false;
        // Captures f and ran by reference, which holds only because Sync waits for the command
        // before this function returns.
        m->AddCommand([&] {
            if (Render::RenderingThreadManager::ActiveDevice()) f(), ran = true;
        });
        m->Sync();
        return ran;
    }

    // One entry for each shader, in the family's order. The shared pointers keep the programs
    // alive until the caller clears the vector.
    std::vector<std::shared_ptr<Render::RenderShader>> Programs(const ShaderFamily& family)
    {
        std::vector<std::shared_ptr<Render::RenderShader>> out;
        for (auto& s : family.GetShaders()) out.push_back(s->GetRenderShader());
        return out;
    }

    // The set drops repeats by pointer, so 624 programs over nine modules give nine entries.
    // Stages without a module are skipped. The order is that of the pointers, not of the family.
    std::vector<std::shared_ptr<Render::RenderShaderModule>> Modules(const ShaderFamily& family)
    {
        std::set<std::shared_ptr<Render::RenderShaderModule>> set;
        for (auto& s : family.GetShaders())
            for (int k = 0; k < Shader::StageCount; ++k)
                if (auto& m = s->GetModule(k)) set.insert(m->GetRenderModule());
        return {set.begin(), set.end()};
    }

    // The rendering thread's part of a load: the queued module data and the 624 programs.
    void LoadShaderFamilyRenderThread(benchmark::State& state)
    {
        Start();
        const WString path(Folder() + "/full.fam");
        for (auto _ : state)
        {
            state.PauseTiming();
            auto family = LoadShaderFamily(path, LOAD_UNMANAGED | LOAD_QUIET);
            if (!family) state.SkipWithError("the family did not load");
            state.ResumeTiming();
            // Only this wait is timed; the load that queues the commands runs with the clock
            // stopped.
            Drain();
        }
    }

    // First use of all 624 programs: the modules compiled by the driver (counted apart) and
    // every program linked, validated and its uniforms read.
    void LinkShaderFamily(benchmark::State& state)
    {
        Start();
        const WString path(Folder() + "/full.fam");
        double compile = 0, link = 0;
        int linked = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            auto family = LoadShaderFamily(path, LOAD_UNMANAGED | LOAD_QUIET);
            if (!family) state.SkipWithError("the family did not load");
            auto programs = Programs(*family);
            auto modules = Modules(*family);
            // The modules are shared through the cache: new data makes them compile again.
            OnRenderThread([&] {
                // Done with the clock stopped: only the compiling that it brings about belongs in
                // the timed part.
                for (auto& m : modules) m->SetData(m->data, m->stage);
            });
            state.ResumeTiming();
            if (!OnRenderThread([&] {
                    const auto a = Clock::now();
                    // All modules are compiled before the first link. A link over uncompiled
                    // modules would compile them itself, and that time would end up in link_ms.
                    for (auto& m : modules) m->Compile();
                    const auto b = Clock::now();
                    // Set back in each iteration, so that the programs counter shows the links of
                    // the last pass, not a sum over all passes.
                    linked = 0;
                    for (auto& p : programs) linked += p->Link() ? 1 : 0;
                    compile += Ms(b - a);
                    link += Ms(Clock::now() - b);
                }))
                state.SkipWithError("no OpenGL");
            // The programs go before the next load, as the peer deletes its own.
            state.PauseTiming();
            // The programs, the modules and the family each hold references, so all three are let
            // go before the queue is drained.
            programs.clear();
            modules.clear();
            family.reset();
            Drain();
            Drain();
            state.ResumeTiming();
        }
        state.counters["programs"] = double(linked);
        state.counters["compile_ms"] = compile / double(state.iterations());
        state.counters["link_ms"] = link / double(state.iterations());
    }

    // The peer: the same nine modules compiled and 624 programs linked, validated and their
    // uniforms read by plain GL calls.
    void PlainGLCompileAndLink(benchmark::State& state)
    {
        Start();
        auto family = LoadShaderFamily(WString(Folder() + "/full.fam"), LOAD_UNMANAGED | LOAD_QUIET);
        if (!family)
        {
            state.SkipWithError("the family did not load");
            return;
        }
        Drain();
        struct Source
        {
            std::string text;
            GLenum type;
        };
        // Keyed by module, so a module met in many programs is stored once and compiled once, as
        // in the engine's run. The keys are plain pointers, valid because family lives until the
        // function ends.
        std::map<const ShaderModule*, Source> sources;
        std::vector<std::pair<const ShaderModule*, const ShaderModule*>> pairs;
        for (auto& s : family->GetShaders())
        {
            // Stage 0 is the vertex and stage 4 the fragment stage, the two that this family
            // fills.
            for (int k : {0, 4})
                if (auto& m = s->GetModule(k))
                    sources[m.get()] = {std::string(m->GetSource()), GLenum(k == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER)};
            // Either pointer may be null when a shader lacks that stage; it is tested before the
            // shader is attached.
            pairs.emplace_back(s->GetModule(0).get(), s->GetModule(4).get());
        }
        double compile = 0;
        for (auto _ : state)
            if (!OnRenderThread([&] {
                    const auto a = Clock::now();
                    std::map<const ShaderModule*, GLuint> names;
                    for (auto& [m, src] : sources)
                    {
                        const GLuint n = glCreateShader(src.type);
                        const char* text = src.text.c_str();
                        glShaderSource(n, 1, &text, nullptr);
                        glCompileShader(n);
                        GLint ok = 0;
                        // Asking for the status makes a driver that compiles in the background
                        // finish, so that the work falls within compile_ms.
                        glGetShaderiv(n, GL_COMPILE_STATUS, &ok);
                        names[m] = n;
                    }
                    compile += Ms(Clock::now() - a);
                    std::vector<GLuint> made;
                    char name[256];
                    // Follows the engine's steps for a program: link, validate, then read each
                    // active uniform and its location. Dropping one of them would make the peer
                    // look faster than it is.
                    for (auto& [v, f] : pairs)
                    {
                        const GLuint p = glCreateProgram();
                        if (v) glAttachShader(p, names[v]);
                        if (f) glAttachShader(p, names[f]);
                        glLinkProgram(p);
                        GLint ok = 0, count = 0;
                        glGetProgramiv(p, GL_LINK_STATUS, &ok);
                        glValidateProgram(p);
                        glGetProgramiv(p, GL_VALIDATE_STATUS, &ok);
                        glGetProgramiv(p, GL_ACTIVE_UNIFORMS, &count);
                        for (GLint i = 0; i < count; ++i)
                        {
                            GLint size = 0;
                            GLenum type = 0;
                            glGetActiveUniform(p, GLuint(i), sizeof name, nullptr, &size, &type, name);
                            benchmark::DoNotOptimize(glGetUniformLocation(p, name));
                        }
                        made.push_back(p);
                    }
                    // Programs go first. A shader that is still attached is only marked for
                    // deletion, so with the programs gone the shaders are freed at once.
                    for (auto p : made) glDeleteProgram(p);
                    for (auto& [m, n] : names) glDeleteShader(n);
                }))
                state.SkipWithError("no OpenGL");
        state.counters["compile_ms"] = compile / double(state.iterations());
    }

    // The first use of one program: a program over compiled modules links (Arg 0), or its two
    // modules compile first (Arg 1).
    void FirstUseOfOneProgram(benchmark::State& state)
    {
        Start();
        auto family = LoadShaderFamily(WString(Folder() + "/full.fam"), LOAD_UNMANAGED | LOAD_QUIET);
        if (!family)
        {
            state.SkipWithError("the family did not load");
            return;
        }
        auto& first = family->GetShaders().front();
        // Both stages are fetched through these pointers below, so a program without one of them
        // is turned away here.
        if (!first->GetModule(0) || !first->GetModule(4))
        {
            state.SkipWithError("the first program lacks a stage");
            return;
        }
        auto vertex = first->GetModule(0)->GetRenderModule();
        auto fragment = first->GetModule(4)->GetRenderModule();
        Drain();
        const bool compile = state.range(0) != 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            // A new program in each iteration, since one that has been linked already would not
            // show the cost of a first use.
            auto program = std::make_shared<Render::RenderShader>();
            OnRenderThread([&] {
                if (compile)
                {
                    // Setting the same data again makes the module uncompiled, so the timed Link
                    // has to compile both. In the other branch they are compiled here, before the
                    // clock runs, and Link only links.
                    vertex->SetData(vertex->data, 0);
                    fragment->SetData(fragment->data, 4);
                }
                else
                {
                    vertex->Compile();
                    fragment->Compile();
                }
                program->SetModule(vertex, 0);
                program->SetModule(fragment, 4);
            });
            state.ResumeTiming();
            bool ok = false;
            // The time holds the link and one trip to the rendering thread and back. ok stays
            // false if the command could not run, so a missing context and a failed link end in
            // the same error.
            if (!OnRenderThread([&] { ok = program->Link(); }) || !ok) state.SkipWithError("the program did not link");
        }
    }
}

BENCHMARK(LoadShaderModuleMain)->Unit(benchmark::kMillisecond);
BENCHMARK(GlslangPreprocess)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadShaderFamilyMain)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadShaderFamilyRenderThread)->Unit(benchmark::kMillisecond);
// A fixed count of three passes, the same for the peer on the next line, so both averages rest on
// equally many runs.
BENCHMARK(LinkShaderFamily)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PlainGLCompileAndLink)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FirstUseOfOneProgram)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
