// The statistics records of a world: summing, resetting, and what scripts see of them
// ("RenderStatsClass", "PhysicsStatsClass", "AnimationStatsClass").
#include <gtest/gtest.h>

#include <cstdint>

#include "Animation/AnimationStats.h"
#include "LuaTestSupport.h"
#include "Render/PhysicsStats.h"
#include "Render/RenderStats.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // Numbers the twelve int fields upwards from base in the order of the list, so no two are
    // equal and a field's value is base plus its place. With base 1, views is 1, polygons 4,
    // framerate 11 and objects 12.
    Render::RenderStats Filled(int base, std::uint64_t vram)
    {
        Render::RenderStats s;
        int v = base;
        // The numbers the tests expect follow from this order; moving a field within the list
        // changes them.
        for (int* field : {&s.views, &s.meshbatches, &s.pipelines, &s.polygons, &s.vertices, &s.instances, &s.shadows,
                           &s.shadowpolygons, &s.cullingtime, &s.rendertime, &s.framerate, &s.objects})
            *field = v++;
        s.vram = vram;
        return s;
    }

    class StatsScriptTest : public ::testing::Test
    {
    protected:
        // The bindings go into this test's own state before its script runs, since the script
        // looks the classes up by name.
        void SetUp() override { Core::InitLuaBindings(L); }
        Lua::State L;
    };
}

TEST(StatsRecordTest, ASummedRenderRecordAddsCountersKeepsTheLargerVramAndTheReceiversFramerate)
{
    struct Case
    {
        // The vram of the two operands, then the one expected after the sum. The UINT64_MAX rows
        // tell a maximum from a sum, which would wrap to 0 for UINT64_MAX + 1, and from a signed
        // comparison, which would take UINT64_MAX for -1.
        std::uint64_t left, right, vram;
    } cases[] = {{100, 50, 100}, {50, 100, 100}, {0, UINT64_MAX, UINT64_MAX}, {UINT64_MAX, 1, UINT64_MAX}};
    for (const auto& c : cases)
    {
        // Built anew for each case, because += changes its left operand.
        auto a = Filled(1, c.left);
        const auto b = Filled(100, c.right);
        a += b;
        EXPECT_EQ(a.vram, c.vram) << c.left << " " << c.right;
        // The right operand holds 110 here, so 11 rules out both a sum (121) and a copy.
        EXPECT_EQ(a.framerate, 11);
        EXPECT_EQ(a.views, 1 + 100);
        EXPECT_EQ(a.polygons, 4 + 103);
        EXPECT_EQ(a.rendertime, 10 + 109);
        EXPECT_EQ(a.objects, 12 + 111);
    }
}

TEST(StatsRecordTest, ResetsKeepWhatTheyMustAndClearTheRest)
{
    auto r = Filled(5, 77);
    r.Reset();
    // Base 5 plus ten places: the framerate survives the reset.
    EXPECT_EQ(r.framerate, 15);
    EXPECT_EQ(r.vram, 0u);
    EXPECT_EQ(r.views + r.meshbatches + r.pipelines + r.polygons + r.vertices + r.instances + r.shadows + r.shadowpolygons +
                  r.cullingtime + r.rendertime + r.objects,
              0);

    PhysicsStats p;
    // Nonzero everywhere first, so that a field the reset leaves alone shows up in the sum below.
    p.physicstime = p.substeps = p.iterations = p.collisions = p.activebodies = p.activejoints = p.particletime =
        p.particles = p.threads = 3;
    p.Reset();
    EXPECT_EQ(p.physicstime + p.substeps + p.iterations + p.collisions + p.activebodies + p.activejoints + p.particletime +
                  p.particles + p.threads,
              0);

    AnimationStats a;
    a.averagetime = 7.5f;
    a.time = a.threads = a.skeletons = a.bones = 4;
    a.Reset();
    // 7.5 has an exact float value, so plain equality is enough.
    EXPECT_EQ(a.averagetime, 7.5f);
    EXPECT_EQ(a.time + a.threads + a.skeletons + a.bones, 0);
}

TEST(StatsRecordTest, SummingAnimationRecordsAddsOnlyTheTime)
{
    AnimationStats a, b;
    // The two records differ in each field, so one added or copied by mistake shows: threads would
    // become 22 or 20 instead of staying 2.
    a.time = 8, a.threads = 2, a.skeletons = 3, a.bones = 4, a.averagetime = 1.0f;
    b.time = 4, b.threads = 20, b.skeletons = 30, b.bones = 40, b.averagetime = 9.0f;
    a += b;
    EXPECT_EQ(a.time, 12);
    EXPECT_EQ(a.threads, 2);
    EXPECT_EQ(a.skeletons, 3);
    EXPECT_EQ(a.bones, 4);
    EXPECT_EQ(a.averagetime, 1.0f);
}

TEST_F(StatsScriptTest, TheDebugTablesHoldTheirKeysAndAVramBeyondSigned64BitsIsAFloat)
{
    // Lua finds 4096 equal to 4096.0, hence the separate math.type check. Counting with pairs
    // catches keys that the named checks don't mention.
    EXPECT_EQ(LuaRun(L, R"(
        local r = RenderStatsClass.new()
        r.polygons = 12
        r.framerate = 60
        r.vram = 4096
        local t = r:debug()
        assert(t.polygons == 12 and t.vertices == 0 and t.pipelines == 0)
        assert(t.framerate == nil, "no framerate in the table")
        assert(math.type(t.vram) == "integer" and t.vram == 4096)
        local n = 0
        for k in pairs(t) do n = n + 1 end
        assert(n == 10, "ten keys, got " .. n)
        assert(r.framerate == 60 and r.polygons == 12)

        local p = PhysicsStatsClass.new()
        p.particles = 5
        p.collisions = 2
        local pt = p:debug()
        assert(pt.particles == nil and pt.collisions == 2 and pt.threads == 0)
        n = 0
        for k in pairs(pt) do n = n + 1 end
        assert(n == 8)
        assert(p.particles == 5)

        local a = AnimationStatsClass.new()
        a.time = 9
        local at = a:debug()
        assert(at.time == 9 and at.bones == 0 and at.skeletons == 0 and at.threads == 0)
        assert(a.bones == nil and a.averagetime == nil, "bones and averagetime are not members")
    )"),
              "");

    // Set from C++: Lua's integers stop at 2^63 - 1.
    auto big = std::make_shared<Render::RenderStats>();
    // Doubles between 2^63 and 2^64 lie 2048 apart, so adding 4096 gives a value that a float
    // holds exactly and the script can compare with ==.
    big->vram = (std::uint64_t(1) << 63) + 4096;
    // The script's global refers to this same record, so the later change to vram reaches it
    // without setting the global again.
    Lua::SetGlobal(L, "big", big);
    EXPECT_EQ(LuaRun(L, R"(
        local t = big:debug()
        assert(math.type(t.vram) == "float", math.type(t.vram))
        assert(t.vram == 2^63 + 4096)
    )"),
              "");
    // The largest value that still fits a Lua integer; as a float it would round up to 2^63.
    big->vram = std::uint64_t(INT64_MAX);
    EXPECT_EQ(LuaRun(L, "assert(math.type(big:debug().vram) == 'integer' and big:debug().vram == math.maxinteger)"), "");
}
