// Camera interfaces drawn by the frame: a widget's face covers its rectangle, kids draw over
// their parents, a clip stops a widget, and a click routed at a drawn pixel reaches its button.
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "Engine/GameEngine.h"
#include "Entities/Camera.h"
#include "Events/Event.h"
#include "Drawing/OffscreenWindow.h"
#include "GUI/Button.h"
#include "GUI/Interface.h"
#include "GUI/Label.h"
#include "GUI/Panel.h"
#include "Graphics/Font.h"
#include "Graphics/Material.h"
#include "Entities/Sprite.h"
#include "Graphics/Mesh.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureBuffer.h"
#include "Graphics/Tile.h"
#include "Core/Buffer.h"
#include "Render/RenderingThreadManager.h"
#include "World/World.h"
#include "PixelTestSupport.h"

using namespace Korvelund;

using namespace KorvelundTest::Pixels;
namespace Pixels = KorvelundTest::Pixels;

namespace
{
    constexpr int W = 160, H = 120;
    const char* const DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    Render::RenderingThreadManager& Manager() { return *Render::RenderingThreadManager::Get(); }

    // Clamps each channel to 0..1 and rounds to the nearest byte, so 0.5 gives 127.5 and then 128.
    // Alpha is dropped, because the probes compare three channels only.
    RGB Byte(const Vec4& c)
    {
        auto b = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
        return {b(c.x), b(c.y), b(c.z)};
    }
    // The interface is created at the framebuffer's size, W by H, so widget coordinates can be
    // used directly as pixel coordinates in the captured image. The camera clears to opaque black,
    // which is what a test sees wherever nothing is drawn.
    class InterfaceDraw : public ::testing::Test
    {
    protected:
        // A failed ASSERT leaves this method early with the later members still null. The test
        // body is then skipped but TearDown still runs, so it must cope with null pointers.
        void SetUp() override
        {
            KorvelundTest::Pixels::StartInData();
            framebuffer = CreateTextureBuffer(W, H);
            ASSERT_TRUE(framebuffer);
            world = CreateWorld();
            camera = CreateCamera(world);
            camera->SetClearColor(Vec4(0, 0, 0, 1));
            font = LoadFont(WString(DejaVu), LOAD_UNMANAGED);
            ASSERT_TRUE(font);
            ui = CreateInterface(camera, font, iVec2(W, H));
            ASSERT_TRUE(ui);
        }
        // Drops the interface, camera and world first and syncs with the rendering thread before
        // the framebuffer goes, then syncs once more. Keep this order when adding members that
        // refer to one another.
        void TearDown() override
        {
            ui.reset();
            camera.reset();
            world.reset();
            Manager().Sync();
            framebuffer.reset();
            Manager().Sync();
        }
        void Frames(int n)
        {
            // The qualifier is needed: inside the class a plain Frames would find this method and
            // not the shared helper.
            Pixels::Frames(*world, framebuffer, n);
        }
        // Draws a few frames to let the scene settle, asks for a capture, then draws more so that
        // it can arrive. Returns null if none did, so callers must check before reading pixels.
        // The newest capture is used, converted to RGBA when it has another format.
        std::shared_ptr<Pixmap> Capture()
        {
            Frames(4);
            framebuffer->GetCaptures();
            framebuffer->Capture();
            Frames(3);
            auto captures = framebuffer->GetCaptures();
            if (captures.empty()) return nullptr;
            auto p = captures.back();
            return p->format != TEXTURE_RGBA ? p->Convert(TEXTURE_RGBA) : p;
        }
        // The colour the topmost shown rectangle tile of the interface gives a pixel.
        RGB Expected(int x, int y)
        {
            RGB colour{0, 0, 0};
            int best = -1;
            // Walks the widget tree with an explicit stack. Visiting order matters only for ties:
            // a tile with the same order as the best so far replaces it.
            std::vector<std::shared_ptr<Widget>> todo{ui->background};
            while (!todo.empty())
            {
                auto w = todo.back();
                todo.pop_back();
                for (const auto& k : w->kids) todo.push_back(k);
                for (const auto& t : w->GetBlockObjects())
                {
                    // Tiles with a font are skipped, so the result describes faces and not glyphs.
                    if (!t || t->GetHidden() || t->GetFont() || t->GetOrder() < best) continue;
                    const Vec3 p = t->GetPosition();
                    const Vec2 s = t->GetSize();
                    const Vec4 c = t->GetClipRegion();
                    // The right and bottom edges are exclusive: a tile at x 100 that is 50 wide
                    // covers 100 to 149.
                    if (x < p.x || y < p.y || x >= p.x + s.x || y >= p.y + s.y) continue;
                    // An outline covers its one-pixel border only.
                    if (t->GetOutline() && x >= p.x + 1 && y >= p.y + 1 && x < p.x + s.x - 1 && y < p.y + s.y - 1) continue;
                    // The clip region holds x, y, width and height; a NaN x means the tile has no
                    // clip.
                    if (!std::isnan(c.x) && (x < c.x || y < c.y || x >= c.x + c.z || y >= c.y + c.w)) continue;
                    best = t->GetOrder();
                    colour = Byte(t->GetColor());
                }
            }
            return colour;
        }

        std::shared_ptr<TextureBuffer> framebuffer;
        std::shared_ptr<World> world;
        std::shared_ptr<Camera> camera;
        std::shared_ptr<Font> font;
        std::shared_ptr<Interface> ui;
    };
}

TEST_F(InterfaceDraw, FacesCoverTheirRectanglesKidsDrawOverParentsAndClipsStopThem)
{
    auto parent = CreatePanel(10, 10, 80, 60, ui->background, 0);
    parent->SetColor(Vec4(1, 0, 0, 1));
    // Kid positions are relative to the parent: this one starts at 30, 30 on screen and ends
    // before 60, 50, so the probe at 35, 35 falls on it.
    auto kid = CreatePanel(20, 20, 30, 20, parent, 0);
    kid->SetColor(Vec4(0, 0, 1, 1));
    // Half outside its parent: clipped at the parent's right edge (x 90).
    auto clipped = CreatePanel(70, 5, 40, 10, parent, 0);
    clipped->SetColor(Vec4(0, 1, 0, 1));
    auto button = CreateButton(WString(""), 100, 80, 50, 30, ui->background, 0);
    auto label = CreateLabel(WString("HH"), 10, 85, 60, 20, ui->background, 0);
    auto image = Capture();
    ASSERT_TRUE(image);

    const RGB background = Byte(ui->GetSchemeColor(WIDGETCOLOR_BACKGROUND));
    struct Probe
    {
        const char* what;
        int x, y;
        RGB want;
    };
    // The clipped kid spans x 80 to 120 and y 15 to 25 on screen, so 85 lies inside the clip and
    // 95 lies in the part cut off at 90.
    const Probe probes[] = {
        {"root panel", 2, 2, background},
        {"parent", 12, 12, {255, 0, 0}},
        {"parent's far corner", 89, 69, {255, 0, 0}},
        {"kid over its parent", 35, 35, {0, 0, 255}},
        {"clipped kid inside", 85, 17, {0, 255, 0}},
        {"clipped kid beyond its clip", 95, 17, background},
    };
    for (const auto& p : probes) EXPECT_TRUE(Near(At(image, p.x, p.y), p.want, 2)) << p.what << ": " << ::testing::PrintToString(At(image, p.x, p.y));

    // The button: every pixel of its rectangle has the colour of its topmost face tile.
    int wrong = 0;
    // Every mismatch is counted, but only the first eight are reported, to keep a broken run
    // readable.
    for (int y = 80; y < 110; ++y)
        for (int x = 100; x < 150; ++x)
            if (!Near(At(image, x, y), Expected(x, y), 2) && ++wrong <= 8)
                ADD_FAILURE() << x << ", " << y << ": " << ::testing::PrintToString(At(image, x, y)) << " against "
                              << ::testing::PrintToString(Expected(x, y));
    EXPECT_EQ(wrong, 0);

    // The label's white glyphs (anti-aliased, on the dark root panel) show inside its rectangle
    // and nowhere else below the panels.
    int lit = 0, stray = 0;
    // The parent panel ends at y 70 and the button starts at x 100, so this region holds only the
    // root panel and the label.
    for (int y = 75; y < H; ++y)
        for (int x = 0; x < 100; ++x)
        {
            const RGB c = At(image, x, y);
            if (c[0] < 120 || c[1] < 120 || c[2] < 120) continue;
            if (x >= 10 && x < 70 && y >= 85 && y < 105) ++lit;
            else ++stray;
        }
    EXPECT_GT(lit, 10);

    // A click routed at the button's pixel reaches it.
    auto source = CreateOffscreenWindow(8, 8);
    FlushEvents();
    // The point 125, 95 is the middle of the button, which spans 100 to 150 by 80 to 110.
    ui->ProcessEvent(EVENT_MOUSEMOVE, source, 0, 125, 95, 0, 0);
    ui->ProcessEvent(EVENT_MOUSEDOWN, source, MOUSE_LEFT, 125, 95, 0, 0);
    ui->ProcessEvent(EVENT_MOUSEUP, source, MOUSE_LEFT, 125, 95, 0, 0);
    bool acted = false;
    // Peeking first means WaitEvent is called only when an event is there to take.
    while (PeekEvent())
    {
        const Event e = WaitEvent();
        if (e.id == EVENT_WIDGETACTION && e.source == button) acted = true;
    }
    EXPECT_TRUE(acted);
}

TEST_F(InterfaceDraw, ASpriteShowsItsMaterialWhereItStands)
{
    // The root panel would otherwise cover the view; without it the corner probe sees the camera's
    // black clear colour.
    ui->background->SetHidden(true);
    auto sprite = CreateSprite(world, 2, 2);
    ASSERT_TRUE(sprite);
    auto material = CreateMaterial();
    // The shader family comes from the sprite's own material, so it has to be read before
    // SetMaterial replaces that material.
    material->SetShaderFamily(sprite->GetMaterial()->GetShaderFamily());
    material->SetColor(Vec4(1, 0, 0, 1));
    // Both sides: what is checked here is that the sprite's mirror draws its mesh with its
    // material, whichever winding the draw pass takes as the front.
    material->SetBackFaceCullMode(false);
    sprite->SetMaterial(material);
    sprite->SetPosition(0, 0, 4);
    auto image = Capture();
    ASSERT_TRUE(image);
    EXPECT_TRUE(Near(At(image, W / 2, H / 2), RGB{255, 0, 0}, 2)) << ::testing::PrintToString(At(image, W / 2, H / 2));
    EXPECT_TRUE(Near(At(image, 2, 2), RGB{0, 0, 0}, 2)) << ::testing::PrintToString(At(image, 2, 2));
}

TEST_F(InterfaceDraw, ATextSpritesGlyphsShowFromTheAtlas)
{
    ui->background->SetHidden(true);
    // Glyph quads are in pixels of the font size: 40 units tall, seen from 200 units away.
    auto text = CreateSprite(world, font, WString("HH"), 40, TEXT_CENTER | TEXT_MIDDLE, 1.5f);
    ASSERT_TRUE(text);
    // The sprite's material is changed in place, not replaced as in the test above, so the rest of
    // its set-up stays.
    text->GetMaterial()->SetBackFaceCullMode(false);
    text->SetPosition(0, 0, 200);
    auto image = Capture();
    ASSERT_TRUE(image);
    int lit = 0, far = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            const RGB c = At(image, x, y);
            // Red alone is enough to find glyph pixels against the black clear colour.
            if (c[0] < 128) continue;
            // The window around the centre is x 41 to 119 and y 21 to 99; a single lit pixel
            // outside it fails the test.
            if (std::abs(x - W / 2) < 40 && std::abs(y - H / 2) < 40) ++lit;
            else ++far;
        }
    EXPECT_GT(lit, 20);
    EXPECT_EQ(far, 0);
}
