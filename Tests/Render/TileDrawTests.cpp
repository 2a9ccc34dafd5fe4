// Screen tiles drawn on the GPU: the draw records a camera hands over become rectangles drawn
// with the 2D program into a texture buffer, whose pixels are read back.
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "Graphics/Font.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureFormat.h"
#include "Graphics/Tile.h"
#include "Graphics/Vertex.h"
#include "Render/RectDrawing.h"
#include "Render/RenderRect.h"
#include "RenderTestSupport.h"

using namespace KorvelundTest;

namespace
{
    constexpr int N = 64;
    using RGBA = std::array<int, 4>;

    // What the render camera keeps of its camera's tiles, and its target.
    struct TestCamera
    {
        std::vector<Render::RenderRect> rects;
        std::shared_ptr<Render::RenderBuffer> target;

        void SetRects(const std::vector<TileDrawRecord>& records)
        {
            rects.clear();
            for (const auto& r : records) rects.push_back({r.matrix, r.mesh, r.material, r.clipregion});
        }
    };

    // The drawn pixel at (x, y), y growing downwards from the top row (a render target holds
    // its top row first, as the cameras' texture targets do).
    RGBA At(const std::shared_ptr<Pixmap>& p, int x, int y)
    {
        const std::uint8_t* d = p->pixels->Data() + (y * N + x) * 4;
        return {d[0], d[1], d[2], d[3]};
    }

    bool Near(const RGBA& a, const RGBA& b, int tolerance)
    {
        for (int c = 0; c < 4; ++c)
            if (std::abs(a[c] - b[c]) > tolerance) return false;
        return true;
    }

    class TileDrawTest : public RenderTest
    {
    protected:
        // Clears a fresh N × N RGBA8 texture buffer to transparent black, lets the camera draw
        // the tiles' records (and the extra rectangles after them) into it and reads it back;
        // null when nothing was drawn.
        std::shared_ptr<Pixmap> Draw(const std::vector<std::shared_ptr<Tile>>& tiles,
                                     const std::vector<Render::RenderRect>& extra = {})
        {
            std::vector<std::weak_ptr<Tile>> list(tiles.begin(), tiles.end());
            auto camera = std::make_shared<TestCamera>();
            camera->SetRects(BuildTileDrawRecords(list));
            camera->rects.insert(camera->rects.end(), extra.begin(), extra.end());
            // The meshes and the atlas go up with the frames.
            Step(2);
            auto colour = std::make_shared<Render::RenderTexture>();
            camera->target = std::make_shared<Render::RenderBuffer>();
            Queue([colour, buffer = camera->target] {
                colour->Initialize(1, TEXTURE_RGBA, N, N, 1, 0, false, 0, 0, -1);
                buffer->Initialize(TEXTURE_RGBA, N, N, 1, 0, false, 0, false, 1, 0, false);
                buffer->SetColorAttachment(colour, 0, 0, 0);
            });
            return Ask<std::shared_ptr<Pixmap>>([camera]() -> std::shared_ptr<Pixmap> {
                const GLuint framebuffer = camera->target->GetFramebuffer();
                const float clear[4] = {0, 0, 0, 0};
                glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, clear);
                if (!Render::DrawRects(camera->rects, camera->target)) return nullptr;
                return camera->target->GetPixmap(0);
            });
        }

        static std::shared_ptr<Tile> Filled(float x, float y, float w, float h, Vec4 colour)
        {
            auto t = CreateTile(nullptr, w, h);
            t->SetPosition(x, y, 0.0f);
            t->SetColor(colour);
            return t;
        }

        void ExpectNoErrors()
        {
            Step(2);
            for (auto& line : Printed()) EXPECT_EQ(line.find("Error"), std::string::npos) << line;
        }
    };
}

TEST_F(TileDrawTest, FilledTilesCoverTheirRectanglesInOrderClippedAndBlendedPremultiplied)
{
    ASSERT_TRUE(GLStarted());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float x, y, w, h;
        Vec4 colour;
        bool blend;
        Vec4 clip;
    };
    // Drawn in this order; the clip regions are x, y, width, height in target pixels.
    const std::vector<Case> cases = {
        {4, 6, 20, 10, {1.0f, 0.5f, 0.25f, 1.0f}, false, {nan, nan, nan, nan}},
        // Half-transparent over the first and over the cleared target.
        {14, 10, 20, 4, {0.0f, 1.0f, 0.0f, 0.5f}, true, {nan, nan, nan, nan}},
        {30, 20, 16, 16, {0.0f, 0.0f, 1.0f, 0.5f}, true, {nan, nan, nan, nan}},
        // Clipped to a window inside it, and to one straddling its corner.
        {2, 30, 24, 30, {1.0f, 1.0f, 0.0f, 1.0f}, false, {8, 36, 9, 5}},
        {40, 44, 20, 16, {0.0f, 1.0f, 1.0f, 1.0f}, false, {30, 50, 20, 100}},
        // Partly outside the target.
        {56, -4, 20, 10, {1.0f, 0.0f, 1.0f, 1.0f}, false, {nan, nan, nan, nan}},
    };
    std::vector<std::shared_ptr<Tile>> tiles;
    auto transparent = CreateMaterial();
    transparent->SetTransparent(true);
    for (std::size_t k = 0; k < cases.size(); ++k)
    {
        const Case& c = cases[k];
        auto t = Filled(c.x, c.y, c.w, c.h, c.colour);
        t->SetOrder(int(k));
        if (c.blend) t->SetMaterial(transparent);
        t->SetClipRegion(c.clip);
        tiles.push_back(t);
    }
    // A rectangle without a mesh is passed over.
    const auto drawn = Draw(tiles, {{Mat4(), nullptr, transparent->GetRenderMaterial(), Vec4()}});
    ASSERT_TRUE(drawn);

    // The same composition on the CPU at the pixel centres: premultiplied colour, blended with
    // ONE, ONE_MINUS_SRC_ALPHA when the material blends, written as it is otherwise.
    int wrong = 0, covered = 0;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
        {
            std::array<float, 4> dst{0, 0, 0, 0};
            const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            for (const Case& c : cases)
            {
                if (cx < c.x || cx >= c.x + c.w || cy < c.y || cy >= c.y + c.h) continue;
                if (!std::isnan(c.clip.x) &&
                    (cx < c.clip.x || cx >= c.clip.x + c.clip.z || cy < c.clip.y || cy >= c.clip.y + c.clip.w))
                    continue;
                const float a = c.colour.w;
                const std::array<float, 4> src{c.colour.x * a, c.colour.y * a, c.colour.z * a, a};
                for (int i = 0; i < 4; ++i) dst[i] = src[i] + (c.blend ? dst[i] * (1.0f - a) : 0.0f);
            }
            RGBA expected;
            for (int i = 0; i < 4; ++i) expected[i] = int(std::lround(dst[i] * 255.0f));
            const RGBA got = At(drawn, x, y);
            covered += expected[3] != 0;
            if (!Near(got, expected, 1) && ++wrong <= 10)
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << ::testing::PrintToString(got) << " instead of "
                              << ::testing::PrintToString(expected);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(covered, 500);
    ExpectNoErrors();
}

TEST_F(TileDrawTest, ATextTilesGlyphPixelsAreItsAtlasSampledWhereItsQuadsPutThem)
{
    ASSERT_TRUE(GLStarted());
    auto font = LoadFont(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(font);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Unclipped, then clipped through the middle of the first glyph.
    for (const Vec4 clip : {Vec4(nan, nan, nan, nan), Vec4(0.0f, 0.0f, 15.0f, 22.0f)})
    {
        SCOPED_TRACE(::testing::PrintToString(std::vector<float>{clip.x, clip.y, clip.z, clip.w}));
        auto tile = CreateTile(nullptr, font, u"Ag", 24);
        ASSERT_TRUE(tile && tile->GetMaterial());
        // A quarter pixel off the grid, so that no quad edge passes through a pixel centre.
        const Vec2 origin(6.25f, 6.25f);
        tile->SetPosition(origin.x, origin.y, 0.0f);
        const Vec4 colour(1.0f, 0.5f, 0.25f, 1.0f);
        tile->SetColor(colour);
        tile->SetClipRegion(clip);
        const auto drawn = Draw({tile});
        ASSERT_TRUE(drawn);
        const auto atlas = Ask<std::shared_ptr<Pixmap>>(
            [t = tile->GetAtlas()->GetRenderTexture()] { return t->GetPixels(0); });
        ASSERT_TRUE(atlas);
        const int A = tile->GetAtlas()->size.x;
        ASSERT_EQ(tile->GetAtlas()->size.y, A);
        auto texel = [&](int x, int y, int c) {
            x = std::clamp(x, 0, A - 1);
            y = std::clamp(y, 0, A - 1);
            return float(atlas->pixels->Data()[(std::size_t(y) * std::size_t(A) + std::size_t(x)) * 4 + std::size_t(c)]) / 255.0f;
        };
        // Bilinear, as the atlas's linear filter samples it.
        auto sample = [&](float u, float v, int c) {
            const float sx = u * float(A) - 0.5f, sy = v * float(A) - 0.5f;
            const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
            const float fx = sx - float(x0), fy = sy - float(y0);
            return (texel(x0, y0, c) * (1 - fx) + texel(x0 + 1, y0, c) * fx) * (1 - fy) +
                   (texel(x0, y0 + 1, c) * (1 - fx) + texel(x0 + 1, y0 + 1, c) * fx) * fy;
        };

        const auto& vertices = tile->GetMesh()->vertices;
        ASSERT_EQ(vertices.size(), 8u);
        int wrong = 0, inked = 0;
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
            {
                // The pixel centre in the tile's own space (y up).
                const float mx = float(x) + 0.5f - origin.x, my = origin.y - (float(y) + 0.5f);
                std::array<float, 4> expected{0, 0, 0, 0};
                const bool clipped = !std::isnan(clip.x) && (float(x) + 0.5f >= clip.x + clip.z || float(y) + 0.5f >= clip.y + clip.w);
                for (std::size_t q = 0; q < 2 && !clipped; ++q)
                {
                    const Vertex& lo = vertices[q * 4];
                    const Vertex& hi = vertices[q * 4 + 2];
                    if (mx < lo.position.x || mx >= hi.position.x || my < lo.position.y || my >= hi.position.y) continue;
                    const float fx = (mx - lo.position.x) / (hi.position.x - lo.position.x);
                    const float fy = (my - lo.position.y) / (hi.position.y - lo.position.y);
                    const float u = lo.texcoords.x + fx * (hi.texcoords.x - lo.texcoords.x);
                    const float v = lo.texcoords.y + fy * (hi.texcoords.y - lo.texcoords.y);
                    const float c[4] = {colour.x, colour.y, colour.z, colour.w};
                    const float a = sample(u, v, 3) * c[3];
                    for (int i = 0; i < 3; ++i) expected[std::size_t(i)] = sample(u, v, i) * c[i] * a;
                    expected[3] = a;
                }
                RGBA want;
                for (int i = 0; i < 4; ++i) want[std::size_t(i)] = int(std::lround(expected[std::size_t(i)] * 255.0f));
                inked += want[3] > 128;
                const RGBA got = At(drawn, x, y);
                if (!Near(got, want, 3) && ++wrong <= 10)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << ::testing::PrintToString(got)
                                  << " instead of " << ::testing::PrintToString(want);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(inked, std::isnan(clip.x) ? 80 : 20);
    }
    ExpectNoErrors();
}

TEST_F(TileDrawTest, NothingIsDrawnWithoutRectanglesOrATarget)
{
    ASSERT_TRUE(GLStarted());
    auto tile = Filled(0, 0, 8, 8, Vec4(1, 1, 1, 1));
    std::vector<std::weak_ptr<Tile>> list{tile};
    TestCamera camera;
    camera.SetRects(BuildTileDrawRecords(list));
    Step(2);
    const auto rects = camera.rects;
    const auto results = Ask<std::array<bool, 3>>([rects] {
        return std::array<bool, 3>{Render::DrawRects({}, nullptr, N, N), Render::DrawRects(rects, nullptr, 0, N),
                                   Render::DrawRects(rects, std::make_shared<Render::RenderBuffer>())};
    });
    EXPECT_EQ(results, (std::array<bool, 3>{false, false, false}));
    ExpectNoErrors();
}
