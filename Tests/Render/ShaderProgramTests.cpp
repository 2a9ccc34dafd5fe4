// Programs and modules on the driver: every shipped program links, failures are reported with
// the file and line they come from and leave the program unused, the "MaterialBlock" size is
// checked, uniforms set by name reach the program, SPIR-V modules link and are reflected.
#include <gmock/gmock.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

#include "Graphics/Codecs/BlockDecoders.h"
#include "Graphics/Mesh.h"
#include "Graphics/PostEffect.h"
#include "Graphics/TextureFormat.h"
#include "Graphics/ShaderFamily.h"
#include "Math/Mat3.h"
#include "Math/Mat4.h"
#include "Math/Vec2.h"
#include "Math/Vec3.h"
#include "Math/Vec4.h"
#include "Math/iVec2.h"
#include "Math/iVec4.h"
#include "Render/Device.h"
#include "Render/RenderTexture.h"
#include "Render/RenderMesh.h"
#include "Render/RenderPostEffect.h"
#include "Render/RenderShaderFamily.h"
#include "Render/RenderShaderModule.h"
#include "ShaderTestSupport.h"

using namespace KorvelundTest;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace
{
    // Looks for "Error" anywhere in a line and in this spelling, so the text of a driver's message
    // counts as well as the engine's own "Error:" prefix.
    bool AnyError(const std::vector<std::string>& lines)
    {
        for (auto& l : lines)
            if (l.find("Error") != std::string::npos) return true;
        return false;
    }

    // Sixteen floats hold the largest float uniform, a mat4, and four integers an ivec4 or uvec4.
    // Both start at zero, which is also what an unknown name leaves.
    struct Readback
    {
        std::array<float, 16> floats{};
        std::array<std::int32_t, 4> ints{};
    };

    // To be called on the rendering thread, as it asks the active device; the tests wrap it in
    // Ask. A name without a location fails the test but does not stop it, and the zeros are
    // returned.
    Readback Read(const std::shared_ptr<Render::RenderShader>& s, const std::string& name)
    {
        Readback r;
        const int location = s->GetUniformLocation(name);
        EXPECT_GE(location, 0) << name;
        if (location >= 0) Render::RenderingThreadManager::ActiveDevice()->ReadUniform(*s, location, r.floats, r.ints);
        return r;
    }
}

TEST_F(ShaderTest, EveryProgramOfEveryShippedFamilyAndEffectCompilesAndLinks)
{
    ASSERT_TRUE(GLStarted());
    // These vectors keep the families and effects alive while the rendering thread walks them. The
    // command below may take them by reference because Ask waits for its answer.
    std::vector<std::shared_ptr<ShaderFamily>> families;
    for (const char* path : {"Shaders/PBR.fam", "Shaders/unlit.fam", "Shaders/2D.fam"})
    {
        families.push_back(LoadShaderFamily(WString(path)));
        ASSERT_TRUE(families.back()) << path;
    }
    std::vector<std::shared_ptr<PostEffect>> effects;
    for (const char* path : {"Effects/Blur.fx", "Effects/Refraction.fx"})
    {
        effects.push_back(LoadPostEffect(WString(path)));
        ASSERT_TRUE(effects.back()) << path;
    }
    struct Count
    {
        int programs = 0, linked = 0;
        std::vector<std::string> failed;
    };
    const Count c = Ask<Count>([&families, &effects] {
        Count out;
        // The same program can sit in several slots of a table. Each pointer is linked once, so
        // both counts are of distinct programs; empty slots are passed over.
        std::set<Render::RenderShader*> seen;
        auto link = [&](const std::shared_ptr<Render::RenderShader>& p) {
            if (!p || !seen.insert(p.get()).second) return;
            ++out.programs;
            if (p->Link())
                ++out.linked;
            else
                out.failed.push_back(p->modules[4] ? std::string(p->modules[4]->path.ToUtf8String()) : "?");
        };
        for (auto& f : families)
            for (auto& table : f->GetRenderFamily()->programs)
                for (auto& half : table)
                    for (auto& entry : half)
                        for (auto& p : entry) link(p);
        for (auto& e : effects)
            for (auto& pass : e->GetRenderEffect()->subpasses)
                for (auto& p : pass.shaders) link(p);
        return out;
    });
    // Guards the next check: with empty tables both counts would be 0 and therefore equal.
    EXPECT_GT(c.programs, 50);
    EXPECT_EQ(c.linked, c.programs) << ::testing::PrintToString(c.failed);
    EXPECT_FALSE(AnyError(Posted())) << ::testing::PrintToString(Printed());
}

TEST_F(ShaderTest, ACompileErrorNamesTheIncludedFileAndLineAndTheProgramIsNotUsed)
{
    ASSERT_TRUE(GLStarted());
    Put("Broken/Inc.glsl", "// one\n// two\nfloat broken() { return undefinedname; }\n");
    auto s = Fragment("Broken/Broken.frag", "#include \"Inc.glsl\"\nlayout(location = 0) out vec4 FragColor;\n"
                                            "void main() { FragColor = vec4(broken()); }\n");
    EXPECT_FALSE(Link(s));
    auto& lines = Posted();
    EXPECT_THAT(lines, Contains(AllOf(StartsWith("Error: Failed to compile \""), HasSubstr("Broken.frag\""))));
    // The driver's line of the included file, third line, by its file name.
    EXPECT_THAT(lines, Contains(AllOf(HasSubstr("Inc.glsl:3"), HasSubstr("undefinedname"))))
        << ::testing::PrintToString(lines);
    // Failed for good: the next use neither links nor reports again.
    Printed().clear();
    EXPECT_FALSE(Link(s));
    EXPECT_FALSE(AnyError(Posted()));
    // The two flags together tell a program that failed from one that was not linked yet, for
    // which linkfailed would be false.
    EXPECT_TRUE(Ask<bool>([s] { return s->linkfailed && !s->linked; }));
}

TEST_F(ShaderTest, ALinkFailureGivesAnErrorLineWithTheModulePaths)
{
    ASSERT_TRUE(GLStarted());
    // Compiles, but a program needs a main function.
    auto s = Fragment("NoMain.frag", "layout(location = 0) out vec4 FragColor;\nvoid helper() { FragColor = vec4(1); }\n");
    EXPECT_FALSE(Link(s));
    auto& lines = Posted();
    // The report is one fixed line with the path of each stage's module on lines beside it: the
    // fragment module made here and the vertex module that Fragment pairs it with.
    EXPECT_THAT(lines, Contains(std::string("Error: Failed to link shader:")));
    EXPECT_THAT(lines, Contains(HasSubstr("NoMain.frag")));
    EXPECT_THAT(lines, Contains(HasSubstr("PostEffect.vert")));
    // Setters on the failed program do nothing.
    OnRenderThread([s] { s->SetUniform("FragColor", 1.0f); });
}

TEST_F(ShaderTest, OnlyAMaterialBlockOfTheEngineSizeLinks)
{
    ASSERT_TRUE(GLStarted());
    struct Case
    {
        const char* block;
        const char* use;
        int size;
    };
    // Sizes by the std140 rules: 14 vec4 are 14 * 16 = 224 bytes. A mat3 takes three columns of
    // 16, so 48 + 11 * 16 = 224 as well. A vec4 and a float end at byte 20, which is reported
    // without rounding up to 32, and four mat4 take 4 * 64 = 256.
    const Case cases[] = {
        {"vec4 v[14];", "material.v[13]", 224},
        // A mat3 counts 48 bytes; no padding is added.
        {"mat3 m; vec4 v[11];", "vec4(material.m[0], 1) + material.v[10]", 224},
        {"vec4 colour; float x;", "material.colour * material.x", 20},
        {"mat4 m[4];", "material.m[3][0]", 256},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.block);
        // Each case writes a file of its own, Block0.frag to Block3.frag, so no case gets the
        // module of another.
        auto s = Fragment("Block" + std::to_string(n++) + ".frag",
                          std::string("layout(std140, binding = 0) uniform MaterialBlock { ") + c.block +
                              " } material;\nlayout(location = 0) out vec4 FragColor;\nvoid main() { FragColor = " +
                              c.use + "; }\n");
        // Cleared for each case, so that the size message looked for below cannot be that of an
        // earlier one.
        Printed().clear();
        const bool ok = Link(s);
        EXPECT_EQ(ok, c.size == 224);
        // The size can be asked of a refused program too: the program object exists and the block
        // is read from it. A negative last argument answers -1 even though the block is there.
        EXPECT_EQ(Ask<int>([s] { return s->GetUniformBlockSize("MaterialBlock", 0); }), c.size);
        EXPECT_EQ(Ask<int>([s] { return s->GetUniformBlockSize("MaterialBlock", -1); }), -1);
        if (!ok)
        {
            EXPECT_THAT(Posted(), Contains("Error: Material data structure in shader (" + std::to_string(c.size) +
                                           ") does not match engine structure size (224)"));
            // Refused for good.
            EXPECT_FALSE(Link(s));
        }
    }
    // No block at all links, and a negative block argument answers -1.
    auto plain = Fragment("Plain.frag", "layout(location = 0) out vec4 FragColor;\nvoid main() { FragColor = vec4(1); }\n");
    EXPECT_TRUE(Link(plain));
    EXPECT_EQ(Ask<int>([plain] { return plain->GetUniformBlockSize("MaterialBlock", 0); }), -1);
}

TEST_F(ShaderTest, UniformsSetByNameReachTheProgram)
{
    ASSERT_TRUE(GLStarted());
    // Each uniform goes into the output colour. A linker may drop one that does not, and then it
    // has no location and Read reports it.
    auto s = Fragment("Uniforms.frag", R"(
uniform float F; uniform vec2 V2; uniform vec3 V3; uniform vec4 V4; uniform mat3 M3; uniform mat4 M4;
uniform int I; uniform uint U; uniform ivec2 I2; uniform ivec3 I3; uniform ivec4 I4;
uniform uvec2 U2; uniform uvec3 U3; uniform uvec4 U4;
uniform int IFromFloat; uniform uint UFromFloat; uniform float FFromInt; uniform vec4 VFromIVec4;
layout(location = 0) out vec4 FragColor;
void main()
{
    FragColor = vec4(F) + vec4(V2, V3.x, 0) + V4 + vec4(M3[0], 0) + M4[1] + vec4(float(I) + float(U)) +
        vec4(I2, I3.x, I4.w) + vec4(U2, U3.y, U4.z) + vec4(float(IFromFloat) + float(UFromFloat) + FFromInt) + VFromIVec4;
}
)");
    // Before the first link a by-name set finds nothing.
    OnRenderThread([s] { s->SetUniform("F", 9.0f); });
    ASSERT_TRUE(Link(s));
    // The 9.0 set before the link was not kept for later: the uniform still has the zero that
    // linking gives it.
    EXPECT_EQ(Ask<float>([s] { return Read(s, "F").floats[0]; }), 0.0f);

    OnRenderThread([s] {
        s->SetUniform("F", 0.5f);
        s->SetUniform("V2", Vec2(1, 2));
        s->SetUniform("V3", Vec3(3, 4, 5));
        s->SetUniform("V4", Vec4(6, 7, 8, 9));
        // The matrices are built from columns, as GLSL stores them, so they read back as 1 to 9
        // and 1 to 16 in the order written here.
        s->SetUniform("M3", Mat3(Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(7, 8, 9)));
        s->SetUniform("M4", Mat4(Vec4(1, 2, 3, 4), Vec4(5, 6, 7, 8), Vec4(9, 10, 11, 12), Vec4(13, 14, 15, 16)));
        s->SetUniform("I", -7);
        s->SetUniform("U", 9u);
        s->SetUniform("I2", iVec2(-1, 2));
        s->SetUniform("I3", iVec3(3, -4, 5));
        s->SetUniform("I4", iVec4(6, 7, -8, 9));
        s->SetUniform("U2", std::array<std::uint32_t, 2>{1, 2});
        s->SetUniform("U3", std::array<std::uint32_t, 3>{3, 4, 5});
        s->SetUniform("U4", std::array<std::uint32_t, 4>{6, 7, 8, 4000000000u});
        // The setter converts to the type the shader declares. A float for an int uniform is
        // rounded to nearest, so 2.6 arrives as 3 where cutting off would give 2.
        s->SetUniform("IFromFloat", 2.6f);
        // A negative float for an unsigned uniform arrives as 0 instead of wrapping round.
        s->SetUniform("UFromFloat", -1.5f);
        // Integers for float uniforms are converted by value, one or four components alike; their
        // bits are not copied.
        s->SetUniform("FFromInt", 5);
        s->SetUniform("VFromIVec4", iVec4(1, -2, 3, -4));
        // Types the setter does not take change nothing.
        s->SetUniform("F", Vec2(100, 100));
        // The number of components must match too: two values for a uvec3 are ignored, and U3
        // keeps 3, 4, 5.
        s->SetUniform("U3", std::array<std::uint32_t, 2>{100, 100});
    });
    // An entry fills one of the two lists, according to the uniform's type. The empty list makes
    // its loop below run zero times, so the other half of the readback goes unchecked.
    struct Expect
    {
        const char* name;
        std::vector<float> floats;
        std::vector<std::int64_t> ints;
    };
    // Unsigned values come back in signed 32-bit integers. For U4's last component the cast turns
    // 4000000000 into 4000000000 - 4294967296 = -294967296, the same bits.
    const std::vector<Expect> expected = {
        {"F", {0.5f}, {}},
        {"V2", {1, 2}, {}},
        {"V3", {3, 4, 5}, {}},
        {"V4", {6, 7, 8, 9}, {}},
        {"M3", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
        {"M4", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {}},
        {"I", {}, {-7}},
        {"U", {}, {9}},
        {"I2", {}, {-1, 2}},
        {"I3", {}, {3, -4, 5}},
        {"I4", {}, {6, 7, -8, 9}},
        {"U2", {}, {1, 2}},
        {"U3", {}, {3, 4, 5}},
        {"U4", {}, {6, 7, 8, std::int32_t(4000000000u)}},
        {"IFromFloat", {}, {3}},
        {"UFromFloat", {}, {0}},
        {"FFromInt", {5}, {}},
        {"VFromIVec4", {1, -2, 3, -4}, {}},
    };
    for (const Expect& e : expected)
    {
        SCOPED_TRACE(e.name);
        const Readback r = Ask<Readback>([s, name = std::string(e.name)] { return Read(s, name); });
        for (std::size_t i = 0; i < e.floats.size(); ++i) EXPECT_EQ(r.floats[i], e.floats[i]) << i;
        for (std::size_t i = 0; i < e.ints.size(); ++i) EXPECT_EQ(r.ints[i], e.ints[i]) << i;
    }
    EXPECT_FALSE(AnyError(Posted())) << ::testing::PrintToString(Printed());
}

TEST_F(ShaderTest, NewDataInAModuleRelinksEveryProgramThatStillUsesIt)
{
    ASSERT_TRUE(GLStarted());
    Put("Shared.frag", "#version 450\nlayout(location = 0) out vec4 FragColor;\nvoid main() { FragColor = vec4(1); }\n");
    Put("Other.frag", "#version 450\nlayout(location = 0) out vec4 FragColor;\nvoid main() { FragColor = vec4(0); }\n");
    // Three programs over one path. The test relies on their holding the same render module, which
    // the load a few lines below fetches once more.
    auto a = Program("Shaders/PostEffects/PostEffect.vert", "Shared.frag");
    auto b = Program("Shaders/PostEffects/PostEffect.vert", "Shared.frag");
    auto c = Program("Shaders/PostEffects/PostEffect.vert", "Shared.frag");
    auto other = LoadShaderModule(u"Other.frag");
    auto shared = LoadShaderModule(u"Shared.frag")->GetRenderModule();
    ASSERT_TRUE(Link(a) && Link(b) && Link(c));
    // c leaves the shared module before it changes.
    OnRenderThread([c, o = other->GetRenderModule()] { c->SetModule(o, 4); });
    // With its new fragment module c has to be linked again. From here on it must not be touched
    // by what happens to the shared one.
    ASSERT_TRUE(Link(c));
    const auto before = Ask<std::uint32_t>([shared] { return shared->shader; });
    // Compiled once: linking again keeps the shader object.
    EXPECT_TRUE(Ask<bool>([shared] { return shared->Compile(); }));
    EXPECT_EQ(Ask<std::uint32_t>([shared] { return shared->shader; }), before);

    // The GL name of the program before the change, to see later that the relink took a new one
    // and left this one as it was.
    const auto olda = Ask<std::uint32_t>([a] { return a->program; });
    OnRenderThread([shared] {
        auto text = CreateBuffer(0);
        const std::string glsl = "#version 450\nlayout(location = 0) out vec4 FragColor;\nvoid main() { FragColor = vec4(0.5); }\n";
        // One byte more than the text, so that the terminating zero is copied along.
        text->Resize(glsl.size() + 1);
        std::memcpy(text->Data(), glsl.c_str(), glsl.size() + 1);
        shared->SetData(text, 4);
    });
    // The initial values are the opposite of what is expected, so an answer that was not filled in
    // cannot pass.
    struct States
    {
        bool a = true, b = true, c = false;
    };
    // SetData drops the linked flag of the programs that still use the module, at once and without
    // linking them. The next Link does the work.
    const States st = Ask<States>([a, b, c] { return States{a->linked, b->linked, c->linked}; });
    EXPECT_FALSE(st.a);
    EXPECT_FALSE(st.b);
    EXPECT_TRUE(st.c);
    EXPECT_TRUE(Link(a) && Link(b));
    const auto after = Ask<std::uint32_t>([shared] { return shared->shader; });
    // The changed text is compiled into a new shader object. The old name must not be reused while
    // an old program may still hold it.
    EXPECT_NE(after, before);
    // The new text links into a fresh program object; the one that drew is left linked.
    EXPECT_NE(Ask<std::uint32_t>([a] { return a->program; }), olda);
    // The old program object must still exist and still count as linked.
    EXPECT_TRUE(Ask<bool>([olda] {
        GLint status = 0;
        if (glIsProgram(olda)) glGetProgramiv(olda, GL_LINK_STATUS, &status);
        return status == GL_TRUE;
    }));
    // The old shader object may be in any of three states: waiting in the manager's release list,
    // already gone, or marked as deleted while an old program keeps it attached. In the last state
    // glIsShader still says yes, so the delete status decides. The list is shared, hence the lock.
    EXPECT_TRUE(Ask<bool>([before] {
        auto* m = Render::RenderingThreadManager::Instance();
        std::lock_guard guard(m->deletionlock);
        if (std::find(m->releaseshaders.begin(), m->releaseshaders.end(), before) != m->releaseshaders.end()) return true;
        if (!glIsShader(before)) return true;
        // Deleted, and kept by the driver only while the program that drew holds it.
        GLint deleted = GL_FALSE;
        glGetShaderiv(before, GL_DELETE_STATUS, &deleted);
        return deleted == GL_TRUE;
    }));
}

TEST_F(ShaderTest, SpirvModulesArriveByteForByteLinkAndAreReflected)
{
    ASSERT_TRUE(GLStarted());
    if (!SpirvFixtures()) GTEST_SKIP() << "the driver takes no SPIR-V";
    auto fragment = LoadShaderModule(u"blur.frag.spv");
    auto vertex = LoadShaderModule(u"PostEffect.vert.spv");
    ASSERT_TRUE(fragment && vertex);
    // Opened in binary mode, so that the comparison sees the file's exact bytes. A terminating
    // zero appended to the module's data, as text modules have, would show up as a difference in
    // length.
    std::ifstream in(root / "blur.frag.spv", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    // The defaults 99 and -1 differ from the expected 0 and 4, so a member that was not filled in
    // fails its check.
    struct Arrived
    {
        std::string bytes;
        std::size_t sources = 99;
        int stage = -1;
    };
    const Arrived got = Ask<Arrived>([m = fragment->GetRenderModule()] {
        Arrived a;
        if (m->data) a.bytes.assign(reinterpret_cast<const char*>(m->data->Data()), std::size_t(m->data->GetSize()));
        a.sources = m->sourcefiles.size();
        a.stage = m->stage;
        return a;
    });
    EXPECT_EQ(got.bytes, file);
    EXPECT_EQ(got.sources, 0u);
    EXPECT_EQ(got.stage, 4);

    // Module slots are numbered by stage: 0 is the vertex module, 4 the fragment module and, in
    // the compute test further down, 5 the compute module.
    auto shader = CreateShader();
    shader->SetModule(vertex, 0);
    shader->SetModule(fragment, 4);
    auto s = shader->GetRenderShader();
    ASSERT_TRUE(Link(s)) << ::testing::PrintToString(Posted());
    struct Table
    {
        int tint = -1, viewport = -1, flags = -1, unused = -1;
        std::uint32_t tinttype = 0, viewporttype = 0, flagstype = 0;
    };
    // A location is also the index into the program's uniforms array, which is how the type is
    // found. A name that is not found gives -1 and must not be used as an index.
    const Table t = Ask<Table>([s] {
        Table r;
        r.tint = s->GetUniformLocation("Tint");
        r.viewport = s->GetUniformLocation("DrawViewport");
        r.flags = s->GetUniformLocation("Flags");
        r.unused = s->GetUniformLocation("Unused");
        if (r.tint >= 0) r.tinttype = s->uniforms[std::size_t(r.tint)].type;
        if (r.viewport >= 0) r.viewporttype = s->uniforms[std::size_t(r.viewport)].type;
        if (r.flags >= 0) r.flagstype = s->uniforms[std::size_t(r.flags)].type;
        return r;
    });
    // The location and the type come from the module's reflected data. The type is compared too,
    // because the setter converts by it.
    EXPECT_EQ(t.tint, 2);
    EXPECT_EQ(t.tinttype, Render::UniformType::FloatVec4);
    EXPECT_EQ(t.viewport, 1);
    EXPECT_EQ(t.viewporttype, Render::UniformType::IntVec4);
    EXPECT_EQ(t.flags, 6);
    EXPECT_EQ(t.flagstype, Render::UniformType::UnsignedInt);
    // A mat3 gets no record.
    EXPECT_EQ(t.unused, -1);
    OnRenderThread([s] { s->SetUniform("Tint", Vec4(0.25f, 0.5f, 0.75f, 1.0f)); });
    // Setting by name works for a SPIR-V program as for a GLSL one: the value goes in by the
    // reflected name and is read back from the driver.
    const Readback r = Ask<Readback>([s] { return Read(s, "Tint"); });
    EXPECT_EQ(r.floats[0], 0.25f);
    EXPECT_EQ(r.floats[2], 0.75f);

    // One program never mixes SPIR-V and GLSL stages.
    auto mixed = CreateShader();
    mixed->SetModule(LoadShaderModule(u"Shaders/PostEffects/PostEffect.vert"), 0);
    mixed->SetModule(fragment, 4);
    programs.push_back(mixed);
    Printed().clear();
    // Both modules are valid and the fragment one has just been linked with a SPIR-V vertex
    // module, so the mix is the one reason for the refusal.
    EXPECT_FALSE(Link(mixed->GetRenderShader()));
    EXPECT_THAT(Posted(), Contains(std::string("Error: Failed to link shader:")));
    programs.push_back(shader);
}

TEST_F(ShaderTest, ModulesTheDriverCannotReadFailWithAnErrorLine)
{
    ASSERT_TRUE(GLStarted());
    // The SPIR-V magic number followed by nonsense, and a module of a single 0 byte.
    Put("Garbage.frag.spv", std::string("\x03\x02\x23\x07", 4) + std::string(60, '\x5a'));
    Put("Empty.frag", "");
    auto shader = CreateShader();
    shader->SetModule(LoadShaderModule(u"Shaders/PostEffects/PostEffect.vert"), 0);
    shader->SetModule(LoadShaderModule(u"Garbage.frag.spv"), 4);
    programs.push_back(shader);
    // A vertex module that is good on its own is paired with the bad fragment module, so the
    // failure can only come from the latter.
    EXPECT_FALSE(Link(shader->GetRenderShader()));
    auto empty = Program("Shaders/PostEffects/PostEffect.vert", "Empty.frag");
    EXPECT_FALSE(Link(empty));
    auto& lines = Posted();
    // Both are reported as compile failures with the module's own file name, not as link failures.
    EXPECT_THAT(lines, Contains(AllOf(StartsWith("Error: Failed to compile"), HasSubstr("Garbage.frag.spv"))));
    EXPECT_THAT(lines, Contains(AllOf(StartsWith("Error: Failed to compile"), HasSubstr("Empty.frag"))));
}

TEST_F(ShaderTest, BlockTexturesDrawnByTheRectangleProgramEqualTheEngineDecoding)
{
    ASSERT_TRUE(GLStarted());
    // The entry rectangles are drawn with: bound textures ("dynamic"), opaque, "base".
    auto program = FamilyProgram(u"Shaders/2D.fam", 1, 1);
    ASSERT_TRUE(program);
    // Sixteen pixels a side give 4 * 4 blocks of 4 * 4 texels, with one texel for each framebuffer
    // pixel.
    constexpr int N = 16;
    // The unit square, its texture coordinates its corners.
    auto corner = [](float x, float y) { return Vertex(Vec3(x, y, 0.0f), Vec3(0.0f, 0.0f, 1.0f), Vec2(x, y), 1.0f); };
    // Two triangles, 0 1 2 and 0 2 3, share the diagonal. The position doubles as the texture
    // coordinate, so a pixel centre falls on a texel centre and filtering mixes in no neighbour.
    auto square = CreateMesh(MESH_TRIANGLES, {corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1)}, {0, 1, 2, 0, 2, 3});
    ASSERT_TRUE(square);
    Step(2);
    for (int format : {TEXTURE_BC1, TEXTURE_BC7})
    {
        SCOPED_TRACE(format);
        auto blocks = Pattern(N, N, format, 11);
        if (format == TEXTURE_BC7)
            // Mode 6 blocks (bit 6 set first): any payload is a valid block.
            for (std::uint64_t i = 0; i < blocks->pixels->GetSize(); i += 16) blocks->pixels->Data()[i] = 0x40;
        // The engine's decoder writes RGBA at 4 bytes a texel, 16 * 16 * 4 = 1024 bytes.
        std::vector<std::uint8_t> decoded(std::size_t(N * N * 4));
        const std::span<const std::uint8_t> data(blocks->pixels->Data(), std::size_t(blocks->pixels->GetSize()));
        // The two decoders take their arguments in different orders: the BC1 one takes the size,
        // the input and then the output, the BC7 one the output, the input and then the size.
        ASSERT_TRUE(format == TEXTURE_BC1 ? Codecs::DecompressImageBC1(N, N, data, decoded) : Codecs::bc7_decompress_image(decoded, data, N, N));
        auto texture = Upload(blocks);
        auto target = std::make_shared<Render::RenderTexture>();
        auto buffer = std::make_shared<Render::RenderBuffer>();
        Queue([target, buffer] {
            target->Initialize(1, TEXTURE_RGBA, N, N, 1, 0, false, 0, 0, -1);
            buffer->Initialize(TEXTURE_RGBA, N, N, 1, 0, false, 0, false, 1, 0, false);
            buffer->SetColorAttachment(target, 0, 0, 0);
        });
        // The whole draw is one command, so no frame can change the bindings and the state between
        // its calls. BindBuffers comes first, as the draw takes its indices and vertices from the
        // bound buffers.
        auto drawn = Ask<std::shared_ptr<Pixmap>>([program, texture, buffer, rm = square->GetRenderMesh()] {
            Render::RenderingThreadManager::Instance()->BindBuffers();
            glBindFramebuffer(GL_FRAMEBUFFER, buffer->GetFramebuffer());
            glViewport(0, 0, N, N);
            // Blending would mix the colour with the old contents, and the depth test or culling
            // could drop the triangles. The comparison needs the shader's output as it is written.
            glDisable(GL_BLEND);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_CULL_FACE);
            // A material's slot 0 is unit 16.
            glBindTextureUnit(16, texture->texture);
            // With no sampler object on the unit, the texture's own sampling parameters apply.
            glBindSampler(16, 0);
            glUseProgram(program->program);
            program->SetUniform("RenderFlags", 1u);
            program->SetUniform("DrawViewport", iVec4(0, 0, N, N));
            // The unit square scaled to the viewport, white.
            program->SetUniform("matrix", Mat4(Vec4(N, 0, 0, 1), Vec4(0, N, 0, 1), Vec4(0, 0, 1, 1), Vec4(0, 0, 0, 1)));
            // The index offset is given in bytes, so the mesh's base is multiplied by 4, the size
            // of an index. The vertex base is added to each index, which lets the mesh's indices 0
            // to 3 reach its own vertices in the bound buffer.
            glDrawElementsBaseVertex(GL_TRIANGLES, rm->indexcount, GL_UNSIGNED_INT,
                                     reinterpret_cast<const void*>(std::uintptr_t(rm->indexbase) * 4), rm->vertexbase);
            glUseProgram(0);
            glBindTextureUnit(16, 0);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            return buffer->GetPixmap(0);
        });
        ASSERT_TRUE(drawn);
        // Keeps the largest difference over all texels and channels, so that a failure tells how
        // far off the drawing is.
        int worst = 0;
        // Rectangles grow downwards: the texture's first row is the framebuffer's top row. The
        // colour is written premultiplied.
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
                for (int c = 0; c < (format == TEXTURE_BC1 ? 3 : 4); ++c)
                {
                    // The rows are flipped: texture row 0 is compared with framebuffer row 15, row
                    // 15 with row 0.
                    const int got = drawn->pixels->Data()[((N - 1 - y) * N + x) * 4 + c];
                    const std::uint8_t* texel = &decoded[std::size_t((y * N + x) * 4)];
                    // Colour is expected multiplied by alpha, so a channel of 200 at alpha 128
                    // becomes 200 * 128 / 255 = 100.4, rounded to 100. Alpha itself is not
                    // multiplied. It is compared for BC7 only, though for BC1 the decoded alpha
                    // still scales the colour.
                    const int want = c == 3 ? texel[3] : int(std::lround(texel[c] * texel[3] / 255.0));
                    worst = std::max(worst, std::abs(got - want));
                }
        // One step of tolerance covers the rounding differences between the driver's arithmetic
        // and the decoder's.
        EXPECT_LE(worst, 1);
    }
    EXPECT_FALSE(AnyError(Posted())) << ::testing::PrintToString(Printed());
}

// Needs no display or driver: the modules are empty objects, and what counts is whether a program
// has something at stage 4, the fragment stage. The last argument of SetShader and GetShader is
// the slot within a group.
TEST(RenderShaderFamilyTest, AProgramWithoutAFragmentModuleSharesTheFirstChoiceOfItsGroup)
{
    auto withfragment = std::make_shared<Render::RenderShader>();
    withfragment->modules[4] = std::make_shared<Render::RenderShaderModule>();
    auto vertexonly = std::make_shared<Render::RenderShader>();
    vertexonly->modules[0] = std::make_shared<Render::RenderShaderModule>();
    Render::RenderShaderFamily family;
    EXPECT_FALSE(family.bindlesstextures.has_value());
    // Slot 0 takes it as it is; before slot 0 has a program with a fragment module so does slot 2.
    family.SetShader(vertexonly, false, 1, 0, 1, 0, 1, 2);
    EXPECT_EQ(family.GetShader(false, 1, 0, 1, 0, 1, 2), vertexonly);
    family.SetShader(vertexonly, false, 1, 0, 1, 0, 1, 0);
    EXPECT_EQ(family.GetShader(false, 1, 0, 1, 0, 1, 0), vertexonly);
    // Once slot 0 holds a program with a fragment module, storing the vertex-only program in slot
    // 2 gives slot 0's program there, where the same call before gave back the vertex-only one.
    family.SetShader(withfragment, false, 1, 0, 1, 0, 1, 0);
    family.SetShader(vertexonly, false, 1, 0, 1, 0, 1, 2);
    EXPECT_EQ(family.GetShader(false, 1, 0, 1, 0, 1, 2), withfragment);
    // Null stays null; primitives 2 and 5 store nothing; the other half is apart.
    family.SetShader(nullptr, false, 1, 0, 1, 0, 1, 2);
    // An empty entry is thus told apart from a program without a fragment module: it is not
    // replaced by slot 0's program.
    EXPECT_EQ(family.GetShader(false, 1, 0, 1, 0, 1, 2), nullptr);
    for (int primitive : {2, 5})
    {
        family.SetShader(withfragment, false, primitive, 0, 0, 0, 0, 0);
        EXPECT_EQ(family.GetShader(false, primitive, 0, 0, 0, 0, 0), nullptr);
    }
    // The first argument picks the half of the table, and nothing was stored under true.
    EXPECT_EQ(family.GetShader(true, 1, 0, 1, 0, 1, 0), nullptr);
}

TEST_F(ShaderTest, AComputeProgramLinksAloneAndAFragmentAloneNeverLinks)
{
    ASSERT_TRUE(GLStarted());
    Put("Work.comp", "#version 450\nlayout(local_size_x = 4, local_size_y = 2, local_size_z = 3) in;\n"
                     "layout(std430, binding = 0) buffer Out { uint values[]; };\n"
                     "void main() { values[gl_LocalInvocationIndex] = gl_LocalInvocationIndex; }\n");
    Put("Alone.frag", "#version 450\nlayout(location = 0) out vec4 FragColor;\nvoid main() { FragColor = vec4(1); }\n");
    auto compute = CreateShader();
    compute->SetModule(LoadShaderModule(u"Work.comp"), 5);
    auto alone = CreateShader();
    alone->SetModule(LoadShaderModule(u"Alone.frag"), 4);
    programs.push_back(compute);
    programs.push_back(alone);
    // A compute module needs no partner, unlike a fragment module, so this links with stage 5
    // alone.
    EXPECT_TRUE(Link(compute->GetRenderShader()));
    // The size comes from the shader's own layout line, 4 by 2 by 3. Three different numbers would
    // show a mix-up of the axes.
    EXPECT_EQ(Ask<iVec3>([s = compute->GetRenderShader()] { return s->workgroupsize; }), iVec3(4, 2, 3));
    // An incomplete program is refused quietly. Link answers false, but no error line is posted,
    // in contrast to a program whose modules fail to compile or to link.
    EXPECT_FALSE(Link(alone->GetRenderShader()));
    EXPECT_FALSE(AnyError(Posted()));
}

TEST_F(ShaderTest, ASetterSkipsTheValueItSentLastUntilTheProgramLinksAgain)
{
    ASSERT_TRUE(GLStarted());
    auto s = Fragment("Cached.frag", "uniform vec4 V;\nlayout(location = 0) out vec4 FragColor;\nvoid main() { FragColor = V; }\n");
    ASSERT_TRUE(Link(s));
    // A value written behind the cache's back stays when the same value is set again.
    auto read = [s] { return Ask<float>([s] { return Read(s, "V").floats[0]; }); };
    // The raw GL call changes the value without the setter knowing of it. The setter still
    // remembers 1, takes the second set for a repeat and sends nothing, so the 7 stays and shows
    // that the call was skipped.
    OnRenderThread([s] {
        s->SetUniform("V", Vec4(1, 1, 1, 1));
        glProgramUniform4f(s->program, s->GetUniformLocation("V"), 7, 7, 7, 7);
        s->SetUniform("V", Vec4(1, 1, 1, 1));
    });
    EXPECT_EQ(read(), 7.0f);
    // A value other than the remembered one is sent, and it replaces the 7.
    OnRenderThread([s] { s->SetUniform("V", Vec4(2, 2, 2, 2)); });
    EXPECT_EQ(read(), 2.0f);
    // After a module change and the next link the first set is always sent.
    OnRenderThread([s] {
        auto fragment = s->modules[4];
        s->SetModule(nullptr, 4);
        s->SetModule(fragment, 4);
    });
    // The same module was taken out and put back, and that is enough to ask for a new link, which
    // also makes the setter forget its values.
    ASSERT_TRUE(Link(s));
    // The setter's last value before the link was 2 as well. Had it been remembered across the
    // link, this set would be skipped and the 7 would stay.
    OnRenderThread([s] {
        glProgramUniform4f(s->program, s->GetUniformLocation("V"), 7, 7, 7, 7);
        s->SetUniform("V", Vec4(2, 2, 2, 2));
    });
    EXPECT_EQ(read(), 2.0f);
}

TEST_F(ShaderTest, AModuleThatLooksUpShadowPoolsIsBuiltWithThePoolsRecordsNameAndAgainForANewOne)
{
    ASSERT_TRUE(GLStarted());
    // The values a module's driver source defines for the three pool masks (-1 when missing).
    const auto PoolDefines = [](const std::shared_ptr<Render::RenderShader>& s) {
        // Reads back the source the driver was given, so it shows the defines the module was
        // really compiled with and not what the engine holds of the text.
        return Ask<std::array<int, 3>>([s] {
            std::array<int, 3> out = {-1, -1, -1};
            const GLuint shader = s->modules[4] ? s->modules[4]->shader : 0;
            GLint length = 0;
            if (shader) glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
            // The length counts the terminating zero. Without a shader object it is 0, the text is
            // one zero byte, none of the names is found and the three values stay -1.
            std::string text(std::size_t(std::max(length, 1)), '\0');
            if (shader) glGetShaderSource(shader, length, nullptr, text.data());
            const char* names[3] = {"#define SHADOW_LIGHT_POOLS ", "#define SHADOW_CASCADE_POOLS ", "#define SHADOW_LIGHT_KINDS "};
            // The first match counts. The test module has a fallback define of the same name in
            // its body, but the engine's lines stand before it, right after "#version", so their
            // value is the one read.
            for (int i = 0; i < 3; ++i)
                if (auto at = text.find(names[i]); at != std::string::npos) out[std::size_t(i)] = std::atoi(text.c_str() + at + std::strlen(names[i]));
            return out;
        });
    };
    const auto Linked = [](const std::shared_ptr<Render::RenderShader>& s) { return Ask<bool>([s] { return s->linked; }); };
    // The fallback 63 has the bits of all six pool units set, 1 + 2 + 4 + 8 + 16 + 32. It applies
    // only when the engine puts no define in front of it.
    const std::string body = "#ifndef SHADOW_LIGHT_POOLS\n#define SHADOW_LIGHT_POOLS 63\n#endif\n"
                             "layout(location = 0) out vec4 FragColor;\nvoid main() { FragColor = vec4(float(SHADOW_LIGHT_POOLS)); }\n";
    auto pools = Fragment("Pools.frag", body);
    auto plain = Fragment("Plain.frag", "layout(location = 0) out vec4 FragColor;\nvoid main() { FragColor = vec4(1); }\n");
    ASSERT_TRUE(Link(pools) && Link(plain));
    // The masks may already be non-zero, as other tests of the same process can have used pools.
    // The steps below therefore expect changes to these values, not fixed numbers.
    const auto before = PoolDefines(pools);
    ASSERT_GE(before[0], 0);
    ASSERT_GE(before[1], 0);
    ASSERT_GE(before[2], 0);
    // A module that does not mention the pools gets no defines, and so it has no reason to be
    // built again when the masks change.
    EXPECT_EQ(PoolDefines(plain), (std::array<int, 3>{-1, -1, -1}));

    // A pool no record has named yet: one that is there already when there is one (a pool
    // keeps its unit for good), else a new one of a size no other test uses, as long as that
    // leaves a unit for the tests that run after this one in the same process.
    const auto layers = Ask<Render::ShadowLayers>([before] {
        auto* device = Render::RenderingThreadManager::ActiveDevice();
        constexpr int PoolUnits = 6;
        int pools = 0;
        for (int p = 0; p < PoolUnits; ++p)
            if (auto pool = device->GetShadowPool(p))
            {
                ++pools;
                // A pool qualifies when neither the light mask nor the cascade mask has its bit.
                // Layers are then asked for in that pool's own size.
                if (((before[0] | before[1]) & (1 << p)) == 0) return device->AcquireShadowLayers(pool->size.x, 1);
            }
        // With four pools, 4 + 1 < 6 allows a fifth. With five, 5 + 1 < 6 is false, the result is
        // not valid and the test is skipped, so one unit stays free.
        return pools + 1 < PoolUnits ? device->AcquireShadowLayers(24, 1) : Render::ShadowLayers{};
    });
    if (!layers.Valid()) GTEST_SKIP() << "no pool unit left";
    const int bit = 1 << layers.pool;
    ASSERT_EQ(before[0] & bit, 0);
    ASSERT_EQ(before[1] & bit, 0);
    // Taking layers changes nothing; the records that name them do, each for its own lookup.
    EXPECT_TRUE(Linked(pools));
    struct Step
    {
        const char* what;
        int lighttype;
        bool cascade;
        std::array<int, 3> after;
    };
    // Each step names the pool through one more kind of record. The first mask collects pools
    // looked up for lights, the second those for cascades, and the third the kinds of light: a
    // spot adds 1, a point 4 and a box 2, so it goes from 1 to 5 to 7. Light type 4 occurs twice:
    // the cascade flag sends it to the second mask, without the flag it counts as a box light.
    const Step steps[] = {
        // A directional light's own map is never looked up.
        {"a directional light's own record", 6, false, before},
        {"a spot light's record", 2, false, {before[0] | bit, before[1], before[2] | 1}},
        {"the same again", 2, false, {before[0] | bit, before[1], before[2] | 1}},
        {"a cascade's record", 4, true, {before[0] | bit, before[1] | bit, before[2] | 1}},
        {"a point light's record", 5, false, {before[0] | bit, before[1] | bit, before[2] | 5}},
        {"a box light's record", 4, false, {before[0] | bit, before[1] | bit, before[2] | 7}},
    };
    // The GL program and shader objects of the pool program, and whether a program name is
    // still a program linked with the shader.
    const auto Names = [](const std::shared_ptr<Render::RenderShader>& s) {
        return Ask<std::array<std::uint32_t, 2>>([s] { return std::array<std::uint32_t, 2>{s->program, s->modules[4]->shader}; });
    };
    // Asks for more than the program's existence: it must still count as linked and have its old
    // shader attached, as it was when it last drew.
    const auto Intact = [](std::uint32_t program, std::uint32_t shader) {
        return Ask<bool>([program, shader] {
            if (!glIsProgram(program)) return false;
            GLint status = 0;
            glGetProgramiv(program, GL_LINK_STATUS, &status);
            GLuint attached[8];
            GLsizei count = 0;
            glGetAttachedShaders(program, 8, &count, attached);
            return status == GL_TRUE && std::find(attached, attached + count, shader) != attached + count;
        });
    };
    // The masks in force before a step. A step that expects the same ones again must leave the
    // program linked.
    std::array<int, 3> now = before;
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.what);
        const auto old = Names(pools);
        // The linked flag is read in the same command that names the pool, before anything else on
        // that thread could link the program again.
        const bool stays = Ask<bool>([s, layers, pools] {
            Render::RenderingThreadManager::ActiveDevice()->UseShadowPool(layers.pool, s.lighttype, s.cascade);
            return pools->linked;
        });
        // Built again exactly when its masks change; other modules stay as they are.
        EXPECT_EQ(stays, s.after == now);
        EXPECT_TRUE(Linked(plain));
        ASSERT_TRUE(Link(pools));
        EXPECT_EQ(PoolDefines(pools), s.after);
        // Compiled once per change, not at every link, and linked into a fresh program: the
        // old one is neither linked again nor deleted, since another context may have drawn
        // with it.
        const auto built = Names(pools);
        // Both GL names change exactly when the masks did. For a step that changes nothing they
        // must stay, and the check for the old pair below then looks at the current one.
        EXPECT_EQ(built[0] != old[0], !stays);
        EXPECT_EQ(built[1] != old[1], !stays);
        EXPECT_TRUE(Intact(old[0], old[1]));
        // A second link in a row has nothing to do: the names stay the same, so neither a compile
        // nor a new program took place.
        ASSERT_TRUE(Link(pools));
        EXPECT_EQ(Names(pools), built);
        now = s.after;
    }
    // Gives back the one layer taken above, so that later tests in this process find it free.
    OnRenderThread([layers] { Render::RenderingThreadManager::ActiveDevice()->ReleaseShadowLayers(layers); });
    EXPECT_FALSE(AnyError(Posted()));
}

TEST_F(ShaderTest, ACompileErrorInAModuleThatLooksUpShadowPoolsNamesItsOwnLine)
{
    ASSERT_TRUE(GLStarted());
    // The masks go in after the "#version" line, wherever that is; the lines keep their numbers.
    const std::array<std::string, 2> heads = {"", "// a comment first\n\n"};
    for (std::size_t i = 0; i < heads.size(); ++i)
    {
        SCOPED_TRACE("before #version: \"" + heads[i] + "\"");
        Printed().clear();
        const std::string name = "Broken/Pools" + std::to_string(i) + ".frag";
        // The name of the pool mask appears in a comment here, not in a lookup. The error itself
        // is in the last line of the text.
        Put(name, heads[i] + "#version 450\n// SHADOW_LIGHT_POOLS\nlayout(location = 0) out vec4 FragColor;\n"
                             "void main() { FragColor = vec4(undefinedname); }\n");
        auto s = Program("Shaders/PostEffects/PostEffect.vert", name);
        EXPECT_FALSE(Link(s));
        const int line = heads[i].empty() ? 4 : 6;
        EXPECT_THAT(Posted(), Contains(AllOf(HasSubstr("Pools" + std::to_string(i) + ".frag:" + std::to_string(line)),
                                             HasSubstr("undefinedname"))))
            << ::testing::PrintToString(Printed());
        // The programs of one round are dropped before the next round builds its own.
        programs.clear();
    }
}

TEST_F(ShaderTest, TheShadowFilterGivesTheNineTapFilterOverMapPositionsDepthsAndEdges)
{
    ASSERT_TRUE(GLStarted());
    // The shipped lookups in a compute program beside the plain filter they stand for: nine
    // bilinear compares one texel apart, averaged. Points over the map and a little past its
    // sides, compare depths across the map's, each with and without edges taken to the map.
    const auto Text = [this](const char* relative) {
        // Reads the file as it is. The pieces are joined into one source here and compiled with
        // plain GL calls, without the engine's module loading.
        std::ifstream in(root / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Both masks are 1, so pool 0 is the one pool the shader looks up; its texture is the one
    // bound to unit 24 below. The "#version" line and the defines must come before the shipped
    // text that uses them.
    const std::string source = "#version 450\n#define SHADOW_LIGHT_POOLS 1\n#define SHADOW_CASCADE_POOLS 1\n" +
                               Text("Shaders/Common/Interface.glsl") + Text("Shaders/Common/Shadows.glsl") + R"(
layout(local_size_x = 64) in;
layout(std430, binding = 7) buffer Results { vec2 results[]; };
uniform float MapSize;

float Plain(int layer, vec3 p, float size, bool edges)
{
    vec3 at = p * 0.5 + 0.5;
    if (edges) at.xy = clamp(at.xy, vec2(0.0), vec2(1.0));
    if (any(lessThan(at.xy, vec2(0.0))) || any(greaterThan(at.xy, vec2(1.0)))) return -1.0;
    if (at.z > 1.0) return -1.0;
    at.z = max(at.z, 0.0);
    float texel = 1.0 / size, sum = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            sum += textureGrad(ShadowPool0, vec4(at.xy + vec2(x, y) * texel, float(layer), at.z), vec2(0.0), vec2(0.0));
    return sum / 9.0;
}

void main()
{
    uint i = gl_GlobalInvocationID.x;
    float k = float(i >> 1);
    // Map positions from -0.1 to 1.1, some on texel centres and edges; depths from -0.05 to 1.05.
    vec2 at = vec2(fract(k * 0.6180339887), fract(k * 0.7548776662)) * 1.2 - 0.1;
    if ((i & 6u) == 2u) at = (floor(at * MapSize) + 0.5) / MapSize;
    if ((i & 6u) == 4u) at = floor(at * MapSize) / MapSize;
    float depth = fract(k * 0.5698402910) * 1.1 - 0.05;
    vec3 p = vec3(at, depth) * 2.0 - 1.0;
    bool edges = (i & 1u) != 0u;
    int layer = int((i >> 3) & 1u);
    results[i] = vec2(ShadowFilter(0, 1, layer, mat4(1.0), p, MapSize, edges), Plain(layer, p, MapSize, edges));
}
)";
    // The point's number chooses the case: bit 0 the edges, bits 1 and 2 the placement, bit 3 the
    // layer. Point 11, binary 1011, has edges on, lies on a texel centre because 11 & 6 is 2, and
    // uses layer 1. It shares its position with point 10, as both have k = 5.
    constexpr int Size = 37, Points = 8192;
    struct Outcome
    {
        std::string log;
        std::vector<float> values;
    };
    const auto outcome = Ask<Outcome>([&source] {
        Outcome o;
        const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
        const char* text = source.c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        // On a compile failure the log goes back with an empty list of values. The size check
        // after the command then fails and prints it.
        if (!ok)
        {
            o.log.resize(4096);
            glGetShaderInfoLog(shader, GLsizei(o.log.size()), nullptr, o.log.data());
            glDeleteShader(shader);
            return o;
        }
        const GLuint program = glCreateProgram();
        glAttachShader(program, shader);
        glLinkProgram(program);
        // The shader is only marked for deletion while it is attached, and it goes with the
        // program.
        glDeleteShader(shader);
        // Random depths in two layers, so that neighbouring texels' compares differ.
        std::vector<float> depths(std::size_t(Size) * Size * 2);
        // A fixed seed gives the same depths in each run. The top 24 bits divided by 2^24 fit a
        // float exactly and give values from 0 to just below 1.
        std::uint32_t seed = 12345;
        for (auto& d : depths)
        {
            seed = seed * 1664525u + 1013904223u;
            d = float(seed >> 8) / float(1u << 24);
        }
        GLuint map = 0, results = 0;
        glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &map);
        glTextureStorage3D(map, 1, GL_DEPTH_COMPONENT32F, Size, Size, 2);
        glTextureSubImage3D(map, 0, 0, 0, 0, Size, Size, 2, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
        // Linear filtering with compare mode on makes one lookup compare four texels and blend the
        // results, the bilinear compare that both filters are built on.
        glTextureParameteri(map, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(map, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Taps past a side take the border texel again, which matters for points within a texel of
        // the edge.
        glTextureParameteri(map, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(map, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // A lookup gives 1 where the compare depth is less than or equal to the stored one, that
        // is, where the point is lit.
        glTextureParameteri(map, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glTextureParameteri(map, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glCreateBuffers(1, &results);
        glNamedBufferStorage(results, GLsizeiptr(Points * 2 * sizeof(float)), nullptr, GL_DYNAMIC_STORAGE_BIT);
        GLint before = 0;
        // Storage binding 7 and texture unit 24 are borrowed. What was bound there is noted first
        // and put back after the dispatch, as this is the engine's own context.
        glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, 7, &before);
        // The texture binding can only be asked of the active unit, so unit 24 is made active for
        // the query and unit 0 after it.
        glActiveTexture(GL_TEXTURE24);
        GLint pool = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &pool);
        glActiveTexture(GL_TEXTURE0);
        glBindTextureUnit(24, map);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 7, results);
        glUseProgram(program);
        glUniform1f(glGetUniformLocation(program, "MapSize"), float(Size));
        // 8192 points in groups of 64 are 128 groups, so each point is computed once.
        glDispatchCompute(Points / 64, 1, 1);
        // This barrier bit covers reads through glGetNamedBufferSubData. Without it the shader's
        // writes need not be visible in the copy.
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        o.values.resize(std::size_t(Points) * 2);
        glGetNamedBufferSubData(results, 0, GLsizeiptr(o.values.size() * sizeof(float)), o.values.data());
        glUseProgram(0);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 7, GLuint(before));
        glBindTextureUnit(24, GLuint(pool));
        glDeleteProgram(program);
        glDeleteBuffers(1, &results);
        glDeleteTextures(1, &map);
        return o;
    });
    ASSERT_EQ(outcome.values.size(), std::size_t(Points) * 2) << outcome.log;
    int outside = 0, partial = 0;
    float worst = 0.0f;
    for (int i = 0; i < Points; ++i)
    {
        // Each point has two floats: the shipped filter's result at the even index and the plain
        // filter's at the odd one.
        const float filtered = outcome.values[std::size_t(i) * 2], plain = outcome.values[std::size_t(i) * 2 + 1];
        // A mean of compares lies between 0 and 1, so a negative value can only be the -1 of a
        // point off the map or beyond its far depth. There the filter has to give the same -1,
        // with no tolerance.
        if (plain < 0.0f)
        {
            EXPECT_EQ(filtered, plain) << "point " << i;
            ++outside;
            continue;
        }
        worst = std::max(worst, std::abs(filtered - plain));
        // The comparison adds 1 for each point that is neither nearly dark nor nearly lit.
        partial += plain > 0.05f && plain < 0.95f;
    }
    // Far below a level of an 8-bit image.
    EXPECT_LT(worst, 2.0e-4f);
    // The points reach past the sides and lie in partial shadow, so the filter's weights count.
    EXPECT_GT(outside, Points / 20);
    // More than 2048 of the 8192 points must lie in partial shadow. If nearly all were fully lit
    // or dark, filters with different weights would agree as well.
    EXPECT_GT(partial, Points / 4);
}
