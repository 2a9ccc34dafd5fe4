// Renderer tests over the engine's shader data: each test works in a temporary folder holding
// a copy of Data/ (the engine resolves its shader paths against the current folder), loads
// modules, programs and effects on the main thread and links and draws them on the rendering
// thread.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Graphics/Shader.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/ShaderModule.h"
#include "Render/RenderShader.h"
#include "Render/RenderShaderFamily.h"
#include "RenderTestSupport.h"

namespace KorvelundTest
{
    class ShaderTest : public RenderTest
    {
    protected:
        void SetUp() override
        {
            RenderTest::SetUp();
            old = std::filesystem::current_path();
            char pattern[] = "/tmp/Korvelund-Shaders-XXXXXX";
            root = mkdtemp(pattern);
            std::filesystem::copy(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data", root,
                                  std::filesystem::copy_options::recursive);
            std::filesystem::current_path(root);
        }
        void TearDown() override
        {
            programs.clear();
            RenderTest::TearDown();
            std::filesystem::current_path(old);
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        }
        void Put(const std::string& relative, const std::string& text)
        {
            const auto p = root / relative;
            std::filesystem::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary) << text;
        }
        // A program of a vertex and a fragment module file (kept alive by the test).
        std::shared_ptr<Render::RenderShader> Program(const std::string& vertex, const std::string& fragment)
        {
            auto shader = CreateShader();
            shader->SetModule(LoadShaderModule(WString(vertex)), 0);
            shader->SetModule(LoadShaderModule(WString(fragment)), 4);
            programs.push_back(shader);
            return shader->GetRenderShader();
        }
        // A program of the shared post-effect vertex module and a fragment module whose body
        // is given (after "#version 450").
        std::shared_ptr<Render::RenderShader> Fragment(const std::string& name, const std::string& body)
        {
            Put(name, "#version 450\n" + body);
            return Program("Shaders/PostEffects/PostEffect.vert", name);
        }
        // "blur.frag.spv" and "PostEffect.vert.spv" (built by glslangValidator -G) in the folder;
        // false when the driver takes no SPIR-V.
        bool SpirvFixtures()
        {
            if (!Ask<bool>([] { return Manager().GetCaps().spirv; })) return false;
            const std::filesystem::path fixtures(KORVELUND_SPIRV_FIXTURES);
            for (const char* name : {"blur.frag.spv", "PostEffect.vert.spv"})
                std::filesystem::copy_file(fixtures / name, root / name);
            return true;
        }
        static bool Link(const std::shared_ptr<Render::RenderShader>& s)
        {
            return Ask<bool>([s] { return s->Link(); });
        }
        // A shipped family's program for one primitive table, base pass, opaque, first fragment
        // slot, of a vertex kind (0 plain, 1 animation, 2 mesh layer, 3 particles); null when the
        // family does not load or the program does not link.
        static std::shared_ptr<Render::RenderShader> FamilyProgram(const char16_t* path, int primitive, int dynamic,
                                                                   int vertexkind = 0)
        {
            auto family = LoadShaderFamily(path);
            if (!family) return nullptr;
            auto program = Ask<std::shared_ptr<Render::RenderShader>>([f = family->GetRenderFamily(), primitive, dynamic, vertexkind] {
                return f->GetShader(false, primitive, 0, vertexkind, 0, dynamic, 0);
            });
            return program && Link(program) ? program : nullptr;
        }
        // The lines the rendering thread posted, once the frames carried them over.
        static std::vector<std::string>& Posted()
        {
            Step(2);
            return Printed();
        }

        std::filesystem::path root, old;
        std::vector<std::shared_ptr<Shader>> programs;
    };
}
