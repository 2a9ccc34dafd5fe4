// Window drawing under Xvfb: what the paint cycle shows on the window, read back with
// XGetImage, against the same drawing off screen; invalidated rectangles; both ways of
// presenting (shared memory and XPutImage).
#include <cstdlib>

#include "Drawing/Canvas.h"
#include "Drawing/DrawingTestSupport.h"
#include "Platform/NativeWindow.h"
#include "WindowTestSupport.h"
// After the engine's headers: Xlib's macros and types would clash with them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    constexpr int W = 200, H = 120;

    // The window's client area as colour values (red in the low byte), from a connection of our own.
    std::vector<std::uint32_t> ReadBack(const std::shared_ptr<Korvelund::Window>& w)
    {
        Platform::SyncNativeWindows();
        std::vector<std::uint32_t> out;
        ::Display* d = XOpenDisplay(XSession::Get().Display().c_str());
        if (!d) return out;
        XImage* image = XGetImage(d, static_cast<::Window>(w->GetHandle()), 0, 0, W, H, AllPlanes, ZPixmap);
        if (image)
        {
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                {
                    const unsigned long p = XGetPixel(image, x, y);
                    out.push_back(((p >> 16) & 255) | (p & 0xFF00) | ((p & 255) << 16) | 0xFF000000u);
                }
            XDestroyImage(image);
        }
        XCloseDisplay(d);
        return out;
    }

    // Every kind of block the done-when list names, over a black background.
    std::shared_ptr<TestWidget> MakeScene()
    {
        auto root = std::make_shared<TestWidget>(0, 0, W, H);
        root->blocks = {RectBlock(0, 0, W, H, Vec4(0.0f, 0.0f, 0.0f, 1.0f)),
                        RectBlock(10, 10, 40, 20, Vec4(1.0f, 0.0f, 0.0f, 1.0f), 50),
                        RectBlock(60, 10, 20, 10, Vec4(0.0f, 1.0f, 0.0f, 1.0f), 0, 1.0f, true),
                        RectBlock(90, 10, 10, 64, Vec4(200 / 255.0f, 0.0f, 0.0f, 1.0f), 0, 0.5f),
                        RectBlock(110, 10, 30, 30, Vec4(1.0f, 1.0f, 1.0f, 0.0f)),
                        TextBlock(u"Hello", 10, 60, 70, 30, Vec4(1.0f), TEXT_CENTER | TEXT_MIDDLE)};
        auto hidden = std::make_shared<TestWidget>(150, 10, 30, 30);
        hidden->blocks = {RectBlock(0, 0, 30, 30, Vec4(1.0f))};
        hidden->hidden = true;
        root->kids = {hidden};
        return root;
    }

    class WindowDrawingTest : public BareWindowTest
    {
    protected:
        std::shared_ptr<Korvelund::Window> OpenPainted(const std::shared_ptr<Scene>& scene)
        {
            auto w = CreateWindow("Drawing", 0, 0, W, H, Primary(), WINDOW_TITLEBAR | WINDOW_CLIENTCOORDS);
            if (!w) return w;
            w->SetDoubleBuffered(true);
            ListenEvent(EVENT_WINDOWPAINT, w, &PaintScene, scene);
            // The first expose may have come while the window was made.
            w->Invalidate(0, 0, W, H);
            WaitUntil([&] { return !scene->paints.empty(); }, 5000);
            return w;
        }
        std::uint32_t At(const std::vector<std::uint32_t>& image, int x, int y) { return image[y * W + x]; }
    };
}

TEST_F(WindowDrawingTest, TheWindowShowsWhatTheCanvasDrewAndEveryBlockRuleHolds)
{
    auto scene = std::make_shared<Scene>();
    scene->root = MakeScene();
    auto w = OpenPainted(scene);
    ASSERT_TRUE(w);
    ASSERT_FALSE(scene->paints.empty()) << "the window painted";
    EXPECT_TRUE(w->GetCanvas().PresentsShared()) << "Xvfb offers MIT-SHM";
    const auto shown = ReadBack(w);
    ASSERT_EQ(shown.size(), std::size_t(W * H));

    Canvas offscreen(W, H);
    offscreen.DrawWidget(*scene->root, 0, 0, W, H);
    int differ = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) differ += At(shown, x, y) != offscreen.ReadPixel(x, y);
    EXPECT_EQ(differ, 0) << "the window shows the canvas's pixels";

    // Radius 50 on 40 by 20 is radius 10.
    EXPECT_TRUE(Near(At(shown, 10, 10), 0, 0, 0, 8));
    EXPECT_TRUE(Near(At(shown, 14, 14), 255, 0, 0, 8));
    EXPECT_TRUE(Near(At(shown, 30, 10), 255, 0, 0));
    // The outline covers exactly 20 by 10.
    EXPECT_EQ(InkBox(W, H, [&](int x, int y) { return x >= 55 && x < 85 && Near(At(shown, x, y), 0, 255, 0, 0); }),
              iVec4(60, 10, 80, 20));
    // The gradient goes from the colour to half of it.
    EXPECT_TRUE(Near(At(shown, 95, 10), 200, 0, 0, 3));
    EXPECT_TRUE(Near(At(shown, 95, 73), 100, 0, 0, 3));
    // Alpha 0 and the hidden child drew nothing.
    EXPECT_EQ(InkBox(W, H, [&](int x, int y) { return x >= 105 && (At(shown, x, y) & 0xFFFFFF) != 0; }).z, 0);
    // The text is inside its rectangle, centred both ways.
    const iVec4 ink = InkBox(W, H, [&](int x, int y) { return y >= 40 && x < 85 && (At(shown, x, y) & 0xFFFFFF) != 0; });
    EXPECT_GE(ink.x, 10);
    EXPECT_LE(ink.z, 80);
    EXPECT_GE(ink.y, 60);
    EXPECT_LE(ink.w, 90);
    EXPECT_LE(std::abs((ink.x + ink.z) - 90), 4);
    EXPECT_LE(std::abs((ink.y + ink.w) - 150), 6);
}

TEST_F(WindowDrawingTest, InvalidateRepaintsOnlyThatRectangle)
{
    auto scene = std::make_shared<Scene>();
    scene->root = MakeScene();
    auto w = OpenPainted(scene);
    ASSERT_TRUE(w);
    ASSERT_FALSE(scene->paints.empty());
    const auto before = ReadBack(w);
    scene->root->blocks[0].color = Vec4(0.0f, 0.0f, 1.0f, 1.0f);
    const std::size_t paints = scene->paints.size();
    w->Invalidate(120, 50, 60, 40);
    ASSERT_TRUE(WaitUntil([&] { return scene->paints.size() > paints; }, 5000));
    EXPECT_EQ(scene->paints.back(), iVec4(120, 50, 60, 40));
    const auto after = ReadBack(w);
    ASSERT_EQ(after.size(), before.size());
    const iVec4 changed = InkBox(W, H, [&](int x, int y) { return At(after, x, y) != At(before, x, y); });
    EXPECT_EQ(changed, iVec4(120, 50, 180, 90));
    EXPECT_TRUE(Near(At(after, 150, 70), 0, 0, 255, 0));
}

TEST_F(WindowDrawingTest, WithoutSharedMemoryTheWindowIsPresentedWithXPutImage)
{
    ::setenv("KORVELUND_NO_SHM", "1", 1);
    auto scene = std::make_shared<Scene>();
    scene->root = MakeScene();
    auto w = OpenPainted(scene);
    ::unsetenv("KORVELUND_NO_SHM");
    ASSERT_TRUE(w);
    ASSERT_FALSE(scene->paints.empty());
    EXPECT_FALSE(w->GetCanvas().PresentsShared());
    const auto shown = ReadBack(w);
    ASSERT_EQ(shown.size(), std::size_t(W * H));
    EXPECT_TRUE(Near(At(shown, 30, 10), 255, 0, 0));
    EXPECT_TRUE(Near(At(shown, 95, 73), 100, 0, 0, 3));
}
