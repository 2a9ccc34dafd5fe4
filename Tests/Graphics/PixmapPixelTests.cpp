// Reading, writing, sampling and filling single pixels in every format group.
#include <Imath/half.h>

#include "ErrorSupport.h"
#include "Graphics/PixmapTestSupport.h"
#include "Math/MathFunctions.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // One pixel's raw bytes in memory order, and the colour value ReadPixel must make of them.
    struct ReadCase
    {
        int format;
        Bytes bytes;
        std::uint32_t colour;
    };

    // Gives the 16 stored bits of a half, so expectations can be compared as integers.
    std::uint16_t HalfBits(float f) { return Imath::half(f).bits(); }
}

TEST_F(PixmapTest, ReadPixelGivesTheColourValueOfEachFormat)
{
    std::uint16_t half = HalfBits(0.5f);
    std::uint32_t floatbits = FloatBitsToUint(-2.25f);
    // Formats 30 and 44 store blue first, so red and blue change places on reading. Format 9
    // spreads its byte over the three colours, while 13 returns it as a bare number. Format 76 is
    // widened: the result is the bits of the float 0.5, not those of the half.
    const ReadCase cases[] = {
        {23, {10, 20, 30}, Rgba(10, 20, 30, 255)},
        {30, {10, 20, 30}, Rgba(30, 20, 10, 255)},
        {37, {1, 2, 3, 4}, Rgba(1, 2, 3, 4)},
        {44, {1, 2, 3, 4}, Rgba(3, 2, 1, 4)},
        {9, {77}, Rgba(77, 77, 77, 255)},
        {13, {77}, 77u},
        {16, {5, 6}, Rgba(5, 6, 0, 255)},
        {70, {0x34, 0x12}, 0x1234u},
        {75, {0xFF, 0xFF}, 0xFFFFu},
        {76, {std::uint8_t(half), std::uint8_t(half >> 8)}, FloatBitsToUint(0.5f)},
        {100, {std::uint8_t(floatbits), std::uint8_t(floatbits >> 8), std::uint8_t(floatbits >> 16), std::uint8_t(floatbits >> 24)}, floatbits},
        {-1004, {99}, Rgba(255, 255, 255, 99)},
        {98, {1, 2, 3, 4}, Rgba(1, 2, 3, 4)},
    };
    for (const auto& c : cases) EXPECT_EQ(PixmapOf(1, 1, c.format, c.bytes)->ReadPixel(0, 0), c.colour) << c.format;
}

TEST_F(PixmapTest, ReadPixelRefusesWhatItCannotRead)
{
    // A pixmap without pixels returns 0 before any bounds check; otherwise (0, 0) would already be
    // outside and throw.
    EXPECT_EQ(std::make_shared<Pixmap>()->ReadPixel(0, 0), 0u);
    auto p = CreatePixmap(2, 2);
    // Each pair steps one past a different edge, so every bound is tested by itself.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 2}})
        EXPECT_EQ(ErrorOf([&] { p->ReadPixel(x, y); }), "Read pixel out of bounds.");
    // Position (0, 0) is inside each image, so the exception can come from the pixel size alone.
    // Formats 91 and 109 take 8 and 16 bytes a pixel; the rest are block formats.
    for (int format : {91, 109, 131, 137, 145})
        EXPECT_EQ(ErrorOf([&] { CreatePixmap(4, 4, format)->ReadPixel(0, 0); }), "Bytes per block must be four or less.")
            << format;
}

TEST_F(PixmapTest, WritePixelOfAColourValueStoresTheFormatsBytes)
{
    // The colour has a different value in each channel, which makes the byte order visible. Narrow
    // formats keep the leading channels, -1004 keeps the alpha alone, and 70, 75 and 100 take the
    // low bytes of the packed value unconverted.
    const std::pair<int, Bytes> cases[] = {
        {9, {0x11}},  {13, {0x11}},         {-1004, {0x44}},     {30, {0x33, 0x22, 0x11}},
        {37, {0x11, 0x22, 0x33, 0x44}},     {44, {0x33, 0x22, 0x11, 0x44}}, {16, {0x11, 0x22}},
        {70, {0x11, 0x22}}, {75, {0x11, 0x22}}, {100, {0x11, 0x22, 0x33, 0x44}}, {23, {0x11, 0x22, 0x33}},
    };
    for (const auto& [format, bytes] : cases)
    {
        auto p = CreatePixmap(1, 1, format);
        p->WritePixel(0, 0, Rgba(0x11, 0x22, 0x33, 0x44));
        EXPECT_EQ(BytesOf(p), bytes) << format;
    }
    EXPECT_EQ(ErrorOf([] { CreatePixmap(1, 1)->WritePixel(1, 0, 0u); }), "Write pixel out of bounds.");
    EXPECT_EQ(ErrorOf([] { CreatePixmap(4, 4, 131)->WritePixel(0, 0, 0u); }), "Bytes per block must be four or less.");
    EXPECT_EQ(ErrorOf([] { CreatePixmap(1, 1, 91)->WritePixel(0, 0, 0u); }), "Bytes per block must be four or less.");
    // These two block formats ignore the write, whereas 131 above throws. Callers cannot count on
    // an exception for every block format.
    for (int format : {143, 145})
    {
        auto p = CreatePixmap(4, 4, format);
        p->WritePixel(0, 0, 0xFFFFFFFFu);
        EXPECT_EQ(BytesOf(p), Bytes(16, 0)) << format;
    }
}

TEST_F(PixmapTest, WritePixelOfAVectorRoundsAndClampsByGroup)
{
    auto rgba = CreatePixmap(1, 1, 37);
    // Values are clamped to 0..1 before scaling: 1.2 gives 255, -0.1 gives 0, and 0.5 * 255 =
    // 127.5 rounds up to 128.
    rgba->WritePixel(0, 0, Vec4(1.2f, -0.1f, 0.5f, 1.0f));
    EXPECT_EQ(BytesOf(rgba), (Bytes{255, 0, 128, 255}));

    auto snorm4 = CreatePixmap(1, 1, 92);
    // The signed range is symmetric: -1 is stored as -32767, and -32768 is not used.
    snorm4->WritePixel(0, 0, Vec4(1.0f, -1.0f, 0.0f, 0.0f));
    EXPECT_EQ(ValuesOf<std::int16_t>(snorm4, 0, 4), (std::vector<std::int16_t>{32767, -32767, 0, 0}));
    auto snorm1 = CreatePixmap(1, 1, 71);
    snorm1->WritePixel(0, 0, Vec4(1.0f, -1.0f, 0.0f, 0.0f));
    EXPECT_EQ(ValuesOf<std::int16_t>(snorm1, 0, 1), (std::vector<std::int16_t>{32767}));

    auto unorm = CreatePixmap(1, 1, 91);
    // 0.5 * 65535 = 32767.5 rounds up to 32768, and values outside 0..1 stop at the ends of the
    // range.
    unorm->WritePixel(0, 0, Vec4(0.5f, 2.0f, -1.0f, 1.0f));
    EXPECT_EQ(ValuesOf<std::uint16_t>(unorm, 0, 4), (std::vector<std::uint16_t>{32768, 65535, 0, 65535}));
    auto uint16 = CreatePixmap(1, 1, 95);
    // Integer formats are not scaled: 2.5 rounds to 3 and 1.4 to 1, while 70000 and -3 are held to
    // 0..65535.
    uint16->WritePixel(0, 0, Vec4(2.5f, 70000.0f, -3.0f, 1.4f));
    EXPECT_EQ(ValuesOf<std::uint16_t>(uint16, 0, 4), (std::vector<std::uint16_t>{3, 65535, 0, 1}));
    auto half = CreatePixmap(1, 1, 97);
    // 65504 is the largest finite half, so the top of the range must pass without becoming
    // infinity.
    half->WritePixel(0, 0, Vec4(0.5f, -2.0f, 1.0f, 65504.0f));
    EXPECT_EQ(ValuesOf<std::uint16_t>(half, 0, 4),
              (std::vector<std::uint16_t>{HalfBits(0.5f), HalfBits(-2.0f), HalfBits(1.0f), HalfBits(65504.0f)}));
    auto uint32 = CreatePixmap(1, 1, 107);
    // A float near the top rounds to 4294967296, which no 32-bit integer holds, so 1 and 2 must
    // both end at 4294967295.
    uint32->WritePixel(0, 0, Vec4(1.0f, 0.5f, -1.0f, 2.0f));
    EXPECT_EQ(ValuesOf<std::uint32_t>(uint32, 0, 4), (std::vector<std::uint32_t>{4294967295u, 2147483648u, 0, 4294967295u}));
    auto sint32 = CreatePixmap(1, 1, 108);
    // Although the format is signed, -1 is stored as 0: negative input is clamped here, unlike in
    // the 16-bit signed formats above.
    sint32->WritePixel(0, 0, Vec4(1.0f, 0.5f, -1.0f, 2.0f));
    EXPECT_EQ(ValuesOf<std::int32_t>(sint32, 0, 4), (std::vector<std::int32_t>{2147483647, 1073741824, 0, 2147483647}));
    auto floats = CreatePixmap(1, 1, 106);
    // Floats are stored without clamping or scaling, and the fourth component has no place in this
    // three-channel format.
    floats->WritePixel(0, 0, Vec4(1.5f, -2.0f, 3.0f, 4.0f));
    EXPECT_EQ(ValuesOf<float>(floats, 0, 3), (std::vector<float>{1.5f, -2.0f, 3.0f}));
    auto alpha = CreatePixmap(1, 1, -1004);
    alpha->WritePixel(0, 0, Vec4(0.0f, 0.0f, 0.0f, 0.2f));
    EXPECT_EQ(BytesOf(alpha), Bytes{51});

    // Formats of no group, and block formats, are left as they are.
    for (int format : {38, 131})
    {
        auto p = CreatePixmap(4, 4, format);
        p->WritePixel(0, 0, Vec4(1.0f));
        EXPECT_EQ(BytesOf(p), Bytes(p->pixels->GetSize(), 0)) << format;
    }
    EXPECT_EQ(ErrorOf([] { CreatePixmap(1, 1)->WritePixel(0, 1, Vec4(1.0f)); }), "Write pixel out of bounds.");
}

TEST_F(PixmapTest, ExactSamplesFillMissingChannelsByGroup)
{
    auto grey = PixmapOf(2, 2, 9, {0, 51, 102, 255});
    // The comparison is exact, so the level is built by multiplying with the reciprocal. Dividing
    // by 255 could differ in the last bit.
    const float level = 51.0f * (1.0f / 255.0f);
    EXPECT_EQ(grey->Sample(iVec2(1, 0)), Vec4(level, level, level, 1.0f));
    // Clamped to the nearest edge texel.
    EXPECT_EQ(grey->Sample(iVec2(-5, 99)), grey->Sample(iVec2(0, 1)));
    // Missing channels are zero here, alpha included, while the grey format above gives alpha 1.
    auto r8 = PixmapOf(1, 1, 13, {255});
    EXPECT_EQ(r8->Sample(iVec2(0, 0)), Vec4(1.0f, 0.0f, 0.0f, 0.0f));
    auto unorm = PixmapOf(1, 1, 70, {0xFF, 0xFF});
    EXPECT_EQ(unorm->Sample(iVec2(0, 0)), Vec4(1.0f, 0.0f, 0.0f, 1.0f));
    // The bytes form 0x8001, which is -32767. The divisor is 32767.5, so the lowest written value
    // does not read back as exactly -1.
    auto snorm = PixmapOf(1, 1, 78, {0x01, 0x80, 0, 0});
    EXPECT_EQ(snorm->Sample(iVec2(0, 0)), Vec4(-32767.0f / 32767.5f, 0.0f, 0.0f, 0.0f));
    // The integer comes back unscaled as 7, and the missing alpha is 0.
    auto uint16 = PixmapOf(1, 1, 74, {7, 0});
    EXPECT_EQ(uint16->Sample(iVec2(0, 0)), Vec4(7.0f, 0.0f, 0.0f, 0.0f));
    std::uint16_t h = HalfBits(-0.25f);
    auto half = PixmapOf(1, 1, 76, {std::uint8_t(h), std::uint8_t(h >> 8)});
    EXPECT_EQ(half->Sample(iVec2(0, 0)), Vec4(-0.25f, 0.0f, 0.0f, 1.0f));
    auto uint32 = PixmapOf(1, 1, 98, {0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(uint32->Sample(iVec2(0, 0)), Vec4(1.0f, 0.0f, 0.0f, 1.0f));
    auto floats = CreatePixmap(1, 1, 103);
    // Two channels are stored, so both nines are lost; reading fills in 0 for the third channel
    // and 1 for alpha.
    floats->WritePixel(0, 0, Vec4(3.0f, -4.0f, 9.0f, 9.0f));
    EXPECT_EQ(floats->Sample(iVec2(0, 0)), Vec4(3.0f, -4.0f, 0.0f, 1.0f));
    EXPECT_EQ(CreatePixmap(1, 1, -1004)->Sample(iVec2(0, 0)), Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(CreatePixmap(4, 4, 131)->Sample(iVec2(0, 0)), Vec4(0.0f));
}

TEST_F(PixmapTest, FilteredSamplesBlendNeighbours)
{
    auto p = PixmapOf(2, 1, 37, {0, 0, 0, 255, 255, 255, 255, 255});
    // The texel centres lie at 0.25 and 0.75, so 0.5 is halfway and blends both equally.
    EXPECT_EQ(p->Sample(0.5f, 0.5f, 1), Vec4(0.5f, 0.5f, 0.5f, 1.0f));
    // Without filtering, the tie between the two texels goes to the right one.
    EXPECT_EQ(p->Sample(Vec2(0.5f, 0.5f), 0), Vec4(1.0f));
    EXPECT_EQ(p->Sample(0.25f, 0.5f, 1), Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(p->Sample(0.75f, 0.5f, 1), Vec4(1.0f));
    // Coordinates outside 0..1 are clamped and do not wrap round to the other side.
    EXPECT_EQ(p->Sample(-3.0f, 7.0f, 1), Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(CreatePixmap(4, 4, 137)->Sample(0.5f, 0.5f, 1), Vec4(0.0f));
    // Coordinates that are no numbers give an edge texel, never an index outside the image.
    EXPECT_NO_THROW(p->Sample(std::nanf(""), 1e30f, 1));
}

namespace
{
    // Counts the colour-value writes that reach it.
    class CountingPixmap : public Pixmap
    {
    public:
        using Pixmap::WritePixel;
        // Counts the call and passes it on, so the pixel still changes. The using declaration
        // keeps the vector overload visible, which this override would otherwise hide.
        void WritePixel(int x, int y, std::uint32_t colour) override
        {
            ++writes;
            Pixmap::WritePixel(x, y, colour);
        }
        int writes = 0;
    };
}

TEST_F(PixmapTest, FillClearsZeroClearableFormatsAtOnceAndWritesTheOthers)
{
    auto rgba = std::make_shared<CountingPixmap>();
    // The pixmap starts full of nines, so a clear that did nothing would show.
    rgba->Adopt(*PixmapOf(2, 2, 37, Bytes(16, 9)));
    rgba->Fill(0u);
    // No counted write means that the buffer was cleared in one go.
    EXPECT_EQ(rgba->writes, 0);
    EXPECT_EQ(BytesOf(rgba), Bytes(16, 0));
    auto bgr = std::make_shared<CountingPixmap>();
    bgr->Adopt(*PixmapOf(2, 2, 30, Bytes(12, 9)));
    bgr->Fill(0u);
    // Format 30 takes the slow way for the same zero colour: one write for each of its 2 x 2
    // pixels.
    EXPECT_EQ(bgr->writes, 4);
    EXPECT_EQ(BytesOf(bgr), Bytes(12, 0));

    auto p = CreatePixmap(2, 3, 44);
    p->Fill(Rgba(1, 2, 3, 4));
    // Every pixel is checked, as a fill that stopped early would pass a test of the first one.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(ValuesOf<std::uint8_t>(p, 4 * i, 4), (Bytes{3, 2, 1, 4}));
    p->Fill(Vec4(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(p->ReadPixel(1, 2), Rgba(255, 0, 0, 255));
    auto counted = std::make_shared<CountingPixmap>();
    counted->Adopt(*PixmapOf(1, 2, 37, Bytes(8, 9)));
    counted->Fill(Vec4(0.0f));
    // A zero vector also bypasses the colour-value writes for this format.
    EXPECT_EQ(counted->writes, 0);
    EXPECT_EQ(BytesOf(counted), Bytes(8, 0));

    auto block = CreatePixmap(4, 4, 131);
    // The vector fill leaves a block format alone, while the colour-value fill below throws, just
    // as the two WritePixel overloads do.
    block->Fill(Vec4(1.0f));
    EXPECT_EQ(BytesOf(block), Bytes(8, 0));
    EXPECT_EQ(ErrorOf([&] { block->Fill(1u); }), "Bytes per block must be four or less.");
    // With no pixels there is nothing to fill, and this is not an error.
    EXPECT_NO_THROW(std::make_shared<Pixmap>()->Fill(1u));
}

TEST_F(PixmapTest, WritesDropTheDerivedData)
{
    auto p = CreatePixmap(2, 2);
    // A plain Object is enough, since the test looks at whether the pointer is dropped and not at
    // what it holds.
    auto surface = std::make_shared<Object>();
    using Write = std::function<void(Pixmap&)>;
    // Each lambda has its own type, so all are wrapped in Write to form one list. They cover both
    // WritePixel overloads and both Fill overloads.
    for (const Write& write : {Write([](Pixmap& q) { q.WritePixel(0, 0, 1u); }),
                               Write([](Pixmap& q) { q.WritePixel(0, 0, Vec4(1.0f)); }),
                               Write([](Pixmap& q) { q.Fill(0u); }), Write([](Pixmap& q) { q.Fill(Vec4(0.5f)); })})
    {
        // The write before has cleared the pointer, so it must be set again or the later rounds
        // would pass without proving anything.
        p->bitmap = surface;
        write(*p);
        EXPECT_EQ(p->bitmap, nullptr);
    }
}
