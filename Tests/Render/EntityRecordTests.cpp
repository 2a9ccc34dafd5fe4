// An entity's appearance on the driver: its node record read back from storage 1 after a frame,
// and what its node's culling twin holds on the culling thread.
#include "RenderTestSupport.h"

#include <epoxy/gl.h>

#include <Imath/half.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <future>

#include "SceneTestSupport.h"
#include "Culling/CullingNode.h"
#include "Render/RenderNode.h"
#include "Render/RenderWorld.h"
#include "Rendering/OpenGL/GPUBuffer.h"
#include "Rendering/OpenGL/OpenGLDevice.h"
#include "Rendering/OpenGL/SharedBuffers.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    // The record is read back as floats, but some of its words hold flags or packed halves.
    // bit_cast keeps their bits as they are, where a numeric conversion would change them.
    std::uint32_t BitsOf(float f) { return std::bit_cast<std::uint32_t>(f); }
    // The half in the low 16 bits of a record word, with High taking the upper 16. The word
    // 0x34003800 gives 0.5 here (0x3800) and 0.25 from High (0x3400).
    float Low(float f) { Imath::half h; h.setBits(std::uint16_t(BitsOf(f) & 0xFFFF)); return float(h); }
    float High(float f) { Imath::half h; h.setBits(std::uint16_t(BitsOf(f) >> 16)); return float(h); }

    class EntityRecordTest : public RenderTest
    {
    protected:
        void SetUp() override
        {
            RenderTest::SetUp();
            // After a skip world stays null, and TearDown still runs: resetting a null pointer
            // does nothing.
            if (!GLStarted()) GTEST_SKIP() << "no OpenGL";
            world = CreateWorld();
            Step();
        }
        void TearDown() override
        {
            world.reset();
            RenderTest::TearDown();
        }

        // An entity whose node has a record, as a drawable kind makes it.
        std::shared_ptr<Entity> Drawable()
        {
            auto e = Testing::Make<Entity>(world);
            // The command holds the node by its own shared pointer, so the node outlives the wait
            // even if the entity is dropped first.
            Queue([n = e->rendernode] {
                n->SetRenderable();
                n->AllocateRecord();
            });
            return e;
        }
        // The world's per-frame sync of transform, colour and emission.
        void SyncEntities()
        {
            for (Entity* e : world->rendersync.Take())
            {
                if (!e->rendernode) continue;
                // The values are copied when the command is queued, so the rendering thread reads
                // no entity fields and a later setter call does not alter what this sync sends.
                Queue([n = e->rendernode, m = e->globalmatrix, p = e->localposition, q = e->localquaternion, s = e->localscale,
                       c = e->colorvalue, em = e->emissioncolor] { n->SetTransform(m, p, q, s, c, Vec3(), Vec3(), em); });
            }
        }
        // The node's first two units as storage 1 holds them.
        std::vector<float> Stored(const std::shared_ptr<Entity>& e)
        {
            return Ask<std::vector<float>>([n = e->rendernode] {
                std::vector<float> out(32);
                auto& b = *Render::RenderingThreadManager::Instance()->GetDevice()->GetSharedBuffers()->storage[1];
                const int index = n->GetIndex();
                // A unit is 64 bytes and two are read: index 3 covers bytes 192 to 319 and needs a
                // buffer of at least 320. The negative test comes first because the unsigned cast
                // would turn -1 into a huge offset. An empty result means no readable record, so
                // callers assert on it before indexing.
                if (index < 0 || std::uint64_t(index) * 64 + 128 > b.GetSize()) return std::vector<float>();
                glGetNamedBufferSubData(b.GetHandle(), GLintptr(index) * 64, 128, out.data());
                return out;
            });
        }

        std::shared_ptr<World> world;
    };
}

TEST_F(EntityRecordTest, ColourFogEmissionAndTextureTransformReachTheRecordAfterTheNextFrame)
{
    auto e = Drawable();
    SyncEntities();
    Step();
    auto r = Stored(e);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(BitsOf(r[15]) & (Render::RenderNode::FlagNoFog | Render::RenderNode::FlagExtended), 0u);
    EXPECT_EQ(e->GetRenderIndex(), std::uint32_t(Ask<int>([n = e->rendernode] { return n->GetIndex(); })));
    // Without this the comparison above could pass with no record at all, since an index of -1
    // cast to unsigned is also 0xFFFFFFFF.
    EXPECT_NE(e->GetRenderIndex(), 0xFFFFFFFFu);

    // These values are all exact as half floats, so the packed words can be compared with
    // EXPECT_EQ and no tolerance.
    e->SetColor(0.5f, 0.25f, 0.75f, 1.0f);
    e->SetEmissionColor(2.0f, 1.0f, 0.5f);
    e->SetFog(false);
    e->SetTextureOffset(0.5f, 0.25f);
    e->SetTextureScale(2.0f, 4.0f);
    SyncEntities();
    Step();
    r = Stored(e);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(Low(r[9]), 0.5f);
    EXPECT_EQ(High(r[9]), 0.25f);
    EXPECT_EQ(Low(r[10]), 0.75f);
    EXPECT_EQ(High(r[10]), 1.0f);
    const std::uint32_t flags = BitsOf(r[15]);
    EXPECT_EQ(flags & Render::RenderNode::FlagNoFog, Render::RenderNode::FlagNoFog);
    EXPECT_EQ(flags & Render::RenderNode::FlagExtended, Render::RenderNode::FlagExtended);
    // Words 16 and 17 are whole floats, while 18 to 21 pack two halves each.
    EXPECT_EQ(r[16], 0.5f);
    EXPECT_EQ(r[17], 0.25f);
    EXPECT_EQ(Low(r[18]), 2.0f);
    EXPECT_EQ(High(r[18]), 1.0f);
    EXPECT_EQ(Low(r[19]), 0.5f);
    // Emission has three components, so the fourth half of its two words is expected to be zero.
    EXPECT_EQ(High(r[19]), 0.0f);
    EXPECT_EQ(Low(r[20]), 0.5f);
    EXPECT_EQ(High(r[20]), 0.25f);
    EXPECT_EQ(Low(r[21]), 2.0f);
    EXPECT_EQ(High(r[21]), 4.0f);

    // Fog alone, with no sync: the flag still reaches the record of a node that does not move.
    e->SetFog(true);
    Step();
    r = Stored(e);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(BitsOf(r[15]) & Render::RenderNode::FlagNoFog, 0u);
    // Set again so that both directions of the change are seen without a sync.
    e->SetFog(false);
    Step();
    r = Stored(e);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(BitsOf(r[15]) & Render::RenderNode::FlagNoFog, Render::RenderNode::FlagNoFog);
}

TEST_F(EntityRecordTest, TheCullingTwinHoldsTheLayersTheHiddenFlagAndTheRestOfWhatCullingReads)
{
    auto e = Drawable();
    auto twin = std::dynamic_pointer_cast<Culling::CullingNode>(e->rendernode->cullingNode);
    // Must stop the test here: the checks below dereference the twin on the culling thread.
    ASSERT_NE(twin, nullptr);
    e->SetRenderLayers(6);
    e->SetHidden(true);
    e->SetViewRange(30.0f);
    e->SetReflection(false);
    e->SetShadows(true);
    e->SetOcclusionCulling(true);
    // The fields are read on the culling thread, behind the updates the setters sent, so the test
    // thread never races with them.
    EXPECT_TRUE(OnCulling([twin] {
        return twin->renderlayers == 6u && twin->hidden && twin->viewrange == 30.0f && !twin->reflection && twin->shadows &&
               twin->occlusionculling;
    }));
    e->SetHidden(false);
    // The highest bit alone, which a mask narrowed on its way to the twin would lose.
    e->SetRenderLayers(0x80000000u);
    EXPECT_TRUE(OnCulling([twin] { return twin->renderlayers == 0x80000000u && !twin->hidden; }));
}
