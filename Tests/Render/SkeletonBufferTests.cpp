// The bone buffer on the driver: a skeleton's packed records, after the frame step, read back
// from the bone storage buffer the last upload wrote (the one the world block names for the
// shaders), at the skeleton's slot.
#include "RenderTestSupport.h"

#include <epoxy/gl.h>

#include <cstring>

#include "Graphics/SkeletonRegistry.h"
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
    s->bones[1]->SetPosition(1.0f, 2.0f, 3.0f, false);
    s->bones[2]->SetRotation(0.0f, 90.0f, 0.0f, false);
    s->UpdateBoneData();
    ASSERT_EQ(s->packedbones.size(), 24u);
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
        out.binding = 4u + std::uint32_t((manager.bonebuffer & 1) ^ 1);
        glGetNamedBufferSubData(shared.storage[1]->GetHandle(), Render::SharedBuffers::BoneBufferWord * 4, 4, &out.named);
        out.renderid = twin->GetId();
        if (std::uint64_t(id + 1) * 4096 > buffer.GetSize()) return out;
        out.bytes.resize(48);
        glGetNamedBufferSubData(buffer.GetHandle(), GLintptr(id) * 4096, 48, out.bytes.data());
        return out;
    });
    EXPECT_EQ(slot.renderid, id);
    // The shaders read the buffer the world block names.
    EXPECT_EQ(slot.named, slot.binding);
    ASSERT_EQ(slot.bytes.size(), 48u);
    EXPECT_EQ(std::memcmp(slot.bytes.data(), s->packedbones.data(), 48), 0);
    // The next step hands the same bytes over once more, into the other buffer.
    EXPECT_EQ(SkeletonRegistry::Get().PendingHandOvers(), 1);
    Step(1);
    EXPECT_EQ(SkeletonRegistry::Get().PendingHandOvers(), 0);
}
