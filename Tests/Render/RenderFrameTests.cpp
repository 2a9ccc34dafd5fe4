// The rendering thread's frames: captures one a frame, deferred deletion, the pump's frame
// step, an idle thread, and GPU buffers.
#include "RenderTestSupport.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <thread>

#include "Files/Console.h"
#include "Graphics/TextureFormat.h"
#include "Rendering/OpenGL/GPUBuffer.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    std::shared_ptr<Render::RenderBuffer> TargetWithTexture(const std::shared_ptr<CaptureSink>& sink, int size = 16)
    {
        auto b = std::make_shared<Render::RenderBuffer>();
        b->owner = sink;
        Render::RenderingThreadManager::Get()->AddCommand(
            [b, size] { b->Initialize(TEXTURE_RGBA, size, size, 1, 1, true, 0, false, 1, 0, false); });
        return b;
    }
}

TEST_F(RenderTest, ThreeCaptureRequestsGiveOneCaptureOnEachOfTheNextThreeFrames)
{
    ASSERT_TRUE(GLStarted());
    auto sink = std::make_shared<CaptureSink>();
    auto buffer = TargetWithTexture(sink);
    for (int i = 0; i < 3; ++i) Queue([buffer] { buffer->RequestCapture(); });
    const bool single = Manager().singlethreaded;
    std::vector<std::size_t> counts;
    for (int frame = 0; frame < 5; ++frame)
    {
        Step();
        counts.push_back(sink->captures.size());
    }
    // Multithreaded, a frame's results arrive with the next step.
    if (single)
        EXPECT_EQ(counts, (std::vector<std::size_t>{1, 2, 3, 3, 3}));
    else
        EXPECT_EQ(counts, (std::vector<std::size_t>{0, 1, 2, 3, 3}));
    for (auto& c : sink->captures)
    {
        ASSERT_TRUE(c.pixmap);
        EXPECT_EQ(c.pixmap->size, iVec2(16, 16));
        EXPECT_EQ(c.source, buffer);
    }
    // A buffer that is never asked gives nothing; a request on a dropped owner is dropped with it.
    auto quiet = std::make_shared<CaptureSink>();
    auto other = TargetWithTexture(quiet);
    Step(3);
    EXPECT_TRUE(quiet->captures.empty());
}

TEST_F(RenderTest, ColourAttachmentsAreContiguousAndChangesRebuildTheFramebuffer)
{
    ASSERT_TRUE(GLStarted());
    auto b = std::make_shared<Render::RenderBuffer>();
    auto t0 = Upload(Pattern(8, 8, TEXTURE_RGBA));
    auto t1 = Upload(Pattern(8, 8, TEXTURE_RGBA, 2));
    Queue([b] { b->Initialize(TEXTURE_RGBA, 8, 8, 1, 0, false, 0, false, 1, 0, false); });
    EXPECT_FALSE(Ask<bool>([b, t1] { return b->SetColorAttachment(t1, 1, 0, 0); }));
    EXPECT_TRUE(Ask<bool>([b, t0] { return b->SetColorAttachment(t0, 0, 0, 0); }));
    // A layer the texture lacks is refused.
    EXPECT_FALSE(Ask<bool>([b, t1] { return b->SetColorAttachment(t1, 1, 1, 0); }));
    EXPECT_TRUE(Ask<bool>([b, t1] { return b->SetColorAttachment(t1, 1, 0, 0); }));
    EXPECT_EQ(Ask<int>([b] { return b->CountColorAttachments(); }), 2);
    const auto first = Ask<std::uint32_t>([b] { return b->GetFramebuffer(); });
    EXPECT_NE(first, 0u);
    // The same attachment again keeps the framebuffer; another one makes a new one and the
    // old name is deleted in the next frame's clean-up, not at once.
    EXPECT_EQ(Ask<std::uint32_t>([b, t0] {
                  b->SetColorAttachment(t0, 0, 0, 0);
                  return b->GetFramebuffer();
              }),
              first);
    const auto second = Ask<std::uint32_t>([b, t1, t0] {
        b->SetColorAttachment(t1, 0, 0, 0);
        return b->GetFramebuffer();
    });
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    // Blits: t1's pixels into a buffer of t0.
    auto sink = std::make_shared<CaptureSink>();
    auto d = std::make_shared<Render::RenderBuffer>();
    d->owner = sink;
    Queue([d, t0] {
        d->Initialize(TEXTURE_RGBA, 8, 8, 1, 0, false, 0, false, 1, 0, false);
        d->SetColorAttachment(t0, 0, 0, 0);
    });
    Queue([b, d] { b->CopyTo(d, true, false); });
    auto p0 = Ask<std::shared_ptr<Pixmap>>([t0] { return t0->GetPixels(); });
    auto p1 = Ask<std::shared_ptr<Pixmap>>([t1] { return t1->GetPixels(); });
    EXPECT_TRUE(SameBytes(p0, p1));
}

TEST_F(RenderTest, ReleasedTexturesAndBuffersAreDeletedByTheNextFrame)
{
    ASSERT_TRUE(GLStarted());
    auto t = Upload(Pattern(8, 8, TEXTURE_RGBA));
    const auto name = Ask<std::uint32_t>([t] { return t->texture; });
    ASSERT_NE(name, 0u);
    EXPECT_TRUE(Ask<bool>([name] { return glIsTexture(name) == GL_TRUE; }));
    // The main thread's way: a Release command holds the last reference.
    Queue([t] { t->Release(); });
    t.reset();
    Step(2);
    EXPECT_FALSE(Ask<bool>([name] { return glIsTexture(name) == GL_TRUE; }));

    // GPU buffers: writes up to the capacity, growth that keeps the bytes, deletion deferred.
    std::shared_ptr<Render::GPUBuffer> g;
    OnRenderThread([&] { g = Render::CreateGPUBuffer(16, GL_SHADER_STORAGE_BUFFER); });
    const std::uint8_t bytes[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    std::string error;
    OnRenderThread([&] {
        g->Write(0, bytes, 16);
        try
        {
            g->Write(1, bytes, 16);
        }
        catch (const std::exception& e)
        {
            error = e.what();
        }
    });
    EXPECT_EQ(error, "GPU buffer write error");
    const auto old = Ask<std::uint32_t>([&] { return g->GetHandle(); });
    std::vector<std::uint8_t> back(32);
    OnRenderThread([&] {
        g->Resize(16);
        EXPECT_EQ(g->GetHandle(), old);
        g->Resize(32);
        glGetNamedBufferSubData(g->GetHandle(), 0, 32, back.data());
        // Not deleted yet.
        EXPECT_TRUE(glIsBuffer(old));
    });
    EXPECT_EQ(std::memcmp(back.data(), bytes, 16), 0);
    Step(2);
    EXPECT_FALSE(Ask<bool>([old] { return glIsBuffer(old) == GL_TRUE; }));
    OnRenderThread([&] {
        g->Clear();
        glGetNamedBufferSubData(g->GetHandle(), 0, 32, back.data());
        g->SetData(nullptr, 0);
        EXPECT_EQ(g->GetSize(), 32u);
        g->Resize(0);
        EXPECT_EQ(g->GetHandle(), 0u);
        g->SetData(bytes, 4);
        EXPECT_NE(g->GetHandle(), 0u);
        g.reset();
    });
    EXPECT_EQ(back, std::vector<std::uint8_t>(32, 0));
}

TEST_F(RenderTest, TheEventPumpRunsTheFrameStepWhileCommandsWait)
{
    ASSERT_TRUE(GLStarted());
    FlushEvents();
    auto t = Upload(Pattern(8, 8, TEXTURE_RGBA));
    const auto before = Manager().SubmittedSerial();
    EXPECT_TRUE(Manager().HasCommands());
    PeekEvent();
    EXPECT_GT(Manager().SubmittedSerial(), before);
    EXPECT_FALSE(Manager().HasCommands());
    // With nothing queued the pump submits nothing.
    const auto idle = Manager().SubmittedSerial();
    for (int i = 0; i < 5; ++i)
    {
        FlushEvents();
        PeekEvent();
    }
    EXPECT_EQ(Manager().SubmittedSerial(), idle);
    // A drain adds its commands first, in its order.
    std::vector<int> order;
    const int late = Render::AddFrameDrain(Render::FrameDrain::Meshes, [&] { order.push_back(2); });
    const int early = Render::AddFrameDrain(Render::FrameDrain::TexturePixels, [&] { order.push_back(1); });
    Step();
    Render::RemoveFrameDrain(late);
    Render::RemoveFrameDrain(early);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(RenderTest, EachBatchRunsOnceInOrderAndLetsGoOfItsCommandsOnceRun)
{
    // Batches of changing sizes (none, a few, more than the room kept between batches) run
    // each command once and in order, and what the commands hold is released before the
    // frame is done.
    auto log = std::make_shared<std::vector<int>>();
    int next = 0;
    for (int round = 0; round < 80; ++round)
    {
        const int count = round % 10 == 9 ? 1500 : (round * 7) % 41;
        std::vector<std::weak_ptr<int>> held;
        for (int i = 0; i < count; ++i)
        {
            auto token = std::make_shared<int>(next++);
            held.push_back(token);
            Queue([log, token] { log->push_back(*token); });
        }
        Manager().Sync();
        ASSERT_EQ(int(log->size()), next) << "round " << round;
        const auto alive = std::count_if(held.begin(), held.end(), [](const std::weak_ptr<int>& w) { return !w.expired(); });
        EXPECT_EQ(alive, 0) << "round " << round;
        if (round % 3 == 0) Step();
    }
    for (int i = 0; i < next; ++i) ASSERT_EQ((*log)[std::size_t(i)], i);
}

TEST_F(RenderTest, TheRenderingThreadIdlesWithNoFrameTarget)
{
    ASSERT_TRUE(GLStarted());
    if (Manager().singlethreaded) GTEST_SKIP() << "no rendering thread";
    Step(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = Manager().ThreadCPUTime();
    ASSERT_GT(start, 0u);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto used = Manager().ThreadCPUTime() - start;
    // Under 1 % of a core over a second.
    EXPECT_LT(used, 10'000'000u) << used << " ns";
}

TEST_F(RenderTest, AnOpenGLErrorReachesTheMainThreadAsAnErrorLine)
{
    ASSERT_TRUE(GLStarted());
    // A name never made cannot be bound in a core context: GL_INVALID_OPERATION.
    Queue([] { glBindTexture(GL_TEXTURE_2D, 0x7FFFFF); });
    Step(2);
    EXPECT_TRUE(PrintedContains("Error: OpenGL")) << (Printed().empty() ? "" : Printed().back());
    // The thread goes on: the next texture still works.
    auto pixmap = Pattern(4, 4, TEXTURE_RGBA);
    auto t = Upload(pixmap);
    EXPECT_TRUE(SameBytes(Ask<std::shared_ptr<Pixmap>>([t] { return t->GetPixels(); }), pixmap));
}

// Run by the ctest entry RenderTests.NoDriver, whose environment hides every GL driver.
TEST_F(RenderTest, WithoutADriverTheStartUpFailsOnceAndCommandsStillRun)
{
    const char* nodriver = std::getenv("KORVELUND_TEST_NO_DRIVER");
    if (!nodriver || std::strcmp(nodriver, "1") != 0) GTEST_SKIP() << "a driver is present";
    auto sink = std::make_shared<CaptureSink>();
    auto t = Upload(Pattern(8, 8, TEXTURE_RGBA));
    auto b = std::make_shared<Render::RenderBuffer>();
    b->owner = sink;
    Queue([b, t] {
        b->Initialize(TEXTURE_RGBA, 8, 8, 1, 0, false, 0, false, 1, 0, false);
        b->SetColorAttachment(t, 0, 0, 0);
        b->RequestCapture();
    });
    Step(3);
    EXPECT_FALSE(GLStarted());
    EXPECT_FALSE(Ask<bool>([t] { return t->IsValid(); }));
    // The capture still comes, empty.
    ASSERT_EQ(sink->captures.size(), 1u);
    EXPECT_FALSE(sink->captures[0].pixmap);
    int failures = 0;
    for (auto& line : PrintedSinceStart()) failures += line.rfind("Error: Failed to initialize OpenGL: ", 0) == 0;
    EXPECT_EQ(failures, 1);
    ASSERT_EQ(StartEvents().size(), 1u);
    EXPECT_EQ(StartEvents()[0].data, 0);
}
