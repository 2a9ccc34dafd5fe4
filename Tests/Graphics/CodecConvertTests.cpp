// The conversion routes over bytes: the table's cases, what gives the empty result, the
// encoders through stb_dxt, and the fast paths against the per-pixel reference.
#include <Imath/half.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "Graphics/Codecs/BlockDecoders.h"
#include "Graphics/Codecs/Convert.h"
#include "Graphics/Codecs/Convert.h"
#include "Graphics/TextureFormat.h"

using namespace Korvelund;
using namespace Korvelund::Codecs;

namespace
{
    struct Source
    {
        int width, height, format;
        std::vector<std::uint8_t> bytes;
        ImageBytes View() const { return {width, height, format, bytes}; }
    };

    std::vector<std::uint8_t> Bytes(const Converted& c)
    {
        if (!c.pixels) return {};
        return std::vector<std::uint8_t>(c.pixels->Data(), c.pixels->Data() + c.pixels->GetSize());
    }

    template <class T> std::vector<std::uint8_t> Raw(std::initializer_list<T> values)
    {
        std::vector<std::uint8_t> v(values.size() * sizeof(T));
        std::memcpy(v.data(), values.begin(), v.size());
        return v;
    }

    Converted Convert(const Source& s, int format, ConvertPath path = ConvertPath::Fast)
    {
        return ConvertImage(s.View(), format, path);
    }

    // An RGBA image whose blocks each hold four colours evenly spaced on a line between two
    // 5:6:5 colours (what BC1 stores exactly), with an alpha ramp.
    Source Gradient(int width, int height)
    {
        Source s{width, height, 37, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const int block = (y / 4) * 7 + (x / 4) * 3, k = (x + y) % 4;
                const int a[3] = {Expand5(block % 32), Expand6((block * 5) % 64), Expand5((block * 3 + 10) % 32)};
                const int b[3] = {Expand5(31 - block % 32), Expand6(63 - (block * 5) % 64), Expand5(31)};
                std::uint8_t* p = s.bytes.data() + (y * width + x) * 4;
                for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(a[c] + (b[c] - a[c]) * k / 3);
                p[3] = static_cast<std::uint8_t>(255 - 10 * x);
            }
        return s;
    }

    int MaxDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int channels, int stride = 4)
    {
        int worst = 0;
        for (std::size_t p = 0; p + stride <= a.size(); p += stride)
            for (int c = 0; c < channels; ++c) worst = std::max(worst, std::abs(a[p + c] - b[p + c]));
        return worst;
    }
}

TEST(CodecConvert, RgbaToBC1IsThirtyTwoBytesThatDecodeWithinTheEncodersError)
{
    const Source s = Gradient(8, 8);
    Converted bc1 = Convert(s, 131);
    ASSERT_TRUE(bc1.pixels);
    EXPECT_EQ(bc1.pixels->GetSize(), 32u);
    EXPECT_EQ(bc1.format, 131);
    EXPECT_TRUE(bc1.written);
    Converted back = ConvertImage({8, 8, 131, std::span(bc1.pixels->Data(), 32)}, 37);
    ASSERT_TRUE(back.pixels);
    // Four colours on a line between 5:6:5 endpoints come back within the rounding of the
    // interpolation.
    EXPECT_LE(MaxDifference(Bytes(back), s.bytes, 3), 2);
    for (std::size_t p = 3; p < 256; p += 4) EXPECT_EQ(Bytes(back)[p], 255);  // BC1 is opaque

    // BC3 keeps the alpha ramp through its interpolated alpha.
    Converted bc3 = Convert(s, 137);
    ASSERT_TRUE(bc3.pixels);
    EXPECT_EQ(bc3.pixels->GetSize(), 64u);
    Converted back3 = ConvertImage({8, 8, 137, std::span(bc3.pixels->Data(), 64)}, 37);
    EXPECT_LE(MaxDifference(Bytes(back3), s.bytes, 3), 2);
    int alpha = 0;
    for (std::size_t p = 3; p < 256; p += 4) alpha = std::max(alpha, std::abs(Bytes(back3)[p] - s.bytes[p]));
    EXPECT_LE(alpha, 3);

    // A single colour comes back within the 5:6:5 quantisation.
    Source solid{8, 8, 37, {}};
    for (int i = 0; i < 64; ++i) solid.bytes.insert(solid.bytes.end(), {123, 45, 210, 255});
    Converted one = Convert(solid, 131);
    Converted oneback = ConvertImage({8, 8, 131, std::span(one.pixels->Data(), 32)}, 37);
    EXPECT_LE(MaxDifference(Bytes(oneback), solid.bytes, 3), 2);
}

TEST(CodecConvert, BC4AndBC5EncodeSignedAndUnsigned)
{
    Source red{8, 4, 9, std::vector<std::uint8_t>(32)};
    // A ramp of 27 steps across each block: eight palette values come within 2 of it.
    for (int i = 0; i < 32; ++i) red.bytes[i] = static_cast<std::uint8_t>(100 + 3 * (i % 8) + 5 * (i / 8));
    for (int format : {139, 140})
    {
        Converted bc4 = Convert(red, format);
        ASSERT_TRUE(bc4.pixels) << format;
        EXPECT_EQ(bc4.pixels->GetSize(), 16u);
        Converted back = ConvertImage({8, 4, format, std::span(bc4.pixels->Data(), 16)}, 37);
        ASSERT_TRUE(back.pixels);
        // Signed values land within 1 more.
        std::vector<std::uint8_t> grey = Bytes(back);
        int worst = 0;
        for (int i = 0; i < 32; ++i) worst = std::max(worst, std::abs(grey[i * 4] - red.bytes[i]));
        EXPECT_LE(worst, format == 139 ? 2 : 3) << format;
    }
    // BC5 from red and green of RGBA (ramps as above); signed too.
    Source rg{8, 8, 37, std::vector<std::uint8_t>(256)};
    for (int i = 0; i < 64; ++i)
    {
        rg.bytes[i * 4] = static_cast<std::uint8_t>(100 + 3 * (i % 8) + 5 * (i / 8));
        rg.bytes[i * 4 + 1] = static_cast<std::uint8_t>(50 + 2 * (i % 8) + 4 * (i / 8));
        rg.bytes[i * 4 + 2] = 77;
    }
    for (int format : {141, 142})
    {
        Converted bc5 = Convert(rg, format);
        ASSERT_TRUE(bc5.pixels);
        Converted back = ConvertImage({8, 8, format, std::span(bc5.pixels->Data(), 64)}, 37);
        EXPECT_LE(MaxDifference(Bytes(back), rg.bytes, 2), format == 141 ? 2 : 3) << format;
        // Blue is the zero of the range: 0 unsigned, 128 signed.
        EXPECT_EQ(Bytes(back)[2], format == 141 ? 0 : 128);
    }
    // A 2x2 R8 image fills its block with its last column and row.
    Source small{2, 2, 9, {10, 20, 30, 40}};
    Converted tiny = Convert(small, 139);
    ASSERT_TRUE(tiny.pixels);
    Converted tinyback = ConvertImage({2, 2, 139, std::span(tiny.pixels->Data(), 8)}, 37);
    ASSERT_TRUE(tinyback.pixels);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(Bytes(tinyback)[i * 4], small.bytes[i], 2);
}

TEST(CodecConvert, EmptyResults)
{
    const Source rgba8x8 = Gradient(8, 8);
    struct Case
    {
        Source source;
        int format;
        const char* what;
    };
    Source bgra = rgba8x8;
    bgra.format = 44;
    const Case cases[] = {
        {Gradient(6, 8), 131, "BC1 from sides not multiples of 4"},
        {Gradient(8, 6), 137, "BC3 from sides not multiples of 4"},
        {Gradient(8, 6), 141, "BC5 from sides not multiples of 4"},
        {bgra, 131, "BC1 from B8G8R8A8"},
        {bgra, 137, "BC3 from B8G8R8A8"},
        {rgba8x8, 145, "BC7 is never encoded"},
        {rgba8x8, 143, "nor BC6H"},
        {rgba8x8, 135, "nor BC2"},
        {bgra, 146, "from any source"},
        {bgra, 142, "signed BC5 only from R8G8 or R8G8B8A8"},
        {Gradient(6, 8), 139, "BC4 of a side that is no whole block"},
        {rgba8x8, 12345, "a format outside the size table"},
        {{8, 8, 37, std::vector<std::uint8_t>(255)}, 44, "a byte count other than the image's"},
        {{6, 4, 131, std::vector<std::uint8_t>(16)}, 37, "block sides that cannot be"},
        {{0, 4, 37, {}}, 44, "an empty side"},
        {{4, 4, 999, std::vector<std::uint8_t>(64)}, 37, "an unknown source format"},
        {{4, 4, 145, std::vector<std::uint8_t>(16)}, 37, "a BC7 block that does not decode"},
        {{2, 4, 145, std::vector<std::uint8_t>(16, 0x40)}, 44, "BC7 of a side below 4"},
    };
    for (const Case& c : cases)
    {
        testing::internal::CaptureStdout();
        Converted r = Convert(c.source, c.format);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(r.pixels) << c.what;
    }
}

TEST(CodecConvert, FloatAndSixteenBitRounding)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Source r32f{4, 1, 100, Raw<float>({-0.5f, 0.5f, 2.0f, nan})};
    for (ConvertPath path : {ConvertPath::Fast, ConvertPath::Reference})
    {
        Converted c = Convert(r32f, 37, path);
        ASSERT_TRUE(c.pixels);
        EXPECT_EQ(Bytes(c), (std::vector<std::uint8_t>{0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255, 0, 0, 0, 255}));
        EXPECT_TRUE(c.written);
    }
    // A created target is R8G8B8A8_UNORM even when the signed twin was asked.
    EXPECT_EQ(Convert(r32f, 38).format, 37);

    // R16: rounded down; R16G16B16: to the nearest.
    EXPECT_EQ(Bytes(Convert({2, 1, 70, Raw<std::uint16_t>({65535, 256})}, 37)),
              (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 0, 0, 255}));
    EXPECT_EQ(Bytes(Convert({1, 1, 84, Raw<std::uint16_t>({256, 65535, 128})}, 37)),
              (std::vector<std::uint8_t>{1, 255, 0, 255}));
    EXPECT_EQ(Bytes(Convert({1, 1, 91, Raw<std::uint16_t>({0, 129, 32896, 1000})}, 37)),
              (std::vector<std::uint8_t>{0, 1, 128, 4}));
    // R32_UINT's bits become the float's.
    EXPECT_EQ(Bytes(Convert({1, 1, 98, Raw<std::uint32_t>({1065353216u})}, 100)), Raw<float>({1.0f}));
    // Floats to halves over (0, 0, 0, 1); float channels over the same vector.
    EXPECT_EQ(Bytes(Convert({1, 1, 103, Raw<float>({0.5f, 2.0f})}, 97)),
              Raw<std::uint16_t>({0x3800, 0x4000, 0, 0x3C00}));
    EXPECT_EQ(Bytes(Convert({1, 1, 106, Raw<float>({0.5f, 2.0f, 3.0f})}, 90)), Raw<std::uint16_t>({0x3800, 0x4000, 0x4200}));
    EXPECT_EQ(Bytes(Convert({1, 1, 100, Raw<float>({7.0f})}, 109)), Raw<float>({7.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(Bytes(Convert({1, 1, 109, Raw<float>({1, 2, 3, 4})}, 103)), Raw<float>({1, 2}));
    // R16_UNORM from bytes: b x 257.
    EXPECT_EQ(Bytes(Convert({2, 1, 9, {1, 255}}, 70)), Raw<std::uint16_t>({257, 65535}));
}

TEST(CodecConvert, EightBitRoutes)
{
    const Source rg{2, 1, 16, {10, 20, 30, 40}};
    Converted rgb = Convert(rg, 23);
    EXPECT_EQ(Bytes(rgb), (std::vector<std::uint8_t>{0, 10, 20, 0, 30, 40}));
    EXPECT_TRUE(rgb.written && rgb.newbuffer);
    EXPECT_EQ(Bytes(Convert({2, 1, 23, {1, 2, 3, 4, 5, 6}}, 16)), (std::vector<std::uint8_t>{1, 2, 4, 5}));
    // R8 and the alpha-only format hold the byte in red and in alpha; both are new.
    const Source r8{3, 1, 9, {0, 77, 255}};
    Converted alpha = Convert(r8, -1004);
    EXPECT_FALSE(alpha.written);
    Converted back = ConvertImage({3, 1, -1004, std::span(alpha.pixels->Data(), 3)}, 9);
    EXPECT_EQ(Bytes(back), r8.bytes);
    // B8G8R8A8 to R8G8B8A8 keeps every colour; R8 reads as grey.
    const Source bgra{1, 1, 44, {1, 2, 3, 4}};
    EXPECT_EQ(Bytes(Convert(bgra, 37)), (std::vector<std::uint8_t>{3, 2, 1, 4}));
    EXPECT_EQ(Bytes(Convert(bgra, 9)), (std::vector<std::uint8_t>{3}));
    EXPECT_EQ(Bytes(Convert(r8, 44)), (std::vector<std::uint8_t>{0, 0, 0, 255, 77, 77, 77, 255, 255, 255, 255, 255}));
    EXPECT_EQ(Bytes(Convert({1, 1, 30, {1, 2, 3}}, 37)), (std::vector<std::uint8_t>{3, 2, 1, 255}));
    // The same format is a copy, never written.
    Converted copy = Convert(bgra, 44);
    EXPECT_EQ(Bytes(copy), bgra.bytes);
    EXPECT_FALSE(copy.written);
    // The general route: R8G8B8A8 to R16G16B16A16_UNORM through float channels.
    EXPECT_EQ(Bytes(Convert({1, 1, 37, {255, 0, 128, 255}}, 91)), Raw<std::uint16_t>({65535, 0, 32896, 65535}));
}

TEST(CodecConvert, BlockSourcesDecode)
{
    // A BC2 block decoded for R8G8B8A8 goes through B8G8R8A8 and keeps its colours.
    std::vector<std::uint8_t> bc2(16, 0xFF);
    bc2[8] = 0x00, bc2[9] = 0xF8, bc2[10] = 0x1F, bc2[11] = 0x00;  // red, blue
    std::memset(bc2.data() + 12, 0, 4);                             // all index 0: red
    Converted rgba = Convert({4, 4, 135, bc2}, 37);
    ASSERT_TRUE(rgba.pixels);
    EXPECT_FALSE(rgba.written);
    EXPECT_EQ(Bytes(rgba)[0], 255);
    EXPECT_EQ(Bytes(rgba)[2], 0);
    Converted bgra = Convert({4, 4, 135, bc2}, 44);
    EXPECT_TRUE(bgra.written);
    EXPECT_EQ(Bytes(bgra)[2], 255);

    // A 2x2 BC1 image gives the top-left 2x2 of its block.
    std::vector<std::uint8_t> bc1 = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
    bc1[4] = 0b01000100;  // pixel 1 index 1, pixel 3 index 1
    bc1[5] = 0b00000001;  // pixel 4 index 1
    Converted small = Convert({2, 2, 131, bc1}, 37);
    ASSERT_TRUE(small.pixels);
    EXPECT_EQ(Bytes(small), (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255}));

    // BC4 and BC5 to the signed twin keep their bytes; BC5 to BC5 through R8G8B8A8.
    std::vector<std::uint8_t> bc4 = {200, 100, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(Convert({4, 4, 139, bc4}, 38)), Bytes(Convert({4, 4, 139, bc4}, 37)));
    EXPECT_EQ(Convert({4, 4, 139, bc4}, 38).format, 38);
    EXPECT_EQ(Bytes(Convert({4, 4, 139, bc4}, 37))[0], 200);

    // BC6H: halves with alpha 1.0, or bytes rounded to the nearest.
    std::vector<std::uint8_t> bc6h(16, 0);
    bc6h[0] = 0x03;  // mode 11, all endpoints 0 but red of w
    bc6h[0] |= 0x3F << 5 & 0xFF;
    bc6h[1] = 0x7F;  // red w = 1023 (bits 5-14)
    Converted halves = Convert({4, 4, 143, bc6h}, 97);
    ASSERT_TRUE(halves.pixels);
    EXPECT_EQ(Bytes(halves).size(), 128u);
    std::uint16_t first[4];
    std::memcpy(first, halves.pixels->Data(), 8);
    EXPECT_EQ(first[0], 0x7BFF);
    EXPECT_EQ(first[1], 0);
    EXPECT_EQ(first[3], 0x3C00);
    std::vector<std::uint8_t> bytes = Bytes(Convert({4, 4, 143, bc6h}, 44));
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[2], 255);
    EXPECT_EQ(bytes[3], 255);
    EXPECT_EQ(Bytes(Convert({4, 4, 143, bc6h}, 37))[0], 255);
}

TEST(CodecConvert, FastPathsEqualThePerPixelReference)
{
    std::mt19937 rng(103);
    const int formats[] = {9,   13,  16,  23,  30,  37,  38,  44,  70,  71,  74,  76,  84,  90,  91,  92,  97,
                           98,  99,  100, 103, 106, 109, -1004, 131, 133, 135, 136, 137, 139, 140, 141, 142, 143,
                           144, 145};
    const int sides[][2] = {{8, 4}, {3, 2}, {16, 16}};
    int converted = 0;
    for (auto [w, h] : sides)
    {
        for (int from : formats)
        {
            Source s{w, h, from, std::vector<std::uint8_t>(ImageDataSize(w, h, from))};
            for (auto& b : s.bytes) b = static_cast<std::uint8_t>(rng());
            if (from == 145)
                for (std::size_t i = 0; i < s.bytes.size(); i += 16) s.bytes[i] |= 1;
            for (int to : formats)
            {
                testing::internal::CaptureStdout();
                Converted fast = Convert(s, to, ConvertPath::Fast);
                Converted slow = Convert(s, to, ConvertPath::Reference);
                testing::internal::GetCapturedStdout();
                ASSERT_EQ(bool(fast.pixels), bool(slow.pixels)) << from << " -> " << to << " " << w << "x" << h;
                EXPECT_EQ(fast.format, slow.format);
                EXPECT_EQ(fast.written, slow.written);
                EXPECT_EQ(fast.newbuffer, slow.newbuffer);
                EXPECT_TRUE(Bytes(fast) == Bytes(slow)) << from << " -> " << to << " " << w << "x" << h;
                if (fast.pixels)
                {
                    EXPECT_EQ(fast.pixels->GetSize(), ImageDataSize(w, h, fast.format));
                }
                converted += fast.pixels != nullptr;
            }
        }
    }
    std::printf("%d conversions\n", converted);
    EXPECT_GT(converted, 2500);
    // Floats of every kind: edges, NaN, infinities, halves of a step.
    std::vector<std::uint8_t> floats(16 * 4 * 16);
    const float edges[] = {0.0f, -0.0f, 1.0f, 0.5f / 255, 1.5f / 255, 254.5f / 255, 1e-30f, -1e30f,
                           std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (std::size_t i = 0; i < floats.size() / 4; ++i)
    {
        float f = i < std::size(edges) ? edges[i] : std::uniform_real_distribution<float>(-0.2f, 1.2f)(rng);
        std::memcpy(floats.data() + 4 * i, &f, 4);
    }
    for (int from : {100, 103, 106, 109})
    {
        Source s{16, 4, from, std::vector<std::uint8_t>(floats.begin(), floats.begin() + ImageDataSize(16, 4, from))};
        Converted fast = Convert(s, 37, ConvertPath::Fast);
        ASSERT_TRUE(fast.pixels) << from;
        EXPECT_TRUE(Bytes(fast) == Bytes(Convert(s, 37, ConvertPath::Reference))) << from;
    }
}
