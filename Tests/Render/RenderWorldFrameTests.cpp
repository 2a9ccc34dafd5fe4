// The render world's frame work on the driver: the manager's current world, its clock and
// interpolation factor, the world block read back from storage 1, the settling of moved nodes
// at a batch's start, the frame-rate window and the render hooks.
#include "RenderTestSupport.h"

#include <epoxy/gl.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "Core/Time.h"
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
    using WorldPtr = std::shared_ptr<Render::RenderWorld>;

    bool SingleThreaded() { return Render::RenderingThreadManager::Instance()->singlethreaded; }

    Mat4 At(const Vec3& p)
    {
        Mat4 m;
        m.t = Vec4(p.x, p.y, p.z, 1.0f);
        return m;
    }

    void Sync(const NodePtr& n, const Vec3& p)
    {
        n->SetTransform(At(p), p, Quat(), Vec3(1.0f), Vec4(1.0f), Vec3(), Vec3(), Vec3(1.0f));
    }

    class RenderWorldFrameTest : public RenderTest
    {
    protected:
        void SetUp() override
        {
            RenderTest::SetUp();
            if (!GLStarted()) GTEST_SKIP() << "no OpenGL";
            world = std::make_shared<Render::RenderWorld>();
            Queue([w = world] { w->Initialize(); });
        }
        void TearDown() override
        {
            Queue([] {
                auto* m = Render::RenderingThreadManager::Instance();
                m->SetCurrentWorld(nullptr);
                m->SetFrameTarget(0, iVec2(), 0);
            });
            for (auto& n : nodes) Queue([n] { n->Remove(); });
            nodes.clear();
            world.reset();
            RenderTest::TearDown();
        }

        static void MakeCurrent(WorldPtr w)
        {
            Queue([w] { Render::RenderingThreadManager::Instance()->SetCurrentWorld(w); });
        }

        // A drawable node of the world at p (queued).
        NodePtr Drawable(const Vec3& p)
        {
            auto n = std::make_shared<Render::RenderNode>();
            nodes.push_back(n);
            Queue([n, w = world, p] {
                n->SetWorld(w);
                n->SetRenderable();
                n->AllocateRecord();
                Sync(n, p);
            });
            return n;
        }

        // The world block as storage 1 holds it after the last frame (the frame of this
        // request follows the read).
        static Render::WorldInfo Block()
        {
            return Ask<Render::WorldInfo>([] {
                Render::WorldInfo out;
                auto& b = *Render::RenderingThreadManager::Instance()->GetDevice()->GetSharedBuffers()->storage[1];
                glGetNamedBufferSubData(b.GetHandle(), 0, sizeof(out), out.words.data());
                return out;
            });
        }

        WorldPtr world;
        std::vector<NodePtr> nodes;
    };
}

TEST_F(RenderWorldFrameTest, TheCurrentWorldIsTheOneLastSetAndNullClearsIt)
{
    MakeCurrent(world);
    EXPECT_EQ(Ask<WorldPtr>([] { return Render::RenderingThreadManager::Instance()->GetCurrentWorld(); }), world);
    MakeCurrent(nullptr);
    EXPECT_EQ(Ask<WorldPtr>([] { return Render::RenderingThreadManager::Instance()->GetCurrentWorld(); }), nullptr);
}

TEST_F(RenderWorldFrameTest, TheFactorCountsSixtyHertzFramesSinceTheLastStepAndMovesTheMovingNodes)
{
    // Not current: the test steps the clock itself.
    auto n = Drawable(Vec3());
    Step();
    OnRenderThread([n, w = world] {
        const bool single = SingleThreaded();
        // The first step, with no step before it, shows no motion.
        w->UpdateTime();
        EXPECT_EQ(w->interpolation, single ? 1.0f : 0.0f);
        EXPECT_FALSE(w->firststep);
        struct Case
        {
            double ago;
            float factor;
        } cases[] = {{100.0, 1.05f}, {10.0, 0.6f}, {5.0, 0.3f}, {-3.0, 0.0f}};
        for (const auto& c : cases)
        {
            w->previousstep = PreciseMillisecs() - c.ago;
            w->UpdateTime();
            EXPECT_NEAR(w->interpolation, single ? 1.0f : c.factor, 0.02f) << c.ago << " ms";
        }
        // A node moved from 0 to 10 in this frame is drawn at the factor's share of the way.
        Sync(n, Vec3(10.0f, 0.0f, 0.0f));
        ASSERT_TRUE(n->inMovingList);
        w->previousstep = PreciseMillisecs() - 10.0;
        w->UpdateTime();
        EXPECT_NEAR(n->renderMatrix.t.x, single ? 10.0f : 6.0f, 0.2f);
    });
}

TEST_F(RenderWorldFrameTest, FramesOfTheCurrentWorldFillTheBlockAndCountThemselves)
{
    Queue([w = world] {
        w->SetAmbientLight(Vec3(0.1f, 0.2f, 0.3f));
        w->SetIblIntensity(0.5f);
        w->SetDetail(2.5f, 3);
        w->SetExtraInfo(Vec3(7.0f, 8.0f, 9.0f), Vec2(10.0f, 11.0f));
    });
    const bool single = Ask<bool>([] { return SingleThreaded(); });
    const std::uint32_t bones = Ask<std::uint32_t>(
        [] { return Render::SharedBuffers::LastBoneBinding(Render::RenderingThreadManager::Instance()->bonebuffer); });
    MakeCurrent(world);
    Manager().Sync();
    std::uint32_t elapsed = 0;
    for (std::uint32_t frame = 0; frame < 3; ++frame)
    {
        const auto b = Block();
        EXPECT_EQ(b.Bits(7), frame);
        EXPECT_EQ(b.Bits(16), 0xFFFFFFFFu);
        if (frame == 0) EXPECT_EQ(b.words[1], single ? 1.0f : 0.0f) << "the first step shows no motion";
        EXPECT_GE(b.Bits(0), elapsed) << frame;
        elapsed = b.Bits(0);
        const float expected[] = {0.1f, 0.2f, 0.3f};
        for (int i = 0; i < 3; ++i) EXPECT_EQ(b.words[std::size_t(4 + i)], expected[i]);
        EXPECT_EQ(b.words[15], 0.5f);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(b.words[std::size_t(17 + i)], float(7 + i));
        EXPECT_EQ(b.words[22], 2.5f);
        EXPECT_EQ(b.Bits(23), 3u);
        for (int i : {2, 3, 9, 10, 11, 12, 13, 14, 24, 25, 26, 27, 28, 29, 30, 31}) EXPECT_EQ(b.Bits(i), 0u) << i;
        // Word 8 names the bone buffer written last.
        EXPECT_EQ(b.Bits(8), bones);
    }
    // A frame 100 ms after the one before it is clamped to 1.05.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Manager().Sync();
    const auto late = Block();
    EXPECT_EQ(late.Bits(7), 4u);
    EXPECT_FLOAT_EQ(late.words[1], single ? 1.0f : 1.05f);
    EXPECT_GE(late.Bits(0), elapsed + 100);

    // Without a current world the block is zero again (but for the bone buffer's word) and the
    // world's count stands still.
    MakeCurrent(nullptr);
    Manager().Sync();
    const auto none = Block();
    for (int i = 0; i < 32; ++i) EXPECT_EQ(none.Bits(i), i == 8 ? bones : 0u) << i;
    EXPECT_EQ(Ask<std::uint32_t>([w = world] { return w->framecounter; }), 6u);
}

TEST_F(RenderWorldFrameTest, ABatchSettlesTheCurrentWorldsMovedNodesOnceTheWorldRenderedTwice)
{
    auto n = Drawable(Vec3());
    MakeCurrent(world);
    Queue([] { Render::RenderingThreadManager::Instance()->SetFrameTarget(0, iVec2(64, 48), 1); });
    Step();
    Queue([n] { Sync(n, Vec3(4.0f, 0.0f, 0.0f)); });
    Step();
    // Serial 1: the move stays listed (the frames go on interpolating it).
    EXPECT_TRUE(Ask<bool>([n] { return n->inMovingList; }));
    Queue([] { Render::RenderingThreadManager::Instance()->SetFrameTarget(0, iVec2(64, 48), 2); });
    Step();
    // Serial 2: the next batch starts by taking the final transform and emptying the list.
    OnRenderThread([n, w = world] {
        EXPECT_FALSE(n->inMovingList);
        EXPECT_TRUE(w->moving.empty());
        EXPECT_EQ(n->renderMatrix.t.x, 4.0f);
    });
}

TEST(RenderWorldTest, AClockThatStartsAtZeroOpensTheWindowToo)
{
    Render::RenderWorld w;
    w.RecordStats(true);
    w.currentmillisecs = 0;
    w.CountFrame();
    EXPECT_TRUE(w.statswindowopen);
    for (int i = 1; i <= 5; ++i)
    {
        w.currentmillisecs = 200 * i;
        w.CountFrame();
    }
    EXPECT_EQ(w.stats.framerate, 5);
}

TEST(RenderWorldTest, TheFrameRateWindowMeasuresOncePerSecondWhileRecording)
{
    Render::RenderWorld w;
    w.currentmillisecs = 5000;
    w.CountFrame();
    EXPECT_EQ(w.statswindowstart, 0) << "not recording";
    w.RecordStats(true);
    // The first frame opens the window; ten frames in the next 1000 ms measure 10.
    w.CountFrame();
    EXPECT_EQ(w.statswindowstart, 5000);
    EXPECT_EQ(w.statswindowframes, 0);
    for (int i = 1; i <= 10; ++i)
    {
        w.currentmillisecs = 5000 + 100 * i;
        w.CountFrame();
        EXPECT_EQ(w.stats.framerate, i < 10 ? 0 : 10) << i;
    }
    EXPECT_EQ(w.statswindowstart, 6000);
    EXPECT_EQ(w.statswindowframes, 0);
    // Thirty frames, the last 2000 ms after the window opened: 15.
    for (int i = 1; i <= 30; ++i)
    {
        w.currentmillisecs = 6000 + (i == 30 ? 2000 : 30 * i);
        w.CountFrame();
    }
    EXPECT_EQ(w.stats.framerate, 15);
}

TEST_F(RenderWorldFrameTest, FramesOfARecordingWorldOpenItsFrameRateWindow)
{
    Queue([w = world] { w->RecordStats(true); });
    MakeCurrent(world);
    Step(2);
    OnRenderThread([w = world] {
        EXPECT_TRUE(w->statswindowopen);
        EXPECT_LE(w->statswindowstart, w->currentmillisecs);
    });
}

namespace
{
    struct HookCounter : Object
    {
        int calls = 0;
        std::shared_ptr<Object> pass;
    };
    int unextracalls = 0;

    void CountCall(std::shared_ptr<Object> extra, std::shared_ptr<Object> pass)
    {
        if (auto c = std::dynamic_pointer_cast<HookCounter>(extra))
        {
            ++c->calls;
            c->pass = pass;
        }
        else
            ++unextracalls;
    }

    // Adds a once-only counting hook to the same id while the hooks run.
    Render::RenderWorld* addingworld = nullptr;
    void AddWhileRunning(std::shared_ptr<Object>, std::shared_ptr<Object>)
    {
        if (addingworld) addingworld->AddRenderHook(3, &CountCall, nullptr, false);
    }

    void Throw(std::shared_ptr<Object>, std::shared_ptr<Object>) { throw std::runtime_error("hook failed"); }
}

TEST(RenderWorldTest, RenderHooksRunInOrderOnceOrKeptAndGoWithTheirExtraObject)
{
    Render::RenderWorld w;
    auto once = std::make_shared<HookCounter>();
    auto kept = std::make_shared<HookCounter>();
    auto released = std::make_shared<HookCounter>();
    std::weak_ptr<HookCounter> gone = released;
    unextracalls = 0;
    w.AddRenderHook(4, &CountCall, once, false);
    w.AddRenderHook(4, &CountCall, kept, true);
    w.AddRenderHook(4, &CountCall, released, true);
    w.AddRenderHook(4, &CountCall, nullptr, true);
    w.AddRenderHook(4, nullptr, nullptr, true);
    released.reset();
    ASSERT_TRUE(gone.expired());
    ASSERT_EQ(w.renderhooks[4].size(), 4u);

    auto pass = std::make_shared<Object>();
    w.CallRenderHooks(4, pass);
    w.CallRenderHooks(4, pass);
    w.CallRenderHooks(3, pass);
    EXPECT_EQ(once->calls, 1);
    EXPECT_EQ(kept->calls, 2);
    EXPECT_EQ(kept->pass, pass);
    EXPECT_EQ(unextracalls, 2) << "a hook given no extra object runs every time";
    // The released one was dropped unrun; the once-only one after its run.
    ASSERT_EQ(w.renderhooks[4].size(), 2u);
    EXPECT_EQ(w.renderhooks[4][0].extra.lock(), kept);
    EXPECT_FALSE(w.renderhooks[4][1].hasextra);
}

TEST(RenderWorldTest, APassRunsTheObjectsOwnHooksOfItsIdBeforeTheRenderHooks)
{
    Render::RenderWorld w;
    auto extra = std::make_shared<HookCounter>();
    auto pass = std::make_shared<HookCounter>();
    // The World's hooks of ids 3 and 4 arrive through AddHook: called with (pass, extra).
    w.AddHook(HookID(3), &CountCall, extra);
    w.AddRenderHook(3, &CountCall, extra, false);
    w.CallRenderHooks(3, pass);
    w.CallRenderHooks(3, pass);
    w.CallRenderHooks(4, pass);
    EXPECT_EQ(pass->calls, 2) << "the object's hook, kept";
    EXPECT_EQ(extra->calls, 1) << "the render hook, once";
    EXPECT_EQ(extra->pass, pass);
    EXPECT_EQ(pass->pass, extra);
    pass->pass.reset();
    extra->pass.reset();
}

TEST(RenderWorldTest, AHookAddedWhileTheHooksRunWaitsForTheNextRun)
{
    Render::RenderWorld w;
    addingworld = &w;
    unextracalls = 0;
    w.AddRenderHook(3, &AddWhileRunning, nullptr, false);
    w.CallRenderHooks(3);
    EXPECT_EQ(unextracalls, 0);
    ASSERT_EQ(w.renderhooks[3].size(), 1u);
    w.CallRenderHooks(3);
    EXPECT_EQ(unextracalls, 1);
    EXPECT_TRUE(w.renderhooks[3].empty());
    addingworld = nullptr;
}

TEST_F(RenderWorldFrameTest, AHookThatThrowsIsReportedAndTheOthersStillRun)
{
    auto counter = std::make_shared<HookCounter>();
    OnRenderThread([w = world, counter] {
        w->AddRenderHook(3, &Throw, nullptr, true);
        w->AddRenderHook(3, &CountCall, counter, true);
        w->CallRenderHooks(3);
    });
    Step(2);
    EXPECT_EQ(counter->calls, 1);
    EXPECT_TRUE(PrintedContains("Error: hook failed"));
    EXPECT_EQ(Ask<std::size_t>([w = world] { return w->renderhooks[3].size(); }), 2u);
}
