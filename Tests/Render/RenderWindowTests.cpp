// Window contexts under the test display: what the frame leaves in the window is what the
// X server holds there (read with XGetImage), captures of the surface, sharing with the main
// context. Skipped without a display.
#include "RenderTestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Graphics/TextureFormat.h"
#include "Render/Device.h"
#include "Window/Window.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    // The test's own connection: it keeps the windows redirected (their contents live in pixmaps
    // of their own, whatever covers them: tests of other processes share the display).
    ::Display* observer = nullptr;

    // The window's pixels as RGB, top row first.
    std::vector<std::uint8_t> ServerPixels(std::uint64_t window, int width, int height)
    {
        std::vector<std::uint8_t> out;
        ::Display* d = observer;
        // Without a connection the result stays empty, and so it does when XGetImage returns null.
        // The tests check the size before they index into it.
        if (!d) return out;
        // XSync returns once the server has handled what this connection sent before. It says
        // nothing of the rendering thread's drawing, so callers step the renderer first.
        XSync(d, False);
        // For a window, XGetImage needs it viewable and the rectangle inside it, else the server
        // answers with a BadMatch error. OpenWindow therefore waits for the viewable state.
        XImage* image = XGetImage(d, static_cast<::Window>(window), 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (image)
        {
            // Moves the mask down to bit 0 and shifts the pixel by the same count: with mask
            // 0xFF0000 the shift is 16 and the mask ends as 0xFF, so pixel 0x3399FF gives 0x33. A
            // zero mask ends the loop at once and gives 0. The field is not scaled, so it compares
            // with 8-bit colours when the mask is 8 bits wide.
            auto channel = [](unsigned long pixel, unsigned long mask) {
                int shift = 0;
                while (mask && !(mask & 1))
                {
                    mask >>= 1;
                    ++shift;
                }
                return static_cast<std::uint8_t>((pixel >> shift) & mask);
            };
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    const unsigned long p = XGetPixel(image, x, y);
                    out.push_back(channel(p, image->red_mask));
                    out.push_back(channel(p, image->green_mask));
                    out.push_back(channel(p, image->blue_mask));
                }
            XDestroyImage(image);
        }
        return out;
    }

    // The observer connection is opened before the base fixture is set up and closed after it is
    // torn down, so the redirection it holds covers the whole life of a test's windows.
    class RenderWindowTest : public RenderTest
    {
    protected:
        void SetUp() override
        {
            const char* display = std::getenv("DISPLAY");
            // An unset and an empty DISPLAY count alike. The skip returns from SetUp before the
            // observer is opened and before the base fixture is set up.
            if (!display || !*display) GTEST_SKIP() << "no display";
            observer = XOpenDisplay(nullptr);
            ASSERT_TRUE(observer);
            int event = 0, error = 0;
            ASSERT_TRUE(XCompositeQueryExtension(observer, &event, &error)) << "the display has no Composite";
            RenderTest::SetUp();
        }
        void TearDown() override
        {
            // GoogleTest calls TearDown after a skipped SetUp too; the base fixture was not set up
            // then, so there is nothing to take down.
            if (IsSkipped()) return;
            RenderTest::TearDown();
            if (observer) XCloseDisplay(observer);
            observer = nullptr;
        }

        // Gives null when the window cannot be created or is not viewable after 500 tries 10 ms
        // apart, about five seconds. Callers assert on the result before using it.
        std::shared_ptr<Korvelund::Window> OpenWindow(int width, int height)
        {
            auto w = CreateWindow("Render", 40, 40, width, height, nullptr, WINDOW_DEFAULT);
            if (!w) return w;
            // With automatic redirection the server itself still copies the off-screen contents to
            // the screen. The redirection ends when the observer's connection closes.
            XCompositeRedirectWindow(observer, static_cast<::Window>(w->GetHandle()), CompositeRedirectAutomatic);
            // Until the server shows it: what is drawn into an unmapped window is lost.
            bool viewable = false;
            for (int i = 0; i < 500 && !viewable; ++i)
            {
                PeekEvent();
                XWindowAttributes a;
                // The attributes are filled only when the call succeeds, so map_state is read
                // after that check. IsViewable means that the window and all its ancestors are
                // mapped.
                viewable = XGetWindowAttributes(observer, static_cast<::Window>(w->GetHandle()), &a) &&
                           a.map_state == IsViewable;
                if (!viewable) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return viewable ? w : nullptr;
        }

        // The context comes back before it is initialized: Initialize is queued for the rendering
        // thread. Whatever uses the context must be queued after it. The owner is set here, before
        // the other thread can see the object, and the client size is taken on the calling thread.
        std::shared_ptr<Render::RenderContext> Context(const std::shared_ptr<Korvelund::Window>& w, const std::shared_ptr<CaptureSink>& sink)
        {
            auto c = std::make_shared<Render::RenderContext>();
            c->owner = sink;
            const iVec2 size = w->ClientSize();
            Queue([c, w, size] { c->Initialize(w, 0, size.x, size.y, false); });
            return c;
        }

        // The manager lets go of the context first, so that no frame is drawn into it once Release
        // has run. The steps then give both commands the time to be carried out.
        void Close(const std::shared_ptr<Render::RenderContext>& c)
        {
            Queue([] { Render::RenderingThreadManager::Instance()->SetFramebuffer(nullptr); });
            Queue([c] { c->Release(); });
            Step(3);
        }
    };
}

TEST_F(RenderWindowTest, AClearedWindowContextIsWhatTheServerHoldsAfterTheFrame)
{
    ASSERT_TRUE(GLStarted());
    auto w = OpenWindow(64, 48);
    ASSERT_TRUE(w);
    auto sink = std::make_shared<CaptureSink>();
    auto c = Context(w, sink);
    Queue([c] { c->SetClearColor(0.2f, 0.6f, 1.0f, 1.0f); });
    Queue([c] { Render::RenderingThreadManager::Instance()->SetFramebuffer(c); });
    EXPECT_TRUE(Ask<bool>([c] { return c->IsComplete(); }));
    // One request gives one capture, though several frames follow: the sink is checked for exactly
    // one further down.
    Queue([c] { c->RequestCapture(); });
    Step(3);
    auto pixels = ServerPixels(w->GetHandle(), 64, 48);
    ASSERT_EQ(pixels.size(), 64u * 48u * 3u);
    for (std::size_t i = 0; i < pixels.size(); i += 3)
    {
        // The clear colour in bytes: 0.2 * 255 = 51, 0.6 * 255 = 153 and 1.0 * 255 = 255. The
        // first two may be off by one through rounding.
        ASSERT_NEAR(pixels[i], 51, 1) << i;
        ASSERT_NEAR(pixels[i + 1], 153, 1) << i;
        ASSERT_EQ(pixels[i + 2], 255) << i;
    }
    // The surface's capture: 8-bit RGBA, the window's size.
    ASSERT_EQ(sink->captures.size(), 1u);
    auto& p = sink->captures[0].pixmap;
    ASSERT_TRUE(p);
    EXPECT_EQ(p->format, TEXTURE_RGBA);
    EXPECT_EQ(p->size, iVec2(64, 48));
    EXPECT_NEAR(p->pixels->Data()[0], 51, 1);
    EXPECT_EQ(p->pixels->Data()[2], 255);
    // With a frame-rate limit the thread paces frames of its own, no faster than the limit.
    const auto before = Ask<std::uint64_t>([] { return Render::RenderingThreadManager::Instance()->CountFrames(); });
    Queue([] { Render::RenderingThreadManager::Instance()->SetFrameTarget(20, iVec2(64, 48), 1); });
    // The limit is submitted before the sleep, so that the half second passes with it in force.
    Manager().Submit();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Queue([] { Render::RenderingThreadManager::Instance()->SetFrameTarget(0, iVec2(64, 48), 1); });
    const auto frames = Ask<std::uint64_t>([] { return Render::RenderingThreadManager::Instance()->CountFrames(); }) - before;
    // At 20 frames a second, 500 ms hold about 10 frames. The range from 3 to 14 leaves room for a
    // slow machine and for the frames of the requests themselves. Without a rendering thread
    // nothing paces frames during the sleep, so the count is not checked.
    if (!Manager().singlethreaded)
    {
        EXPECT_GE(frames, 3u);
        EXPECT_LE(frames, 14u);
    }
    Step(2);
    // A new client size is recorded.
    Queue([c] { c->SetSize(iVec2(100, 80)); });
    EXPECT_EQ(Ask<iVec2>([c] { return c->size; }), iVec2(100, 80));
    Close(c);
    EXPECT_FALSE(Ask<bool>([c] { return c->IsComplete(); }));
    EXPECT_FALSE(PrintedContains("Error:"));
}

TEST_F(RenderWindowTest, AnRGBA8TextureBufferBlittedToTheWindowShowsItsPixmap)
{
    ASSERT_TRUE(GLStarted());
    auto w = OpenWindow(256, 256);
    ASSERT_TRUE(w);
    // A window of another size would scale or crop the blit, and the comparison byte by byte below
    // would mean nothing.
    ASSERT_EQ(w->ClientSize(), iVec2(256, 256));
    auto pixmap = Pattern(256, 256, TEXTURE_RGBA, 77);
    auto texture = Upload(pixmap);
    auto buffer = std::make_shared<Render::RenderBuffer>();
    Queue([buffer, texture] {
        buffer->Initialize(TEXTURE_RGBA, 256, 256, 1, 0, false, 0, false, 1, 0, false);
        buffer->SetColorAttachment(texture, 0, 0, 0);
    });
    auto sink = std::make_shared<CaptureSink>();
    auto c = Context(w, sink);
    Queue([c, buffer] { c->SetSource(buffer); });
    Queue([c] { Render::RenderingThreadManager::Instance()->SetFramebuffer(c); });
    Queue([c] { c->RequestCapture(); });
    Step(3);
    auto pixels = ServerPixels(w->GetHandle(), 256, 256);
    ASSERT_EQ(pixels.size(), 256u * 256u * 3u);
    const std::uint8_t* expected = pixmap->pixels->Data();
    int wrong = 0;
    // The server's pixels take 3 bytes and the pixmap's 4, hence the two strides; alpha is left
    // out. Counting the differences gives one failure line instead of up to 196608.
    for (int i = 0; i < 256 * 256; ++i)
        for (int k = 0; k < 3; ++k) wrong += pixels[i * 3 + k] != expected[i * 4 + k];
    EXPECT_EQ(wrong, 0);
    // The surface capture sees the same rows in the same order.
    ASSERT_EQ(sink->captures.size(), 1u);
    auto& p = sink->captures[0].pixmap;
    ASSERT_TRUE(p);
    wrong = 0;
    for (int i = 0; i < 256 * 256; ++i)
        for (int k = 0; k < 3; ++k) wrong += p->pixels->Data()[i * 4 + k] != expected[i * 4 + k];
    EXPECT_EQ(wrong, 0);

    // Textures are shared with the window's context: block formats read back there too.
    for (int format : {TEXTURE_BC1, TEXTURE_BC7})
    {
        auto blocks = Pattern(32, 32, format, 5);
        if (format == TEXTURE_BC7)
            for (std::uint64_t i = 0; i < blocks->pixels->GetSize(); i += 16) blocks->pixels->Data()[i] = 0x40;
        auto t = Upload(blocks);
        auto back = Ask<std::shared_ptr<Korvelund::Pixmap>>([t, c] {
            // The read happens with the window's own context current. The main context is put back
            // within the same command, since the commands after it on this thread count on it.
            if (!c->MakeCurrent()) return std::shared_ptr<Korvelund::Pixmap>();
            auto p = t->GetPixels();
            Render::RenderingThreadManager::Instance()->GetDevice()->MakeMainCurrent();
            return p;
        });
        EXPECT_TRUE(SameBytes(back, blocks)) << format;
    }
    Close(c);
    EXPECT_FALSE(PrintedContains("Error:"));
}

TEST_F(RenderWindowTest, AContextDroppedWithoutReleaseGivesItsWindowBackToTheMainThread)
{
    ASSERT_TRUE(GLStarted());
    auto w = OpenWindow(32, 32);
    ASSERT_TRUE(w);
    Step(2);
    // The count is taken after two steps, so that commands which still held the window are done
    // with and the number can be compared at the end.
    const long owners = w.use_count();
    auto sink = std::make_shared<CaptureSink>();
    auto c = Context(w, sink);
    Queue([c] { c->SetClearColor(1, 0, 0, 1); });
    Queue([c] { Render::RenderingThreadManager::Instance()->SetFramebuffer(c); });
    Step(2);
    EXPECT_GT(w.use_count(), owners);
    Queue([] { Render::RenderingThreadManager::Instance()->SetFramebuffer(nullptr); });
    // The last reference goes with the next command batch, on the rendering thread.
    std::weak_ptr<Render::RenderContext> gone = c;
    // The queued commands hold copies of the pointer too, so the context dies when the last of
    // them is dropped, not on this line.
    c.reset();
    Step(3);
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(w.use_count(), owners);
    // And the thread goes on drawing.
    auto t = Upload(Pattern(8, 8, TEXTURE_RGBA));
    EXPECT_TRUE(Ask<bool>([t] { return t->IsValid(); }));
}
