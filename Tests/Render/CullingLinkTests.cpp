// The rendering thread's culling link: with a render context and a render world, frames ask
// the culling thread for visibility lists and take them. Multithreaded, the first frame only
// asks, a frame without a new list keeps the previous one and asks for nothing, and at most
// one request is in flight; single-threaded, every frame culls and takes its list at once.
#include "RenderTestSupport.h"

#include <chrono>
#include <thread>

#include "Culling/CullingBuffer.h"
#include "Culling/CullingContext.h"
#include "Culling/VisibilityList.h"
#include "Render/RenderWorld.h"
#include "Render/VisibilityListLink.h"

using namespace KorvelundTest;

namespace
{
    // What the rendering thread's link holds after a frame.
    struct LinkState
    {
        std::uint64_t requests = 0, lists = 0;
        std::shared_ptr<Render::VisibilityListLink> list;
        std::int32_t drawcount = 0;
    };

    class CullingLinkTest : public RenderTest
    {
    protected:
        void SetUp() override
        {
            RenderTest::SetUp();
            multithreaded = Core::GameEngine::Get()->multithreaded;
            gl = GLStarted();
            world = std::make_shared<Render::RenderWorld>();
            if (!world->cullingworld) GTEST_SKIP() << "no culling layer";
            context = std::make_shared<Render::RenderContext>();
            Queue([w = world] { w->Initialize(); });
            // A context without a window: the link needs its culling record, not its surface.
            Queue([c = context] { c->Initialize(nullptr, 0, 64, 48, false); });
            Link();
            start = Frame();
        }
        void TearDown() override
        {
            if (!IsSkipped())
            {
                Queue([] {
                    auto* m = Render::RenderingThreadManager::Instance();
                    m->SetFramebuffer(nullptr);
                    m->SetCurrentWorld(nullptr);
                });
                Step(2);
            }
            RenderTest::TearDown();
        }

        // The world and context current, and the frame numbered, from the next frame on.
        void Link()
        {
            Queue([w = world, c = context, n = ++serial] {
                auto* m = Render::RenderingThreadManager::Instance();
                m->SetCurrentWorld(w);
                m->SetFramebuffer(c);
                m->SetFrameTarget(0, iVec2(64, 48), n);
            });
        }
        // One frame: what the link held after the frame before it (each command batch is a frame).
        LinkState Frame()
        {
            return Ask<LinkState>([n = ++serial] {
                auto* m = Render::RenderingThreadManager::Instance();
                LinkState s;
                s.requests = m->CountCullingRequests();
                s.lists = m->CountCulledLists();
                s.list = m->GetVisibilityList();
                s.drawcount = s.list ? s.list->drawcount : 0;
                m->SetFrameTarget(0, iVec2(64, 48), n);
                return s;
            });
        }

        bool multithreaded = true;
        bool gl = false;
        std::shared_ptr<Render::RenderWorld> world;
        std::shared_ptr<Render::RenderContext> context;
        LinkState start;
        std::uint64_t serial = 0;
    };
}

TEST_F(CullingLinkTest, MultithreadedTheFirstFrameAsksAndEachListTakenAsksForTheNext)
{
    if (!multithreaded) GTEST_SKIP() << "multithreaded only";
    LinkState s = Frame();
    EXPECT_EQ(s.requests - start.requests, 1u) << "the first frame asks";
    EXPECT_EQ(s.lists - start.lists, 0u) << "and has nothing to take";
    EXPECT_FALSE(s.list);

    int redraws = 0;
    LinkState before = s;
    for (int i = 0; i < 400 && (s.lists - start.lists < 3 || redraws == 0); ++i)
    {
        s = Frame();
        // One request in flight at most: every request but the last was answered and taken.
        EXPECT_EQ(s.requests - start.requests, s.lists - start.lists + 1);
        if (s.lists == before.lists && s.list)
        {
            ++redraws;
            EXPECT_EQ(s.list, before.list) << "a frame without a new list keeps the previous one";
            EXPECT_EQ(s.requests, before.requests) << "and asks for nothing";
            if (gl) EXPECT_EQ(s.drawcount, before.drawcount + 1) << "and draws it again";
        }
        else if (s.lists != before.lists)
        {
            EXPECT_EQ(s.lists, before.lists + 1) << "one list per frame";
            EXPECT_NE(s.list, before.list);
            ASSERT_TRUE(s.list);
            // (The first may be one an earlier test's pass left in flight.)
            if (s.lists - start.lists > 1) EXPECT_EQ(s.list->GetBuffer(), context->cullingbuffer);
            EXPECT_TRUE(s.list->visibleskeletons) << "taken lists are finalised";
        }
        before = s;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(s.lists - start.lists, 3u);
    EXPECT_GT(redraws, 0) << "a pass lasts 30 ms: faster frames redraw";
    EXPECT_FALSE(PrintedContains("Error: Culling thread returned NULL result"));
}

TEST_F(CullingLinkTest, SingleThreadedEveryFrameCullsAndTakesItsList)
{
    if (multithreaded) GTEST_SKIP() << "single-threaded only";
    LinkState before = Frame();
    for (int i = 0; i < 4; ++i)
    {
        LinkState s = Frame();
        EXPECT_EQ(s.requests, before.requests + 1);
        EXPECT_EQ(s.lists, before.lists + 1);
        ASSERT_TRUE(s.list);
        EXPECT_NE(s.list, before.list);
        EXPECT_EQ(s.list->GetBuffer(), context->cullingbuffer);
        before = s;
    }
    Step();
    EXPECT_FALSE(PrintedContains("Error: "));
}

TEST_F(CullingLinkTest, TheCullingBufferTakesTheContextsSize)
{
    Queue([c = context] { c->SetSize(iVec2(320, 200)); });
    auto buffer = std::dynamic_pointer_cast<Culling::CullingBuffer>(context->cullingbuffer);
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(std::dynamic_pointer_cast<Culling::CullingContext>(buffer)) << "a window context's record is a culling context";
    // Two requests after the resize: the size went with the first.
    const std::uint64_t asked = Frame().requests;
    for (int i = 0; i < 400 && Frame().requests < asked + 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(OnCulling([buffer] { return buffer->GetSize() == iVec2(320, 200); }));
}

TEST_F(CullingLinkTest, SingleThreadedAListForAnotherBufferIsRefusedAndAMissingOneReported)
{
    if (multithreaded) GTEST_SKIP() << "single-threaded only";
    Frame();
    // A list of another buffer waits first in the queue.
    auto stray = std::make_shared<Culling::VisibilityList>();
    stray->buffer = std::make_shared<Culling::CullingBuffer>(8, 8);
    Queue([stray] { Render::RenderingThreadManager::Instance()->cullingmanager->AddResult(stray); });
    Frame();
    EXPECT_EQ(Frame().list, stray) << "kept, not uploaded";
    Step();
    EXPECT_TRUE(PrintedContains("Error: Vislist buffer does not match current draw buffer"));

    // A context whose culling record is no culling buffer gets no list at all.
    Printed().clear();
    Queue([c = context] { c->cullingbuffer = std::make_shared<Object>(); });
    Frame();
    Step();
    EXPECT_TRUE(PrintedContains("Error: Culling thread returned NULL result"));
}

TEST_F(CullingLinkTest, WithoutAContextTheCullingCommandsStillRun)
{
    Queue([] { Render::RenderingThreadManager::Instance()->SetFramebuffer(nullptr); });
    Frame();
    const LinkState unlinked = Frame();
    EXPECT_FALSE(unlinked.list) << "no list is drawn without a context";
    EXPECT_TRUE(OnCulling([] { return true; }));
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(Frame().requests, unlinked.requests) << "nothing is asked for";
}
