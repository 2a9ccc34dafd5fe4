// Sprites turned by their view mode in the drawn frame: a 2 x 1 sprite at the origin seen by a
// camera that orbits it. A billboard keeps its centre pixel and its size on screen whatever the
// orbit; the rotation modes turn about one axis only, so an orbit across that axis shrinks the
// sprite; the default mode keeps the entity's orientation and is seen edge-on after a quarter turn.
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "Engine/GameEngine.h"
#include "Entities/Camera.h"
#include "Entities/Sprite.h"
#include "Graphics/Material.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureBuffer.h"
#include "Core/Buffer.h"
#include "Render/RenderNode.h"
#include "Render/RenderingThreadManager.h"
#include "World/World.h"
#include "PixelTestSupport.h"

using namespace Korvelund;

namespace
{
    constexpr int W = 160, H = 120;
    // Far away through a narrow view, so that perspective hardly changes a turned sprite's size.
    constexpr float Distance = 16.0f, Fov = 24.0f;

    Render::RenderingThreadManager& Manager() { return *Render::RenderingThreadManager::Get(); }

    using KorvelundTest::Pixels::RGB;
    RGB At(const std::shared_ptr<Pixmap>& p, int x, int y) { return KorvelundTest::Pixels::At(p, x, y); }
    bool Red(const RGB& c) { return c[0] > 200 && c[1] < 60 && c[2] < 60; }
    bool Green(const RGB& c) { return c[1] > 200 && c[0] < 60 && c[2] < 60; }

    // The box of a frame's red pixels.
    struct Extent
    {
        int left = W, top = H, right = -1, bottom = -1;
        int Width() const { return right < left ? 0 : right - left + 1; }
        int Height() const { return bottom < top ? 0 : bottom - top + 1; }
    };
    Extent RedExtent(const std::shared_ptr<Pixmap>& p)
    {
        Extent e;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (Red(At(p, x, y)))
                {
                    e.left = std::min(e.left, x), e.right = std::max(e.right, x);
                    e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
                }
        return e;
    }

    // A camera orientation: pitch, yaw and roll in degrees.
    struct Pose
    {
        float pitch, yaw, roll;
    };

    class SpriteView : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            KorvelundTest::Pixels::StartInData();
            framebuffer = CreateTextureBuffer(W, H);
            ASSERT_TRUE(framebuffer);
            world = CreateWorld();
            camera = CreateCamera(world);
            camera->SetClearColor(Vec4(0, 0, 0, 1));
            camera->SetFov(Fov);
            // The frame marker: a small green square that faces the camera from a place only the
            // current pose shows it at.
            marker = Flat(0.4f, 0.4f, Vec4(0, 1, 0, 1));
        }
        void TearDown() override
        {
            marker.reset();
            subject.reset();
            camera.reset();
            world.reset();
            Manager().Sync();
            framebuffer.reset();
            Manager().Sync();
        }

        // An unlit sprite of one colour, drawn from both sides (the winding of either face is not
        // what is checked).
        std::shared_ptr<Sprite> Flat(float w, float h, const Vec4& colour)
        {
            auto s = CreateSprite(world, w, h);
            auto m = CreateMaterial();
            m->SetShaderFamily(s->GetMaterial()->GetShaderFamily());
            m->SetColor(colour);
            m->SetBackFaceCullMode(false);
            s->SetMaterial(m);
            return s;
        }

        // The camera at the pose, Distance away from the origin and looking at it; the marker
        // where this pose alone shows it: up and to the right of the subject, or down and to the
        // left, the other side from the pose before.
        void Orbit(const Pose& p)
        {
            side = -side;
            camera->SetRotation(p.pitch, p.yaw, p.roll, true);
            camera->SetPosition(0, 0, 0, true);
            camera->Move(0, 0, -Distance);
            marker->SetRotation(p.pitch, p.yaw, p.roll, true);
            marker->SetPosition(camera->GetPosition(true), true);
            marker->Move(1.8f * side, 1.3f * side, Distance + 2.0f);
            const Vec3 s = camera->Project(marker->GetPosition(true), framebuffer);
            markerpixel = {int(std::lround(s.x)), int(std::lround(s.y))};
        }

        // The first drawn frame that shows the marker at the current pose's pixel (so the camera
        // has moved there), equals the frame drawn before it and passes `also` when given, or
        // null after a generous deadline. Threaded, the first frame after a pose change blends
        // the old and new transforms by the time since the last frame: near its end, the marker
        // is already on its pixel while the camera has not quite turned. The next frame shows
        // the pose itself, and so does every frame after it.
        std::shared_ptr<Pixmap> Drawn(const std::function<bool(const std::shared_ptr<Pixmap>&)>& also = {})
        {
            const bool threaded = KorvelundTest::Pixels::Threaded();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            framebuffer->GetCaptures();
            std::shared_ptr<Pixmap> last;
            auto same = [](const std::shared_ptr<Pixmap>& a, const std::shared_ptr<Pixmap>& b) {
                return a && b && a->size == b->size &&
                       std::memcmp(a->pixels->Data(), b->pixels->Data(), std::size_t(W) * H * 4) == 0;
            };
            while (std::chrono::steady_clock::now() < deadline)
            {
                framebuffer->Capture();
                world->Update();
                world->Render(framebuffer, false);
                for (auto& capture : framebuffer->GetCaptures())
                {
                    auto p = KorvelundTest::Pixels::Bytes(capture);
                    if (!p) continue;
                    const bool settled = same(p, last);
                    last = p;
                    if (settled && Green(At(p, markerpixel[0], markerpixel[1])) && (!also || also(p))) return p;
                }
                if (threaded) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return nullptr;
        }

        std::shared_ptr<TextureBuffer> framebuffer;
        std::shared_ptr<World> world;
        std::shared_ptr<Camera> camera;
        std::shared_ptr<Sprite> marker, subject;
        std::array<int, 2> markerpixel{};
        float side = 1.0f;
    };
}

TEST_F(SpriteView, TheRecordCarriesTheSpriteFlagAndTheViewModeOfSpritesAndTheirCopies)
{
    subject = Flat(2, 1, Vec4(1, 0, 0, 1));
    subject->SetViewMode(SPRITEVIEW_YROTATION);
    auto copy = std::dynamic_pointer_cast<Sprite>(subject->Copy(world, false, false));
    ASSERT_TRUE(copy);
    Orbit({0, 0, 0});
    ASSERT_TRUE(Drawn());
    struct Row
    {
        const char* what;
        std::shared_ptr<Sprite> sprite;
        std::uint32_t mode;
    };
    const Row rows[] = {
        {"sprite", subject, SPRITEVIEW_YROTATION},
        {"its copy", copy, SPRITEVIEW_YROTATION},
        {"the marker", marker, SPRITEVIEW_DEFAULT},
    };
    auto record = [](const std::shared_ptr<Sprite>& sprite) {
        std::vector<float> out;
        Manager().AddCommand([&out, node = sprite->rendernode] {
            if (node->GetIndex() >= 0) out = Manager().noderecords.Read(node->GetIndex(), 2);
        });
        Manager().Sync();
        return out;
    };
    for (const auto& r : rows)
    {
        const auto words = record(r.sprite);
        ASSERT_EQ(words.size(), 32u) << r.what;
        EXPECT_NE(std::bit_cast<std::uint32_t>(words[15]) & Render::RenderNode::FlagSprite, 0u) << r.what;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(words[11]), r.mode) << r.what;
    }
    // A later change of mode reaches the record by the next frame.
    subject->SetViewMode(SPRITEVIEW_BILLBOARD);
    Orbit({0, 0, 0});
    ASSERT_TRUE(Drawn());
    const auto words = record(subject);
    ASSERT_EQ(words.size(), 32u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(words[11]), std::uint32_t(SPRITEVIEW_BILLBOARD));
}

// Each mode after an orbit from the front: whether the subject still covers the centre pixel,
// and its on-screen width and height against those it had from the front.
TEST_F(SpriteView, EachViewModeTurnsTheSpriteAsItsNameSays)
{
    struct Case
    {
        const char* what;
        SpriteViewMode mode;
        Pose pose;
        bool covers;
        // Ratios to the front view's extent; 1 means the same size within 2 pixels.
        float width, height;
    };
    const Case cases[] = {
        {"a billboard after a quarter orbit about y", SPRITEVIEW_BILLBOARD, {0, 90, 0}, true, 1, 1},
        {"a billboard seen from 60 degrees above", SPRITEVIEW_BILLBOARD, {60, 0, 0}, true, 1, 1},
        {"a billboard under a rolled camera", SPRITEVIEW_BILLBOARD, {0, 0, 90}, true, 1, 1},
        {"a default sprite after a quarter orbit about y", SPRITEVIEW_DEFAULT, {0, 90, 0}, false, 0, 0},
        {"a default sprite under a rolled camera", SPRITEVIEW_DEFAULT, {0, 0, 90}, true, 0.5f, 2},
        {"a y-rotation sprite after a quarter orbit about y", SPRITEVIEW_YROTATION, {0, 90, 0}, true, 1, 1},
        {"a y-rotation sprite seen from 60 degrees above", SPRITEVIEW_YROTATION, {60, 0, 0}, true, 1, 0.5f},
        {"an x-rotation sprite seen from 60 degrees above", SPRITEVIEW_XROTATION, {60, 0, 0}, true, 1, 1},
        {"an x-rotation sprite after a 60 degree orbit about y", SPRITEVIEW_XROTATION, {0, 60, 0}, true, 0.5f, 1},
        {"a z-rotation sprite under a rolled camera", SPRITEVIEW_ZROTATION, {0, 0, 90}, true, 1, 1},
        {"a z-rotation sprite seen from 60 degrees above", SPRITEVIEW_ZROTATION, {60, 0, 0}, true, 1, 0.5f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        subject = Flat(2, 1, Vec4(1, 0, 0, 1));
        subject->SetViewMode(c.mode);

        // Seen from the front every mode covers the centre, once the new sprite is drawn.
        Orbit({0, 0, 0});
        auto front = Drawn([](const std::shared_ptr<Pixmap>& p) { return Red(At(p, W / 2, H / 2)); });
        ASSERT_TRUE(front) << "no frame showed the sprite from the front";
        const Extent before = RedExtent(front);
        // 2 x 1 units.
        ASSERT_GT(before.Width(), 20);
        ASSERT_NEAR(before.Width(), 2 * before.Height(), 3);

        Orbit(c.pose);
        auto after = Drawn();
        ASSERT_TRUE(after) << "no frame showed the marker";
        EXPECT_EQ(Red(At(after, W / 2, H / 2)), c.covers) << ::testing::PrintToString(At(after, W / 2, H / 2));
        const Extent now = RedExtent(after);
        auto check = [](const char* axis, int got, int was, float ratio) {
            if (ratio == 0) EXPECT_LE(got, 2) << axis;
            else if (ratio == 1) EXPECT_NEAR(got, was, 2) << axis;
            else
            {
                EXPECT_GT(got, was * ratio * 0.7f) << axis << " " << got << " against " << was;
                EXPECT_LT(got, was * ratio * 1.3f) << axis << " " << got << " against " << was;
            }
        };
        if (c.covers)
        {
            check("width", now.Width(), before.Width(), c.width);
            check("height", now.Height(), before.Height(), c.height);
        }
        else
            EXPECT_LE(std::min(now.Width(), now.Height()), 2) << "an edge-on sprite leaves a line at most";
        // The next case starts once this sprite has left the frame.
        subject.reset();
        ASSERT_TRUE(Drawn([](const std::shared_ptr<Pixmap>& p) { return RedExtent(p).Width() == 0; }));
    }
}
