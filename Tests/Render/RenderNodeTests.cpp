// Render nodes on the driver: their records read back from the node storage buffer (storage 1),
// the transform sync and interpolation, the extended block, the node ID ranges, hierarchy and
// hiding, and the failures that become error lines of the frame instead of leaving the thread.
#include "RenderTestSupport.h"

#include <epoxy/gl.h>

#include <Imath/half.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "Engine/IDSystem.h"
#include "Render/CullingNodeLink.h"
#include "Render/NodeRecords.h"
#include "Render/RenderNode.h"
#include "Render/RenderWorld.h"
#include "Rendering/OpenGL/GPUBuffer.h"
#include "Rendering/OpenGL/OpenGLDevice.h"
#include "Rendering/OpenGL/SharedBuffers.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    using NodePtr = std::shared_ptr<Render::RenderNode>;

    // Rendering thread.
    Render::GPUBuffer& NodeStorage()
    {
        // The index is the storage binding whose records the tests read. The reference is good
        // only on the rendering thread, inside the command that asked for it.
        return *Render::RenderingThreadManager::Instance()->GetDevice()->GetSharedBuffers()->storage[1];
    }

    std::uint32_t BitsOf(float f) { return std::bit_cast<std::uint32_t>(f); }
    // Bit patterns: index fields read as NaN floats.
    std::vector<std::uint32_t> Bits(const std::vector<float>& floats)
    {
        // Copying bits matters because 0xFFFFFFFF read as a float is a NaN, which does not equal
        // even itself, so two identical records would compare as different. The empty case is left
        // out since data() may then be null, which memcpy does not allow.
        std::vector<std::uint32_t> out(floats.size());
        if (!floats.empty()) std::memcpy(out.data(), floats.data(), floats.size() * 4);
        return out;
    }
    // Two half floats share one 32-bit word, the first in the low 16 bits. 0.5 is 0x3800 and 0.25
    // is 0x3400, so the pair is 0x34003800; Low gives 0.5 and High gives 0.25.
    float Low(float f) { Imath::half h; h.setBits(std::uint16_t(BitsOf(f) & 0xFFFF)); return float(h); }
    float High(float f) { Imath::half h; h.setBits(std::uint16_t(BitsOf(f) >> 16)); return float(h); }

    Mat4 At(const Vec3& p)
    {
        // The matrix starts as the identity, so only the translation has to be filled in.
        Mat4 m;
        m.t = Vec4(p.x, p.y, p.z, 1.0f);
        return m;
    }

    // Gives each test a world of its own and keeps the nodes it makes, so that TearDown can remove
    // them on the rendering thread.
    class RenderNodeTest : public RenderTest
    {
    protected:
        void SetUp() override
        {
            RenderTest::SetUp();
            if (!GLStarted()) GTEST_SKIP() << "no OpenGL";
            world = std::make_shared<Render::RenderWorld>();
            // The Step that follows lets this command run, so the world is initialized before a
            // test body queues nodes into it.
            Queue([w = world] { w->Initialize(); });
            Step();
        }
        void TearDown() override
        {
            // Each command holds its own pointer to the node, so the node lives until its Remove
            // has run although the list is cleared at once. After a skipped SetUp the list is
            // empty and this does nothing.
            for (auto& n : nodes) Queue([n] { n->Remove(); });
            nodes.clear();
            world.reset();
            RenderTest::TearDown();
        }

        // A drawable node of the world with a record range (queued, not yet run).
        NodePtr Drawable(const Vec3& p = Vec3())
        {
            auto n = std::make_shared<Render::RenderNode>();
            nodes.push_back(n);
            // The order counts: the node joins its world, becomes renderable and gets its range
            // before the sync that gives it something to write. Captures are by value because the
            // command runs after this method has returned.
            Queue([n, w = world, p] {
                n->SetWorld(w);
                n->SetRenderable();
                n->AllocateRecord();
                Sync(n, p);
            });
            return n;
        }
        static void Sync(const NodePtr& n, const Vec3& p, const Vec4& c = Vec4(1.0f), const Vec3& e = Vec3(1.0f))
        {
            // The place goes in twice, as the matrix and as the position that interpolation
            // blends. Rotation and scale stay neutral.
            n->SetTransform(At(p), p, Quat(), Vec3(1.0f), c, Vec3(), Vec3(), e);
        }
        // The node's record as storage 1 holds it (after the frame that uploaded it).
        std::vector<float> Stored(const NodePtr& n)
        {
            return Ask<std::vector<float>>([n] {
                std::vector<float> out(32);
                const int index = n->GetIndex();
                auto& b = NodeStorage();
                // An index counts units of 64 bytes and a record spans two of them, so index 3
                // covers bytes 192 to 319. Without an index, or past the buffer's end, the result
                // is empty; callers check for that before they index into it.
                if (index < 0 || std::uint64_t(index) * 64 + 128 > b.GetSize()) return std::vector<float>();
                glGetNamedBufferSubData(b.GetHandle(), GLintptr(index) * 64, 128, out.data());
                return out;
            });
        }

        std::shared_ptr<Render::RenderWorld> world;
        std::vector<NodePtr> nodes;
    };
}

TEST_F(RenderNodeTest, ARecordWithIndexThreeSitsAtByte192AfterTheWorldBlock)
{
    auto n = std::make_shared<Render::RenderNode>();
    nodes.push_back(n);
    // A range of its own at units 3-4, from a system of the test's.
    auto ids = std::make_shared<Core::IDSystem>();
    // What earlier tests' nodes left in unit 2.
    const auto before = Ask<std::vector<float>>([] {
        std::vector<float> out(16, 0.0f);
        // The read ends at byte 192, so a smaller buffer is left alone and the zeros stand for
        // unit 2.
        if (NodeStorage().GetSize() >= 192) glGetNamedBufferSubData(NodeStorage().GetHandle(), 128, 64, out.data());
        return out;
    });
    OnRenderThread([n, w = world, ids] {
        n->SetWorld(w);
        n->SetRenderable();
        // Handle and index are set by hand and not through AllocateRecord, so the record's place
        // is known whatever ranges the manager's own system has given out.
        n->idHandle = ids->AllocateHandle(5);
        n->index = 3;
        Sync(n, Vec3(7.0f, 8.0f, 9.0f), Vec4(0.5f, 0.25f, 1.0f, 1.0f));
    });
    Step();
    const auto bytes = Ask<std::vector<float>>([] {
        std::vector<float> out(64);
        // 256 bytes are the units 0 to 3, so the last 16 floats are the first half of the node's
        // record.
        glGetNamedBufferSubData(NodeStorage().GetHandle(), 0, 256, out.data());
        return out;
    });
    // The world block (units 0-1) stays zero but for word 8 (the bone buffer the shaders
    // read), and unit 2 holds nothing of this node.
    for (int f = 0; f < 32; ++f)
        if (f != Render::SharedBuffers::BoneBufferWord) EXPECT_EQ(bytes[f], 0.0f) << f;
    for (int f = 32; f < 48; ++f) EXPECT_EQ(BitsOf(bytes[f]), BitsOf(before[f - 32])) << f;
    // Three units of 16 floats lie before the record. Its first 16 floats are laid out like a
    // matrix, with i from 0, j from 4 and the translation from 12. The k axis is cut down to one
    // factor at 8, and the places this frees, along with each fourth column, carry the other
    // fields: colour halves at 9 and 10, flags at 15.
    const float* r = bytes.data() + 48;
    EXPECT_EQ(r[0], 1.0f);
    EXPECT_EQ(r[5], 1.0f);
    EXPECT_EQ(r[12], 7.0f);
    EXPECT_EQ(r[13], 8.0f);
    EXPECT_EQ(r[14], 9.0f);
    EXPECT_EQ(r[8], 1.0f);                  // k-axis factor
    EXPECT_EQ(BitsOf(r[7]), 1u);            // decal layers
    EXPECT_EQ(BitsOf(r[11]), 0xFFFFFFFFu);  // no skeleton
    EXPECT_EQ(BitsOf(r[15]), Render::RenderNode::FlagUnscaled);
    EXPECT_EQ(Low(r[9]), 0.5f);
    EXPECT_EQ(High(r[9]), 0.25f);
    EXPECT_EQ(Low(r[10]), 1.0f);
    EXPECT_EQ(High(r[10]), 1.0f);
    // The handle set by hand is taken back on the rendering thread, so TearDown's Remove finds a
    // node without a range.
    OnRenderThread([n] { n->idHandle.reset(); n->index = -1; });
}

TEST_F(RenderNodeTest, AFirstSyncShowsNoMotionAndTwoSyncsInOneFrameKeepTheEarlierStateAsPrevious)
{
    auto n = Drawable(Vec3(5.0f, 0.0f, 0.0f));
    // Before any record write, a second sync still takes the first-sync path.
    OnRenderThread([n] {
        Sync(n, Vec3(6.0f, 0.0f, 0.0f));
        n->Interpolate(0.5f);
    });
    auto r = Stored(n);
    ASSERT_FALSE(r.empty());
    // A blend halfway from 5 to 6 would have given 5.5, so exactly 6 shows that the previous state
    // was set along with the current one.
    EXPECT_EQ(r[12], 6.0f) << "no motion before the first record";

    // The next world frame: two syncs, the previous state is the one before the first.
    OnRenderThread([n] {
        // The first sync of the frame saves 6 as the previous position; the second replaces only
        // the current one. Halfway is then (6 + 10) / 2 = 8. Had the second sync saved 2 as the
        // previous position, it would be 6.
        Sync(n, Vec3(2.0f, 0.0f, 0.0f));
        Sync(n, Vec3(10.0f, 0.0f, 0.0f));
        EXPECT_EQ(n->previousPosition.x, 6.0f);
        EXPECT_EQ(n->position.x, 10.0f);
        EXPECT_TRUE(n->inMovingList);
        n->Interpolate(0.5f);
    });
    r = Stored(n);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[12], 8.0f);
    // The next batch finishes the move before its syncs.
    OnRenderThread([n, w = world] {
        EXPECT_FALSE(n->inMovingList);
        EXPECT_TRUE(w->moving.empty());
        EXPECT_EQ(n->renderMatrix.t.x, 10.0f);
    });
}

TEST_F(RenderNodeTest, AStaticNodeTakesColourAndEmissionButNotItsMatrix)
{
    auto n = Drawable(Vec3(1.0f, 2.0f, 3.0f));
    // The frame writes the first position before the node turns static, so there is a matrix in
    // the record to hold on to.
    Step();
    OnRenderThread([n] {
        // Static is set before the sync: from then on the matrix of a sync is ignored, while its
        // colour and emission still go through.
        n->SetStatic(true);
        Sync(n, Vec3(50.0f, 0.0f, 0.0f), Vec4(0.5f, 0.25f, 0.75f, 1.0f), Vec3(2.0f, 1.0f, 1.0f));
    });
    const auto r = Stored(n);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[12], 1.0f);
    EXPECT_EQ(r[13], 2.0f);
    EXPECT_EQ(r[14], 3.0f);
    EXPECT_EQ(Low(r[9]), 0.5f);
    EXPECT_EQ(High(r[9]), 0.25f);
    EXPECT_EQ(Low(r[10]), 0.75f);
    const std::uint32_t flags = BitsOf(r[15]);
    EXPECT_TRUE(flags & Render::RenderNode::FlagStatic);
    EXPECT_TRUE(flags & Render::RenderNode::FlagExtended);
    EXPECT_EQ(r[16], 0.5f);
    EXPECT_EQ(r[17], 0.25f);
    // Emission is stored as halves: red and green share float 18, blue takes the low half of float
    // 19.
    EXPECT_EQ(Low(r[18]), 2.0f);
    EXPECT_EQ(High(r[18]), 1.0f);
    EXPECT_EQ(Low(r[19]), 1.0f);
}

TEST_F(RenderNodeTest, TheExtendedBlockIsWrittenOnlyWhenEmissionOrTextureTransformDifferFromTheDefaults)
{
    // Each case but the first moves a single value off its default, so a comparison that leaves
    // out that component fails under its name.
    struct Case
    {
        const char* name;
        Vec3 emission;
        Vec2 offset, scale;
        bool extended;
    } cases[] = {
        {"defaults", Vec3(1.0f), Vec2(0.0f), Vec2(1.0f), false},
        {"emission blue", Vec3(1.0f, 1.0f, 0.5f), Vec2(0.0f), Vec2(1.0f), true},
        {"scale x", Vec3(1.0f), Vec2(0.0f), Vec2(2.0f, 1.0f), true},
        {"offset y", Vec3(1.0f), Vec2(0.0f, 0.5f), Vec2(1.0f), true},
    };
    for (const auto& c : cases)
    {
        auto n = Drawable();
        OnRenderThread([n, c] {
            n->SetTextureTransform(c.offset.x, c.offset.y, c.scale.x, c.scale.y);
            Sync(n, Vec3(), Vec4(1.0f), c.emission);
        });
        const auto r = Stored(n);
        ASSERT_FALSE(r.empty()) << c.name;
        EXPECT_EQ((BitsOf(r[15]) & Render::RenderNode::FlagExtended) != 0, c.extended) << c.name;
        // The block's contents are compared only if it was due; the flag is what tells whether
        // these floats mean anything.
        if (c.extended)
        {
            EXPECT_EQ(Low(r[20]), c.offset.x) << c.name;
            EXPECT_EQ(High(r[20]), c.offset.y) << c.name;
            EXPECT_EQ(Low(r[21]), c.scale.x) << c.name;
            EXPECT_EQ(High(r[21]), c.scale.y) << c.name;
            EXPECT_EQ(Low(r[19]), c.emission.z) << c.name;
        }
    }
}

TEST_F(RenderNodeTest, TenThousandNodesMadeAndDroppedInRandomOrderLeaveTheirIdsFree)
{
    std::vector<NodePtr> many;
    for (int i = 0; i < 10000; ++i)
    {
        auto n = std::make_shared<Render::RenderNode>();
        many.push_back(n);
        Queue([n, w = world] {
            n->SetWorld(w);
            n->SetRenderable();
            n->AllocateRecord();
        });
    }
    Step();
    const auto indices = Ask<std::set<int>>([&many] {
        std::set<int> out;
        for (auto& n : many) out.insert(n->GetIndex());
        return out;
    });
    // As many different indices as nodes means that no two nodes share one; the next line rules
    // out that one of them is the -1 of a node without a range.
    EXPECT_EQ(indices.size(), 10000u);
    EXPECT_EQ(indices.count(-1), 0u);
    std::mt19937 random(43);
    std::shuffle(many.begin(), many.end(), random);
    while (!many.empty())
    {
        // Batches of 997 do not divide 10000 evenly: ten full ones and a last one of 30, with a
        // frame after each, so ranges return over several frames.
        const std::size_t take = std::min<std::size_t>(many.size(), 997);
        for (std::size_t i = 0; i < take; ++i)
        {
            // The command takes a copy and the vector lets go of its own, so the node's last use
            // may well be on the rendering thread.
            Queue([n = many.back()] { n->Remove(); });
            many.pop_back();
        }
        Step();
    }
    // The culling twins let their handles go on the culling thread.
    auto held = [&indices] {
        return Ask<int>([&indices] {
            int count = 0;
            // Counts the live allocations that start at an index one of the dropped nodes had.
            // Ranges of other nodes, such as those of earlier tests, are not counted.
            for (auto& [first, size] : Render::RenderingThreadManager::Instance()->nodeids->GetAllocations())
                count += int(indices.count(first));
            return count;
        });
    };
    int left = held();
    // The handles go on another thread at a time of its own, so the test polls instead of
    // expecting them after a fixed number of frames. It gives up after 300 rounds of at least 10
    // ms, about three seconds.
    for (int tries = 0; left && tries < 300; ++tries)
    {
        Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = held();
    }
    EXPECT_EQ(left, 0);
    // And the lowest of them is handed out again.
    auto again = std::make_shared<Render::RenderNode>();
    nodes.push_back(again);
    OnRenderThread([again, w = world] {
        again->SetWorld(w);
        again->AllocateRecord();
    });
    // Less or equal, because ranges freed by other nodes may lie below the lowest index seen here.
    EXPECT_LE(Ask<int>([again] { return again->GetIndex(); }), *indices.begin());
}

TEST_F(RenderNodeTest, ANodeWithoutARangeHasIndexMinusOneAndWritesOverNoOtherNodesRecord)
{
    auto neighbour = Drawable(Vec3(3.0f, 3.0f, 3.0f));
    Step();
    const auto kept = Stored(neighbour);
    ASSERT_FALSE(kept.empty());

    auto n = std::make_shared<Render::RenderNode>();
    nodes.push_back(n);
    OnRenderThread([n, neighbour, w = world] {
        auto& m = *Render::RenderingThreadManager::Instance();
        // An exhausted ID system: no handle comes back.
        auto full = std::make_shared<Core::IDSystem>(2);
        // Taking both units leaves nothing for AllocateRecord, which then has to clear the stale
        // index instead of keeping it.
        full->Allocate(2);
        std::swap(m.nodeids, full);
        n->SetWorld(w);
        n->SetRenderable();
        // A stale index from before (or a copy of a neighbour's) must not be written to.
        n->index = neighbour->GetIndex();
        n->AllocateRecord();
        // The manager's own system goes back within the same command, so no other node meets the
        // exhausted one.
        std::swap(m.nodeids, full);
        EXPECT_EQ(n->index, -1);
        EXPECT_EQ(n->idHandle, nullptr);
        Sync(n, Vec3(99.0f, 99.0f, 99.0f));
        n->Invalidate();
    });
    Step();
    EXPECT_TRUE(PrintedContains("Error: No record range left for a render node."));
    // The index the node was given was the neighbour's. Had the sync or the Invalidate written
    // through it, the neighbour would now hold 99 as its position.
    EXPECT_EQ(Bits(Stored(neighbour)), Bits(kept));
}

TEST_F(RenderNodeTest, FailuresOnTheRenderingThreadBecomeErrorLinesAndSkipOnlyTheirItem)
{
    // This node never joins a world or gets a range, so its index is -1 and a record tied to it
    // cannot be written.
    auto terrain = std::make_shared<Render::RenderNode>();
    auto tied = Drawable(Vec3(4.0f, 0.0f, 0.0f));
    auto other = Drawable(Vec3(0.0f, 4.0f, 0.0f));
    Step();
    const auto before = Stored(tied);
    bool after = false;
    OnRenderThread([tied, terrain, other, &after] {
        tied->terrain = terrain;
        Sync(tied, Vec3(40.0f, 0.0f, 0.0f));
        Sync(other, Vec3(0.0f, 40.0f, 0.0f));
    });
    // Three commands in a row: a standard exception is reported with its own text, any other
    // thrown type with a fixed line, and the third shows that the queue goes on.
    Queue([] { throw std::runtime_error("Thrown by a command"); });
    Queue([] { throw 43; });
    Queue([&after] { after = true; });
    Step(2);
    EXPECT_TRUE(PrintedContains("Error: Terrain index is -1"));
    EXPECT_TRUE(PrintedContains("Error: Thrown by a command"));
    EXPECT_TRUE(PrintedContains("Error: A rendering-thread command failed."));
    EXPECT_TRUE(after) << "the command after the failing one ran";
    // The sync to 40 changed the node itself, but its record could not be built, so storage still
    // holds the bytes of the earlier frame.
    EXPECT_EQ(Bits(Stored(tied)), Bits(before)) << "the tied node's record was skipped";
    const auto r = Stored(other);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[13], 40.0f) << "the other node was written";
    OnRenderThread([tied] { tied->terrain.reset(); });
}

TEST_F(RenderNodeTest, ATerrainTiedNodeCarriesTheTerrainsIndexAndItsTile)
{
    auto terrain = Drawable();
    auto tied = Drawable();
    OnRenderThread([tied, terrain] {
        tied->terrain = terrain;
        // 65535 is the largest coordinate that fits in its 16 bits.
        tied->SetTileCoordinates(3, 65535);
        tied->Invalidate();
    });
    const auto r = Stored(tied);
    ASSERT_FALSE(r.empty());
    EXPECT_TRUE(BitsOf(r[15]) & Render::RenderNode::FlagTerrain);
    // In a tied node float 11 holds the terrain's index, where a plain node has 0xFFFFFFFF for no
    // skeleton.
    EXPECT_EQ(int(BitsOf(r[11])), Ask<int>([terrain] { return terrain->GetIndex(); }));
    // The tile takes the word that otherwise carries the first two colour halves: x low and y
    // high, which makes 0xFFFF0003. The unsigned suffix keeps the shift from overflowing int.
    EXPECT_EQ(BitsOf(r[9]), 3u | (65535u << 16));
    OnRenderThread([tied] { tied->terrain.reset(); });
}

TEST_F(RenderNodeTest, ChildrenInterpolateUnderTheirParentAndHideWithIt)
{
    auto parent = Drawable(Vec3(10.0f, 0.0f, 0.0f));
    auto child = Drawable(Vec3(1.0f, 0.0f, 0.0f));
    auto grandchild = Drawable();
    OnRenderThread([parent, child, grandchild] {
        child->SetParent(parent);
        grandchild->SetParent(child);
        // A loop is refused.
        parent->SetParent(grandchild);
        EXPECT_EQ(parent->parent.lock(), nullptr);
        EXPECT_EQ(parent->children.size(), 1u);
        // Interpolating the parent alone carries on to its descendants: the child's 1 under the
        // parent's 10 gives 11, and the grandchild, with no offset of its own, lands there too.
        parent->Interpolate(0.5f);
        EXPECT_EQ(child->renderMatrix.t.x, 11.0f);
        EXPECT_EQ(grandchild->renderMatrix.t.x, 11.0f);
        EXPECT_FALSE(grandchild->IsHidden());
        parent->SetHidden(true);
        EXPECT_TRUE(grandchild->IsHidden());
        parent->SetHidden(false);
        // Reparenting leaves one entry.
        child->SetParent(parent);
        EXPECT_EQ(parent->children.size(), 1u);
        child->SetParent(nullptr);
        EXPECT_TRUE(parent->children.empty());
        child->SetParent(parent);
        // Removing a node takes its whole subtree along and empties its list of children, so one
        // call is enough for all three.
        parent->Remove();
        EXPECT_TRUE(parent->removed && child->removed && grandchild->removed);
        EXPECT_TRUE(parent->children.empty());
        EXPECT_FALSE(child->IsActive());
    });
    Step();
    EXPECT_TRUE(PrintedContains("Error: Cannot parent a render node to its own subhierarchy."));
}

TEST_F(RenderNodeTest, RecordsOfNodesInConsecutiveRangesAllArrive)
{
    std::vector<NodePtr> row;
    // Each node has its own x and y, so a record that landed one place off would show its
    // neighbour's numbers.
    for (int i = 0; i < 64; ++i) row.push_back(Drawable(Vec3(float(i), float(-i), 0.5f)));
    Step();
    for (int i = 0; i < 64; ++i)
    {
        const auto r = Stored(row[std::size_t(i)]);
        ASSERT_FALSE(r.empty()) << i;
        EXPECT_EQ(r[12], float(i)) << i;
        EXPECT_EQ(r[13], float(-i)) << i;
    }
}

TEST(RenderWorldTest, RecordingStatisticsSwitchedOnTwiceResetsThemOnce)
{
    Render::RenderWorld w;
    w.stats.polygons = 5;
    w.stats.framerate = 30;
    w.statswindowframes = 4;
    // Switching on clears the counters and the window but leaves the frame rate standing.
    w.RecordStats(true);
    EXPECT_EQ(w.stats.polygons, 0);
    EXPECT_EQ(w.stats.framerate, 30);
    EXPECT_EQ(w.statswindowframes, 0);
    w.stats.polygons = 7;
    w.statswindowframes = 2;
    // Already on, so the counts gathered since the first call have to survive; only a change of
    // state resets them.
    w.RecordStats(true);
    EXPECT_EQ(w.stats.polygons, 7);
    EXPECT_EQ(w.statswindowframes, 2);
    w.RecordStats(false);
    EXPECT_EQ(w.stats.polygons, 0);
}

TEST(RenderWorldTest, TheCullingFactorIsNeverNegativeOrNaN)
{
    // NaN compares false with everything, so a clamp that only asks whether the factor is below
    // zero would let it through. Infinity is kept as it is.
    struct Case
    {
        float in, out;
    } cases[] = {{2.5f, 2.5f}, {0.0f, 0.0f}, {-1.0f, 0.0f}, {std::nanf(""), 0.0f}, {INFINITY, INFINITY}};
    for (const auto& c : cases)
    {
        Render::RenderWorld w;
        w.SetCullingFactor(c.in);
        EXPECT_EQ(w.cullingfactor, c.out) << c.in;
    }
}

TEST_F(RenderNodeTest, TheKAxisTravelsAsOneFactorAndUnscaledAxesSetTheirFlag)
{
    // The factors fit k = factor × (i × j). With i doubled, i × j is 2 long, so a k of length 1
    // needs 0.5. With i and j at length 1 the factor is simply k's scale, sign included, which is
    // how a mirrored axis survives.
    struct Case
    {
        const char* name;
        Vec3 scale;
        float factor;
        bool unscaled;
    } cases[] = {
        {"identity", Vec3(1.0f), 1.0f, true},
        {"tall k", Vec3(1.0f, 1.0f, 3.0f), 3.0f, false},
        {"mirrored k", Vec3(1.0f, 1.0f, -2.0f), -2.0f, false},
        {"wide i", Vec3(2.0f, 1.0f, 1.0f), 0.5f, false},
    };
    for (const auto& c : cases)
    {
        auto n = Drawable();
        OnRenderThread([n, c] {
            Mat4 m;
            m.i = Vec4(c.scale.x, 0.0f, 0.0f, 0.0f);
            m.j = Vec4(0.0f, c.scale.y, 0.0f, 0.0f);
            m.k = Vec4(0.0f, 0.0f, c.scale.z, 0.0f);
            n->SetTransform(m, Vec3(), Quat(), c.scale, Vec4(1.0f), Vec3(), Vec3(), Vec3(1.0f));
        });
        const auto r = Stored(n);
        ASSERT_FALSE(r.empty()) << c.name;
        EXPECT_FLOAT_EQ(r[8], c.factor) << c.name;
        EXPECT_EQ((BitsOf(r[15]) & Render::RenderNode::FlagUnscaled) != 0, c.unscaled) << c.name;
    }
}

TEST_F(RenderNodeTest, PixelRectCustomValuesSpritesAndFlagsFillTheirFloats)
{
    auto n = Drawable();
    OnRenderThread([n] {
        // The rectangle comes in as a corner and a size but is stored as two corners: 10 + 30 = 40
        // and 20 + 40 = 60, with x in the low half of each word.
        n->SetPixelRect(true, iVec4(10, 20, 30, 40));
        n->SetCustomValues(Vec2(0.5f, -2.0f));
        n->SetDecalLayers(0x81u);
        n->SetFog(false);
        n->SetCameraFlag(true);
        n->sprite = true;
        n->SetSpriteViewMode(3);
    });
    auto r = Stored(n);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(BitsOf(r[28]), 10u | (20u << 16));
    EXPECT_EQ(BitsOf(r[29]), 40u | (60u << 16));
    EXPECT_EQ(Low(r[3]), 0.5f);
    EXPECT_EQ(High(r[3]), -2.0f);
    EXPECT_EQ(BitsOf(r[7]), 0x81u);
    // For a sprite this word holds the view mode, the same place that otherwise carries a skeleton
    // or terrain index.
    EXPECT_EQ(BitsOf(r[11]), 3u);
    const auto flags = BitsOf(r[15]);
    // Masked to the three flags set here, so other bits the node carries do not matter.
    EXPECT_EQ(flags & (Render::RenderNode::FlagNoFog | Render::RenderNode::FlagCamera | Render::RenderNode::FlagSprite),
              Render::RenderNode::FlagNoFog | Render::RenderNode::FlagCamera | Render::RenderNode::FlagSprite);
    // The same rectangle again changes nothing and queues no write.
    const bool queued = Ask<bool>([n, w = world] {
        n->SetPixelRect(true, iVec4(10, 20, 30, 40));
        return n->IsInvalidated();
    });
    EXPECT_FALSE(queued);
}

TEST_F(RenderNodeTest, NodesFollowTrackedDevicesUntilDetached)
{
    auto model = std::make_shared<Render::RenderNode>(), part = std::make_shared<Render::RenderNode>();
    part->deviceComponent = 2;
    nodes.push_back(model);
    nodes.push_back(part);
    OnRenderThread([model, part] {
        auto& tracked = Render::RenderingThreadManager::Instance()->trackednodes;
        Mat4 offset;
        offset.t = Vec4(0.0f, 1.0f, 0.0f, 1.0f);
        part->Attach(1, offset);
        // followers is indexed by device, so the node now stands in the list of device 1.
        EXPECT_EQ(tracked.followers[1].size(), 1u);
        EXPECT_EQ(part->attachOffset.t.y, 1.0f);
        part->Attach(7, Mat4());
        part->Attach(-2, Mat4());
        EXPECT_EQ(tracked.followers[1].size(), 1u) << "devices outside 0-2 change nothing";
        // -1 is the one value outside 0-2 that has an effect: it detaches.
        part->Attach(-1, Mat4());
        EXPECT_TRUE(tracked.followers[1].empty());

        part->SetParent(model);
        model->SetTrackedDevice(0);
        EXPECT_EQ(tracked.models[0].lock(), model);
        // The list reaches up to the part's deviceComponent of 2 and the part sits at that place,
        // which leaves 0 and 1 without a node.
        ASSERT_EQ(tracked.components[0].size(), 3u);
        EXPECT_EQ(tracked.components[0][2].lock(), part);
        // Device 3 does not exist, so the model keeps the one it has.
        model->SetTrackedDevice(3);
        EXPECT_EQ(tracked.models[0].lock(), model);
        // The lists belong to the manager and not to the test's nodes, so they are reset as a
        // whole.
        tracked = Render::TrackedNodes();
    });
}

TEST_F(RenderNodeTest, AThousandNodesMovedEachFrameForAHundredFramesEndWhereTheyWereSent)
{
    std::vector<NodePtr> crowd;
    for (int i = 0; i < 1000; ++i) crowd.push_back(Drawable());
    for (int frame = 1; frame <= 100; ++frame)
    {
        for (int i = 0; i < 1000; ++i)
        {
            // x names the node and y the frame, so a stale record shows a y below 100 and a
            // misplaced one a foreign x.
            const Vec3 p(float(i), float(frame), 0.0f);
            Queue([n = crowd[std::size_t(i)], p] { Sync(n, p); });
        }
        Step();
    }
    // The next batch settles the last moves; the frame after it uploads them.
    OnRenderThread([] {});
    // Steps of 111 sample ten nodes, from 0 to 999, since each Stored call is a trip to the
    // rendering thread.
    for (int i = 0; i < 1000; i += 111)
    {
        const auto r = Stored(crowd[std::size_t(i)]);
        ASSERT_FALSE(r.empty()) << i;
        EXPECT_EQ(r[12], float(i)) << i;
        EXPECT_EQ(r[13], 100.0f) << i;
    }
    // These nodes are also in the fixture's list, so TearDown queues Remove for them a second
    // time; Remove has to stand being called twice.
    for (auto& n : crowd) Queue([n] { n->Remove(); });
    Step();
}

TEST_F(RenderNodeTest, ANodeWaitsOnceHoweverOftenItChangesAndAgainInANewWorld)
{
    auto n = Drawable();
    Step();
    auto other = std::make_shared<Render::RenderWorld>();
    OnRenderThread([n, other] {
        auto& records = Render::RenderingThreadManager::Instance()->noderecords;
        // The count is in units, not nodes, so one waiting node adds its recordUnits. It is taken
        // first because other nodes may be waiting too.
        const int before = records.CountMarked();
        n->SetCustomValues(Vec2(1.0f, 2.0f));
        n->SetDecalLayers(3u);
        n->Invalidate();
        EXPECT_TRUE(n->IsInvalidated());
        EXPECT_EQ(records.CountMarked(), before + n->recordUnits) << "each unit waits once";
        // Its world changes before the upload: the record written in the new one goes.
        n->SetWorld(other);
        other->Initialize();
        n->Invalidate();
        // Changing worlds must not leave the old marks beside the new ones, so the count is the
        // same as before the move.
        EXPECT_EQ(records.CountMarked(), before + n->recordUnits);
    });
    const auto r = Stored(n);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(BitsOf(r[7]), 3u);
    // The node returns to the fixture's world, since the other one is local to this test.
    OnRenderThread([n, w = world] { n->SetWorld(w); });
}

TEST_F(RenderNodeTest, InterpolationBlendsPositionRotationScaleAndColourAndAppliesTheParentLast)
{
    auto parent = Drawable();
    auto child = Drawable();
    // Lets the first records be written. Until then a sync would set the previous state along with
    // the current one and there would be no motion to blend.
    Step();
    OnRenderThread([parent, child] {
        child->SetParent(parent);
        // Parent turned a quarter about y, child at (1, 0, 0) scaled from 1 to 3.
        const Quat turn(Vec3(0.0f, 90.0f, 0.0f));
        parent->SetTransform(Mat4(Vec3(), turn, Vec3(1.0f)), Vec3(), turn, Vec3(1.0f), Vec4(1.0f), Vec3(), Vec3(), Vec3(1.0f));
        // A blend of 1 puts the parent at its current state, so the child is carried by the whole
        // quarter turn.
        parent->Interpolate(1.0f);
        child->SetTransform(Mat4(Vec3(1.0f, 0.0f, 0.0f), Quat(), Vec3(1.0f)), Vec3(1.0f, 0.0f, 0.0f), Quat(), Vec3(1.0f),
                            Vec4(0.0f, 0.0f, 0.0f, 1.0f), Vec3(), Vec3(), Vec3(1.0f));
    });
    OnRenderThread([parent, child] {
        const Quat turn(Vec3(0.0f, 90.0f, 0.0f));
        child->SetTransform(Mat4(Vec3(1.0f, 0.0f, 0.0f), turn, Vec3(3.0f)), Vec3(1.0f, 0.0f, 0.0f), turn, Vec3(3.0f),
                            Vec4(1.0f, 1.0f, 1.0f, 1.0f), Vec3(), Vec3(), Vec3(1.0f));
        child->Interpolate(0.5f);
        // The parent's turn carries the child's offset: the parent applies last.
        const Vec3 expected = parent->renderMatrix * Vec3(1.0f, 0.0f, 0.0f);
        EXPECT_NEAR(child->renderMatrix.t.x, expected.x, 1e-5f);
        EXPECT_NEAR(child->renderMatrix.t.z, expected.z, 1e-5f);
        // The turn takes (1, 0, 0) onto the z axis. Only the length is checked here, so the test
        // does not depend on the direction in which a positive angle turns.
        EXPECT_NEAR(std::fabs(expected.z), 1.0f, 1e-5f);
        // Halfway from scale 1 to 3 is 2, which is the length of the i axis since the parent does
        // not scale.
        EXPECT_NEAR(Vec3(child->renderMatrix.i.x, child->renderMatrix.i.y, child->renderMatrix.i.z).Length(), 2.0f, 1e-5f);
        EXPECT_NEAR(child->renderColor.x, 0.5f, 1e-6f);
        EXPECT_EQ(child->renderColor.w, 1.0f);
        // Half of the child's own quarter turn and the parent's whole one: i points 135 degrees round.
        const Vec3 i = Vec3(child->renderMatrix.i.x, child->renderMatrix.i.y, child->renderMatrix.i.z) * 0.5f;
        const Vec3 parenti(parent->renderMatrix.i.x, parent->renderMatrix.i.y, parent->renderMatrix.i.z);
        // 0.785398163 is a quarter of pi, or 45 degrees. Measured against the parent's i, only the
        // child's own half turn is left of the 135.
        EXPECT_NEAR(i.Dot(parenti), std::cos(0.785398163f), 1e-4f);
    });
}

TEST(RenderNodeAloneTest, ANodeWithoutAWorldListsNothingAndTakesTheFirstSyncPath)
{
    auto n = std::make_shared<Render::RenderNode>();
    n->SetRenderable();
    Mat4 m;
    m.t = Vec4(2.0f, 0.0f, 0.0f, 1.0f);
    n->SetTransform(m, Vec3(2.0f, 0.0f, 0.0f), Quat(), Vec3(1.0f), Vec4(1.0f), Vec3(), Vec3(), Vec3(1.0f));
    n->SetTransform(m, Vec3(4.0f, 0.0f, 0.0f), Quat(), Vec3(1.0f), Vec4(1.0f), Vec3(), Vec3(), Vec3(1.0f));
    EXPECT_EQ(n->syncFrame, 0u);
    // The second sync sets the previous position to 4 as well, not to the 2 of the first: without
    // a world and a written record there is no motion.
    EXPECT_EQ(n->previousPosition.x, 4.0f);
    EXPECT_FALSE(n->IsInvalidated());
    EXPECT_FALSE(n->inMovingList);
    n->SetBounds(Aabb(Vec3(1.0f), Vec3(2.0f)), 2);
    // Number 3 is out of range and ignored, so the bounds stored under 2 keep their maximum of 2.
    n->SetBounds(Aabb(Vec3(5.0f), Vec3(6.0f)), 3);
    EXPECT_EQ(n->bounds[2].max.x, 2.0f);
    n->SetBounds(Aabb(Vec3(-1.0f), Vec3(1.0f)), 1);
    EXPECT_TRUE(n->IntersectsPoint(Vec3(0.5f), 0.0f));
    EXPECT_FALSE(n->IntersectsPoint(Vec3(1.5f), 0.0f));
    // The point is 0.5 outside on each axis, about 0.87 from the corner. That a radius of 0.6
    // reaches it shows that the box is widened along each axis, to 1.6, and not rounded at its
    // corners.
    EXPECT_TRUE(n->IntersectsPoint(Vec3(1.5f), 0.6f));
}

TEST(RenderNodeAloneTest, AChainDeeperThanAnyStackInterpolatesRemovesAndGoesWithoutRecursion)
{
    constexpr int depth = 300000;
    // Linked directly: the chain is the test's fixture, not SetParent's work.
    auto Chain = [] {
        std::vector<std::shared_ptr<Render::RenderNode>> chain;
        chain.push_back(std::make_shared<Render::RenderNode>());
        for (int i = 1; i < depth; ++i)
        {
            auto n = std::make_shared<Render::RenderNode>();
            // Previous and current are equal, so the blend factor has no effect and each link adds
            // exactly 1.
            n->position = Vec3(1.0f, 0.0f, 0.0f);
            n->previousPosition = Vec3(1.0f, 0.0f, 0.0f);
            // The parent link is weak and the child link strong, so ownership runs down the chain
            // and the nodes form no cycle.
            n->parent = chain.back();
            chain.back()->children.push_back(n);
            chain.push_back(n);
        }
        return chain;
    };
    {
        auto chain = Chain();
        chain.front()->Interpolate(0.5f);
        // The root adds nothing and the others 1 each, giving 299999. Floats hold whole numbers
        // exactly up to 16777216, so the sum has no rounding and can be compared for equality.
        EXPECT_EQ(chain.back()->renderMatrix.t.x, float(depth - 1));
        EXPECT_TRUE(chain.back()->recordWritten);
        chain.front()->Remove();
        EXPECT_TRUE(chain.back()->removed);
        EXPECT_TRUE(chain[depth / 2]->children.empty());
    }
    {
        // Dropped whole without a Remove.
        auto chain = Chain();
        std::weak_ptr<Render::RenderNode> leaf = chain.back();
        auto root = chain.front();
        // From here each node lives only through its parent's list of children, and the first only
        // through root.
        chain.clear();
        EXPECT_FALSE(leaf.expired());
        // Left to nested destructors, this would go 300000 calls deep and run out of stack, so the
        // nodes have to be released in a loop.
        root.reset();
        EXPECT_TRUE(leaf.expired());
    }
}

TEST(NodeRecordsTest, WrittenUnitsGoOutInRunsOfConsecutiveUnitsOnceWithTheirLastValues)
{
    using Runs = std::vector<std::pair<int, int>>;
    // Each write: first unit and float count; a float holds its own place (unit × 16 + k).
    const struct
    {
        const char* name;
        std::vector<std::pair<int, int>> writes;
        Runs runs;
        int marked;
    } cases[] = {
        {"none", {}, {}, 0},
        {"two-unit records side by side", {{4, 32}, {2, 32}}, {{2, 4}}, 4},
        {"a gap", {{2, 32}, {6, 32}}, {{2, 2}, {6, 2}}, 4},
        {"written twice", {{2, 32}, {2, 32}}, {{2, 2}}, 2},
        {"across a word boundary", {{62, 32}, {64, 32}}, {{62, 4}}, 4},
        {"a partial unit", {{10, 20}}, {{10, 2}}, 2},
        {"a run through three words", {{40, 16 * 100}}, {{40, 100}}, 100},
        {"no index", {{-1, 32}}, {}, 0},
    };
    // A unit is 16 floats, and a begun one counts in full: 20 floats mark two units. The boundary
    // cases go by 64 units to a mark word, so units 62 to 65 cross one boundary and 40 to 139
    // touch three words, yet each must come out as a single run.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Render::NodeRecords records;
        for (const auto& [first, floats] : c.writes)
        {
            std::vector<float> values(std::size_t(floats), -1.0f);
            for (int k = 0; k < floats; ++k) values[std::size_t(k)] = float(first * 16 + k);
            records.Set(first, values.data(), values.size());
        }
        EXPECT_EQ(records.CountMarked(), c.marked);
        Runs runs;
        bool contents = true;
        records.TakeRuns([&](int first, const float* values, int units) {
            runs.emplace_back(first, units);
            // Each write is looked up in the run that covers it. Its first float lies (at - first)
            // × 16 floats into the run, so for a run from unit 2 a write at unit 4 is expected
            // from float 32.
            for (const auto& [at, floats] : c.writes)
                for (int k = 0; k < floats; ++k)
                    if (at >= first && at * 16 + k < (first + units) * 16)
                        contents = contents && values[(at - first) * 16 + k] == float(at * 16 + k);
        });
        EXPECT_EQ(runs, c.runs);
        EXPECT_TRUE(contents);
        EXPECT_EQ(records.CountMarked(), 0);
        // Taking the runs also clears the marks, so with no write in between the callback must not
        // be called again.
        records.TakeRuns([&](int, const float*, int) { ADD_FAILURE() << "sent twice"; });
    }
}
