// Render materials and the shared buffers on the driver: the material record read back from
// the material buffer, its offsets against the shipped shaders' block, the frame's uploads and
// their growth, the bone pair, mesh upload records, and pipeline settings' order and GL state.
#include "RenderTestSupport.h"

#include <epoxy/gl.h>

#include <cstddef>
#include <cstring>
#include <future>

#include "Culling/CullingMaterial.h"
#include "Graphics/ShaderModule.h"
#include "Graphics/TextureFormat.h"
#include "Render/MaterialRecords.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderPipelineSettings.h"
#include "Render/RenderShader.h"
#include "Render/RenderShaderFamily.h"
#include "Render/RendererDefaults.h"
#include "Graphics/Material.h"
#include "Graphics/ShaderFamily.h"
#include "Files/Paths.h"
#include "Rendering/OpenGL/GPUBuffer.h"
#include "Rendering/OpenGL/OpenGLDevice.h"
#include "Rendering/OpenGL/SharedBuffers.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    // Rendering thread.
    Render::SharedBuffers& Shared()
    {
        // The chain is dereferenced without a check, so it needs a started device. The tests that
        // come through here assert GLStarted() first.
        return *Render::RenderingThreadManager::Instance()->GetDevice()->GetSharedBuffers();
    }

    // Goes straight to the GL object by name, so it needs the context's thread: callers run it
    // inside Ask. The bytes are a copy taken at the time of the call, which is what lets a test
    // compare a buffer before and after an upload.
    std::vector<std::uint8_t> Read(const Render::GPUBuffer& buffer, std::uint32_t offset, std::uint32_t size)
    {
        std::vector<std::uint8_t> out(size);
        // An empty range asks GL nothing and gives an empty vector.
        if (size) glGetNamedBufferSubData(buffer.GetHandle(), offset, size, out.data());
        return out;
    }

    // Copies the value out instead of casting the pointer, since the bytes carry no alignment or
    // type of their own. There is no bounds check: a caller makes sure of the size first, as the
    // tests do by asserting that a record has 224 bytes.
    template <class T> T At(const std::vector<std::uint8_t>& bytes, std::size_t offset)
    {
        T v;
        std::memcpy(&v, bytes.data() + offset, sizeof v);
        return v;
    }

    // The fixture does not look at GL itself. Each test that needs the driver asserts GLStarted()
    // on its own, and the tests that work on plain objects leave that out.
    class RenderMaterialTest : public RenderTest
    {
    protected:
        // Initialize is only queued here. The material has no usable index until the rendering
        // thread has run the command, so tests call Step before they read the index or the record.
        // The queued lambda holds its own reference, so the material outlives the call whatever
        // the caller does.
        std::shared_ptr<Render::RenderMaterial> NewMaterial()
        {
            auto m = std::make_shared<Render::RenderMaterial>();
            Queue([m] { m->Initialize(); });
            return m;
        }
        // The material's record as the material buffer holds it.
        std::vector<std::uint8_t> Record(const std::shared_ptr<Render::RenderMaterial>& m)
        {
            // The index and the bytes are taken in one visit to the rendering thread, so both
            // belong to the same moment.
            return Ask<std::vector<std::uint8_t>>([m] {
                const int id = m->GetRenderMaterialId();
                auto& b = *Shared().storage[2];
                // Record id fills bytes id * 224 up to (id + 1) * 224, so index 10 needs a buffer
                // of at least 2464 bytes. The product is widened to 64 bits before the comparison.
                // An index below 1 or a buffer that is too short gives an empty vector, which the
                // callers' size assertion reports instead of reading out of range.
                if (id < 1 || std::uint64_t(id + 1) * 224 > b.GetSize()) return std::vector<std::uint8_t>();
                return Read(b, id * 224, 224);
            });
        }
    };
}

// Pins the layout by raw byte offsets instead of the struct's members, so moving a member shows up
// here even if the code still agrees with itself.
TEST_F(RenderMaterialTest, ANewMaterialsRecordHoldsTheDefaultsAtTheirOffsets)
{
    ASSERT_TRUE(GLStarted());
    auto m = NewMaterial();
    // The index and the upload both come from work on the rendering thread, so the frames must run
    // before either is looked at.
    Step(2);
    EXPECT_GE(m->GetRenderMaterialId(), 1);
    auto r = Record(m);
    ASSERT_EQ(r.size(), 224u);
    // These defaults are exactly representable as floats, so plain equality is enough. The offsets
    // left out of the table, 24, 28 and 48 to 60, are written and read back by the next test.
    const struct
    {
        std::size_t offset;
        float value;
    } floats[] = {{0, 1}, {4, 1}, {8, 1}, {12, 1}, {16, 0}, {20, 1}, {32, 0}, {36, 0}, {40, 0}, {64, 1}, {68, 1},
                  {72, 1}, {76, 1}, {80, 1}, {84, 0.5f}, {88, 0.25f}};
    for (auto& f : floats) EXPECT_EQ(At<float>(r, f.offset), f.value) << "offset " << f.offset;
    // The flags are an integer word between the floats at 40 and 48. A new material has the single
    // bit 0x10 set; after the next test's setters that bit is gone.
    EXPECT_EQ(At<std::uint32_t>(r, 44), 0x10u);
    // Two half floats share the four bytes at 92: zero in the lower half and 0x3C00, which is 1.0,
    // in the upper one.
    EXPECT_EQ(At<std::uint16_t>(r, 92), 0u);
    EXPECT_EQ(At<std::uint16_t>(r, 94), 0x3C00u);
    // Sixteen texture words of 8 bytes take the last 128 bytes, 96 to 223. All zero means that no
    // slot holds a texture.
    for (std::size_t o = 96; o < 224; ++o) EXPECT_EQ(r[o], 0) << "handle byte " << o;
    OnRenderThread([m] { m->Release(); });
    // The index goes back on release, and -1 marks a material without one. Record would refuse it.
    EXPECT_EQ(m->GetRenderMaterialId(), -1);
}

// Follows one set of changes through three stages: unchanged buffer right after the setters, full
// record after the next frame, and the same values mirrored in the pipeline settings.
TEST_F(RenderMaterialTest, EveryValueSetReadsBackAtItsOffsetAndUploadsInTheNextFrameOnly)
{
    ASSERT_TRUE(GLStarted());
    auto m = NewMaterial();
    Step(2);
    auto texture = std::make_shared<Render::RenderTexture>();
    // The texture is never initialized. Its format field is enough, because the format of the
    // texture in slot 1 decides flag bit 0x4, checked below.
    texture->format = 141; // two-channel normals
    const auto before = Record(m);
    // The setters only change the material: the buffer still holds the old record after them.
    const auto during = Ask<std::vector<std::uint8_t>>([&] {
        // Values are chosen to differ from the defaults and from each other, so a setter writing
        // to a neighbour's offset cannot pass by chance. Capturing by reference is fine because
        // Ask hands back a result and so waits for the lambda.
        m->SetColor(Vec4(0.1f, 0.2f, 0.3f, 0.4f));
        m->SetMetalness(0.6f);
        m->SetRoughness(0.7f);
        m->SetDisplacement(Vec2(0.05f, -0.025f));
        m->SetEmission(2, 3, 4);
        m->SetTextureScrollSpeed(5, 6, 7);
        m->SetAlphaMask(0.35f);
        m->SetSpecularColor(Vec3(0.8f, 0.9f, 0.5f));
        m->SetSpecularWeight(0.45f);
        m->SetSaturation(1.5f);
        m->SetBlendSmoothing(0.125f);
        // A negative thickness is clamped: the record holds 0 at offset 88, not -2.
        m->SetThickness(-2);
        m->SetOcclusion(0.5f);
        m->SetNormalScale(2);
        m->SetTransparent(true);
        m->SetShadow(false);
        m->SetBackFaceCullMode(false);
        m->SetBackFaceLighting(true);
        m->SetDirectional(false);
        m->SetTessellation(true);
        m->SetRefractionModel(1);
        m->SetTexture(texture, 1);
        // Slot 63 is the last one accepted. It lies past the sixteen words of the record, so it
        // changes no byte there, yet the material still holds the texture in it.
        m->SetTexture(texture, 63);
        m->SetTexture(texture, 64); // ignored
        m->SetTexture(texture, -1); // ignored
        return Read(*Shared().storage[2], m->GetRenderMaterialId() * 224, 224);
    });
    // The comparison covers all 224 bytes, so a setter that wrote straight to the buffer would
    // fail here whichever member it touched.
    EXPECT_EQ(during, before);
    Step(1);
    auto r = Record(m);
    ASSERT_EQ(r.size(), 224u);
    const struct
    {
        std::size_t offset;
        float value;
    } floats[] = {{0, 0.1f},  {4, 0.2f},  {8, 0.3f},  {12, 0.4f}, {16, 0.6f},  {20, 0.7f},   {24, 0.05f},
                  {28, -0.025f}, {32, 2}, {36, 3},    {40, 4},    {48, 5},     {52, 6},      {56, 7},
                  {60, 0.35f}, {64, 0.8f}, {68, 0.9f}, {72, 0.5f}, {76, 0.45f}, {80, 1.5f},   {84, 0.125f},
                  {88, 0}};
    // The setters store these values without arithmetic, so the same literals must come back bit
    // for bit. Thickness is the exception, through its clamp.
    for (auto& f : floats) EXPECT_EQ(At<float>(r, f.offset), f.value) << "offset " << f.offset;
    // The whole word is compared, 0x5E6 in sum, so a bit that should have been cleared fails the
    // test just like one that was not set. Bit 0x4 comes from the two-channel format in slot 1.
    EXPECT_EQ(At<std::uint32_t>(r, 44), 0x2u | 0x4u | 0x20u | 0x40u | 0x80u | 0x100u | 0x400u);
    EXPECT_EQ(At<std::uint16_t>(r, 92), 0x3800u); // 0.5 as a half
    EXPECT_EQ(At<std::uint16_t>(r, 94), 0x4000u); // 2.0
    // Bound textures, not bindless handles: the word of slot 1 carries its marker (slot + 1),
    // the others stay zero (slot 63 has no word).
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(At<std::uint64_t>(r, 96 + 8 * std::size_t(k)), k == 1 ? Render::GPUMaterial::BoundTextureMarker(1) : 0u)
            << "handle word " << k;
    // A marker is the slot plus one, so slot 0 gives 1 and can be told from a word of 0, which
    // means no texture.
    EXPECT_EQ(Render::GPUMaterial::BoundTextureMarker(1), 2u);
    // Transparency turns blending on and leaves depth writes to the depth test and mask.
    auto s = Ask<Render::RenderPipelineSettings>([m] { return m->settings; });
    // The settings are copied out on the rendering thread, which owns the material. The alpha mask
    // is on here because the cutoff of 0.35 is above zero.
    EXPECT_TRUE(s.blend);
    EXPECT_TRUE(s.depthwrite);
    EXPECT_TRUE(s.alphamask);
    EXPECT_FALSE(s.cullbackfaces);
    EXPECT_TRUE(s.tessellation);
    // The texture sits in slots 1 and 63, yet it lists the material once: the list is per
    // material, not per slot.
    EXPECT_EQ(Ask<int>([&] { return int(texture->materials.size()); }), 1);
    // Another format at slot 1 clears the two-channel bit; the mask at 0 switches the test off.
    auto other = std::make_shared<Render::RenderTexture>();
    // The three changes travel in one frame. The new texture keeps its default format, which is
    // not a two-channel one.
    OnRenderThread([&] {
        m->SetTexture(other, 1);
        m->SetAlphaMask(0);
        m->SetDepthMask(false);
    });
    Step(1);
    r = Record(m);
    EXPECT_EQ(At<std::uint32_t>(r, 44) & 0x4u, 0u);
    // The marker depends on the slot and not on the texture, so exchanging the texture leaves the
    // word at 2.
    EXPECT_EQ(At<std::uint64_t>(r, 96 + 8), 2u);
    // Clearing the slot writes 0 into its word again.
    OnRenderThread([&] { m->SetTexture(nullptr, 1); });
    Step(1);
    r = Record(m);
    EXPECT_EQ(At<std::uint64_t>(r, 96 + 8), 0u);
    s = Ask<Render::RenderPipelineSettings>([m] { return m->settings; });
    EXPECT_FALSE(s.alphamask);
    // Depth writes stayed on when the material became transparent. It took the explicit
    // SetDepthMask(false) to switch them off.
    EXPECT_FALSE(s.depthwrite);
    OnRenderThread([m] { m->Release(); });
}

// Lets the driver lay out the shader's block and compares that with the C++ struct. The two are
// declared separately, and a member moved in just one of them would make shaders read the wrong
// values without any error from GL.
TEST_F(RenderMaterialTest, TheRecordsOffsetsAreThoseOfTheShippedFamilysMaterialBlock)
{
    ASSERT_TRUE(GLStarted());
    const std::string data = std::string(KORVELUND_SOURCE_DIR) + "/Data/Shaders/";
    // The shaders are read from the source tree, so the test sees what ships and not a copy made
    // for it. A file that does not load ends the test at the assertion.
    auto vertex = LoadShaderModule(WString(data + "Common/Mesh.vert"), LOAD_QUIET);
    auto fragment = LoadShaderModule(WString(data + "PBR/PBR.frag"), LOAD_QUIET);
    ASSERT_TRUE(vertex && fragment);
    const std::string vs = std::string(vertex->GetSource()), fs = std::string(fragment->GetSource());
    // The name is the shader's spelling of the member and the offset is the struct's, so the two
    // sides may be named differently.
    struct Member
    {
        const char* name;
        int offset;
    };
    // Occlusion and normal scale are two halves in the struct but one member in the shader, so the
    // pair is compared through the offset of the first. For the handle array the first element
    // stands for the whole.
    const std::vector<Member> expected = {
        {"color", offsetof(Render::GPUMaterial, color)},
        {"metalness", offsetof(Render::GPUMaterial, metalness)},
        {"roughness", offsetof(Render::GPUMaterial, roughness)},
        {"displacement", offsetof(Render::GPUMaterial, displacement)},
        {"emission", offsetof(Render::GPUMaterial, emission)},
        {"flags", offsetof(Render::GPUMaterial, flags)},
        {"textureScrollSpeed", offsetof(Render::GPUMaterial, texturescrollspeed)},
        {"alphaCutoff", offsetof(Render::GPUMaterial, alphacutoff)},
        {"specularColor", offsetof(Render::GPUMaterial, specularcolor)},
        {"specularWeight", offsetof(Render::GPUMaterial, specularweight)},
        {"saturation", offsetof(Render::GPUMaterial, saturation)},
        {"blendSmoothing", offsetof(Render::GPUMaterial, blendsmoothing)},
        {"thickness", offsetof(Render::GPUMaterial, thickness)},
        {"occlusionNormalScale", offsetof(Render::GPUMaterial, occlusion)},
        {"textureHandles[0]", offsetof(Render::GPUMaterial, texturehandles)},
    };
    // The size starts at -1 and the offsets start empty. If the program does not link, or has no
    // such block, they stay that way and the checks after the Ask fail.
    struct Result
    {
        std::string log;
        int size = -1;
        std::vector<int> offsets;
    };
    auto result = Ask<Result>([&] {
        Result out;
        // Returns the shader even when it did not compile. The log is what reports the failure: it
        // is collected in the result, and the test stops on any text in it before it looks at
        // offsets.
        const auto compile = [&](GLenum stage, const std::string& text) {
            GLuint s = glCreateShader(stage);
            const char* p = text.c_str();
            glShaderSource(s, 1, &p, nullptr);
            glCompileShader(s);
            GLint ok = 0;
            glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
            if (!ok)
            {
                char log[4096] = {};
                glGetShaderInfoLog(s, sizeof log, nullptr, log);
                out.log += log;
            }
            return s;
        };
        GLuint program = glCreateProgram();
        GLuint a = compile(GL_VERTEX_SHADER, vs), b = compile(GL_FRAGMENT_SHADER, fs);
        glAttachShader(program, a);
        glAttachShader(program, b);
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked)
        {
            // The storage block's array of records: its stride is the record's size, and the
            // members of element 0 sit at the record's offsets.
            const auto member = [&](const std::string& name) {
                // Members of an array of records are listed under the name of the first element,
                // so color is asked for as materials[0].color.
                return glGetProgramResourceIndex(program, GL_BUFFER_VARIABLE, ("materials[0]." + name).c_str());
            };
            if (glGetProgramResourceIndex(program, GL_SHADER_STORAGE_BLOCK, "MaterialBuffer") != GL_INVALID_INDEX)
            {
                const GLuint first = member("color");
                // The stride belongs to the enclosing array and is read through one of its
                // members. Color serves for that, so it has to be active in the linked program.
                const GLenum strideprop = GL_TOP_LEVEL_ARRAY_STRIDE;
                if (first != GL_INVALID_INDEX)
                    glGetProgramResourceiv(program, GL_BUFFER_VARIABLE, first, 1, &strideprop, 1, nullptr, &out.size);
                for (auto& e : expected)
                {
                    GLuint index = member(e.name);
                    // Stays -1 when the program has no active member of that name. The value is
                    // pushed either way, so the list keeps the same order and length as the
                    // expected one and the two can be compared by index.
                    GLint offset = -1;
                    const GLenum prop = GL_OFFSET;
                    if (index != GL_INVALID_INDEX) glGetProgramResourceiv(program, GL_BUFFER_VARIABLE, index, 1, &prop, 1, nullptr, &offset);
                    out.offsets.push_back(offset);
                }
            }
        }
        else
        {
            char log[4096] = {};
            glGetProgramInfoLog(program, sizeof log, nullptr, log);
            out.log += log;
        }
        // Shaders still attached are only marked for deletion. They go when the program does, on
        // the line after next.
        glDeleteShader(a);
        glDeleteShader(b);
        glDeleteProgram(program);
        return out;
    });
    // Comes first so that a compile or link failure shows the driver's text instead of a wrong
    // size.
    ASSERT_EQ(result.log, "");
    EXPECT_EQ(result.size, 224);
    ASSERT_EQ(result.offsets.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        // An inactive member has no offset to compare.
        if (result.offsets[i] != -1) EXPECT_EQ(result.offsets[i], expected[i].offset) << expected[i].name;
    // The loop above lets -1 pass for inactive members. This line does not, so at least color is
    // known to have been found, and at the start of the record.
    EXPECT_EQ(result.offsets.front(), 0);
}

// Checks the arithmetic alone, so no driver is needed.
TEST_F(RenderMaterialTest, BuffersGrowToTheLargerOfTheNeedAndThirtyPercentMore)
{
    // From a capacity of 1000, a need of 1100 gives 1300, because 30 percent more is the larger. A
    // need of 2000 beats 1300 and is taken as it is. A need of 900 already fits, so the capacity
    // stays. Starting at 0, the 30 percent add nothing and the need of 2464 decides.
    const struct
    {
        std::uint64_t capacity, needed, result;
    } cases[] = {{0, 2464, 2464}, {1000, 1100, 1300}, {1000, 2000, 2000}, {1000, 900, 1000}, {10, 11, 13}};
    for (auto& c : cases) EXPECT_EQ(Render::SharedBuffers::GrowSize(c.capacity, c.needed), c.result) << c.capacity;
}

// Index 10 needs room for records 0 to 10, and 11 * 224 is 2464 bytes. The records before it are
// never set, but they count towards the size.
TEST_F(RenderMaterialTest, AMaterialWithIndexTenGrowsAnEmptyMaterialBufferToElevenRecords)
{
    ASSERT_TRUE(GLStarted());
    // Index 10 alone, then 13, 11 and 10 together (a run and a gap).
    struct Seen
    {
        // Both sizes and the count start at values the test does not expect, so a field left
        // unassigned is noticed.
        std::uint32_t empty = 1, grown = 0;
        std::vector<float> colours;
        int left = -1;
    };
    auto seen = Ask<Seen>([&] {
        // A set of buffers of its own, made on the rendering thread, so neither the growth nor the
        // records touch those the renderer is using.
        Render::SharedBuffers fresh;
        Render::MaterialRecords records;
        Seen out;
        out.empty = fresh.storage[2]->GetSize();
        Render::GPUMaterial record;
        const auto mark = [&](int id) {
            // The red channel carries the index, so 10, 11 and 13 read back as 0.6, 0.61 and 0.63
            // and a record written at the wrong place is recognised.
            record.color[0] = 0.5f + float(id) / 100;
            records.Set(id, record);
        };
        mark(10);
        fresh.UploadMaterials(records);
        out.grown = fresh.storage[2]->GetSize();
        // Marked out of order on purpose. Index 13 needs 14 * 224 = 3136 bytes, so the buffer of
        // 2464 has to grow a second time. Record 10 is marked again, so all three colours come
        // from this upload.
        for (int id : {13, 11, 10}) mark(id);
        fresh.UploadMaterials(records);
        // An upload consumes the marks. Any left over would be sent again in the next frame.
        out.left = records.CountMarked();
        for (int id : {10, 11, 13}) out.colours.push_back(At<float>(Read(*fresh.storage[2], id * 224, 4), 0));
        return out;
    });
    EXPECT_EQ(seen.empty, 0u);
    EXPECT_EQ(seen.grown, 2464u);
    EXPECT_EQ(seen.colours, (std::vector<float>{0.6f, 0.61f, 0.63f}));
    EXPECT_EQ(seen.left, 0);
}

// Runs without the fixture, since the bookkeeping of marks needs neither a driver nor a thread.
TEST(MaterialRecords, MarkedRecordsGoOutInRunsOfConsecutiveIndicesOnce)
{
    // Both ends are included: range(60, 63) has four entries.
    const auto range = [](int first, int last) {
        std::vector<int> v;
        for (int i = first; i <= last; ++i) v.push_back(i);
        return v;
    };
    const auto join = [](std::vector<int> a, const std::vector<int>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    using Runs = std::vector<std::pair<int, int>>;
    // Each case gives the indices in the order they are set and the runs expected as first index
    // and count. The runs come out in ascending order whatever the order of marking. In the gaps
    // case 4 is set twice but sent once, within the run 3, 4, 5. The run from 50 to 140 has 91
    // records and touches three words of 64 marks.
    const struct
    {
        const char* name;
        std::vector<int> marked;
        Runs runs;
    } cases[] = {
        {"none", {}, {}},
        {"one", {5}, {{5, 1}}},
        {"a whole word", range(0, 63), {{0, 64}}},
        {"across a word boundary", {64, 63}, {{63, 2}}},
        {"gaps", {130, 4, 1, 3, 5, 4}, {{1, 1}, {3, 3}, {130, 1}}},
        {"two full words and one more", join(range(0, 127), {200}), {{0, 128}, {200, 1}}},
        {"ending a word", range(60, 63), {{60, 4}}},
        {"a run through three words", range(50, 140), {{50, 91}}},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Render::MaterialRecords records;
        Render::GPUMaterial record;
        for (int id : c.marked)
        {
            // One record object is reused for all indices, and metalness is set to the index. If
            // Set did not keep a copy for each index, the contents check below would find the last
            // value everywhere.
            record.metalness = float(id);
            records.Set(id, record);
        }
        records.Set(-1, record); // no index: nothing
        Runs runs;
        bool contents = true;
        // The pointer is to the first record of the run and the others follow it, so r[i] belongs
        // to index first + i.
        records.TakeRuns([&](int first, const Render::GPUMaterial* r, int count) {
            runs.emplace_back(first, count);
            for (int i = 0; i < count; ++i) contents = contents && r[i].metalness == float(first + i);
        });
        EXPECT_EQ(runs, c.runs);
        EXPECT_TRUE(contents);
        // Taken once: nothing is left for the next frame.
        EXPECT_EQ(records.CountMarked(), 0);
        records.TakeRuns([&](int, const Render::GPUMaterial*, int) { ADD_FAILURE() << "sent twice"; });
    }
}

// Three uploads of 16, 32 and 32 bytes walk through the cases: growth from nothing, growth of a
// buffer that already has contents, and no growth at all.
TEST_F(RenderMaterialTest, BoneUploadsAlternateBetweenTheTwoBuffersAndAGrowthCopiesTheNewTail)
{
    ASSERT_TRUE(GLStarted());
    // Each buffer has one repeated byte, so any byte read back tells which upload it came from.
    const auto bytes = [](std::uint8_t fill, std::uint64_t size) {
        auto b = CreateBuffer(size);
        std::memset(b->Data(), fill, size);
        return b;
    };
    auto a = bytes(0xA1, 16), b = bytes(0xB2, 32), c = bytes(0xC3, 32);
    struct Seen
    {
        std::vector<std::uint8_t> s4, s5;
        int index = 0;
    };
    auto seen = Ask<std::vector<Seen>>([&] {
        auto& manager = *Render::RenderingThreadManager::Instance();
        Render::SharedBuffers fresh;
        // The index of the buffer to write next lives in the manager and is shared with the
        // running renderer. It is saved, set to 0 for a known start, and put back after the loop
        // so that later frames go on where they were.
        const int kept = manager.bonebuffer;
        manager.bonebuffer = 0;
        std::vector<Seen> out;
        for (auto& data : {a, b, c})
        {
            // Writes the buffer the index names, then moves the index to the other. The value
            // recorded below is therefore the target of the next call: 1, 0, 1.
            fresh.UpdateBones(manager, *data);
            // The whole of each buffer is read, so the comparisons below check the sizes after
            // growth as well as the bytes.
            out.push_back({Read(*fresh.storage[4], 0, fresh.storage[4]->GetSize()),
                           Read(*fresh.storage[5], 0, fresh.storage[5]->GetSize()), manager.bonebuffer});
        }
        manager.bonebuffer = kept;
        return out;
    });
    ASSERT_EQ(seen.size(), 3u);
    // First into storage 4; it grew from nothing, so storage 5 takes the same bytes.
    EXPECT_EQ(seen[0].s4, std::vector<std::uint8_t>(16, 0xA1));
    EXPECT_EQ(seen[0].s5, std::vector<std::uint8_t>(16, 0xA1));
    EXPECT_EQ(seen[0].index, 1);
    // Then storage 5, which grew: storage 4 grows too and takes the bytes past its old end.
    EXPECT_EQ(seen[1].s5, std::vector<std::uint8_t>(32, 0xB2));
    // Storage 4 had 16 bytes when storage 5 grew to 32. Its first half keeps the older upload, and
    // just bytes 16 to 31 come from the new one.
    std::vector<std::uint8_t> mixed(16, 0xA1);
    mixed.resize(32, 0xB2);
    EXPECT_EQ(seen[1].s4, mixed);
    EXPECT_EQ(seen[1].index, 0);
    // Then storage 4 again.
    EXPECT_EQ(seen[2].s4, std::vector<std::uint8_t>(32, 0xC3));
    // The third upload fits the 32 bytes already there, so nothing grows and storage 5 keeps the
    // second upload.
    EXPECT_EQ(seen[2].s5, std::vector<std::uint8_t>(32, 0xB2));
    EXPECT_EQ(seen[2].index, 1);
}

// Three uploads go in together: one with a place, one whose index base is -1, and one whose mesh
// is gone by the time of the upload.
TEST_F(RenderMaterialTest, MeshUploadsWriteAtTheMeshRangesAndUnplacedOrExpiredMeshesUploadNothing)
{
    ASSERT_TRUE(GLStarted());
    // The bases count elements, not bytes. The reads below turn them into offsets: vertex 20000 *
    // 48, index 10 * 4 = 40, second index 40 * 4 = 160 and value 3 * 4 = 12.
    auto placed = std::make_shared<Render::MeshPlacement>();
    placed->vertexbase = 20000; // past the initial vertex buffer: it grows once
    placed->indexbase = 10;
    placed->secondindexbase = 40;
    placed->extrabase = 3;
    // The vertex base is valid here and the index base alone is negative, which is enough for the
    // mesh to count as unplaced.
    auto unplaced = std::make_shared<Render::MeshPlacement>();
    unplaced->vertexbase = 0;
    unplaced->indexbase = -1;
    auto expired = std::make_shared<Render::MeshPlacement>();
    expired->vertexbase = expired->indexbase = 0;
    // Builds an upload whose numbers all derive from x and i, so each stream can be recognised: i
    // = 100 gives indices 100 to 102, second index 107 and value 300. The 0x7E goes into the last
    // byte of the second vertex, which shows that the full 96 bytes arrive.
    const auto upload = [](const std::shared_ptr<Render::MeshPlacement>& mesh, float x, std::uint32_t i) {
        Render::MeshUpload u;
        u.mesh = mesh;
        u.vertices.resize(2);
        u.vertices[0].position[0] = x;
        u.vertices[1].extra[3] = 0x7E;
        u.indices = {i, i + 1, i + 2};
        u.secondindices = {i + 7};
        u.values = {i * 3};
        return u;
    };
    struct Seen
    {
        std::uint32_t vertexsize = 0;
        std::vector<std::uint8_t> vertices, indices, second, values, head, indexhead;
        // Starts at a value other than 0, so the check for 0 proves that the upload emptied the
        // list.
        std::size_t left = 99;
    };
    auto seen = Ask<Seen>([&] {
        Render::SharedBuffers fresh;
        std::vector<Render::MeshUpload> uploads;
        uploads.push_back(upload(placed, 1.5f, 100));
        uploads.push_back(upload(unplaced, 9, 900));
        uploads.push_back(upload(expired, 9, 900));
        // Drops the last reference after the upload was recorded. The record does not keep the
        // mesh alive, so UploadMeshes finds it expired. This works on the test's own pointer
        // because the lambda captures by reference.
        expired.reset();
        fresh.UploadMeshes(uploads);
        Seen out;
        out.left = uploads.size();
        out.vertexsize = fresh.vertex->GetSize();
        out.vertices = Read(*fresh.vertex, 20000 * 48, 96);
        out.head = Read(*fresh.vertex, 0, 48);
        out.indices = Read(*fresh.index, 40, 12);
        out.indexhead = Read(*fresh.index, 0, 12);
        out.second = Read(*fresh.index, 160, 4);
        out.values = Read(*fresh.storage[6], 12, 4);
        return out;
    });
    EXPECT_EQ(seen.left, 0u);
    // The need is 20002 * 48 = 960096 bytes, while 30 percent on top of the initial 786432 gives
    // 1022361. The latter is larger and decides.
    EXPECT_EQ(seen.vertexsize, std::max<std::uint32_t>(20002 * 48, 786432 * 13 / 10));
    EXPECT_EQ(At<float>(seen.vertices, 0), 1.5f);
    EXPECT_EQ(seen.vertices[48 + 47], 0x7E);
    EXPECT_EQ(At<std::uint32_t>(seen.indices, 0), 100u);
    EXPECT_EQ(At<std::uint32_t>(seen.indices, 8), 102u);
    EXPECT_EQ(At<std::uint32_t>(seen.second, 0), 107u);
    EXPECT_EQ(At<std::uint32_t>(seen.values, 0), 300u);
    // The unplaced and expired records wrote nothing at their offset 0.
    EXPECT_NE(At<float>(seen.head, 0), 9.0f);
    EXPECT_NE(At<std::uint32_t>(seen.indexhead, 0), 900u);
}

// Fixes the order of the sort keys one by one. The batching of draws rests on this order, so a key
// moved or left out has to fail under its own name.
TEST(RenderPipelineSettingsOrder, EachKeySortsInItsPlaceAndTheIgnoredFieldsCompareEqual)
{
    using S = Render::RenderPipelineSettings;
    // Each pair: a record that must sort before the other, differing in the key named, while a
    // later key says the opposite (so that the earlier key is shown to decide).
    struct Case
    {
        const char* name;
        // Each function edits a default record, so a case names just the fields that matter. An
        // empty function leaves the defaults, as for cullbackfaces, where the default true already
        // sorts after false.
        void (*low)(S&);
        void (*high)(S&);
    };
    // The table follows the order of the keys. In the blend case, for example, the low record has
    // the greater batchkey, which comes later, so it sorts first only if blend is compared before
    // batchkey. The last key, flagb, has none after it to set against it.
    const Case cases[] = {
        {"order", [](S& s) { s.order = 0; s.sortdescending = true; }, [](S& s) { s.order = 1; }},
        {"sortdescending", [](S& s) { s.permutation = 4; }, [](S& s) { s.sortdescending = true; }},
        {"permutation", [](S& s) { s.permutation = 1; s.rowflagc = true; }, [](S& s) { s.permutation = 2; }},
        {"rowflagc", [](S& s) { s.wireframeexempt = true; }, [](S& s) { s.rowflagc = true; }},
        {"wireframeexempt", [](S& s) { s.blend = true; }, [](S& s) { s.wireframeexempt = true; }},
        {"blend", [](S& s) { s.batchkey = 5; }, [](S& s) { s.blend = true; }},
        {"batchkey", [](S& s) { s.sortdistance = 9; }, [](S& s) { s.batchkey = 1; }},
        {"sortdistance", [](S& s) { s.sortdistance = 1; s.keya = 9; }, [](S& s) { s.sortdistance = 2; }},
        {"keya", [](S& s) { s.keyc = 9; }, [](S& s) { s.keya = 2; }},
        {"keyc", [](S& s) { s.keyb = 9; }, [](S& s) { s.keyc = 2; }},
        {"keyb", [](S& s) { s.polygonmode = 0x1B03; }, [](S& s) { s.keyb = 2; }},
        {"polygonmode", [](S& s) { s.polygonmode = 0x1B01; s.flaga = true; }, [](S& s) { s.polygonmode = 0x1B02; }},
        {"flaga", [](S& s) { s.rowflagb = true; }, [](S& s) { s.flaga = true; }},
        {"rowflagb", [](S& s) { s.flagc = true; }, [](S& s) { s.rowflagb = true; }},
        {"flagc", [](S& s) { s.alphamask = true; }, [](S& s) { s.flagc = true; }},
        {"alphamask", [](S& s) { s.depthwrite = true; }, [](S& s) { s.alphamask = true; }},
        {"depthwrite", [](S& s) { s.depthwrite = false; }, [](S& s) { s.depthwrite = true; s.cullbackfaces = false; }},
        {"cullbackfaces", [](S& s) { s.cullbackfaces = false; s.backfacelighting = true; }, [](S& s) {}},
        {"backfacelighting", [](S& s) { s.frontface = 0x901; }, [](S& s) { s.backfacelighting = true; s.frontface = 0x900; }},
        {"frontface", [](S& s) { s.frontface = 0x900; s.verticesperprimitive = 4; }, [](S& s) { s.frontface = 0x901; }},
        {"verticesperprimitive", [](S& s) { s.verticesperprimitive = 2; s.tessellation = true; }, [](S& s) {}},
        {"tessellation", [](S& s) { s.flagb = true; }, [](S& s) { s.tessellation = true; s.flagb = false; }},
        {"flagb", [](S& s) { s.flagb = false; }, [](S& s) { s.flagb = true; }},
    };
    for (auto& c : cases)
    {
        S low, high;
        c.low(low);
        c.high(high);
        // Both directions are checked: the first must hold and the reverse must not, as a strict
        // ordering requires.
        EXPECT_TRUE(low < high) << c.name;
        EXPECT_FALSE(high < low) << c.name;
    }
    // Falling distance first when sorting descending.
    S near, far;
    // Both records need the flag. It is a key itself and comes before the distance, so a
    // difference in it would decide before the distances 5 and 1 were compared.
    near.sortdescending = far.sortdescending = true;
    near.sortdistance = 1;
    far.sortdistance = 5;
    EXPECT_TRUE(far < near);
    // auxref, spare and depthtest take no part.
    S a, b;
    auto object = std::make_shared<Object>();
    b.auxref = object;
    b.spare = 7;
    b.depthtest = false;
    EXPECT_TRUE(a.Equivalent(b));
    // Families compare by address; an expired one counts as null.
    auto f1 = std::make_shared<Render::RenderShaderFamily>(), f2 = std::make_shared<Render::RenderShaderFamily>();
    S x, y, gone;
    x.shaderfamily = f1;
    y.shaderfamily = f2;
    // Which of the two addresses is lower changes from run to run, so the expected result is
    // computed from the pointers.
    EXPECT_EQ(x < y, f1.get() < f2.get());
    {
        // The scope ends the family's life while the settings still refer to it. They hold it
        // weakly, so the reference expires.
        auto f3 = std::make_shared<Render::RenderShaderFamily>();
        gone.shaderfamily = f3;
    }
    EXPECT_TRUE(gone.Equivalent(S()));
    // Null sorts before any family, so records without one come first.
    EXPECT_TRUE(S() < x);
}

// Applies three settings in a row to one context and reads the state back after each. That shows
// what is set, what is deliberately left from before, and that a later record switches off what an
// earlier one switched on.
TEST_F(RenderMaterialTest, ApplyingSettingsSetsTheGLStateTheyName)
{
    ASSERT_TRUE(GLStarted());
    struct State
    {
        GLint blend, cull, cullface, depth, frontface, patch, polygon[2];
        // Blend functions and equations are kept per draw buffer, so the eight are read one by one
        // with the indexed queries.
        GLint srcrgb[8], dstrgb[8], eqalpha[8];
    };
    const auto read = [] {
        State s{};
        s.blend = glIsEnabled(GL_BLEND);
        s.cull = glIsEnabled(GL_CULL_FACE);
        glGetIntegerv(GL_CULL_FACE_MODE, &s.cullface);
        s.depth = glIsEnabled(GL_DEPTH_TEST);
        glGetIntegerv(GL_FRONT_FACE, &s.frontface);
        glGetIntegerv(GL_PATCH_VERTICES, &s.patch);
        // The query may write two values, for front and back faces, so the array has room for
        // both. The checks use the first.
        glGetIntegerv(GL_POLYGON_MODE, s.polygon);
        for (GLuint i = 0; i < 8; ++i)
        {
            glGetIntegeri_v(GL_BLEND_SRC_RGB, i, &s.srcrgb[i]);
            glGetIntegeri_v(GL_BLEND_DST_RGB, i, &s.dstrgb[i]);
            glGetIntegeri_v(GL_BLEND_EQUATION_ALPHA, i, &s.eqalpha[i]);
        }
        return s;
    };
    auto states = Ask<std::vector<State>>([&] {
        std::vector<State> out;
        Render::RenderPipelineSettings s;
        s.blend = true;
        s.cullbackfaces = false;
        s.depthtest = false;
        s.frontface = GL_CW;
        s.polygonmode = GL_LINE;
        s.verticesperprimitive = 4;
        // The argument names the attachment that holds normals, here 2. With -1 there is none and
        // all attachments are treated alike.
        s.Apply(2);
        out.push_back(read());
        // The polygon mode is still GL_LINE, but the exemption wins and GL_FILL is set.
        s.wireframeexempt = true;
        s.verticesperprimitive = 2; // not a patch size: kept
        s.Apply(-1);
        out.push_back(read());
        Render::RenderPipelineSettings plain;
        plain.Apply(-1);
        out.push_back(read());
        // Leave the context as the other tests expect it.
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glPatchParameteri(GL_PATCH_VERTICES, 3);
        return out;
    });
    ASSERT_EQ(states.size(), 3u);
    const auto& s = states[0];
    EXPECT_TRUE(s.blend);
    EXPECT_FALSE(s.cull);
    // The cull mode reads as back faces even though culling itself is off at this point.
    EXPECT_EQ(s.cullface, GL_BACK);
    EXPECT_FALSE(s.depth);
    EXPECT_EQ(s.frontface, GL_CW);
    EXPECT_EQ(s.patch, 4);
    EXPECT_EQ(s.polygon[0], GL_LINE);
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        // The normal attachment writes its value; the others blend colour by alpha, alpha by max.
        EXPECT_EQ(s.srcrgb[i], i == 2 ? GL_ONE : GL_SRC_ALPHA);
        EXPECT_EQ(s.dstrgb[i], i == 2 ? GL_ZERO : GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(s.eqalpha[i], i == 2 ? GL_FUNC_ADD : GL_MAX);
    }
    EXPECT_EQ(states[1].polygon[0], GL_FILL);
    // Two vertices per primitive do not touch the patch size, so the 4 of the first Apply is still
    // there.
    EXPECT_EQ(states[1].patch, 4);
    // Attachment 2 was writing its value unblended a moment ago. With no normal attachment named
    // it goes back to blending like the rest.
    EXPECT_EQ(states[1].srcrgb[2], GL_SRC_ALPHA);
    // The default settings undo the earlier ones: blending off, culling and depth test on,
    // counter-clockwise front faces and patches of 3.
    EXPECT_FALSE(states[2].blend);
    EXPECT_TRUE(states[2].cull);
    EXPECT_TRUE(states[2].depth);
    EXPECT_EQ(states[2].frontface, GL_CCW);
    EXPECT_EQ(states[2].patch, 3);
}

// The material's setters run on the rendering thread and forward their changes to a twin that the
// culling thread reads. This checks what arrives on the other side.
TEST_F(RenderMaterialTest, TheCullingTwinGetsTheSettingsColourAndFlags)
{
    ASSERT_TRUE(GLStarted());
    auto m = NewMaterial();
    Queue([m] {
        m->SetColor(Vec4(0.5f, 0.25f, 1, 1));
        m->SetTransparent(true);
        m->SetShadow(false);
        m->SetBackFaceCullMode(false);
    });
    Step(2);
    // The material knows its twin through a link type, so the cast to the culling class can fail
    // and is asserted before use.
    auto twin = Ask<std::shared_ptr<Render::CullingMaterialLink>>([m] { return m->cullingmaterial; });
    auto culling = std::dynamic_pointer_cast<Culling::CullingMaterial>(twin);
    ASSERT_TRUE(culling);
    // Read on the culling thread, after the commands the material queued there.
    struct Seen
    {
        // These start as the opposite of what is expected below, so a value that was not filled in
        // cannot pass.
        bool sorted = false, shadow = true, cull = true, blend = false;
        Vec4 color;
        std::shared_ptr<Render::RenderMaterial> back;
    };
    // Shared because a promise cannot be copied, while two nested lambdas both need it. It also
    // stays alive for the culling command if the test gives up waiting.
    auto seen = std::make_shared<std::promise<Seen>>();
    auto answer = seen->get_future();
    // Two hops are needed: the rendering thread queues the command for the culling thread, behind
    // those the material has already queued there.
    Queue([culling, seen] {
        Render::RenderingThreadManager::Instance()->AddCullingCommand([culling, seen] {
            seen->set_value({culling->sorted, culling->shadow, culling->settings.cullbackfaces, culling->settings.blend,
                             culling->color, culling->rendermaterial.lock()});
        });
    });
    Step(1);
    // A bounded wait turns a command that never runs into a failure instead of a hang.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto got = answer.get();
    EXPECT_EQ(got.back, m);
    EXPECT_TRUE(got.sorted);
    EXPECT_FALSE(got.shadow);
    EXPECT_EQ(got.color, Vec4(0.5f, 0.25f, 1, 1));
    EXPECT_FALSE(got.cull);
    EXPECT_TRUE(got.blend);
    Queue([m] { m->Release(); });
}

// No driver is needed, since the shaders are empty objects told apart by address.
TEST_F(RenderMaterialTest, ShadersAreLookedUpByMaskBlockRowAndColumn)
{
    auto family = std::make_shared<Render::RenderShaderFamily>();
    auto plain = std::make_shared<Render::RenderShader>(), masked = std::make_shared<Render::RenderShader>(),
         quads = std::make_shared<Render::RenderShader>();
    // Pass 1, row 2, column 8·1 + 4·1 + 2 = 14: transparency 1, dynamic 1, fragment 2.
    family->SetShader(plain, false, 1, 1, 2, 1, 1, 2);
    // Same place as the plain shader except for the mask, so a lookup that ignored the mask would
    // return the wrong one of the two.
    family->SetShader(masked, true, 1, 1, 2, 1, 1, 2);
    family->SetShader(quads, false, 4, 1, 2, 1, 1, 2);
    // Not initialized, so it has no index and no default family. The family is assigned directly
    // because the lookup reads that field.
    Render::RenderMaterial m;
    m.shaderfamily = family;
    EXPECT_EQ(m.GetShader(1, 3, 2, 0, false, 14), plain); // kinds other than 4 take block 1
    EXPECT_EQ(m.GetShader(1, 4, 2, 0, false, 14), quads);
    EXPECT_EQ(m.GetShader(1, 2, 2, 0, true, 14), nullptr); // no block 2
    EXPECT_EQ(m.GetShader(1, 5, 2, 0, true, 14), nullptr);
    EXPECT_EQ(m.GetShader(1, 1, 2, 0, false, 24), nullptr);
    // The masked shader is found once the material's own settings ask for the alpha test and the
    // call passes true.
    m.settings.alphamask = true;
    EXPECT_EQ(m.GetShader(1, 1, 2, 0, true, 14), masked);
    Render::RenderPipelineSettings s;
    s.permutation = 3;
    // SelectShader does the lookup from loose settings, without a material. With permutation 3
    // these arguments reach the plain shader, and with 5 they reach a place where none was set.
    EXPECT_EQ(Render::SelectShader(family, s, 1, 1, 2, 1, false, 1), plain);
    EXPECT_EQ(Render::SelectShader(nullptr, s, 1, 1, 2, 1, false, 1), nullptr);
    s.permutation = 5;
    EXPECT_EQ(Render::SelectShader(family, s, 1, 1, 2, 1, false, 1), nullptr);
}

// A texture lists the materials that hold it. This test follows that link back: making the texture
// again marks its materials for upload, and releasing it empties their slots.
TEST_F(RenderMaterialTest, AReleasedTextureLeavesTheMaterialsHoldingItAndARemadeOneIsSentAgain)
{
    ASSERT_TRUE(GLStarted());
    auto m = NewMaterial();
    auto t = Upload(Pattern(4, 4, TEXTURE_RGBA));
    auto kept = Upload(Pattern(4, 4, TEXTURE_RGBA));
    // One texture in two slots and another beside them: the release must clear both of the first
    // and leave the second alone.
    Queue([=] {
        m->SetTexture(t, 0);
        m->SetTexture(t, 5);
        m->SetTexture(kept, 1);
    });
    Step(2);
    // Made again (new GL object): the slots hold it still, the material uploads again, and the
    // texture does not list the material twice.
    auto remade = Ask<std::vector<bool>>([=] {
        auto& manager = *Render::RenderingThreadManager::Instance();
        // Clears the marks left by earlier work, so a mark seen after Initialize can only come
        // from it.
        manager.materialrecords.ClearMarks();
        t->Initialize(1, TEXTURE_RGBA, 8, 8, 1, 0, false, 0, 1, 0);
        return std::vector<bool>{m->textures[0] == t, m->textures[5] == t, manager.materialrecords.IsMarked(m->GetRenderMaterialId()),
                                 t->materials.size() == 1};
    });
    EXPECT_EQ(remade, std::vector<bool>(4, true));
    // The bound slots' markers stay through the re-send.
    EXPECT_EQ(Ask<std::uint64_t>([m] { return m->block.texturehandles[5]; }), Render::GPUMaterial::BoundTextureMarker(5));
    auto released = Ask<std::vector<bool>>([=] {
        // Both slots and their words go to zero in the call itself, without waiting for a frame.
        // Slot 1 keeps its texture and its marker of 2.
        t->Release();
        return std::vector<bool>{m->textures[0] == nullptr, m->textures[5] == nullptr, m->textures[1] == kept,
                                 t->materials.empty(), m->block.texturehandles[0] == 0, m->block.texturehandles[5] == 0,
                                 m->block.texturehandles[1] == Render::GPUMaterial::BoundTextureMarker(1)};
    });
    EXPECT_EQ(released, std::vector<bool>(7, true));
    OnRenderThread([m] { m->Release(); });
}

// Looks at the defaults from both sides: the materials the main code hands out, and the render
// materials the manager falls back on.
TEST_F(RenderMaterialTest, TheFirstFrameMakesTheDefaultMaterialsWhoseFamilyMaterialsWithoutOneTake)
{
    ASSERT_TRUE(GLStarted());
    auto pbr = Render::GetDefaultMaterial(), flat = Render::GetDefault2DMaterial();
    ASSERT_TRUE(pbr && flat);
    ASSERT_TRUE(pbr->GetShaderFamily() && flat->GetShaderFamily());
    EXPECT_EQ(pbr->GetShaderFamily()->GetPath(), RealPath(u"Shaders/PBR.fam"));
    EXPECT_EQ(flat->GetShaderFamily()->GetPath(), RealPath(u"Shaders/2D.fam"));
    // Run once: a second call makes nothing new.
    Render::CreateDefaultMaterials();
    EXPECT_EQ(Render::GetDefaultMaterial(), pbr);
    auto fresh = std::make_shared<Render::RenderMaterial>();
    auto seen = Ask<std::vector<bool>>([&] {
        auto& manager = *Render::RenderingThreadManager::Instance();
        const auto family = pbr->GetShaderFamily()->GetRenderFamily();
        std::vector<bool> out{manager.defaultmaterial == pbr->GetRenderMaterial(),
                              manager.defaultmaterial2d == flat->GetRenderMaterial(),
                              manager.defaultmaterial->shaderfamily == family,
                              manager.defaultmaterial2d->shaderfamily == flat->GetShaderFamily()->GetRenderFamily()};
        // A new material takes the default family, and so does clearing its family.
        fresh->Initialize();
        // The family is kept twice, in the material and weakly in its settings, which sort by it.
        // Both must agree.
        out.push_back(fresh->shaderfamily == family && fresh->settings.shaderfamily.lock() == family);
        // Another family is set first, so that the null after it has something to replace and the
        // return to the default is visible.
        fresh->SetShaderFamily(std::make_shared<Render::RenderShaderFamily>());
        fresh->SetShaderFamily(nullptr);
        out.push_back(fresh->shaderfamily == family);
        // Before the defaults exist a material has no family and looks up no shader.
        auto kept = std::move(manager.defaultmaterial);
        fresh->SetShaderFamily(nullptr);
        out.push_back(fresh->shaderfamily == nullptr && fresh->GetShader(0, 1, 0, 0, false, 0) == nullptr);
        // Put back before the lambda ends, because other materials and later tests take their
        // family from here.
        manager.defaultmaterial = std::move(kept);
        fresh->Release();
        return out;
    });
    // Four entries from the initializer and three pushed after it.
    EXPECT_EQ(seen, std::vector<bool>(7, true));
}

// A batch collects changes so that a material set many times marks its record once. The marks are
// inspected at each stage to see when that happens.
TEST_F(RenderMaterialTest, InABatchTheRecordGoesUpOnceWhenItEndsOrBeforeARelease)
{
    ASSERT_TRUE(GLStarted());
    auto m = NewMaterial();
    Step(2);
    auto marks = Ask<std::vector<bool>>([m] {
        auto& manager = *Render::RenderingThreadManager::Instance();
        // Taken before anything else because the material answers -1 after its release, while the
        // last check still needs the old index.
        const int id = m->GetRenderMaterialId();
        std::vector<bool> seen;
        manager.materialrecords.ClearMarks();
        {
            Render::RenderMaterial::Batch batch;
            m->SetColor(Vec4(0.5f, 0.25f, 1, 1));
            {
                // Batches nest: the end of the inner one sends nothing, and the end of the
                // outermost one does.
                Render::RenderMaterial::Batch inner;
                m->SetTransparent(true);
            }
            // Nothing yet, not even when the inner batch ended.
            seen.push_back(manager.materialrecords.IsMarked(id));
        }
        seen.push_back(manager.materialrecords.IsMarked(id));
        seen.push_back(m->block.color[0] == 0.5f);
        // Outside a batch, at once.
        manager.materialrecords.ClearMarks();
        m->SetColor(Vec4(1, 1, 1, 1));
        seen.push_back(manager.materialrecords.IsMarked(id));
        // A release in a batch sends the record first, while the index is still the material's.
        manager.materialrecords.ClearMarks();
        {
            Render::RenderMaterial::Batch batch;
            m->SetColor(Vec4(0.25f, 0.25f, 0.25f, 1));
            m->Release();
            // Read while the batch is still open, so the mark comes from the release and not from
            // the batch ending.
            seen.push_back(manager.materialrecords.IsMarked(id));
        }
        // One dropped inside a batch is left out of it (ASan sees any later touch).
        {
            Render::RenderMaterial::Batch batch;
            // Declared after the batch, so it is destroyed first. When the batch ends the material
            // no longer exists, and it must have left the batch by then, even though a setter ran
            // on it after its release.
            auto dropped = std::make_shared<Render::RenderMaterial>();
            dropped->Initialize();
            dropped->SetColor(Vec4(0.5f, 0.5f, 0.5f, 1));
            dropped->Release();
            dropped->SetColor(Vec4(0.25f, 0.5f, 0.5f, 1));
        }
        return seen;
    });
    EXPECT_EQ(marks, (std::vector<bool>{false, true, true, true, true}));
}

// Slot k of the first eight goes to texture unit 16 + k. Units from 24 on belong to others, and a
// material must not disturb them.
TEST_F(RenderMaterialTest, BoundSlotsGoToUnitsSixteenToTwentyThreeAndLeaveThePoolUnitsAlone)
{
    ASSERT_TRUE(GLStarted());
    auto m = NewMaterial();
    // The patterns differ in their last argument, and the checks compare GL names, so each texture
    // can be told apart.
    auto a = Upload(Pattern(4, 4, TEXTURE_RGBA)), b = Upload(Pattern(4, 4, TEXTURE_RGBA, 2));
    auto c = Upload(Pattern(4, 4, TEXTURE_RGBA, 3)), pool = Upload(Pattern(4, 4, TEXTURE_RGBA, 4));
    Queue([=] {
        m->SetTexture(a, 0);
        m->SetTexture(b, 7);
        m->SetTexture(c, 8);
    });
    Step(2);
    struct Seen
    {
        std::vector<GLint> units;
        std::vector<std::uint64_t> words;
        std::vector<GLint> names;
    };
    auto seen = Ask<Seen>([=] {
        Seen out;
        // Something on a pool unit and on a slot's unit before the material binds.
        glBindTextureUnit(24, pool->texture);
        // Unit 17 belongs to slot 1, which the material leaves empty. A texture left there by an
        // earlier draw must not survive the bind.
        glBindTextureUnit(17, pool->texture);
        m->BindTextures();
        for (GLuint unit : {16u, 17u, 23u, 24u})
        {
            GLint name = 0;
            // The binding query answers for the active unit, so each unit is made active before it
            // is asked.
            glActiveTexture(GL_TEXTURE0 + unit);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
            out.units.push_back(name);
        }
        // Restores the active unit and unbinds what the test left on units 16 to 24, so that
        // following tests start from empty units.
        glActiveTexture(GL_TEXTURE0);
        glBindTextureUnit(24, 0);
        glBindTextures(16, 8, nullptr);
        for (int k : {0, 1, 7, 8}) out.words.push_back(m->block.texturehandles[k]);
        out.names = {GLint(a->texture), GLint(b->texture), GLint(pool->texture)};
        return out;
    });
    ASSERT_EQ(seen.units.size(), 4u);
    // Slot 0 on 16, the empty slot 1 unbinds 17, slot 7 on 23, and 24 keeps the pool's texture.
    EXPECT_EQ(seen.units, (std::vector<GLint>{seen.names[0], 0, seen.names[1], seen.names[2]}));
    // Markers for the bound slots 0 and 7; slot 8 is not bound, so its word says no texture.
    EXPECT_EQ(seen.words, (std::vector<std::uint64_t>{1, 0, 8, 0}));
    OnRenderThread([m] { m->Release(); });
}
