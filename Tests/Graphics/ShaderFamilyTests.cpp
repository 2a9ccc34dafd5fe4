// Shaders and shader families: stages of a program, the ".fam" reader with its root merge,
// the program keys the counterpart receives, and files that must fail without harm.
#include <gmock/gmock.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "Files/Paths.h"
#include "Files/TempFolder.h"
#include "Graphics/Shader.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/ShaderModule.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureTestSupport.h"
#include "LuaTestSupport.h"
#include "Render/RenderShader.h"
#include "Render/RenderShaderFamily.h"
#include "Render/RenderShaderModule.h"
#include "Scripting/VirtualMachine.h"
#include "TextureFileTestSupport.h"

using namespace Korvelund;
using Korvelund::Testing::Printed;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

namespace
{
    // Checks how a ".fam" file turns into shader programs, by writing small files to a temporary
    // folder, loading them and comparing what the family and its render counterpart hold. Most
    // checks look up a program by its key in the render family, or count and compare the commands
    // queued for it while loading. The same module files are written before each test, so a test
    // adds just its own families. Render objects are read after the recorder's Take, and expected
    // modules are fetched again by path, which works because managed loads of one path share one
    // module.
    class ShaderFamilyTest : public KorvelundTest::TempFolderTest
    {
    protected:
        void SetUp() override
        {
            TempFolderTest::SetUp();
            // Nine files, one for each vertex or fragment role a section can name. The full-file
            // test counts nine distinct modules, so a name added to FullNode changes that number.
            for (auto name : {"v.vert", "anim.vert", "part.vert", "layer.vert", "f.frag", "f2.frag", "f3.frag", "f4.frag", "t.frag"})
                Put(std::string("m/") + name, "void main(){}\n");
        }
        // Every section, every replacement member and four fragments at every place.
        static json FullNode()
        {
            // A braced list of pairs that each start with a string becomes a JSON object, not an
            // array of arrays. The eight members are four vertex stages and four fragment stages.
            json base = {{"vertex", "m/v.vert"}, {"fragment", "m/f.frag"}, {"fragment2", "m/f2.frag"},
                         {"fragment3", "m/f3.frag"}, {"fragment4", "m/f4.frag"}, {"animation", "m/anim.vert"},
                         {"particles", "m/part.vert"}, {"meshlayer", "m/layer.vert"}};
            json node;
            node["base"] = base;
            // The section holds its own copy of base, so "transparency" is added here alone; the
            // depth and shadow sections are copied from the unchanged base.
            node["base"]["transparency"] = "m/t.frag";
            node["depthPass"] = base;
            node["shadow"] = base;
            // No "animation", "particles" or "meshlayer" here, so this section adds one program
            // per fragment member instead of one for each vertex replacement too.
            node["transparency"] = {{"vertex", "m/v.vert"}, {"fragment", "m/t.frag"}, {"fragment2", "m/t.frag"},
                                    {"fragment3", "m/t.frag"}, {"fragment4", "m/t.frag"}};
            json kinds;
            // Two masks by three primitives give six copies of the node, and a file that uses them
            // under both "static" and "dynamic" holds twelve.
            for (auto mask : {"opaque", "mask"})
                for (auto primitive : {"default", "triangles", "quads"}) kinds[mask][primitive] = node;
            return kinds;
        }
        // Quiet by default. For a family this drops the closing "Failed to load" line, but the
        // "Loading" line, module errors and the nesting error are still printed, so tests that
        // need the closing line pass LOAD_DEFAULT.
        std::shared_ptr<ShaderFamily> Load(const std::string& name, int flags = LOAD_QUIET)
        {
            return LoadShaderFamily(WString(name), flags);
        }
        // Keeps the records in their queued order. Callers that pass the opening bracket as part
        // of the prefix match that exact command name, not a longer one.
        static std::vector<std::string> Matching(const std::vector<std::string>& records, const std::string& prefix)
        {
            std::vector<std::string> out;
            for (auto& r : records)
                if (r.starts_with(prefix)) out.push_back(r);
            return out;
        }
    };
}

TEST_F(ShaderFamilyTest, ShaderStagesAreCheckedAndQueuedOncePerChange)
{
    Put("a.vert", "void main(){}\n");
    auto module = LoadShaderModule(u"a.vert", LOAD_QUIET);
    ASSERT_NE(module, nullptr);
    Testing::RecordedCommands commands;
    auto shader = CreateShader();
    // Stages run from 0 to 5, so 6 and -1 are the nearest values outside. The throws must leave
    // nothing queued, which the single record expected below confirms.
    EXPECT_THAT([&] { shader->SetModule(module, 6); }, ::testing::ThrowsMessage<std::exception>(HasSubstr("Index out of range")));
    EXPECT_THAT([&] { shader->SetModule(module, -1); }, ::testing::ThrowsMessage<std::exception>(HasSubstr("Index out of range")));
    shader->SetModule(module, 0);
    // Repeats the same module on the same stage. It must queue nothing, nor add the shader a
    // second time to the module's users.
    shader->SetModule(module, 0);
    // Stage 3 is already empty, so setting it to null is no change and queues nothing either.
    shader->SetModule(nullptr, 3);
    const auto* program = shader->GetRenderShader().get();
    EXPECT_THAT(commands.Take(program), ::testing::ElementsAre("RenderShader::SetModule(object,0)"));
    EXPECT_EQ(program->modules[0], module->GetRenderModule());
    ASSERT_EQ(module->users.size(), 1u);
    // Users are held as weak references: the entry has to be locked to get the shader and does not
    // keep it alive.
    EXPECT_EQ(module->users[0].lock(), shader);
    // The render module knows its program as a user, and new data flags the program for linking.
    EXPECT_EQ(module->GetRenderModule()->users.size(), 1u);
    // An empty module goes as an empty render module; the old module keeps its users.
    shader->SetModule(nullptr, 0);
    EXPECT_THAT(commands.Take(program), ::testing::ElementsAre("RenderShader::SetModule(null,0)"));
    EXPECT_EQ(program->modules[0], nullptr);
    EXPECT_EQ(module->users.size(), 1u);
}

TEST_F(ShaderFamilyTest, AFileWithEverySectionBuildsEveryProgramKey)
{
    json file;
    file["shaderfamily"]["static"]["float"] = FullNode();
    file["shaderfamily"]["dynamic"]["float"] = FullNode();
    Put("full.fam", file.dump());
    // Created before the load, so that the commands queued while the family is being built are
    // recorded.
    Testing::RecordedCommands commands;
    auto family = Load("full.fam");
    ASSERT_NE(family, nullptr);
    // Twelve nodes of 52 programs: 16 for base, 4 for base's "transparency", 16 for depthPass, 12
    // for shadow, which has no particles, and 4 for the transparency section. 12 * 52 = 624.
    EXPECT_EQ(family->GetShaders().size(), 624u);
    auto records = commands.Take(family->GetRenderFamily().get());
    auto set = Matching(records, "RenderShaderFamily::SetShader(");
    // 48 more keys than programs: in each of the 12 nodes the base "transparency" program is set
    // under two keys for each of four fragment indexes, and 12 * 4 = 48.
    EXPECT_EQ(set.size(), 672u);
    EXPECT_TRUE(Matching(records, "RenderShaderFamily::SetBindlessTextures").empty());
    // No key twice, and every key filled.
    std::vector<std::string> keys;
    // Cutting at the first comma drops the "object" or "null" argument and leaves the key alone,
    // so two programs set under the same key would show as duplicates.
    for (auto& r : set) keys.push_back(r.substr(r.find(',')));
    // std::unique finds only neighbouring duplicates, so the keys must be sorted first.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::unique(keys.begin(), keys.end()), keys.end());
    const auto& rf = *family->GetRenderFamily();
    // The base "transparency" program serves the plain and the animated transparent key.
    auto t0 = rf.GetShader(true, 4, 0, 0, 1, 1, 3), t1 = rf.GetShader(true, 4, 0, 1, 1, 1, 3);
    // Read as mask, quads, base pass, plain vertex kind, then the two flags of the transparent key
    // and fragment index 3. The animated key differs in the vertex kind alone, 1 instead of 0.
    ASSERT_NE(t0, nullptr);
    EXPECT_EQ(t0, t1);
    EXPECT_EQ(t0->modules[4], LoadShaderModule(u"m/t.frag", LOAD_QUIET)->GetRenderModule());
    // Replacements take the vertex stage; fragment index 2 reads "fragment3".
    auto particles = rf.GetShader(false, 3, 1, 3, 0, 0, 2);
    // The key is opaque, triangles, depth pass, vertex kind 3 for particles and fragment index 2.
    // Indexes count from 0 while member names count from 1, with "fragment" itself as the first.
    ASSERT_NE(particles, nullptr);
    EXPECT_EQ(particles->modules[0], LoadShaderModule(u"m/part.vert", LOAD_QUIET)->GetRenderModule());
    EXPECT_EQ(particles->modules[4], LoadShaderModule(u"m/f3.frag", LOAD_QUIET)->GetRenderModule());
    // Shadows have no particle program.
    EXPECT_EQ(rf.GetShader(false, 1, 2, 3, 0, 0, 0), nullptr);
    // Vertex kind 2, the mesh layer, does exist for shadows, so the null above is about particles
    // and not about replacements in general.
    EXPECT_NE(rf.GetShader(false, 1, 2, 2, 0, 0, 0), nullptr);
    // Modules are shared through the cache: nine files.
    std::set<const void*> distinct;
    // Walks 624 programs with six stages each; the set folds repeated pointers, so a module loaded
    // twice for one path would raise the count above nine.
    for (auto& s : family->GetShaders())
        for (int i = 0; i < 6; ++i)
            if (s->GetModule(i)) distinct.insert(s->GetModule(i).get());
    EXPECT_EQ(distinct.size(), 9u);
}

// "positions" in a depth section names a position-only stand-in for the section's plain
// program, kept only where that program has the vertex stage alone.
TEST_F(ShaderFamilyTest, ADepthSectionOfTheVertexStageAloneTakesItsPositionOnlyStandIn)
{
    // Not among the files SetUp writes, so it has to exist before the family is loaded.
    Put("m/p.vert", "void main(){}\n");
    json file;
    auto& families = file["shaderfamily"]["static"]["float"];
    families["opaque"]["triangles"] = {
        {"depthPass", {{"vertex", "m/v.vert"}, {"positions", "m/p.vert"}, {"animation", "m/anim.vert"}}},
        {"shadow", {{"vertex", "m/v.vert"}, {"positions", "m/p.vert"}}}};
    families["opaque"]["quads"] = {{"depthPass", {{"vertex", "m/v.vert"}}}};
    families["mask"]["triangles"] = {{"depthPass", {{"vertex", "m/v.vert"}, {"fragment", "m/f.frag"}, {"positions", "m/p.vert"}}}};
    Put("positions.fam", file.dump());
    Testing::RecordedCommands commands;
    auto family = Load("positions.fam");
    ASSERT_NE(family, nullptr);
    commands.Take();
    const auto& rf = *family->GetRenderFamily();
    const auto stand = LoadShaderModule(u"m/p.vert", LOAD_QUIET)->GetRenderModule();
    // (mask, primitive, pass, vertex kind): what has a stand-in.
    struct Case
    {
        bool mask;
        int primitive, pass, kind;
        bool has;
    };
    const Case cases[] = {{false, 3, 1, 0, true},  {false, 3, 2, 0, true},  {false, 3, 1, 1, false},
                          {false, 4, 1, 0, false}, {true, 3, 1, 0, false}};
    for (const auto& c : cases)
    {
        // The last argument must be 0 for the masked case: only fragment index 0 reads the member
        // "fragment", so it is the program that really has a fragment stage.
        auto program = rf.GetShader(c.mask, c.primitive, c.pass, c.kind, 0, 0, 0);
        ASSERT_NE(program, nullptr) << c.mask << c.primitive << c.pass << c.kind;
        EXPECT_EQ(program->positions != nullptr, c.has) << c.mask << c.primitive << c.pass << c.kind;
        if (!program->positions) continue;
        EXPECT_EQ(program->positions->modules[0], stand);
        for (int stage = 1; stage < 6; ++stage) EXPECT_EQ(program->positions->modules[std::size_t(stage)], nullptr);
    }
}

TEST_F(ShaderFamilyTest, FilesWithoutProgramsAndWithBrokenModules)
{
    // "comment" is no member the reader builds from, yet it must survive in the properties. The
    // explicit false is queued as a command, unlike a missing "bindlesstextures", which queues
    // none.
    Put("none.fam", R"({"shaderfamily": {"comment": "nothing", "bindlesstextures": false}})");
    Testing::RecordedCommands commands;
    auto none = Load("none.fam");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->GetShaders().empty());
    EXPECT_THAT(commands.Take(none->GetRenderFamily().get()), ::testing::ElementsAre("RenderShaderFamily::SetBindlessTextures(false)"));
    EXPECT_EQ(none->properties.to_json()["comment"], "nothing");

    // A module that fails: the first program of the section is queued empty, replacements not
    // at all; fragment indexes 1 to 3 have no fragment member, so their programs build.
    Put("broken.fam", R"({"shaderfamily": {"static": {"float": {"opaque": {"default": {"base":
        {"vertex": "m/v.vert", "fragment": "m/missing.frag", "animation": "m/anim.vert"}}}}}}})");
    std::shared_ptr<ShaderFamily> broken;
    EXPECT_THAT(Printed([&] { broken = Load("broken.fam"); }), HasSubstr("Error: Failed to load shader module \"m/missing.frag\""));
    ASSERT_NE(broken, nullptr);
    // Index 0 builds nothing. Indexes 1 to 3 each give a plain and an animated program, so 3 * 2 =
    // 6, and the null record for index 0 makes seven records.
    EXPECT_EQ(broken->GetShaders().size(), 6u);
    auto records = commands.Take(broken->GetRenderFamily().get());
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[0], "RenderShaderFamily::SetShader(null,false,1,0,0,0,0,0)");
    EXPECT_EQ(records[1], "RenderShaderFamily::SetShader(object,false,1,0,0,0,0,1)");
    // Nodes of another type than an object are skipped with everything below.
    Put("odd.fam", R"({"shaderfamily": {"static": 5, "dynamic": {"float": {"opaque": [], "mask": {"quads": {"base": {"vertex": 3}}}}}}})");
    auto odd = Load("odd.fam");
    ASSERT_NE(odd, nullptr);
    // Only the "base" of masked quads is an object all the way down, and it gives one program for
    // each of four fragment indexes. Its "vertex" is a number, so the vertex stage stays empty
    // instead of failing the load.
    EXPECT_EQ(odd->GetShaders().size(), 4u);
    EXPECT_EQ(odd->GetShaders()[0]->GetModule(0), nullptr);
}

TEST_F(ShaderFamilyTest, ARootBesideTheFileLendsEverythingTheFamilyDoesNotGive)
{
    json base;
    base["shaderfamily"]["bindlesstextures"] = true;
    // Lit.fam overrides "fragment" alone, so the vertex and animation stages of its programs can
    // come only from here.
    base["shaderfamily"]["static"]["float"]["opaque"]["default"]["base"] = {{"vertex", "m/v.vert"}, {"fragment", "m/f.frag"},
                                                                             {"animation", "m/anim.vert"}};
    base["shaderfamily"]["static"]["float"]["mask"]["quads"]["shadow"] = {{"vertex", "m/layer.vert"}};
    Put("Shaders/Base.fam", base.dump());
    // Not "Shaders/PBR.fam": the renderer loads that one itself at its first frame.
    Put("Shaders/Lit.fam", R"({"shaderfamily": {"root": "./Base.fam", "static": {"float": {"opaque": {"default": {"base": {"fragment": "m/t.frag"}}}}}}})");
    Testing::RecordedCommands commands;
    std::string printed;
    std::shared_ptr<ShaderFamily> family;
    printed = Printed([&] { family = Load("Shaders/Lit.fam"); });
    // Reports the captured output first, because the assertion that follows ends the test and
    // Printed has kept the reason off the console.
    if (!family) ADD_FAILURE() << printed;
    ASSERT_NE(family, nullptr);
    ASSERT_NE(family->GetRoot(), nullptr);
    EXPECT_EQ(family->GetRoot()->GetPath(), RealPath(u"Shaders/Base.fam"));
    // The root goes through the same cache as a direct load, so families that share a root share
    // one object.
    EXPECT_EQ(family->GetRoot(), Load("Shaders/Base.fam"));
    EXPECT_THAT(printed, HasSubstr("Loading shader family \"Shaders/Base.fam\""));
    const auto& rf = *family->GetRenderFamily();
    // Empties the recorder before the render family is read; the records themselves are not looked
    // at in this test.
    commands.Take();
    // One program with stages from both files: the vertex stage is the root's and the fragment
    // stage is the family's own, so the merge works member by member and not section by section.
    auto program = rf.GetShader(false, 1, 0, 0, 0, 0, 0);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->modules[0], LoadShaderModule(u"m/v.vert", LOAD_QUIET)->GetRenderModule());
    EXPECT_EQ(program->modules[4], LoadShaderModule(u"m/t.frag", LOAD_QUIET)->GetRenderModule());
    EXPECT_NE(rf.GetShader(false, 1, 0, 1, 0, 0, 0), nullptr);
    // Masked quads in the shadow pass are named only in the root, so a whole branch the family
    // lacks is lent too.
    EXPECT_NE(rf.GetShader(true, 4, 2, 0, 0, 0, 0), nullptr);
    // The root's "bindlesstextures" stays the root's.
    EXPECT_FALSE(rf.bindlesstextures.has_value());
    EXPECT_EQ(family->GetRoot()->GetRenderFamily()->bindlesstextures, true);
    // The properties are the file's own object.
    EXPECT_EQ(family->properties.to_json()["root"], "./Base.fam");
    // Without "./" the root is looked for in the current folder.
    Put("Other.fam", R"({"shaderfamily": {"root": "Shaders/Base.fam"}})");
    auto other = Load("Other.fam");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetRoot(), family->GetRoot());
    // The root's base (with and without its animation program) for four fragment indexes, and its shadow.
    EXPECT_EQ(other->GetShaders().size(), 12u);
}

TEST_F(ShaderFamilyTest, TheRootMergeKeepsEmptyObjectsAndArrays)
{
    // Holds an empty object, an empty array and a filled array, the shapes a merge that works leaf
    // by leaf would lose or mix up.
    Put("Empty/Base.fam", R"({"shaderfamily": {"static": {"float": {}}, "list": [], "keep": {"a": [1, 2, 3], "b": {}}}})");
    struct Case
    {
        // The content of "shaderfamily" without its "root", which the loop adds; the expected text
        // therefore lists "root" although this one does not. In the last case null counts as
        // empty: "b": null over {} leaves {}.
        const char* own;
        const char* merged; // the merged document
    } cases[] = {
        {R"({"dynamic": {"float": {}}})",
         R"({"dynamic": {"float": {}}, "keep": {"a": [1, 2, 3], "b": {}}, "list": [], "root": "./Base.fam", "static": {"float": {}}})"},
        // Arrays by position, objects by key, empty ones of the family over the root's leave them.
        {R"({"keep": {"a": [9], "b": {"c": []}}, "list": [{}], "static": {"float": {}}})",
         R"({"keep": {"a": [9, 2, 3], "b": {"c": []}}, "list": [{}], "root": "./Base.fam", "static": {"float": {}}})"},
        // An empty object of the root gives way to anything.
        {R"({"keep": {"b": [1]}, "static": {"float": {"opaque": {}}}})",
         R"({"keep": {"a": [1, 2, 3], "b": [1]}, "list": [], "root": "./Base.fam", "static": {"float": {"opaque": {}}}})"},
        {R"({"keep": {"a": [], "b": null}})",
         R"({"keep": {"a": [1, 2, 3], "b": {}}, "list": [], "root": "./Base.fam", "static": {"float": {}}})"},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.own);
        // A new name for each case, so that the cache cannot answer with the family of the case
        // before.
        const std::string name = "Empty/Own" + std::to_string(n++) + ".fam";
        json own = json::parse(c.own);
        own["root"] = "./Base.fam";
        Put(name, json{{"shaderfamily", own}}.dump());
        std::shared_ptr<ShaderFamily> family;
        // Not quiet, so that a load error would be printed and caught by the search for "Error:"
        // below.
        const std::string printed = Printed([&] { family = Load(name.c_str(), LOAD_DEFAULT); });
        ASSERT_NE(family, nullptr) << printed;
        EXPECT_EQ(printed.find("Error:"), std::string::npos) << printed;
        // Both sides are parsed, so key order and spacing do not matter. The document text is the
        // inner object, without the "shaderfamily" around it.
        EXPECT_EQ(json::parse(family->GetDocumentText()), json::parse(c.merged));
    }
    // A root that is itself an empty family, and one whose "float" is empty, load.
    Put("Empty/Bare.fam", R"({"shaderfamily": {}})");
    Put("Empty/OverBare.fam", R"({"shaderfamily": {"root": "./Bare.fam", "static": {"float": {}}}})");
    EXPECT_NE(Load("Empty/OverBare.fam"), nullptr);
    EXPECT_NE(Load("Empty/Base.fam"), nullptr);
}

TEST_F(ShaderFamilyTest, LoadsPrintTheirLineAndTheCacheAnswersTwice)
{
    Put("a.fam", R"({"shaderfamily": {}})");
    // Keeps the family alive through the test, so later loads can be compared with this very
    // object.
    std::shared_ptr<ShaderFamily> held;
    EXPECT_EQ(Printed([&] { held = Load("a.fam", LOAD_QUIET); }), "Loading shader family \"a.fam\"\n");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(Load("a.fam"), Load("./a.fam"));
    // A ".." at the top of the file system stays there, so this long spelling normalises to the
    // same absolute path and must find the same cache entry.
    EXPECT_EQ(Load("/../.." + RealPath(u"a.fam").ToUtf8String()), held);
    // An unmanaged load goes around the cache and gives an object of its own.
    EXPECT_NE(Load("a.fam", LOAD_UNMANAGED), Load("a.fam"));
    EXPECT_EQ(Printed([&] { EXPECT_EQ(Load("none.fam", LOAD_DEFAULT), nullptr); }),
              "Loading shader family \"none.fam\"\nError: Failed to load shader family \"none.fam\"\n");
    EXPECT_EQ(Printed([&] { EXPECT_EQ(Load("none.fam", LOAD_QUIET), nullptr); }), "Loading shader family \"none.fam\"\n");
    // A cached asset of another kind answers for nothing.
    Put("t.fam", "");
    // Registered under the path of a ".fam" file, so the lookup finds an asset that is no family.
    // The file is empty as well, so neither the cache nor the file can supply one.
    auto texture = CreateTexture(TEXTURE_2D, 4, 4);
    texture->SetPath(RealPath(u"t.fam"));
    texture->Register();
    EXPECT_EQ(Load("t.fam"), nullptr);
    EXPECT_THROW(Load("a.fam")->Copy(), std::exception);
}

TEST_F(ShaderFamilyTest, BrokenFilesFailWithAnErrorLine)
{
    struct Case
    {
        const char* name;
        const char* text;
        const char* error;
    };
    Put("cycle/b.fam", R"({"shaderfamily": {"root": "./a.fam"}})");
    Put("cycle/a.fam", R"({"shaderfamily": {"root": "./b.fam"}})");
    // Two files where names are case-sensitive, one overwritten file where they are not. Either
    // way the chain returns to a family still being loaded.
    Put("self.fam", R"({"shaderfamily": {"root": "./SELF.fam"}})");
    Put("SELF.fam", R"({"shaderfamily": {"root": "self.fam"}})");
    const Case cases[] = {
        {"cycle/a.fam", nullptr, "comes back to a family being loaded"},
        {"self.fam", nullptr, "comes back to a family being loaded"},
        {"array.fam", R"([{"shaderfamily": {}}])", "Error: Shader family \"array.fam\" is not a JSON object"},
        {"float.fam", R"({"shaderfamily": {"static": {"float": "opaque"}}})", "\"static/float\" is not an object"},
        {"family.fam", R"({"shaderfamily": [1]})", "has a \"shaderfamily\" that is not an object"},
        {"invalid.fam", R"({"shaderfamily": )", "parse error"},
        // A leaf of the family where the root has a node does not merge.
        {"clash.fam", R"({"shaderfamily": {"root": "./deep.fam", "static": {"float": 1}}})",
         "Error: Shader family \"clash.fam\" does not fit its root at \"/static/float\""},
        {"clash2.fam", R"({"shaderfamily": {"root": "./deep.fam", "static": [2]}})", "does not fit its root at \"/static\""},
    };
    // Root of the two clash cases. It has to be on disk before the loop loads them.
    Put("deep.fam", R"({"shaderfamily": {"static": {"float": {"opaque": {}}}}})");
    for (const auto& c : cases)
    {
        if (c.text) Put(c.name, c.text);
        std::shared_ptr<ShaderFamily> family;
        const std::string printed = Printed([&] { family = Load(c.name, LOAD_DEFAULT); });
        EXPECT_EQ(family, nullptr) << c.name;
        EXPECT_THAT(printed, HasSubstr(c.error)) << c.name;
        EXPECT_THAT(printed, HasSubstr(std::string("Error: Failed to load shader family \"") + c.name + "\"")) << c.name;
    }
    // A failed chain leaves nothing cached and the next load is unharmed.
    Put("cycle/b.fam", R"({"shaderfamily": {}})");
    // cycle/a.fam is the path that failed in the loop, and only its root was rewritten since. The
    // load succeeds only if neither the failure nor the "being loaded" state was kept.
    auto a = Load("cycle/a.fam");
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->GetRoot(), nullptr);
    // A chain of distinct roots deeper than the limit ends.
    for (int i = 0; i < 40; ++i)
        Put("chain/" + std::to_string(i) + ".fam", R"({"shaderfamily": {"root": "./)" + std::to_string(i + 1) + R"(.fam"}})");
    // 0.fam to 39.fam exist and 40.fam does not. Expecting the nesting message, not one about a
    // missing file, shows that the limit stops the chain before its end.
    EXPECT_THAT(Printed([&] { EXPECT_EQ(Load("chain/0.fam"), nullptr); }), HasSubstr("Error: Shader family roots nest deeper"));
}

TEST_F(ShaderFamilyTest, AMemberNestedDeeperThanAFamilyNeedsIsRefusedWithoutRecursion)
{
    Put("plain.fam", R"({"shaderfamily": {"static": {"float": {"opaque": {}}}}})");
    // 200000 nested arrays. A reader, merge or destructor that calls itself once per level could
    // run out of stack here, so the test must end with an error line, not a crash.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // With a root (merged leaf by leaf) and without one.
    for (const std::string& name : {"rooted.fam", "alone.fam"})
    {
        SCOPED_TRACE(name);
        const std::string root = name == "rooted.fam" ? R"("root": "./plain.fam", )" : "";
        // The five closing braces match the document, "shaderfamily", "static", "float" and
        // "opaque".
        Put(name, R"({"shaderfamily": {)" + root + R"("static": {"float": {"opaque": {"x": )" + deep + "}}}}}");
        std::shared_ptr<ShaderFamily> family;
        const std::string printed = Printed([&] { family = Load(name, LOAD_DEFAULT); });
        EXPECT_EQ(family, nullptr);
        EXPECT_THAT(printed, HasSubstr("Error: Shader family \"" + name + "\" nests deeper than 64 levels"));
        // The member is 400000 characters long, so this bound also shows that the message does not
        // quote it.
        EXPECT_LT(printed.size(), 1000u);
    }
    // A parse error quotes a bounded excerpt of where it stopped.
    Put("unterminated.fam", R"({"shaderfamily": {"x": ")" + std::string(100000, 'a'));
    const std::string parse = Printed([&] { EXPECT_EQ(Load("unterminated.fam", LOAD_DEFAULT), nullptr); });
    EXPECT_THAT(parse, HasSubstr("Error: Shader family \"unterminated.fam\" is not JSON: [json.exception.parse_error"));
    EXPECT_LT(parse.size(), 1000u);
    // Nesting a family can use still loads.
    Put("fine.fam", R"({"shaderfamily": {"root": "./plain.fam", "static": {"float": {"opaque": {"x": )" + std::string(50, '[') +
                        std::string(50, ']') + "}}}}}");
    EXPECT_NE(Load("fine.fam"), nullptr);
}

TEST_F(ShaderFamilyTest, ScriptsLoadFamiliesWithAndWithoutFlags)
{
    Put("a.fam", R"({"shaderfamily": {"static": {"float": {"opaque": {"default": {"base": {"vertex": "m/v.vert"}}}}}}})");
    Lua::State L;
    Core::InitLuaBindings(L);
    // The script's own asserts do the checking and an empty result means that none failed. The
    // local a keeps the first family alive, so the second load can return the same object and the
    // unmanaged one must differ.
    EXPECT_EQ(Testing::LuaRun(L, R"(
        local a = LoadShaderFamily("a.fam")
        assert(a ~= nil and a.path:find("a.fam"))
        assert(LoadShaderFamily("a.fam", LOAD_QUIET) == a)
        assert(LoadShaderFamily("a.fam", LOAD_UNMANAGED) ~= a)
        assert(LoadShaderFamily("none.fam", LOAD_QUIET) == nil)
        assert(type(a:debug()) == "table")
        local b = ShaderFamilyClass.new()
        assert(b ~= nil)
    )"), "");
}

TEST_F(ShaderFamilyTest, HugePathsFailCleanly)
{
    // A name of 200000 characters, far beyond what file systems accept. Both loaders must return
    // null instead of letting an error from the path functions escape.
    const std::string huge = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(Load(huge), nullptr);
    EXPECT_EQ(LoadShaderModule(WString(huge), LOAD_QUIET), nullptr);
}
