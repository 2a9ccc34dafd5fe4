// The bone buffer on the driver: a skeleton's packed records, after the frame step, read back
// from the bone storage buffer the last upload wrote (the one the world block names for the
// shaders), at the skeleton's slot.
#include "RenderTestSupport.h"

#include <epoxy/gl.h>

#include <cstring>

#include "Animation/AnimationMode.h"
#include "Graphics/SkeletonRegistry.h"
#include "Render/BonePatch.h"
#include "Render/RenderSkeleton.h"
#include "Rendering/OpenGL/GPUBuffer.h"
#include "Rendering/OpenGL/OpenGLDevice.h"
#include "Rendering/OpenGL/SharedBuffers.h"
#include "SkeletonTestSupport.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    struct BoneSlot
    {
        // Stays empty when the slot lies beyond the end of the buffer, so the caller's size check
        // fails before any bytes are compared.
        std::vector<std::uint8_t> bytes;
        int renderid = -2;
        // The binding of the buffer read, and what the world block's word 8 names.
        std::uint32_t binding = 0, named = 0;
    };
}

TEST_F(RenderTest, ASkeletonsPackedBonesReadBackFromTheBoneBufferAtItsSlot)
{
    ASSERT_TRUE(GLStarted());
    auto s = Testing::MakeSkeleton(nullptr, 3);
    // Bone 1 is moved and bone 2 turned, so the records differ and a mix-up between them would
    // show in the comparison.
    s->bones[1]->SetPosition(1.0f, 2.0f, 3.0f, false);
    s->bones[2]->SetRotation(0.0f, 90.0f, 0.0f, false);
    s->UpdateBoneData();
    // Three bones of eight 16-bit values each: 24 values, or 48 bytes.
    ASSERT_EQ(s->packedbones.size(), 24u);
    // The change may still be counted as changed or already be waiting for hand-over, so the sum
    // accepts either.
    EXPECT_GT(SkeletonRegistry::Get().CountChanged() + SkeletonRegistry::Get().PendingHandOvers(), 0u);
    Step(1);
    const int id = s->id;
    auto twin = s->rendertwin;
    auto slot = Ask<BoneSlot>([id, twin] {
        auto& manager = *Render::RenderingThreadManager::Instance();
        auto& shared = *manager.GetDevice()->GetSharedBuffers();
        // The last upload toggled the index: it wrote the other buffer.
        auto& buffer = *shared.storage[4 + ((manager.bonebuffer & 1) ^ 1)];
        BoneSlot out;
        // Same toggle as the index above: a bonebuffer of 0 gives binding 5, and 1 gives binding
        // 4.
        out.binding = 4u + std::uint32_t((manager.bonebuffer & 1) ^ 1);
        // BoneBufferWord counts 32-bit words, so it is multiplied by 4 to get a byte offset.
        glGetNamedBufferSubData(shared.storage[1]->GetHandle(), Render::SharedBuffers::BoneBufferWord * 4, 4, &out.named);
        out.renderid = twin->GetId();
        // Each slot takes 4096 bytes, so the slot of id 2 needs a buffer of at least 3 * 4096 =
        // 12288 bytes. The product is taken in 64 bits so that a large id can't wrap it.
        if (std::uint64_t(id + 1) * 4096 > buffer.GetSize()) return out;
        out.bytes.resize(48);
        glGetNamedBufferSubData(buffer.GetHandle(), GLintptr(id) * 4096, 48, out.bytes.data());
        return out;
    });
    EXPECT_EQ(slot.renderid, id);
    // The shaders read the buffer the world block names.
    EXPECT_EQ(slot.named, slot.binding);
    // Must stop the test on failure, since the memcmp below would read past a shorter vector.
    ASSERT_EQ(slot.bytes.size(), 48u);
    EXPECT_EQ(std::memcmp(slot.bytes.data(), s->packedbones.data(), 48), 0);
    // The next step hands the same bytes over once more, into the other buffer.
    EXPECT_EQ(SkeletonRegistry::Get().PendingHandOvers(), 1);
    Step(1);
    // One hand-over per buffer: the first step left one pending, and this one brings the count to
    // 0.
    EXPECT_EQ(SkeletonRegistry::Get().PendingHandOvers(), 0);
}

namespace
{
    struct BoneBuffers
    {
        std::vector<std::uint8_t> s4, s5;
    };

    // Storage 4 and 5 read back whole (empty when a buffer's size differs from size).
    BoneBuffers ReadBoneBuffers(std::uint64_t size)
    {
        // Makes GL calls, so it has to be run through Ask rather than called from the test body.
        auto& shared = *Render::RenderingThreadManager::Instance()->GetDevice()->GetSharedBuffers();
        BoneBuffers out;
        for (int i = 0; i < 2; ++i)
        {
            auto& buffer = *shared.storage[4 + i];
            auto& bytes = i == 0 ? out.s4 : out.s5;
            // The vector left empty compares unequal to the expected bytes, so a wrong size fails
            // the test too.
            if (buffer.GetSize() != size) continue;
            bytes.resize(size);
            glGetNamedBufferSubData(buffer.GetHandle(), 0, GLsizeiptr(size), bytes.data());
        }
        return out;
    }
}

TEST_F(RenderTest, PassesMarkOnlyTheSlotsTheyChangedAndBothBoneBuffersEndWithTheSharedBytes)
{
    ASSERT_TRUE(GLStarted());
    auto& registry = SkeletonRegistry::Get();
    // Both ways of updating the world must mark the same slots and end with the same bytes.
    for (const bool multithreaded : {false, true})
    {
        SCOPED_TRACE(multithreaded ? "multithreaded" : "single-threaded");
        auto world = Animation::AnimationWorld::Create();
        world->multithreaded = multithreaded;
        auto moving = Testing::MakeSkeleton(world, 2);
        // The values differ from key to key, so the pose keeps changing and the slot is marked
        // again in later passes.
        Testing::AddAnimation(moving, [](int) { return Testing::SlideTrack(5, 1.0f, [](int i) { return float(i + 1); }); });
        moving->root->Animate(0, 1.0f, 0, ANIMATION_LOOP, 0, 0);
        // Held at one pose: once there, its slot stays as it is.
        auto settling = Testing::MakeSkeleton(world, 2);
        Testing::AddAnimation(settling, [](int) { return Testing::SlideTrack(3, 1.0f, [](int) { return 5.0f; }); });
        settling->root->Animate(0, 1.0f, 0, ANIMATION_LOOP, 0, 0);
        world->SetSkeletons({moving->animationtwin, settling->animationtwin});
        for (int pass = 0; pass < 6; ++pass)
        {
            world->SetTime(std::uint64_t(pass) * 16);
            world->FrameRendered();
            world->Update();
            // The first pass takes this skeleton to its pose, which marks the records of both its
            // bones.
            if (pass == 0) EXPECT_EQ(registry.MarkedRecords(settling->id), 2);
            // Passes 1 and 2 go unchecked for both skeletons. The marks are read before Step,
            // which takes them.
            if (pass >= 3)
            {
                EXPECT_EQ(registry.MarkedRecords(moving->id), 2) << pass;
                EXPECT_EQ(registry.MarkedRecords(settling->id), 0) << pass;
            }
            // The two skeletons' changes reach the rendering thread in different steps.
            Step(1);
        }
        EXPECT_EQ(registry.CountMarkedSlots(), 0u);
        // The marks are gone, but a buffer may still lack the last change. Two steps give each of
        // the two buffers a turn.
        Step(2);
        EXPECT_EQ(registry.PendingHandOvers(), 0);
        // Each buffer took every change, also those of the steps that wrote the other one.
        const auto& shared = registry.BoneBuffer();
        ASSERT_TRUE(shared);
        // Copied only once no hand-over is pending, so these are the final bytes for both buffers.
        const std::vector<std::uint8_t> expected(shared->Data(), shared->Data() + shared->GetSize());
        const std::uint64_t size = shared->GetSize();
        const BoneBuffers seen = Ask<BoneBuffers>([size] { return ReadBoneBuffers(size); });
        EXPECT_TRUE(seen.s4 == expected);
        EXPECT_TRUE(seen.s5 == expected);
        ASSERT_EQ(moving->packedbones.size(), 16u);
        // Two bones make 16 values, or 32 bytes, at the start of the skeleton's slot; id 3, for
        // instance, would start at byte 12288.
        EXPECT_EQ(std::memcmp(expected.data() + std::size_t(moving->id) * 4096, moving->packedbones.data(), 32), 0);
    }
}

TEST_F(RenderTest, WrittenSpansChangeOnlyTheirOwnBytesOfTheBoneBufferHoweverManyThereAre)
{
    ASSERT_TRUE(GLStarted());
    constexpr std::uint32_t Size = 64 * 4096;
    using Span = Render::BoneSpan;
    std::vector<Span> slots;
    // Bytes 16 to 47 of each of the first 40 slots, leaving gaps between the spans that must keep
    // their old content.
    for (std::uint32_t i = 0; i < 40; ++i) slots.push_back({i * 4096 + 16, 32});
    const struct
    {
        const char* name;
        std::vector<Span> spans;
    } cases[] = {
        {"one span", {{4096, 48}}},
        {"two spans", {{0, 16}, {8192, 32}}},
        {"a span per slot", slots},
        {"adjacent and empty spans", {{100, 0}, {4096, 16}, {4112, 16}, {5000, 0}, {9000, 48}}},
        {"a span past the end among others", {{0, 16}, {4096, 16}, {8192, 16}, {Size - 8, 16}}},
        {"the first and the last bytes", {{0, 4}, {Size / 2, 64}, {Size - 4096, 4096}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> before(Size), expected;
        auto data = CreateBuffer(Size);
        for (std::uint32_t i = 0; i < Size; ++i)
        {
            // The two patterns agree at only one byte in 128 (at i = 42 both give 39), so a missed
            // or stray write shows up.
            before[i] = std::uint8_t(i * 7 + 1);
            data->Data()[i] = std::uint8_t(i * 13 + 5);
        }
        expected = before;
        // A span that runs past the end is left out whole while the others still apply: Size - 8 +
        // 16 is 262152, above 262144. The sum is taken in 64 bits so it can't wrap.
        for (const Span& s : c.spans)
            if (std::uint64_t(s.offset) + s.bytes <= Size)
                std::memcpy(expected.data() + s.offset, data->Data() + s.offset, s.bytes);
        // Capturing by reference works because Ask returns the result, so the locals outlive the
        // call.
        const auto seen = Ask<std::vector<std::uint8_t>>([&] {
            auto& manager = *Render::RenderingThreadManager::Instance();
            auto& shared = *manager.GetDevice()->GetSharedBuffers();
            // The buffer the next write goes to, hence no toggle here, unlike reading back after
            // an upload. It is picked before WriteBones runs.
            auto& target = *shared.storage[4 + (manager.bonebuffer & 1)];
            // Fills the whole buffer with known bytes first, so that those outside the spans can
            // be checked as well.
            target.SetData(before.data(), Size);
            shared.WriteBones(manager, *data, c.spans.data(), c.spans.size());
            std::vector<std::uint8_t> out(Size);
            glGetNamedBufferSubData(target.GetHandle(), 0, Size, out.data());
            return out;
        });
        ASSERT_EQ(seen.size(), expected.size());
        // Finds the first mismatch so that a failure names an offset; reaching Size means all
        // bytes agree. The size check above keeps the index in range.
        std::size_t first = 0;
        while (first < Size && seen[first] == expected[first]) ++first;
        EXPECT_EQ(first, std::size_t(Size)) << "the first byte that differs";
    }
}

TEST_F(RenderTest, AMalformedBonePatchIsRefusedWithAnErrorLine)
{
    ASSERT_TRUE(GLStarted());
    // A span past the data's size.
    auto patch = CreateBuffer(Render::BonePatchBytes(1, 16));
    Render::BonePatchHeader header;
    header.size = 4096;
    header.spans = 1;
    Render::BoneSpan span;
    // 4090 + 16 = 4106, which is 10 bytes past the 4096 the header declares.
    span.offset = 4090;
    span.bytes = 16;
    // The patch starts with the header, and the span table follows directly after it.
    std::memcpy(patch->Data(), &header, sizeof(header));
    std::memcpy(patch->Data() + sizeof(header), &span, sizeof(span));
    auto copy = Ask<std::shared_ptr<Buffer>>([] { return Render::RenderingThreadManager::Instance()->BoneCopy(); });
    // There may be no copy yet, which counts as size 0 both here and after the patch.
    const std::uint64_t before = copy ? copy->GetSize() : 0;
    // The lambda holds its own reference to the patch, keeping the buffer alive until the queued
    // call has run.
    Queue([patch] { Render::RenderingThreadManager::Instance()->PatchBones(patch); });
    Step(2);
    EXPECT_TRUE(PrintedContains("Error: Invalid bone data"));
    copy = Ask<std::shared_ptr<Buffer>>([] { return Render::RenderingThreadManager::Instance()->BoneCopy(); });
    // The refused patch must neither create the copy nor change its size.
    EXPECT_EQ(copy ? copy->GetSize() : 0, before);
}
