// The visibility list's arrays on the driver: the draw stream in storage 0, the cluster stream
// in storage 3 and the draw commands in the indirect buffer, written only when they differ from
// the previous list's and left as they were by empty arrays; read back with
// glGetNamedBufferSubData. Then a world's frames: an unchanged scene uploads nothing more.
#include "RenderTestSupport.h"

#include <epoxy/gl.h>

#include <chrono>
#include <functional>
#include <cstring>
#include <thread>

#include "Culling/VisibilityList.h"
#include "Engine/GameEngine.h"
#include "Entities/Camera.h"
#include "Entities/Model.h"
#include "Graphics/TextureBuffer.h"
#include "Render/Device.h"
#include "Render/NodeRecords.h"
#include "Rendering/OpenGL/GPUBuffer.h"
#include "Rendering/OpenGL/SharedBuffers.h"
#include "World/World.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    // What the three buffers hold, and how many arrays were uploaded so far.
    struct Held
    {
        // These three are read over each buffer's full size, so comparing one with a list's array
        // also catches a buffer left too long, not just wrong words at its start.
        std::vector<std::uint16_t> stream;
        std::vector<std::int32_t> clusters;
        std::vector<std::uint32_t> commands;
        // Running totals in the order draw stream, cluster stream, commands. They only make sense
        // against an earlier reading or a known start, such as a freshly made SharedBuffers.
        std::array<std::uint64_t, 3> uploads{};
        // The current list's arrays (the world test).
        std::vector<std::uint16_t> liststream;
        std::vector<std::int32_t> listclusters;
        std::vector<std::uint32_t> listcommands;
        // Tells a new list from the old one even when both hold the same bytes, which is what the
        // unchanged-scene test has to wait for.
        std::uint64_t lists = 0;
        // Instances over the current list's commands.
        std::uint32_t Instances() const
        {
            // A command is 11 words and its word 1 is the instance count. Two commands give 22
            // words, so the loop adds words 1 and 12; an empty array gives 0.
            std::uint32_t n = 0;
            for (std::size_t i = 1; i < listcommands.size(); i += 11) n += listcommands[i];
            return n;
        }
    };

    // Copies a whole buffer into a vector of T. The element count is rounded down, and an empty
    // buffer or one without a handle makes no GL call. It needs the GL context current, so its
    // callers run inside Ask.
    template <class T> std::vector<T> ReadBack(const Render::GPUBuffer& buffer)
    {
        std::vector<T> out(buffer.GetSize() / sizeof(T));
        if (!out.empty() && buffer.GetHandle())
            glGetNamedBufferSubData(buffer.GetHandle(), 0, GLsizeiptr(out.size() * sizeof(T)), out.data());
        return out;
    }

    // Takes the contents and the upload counters in one go. The list fields stay empty here; Look
    // fills them for the world test.
    Held Read(const Render::SharedBuffers& shared)
    {
        Held h;
        h.stream = ReadBack<std::uint16_t>(*shared.storage[0]);
        h.clusters = ReadBack<std::int32_t>(*shared.storage[3]);
        h.commands = ReadBack<std::uint32_t>(*shared.indirect);
        h.uploads = shared.listuploads;
        return h;
    }

    // Builds a list by hand. The command words count up from first across all commands, so a
    // misplaced or stale word shows: two commands from 1 hold 1 to 22, three from 50 hold 50 to
    // 82.
    std::shared_ptr<Culling::VisibilityList> List(std::vector<std::uint16_t> stream, std::vector<std::int32_t> clusters,
                                                  std::size_t commands, std::uint32_t first = 1)
    {
        auto list = std::make_shared<Culling::VisibilityList>();
        list->drawstream = std::move(stream);
        list->clusterstream = std::move(clusters);
        for (std::size_t i = 0; i < commands; ++i)
        {
            Culling::DrawCommand command;
            for (std::size_t v = 0; v < 11; ++v) command.values[v] = first + std::uint32_t(i * 11 + v);
            list->drawcommands.push_back(command);
        }
        return list;
    }

    // Flattens the commands to plain words, the same form in which Read returns the indirect
    // buffer, so that the two compare directly.
    std::vector<std::uint32_t> Commands(const Culling::VisibilityList& list)
    {
        const auto span = list.GetDrawCommands();
        return {span.begin(), span.end()};
    }
}

TEST_F(RenderTest, VisibilityListArraysUploadOnlyWhenTheyChangeAndEmptyOnesLeaveTheBuffers)
{
    ASSERT_TRUE(GLStarted());
    struct Case
    {
        const char* name;
        std::shared_ptr<Culling::VisibilityList> list;
        std::array<std::uint64_t, 3> uploads;  // after this list
    };
    // Kept apart from the steps because the later ones borrow its arrays, and the last check
    // uploads it again without a previous list.
    auto a = List({1, 2, 3, 4, 5, 6, 7, 8}, {9, 8, 7, 6}, 2);
    // The order matters: each step is compared with the one before it and the counts add up. In
    // the fourth step the stream equals the third's, so its count stays at 2 while clusters and
    // commands go from 1 to 2.
    const std::vector<Case> steps = {
        {"first list: every array", a, {1, 1, 1}},
        {"the same bytes again", List(a->drawstream, a->clusterstream, 2), {1, 1, 1}},
        {"one stream word changed", List({1, 2, 3, 4, 5, 6, 7, 9}, a->clusterstream, 2), {2, 1, 1}},
        {"longer clusters, other commands", List({1, 2, 3, 4, 5, 6, 7, 9}, {9, 8, 7, 6, 0, 0, 0, 0}, 3, 50), {2, 2, 2}},
        {"empty arrays", List({}, {}, 0), {2, 2, 2}},
    };
    auto shared = Ask<std::shared_ptr<Render::SharedBuffers>>([] { return std::make_shared<Render::SharedBuffers>(); });
    std::shared_ptr<Culling::VisibilityList> previous, lastnonempty;
    for (auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        // Upload and read-back share one Ask call, so no other work on the rendering thread can
        // come between them.
        const Held h = Ask<Held>([&] {
            shared->UploadVisibilityList(*step.list, previous.get());
            return Read(*shared);
        });
        EXPECT_EQ(h.uploads, step.uploads);
        // The stream alone decides this, which works because each step's arrays are either all
        // filled or all empty. A step with only some of them empty would need one remembered list
        // per array.
        if (!step.list->drawstream.empty()) lastnonempty = step.list;
        // The buffers hold the last non-empty arrays, whole.
        EXPECT_EQ(h.stream, lastnonempty->drawstream);
        EXPECT_EQ(h.clusters, lastnonempty->clusterstream);
        EXPECT_EQ(h.commands, Commands(*lastnonempty));
        // The empty list becomes the previous one as well; the comparison is with the last list
        // given, not with the last one uploaded.
        previous = step.list;
    }
    // Without a previous list everything non-empty goes up.
    const Held h = Ask<Held>([&] {
        shared->UploadVisibilityList(*a, nullptr);
        return Read(*shared);
    });
    // Each count rises from 2 to 3: with a null previous list there is nothing to compare with, so
    // no array is skipped.
    EXPECT_EQ(h.uploads, (std::array<std::uint64_t, 3>{3, 3, 3}));
    EXPECT_EQ(h.commands, Commands(*a));
    // The last reference is dropped on the rendering thread, so that the buffers are destroyed
    // where the GL context is current.
    OnRenderThread([&] { shared.reset(); });
}

TEST_F(RenderTest, RecordsBoundAsUniformBlocksHoldTheirStorageBytesAndZerosPastItsEnd)
{
    ASSERT_TRUE(GLStarted());
    auto shared = Ask<std::shared_ptr<Render::SharedBuffers>>([] { return std::make_shared<Render::SharedBuffers>(); });
    // Storage 1 and 2 hold word patterns; a word's value tells where it came from.
    const auto Pattern = [](int storage, std::uint64_t word) { return std::uint32_t(word) * 2654435761u + std::uint32_t(storage); };
    // The leading 0 only fills a place, so that sizes can be indexed by storage number: sizes[1]
    // and sizes[2] are the byte sizes of storage 1 and 2.
    const std::array<std::uint32_t, 3> sizes = Ask<std::array<std::uint32_t, 3>>([shared, Pattern] {
        auto& materials = *shared->storage[2];
        // Must come before the pattern is written, since the word count below is taken from the
        // buffer's size after growing.
        Render::SharedBuffers::Grow(materials, 64u * Render::SharedBuffers::MaterialRecordSize);
        for (int b : {1, 2})
        {
            auto& buffer = *shared->storage[std::size_t(b)];
            std::vector<std::uint32_t> words(buffer.GetSize() / 4);
            for (std::size_t i = 0; i < words.size(); ++i) words[i] = Pattern(b, i);
            buffer.Write(0, words.data(), std::uint32_t(words.size() * 4));
        }
        return std::array<std::uint32_t, 3>{0, shared->storage[1]->GetSize(), shared->storage[2]->GetSize()};
    });
    ASSERT_GT(sizes[1], 64u * 16u);
    ASSERT_GE(sizes[2], 64u * Render::SharedBuffers::MaterialRecordSize);
    // Stride and bytes differ for cameras: an index counts 64-byte units while the block spans
    // CameraRecordBytes, so index 5 starts at byte 320. For materials the two are equal.
    struct Kind
    {
        const char* name;
        std::uint32_t binding;
        int storage;
        std::uint32_t stride, bytes;
        void (Render::SharedBuffers::*bind)(int);
    };
    const Kind camera{"camera record", 0, 1, 64, Render::SharedBuffers::CameraRecordBytes, &Render::SharedBuffers::BindCameraRecord};
    const Kind material{"material record", 2, 2, Render::SharedBuffers::MaterialRecordSize, Render::SharedBuffers::MaterialRecordSize,
                        &Render::SharedBuffers::BindMaterialRecord};
    // When range is false a different buffer must be bound, but the words are checked all the
    // same: what exists in storage, then zeros.
    struct Case
    {
        const char* name;
        const Kind* kind;
        int index;
        bool range;  // the storage buffer itself is bound
    };
    // Both are counts, so the last valid index is one less. A camera record fits whole only up to
    // units minus its own length in units; at units - 3 just 192 bytes are left for it.
    const int units = int(sizes[1] / 64), records = int(sizes[2] / Render::SharedBuffers::MaterialRecordSize);
    const std::vector<Case> cases = {
        {"the first", &camera, 0, true},
        {"one inside", &camera, 5, true},
        {"the last that fits before the end", &camera, units - int(camera.bytes / 64), true},
        {"one that runs past the end", &camera, units - 3, false},
        {"one at the end", &camera, units, false},
        {"one far past the end", &camera, units + 100, false},
        {"none", &camera, -1, false},
        {"one inside again", &camera, 9, true},
        {"the first", &material, 0, true},
        {"one inside", &material, 7, true},
        {"the last", &material, records - 1, true},
        {"one at the end", &material, records, false},
        {"none", &material, -1, false},
        {"one inside again", &material, 3, true},
    };
    // Reads the bytes bound as uniform block `binding` after bind().
    const auto Bound = [shared](std::uint32_t binding, std::uint32_t bytes, int storage, std::function<void()> bind) {
        // Binding and querying happen in one call on the rendering thread, because the indexed
        // binding is context state that other rendering work could replace.
        return Ask<std::pair<bool, std::vector<std::uint32_t>>>([=] {
            bind();
            GLint name = 0;
            GLint64 start = 0;
            glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, binding, &name);
            glGetInteger64i_v(GL_UNIFORM_BUFFER_START, binding, &start);
            // The filler is not zero, so a bind that leaves nothing bound cannot pass for a block
            // of zeros.
            std::vector<std::uint32_t> words(bytes / 4, 0xDEADBEEFu);
            if (name) glGetNamedBufferSubData(GLuint(name), GLintptr(start), bytes, words.data());
            // Clears the binding point, so that a later case whose bind does nothing is not judged
            // by the buffer this case left there.
            glBindBufferBase(GL_UNIFORM_BUFFER, binding, 0);
            return std::pair{GLuint(name) == shared->storage[std::size_t(storage)]->GetHandle(), words};
        });
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.kind->name) + ": " + c.name);
        const Kind& k = *c.kind;
        const auto [range, words] = Bound(k.binding, k.bytes, k.storage, [shared, k, index = c.index] { ((*shared).*k.bind)(index); });
        EXPECT_EQ(range, c.range);
        // Starts as zeros, which is already the whole answer for index -1, as the loop below then
        // never runs.
        std::vector<std::uint32_t> expected(k.bytes / 4, 0u);
        for (std::size_t w = 0; w < expected.size() && c.index >= 0; ++w)
        {
            // The position in words: camera index 5 has a stride of 16 words, so its word 0 is
            // storage word 80.
            const std::uint64_t at = std::uint64_t(c.index) * (k.stride / 4) + w;
            // Words at or past the buffer's end keep their zero. For camera index units - 3 the
            // first 48 words carry the pattern and the rest are 0.
            if (at < sizes[std::size_t(k.storage)] / 4) expected[w] = Pattern(k.storage, at);
        }
        EXPECT_EQ(words, expected);
    }
    // The world block: storage 1's first bytes.
    const auto [range, words] =
        Bound(1, Render::SharedBuffers::WorldBlockSize, 1, [shared] { shared->BindWorldBlock(); });
    EXPECT_TRUE(range);
    for (std::size_t w = 0; w < words.size(); ++w) EXPECT_EQ(words[w], Pattern(1, w)) << "word " << w;
    OnRenderThread([&] { shared.reset(); });
}

TEST_F(RenderTest, DirectionalBlocksHoldTheLightsAndCascadeRecordsTheShadersWouldReadFromStorage)
{
    ASSERT_TRUE(GLStarted());
    using Render::SharedBuffers;
    // The lights a grid's directional block names, as the shaders take them from storage: words
    // outside the stream read -1, records must lie whole past the world block (14 units).
    const std::uint64_t bytes = 100 * 64;
    // The word at offset gives the block's position counted from offset itself; the block is a
    // count followed by light indices. With offset 3 and a 3 stored there, the count is at word 6
    // and the first light at word 7.
    struct Lights
    {
        const char* name;
        std::vector<std::int32_t> stream;
        std::uint32_t offset;
        std::vector<int> expected;
    };
    const std::vector<Lights> lights = {
        {"one", {3, -1, -1, 1, 20}, 0, {20}},
        {"after another camera's grid", {9, 9, 9, 3, -1, -1, 1, 20}, 3, {20}},
        {"two in order", {2, -1, 2, 30, 20}, 0, {30, 20}},
        {"none: no block", {-1, -1, 0, 0}, 0, {}},
        {"none: an empty block", {2, -1, 0, 20}, 0, {}},
        {"the world block and a record past the end left out", {2, -1, 4, 1, 86, 87, 20}, 0, {86, 20}},
        {"a count past the stream's end", {2, -1, 5, 20, 21}, 0, {20, 21}},
        {"a block past the stream's end", {7, -1, 1, 20}, 0, {}},
        {"a grid past the stream's end", {2, -1, 1, 20}, 9, {}},
    };
    for (const auto& c : lights)
        EXPECT_EQ(SharedBuffers::DirectionalLights(c.stream, c.offset, bytes), c.expected) << c.name;

    // A block: the light's first 52 rows and its cascades' (row 24 of the light: their records),
    // from storage 1; zeros for none and past the buffer's end.
    auto shared = Ask<std::shared_ptr<SharedBuffers>>([] { return std::make_shared<SharedBuffers>(); });
    // Multiplying by an odd number keeps the 32-bit values of different words different, and word
    // 0 gives 1, so an uncopied first word is not mistaken for a copied one.
    const auto Pattern = [](std::uint64_t word) { return std::uint32_t(word) * 2654435761u + 1u; };
    struct Block
    {
        int light;
        std::array<std::int32_t, 4> cascades;
    };
    const std::uint32_t units = Ask<std::uint32_t>([shared] { return shared->storage[1]->GetSize() / 64; });
    // The second block mixes the edges: a cascade whose first 80 words exist before storage ends,
    // one wholly past the end, and an ordinary one after them that must still land in its own
    // slot.
    const std::vector<Block> blocks = {{10, {20, 34, -1, -1}}, {40, {41, int(units) - 5, int(units) + 3, 2}}, {12, {-1, -1, -1, -1}}};
    for (const auto& b : blocks)
    {
        SCOPED_TRACE("light " + std::to_string(b.light));
        const auto words = Ask<std::vector<std::uint32_t>>([shared, b, Pattern] {
            auto& storage = *shared->storage[1];
            std::vector<std::uint32_t> all(storage.GetSize() / 4);
            for (std::size_t i = 0; i < all.size(); ++i) all[i] = Pattern(i);
            storage.Write(0, all.data(), std::uint32_t(all.size() * 4));
            // The rendering thread's copy names the cascades (storage says otherwise: the copy counts).
            Render::NodeRecords records;
            // Records are marked in units of 64 bytes, or four 16-byte rows, so row 24 is 24 / 4 =
            // 6 units past the light. For light 10 that is unit 16.
            float* row = records.Mark(b.light + 6, 1);
            // The indices are copied as raw bits into the float row. Assigning them would convert
            // the numbers, and -1 would no longer read back as the integer -1.
            std::memcpy(row, b.cascades.data(), 16);
            // Forgets the earlier block's fill; otherwise the next fill would count as a second
            // one for the same camera and be ignored.
            shared->ResetDirectionalBlocks();
            // The buffers' own address stands for the camera here. The bind below must pass the
            // same pointer to find this block.
            shared->FillDirectionalBlock(shared.get(), {b.light}, records);
            // A second fill of the same camera in the frame changes nothing.
            shared->FillDirectionalBlock(shared.get(), {}, records);
            // If the bind reports no block, the filler stays and the comparison fails.
            std::vector<std::uint32_t> out(SharedBuffers::DirectionalBlockBytes / 4, 0xDEADBEEFu);
            if (shared->BindDirectionalBlock(shared.get()))
            {
                GLint name = 0;
                glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 3, &name);
                if (name) glGetNamedBufferSubData(GLuint(name), 0, GLsizeiptr(out.size() * 4), out.data());
            }
            return out;
        });
        ASSERT_EQ(words.size(), SharedBuffers::DirectionalBlockBytes / 4);
        std::vector<std::uint32_t> expected(words.size(), 0u);
        // The light count. Words 1 to 3 stay zero and the first record begins at word 4.
        expected[0] = 1;
        const std::uint32_t rows = SharedBuffers::DirectionalRecordBytes / 4;
        // Writes the expected words of one record. A negative index writes nothing, and words past
        // the end of storage keep their zero, so a record cut short is padded.
        const auto record = [&](std::int64_t index, std::size_t at) {
            for (std::uint32_t w = 0; w < rows && index >= 0; ++w)
                if (std::uint64_t(index) * 16 + w < std::uint64_t(units) * 16) expected[at + w] = Pattern(std::uint64_t(index) * 16 + w);
        };
        record(b.light, 4);
        // The light takes the first slot and cascade k the slot k + 1, so cascade 0 starts at word
        // 4 + rows. A missing cascade leaves its slot zero and does not move the later ones up.
        for (std::size_t k = 0; k < 4; ++k) record(b.cascades[k], 4 + (k + 1) * rows);
        EXPECT_EQ(words, expected);
    }
    // Another frame's block: none until filled again.
    EXPECT_FALSE(Ask<bool>([shared] {
        shared->ResetDirectionalBlocks();
        return shared->BindDirectionalBlock(shared.get());
    }));

    // The texel views show storage 1 and 3 as they are when bound, after they grew into new buffers.
    const auto views = Ask<std::array<std::int64_t, 6>>([shared] {
        // This first bind sets the views up on the old buffers. Without it the second bind would
        // be creating them, and following a replaced buffer would go untested.
        shared->BindLightTexels();
        SharedBuffers::Grow(*shared->storage[1], shared->storage[1]->GetSize() * 2);
        const std::int32_t stream[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        shared->storage[3]->SetData(stream, sizeof(stream));
        shared->BindLightTexels();
        // Three values for each view: the buffer it shows, its size in bytes, and the handle it
        // should show. Storage 1 fills places 0 to 2, storage 3 places 3 to 5.
        std::array<std::int64_t, 6> out{};
        for (int i = 0; i < 2; ++i)
        {
            GLint texture = 0, buffer = 0, size = 0;
            // The binding query below answers for the active unit only, so the unit has to be
            // selected first.
            glActiveTexture(GL_TEXTURE0 + (i ? SharedBuffers::ClusterTexelUnit : SharedBuffers::RecordTexelUnit));
            glGetIntegerv(GL_TEXTURE_BINDING_BUFFER, &texture);
            // With no texture bound the zeros stay, and the handle comparison outside then fails.
            if (texture)
            {
                glGetTextureLevelParameteriv(GLuint(texture), 0, GL_TEXTURE_BUFFER_DATA_STORE_BINDING, &buffer);
                glGetTextureLevelParameteriv(GLuint(texture), 0, GL_TEXTURE_BUFFER_SIZE, &size);
            }
            out[std::size_t(3 * i)] = buffer;
            out[std::size_t(3 * i + 1)] = size;
            out[std::size_t(3 * i + 2)] = shared->storage[i ? 3 : 1]->GetHandle();
        }
        // Puts the active unit back to 0, so the selection does not leak into later rendering
        // work.
        glActiveTexture(GL_TEXTURE0);
        return out;
    });
    EXPECT_EQ(views[0], views[2]) << "storage 1's view shows another buffer";
    EXPECT_EQ(views[1], Ask<std::int64_t>([shared] { return std::int64_t(shared->storage[1]->GetSize()); }));
    EXPECT_EQ(views[3], views[5]) << "storage 3's view shows another buffer";
    // Eight 32-bit words make 32 bytes: the view covers just what SetData stored.
    EXPECT_EQ(views[4], 32);
    EXPECT_TRUE(Ask<bool>([shared] { return shared->LightTexelsFit(); }));
    OnRenderThread([&] { shared.reset(); });
}

namespace
{
    // A camera and boxes in a world drawn into a texture buffer (the headless frame target).
    class ListUploadFrames : public RenderTest
    {
    protected:
        void SetUp() override
        {
            RenderTest::SetUp();
            // A skip here returns from SetUp and leaves out the test body, but TearDown still
            // runs, with world and camera null.
            if (!GLStarted()) GTEST_SKIP() << "no OpenGL";
            framebuffer = CreateTextureBuffer(64, 48, 1, true, 0);
            ASSERT_TRUE(framebuffer);
            world = CreateWorld();
            camera = CreateCamera(world);
            camera->SetRange(0.1f, 100.0f);
        }
        void TearDown() override
        {
            // Boxes and camera go first, then a few frames run while the world and its target
            // still exist, and only then are those released. The base class comes last. The world
            // is tested because a skipped SetUp never made one.
            boxes.clear();
            camera.reset();
            if (world) Frames(3);
            world.reset();
            framebuffer.reset();
            RenderTest::TearDown();
        }
        void Frames(int n)
        {
            for (int i = 0; i < n; ++i)
            {
                world->Update();
                world->Render(framebuffer, false, 0);
            }
        }
        static Held Look()
        {
            // Buffers, counters and current list are taken in one call on the rendering thread, so
            // they belong to the same moment and can be compared with each other.
            return Ask<Held>([] {
                auto* m = Render::RenderingThreadManager::Instance();
                Held h = Read(*m->GetDevice()->GetSharedBuffers());
                h.lists = m->CountCulledLists();
                // Without a current list the three list arrays stay empty, so empty commands alone
                // do not prove that a list has arrived.
                if (auto list = std::dynamic_pointer_cast<Culling::VisibilityList>(m->GetVisibilityList()))
                {
                    h.liststream = list->drawstream;
                    h.listclusters = list->clusterstream;
                    h.listcommands = Commands(*list);
                }
                return h;
            });
        }
        // Frames until the current list satisfies the test and a few more lists came (bounded).
        Held FramesUntil(const std::function<bool(const Held&)>& done, int morelists = 2)
        {
            Held h = Look();
            // The mark is the list count when the test first held. If that was 7 and two more
            // lists are wanted, the loop returns at 9 or later, provided the test holds then too.
            std::uint64_t seen = 0, mark = 0;
            // After 400 frames the last reading is returned whether or not the test held, so
            // callers have to assert the condition again.
            for (int i = 0; i < 400; ++i)
            {
                Frames(1);
                h = Look();
                if (!done(h)) continue;
                if (!seen) seen = 1, mark = h.lists;
                if (h.lists >= mark + std::uint64_t(morelists)) return h;
                // Spreads the remaining tries over time, so that they are not used up before
                // another list is counted.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return h;
        }

        std::shared_ptr<TextureBuffer> framebuffer;
        std::shared_ptr<World> world;
        std::shared_ptr<Camera> camera;
        std::vector<std::shared_ptr<Model>> boxes;
    };
}

TEST_F(ListUploadFrames, AnUnchangedSceneUploadsNoArrayInTheNextFrames)
{
    for (float x : {-1.0f, 0.0f, 1.0f})
    {
        boxes.push_back(CreateBox(world, 0.5f));
        boxes.back()->SetPosition(x, 0, 10);
    }
    // The two further lists asked for by default let the uploads settle before their counts are
    // taken as the baseline.
    Held settled = FramesUntil([](const Held& h) { return h.Instances() == 3; });
    ASSERT_EQ(settled.Instances(), 3u) << "the three boxes are drawn";
    // The buffers hold the current list's arrays.
    EXPECT_EQ(settled.stream, settled.liststream);
    EXPECT_EQ(settled.clusters, settled.listclusters);
    EXPECT_EQ(settled.commands, settled.listcommands);

    // New lists of the same scene: nothing more goes up.
    Held later = settled;
    // Waits for three more lists, not for a number of frames, because a frame may pass without a
    // new one. The assertion after the loop catches running out of tries.
    for (int i = 0; i < 300 && later.lists < settled.lists + 3; ++i)
    {
        Frames(1);
        later = Look();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(later.lists, settled.lists + 3) << "no new lists came";
    // Compares all three counters at once: several new lists with the same bytes must not raise
    // any of them.
    EXPECT_EQ(later.uploads, settled.uploads);

    // One box out of view: the stream and the commands change, the clusters do not.
    boxes[0]->SetPosition(0, 0, -10);
    // One further list is enough here, as the checks below ask only that the counts rose and that
    // the buffers match the current list.
    Held moved = FramesUntil([](const Held& h) { return h.Instances() == 2; }, 1);
    ASSERT_EQ(moved.Instances(), 2u);
    EXPECT_GT(moved.uploads[0], settled.uploads[0]);
    EXPECT_GT(moved.uploads[2], settled.uploads[2]);
    EXPECT_EQ(moved.uploads[1], settled.uploads[1]);
    EXPECT_EQ(moved.stream, moved.liststream);
    EXPECT_EQ(moved.commands, moved.listcommands);

    // Nothing in view: the empty stream and commands leave the buffers as they were.
    for (auto& box : boxes) box->SetPosition(0, 0, -10);
    // A list is already known to exist from the steps above, so empty commands here mean a list
    // that draws nothing.
    Held empty = FramesUntil([](const Held& h) { return h.listcommands.empty(); }, 1);
    ASSERT_TRUE(empty.listcommands.empty());
    EXPECT_TRUE(empty.liststream.empty());
    // The buffers still hold the two-box list, though the current list's own arrays are empty.
    // Whoever draws must therefore go by the list's command count, not by the buffer's size.
    EXPECT_EQ(empty.stream, moved.stream);
    EXPECT_EQ(empty.commands, moved.commands);
    EXPECT_EQ(empty.uploads[0], moved.uploads[0]);
    EXPECT_EQ(empty.uploads[2], moved.uploads[2]);
}
