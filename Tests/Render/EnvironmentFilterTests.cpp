// The IBL filter program on the driver: a constant cube stays that colour at every level, level
// 0 copies the source face by face, the rough levels match the CPU filter of the same cube, and
// textures that are not cubes are refused.
#include <gmock/gmock.h>

#include <cmath>
#include <cstring>

#include "Core/Buffer.h"
#include "Graphics/ImageBasedLight.h"
#include "Graphics/TextureFormat.h"
#include "Render/EnvironmentFilter.h"
#include "Render/RenderTexture.h"
#include "ShaderTestSupport.h"

using namespace KorvelundTest;

namespace
{
    // Decodes a half float: 1 sign bit, 5 exponent bits with a bias of 15, 10 mantissa bits.
    // 0x3800 has e = 14 and m = 0, giving 1024 * 2^-11 = 0.5.
    float HalfToFloat(std::uint16_t h)
    {
        const int e = (h >> 10) & 31, m = h & 1023;
        const float sign = (h & 0x8000) ? -1.0f : 1.0f;
        // With a zero exponent there is no implied leading 1, so the mantissa counts steps of
        // 2^-24; this also covers zero itself.
        if (e == 0) return sign * std::ldexp(float(m), -24);
        return sign * std::ldexp(float(m + 1024), e - 25);
    }

    // Texel (x, y) of a read-back face as four floats (RGBA8 or RGBA half floats).
    std::array<float, 4> Texel(const std::shared_ptr<Pixmap>& p, int x, int y)
    {
        std::array<float, 4> c{};
        // Rows are taken as tightly packed. On a face 16 wide, texel (3, 2) is k = 35, and its
        // second channel is element 141: byte 141 in RGBA8, byte 282 in half floats.
        const std::size_t k = std::size_t(y) * std::size_t(p->size.x) + std::size_t(x);
        for (int i = 0; i < 4; ++i)
            c[std::size_t(i)] = p->format == 97 ? HalfToFloat(reinterpret_cast<const std::uint16_t*>(p->pixels->Data())[4 * k + std::size_t(i)])
                                                : p->pixels->Data()[4 * k + std::size_t(i)] / 255.0f;
        return c;
    }

    class EnvironmentFilterTest : public ShaderTest
    {
    protected:
        std::shared_ptr<Render::RenderShader> Filter()
        {
            return Program("Shaders/PostEffects/PostEffect.vert", "Shaders/PostEffects/IBLFilter.frag");
        }
        // A cube of the format from the CPU cube (its full chain built by the driver).
        static std::shared_ptr<Render::RenderTexture> Source(const IBL::Cube& cube)
        {
            auto t = std::make_shared<Render::RenderTexture>();
            const int n = cube.size;
            Queue([t, n] { t->Initialize(TEXTURE_CUBE, 97, n, n, 1, 0, true, 0, 1, -1); });
            const auto faces = IBL::CubeToPixmaps(cube);
            // Each command owns its pixels and face number, because it runs after this loop has
            // moved on.
            for (int f = 0; f < 6; ++f) Queue([t, pixels = Copy(faces[std::size_t(f)]), f] { t->SetPixels(pixels, 0, f); });
            // Queued after all six faces, since the smaller levels are derived from level 0.
            Queue([t] { t->BuildMipmap(0); });
            return t;
        }
        static std::shared_ptr<Render::RenderTexture> Target(int format, int size, int levels)
        {
            auto t = std::make_shared<Render::RenderTexture>();
            Queue([t, format, size, levels] { t->Initialize(TEXTURE_CUBE, format, size, size, 1, 0, true, 0, 1, levels); });
            return t;
        }
        // Every level and face of the target read back, level-major.
        static std::vector<std::shared_ptr<Pixmap>> Filtered(const std::shared_ptr<Render::RenderShader>& program,
                                                             const std::shared_ptr<Render::RenderTexture>& source,
                                                             const std::shared_ptr<Render::RenderTexture>& target, bool& drawn)
        {
            // Capturing by reference works because Ask returns only with the answer, so the
            // arguments and drawn outlive the command. Filtering and reading back share one
            // command, which keeps other queued work from touching the target in between.
            return Ask<std::vector<std::shared_ptr<Pixmap>>>([&] {
                drawn = Render::FilterEnvironment(*program, source, target, 64);
                std::vector<std::shared_ptr<Pixmap>> out;
                // Level-major order puts face f of a level at index level * 6 + f, which the tests
                // rely on to find or name a face. The faces are read even if the filter refused,
                // so callers check drawn.
                for (int level = 0; level < target->CountMipmaps(); ++level)
                    for (int f = 0; f < 6; ++f) out.push_back(target->GetPixels(level, f));
                return out;
            });
        }
        // A cube whose faces differ and vary across: what a misplaced face or flipped axis shows.
        static IBL::Cube Faces(int n)
        {
            IBL::Cube cube(n);
            for (int f = 0; f < 6; ++f)
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x)
                    {
                        // The colour is the texel's direction moved from -1..1 to 0..1: direction
                        // (1, 0, 0) becomes (1, 0.5, 0.5). Neighbouring texels and opposite faces
                        // therefore differ, and no value is negative.
                        const auto d = IBL::TexelDirection(f, x, y, n);
                        float* c = cube.At(f, x, y);
                        c[0] = float(0.5 + 0.5 * d[0]);
                        c[1] = float(0.5 + 0.5 * d[1]);
                        c[2] = float(0.5 + 0.5 * d[2]);
                        c[3] = 1.0f;
                    }
            return cube;
        }
    };
}

TEST_F(EnvironmentFilterTest, AConstantCubeKeepsItsColourAtEveryLevel)
{
    ASSERT_TRUE(GLStarted());
    auto program = Filter();
    const float colour[4] = {0.2f, 0.5f, 0.8f, 1.0f};
    IBL::Cube cube(16);
    for (auto& face : cube.faces)
        for (std::size_t i = 0; i < face.size(); ++i) face[i] = colour[i % 4];
    const auto source = Source(cube);
    for (int format : {int(TEXTURE_RGBA), 97})
    {
        SCOPED_TRACE(format);
        // A size of 16 has exactly five levels (16, 8, 4, 2, 1), so the full chain is covered down
        // to a single texel; with six faces each that makes the 30 images expected below.
        const auto target = Target(format, 16, 5);
        bool drawn = false;
        const auto faces = Filtered(program, source, target, drawn);
        EXPECT_TRUE(drawn);
        ASSERT_EQ(faces.size(), 30u);
        for (std::size_t k = 0; k < faces.size(); ++k)
        {
            ASSERT_TRUE(faces[k]) << k;
            for (int y = 0; y < faces[k]->size.y; ++y)
                for (int x = 0; x < faces[k]->size.x; ++x)
                {
                    const auto c = Texel(faces[k], x, y);
                    for (int i = 0; i < 4; ++i)
                        ASSERT_NEAR(c[std::size_t(i)] * 255.0, colour[i] * 255.0, 1.0)
                            << "level " << k / 6 << " face " << k % 6 << " at " << x << ", " << y;
                }
        }
    }
}

TEST_F(EnvironmentFilterTest, LevelZeroCopiesTheSourceAndRoughLevelsMatchTheCPUFilter)
{
    ASSERT_TRUE(GLStarted());
    auto program = Filter();
    const auto cube = Faces(16);
    // The CPU filter samples this chain, while the source texture's smaller levels are built by
    // the driver from the same level 0.
    const auto chain = IBL::BuildCubeChain(cube);
    const auto source = Source(cube);
    const auto target = Target(97, 16, 3);
    bool drawn = false;
    const auto faces = Filtered(program, source, target, drawn);
    ASSERT_TRUE(drawn);
    ASSERT_EQ(faces.size(), 18u);
    for (int level = 0; level < 3; ++level)
    {
        const int n = 16 >> level;
        // Three levels of 16, 8 and 4 texels get roughness 0, 0.5 and 1, so the last level is the
        // roughest. The 64 matches the count Filtered passes to the shader; with different counts
        // the two results would drift apart.
        const auto cpu = IBL::PrefilterSpecular(chain, n, level / 2.0, 64);
        // Level 0 is the source itself; the blurred levels differ by the two samplers' filtering.
        const double tolerance = level == 0 ? 1.0 / 255 : 0.03;
        for (int f = 0; f < 6; ++f)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                {
                    const auto c = Texel(faces[std::size_t(level * 6 + f)], x, y);
                    // Alpha is left out: it is 1 everywhere in the source. ASSERT rather than
                    // EXPECT stops at the first bad texel instead of reporting up to 1536 of them
                    // at level 0.
                    for (int i = 0; i < 3; ++i)
                        ASSERT_NEAR(c[std::size_t(i)], cpu.At(f, x, y)[i], tolerance)
                            << "level " << level << " face " << f << " at " << x << ", " << y << " channel " << i;
                }
    }
}

TEST_F(EnvironmentFilterTest, OnlyCubesAreFiltered)
{
    ASSERT_TRUE(GLStarted());
    auto program = Filter();
    const auto cube = Source(Faces(8));
    const auto flat = Upload(Pattern(8, 8, TEXTURE_RGBA));
    const auto target = Target(TEXTURE_RGBA, 8, 2);
    // The target is never given pixels, so its content is unspecified; the test only needs it to
    // be the same before and after.
    const auto before = Ask<std::shared_ptr<Pixmap>>([target] { return target->GetPixels(0, 0); });
    struct Case
    {
        std::shared_ptr<Render::RenderTexture> source, target;
    };
    // In order: a flat source, a flat target, one cube as both source and target, no source, no
    // target. The third pair are cubes, but the filter would be reading the texture it draws into.
    for (const Case& c : {Case{flat, target}, Case{cube, flat}, Case{target, target}, Case{nullptr, target}, Case{cube, nullptr}})
        EXPECT_FALSE(Ask<bool>([&] { return Render::FilterEnvironment(*program, c.source, c.target); }));
    const auto after = Ask<std::shared_ptr<Pixmap>>([target] { return target->GetPixels(0, 0); });
    // A refusal must happen before anything is drawn, so the first face of level 0 still holds the
    // same bytes.
    EXPECT_TRUE(SameBytes(before, after));
}
