// A world's frames as the rendering thread draws them: which cameras draw, in which order and
// into which target, their rectangles over them, the frame hooks, the captures, and what a
// long run leaves behind. With a display the frames go into a window; without one into a
// texture buffer standing for it (the same probes are expected of both).
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "LuaTestSupport.h"
#include "RunnerSupport.h"
#include "Scripting/VirtualMachine.h"

#include "Engine/GameEngine.h"
#include "Entities/Camera.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Events/Event.h"
#include "Graphics/Font.h"
#include "Graphics/Framebuffer.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureBuffer.h"
#include "Graphics/TextureFormat.h"
#include "Graphics/Tile.h"
#include "Graphics/Vertex.h"
#include "Math/Aabb.h"
#include "Core/Buffer.h"
#include "Render/CommandRecorder.h"
#include "Render/OpenGLRenderer.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderContext.h"
#include "Render/RenderTexture.h"
#include "Render/RenderingThreadManager.h"
#include "Window/Display.h"
#include "Window/Window.h"
#include "World/World.h"
#include "PixelTestSupport.h"

using namespace Korvelund;

using namespace KorvelundTest::Pixels;
namespace Pixels = KorvelundTest::Pixels;

namespace
{
    // The tests' tile rectangles and probe points are written for this size; a tile at 48, 36 of
    // 10 by 6 still has to fit.
    constexpr int W = 64, H = 48;

    // Guards printed, which is touched under this lock in OnPrint, SetUp and Errors.
    std::mutex printlock;
    std::vector<std::string> printed;
    bool OnPrint(const Event& e, std::shared_ptr<Object>)
    {
        std::lock_guard guard(printlock);
        printed.push_back(e.text.ToUtf8String());
        return true;
    }

    Render::RenderingThreadManager& Manager() { return *Render::RenderingThreadManager::Get(); }

    // Runs f on the rendering thread after everything queued so far.
    template <class T> T Ask(std::function<T()> f)
    {
        // The command writes to out and calls f by reference, so Sync must come before the return:
        // it keeps both alive until the command has run. T needs a default value.
        T out{};
        auto& m = Manager();
        m.AddCommand([&] { out = f(); });
        m.Sync();
        return out;
    }

    // Rounds as the expected pixels do: 0.25 gives 63.75 and so 64, 0.5 gives 127.5 and so 128.
    // Alpha is dropped.
    RGB Byte(const Vec4& c) { return {int(std::lround(c.x * 255)), int(std::lround(c.y * 255)), int(std::lround(c.z * 255))}; }

    // Which cameras the frames drew, in order (by the render camera).
    class DrawnCameras
    {
    public:
        // The recorder is installed for the object's lifetime and the destructor installs none, so
        // two of these must not overlap. A test makes it before the frames it wants to see.
        DrawnCameras() : recorder(std::make_shared<Render::CommandRecorder>()) { Render::InstallCommandRecorder(recorder); }
        ~DrawnCameras() { Render::InstallCommandRecorder(nullptr); }
        // Returns the cameras recorded since the last call. Other kinds of record taken along with
        // them are dropped.
        std::vector<const void*> Take()
        {
            std::vector<const void*> out;
            for (auto& r : recorder->Take())
                if (r.name == "DrawFrame::DrawCamera") out.push_back(r.counterpart);
            return out;
        }

    private:
        std::shared_ptr<Render::CommandRecorder> recorder;
    };

    // An identity to compare with a record's counterpart; the tests do not dereference it.
    const void* Counterpart(const std::shared_ptr<Camera>& c) { return c->rendernode.get(); }

    // Gives each test a world of its own and a target, while the engine is set up once per
    // process. A test changes the scene, runs Frames or Capture, and then compares pixels,
    // recorded cameras or the printed errors.
    class FrameDrawTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The static's initialiser runs for the first test of the process alone. The working
            // directory changes before the engine is created, and the print listener is added
            // once, so a line is not stored again for each further test.
            static const bool ready = [] {
                std::filesystem::current_path(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data");
                Core::GameEngine::Get();
                ListenEvent(EVENT_PRINT, nullptr, &OnPrint);
                return true;
            }();
            (void)ready;
            {
                std::lock_guard guard(printlock);
                // Leaves out what earlier tests printed, so Errors speaks for this test.
                printed.clear();
            }
            if (HasDisplay())
            {
                window = CreateWindow(u"Frames", 0, 0, W, H, GetDisplays()[0], WINDOW_TITLEBAR);
                // A fatal failure in SetUp makes googletest skip the test's body, so the tests
                // need not check the window or the target again.
                ASSERT_TRUE(window);
                framebuffer = CreateFramebuffer(window);
            }
            else
                framebuffer = CreateTextureBuffer(W, H);
            ASSERT_TRUE(framebuffer);
            world = CreateWorld();
        }

        void TearDown() override
        {
            // Users go before what they use: the world first, then the framebuffer, then the
            // window it was made from. The Sync between them lets the rendering thread finish with
            // the world while its target still exists.
            world.reset();
            // The world's last frame and its counterparts go.
            Manager().Sync();
            framebuffer.reset();
            window.reset();
            Manager().Sync();
        }

        // n frames; multithreaded, at least long enough for the culling thread to have caught
        // up with the scene (its passes last 30 ms or more).
        void Frames(int n)
        {
            Pixels::Frames(*world, framebuffer, n);
        }

        // The target's image after the scene has settled (top row first).
        std::shared_ptr<Pixmap> Capture(const std::shared_ptr<Framebuffer>& target)
        {
            // Four frames let scene changes reach the image. GetCaptures then throws away older
            // captures, so that the last one afterwards belongs to the request made here, and
            // three more frames give it time to arrive. Null means that none came, which callers
            // assert on. A recorder sees all seven frames.
            Frames(4);
            target->GetCaptures();
            target->Capture();
            Frames(3);
            auto captures = target->GetCaptures();
            return captures.empty() ? nullptr : Bytes(captures.back());
        }

        // The colour shows which camera cleared the target last, so one pixel is enough to tell
        // who drew on top.
        std::shared_ptr<Camera> ClearingCamera(const Vec4& colour, int order = 0)
        {
            auto c = CreateCamera(world);
            c->SetClearColor(colour);
            c->SetOrder(order);
            return c;
        }

        // Copies under the lock, so the result no longer depends on printed. The search is
        // case-sensitive.
        std::vector<std::string> Errors()
        {
            std::lock_guard guard(printlock);
            std::vector<std::string> out;
            for (auto& line : printed)
                if (line.find("Error") != std::string::npos) out.push_back(line);
            return out;
        }

        // Stays null without a display; framebuffer is then a texture buffer.
        std::shared_ptr<Window> window;
        std::shared_ptr<Framebuffer> framebuffer;
        std::shared_ptr<World> world;
    };
}

TEST_F(FrameDrawTest, CamerasOfEqualOrderDrawInCreationOrderAndLowerOrdersFirst)
{
    const Vec4 red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0, 0, 1, 1);
    auto a = ClearingCamera(red);
    auto b = ClearingCamera(green);
    auto c = ClearingCamera(blue);
    // Installed before the first frame, so the record starts at a frame's first camera and can be
    // cut into groups of three.
    DrawnCameras drawn;
    // All three at order 0: the last made clears last.
    auto image = Capture(framebuffer);
    ASSERT_TRUE(image);
    EXPECT_EQ(At(image, W / 2, H / 2), Byte(blue));
    auto sequence = drawn.Take();
    // Without this an empty record would pass the loop below unseen.
    ASSERT_GE(sequence.size(), 3u);
    const std::vector<const void*> serial{Counterpart(a), Counterpart(b), Counterpart(c)};
    for (std::size_t k = 0; k + 3 <= sequence.size(); k += 3)
        EXPECT_EQ(std::vector<const void*>(sequence.begin() + long(k), sequence.begin() + long(k) + 3), serial) << k;

    // The first made drawn last by its order; the other two keep their serial order.
    a->SetOrder(1);
    // The orders are now c -1, b 0 and a 1, the reverse of creation.
    c->SetOrder(-1);
    image = Capture(framebuffer);
    ASSERT_TRUE(image);
    // The camera drawn last has cleared over the others, so any pixel would do.
    EXPECT_EQ(At(image, 3, 3), Byte(red));
    sequence = drawn.Take();
    ASSERT_GE(sequence.size(), 3u);
    const std::vector<const void*> ordered{Counterpart(c), Counterpart(b), Counterpart(a)};
    // Compares the last frame alone, since frames at the start of the record may still have been
    // drawn in the old order.
    EXPECT_EQ(std::vector<const void*>(sequence.end() - 3, sequence.end()), ordered);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(FrameDrawTest, ACameraWithARenderTargetDrawsBeforeEveryWindowCameraAndEachTargetIsCapturedOnce)
{
    const Vec4 yellow(1, 1, 0, 1), cyan(0, 1, 1, 1);
    // Its order would put it last; its target puts it first.
    auto target = CreateTextureBuffer(32, 32);
    auto offscreen = ClearingCamera(yellow, 100);
    offscreen->SetRenderTarget(target);
    auto onscreen = ClearingCamera(cyan, -100);
    DrawnCameras drawn;
    Frames(4);
    // Requested before the call below, whose seven frames also deliver this capture.
    target->Capture();
    auto image = Capture(framebuffer);
    ASSERT_TRUE(image);
    EXPECT_EQ(At(image, W / 2, H / 2), Byte(cyan));
    auto sequence = drawn.Take();
    ASSERT_GE(sequence.size(), 2u);
    // Every complete pair is checked, so the order has to hold in each frame and not just in the
    // last.
    for (std::size_t k = 0; k + 2 <= sequence.size(); k += 2)
    {
        EXPECT_EQ(sequence[k], Counterpart(offscreen)) << k;
        EXPECT_EQ(sequence[k + 1], Counterpart(onscreen)) << k;
    }
    // One request, one capture, holding what its camera drew.
    auto captures = target->GetCaptures();
    // More frames were drawn than captures asked for; a request that stayed active would show here
    // as further captures.
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0]->size, iVec2(32, 32));
    EXPECT_EQ(At(Bytes(captures[0]), 16, 16), Byte(yellow));
    // Two requests: two frames, one capture each.
    target->Capture();
    target->Capture();
    // One frame, then a Sync, then three more: the two requests need separate frames, and each
    // capture needs time to come back.
    Frames(1);
    Manager().Sync();
    Frames(3);
    // Exactly two, because the call above already took the first capture out.
    EXPECT_EQ(target->GetCaptures().size(), 2u);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// The still camera draws into its own target while a realtime camera keeps the world's frames
// going, so its silence cannot come from frames that were not drawn.
TEST_F(FrameDrawTest, ANonRealtimeCameraDrawsNothingUntilRenderThenOneFramePerRender)
{
    auto target = CreateTextureBuffer(16, 16);
    auto still = ClearingCamera(Vec4(1, 0, 1, 1));
    still->SetRenderTarget(target);
    still->SetRealtime(false);
    auto moving = ClearingCamera(Vec4(0, 0, 0, 1));
    DrawnCameras drawn;
    // Taking the record empties it, so each call counts the draws since the one before.
    auto count = [&] {
        auto s = drawn.Take();
        return std::count(s.begin(), s.end(), Counterpart(still));
    };
    Frames(6);
    // The records are made on the rendering thread; without the Sync the count could miss frames
    // still queued.
    Manager().Sync();
    EXPECT_EQ(count(), 0);
    for (int round = 0; round < 3; ++round)
    {
        still->Render();
        // Six frames for one Render: a camera that went on drawing after its request would be
        // counted more than once.
        Frames(6);
        Manager().Sync();
        EXPECT_EQ(count(), 1) << round;
    }
    // Realtime again: every frame.
    still->SetRealtime(true);
    Frames(6);
    Manager().Sync();
    // A loose bound: three of the six frames are enough to tell realtime from a single draw.
    EXPECT_GE(count(), 3);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(FrameDrawTest, TheFrameHooksSeeTheRecordOncePerFrame)
{
    // Static, so the hook below can use them without capturing anything. They outlast the test,
    // hence the clear before use when it runs again in the same process.
    static std::mutex hooklock;
    static std::vector<std::array<std::uint32_t, 3>> calls;
    {
        std::lock_guard guard(hooklock);
        calls.clear();
    }
    ClearingCamera(Vec4(0, 0, 0, 1));
    world->AddHook(HookID(4), [](std::shared_ptr<Object> source, std::shared_ptr<Object>) {
        // A source of another type is stored as 0, 99, 0 instead of being dereferenced, and fails
        // the check of the first entry below.
        auto record = std::dynamic_pointer_cast<Render::OpenGLRenderer>(source);
        std::lock_guard guard(hooklock);
        calls.push_back({record ? 1u : 0u, record ? record->framebuffer : 99u, record ? record->storagebuffers[1] : 0u});
    });
    Frames(5);
    // Finishes the warm-up frames, so that none of their hook calls lands after the clear.
    Manager().Sync();
    {
        std::lock_guard guard(hooklock);
        calls.clear();
    }
    const auto frames = Manager().CountFrames();
    Frames(4);
    Manager().Sync();
    // Both readings of the counter follow a Sync, so the difference covers the same frames as the
    // calls collected since the clear.
    const auto drawnframes = Manager().CountFrames() - frames;
    std::lock_guard guard(hooklock);
    // One call per frame drawn, with the window's framebuffer (0; headless, the buffer's own)
    // and the node records' storage buffer.
    EXPECT_EQ(calls.size(), std::size_t(drawnframes));
    // Rules out the empty case, in which zero calls for zero frames would pass as equal.
    EXPECT_GE(drawnframes, 4u);
    const bool headless = !HasDisplay();
    for (const auto& call : calls)
    {
        EXPECT_EQ(call[0], 1u);
        // Framebuffer 0 is OpenGL's default one, which belongs to the window; a texture buffer has
        // an object of its own with another number.
        EXPECT_EQ(call[1] != 0, headless);
        EXPECT_NE(call[2], 0u);
    }
}

TEST_F(FrameDrawTest, ATileCoversItsRectangleUnclippedWithANaNClipAndClippedOtherwiseOutsideTheViewportToo)
{
    auto camera = ClearingCamera(Vec4(0, 0, 0, 1));
    // The rectangles cover the target, not only the camera's viewport.
    camera->SetViewport(0, 0, 40, 30);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto open = CreateTile(camera, 20, 10);
    open->SetPosition(4, 6, 0);
    open->SetColor(Vec4(1, 0.5f, 0.25f, 1));
    // The NaN in x alone turns clipping off. The zeros beside it would otherwise describe an empty
    // region and hide the tile.
    open->SetClipRegion(Vec4(nan, 0, 0, 0));
    auto clipped = CreateTile(camera, 24, 20);
    clipped->SetPosition(30, 20, 0);
    clipped->SetColor(Vec4(0, 1, 1, 1));
    // The tile spans x 30 to 53 and y 20 to 39; the region at 36, 24 of 9 by 5 leaves x 36 to 44
    // and y 24 to 28 of it.
    clipped->SetClipRegion(Vec4(36, 24, 9, 5));
    auto image = Capture(framebuffer);
    ASSERT_TRUE(image);
    int wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            RGB want{0, 0, 0};
            // Half-open bounds: a tile at x = 4 that is 20 wide covers columns 4 to 23. Its colour
            // 1, 0.5, 0.25 is 255, 128, 64 in bytes.
            if (x >= 4 && x < 24 && y >= 6 && y < 16) want = {255, 128, 64};
            if (x >= 36 && x < 45 && y >= 24 && y < 29) want = {0, 255, 255};
            // wrong grows for bad pixels alone, and just the first ten are printed; the check
            // after the loop gives the total.
            if (!Near(At(image, x, y), want, 1) && ++wrong <= 10)
                ADD_FAILURE() << x << ", " << y << ": " << ::testing::PrintToString(At(image, x, y));
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// Recomputes the text on the CPU from the atlas and the tile's quads and compares the whole image
// with it, so wrong texture coordinates, filtering, tint or blending would show up as differing
// pixels.
TEST_F(FrameDrawTest, ATextTilesGlyphPixelsAreItsAtlasSampled)
{
    auto camera = ClearingCamera(Vec4(0, 0, 0, 1));
    auto font = LoadFont(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(font);
    auto tile = CreateTile(camera, font, u"Ag", 24);
    ASSERT_TRUE(tile && tile->GetMaterial());
    // The quarter-pixel offset keeps pixel centres and texels from lining up, so the filtering
    // between texels is tested too.
    const Vec2 origin(6.25f, 6.25f);
    tile->SetPosition(origin.x, origin.y, 0.0f);
    const Vec4 colour(1.0f, 0.5f, 0.25f, 1.0f);
    tile->SetColor(colour);
    auto image = Capture(framebuffer);
    ASSERT_TRUE(image);
    // Read on the rendering thread, through Ask, after the frames that drew the text.
    const auto atlas = Ask<std::shared_ptr<Pixmap>>([t = tile->GetAtlas()->GetRenderTexture()] { return t->GetPixels(0); });
    ASSERT_TRUE(atlas);
    const int A = tile->GetAtlas()->size.x;
    // Coordinates outside the atlas take the edge texel. Four bytes per texel, rows one after
    // another: in an atlas 256 wide, texel 2, 1 starts at byte (256 + 2) * 4 = 1032.
    auto texel = [&](int x, int y, int c) {
        x = std::clamp(x, 0, A - 1);
        y = std::clamp(y, 0, A - 1);
        return float(atlas->pixels->Data()[(std::size_t(y) * std::size_t(A) + std::size_t(x)) * 4 + std::size_t(c)]) / 255.0f;
    };
    // Bilinear filtering by hand. Texel centres lie at half coordinates, hence the 0.5: with A =
    // 256, u = 0.5 gives sx = 127.5, so texels 127 and 128 count half each.
    auto sample = [&](float u, float v, int c) {
        const float sx = u * float(A) - 0.5f, sy = v * float(A) - 0.5f;
        const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
        const float fx = sx - float(x0), fy = sy - float(y0);
        return (texel(x0, y0, c) * (1 - fx) + texel(x0 + 1, y0, c) * fx) * (1 - fy) +
               (texel(x0, y0 + 1, c) * (1 - fx) + texel(x0 + 1, y0 + 1, c) * fx) * fy;
    };
    const auto& vertices = tile->GetMesh()->vertices;
    // Two letters with one quad of four vertices each; the loop below relies on it when it indexes
    // q * 4 + 2.
    ASSERT_EQ(vertices.size(), 8u);
    int wrong = 0, inked = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            // The pixel's centre relative to the tile's origin. Image rows run down while the
            // mesh's y runs up, so row 10 lies at 6.25 - 10.5 = -4.25.
            const float mx = float(x) + 0.5f - origin.x, my = origin.y - (float(y) + 0.5f);
            std::array<float, 3> expected{0, 0, 0};
            float alpha = 0;
            for (std::size_t q = 0; q < 2; ++q)
            {
                // Vertices 0 and 2 are opposite corners, the smallest and the largest x and y of
                // the quad. These two are enough to interpolate the texture coordinates linearly.
                const Vertex& lo = vertices[q * 4];
                const Vertex& hi = vertices[q * 4 + 2];
                // Half-open like the rasteriser's rule: a centre on an edge shared by two quads
                // belongs to one of them.
                if (mx < lo.position.x || mx >= hi.position.x || my < lo.position.y || my >= hi.position.y) continue;
                const float fx = (mx - lo.position.x) / (hi.position.x - lo.position.x);
                const float fy = (my - lo.position.y) / (hi.position.y - lo.position.y);
                const float u = lo.texcoords.x + fx * (hi.texcoords.x - lo.texcoords.x);
                const float v = lo.texcoords.y + fy * (hi.texcoords.y - lo.texcoords.y);
                const float c[3] = {colour.x, colour.y, colour.z};
                alpha = sample(u, v, 3) * colour.w;
                // The target is black beneath, so blending adds nothing of its own and leaves
                // colour times alpha.
                for (int i = 0; i < 3; ++i) expected[std::size_t(i)] = sample(u, v, i) * c[i] * alpha;
            }
            // Blended over the camera's black.
            RGB want;
            for (int i = 0; i < 3; ++i) want[std::size_t(i)] = int(std::lround(expected[std::size_t(i)] * 255.0f));
            inked += alpha > 0.5f;
            // Three steps per channel are allowed for differences in rounding and filter precision
            // between the GPU and this computation.
            if (!Near(At(image, x, y), want, 3) && ++wrong <= 10)
                ADD_FAILURE() << x << ", " << y << ": " << ::testing::PrintToString(At(image, x, y)) << " instead of "
                              << ::testing::PrintToString(want);
        }
    EXPECT_EQ(wrong, 0);
    // A blank atlas would match a blank image everywhere; requiring more than 80 mostly opaque
    // pixels rules that out.
    EXPECT_GT(inked, 80);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// The same view through a texture-buffer camera and through the window's camera: the same
// pixels, the same way up, with or without a display.
TEST_F(FrameDrawTest, ATextureBufferCameraAndAWindowCameraGiveTheSameProbes)
{
    const Vec4 clear(0.25f, 0.5f, 0.75f, 1.0f);
    // The same size as the framebuffer, so one pair of coordinates names the same point in both
    // images.
    auto target = CreateTextureBuffer(W, H);
    auto onscreen = ClearingCamera(clear);
    auto offscreen = ClearingCamera(clear);
    offscreen->SetRenderTarget(target);
    // Made before the process's first frame: it draws with the default material.
    auto box = CreateBox(world, 1.0f);
    ASSERT_TRUE(box);
    // Up and left of the view's centre.
    box->SetPosition(-0.8f, 0.6f, 4.0f);
    box->SetColor(1, 0, 0, 1);
    std::vector<std::shared_ptr<Tile>> tiles;
    // A tile belongs to one camera, so each gets its own with the same rectangle, columns 48 to 57
    // and rows 36 to 41.
    for (auto& camera : {onscreen, offscreen})
    {
        auto tile = CreateTile(camera, 10, 6);
        tile->SetPosition(48, 36, 0);
        tile->SetColor(Vec4(0, 1, 0, 1));
        // Holds the tiles past the loop, until both images have been taken.
        tiles.push_back(tile);
    }
    Frames(4);
    // Asked for before the window's capture, whose frames then serve both.
    target->Capture();
    auto window = Capture(framebuffer);
    ASSERT_TRUE(window);
    auto captures = target->GetCaptures();
    ASSERT_FALSE(captures.empty());
    auto texture = Bytes(captures.back());
    // Probes: the clear colour, the tile and its edges; where the box is, both alike.
    const std::vector<std::array<int, 2>> probes = {{2, 2},   {W - 3, 2}, {2, H - 3}, {50, 38}, {57, 41},
                                                     {47, 35}, {58, 42},  {20, 16},  {16, 12}, {W / 2, H / 2}};
    // The points 57, 41 and 58, 42 lie just inside and just outside the tile's lower right corner,
    // and 47, 35 just outside the upper left one, so a shift by a pixel in one of the images is
    // noticed.
    for (const auto& p : probes)
        EXPECT_TRUE(Near(At(window, p[0], p[1]), At(texture, p[0], p[1]), 2))
            << p[0] << ", " << p[1] << ": " << ::testing::PrintToString(At(window, p[0], p[1])) << " and "
            << ::testing::PrintToString(At(texture, p[0], p[1]));
    // The box, where the camera projects its centre, and not where it would be upside down.
    const Vec3 centre = onscreen->Project(Vec3(-0.8f, 0.6f, 4.0f), framebuffer);
    const int bx = int(centre.x), by = int(centre.y);
    // The box has to be in the upper half, clear of the borders, or the mirrored row would not
    // tell an upright image from a flipped one. A centre in row 15 has its mirror in row 48 - 1 -
    // 15 = 32.
    ASSERT_TRUE(bx > 2 && bx < W - 3 && by > 2 && by < H / 2) << bx << ", " << by;
    // Asks that red outweighs the other two together, not for an exact value, so the result does
    // not hang on the shading.
    for (const RGB& seen : {At(window, bx, by), At(texture, bx, by)})
        EXPECT_GT(seen[0], seen[1] + seen[2]) << ::testing::PrintToString(seen);
    EXPECT_TRUE(Near(At(window, bx, H - 1 - by), At(texture, bx, H - 1 - by), 2));
    // The previous check would also pass if both images were upside down; the clear colour in the
    // mirrored row excludes that.
    EXPECT_TRUE(Near(At(window, bx, H - 1 - by), Byte(clear), 2)) << ::testing::PrintToString(At(window, bx, H - 1 - by));
    // And the values every run expects, display or not.
    EXPECT_TRUE(Near(At(window, 2, H - 3), Byte(clear), 2)) << ::testing::PrintToString(At(window, 2, H - 3));
    EXPECT_EQ(At(window, 52, 39), (RGB{0, 255, 0}));
    EXPECT_TRUE(Near(At(window, 47, 35), Byte(clear), 2));
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(FrameDrawTest, AHundredFramesOfAnEngineModelLeaveNoErrorAndNoGLObjectsOnceReleased)
{
    const WString path = u"/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
    // The model comes from an optional system package, so its absence skips the test instead of
    // failing it.
    if (!std::filesystem::exists(path.ToUtf8String())) GTEST_SKIP() << "assimp-testmodels is not installed";
    struct Live
    {
        std::size_t textures = 0, buffers = 0, contexts = 0;
        bool operator==(const Live&) const = default;
    };
    // Counts on the rendering thread, behind all commands queued so far. The manager's lists hold
    // weak references, so entries whose object is gone are passed over.
    auto live = [] {
        return Ask<Live>([] {
            auto& m = Manager();
            auto count = [](auto& list) {
                return std::size_t(std::count_if(list.begin(), list.end(), [](auto& w) { return !w.expired(); }));
            };
            return Live{count(m.textures), count(m.buffers), count(m.contexts)};
        });
    };
    // The world of the fixture with its framebuffer is the start.
    Frames(2);
    Manager().Sync();
    // Taken after two frames, so what the fixture's world and target need for drawing is part of
    // the baseline and is not mistaken for a leak later.
    const Live before = live();
    {
        auto camera = CreateCamera(world);
        camera->SetClearColor(0.2f, 0.2f, 0.2f, 1);
        // Its own multisampled buffers, which go with it.
        camera->SetMsaa(4);
        auto model = LoadModel(world, path, 0);
        ASSERT_TRUE(model);
        // In front of the camera, filling the view.
        const Aabb bounds = model->GetBounds(BOUNDS_RECURSIVE);
        // The camera's distance and range are multiples of the radius, and a radius of zero would
        // make them all zero.
        ASSERT_GT(bounds.radius, 0.0f);
        // With a radius of 2 the camera stands 3 in front of the centre and sees from 0.1 to 20;
        // the bounding sphere, from 1 to 5 away, lies wholly within that.
        camera->SetPosition(bounds.center.x, bounds.center.y, bounds.center.z - bounds.radius * 1.5f);
        camera->SetRange(bounds.radius * 0.05f, bounds.radius * 10.0f);
        for (int frame = 0; frame < 100; ++frame)
        {
            world->Update();
            world->Render(framebuffer, false);
        }
        Manager().Sync();
        // The camera's own buffers are counted while it lives.
        const Live during = live();
        // Shows that the counts react to the model and the camera's buffers. Without it, the
        // comparison at the end could pass because nothing was ever counted.
        EXPECT_GT(during.buffers, before.buffers);
        EXPECT_GT(during.textures, before.textures);
        auto image = Capture(framebuffer);
        ASSERT_TRUE(image);
        // The model is drawn: pixels other than the clear colour.
        int drawn = 0;
        // Counts the pixels that differ from the clear colour, 0.2 * 255 = 51 in each channel.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) drawn += !Near(At(image, x, y), RGB{51, 51, 51}, 2);
        EXPECT_GT(drawn, 20);
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{});
    // The world, its entities and its assets go; the frames after that delete their GL objects.
    world.reset();
    // The camera and the model left scope with the block above. An empty world takes the old one's
    // place, because frames have to go on for the deletions to happen and the baseline also had a
    // world without a camera.
    world = CreateWorld();
    Frames(4);
    Manager().Sync();
    // A second round of frames for what the first Sync released on the rendering thread.
    Frames(2);
    Manager().Sync();
    const Live after = live();
    // Equality and not an upper bound: the fixture's own objects have to be alive still, and
    // nothing beyond them.
    EXPECT_EQ(after.textures, before.textures);
    EXPECT_EQ(after.buffers, before.buffers);
    EXPECT_EQ(after.contexts, before.contexts);
}

// What a script does to draw a world without a window: a texture buffer as the framebuffer.
TEST_F(FrameDrawTest, AScriptDrawsAWorldIntoATextureBufferAndCapturesItTopRowFirst)
{
    lua_State* L = GetLuaState();
    // LuaRun returns an error's text, and an empty string when the script ran through, so a
    // failing assert shows its message here. The tile covers columns 0 to 7 and rows 0 to 3; in an
    // image stored bottom row first it would be found at 1, 14 and the clear colour at 1, 1.
    EXPECT_EQ(Testing::LuaRun(L, R"(
        local world = CreateWorld()
        local camera = CreateCamera(world)
        camera:SetClearColor(0, 0, 1, 1)
        local tile = CreateTile(camera, 8, 4)
        tile:SetPosition(0, 0)
        tile:SetColor(1, 1, 0, 1)
        local buffer = CreateTextureBuffer(32, 16)
        for frame = 1, 20 do
            world:Update()
            world:Render(buffer)
        end
        buffer:Capture()
        for frame = 1, 4 do
            world:Update()
            world:Render(buffer)
        end
        local captures = buffer:GetCaptures()
        assert(#captures == 1, "captures: " .. #captures)
        local image = captures[1]:Convert(TEXTURE_RGBA)
        assert(image.size.x == 32 and image.size.y == 16, "size")
        -- The tile at the top left, the camera's blue elsewhere.
        assert(image:ReadPixel(1, 1) == Rgba(255, 255, 0, 255), string.format("tile %x", image:ReadPixel(1, 1)))
        assert(image:ReadPixel(1, 14) == Rgba(0, 0, 255, 255), string.format("clear %x", image:ReadPixel(1, 14)))
        assert(image:ReadPixel(30, 1) == Rgba(0, 0, 255, 255), string.format("clear %x", image:ReadPixel(30, 1)))
    )"),
              "");
    // The script's world, buffer and assets go now, not at some later collection.
    Testing::LuaRun(L, "collectgarbage() collectgarbage()");
    // Waits until the rendering thread has dealt with what the collection released, so that errors
    // from it are printed before they are looked for.
    Manager().Sync();
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// In a process of its own, so that nothing made the renderer's defaults before: a model made
// before the first frame draws with the default material.
TEST(FrameDrawProcess, AModelMadeBeforeTheFirstFrameDrawsWithTheDefaultMaterial)
{
    std::string output;
    // The inner loop draws until a capture arrives, the outer one until its centre is red; both
    // give up at the same deadline. ReadPixel has red in the lowest byte, so a value of 0xFF0000FF
    // splits into 255, 0, 0. The centre is 16, 16 because the box stands straight ahead of the
    // camera.
    const int status = Testing::RunInRunner(R"(
        local world = CreateWorld()
        local box = CreateBox(world, 1)
        box:SetColor(1, 0, 0, 1)
        box:SetPosition(0, 0, 3)
        local camera = CreateCamera(world)
        camera:SetClearColor(0, 0, 1, 1)
        local buffer = CreateTextureBuffer(32, 32)
        -- Slowed frames may show the clear colour first: capture until the box shows, for as
        -- long as half a minute.
        local deadline = Millisecs() + 30000
        local r, g, b
        repeat
            buffer:Capture()
            local captures
            repeat
                world:Update()
                world:Render(buffer)
                captures = buffer:GetCaptures()
            until #captures > 0 or Millisecs() > deadline
            assert(#captures == 1, "captures: " .. #captures)
            local p = captures[1]:Convert(TEXTURE_RGBA):ReadPixel(16, 16)
            r, g, b = p & 255, (p >> 8) & 255, (p >> 16) & 255
        until r > g + b or Millisecs() > deadline
        assert(r > g + b, string.format("the box's centre is %d, %d, %d", r, g, b))
        print("drawn")
    )", &output);
    EXPECT_EQ(status, 0) << output;
    // Printed by the script's last line, so finding it shows that the script got through to its
    // end, which the exit status alone would not prove.
    EXPECT_NE(output.find("drawn"), std::string::npos) << output;
}
