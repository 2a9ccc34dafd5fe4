// Post effects: the ".fx" reader into the counterpart's records, sampler codes, the cache,
// reloading through Reset, and files that must fail without harm.
#include <gmock/gmock.h>

#include <bit>
#include <cstdint>

#include "Files/Paths.h"
#include "Files/TempFolder.h"
#include "Graphics/PostEffect.h"
#include "Graphics/Shader.h"
#include "Graphics/ShaderModule.h"
#include "Graphics/TextureTestSupport.h"
#include "LuaTestSupport.h"
#include "Render/RenderPostEffect.h"
#include "Render/RenderShader.h"
#include "Scripting/VirtualMachine.h"
#include "TextureFileTestSupport.h"

using namespace Korvelund;
using Korvelund::Testing::Printed;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace
{
    // Writes small JSON effect files and shader stubs into a temporary folder, loads them, and
    // compares the effect with the record it hands to the rendering side. The Effect helper wraps
    // a body in the outer object and loads it past the cache, because it rewrites one file name
    // again and again. Refused files are judged by a null result together with the captured
    // output. The later tests use the cache on purpose, to check sharing, reloading and loading
    // from scripts.
    class PostEffectTest : public KorvelundTest::TempFolderTest
    {
    protected:
        void SetUp() override
        {
            TempFolderTest::SetUp();
            // Subpasses name only fragment shaders; the reader pairs them with this vertex shader,
            // so it has to exist for an effect to load.
            Put("Shaders/PostEffects/PostEffect.vert", "void main(){}\n");
            Put("a.frag", "void main(){}\n");
            Put("ms.frag", "void main(){}\n");
        }
        std::shared_ptr<PostEffect> Effect(const std::string& body, int flags = LOAD_QUIET)
        {
            Put("e.fx", R"({"posteffect": )" + body + "}");
            // Without LOAD_UNMANAGED, a second call while an earlier effect is still alive could
            // return that one instead of reading the new text.
            return LoadPostEffect(u"e.fx", flags | LOAD_UNMANAGED);
        }
    };
}

TEST_F(PostEffectTest, TheReaderFillsTheRecordsWithTheirDefaults)
{
    // A parameter's place in the list is its slot, even when the entry is unusable: the string and
    // the bare 7 leave slots 3 and 4 at zero, and 2.5 still lands in slot 5.
    std::string parameters = R"([{"value": 1}, {"value": 1.0}, {"value": -1}, {"value": "x"}, 7, {"value": 2.5})";
    // Six entries are written already, so this fills slots 6 to 63.
    for (int i = 6; i < 64; ++i) parameters += R"(, {"value": 3.0})";
    // A 65th entry is beyond the 64 slots and is ignored.
    parameters += R"(, {"value": 9.0}])";
    // Values of the wrong kind fall back to defaults and do not fail the file: a fractional mip
    // level, a size with one number, a blend with three. The attachment 9 is out of range, but it
    // stands in fifth place, after the four that are read; "junk" is likewise a ninth sampler.
    auto e = Effect(R"({"parameters": )" + parameters + R"(, "deferIndirectLighting": true,
        "textures": [{"size": [0.5, 0.25], "miplevels": 3, "format": 37}, {"miplevels": 2.0, "format": -1, "size": [4]}, 7,
                     {}, {}],
        "subpasses": [
            {"shader": "a.frag", "blend": [1, 1], "mipLevel": 2, "colorattachments": [0, 1, 2, 3, 9],
             "samplers": ["PREVPASS", "NORMAL", "DEPTH", "METALLICROUGHNESS", "ALBEDO", "TRANSPARENCY", "ZPOSITION", 1, "junk"]},
            {"shader": {"float32": {"fragment": "a.frag", "fragmentMS": "ms.frag"}}, "samplers": ["TRANSPARENCY_NORMAL", "AVGLUMINANCE"],
             "blend": [1, 2, 3], "mipLevel": 1.5},
            {"shader": {"fragment": "a.frag"}}
        ]})");
    ASSERT_NE(e, nullptr);
    const auto& p = e->GetParameters();
    // Integers are stored as their bit pattern in the float slot, so 1 reads back as bits 1 and -1
    // as all bits set, while 1.0 is stored as a float.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p[0]), 1u);
    EXPECT_EQ(p[1], 1.0f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p[2]), 0xffffffffu);
    EXPECT_EQ(p[3], 0.0f);
    EXPECT_EQ(p[4], 0.0f);
    EXPECT_EQ(p[5], 2.5f);
    EXPECT_EQ(p[63], 3.0f);
    const auto& r = *e->GetRenderEffect();
    EXPECT_EQ(r.id, e->GetId());
    EXPECT_TRUE(r.deferindirectlighting);
    // Five entries give four textures, because the bare 7 is skipped. Later textures therefore
    // move down by one index.
    ASSERT_EQ(r.textures.size(), 4u);
    EXPECT_EQ(r.textures[0].size, Vec2(0.5f, 0.25f));
    EXPECT_EQ(r.textures[0].miplevels, 3);
    EXPECT_EQ(r.textures[0].format, 37);
    // The one-number size, the miplevels of 2.0 and the format -1 are each replaced by the
    // default.
    EXPECT_EQ(r.textures[1].size, Vec2(1, 1));
    EXPECT_EQ(r.textures[1].miplevels, 1);
    EXPECT_EQ(r.textures[1].format, 97);
    ASSERT_EQ(r.subpasses.size(), 3u);
    const auto& a = r.subpasses[0];
    EXPECT_THAT(a.blend, ElementsAre(1, 1));
    EXPECT_EQ(a.miplevel, 2);
    EXPECT_THAT(a.colorattachments, ElementsAre(0, 1, 2, 3));
    // Built-in inputs become negative codes, while a plain number stays an index into the effect's
    // textures.
    EXPECT_THAT(a.samplers, ElementsAre(-2, -3, -4, -5, -6, -7, -9, 1));
    ASSERT_NE(a.shaders[0], nullptr);
    // A shader given as a string fills only the first program slot; the second is for
    // "fragmentMS".
    EXPECT_EQ(a.shaders[1], nullptr);
    const auto& shaders = e->GetSubpassShaders();
    ASSERT_EQ(shaders.size(), 3u);
    // The effect keeps the shader, and the record points to that shader's rendering counterpart.
    EXPECT_EQ(shaders[0][0]->GetRenderShader(), a.shaders[0]);
    // The modules load with the effect's flags (unmanaged here).
    EXPECT_EQ(shaders[0][0]->GetModule(0)->GetPath(), RealPath(u"Shaders/PostEffects/PostEffect.vert"));
    // Stage 0 of a program is the vertex module and stage 4 the fragment module.
    EXPECT_EQ(shaders[0][0]->GetModule(4)->GetPath(), RealPath(u"a.frag"));
    const auto& b = r.subpasses[1];
    EXPECT_THAT(b.blend, ElementsAre(0, 0));
    EXPECT_EQ(b.miplevel, 0);
    EXPECT_THAT(b.colorattachments, ElementsAre(-1, -1, -1, -1));
    // Unused places hold -1. This is why a file may not give -1 as a sampler itself, as the next
    // test checks.
    EXPECT_THAT(b.samplers, ElementsAre(-8, -10, -1, -1, -1, -1, -1, -1));
    ASSERT_TRUE(b.shaders[0] && b.shaders[1]);
    EXPECT_EQ(shaders[1][1]->GetModule(4)->GetPath(), RealPath(u"ms.frag"));
    // An object without "float32" gives no programs.
    EXPECT_EQ(r.subpasses[2].shaders[0], nullptr);
    EXPECT_EQ(shaders[2][0], nullptr);
}

TEST_F(PostEffectTest, RefusedFilesFailWithTheirLine)
{
    struct Case
    {
        const char* body;
        const char* error;
    };
    // An index must be below the number of textures: 0 fails with none, 1 fails with one. Sampler
    // names are case-sensitive, so "depth" is unknown. Fractions and null are refused as indices,
    // not rounded or skipped, and "subpasses" must be an array.
    const Case cases[] = {
        {R"({"textures": [], "subpasses": [{"shader": "a.frag", "colorattachments": [0]}]})", "Error: Color attachment index out of range (0)"},
        {R"({"textures": [{}], "subpasses": [{"shader": "a.frag", "colorattachments": [-1]}]})", "Error: Color attachment index out of range (-1)"},
        {R"({"textures": [{}], "subpasses": [{"shader": "a.frag", "colorattachments": ["x"]}]})", "Error: Color attachment index out of range"},
        {R"({"textures": [{}], "subpasses": [{"shader": "a.frag", "samplers": [1]}]})", "Error: Sampler index out of range (1)"},
        {R"({"subpasses": [{"shader": "a.frag", "samplers": ["depth"]}]})", "Error: Unknown sampler \"depth\""},
        {R"({"textures": [{}, {}], "subpasses": [{"shader": "a.frag", "samplers": [-1]}]})", "Error: Sampler index out of range (-1)"},
        {R"({"textures": [{}, {}], "subpasses": [{"shader": "a.frag", "samplers": [1.5]}]})", "Error: Sampler index out of range (1.5)"},
        {R"({"textures": [{}, {}], "subpasses": [{"shader": "a.frag", "samplers": [null]}]})", "Error: Sampler index out of range (null)"},
        {R"({"subpasses": [{"blend": [1, 1]}]})", "Error: Post effect subpass has no \"shader\""},
        {R"({"subpasses": [{"shader": 3}]})", "Error: Post effect subpass has no \"shader\""},
        {R"({"subpasses": [4]})", "Error: Post effect subpass is not an object"},
        {R"({"subpasses": [{"shader": "missing.frag"}]})", "Error: Failed to load posteffect"},
        {R"({"subpasses": {"shader": "a.frag"}})", "Error: Failed to load posteffect"},
        {R"([1])", "Error: Failed to load posteffect"},
    };
    for (const auto& c : cases)
    {
        std::shared_ptr<PostEffect> e;
        // The errors must appear although the load is quiet.
        const std::string printed = Printed([&] { e = Effect(c.body); });
        EXPECT_EQ(e, nullptr) << c.body;
        EXPECT_THAT(printed, HasSubstr(c.error)) << c.body;
        // The general failure line with the file name has to follow whatever the specific cause
        // was.
        EXPECT_THAT(printed, HasSubstr("Error: Failed to load posteffect \"e.fx\".")) << c.body;
    }
    // Not JSON, and a top level that is not an object.
    for (const char* text : {"{", "[]", "", "{\"posteffect\": 1}"})
    {
        Put("bad.fx", text);
        EXPECT_EQ(LoadPostEffect(u"bad.fx", LOAD_QUIET), nullptr) << text;
    }
}

TEST_F(PostEffectTest, DeepEntriesAreRefusedAndErrorLinesQuoteABoundedExcerpt)
{
    // Valid JSON with 200000 nested arrays. Code that calls itself once per level could run out of
    // stack here, so the depth has to be limited before such an entry is walked or printed.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // Flat but about 200000 characters long, so it passes the depth limit and tests the length of
    // the quoted excerpt.
    std::string wide = "[7";
    for (int i = 0; i < 100000; ++i) wide += ",7";
    wide += "]";
    struct Case
    {
        std::string body, error;
    };
    const Case cases[] = {
        {R"({"textures": [{}], "subpasses": [{"shader": "a.frag", "colorattachments": [)" + deep + "]}]}",
         "Error: Post effect \"e.fx\" nests deeper than 64 levels"},
        {R"({"textures": [{}], "subpasses": [{"shader": "a.frag", "samplers": [)" + deep + "]}]}",
         "Error: Post effect \"e.fx\" nests deeper than 64 levels"},
        {R"({"textures": [{}], "subpasses": [{"shader": "a.frag", "colorattachments": [)" + wide + "]}]}",
         "Error: Color attachment index out of range ([7,7,7,"},
        {R"({"textures": [{}], "subpasses": [{"shader": "a.frag", "samplers": [[)" + wide + "]]}]}",
         "Error: Sampler index out of range ([[7,7,7,"},
        {R"({"subpasses": [{"shader": "a.frag", "samplers": [")" + std::string(100000, 's') + R"("]}]})",
         "Error: Unknown sampler \"sss"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.error);
        std::shared_ptr<PostEffect> e;
        const std::string printed = Printed([&] { e = Effect(c.body, LOAD_DEFAULT); });
        EXPECT_EQ(e, nullptr);
        EXPECT_THAT(printed, HasSubstr(c.error));
        // The offending entries have 100000 characters or more; output this short proves that the
        // quote was cut.
        EXPECT_LT(printed.size(), 1000u);
    }
}

TEST_F(PostEffectTest, OnePathGivesOneEffectAndReloadStartsAfresh)
{
    Put("blur.fx", R"({"posteffect": {"textures": [{}], "parameters": [{"value": 2.0}],
        "subpasses": [{"shader": "a.frag", "colorattachments": [0]}]}})");
    std::string printed;
    std::shared_ptr<PostEffect> e;
    printed = Printed([&] { e = LoadPostEffect(u"blur.fx", LOAD_QUIET); });
    // Quiet loading still prints this line, and nothing else on success.
    EXPECT_EQ(printed, "Loading posteffect \"blur.fx\"\n");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(LoadPostEffect(u"blur.fx"), e);
    // Another spelling of the path must reach the same cached effect.
    EXPECT_EQ(LoadPostEffect(u"./blur.fx"), e);
    EXPECT_EQ(Printed([&] { EXPECT_EQ(LoadPostEffect(u"none.fx", LOAD_QUIET), nullptr); }),
              "Loading posteffect \"none.fx\"\nError: Failed to load posteffect \"none.fx\".\n");
    // An empty path gives null.
    EXPECT_EQ(LoadPostEffect(WString()), nullptr);

    // Created before Reload, so that the release issued during it is recorded.
    Testing::RecordedCommands commands;
    // Held by value: Reload puts a new record in the effect, and a reference would follow it to
    // the new one.
    const auto held = e->GetRenderEffect();
    const int id = e->GetId();
    ASSERT_TRUE(e->Reload(LOAD_QUIET));
    const auto& fresh = e->GetRenderEffect();
    EXPECT_NE(fresh, held);
    EXPECT_GT(e->GetId(), id);
    EXPECT_EQ(fresh->id, e->GetId());
    // One texture, not two: the old lists must be gone before the file is read again, or the
    // entries would pile up.
    EXPECT_EQ(fresh->textures.size(), 1u);
    EXPECT_EQ(fresh->subpasses.size(), 1u);
    EXPECT_EQ(e->GetSubpassShaders().size(), 1u);
    EXPECT_EQ(e->GetParameters()[0], 2.0f);
    // The counterpart the rendering side may hold keeps what it had and is released there.
    EXPECT_EQ(held->textures.size(), 1u);
    EXPECT_EQ(held->subpasses.size(), 1u);
    // The release goes to the old record and carries the old id, which was saved before the
    // reload.
    EXPECT_THAT(commands.Take(held.get()), ElementsAre("RenderPostEffect::Release(" + std::to_string(id) + ")"));
    // Effects cannot be copied; the attempt throws.
    EXPECT_THROW(e->Copy(), std::exception);
    // Two effects never share an id.
    auto other = LoadPostEffect(u"blur.fx", LOAD_UNMANAGED | LOAD_QUIET);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->GetId(), e->GetId());
}

TEST_F(PostEffectTest, ScriptsLoadEffectsWithAndWithoutFlags)
{
    Put("a.fx", R"({"posteffect": {"subpasses": [{"shader": "a.frag"}]}})");
    Lua::State L;
    Core::InitLuaBindings(L);
    // Comparing with == shows that scripts get the same cached object, while LOAD_UNMANAGED gives
    // another. A missing file is nil, not a script error. Scripts can also attach fields of their
    // own, such as strength, and create an empty effect with new().
    EXPECT_EQ(Testing::LuaRun(L, R"(
        local a = LoadPostEffect("a.fx")
        assert(a ~= nil and a.path:find("a.fx"))
        assert(LoadPostEffect("a.fx", LOAD_QUIET) == a)
        assert(LoadPostEffect("a.fx", LOAD_UNMANAGED) ~= a)
        assert(LoadPostEffect("none.fx", LOAD_QUIET) == nil)
        a.strength = 3
        assert(a.strength == 3)
        local b = PostEffectClass.new()
        assert(b ~= nil)
    )"), "");
}
