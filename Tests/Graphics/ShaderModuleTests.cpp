// Shader modules: stage by file name, GLSL include expansion with "#line" directives, SPIR-V
// passed through, the commands their counterpart receives, and the cache.
#include <gmock/gmock.h>

#include <algorithm>

#include "Core/Buffer.h"
#include "Files/Paths.h"
#include "Files/TempFolder.h"
#include "Graphics/ShaderModule.h"
#include "Graphics/TextureTestSupport.h"
#include "Render/RenderShaderModule.h"
#include "TextureFileTestSupport.h"

using namespace Korvelund;
using Korvelund::Testing::Printed;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace
{
    class ShaderModuleTest : public KorvelundTest::TempFolderTest
    {
    protected:
        std::shared_ptr<ShaderModule> Load(const std::string& name, int flags = LOAD_QUIET)
        {
            return LoadShaderModule(WString(name), flags);
        }
        std::string Text(const std::string& name)
        {
            auto m = Load(name, LOAD_QUIET | LOAD_UNMANAGED);
            EXPECT_NE(m, nullptr) << name;
            return m ? std::string(m->GetSource()) : std::string();
        }
    };
}

TEST_F(ShaderModuleTest, TheFirstLineStaysFirstAndAFileWithoutIncludesGetsNoDirectives)
{
    Put("a.vert", "#version 450\nvoid main()\n{\n}\n");
    EXPECT_EQ(Text("a.vert"), "#version 450\nvoid main()\n{\n}\n");
    Put("b.vert", "\n#version 450\n");
    EXPECT_EQ(Text("b.vert"), "\n#version 450\n");
    // "\r\n" and a last line without a line feed read as lines of their own.
    Put("c.frag", "x\r\ny");
    EXPECT_EQ(Text("c.frag"), "x\ny\n");
}

TEST_F(ShaderModuleTest, IncludesExpandInPlaceWithTheirSourceNumbers)
{
    Put("Shaders/common.glsl", "float one;\nfloat two;\n");
    Put("Shaders/water.frag", "#version 450\n#include \"common.glsl\"\n#include \"common.glsl\"\nvoid main(){}\n");
    auto m = Load("Shaders/water.frag", LOAD_QUIET);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(m->GetSource()),
              "#version 450\n"
              "#line 1 1\nfloat one;\nfloat two;\n\n"
              "#line 1 2\nfloat one;\nfloat two;\n\n"
              "#line 4 0\nvoid main(){}\n");
    const WString common = RealPath(u"Shaders/common.glsl");
    EXPECT_THAT(m->GetSourceFiles(), ElementsAre(RealPath(u"Shaders/water.frag"), common, common));
}

TEST_F(ShaderModuleTest, IncludedFilesReadEachFileOncePerLoad)
{
    Put("lib/inner.glsl", "int inner;\n");
    // Twice in an included file, and the module's own path (in another case) once.
    Put("lib/outer.glsl", "#include \"inner.glsl\"\n#include \"inner.glsl\"\n#include \"../MAIN.vert\"\n");
    Put("main.vert", "#include \"lib/outer.glsl\"\n");
    // Outer's first line is inner's: one directive says where it is.
    EXPECT_EQ(Text("main.vert"), "#line 1 2\nint inner;\n\n#line 2 1\n\n\n\n");
}

TEST_F(ShaderModuleTest, AngleBracketIncludesStayAsTextAndIncompleteOnesFail)
{
    Put("a.frag", "#include <lib.glsl>\n  #include <lib.glsl>\n#include\n");
    EXPECT_EQ(Text("a.frag"), "<lib.glsl>\nde <lib.glsl>\n\n");
    // A missing include fails the whole load; an include file without lines gives its line directive.
    Put("missing.frag", "#include \"nowhere.glsl\"\n");
    Put("empty.glsl", "");
    Put("hollow.frag", "#include \"empty.glsl\"\nvoid main(){}\n");
    Put("lib/empty.glsl", "");
    Put("lib/nested.glsl", "#include \"empty.glsl\"\nint x;\n");
    Put("nested.frag", "#include \"lib/nested.glsl\"\n");
    {
        Testing::RecordedCommands commands;
        EXPECT_EQ(Load("missing.frag"), nullptr);
        EXPECT_EQ(Printed([&] { EXPECT_EQ(Load("missing.frag", LOAD_DEFAULT | LOAD_UNMANAGED), nullptr); }),
                  "Loading shader module \"missing.frag\"\nError: Failed to load shader module \"missing.frag\"\n");
        // A failed load queues nothing.
        EXPECT_TRUE(commands.Take().empty());
    }
    EXPECT_EQ(Text("hollow.frag"), "#line 1 1\n\n#line 2 0\nvoid main(){}\n");
    EXPECT_EQ(Text("nested.frag"), "#line 1 2\n\n#line 2 1\nint x;\n\n");
}

TEST_F(ShaderModuleTest, IncludesNestedWithoutEndFailAtTheDepthLimit)
{
    // A folder that links to itself gives a new path to the same file at every level, until
    // the system refuses to follow the links.
    Put("loop/a.glsl", "#include \"self/a.glsl\"\n");
    std::filesystem::create_directory_symlink(".", root / "loop/self");
    Put("loop.vert", "#include \"loop/a.glsl\"\n");
    EXPECT_EQ(Load("loop.vert"), nullptr);
    // A chain of distinct files deeper than the limit ends with an error line.
    for (int i = 0; i < 300; ++i) Put("chain/" + std::to_string(i) + ".glsl", "#include \"" + std::to_string(i + 1) + ".glsl\"\n");
    Put("chain/300.glsl", "int x;\n");
    Put("deep.vert", "#include \"chain/0.glsl\"\n");
    EXPECT_THAT(Printed([&] { EXPECT_EQ(Load("deep.vert"), nullptr); }), HasSubstr("Error: Shader includes nest deeper than 256"));
    Put("chain/200.glsl", "int x;\n");
    EXPECT_NE(Load("deep.vert"), nullptr);
}

TEST_F(ShaderModuleTest, StagesComeFromTheExtensionOrTheSpirvEnding)
{
    const std::string spirv("\x03\x02\x23\x07\x00\x00\x01\x00", 8);
    Put("water.FRAG", "void main(){}\n");
    Put("water.glsl", "void main(){}\n");
    Put("water.spv", spirv);
    Put("blur.frag.spv", spirv);
    Put("x.COMP", "");
    for (auto [name, stage] : {std::pair{"water.FRAG", 4}, {"blur.frag.spv", 4}, {"x.COMP", 5}})
    {
        auto m = Load(name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(m->GetStage(), stage) << name;
    }
    EXPECT_EQ(Load("water.glsl"), nullptr);
    EXPECT_EQ(Load("water.spv"), nullptr);
    for (auto [path, stage] : {std::pair{u"a.vert", 0}, {u"a.tesc", 1}, {u"a.tese", 2}, {u"a.geom", 3}, {u"a.frag", 4},
                               {u"a.comp", 5}, {u"a.tesc.spv", 1}, {u"A.GEOM.SPV", 3}, {u"rag.spv", -1}, {u"a.vert.txt", -1}})
        EXPECT_EQ(ShaderStageOfPath(path), stage);
}

TEST_F(ShaderModuleTest, TheCounterpartReceivesFilesDataAndPathInOrder)
{
    const std::string spirv("\x03\x02\x23\x07\x01\x02\x03\x04\x00\xff", 10);
    Put("blur.frag.spv", spirv);
    Put("empty.vert", "");
    Put("inc.glsl", "int x;\n");
    Put("one.vert", "#include \"inc.glsl\"\n");
    Testing::RecordedCommands commands;
    auto spv = Load("blur.frag.spv");
    auto empty = Load("empty.vert");
    auto one = Load("one.vert");
    ASSERT_TRUE(spv && empty && one);
    const auto& r = *spv->GetRenderModule();
    EXPECT_THAT(commands.Take(&r), ElementsAre("RenderShaderModule::SetSourceFiles([0])", "RenderShaderModule::SetData(object,4)",
                                               "RenderShaderModule::SetPath(" + RealPath(u"blur.frag.spv").ToUtf8String() + ")"));
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data->Data()), r.data->GetSize()), spirv);
    EXPECT_TRUE(r.IsSpirv());
    EXPECT_TRUE(r.sourcefiles.empty());
    EXPECT_EQ(r.stage, 4);
    // An empty GLSL file is a single 0 byte.
    const auto& e = *empty->GetRenderModule();
    ASSERT_NE(e.data, nullptr);
    EXPECT_EQ(e.data->GetSize(), 1u);
    EXPECT_EQ(e.data->Data()[0], 0);
    EXPECT_FALSE(e.IsSpirv());
    EXPECT_THAT(e.sourcefiles, ElementsAre(RealPath(u"empty.vert")));
    // GLSL bytes are the preprocessed text and its 0 byte.
    const auto& o = *one->GetRenderModule();
    ASSERT_NE(o.data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(o.data->Data()), o.data->GetSize()), "#line 1 1\nint x;\n\n" + std::string(1, '\0'));
    EXPECT_EQ(o.sourcefiles.size(), 2u);
    // Reset empties the counterpart's data.
    one->Reset();
    commands.Take();
    EXPECT_EQ(o.data, nullptr);
    EXPECT_TRUE(one->GetSource().empty());
}

TEST_F(ShaderModuleTest, DirectivesComeOnlyWhereTheSourceChangesAndTheTextIsKeptOnce)
{
    auto directives = [](std::string_view text) {
        std::size_t n = 0;
        for (std::size_t at = text.find("#line "); at != std::string_view::npos; at = text.find("#line ", at + 1)) ++n;
        return n;
    };
    const std::string blank(100000, '\n');
    Put("lib/inner.glsl", blank + "int inner;\n");
    Put("lib/outer.glsl", blank + "#include \"inner.glsl\"\n" + blank);
    Put("big.frag", blank + "#include \"lib/outer.glsl\"\n" + blank + "void main(){}\n");
    Testing::RecordedCommands commands;
    auto m = Load("big.frag");
    ASSERT_NE(m, nullptr);
    const std::string_view text = m->GetSource();
    // Into outer, into inner, back to outer, back to the module: four.
    EXPECT_EQ(directives(text), 4u);
    EXPECT_NE(text.find("\n#line 1 1\n"), std::string_view::npos);
    EXPECT_NE(text.find("\n#line 1 2\n"), std::string_view::npos);
    EXPECT_NE(text.find("\n#line 100002 1\n"), std::string_view::npos);
    EXPECT_NE(text.find("\n#line 100002 0\n"), std::string_view::npos);
    // Every line of the three files, the two include lines' own line feeds, and the directives.
    EXPECT_EQ(std::size_t(std::count(text.begin(), text.end(), '\n')), 5 * 100000u + 2 + 2 + 4);
    EXPECT_LT(text.size(), 5 * 100000u + 200);
    // The counterpart's bytes are the same text, not a copy.
    commands.Take();
    const auto& data = m->GetRenderModule()->data;
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(static_cast<const void*>(data->Data()), static_cast<const void*>(text.data()));
    EXPECT_EQ(data->GetSize(), text.size() + 1);
    EXPECT_EQ(data->Data()[text.size()], 0);
}

TEST_F(ShaderModuleTest, OnePathGivesOneModuleAndFailuresSayWhy)
{
    Put("a.vert", "void main(){}\n");
    EXPECT_EQ(Printed([&] { EXPECT_NE(Load("a.vert", LOAD_DEFAULT), nullptr); }), "Loading shader module \"a.vert\"\n");
    auto a = Load("a.vert");
    EXPECT_EQ(Load("./a.vert"), a);
    EXPECT_NE(Load("a.vert", LOAD_UNMANAGED | LOAD_QUIET), a);
    const std::string missing = Abs("none.vert");
    EXPECT_EQ(Printed([&] { EXPECT_EQ(Load("none.vert", LOAD_DEFAULT), nullptr); }),
              "Loading shader module \"none.vert\"\nError: Failed to load file \"" + missing +
                  "\".\nError: Failed to load shader module \"none.vert\"\n");
    EXPECT_EQ(Printed([&] { EXPECT_EQ(Load("none.vert", LOAD_QUIET), nullptr); }), "");
    EXPECT_THROW(a->Copy(), std::exception);
}
