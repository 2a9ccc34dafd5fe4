// The engine's own shader families, modules and post effects (Data/): every one loads with no
// error line, and glslang accepts every module as the preprocessor hands it to the driver.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "Files/TempFolder.h"
#include "Graphics/PostEffect.h"
#include "Graphics/Shader.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/ShaderModule.h"
#include "Graphics/TextureTestSupport.h"
#include "OutsideTools.h"
#include "Render/RenderShaderFamily.h"
#include "TextureFileTestSupport.h"

using namespace Korvelund;
using Korvelund::Testing::Printed;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
    // The tests work on a copy of Data inside the temp folder, so the "checked" and "log" files
    // written below stay out of the source tree.
    class ShippedShaderTest : public KorvelundTest::TempFolderTest
    {
    protected:
        void SetUp() override
        {
            // The base set-up has to come first, because the copy uses root as its destination.
            TempFolderTest::SetUp();
            // Without the recursive option std::filesystem::copy takes just the files lying
            // directly in Data and leaves out the subfolders the tests load from.
            std::filesystem::copy(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data", root, std::filesystem::copy_options::recursive);
        }
        // Every GLSL module file of the data.
        std::vector<std::string> Modules() const
        {
            std::vector<std::string> files;
            // A negative stage means the path names no shader stage, so such files are skipped.
            for (auto& e : std::filesystem::recursive_directory_iterator(root / "Shaders"))
                if (e.is_regular_file() && ShaderStageOfPath(WString(e.path().string())) >= 0)
                    files.push_back(std::filesystem::relative(e.path(), root).string());
            // Directory iteration has no specified order; sorting makes runs and their failure
            // messages comparable.
            std::sort(files.begin(), files.end());
            return files;
        }
    };

    // Indexed by ShaderModule::GetStage(), so the order must follow the stage numbers.
    // glslangValidator picks the stage from these file extensions.
    constexpr const char* Stages[] = {"vert", "tesc", "tese", "geom", "frag", "comp"};
}

TEST_F(ShippedShaderTest, EveryFamilyEffectAndModuleLoadsWithoutAnError)
{
    // A failing ASSERT_NE leaves just the lambda, so the two checks on the printed text still run.
    std::string printed = Printed([&] {
        for (auto name : {u"Shaders/PBR.fam", u"Shaders/unlit.fam", u"Shaders/2D.fam"})
        {
            auto family = LoadShaderFamily(name, LOAD_DEFAULT);
            ASSERT_NE(family, nullptr);
            EXPECT_FALSE(family->GetShaders().empty());
        }
        for (auto name : {u"Effects/Refraction.fx", u"Effects/Blur.fx"}) EXPECT_NE(LoadPostEffect(name, LOAD_DEFAULT), nullptr);
        for (auto& m : Modules()) EXPECT_NE(LoadShaderModule(WString(m), LOAD_DEFAULT), nullptr) << m;
    });
    EXPECT_THAT(printed, Not(HasSubstr("Error")));
    // Shows that loading did print and was captured; with empty output the check for "Error" would
    // pass without testing anything.
    EXPECT_THAT(printed, HasSubstr("Loading shader family \"Shaders/PBR.fam\""));
}

TEST_F(ShippedShaderTest, FamiliesAreBoundTextureFamiliesWithTheEntriesTheRendererDraws)
{
    Testing::RecordedCommands commands;
    std::vector<std::shared_ptr<ShaderFamily>> families;
    for (auto name : {u"Shaders/PBR.fam", u"Shaders/unlit.fam", u"Shaders/2D.fam"})
    {
        auto family = LoadShaderFamily(name, LOAD_QUIET);
        // Keeps each family alive to the end of the test, past its turn of the loop.
        families.push_back(family);
        ASSERT_NE(family, nullptr);
        commands.Take();
        const auto& rf = *family->GetRenderFamily();
        EXPECT_EQ(rf.bindlesstextures, false);
        // Both kinds of object are filled.
        for (int dynamic : {0, 1}) EXPECT_NE(rf.GetShader(false, 1, 0, 0, 0, dynamic, 0), nullptr);
    }
    // The rectangles of the 2D overlay: "static", opaque, "default", "base", "fragment2".
    auto twod = LoadShaderFamily(u"Shaders/2D.fam", LOAD_QUIET);
    // Differs from the static lookup in the loop above in the last argument alone, 1 instead of 0.
    EXPECT_NE(twod->GetRenderFamily()->GetShader(false, 1, 0, 0, 0, 0, 1), nullptr);
    // Surfaces draw every pass and every vertex kind, masked or not.
    auto pbr = LoadShaderFamily(u"Shaders/PBR.fam", LOAD_QUIET);
    const auto& rf = *pbr->GetRenderFamily();
    // Two mask values, three primitives and eight lookups for each pair make 48 shaders that must
    // exist.
    for (bool mask : {false, true})
        for (int primitive : {1, 3, 4})
        {
            for (int kind = 0; kind < 4; ++kind) EXPECT_NE(rf.GetShader(mask, primitive, 0, kind, 0, 1, 0), nullptr);
            EXPECT_NE(rf.GetShader(mask, primitive, 0, 0, 1, 1, 0), nullptr);
            EXPECT_NE(rf.GetShader(mask, primitive, 1, 0, 0, 1, 0), nullptr);
            EXPECT_NE(rf.GetShader(mask, primitive, 2, 1, 0, 1, 0), nullptr);
            EXPECT_NE(rf.GetShader(mask, primitive, 3, 0, 0, 1, 0), nullptr);
        }
}

TEST_F(ShippedShaderTest, GlslangAcceptsEveryPreprocessedModule)
{
    const std::string tool = Testing::GlslangValidator();
    // A machine without the tool skips the test instead of failing it.
    if (tool.empty()) GTEST_SKIP() << "glslangValidator (glslang-tools) is not installed";
    const auto files = Modules();
    // Without a lower bound an empty list would let the loop below pass unnoticed.
    ASSERT_GE(files.size(), 10u);
    for (auto& m : files)
    {
        auto module = LoadShaderModule(WString(m), LOAD_QUIET);
        ASSERT_NE(module, nullptr) << m;
        const std::string out = (root / "checked").string() + "." + Stages[module->GetStage()];
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the tool starts. The next module of the same stage overwrites the file.
        std::ofstream(out, std::ios::binary) << std::string(module->GetSource());
        // Both output streams go to the log, which is replaced on each run and read back just for
        // a failure message.
        const std::string command = tool + " " + out + " > " + (root / "log").string() + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << m << "\n" << Slurp((root / "log").string());
    }
}
