// The block decoders: rounding and palettes of each format, partial blocks, the BC7
// failures and their messages, span checks, and the whole-image decoders against the
// per-pixel reference over random blocks.
#include <array>
#include <cstring>
#include <random>

#include "Graphics/Codecs/BC6H.h"
#include "Graphics/Codecs/BlockDecoders.h"
#include "Graphics/Codecs/BlockEncoders.h"
#include "Graphics/Codecs/Convert.h"
#include "Graphics/TextureFormat.h"
#include "Graphics/Codecs/ReferenceDecoders.h"

using namespace Korvelund::Codecs;

namespace
{
    using Block8 = std::array<std::uint8_t, 8>;
    using Block16 = std::array<std::uint8_t, 16>;

    // A BC1 colour block: two 5:6:5 colours and the 2-bit index of every pixel.
    Block8 ColourBlock(std::uint16_t c0, std::uint16_t c1, std::uint32_t indices)
    {
        Block8 b{};
        // Each colour is stored low byte first: 0xF800 becomes the bytes 00 F8. The callers here
        // repeat one index over all pixels, so the four index bytes are equal.
        b[0] = c0 & 0xFF, b[1] = c0 >> 8, b[2] = c1 & 0xFF, b[3] = c1 >> 8;
        std::memcpy(b.data() + 4, &indices, 4);
        return b;
    }

    // A single-channel block (BC3 alpha, BC4) with every pixel at index k.
    Block8 ChannelBlock(std::uint8_t e0, std::uint8_t e1, unsigned k)
    {
        // The endpoints take bits 0 to 15 and the index of pixel i starts at bit 16 + 3 * i, so
        // pixel 15 ends at bit 63. k must be 0 .. 7, or it would run into the index of the next
        // pixel.
        std::uint64_t v = e0 | (e1 << 8);
        for (int i = 0; i < 16; ++i) v |= static_cast<std::uint64_t>(k) << (16 + 3 * i);
        Block8 b;
        std::memcpy(b.data(), &v, 8);
        return b;
    }

    // Rows are packed without padding, so width must be the width the image was decoded with.
    // Nothing is bounds-checked here.
    std::array<std::uint8_t, 4> Pixel(const std::vector<std::uint8_t>& pixels, int width, int x, int y)
    {
        const std::uint8_t* p = pixels.data() + (y * width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    using Rgba = std::array<std::uint8_t, 4>;

    // A 16-byte block written field by field, least significant bit first.
    struct BlockWriter
    {
        Block16 block{};
        // The next bit to write, counted from bit 0 of byte 0.
        unsigned at = 0;

        // Bits of value above count are ignored. Bits are only ever set, so fields that are 0 rely
        // on the block starting at zero, and the fields together must not pass 128 bits. Put(1 <<
        // 6, 7), for example, leaves 0x40 in byte 0 and moves on to bit 7.
        BlockWriter& Put(unsigned value, unsigned count)
        {
            for (unsigned i = 0; i < count; ++i, ++at)
                if ((value >> i) & 1) block[at / 8] |= static_cast<std::uint8_t>(1u << (at % 8));
            return *this;
        }
    };

    // The generator is taken by reference and moves on with each call, so adding or reordering
    // calls changes all the data drawn afterwards.
    std::vector<std::uint8_t> Random(std::mt19937& rng, std::size_t n)
    {
        std::vector<std::uint8_t> v(n);
        for (auto& b : v) b = static_cast<std::uint8_t>(rng());
        return v;
    }
}

TEST(CodecBlock, EndpointsExpandByTheExactFormulas)
{
    // 3 * 255 / 31 is 24.7 and 29 * 255 / 31 is 238.5. One must go up and the other down, so
    // neither truncating nor rounding the quotient gives both values.
    EXPECT_EQ(Expand5(3), 25);  // not 24, as bit replication gives
    EXPECT_EQ(Expand5(29), 238);  // not 239, as rounding x * 255 / 31 gives
    EXPECT_EQ(Expand5(0), 0);
    EXPECT_EQ(Expand5(31), 255);
    EXPECT_EQ(Expand6(63), 255);
    EXPECT_EQ(Expand6(1), 4);
}

TEST(CodecBlock, BC1PaletteCases)
{
    struct Case
    {
        std::uint16_t c0, c1;
        unsigned index;
        Rgba expected;
    };
    // The first colour above the second, compared as numbers, selects four colours: index 2 is (2
    // * c0 + c1) / 3, here red 510 / 3 = 170 and blue 255 / 3 = 85. The mean of the three-colour
    // mode is truncated, 255 / 2 = 127.
    const Case cases[] = {
        {0xF800, 0x001F, 0, {255, 0, 0, 255}},
        {0xF800, 0x001F, 2, {170, 0, 85, 255}},
        {0xF800, 0x001F, 3, {85, 0, 170, 255}},
        {0x001F, 0xF800, 2, {127, 0, 127, 255}},  // three colours: the mean
        {0x001F, 0xF800, 3, {0, 0, 0, 255}},      // and opaque black
        {0x1234, 0x1234, 3, {0, 0, 0, 255}},      // equal colours: three-colour mode
        {0x1234, 0x1234, 0, {Expand5(0x1234 >> 11), Expand6((0x1234 >> 5) & 63), Expand5(0x1234 & 31), 255}},
    };
    for (const Case& c : cases)
    {
        // The factor copies the 2-bit index to all 16 pixels: index 2 gives 0xAAAAAAAA.
        Block8 block = ColourBlock(c.c0, c.c1, c.index * 0x55555555u);
        std::vector<std::uint8_t> pixels(4 * 4 * 4);
        ASSERT_TRUE(DecompressImageBC1(4, 4, block, pixels));
        for (int i = 0; i < 16; ++i) EXPECT_EQ(Pixel(pixels, 4, i % 4, i / 4), c.expected) << c.c0 << " " << c.index;
    }
}

TEST(CodecBlock, BC3AlphaInterpolation)
{
    struct Case
    {
        std::uint8_t a0, a1;
        unsigned index, expected;
    };
    // With a0 above a1 there are eight values in sevenths: index 2 is 6 * 255 / 7 = 218 and index
    // 7 is 255 / 7 = 36. Otherwise there are six in fifths, where index 2 is 255 / 5 = 51, and
    // indices 6 and 7 are the constants 0 and 255.
    const Case cases[] = {{255, 0, 2, 218}, {255, 0, 7, 36}, {0, 255, 2, 51}, {0, 255, 5, 204},
                          {0, 255, 6, 0},   {0, 255, 7, 255}, {10, 10, 1, 10}, {200, 100, 0, 200}};
    for (const Case& c : cases)
    {
        Block16 block{};
        Block8 alpha = ChannelBlock(c.a0, c.a1, c.index);
        // Colour 0 is white and every pixel uses it, so only alpha differs between the cases.
        Block8 colour = ColourBlock(0xFFFF, 0, 0);
        std::memcpy(block.data(), alpha.data(), 8);
        std::memcpy(block.data() + 8, colour.data(), 8);
        std::vector<std::uint8_t> pixels(4 * 4 * 4);
        ASSERT_TRUE(DecompressImageBC3(4, 4, block, pixels));
        EXPECT_EQ(Pixel(pixels, 4, 1, 2), (Rgba{255, 255, 255, static_cast<std::uint8_t>(c.expected)}))
            << int(c.a0) << " " << int(c.a1) << " " << c.index;
    }
}

TEST(CodecBlock, BC3ColoursAreAlwaysFourColourMode)
{
    // Colour 0 below colour 1 would pick three colours and black in BC1.
    Block16 block{};
    // Index 3 is (c0 + 2 * c1) / 3. With blue first and red second, red is 510 / 3 = 170 and blue
    // 255 / 3 = 85.
    Block8 colour = ColourBlock(0x001F, 0xF800, 3u * 0x55555555u);
    std::memcpy(block.data(), ChannelBlock(255, 255, 0).data(), 8);
    std::memcpy(block.data() + 8, colour.data(), 8);
    std::vector<std::uint8_t> pixels(64);
    ASSERT_TRUE(DecompressImageBC3(4, 4, block, pixels));
    EXPECT_EQ(Pixel(pixels, 4, 0, 0), (Rgba{170, 0, 85, 255}));
}

TEST(CodecBlock, BC2AlphaAndLayouts)
{
    Block16 block{};
    // A nibble expands by 17, so 15 becomes 255 and 1 becomes 17. The low nibble belongs to the
    // earlier pixel.
    block[0] = 0x1F;  // pixel 0 nibble 15, pixel 1 nibble 1
    Block8 colour = ColourBlock(0xF800, 0x001F, 0x55555555u * 2);
    std::memcpy(block.data() + 8, colour.data(), 8);
    std::vector<std::uint8_t> layout0(64), layout1(64), layout2(64);
    ASSERT_TRUE(DecompressImageBC2(4, 4, block, layout0, 0));
    ASSERT_TRUE(DecompressImageBC2(4, 4, block, layout1, 1));
    ASSERT_TRUE(DecompressImageBC2(4, 4, block, layout2, 2));
    EXPECT_EQ(Pixel(layout1, 4, 0, 0), (Rgba{170, 0, 85, 255}));
    EXPECT_EQ(Pixel(layout1, 4, 1, 0), (Rgba{170, 0, 85, 17}));
    EXPECT_EQ(Pixel(layout1, 4, 2, 0), (Rgba{170, 0, 85, 0}));
    EXPECT_EQ(Pixel(layout0, 4, 0, 0), (Rgba{85, 0, 170, 255}));  // red and blue exchanged
    // Layout 2 puts alpha first: the red, green, blue and alpha 170, 0, 85, 17 of layout 1 come
    // out as 17, 170, 0, 85.
    EXPECT_EQ(Pixel(layout2, 4, 1, 0), (Rgba{17, 170, 0, 85}));
    // The chosen layout is what the plain form decodes in.
    std::vector<std::uint8_t> chosen(64);
    // The setting outlives the call and steers later calls of the plain form, so it is put back to
    // 0 after the decode.
    SetBC2ColorLayout(1);
    ASSERT_TRUE(DecompressImageBC2(4, 4, block, chosen));
    SetBC2ColorLayout(0);
    EXPECT_EQ(chosen, layout1);
    // 4 is just past the last layout, 3.
    EXPECT_FALSE(DecompressImageBC2(4, 4, block, chosen, 4));
}

TEST(CodecBlock, BC4AndBC5Palettes)
{
    std::vector<std::uint8_t> pixels(64);
    // BC4 and BC5 take the spans before the sides, whereas BC1, BC2 and BC3 take the sides first.
    ASSERT_TRUE(DecompressImageBC4(ChannelBlock(200, 100, 0), pixels, 4, 4));
    EXPECT_EQ(Pixel(pixels, 4, 3, 3), (Rgba{200, 200, 200, 255}));
    ASSERT_TRUE(DecompressImageBC4(ChannelBlock(200, 100, 1), pixels, 4, 4));
    EXPECT_EQ(Pixel(pixels, 4, 3, 3), (Rgba{100, 100, 100, 255}));
    // Every unsigned endpoint comes back exactly; the six-value mode ends in 0 and 255.
    for (int b = 0; b < 256; ++b)
    {
        // Index 0 reads the first endpoint itself, so no interpolation can hide a rounding error.
        ASSERT_TRUE(DecompressImageBC4(ChannelBlock(static_cast<std::uint8_t>(b), 255, 0), pixels, 4, 4));
        ASSERT_EQ(pixels[0], b);
    }
    ASSERT_TRUE(DecompressImageBC4(ChannelBlock(10, 20, 6), pixels, 4, 4));
    EXPECT_EQ(pixels[0], 0);
    ASSERT_TRUE(DecompressImageBC4(ChannelBlock(10, 20, 7), pixels, 4, 4));
    EXPECT_EQ(pixels[0], 255);

    // The first half of a BC5 block is red and the second green: index 0 of (200, 100) is 200 and
    // index 1 of (30, 40) is 40. Blue stays 0.
    Block16 two{};
    std::memcpy(two.data(), ChannelBlock(200, 100, 0).data(), 8);
    std::memcpy(two.data() + 8, ChannelBlock(30, 40, 1).data(), 8);
    ASSERT_TRUE(DecompressImageBC5(two, pixels, 4, 4));
    EXPECT_EQ(Pixel(pixels, 4, 2, 1), (Rgba{200, 40, 0, 255}));
}

TEST(CodecBlock, SignedBC4AndBC5ReadEachEndpointAsItsBytePlus128)
{
    struct Case
    {
        std::uint8_t e0, e1;
        unsigned index, expected;
    };
    // Endpoints as signed bytes s, read as s + 128 (as Pillow reads them): 127 is 255, 0 is
    // 128, -127 is 1, -128 is 0; the six-value mode ends in 0 and 255.
    const Case cases[] = {{127, 0, 0, 255}, {0x81, 0, 0, 1},  {0x80, 0, 0, 0},   {0, 127, 0, 128},
                          {0, 127, 6, 0},   {0, 127, 7, 255}, {127, 0x81, 2, 218}, {64, 0, 0, 192}};
    std::vector<std::uint8_t> pixels(64);
    // The case 127, 0x81 at index 2 also shows that the mode comes from the signed order. 127 is
    // above -127, so eight values apply: (6 * 255 + 1) / 7 = 218. Compared as raw bytes, 127 is
    // below 129, and the six-value mode would give (4 * 255 + 1) / 5 = 204.
    for (const Case& c : cases)
    {
        ASSERT_TRUE(DecompressImageBC4Signed(ChannelBlock(c.e0, c.e1, c.index), pixels, 4, 4));
        EXPECT_EQ(pixels[0], c.expected) << int(c.e0) << " " << int(c.e1) << " " << c.index;
        Block16 two{};
        std::memcpy(two.data(), ChannelBlock(c.e0, c.e1, c.index).data(), 8);
        std::memcpy(two.data() + 8, ChannelBlock(c.e0, c.e1, c.index).data(), 8);
        ASSERT_TRUE(DecompressImageBC5Signed(two, pixels, 4, 4));
        // Blue is the signed zero.
        EXPECT_EQ(Pixel(pixels, 4, 0, 0), (Rgba{static_cast<std::uint8_t>(c.expected), static_cast<std::uint8_t>(c.expected), 128, 255}));
    }
}

TEST(CodecBlock, PartialBlocksWriteOnlyTheirPixels)
{
    // A 2x2 BC1 image writes the first two columns of all four rows of its block.
    Block8 block = ColourBlock(0xFFFF, 0xFFFF, 0);
    // Two columns by four rows take 32 bytes; the last four bytes are a guard that must keep 0xAB.
    std::vector<std::uint8_t> pixels(2 * 4 * 4 + 4, 0xAB);
    ASSERT_TRUE(DecompressImageBC1(2, 2, block, pixels));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(Pixel(pixels, 2, x, y), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(pixels[32], 0xAB);
    // BC1 needs room for the whole block rows.
    std::vector<std::uint8_t> small(2 * 2 * 4);
    EXPECT_FALSE(DecompressImageBC1(2, 2, block, small));

    // BC2, BC4 and BC5 write only the image.
    Block16 wide{};
    // A 3x2 image takes 24 bytes, so byte 24 is the first guard byte, checked once after all three
    // decoders have run.
    std::vector<std::uint8_t> exact(3 * 2 * 4 + 4, 0xAB);
    ASSERT_TRUE(DecompressImageBC2(3, 2, wide, exact, 1));
    ASSERT_TRUE(DecompressImageBC5(wide, exact, 3, 2));
    ASSERT_TRUE(DecompressImageBC4(block, exact, 3, 2));
    EXPECT_EQ(exact[24], 0xAB);
}

TEST(CodecBlock, SpansTooSmallWriteNothing)
{
    std::vector<std::uint8_t> blocks(8 * 3, 0x55), pixels(12 * 4 * 4, 0xAB);
    const std::vector<std::uint8_t> untouched = pixels;
    // 12x4 needs 3 blocks of BC1: 2 are refused.
    EXPECT_FALSE(DecompressImageBC1(12, 4, std::span(blocks).first(16), pixels));
    EXPECT_FALSE(DecompressImageBC4(std::span(blocks).first(16), pixels, 12, 4));
    EXPECT_FALSE(DecompressImageBC1(12, 4, blocks, std::span(pixels).first(pixels.size() - 1)));
    EXPECT_FALSE(DecompressImageBC1(-4, 4, blocks, pixels));
    EXPECT_FALSE(DecompressImageBC4(blocks, pixels, 4, 4, 4));  // 4 layers need 4 blocks
    // One comparison covers all the refusals above, since none of them may write a byte. The next
    // call repeats the first with whole spans and succeeds, so it was the sizes that were refused.
    EXPECT_EQ(pixels, untouched);
    EXPECT_TRUE(DecompressImageBC1(12, 4, blocks, pixels));
    // An empty image is a success, even with empty spans.
    EXPECT_TRUE(DecompressImageBC1(0, 0, {}, {}));
    // A block written past the end of the image is refused.
    Block16 b{};
    // The first block starts at row 4, where the 64 bytes of a 4x4 image end. The second starts at
    // column 4 of a row 4 pixels wide, and is refused although the buffer has room.
    EXPECT_FALSE(DecodeBlockBC3(0, 4, 4, b, std::span(pixels).first(4 * 4 * 4)));
    EXPECT_FALSE(DecodeBlockBC3(4, 0, 4, b, pixels));
    // BC6H writes three halves a pixel, 48 for a 4x4 image; this is one short.
    std::vector<std::uint16_t> halves(4 * 4 * 3 - 1);
    EXPECT_FALSE(DecompressImageBC6H(4, 4, b, halves, false));
}

TEST(CodecBlock, SizesPastSixtyFourBitsNeverWrap)
{
    // A multiple of 4 just below 2^31, so dividing it into blocks loses nothing.
    constexpr int huge = 0x7FFFFFFC;
    // One layer takes nearly 2^62 bytes, which fits; 2^31 layers do not, and the result stays at
    // the maximum. ImageDataSize reports the same condition as 0 instead, so the two results need
    // different checks.
    EXPECT_EQ(BlockDataSize(huge, huge, 16, 0x7FFFFFFF), UINT64_MAX);
    EXPECT_EQ(BlockDataSize(huge, huge, 16), std::uint64_t(huge / 4) * (huge / 4) * 16);
    EXPECT_EQ(ImageDataSize(huge, huge, 121), 0u);  // 2^62 pixels of 32 bytes
    // 4 bytes a pixel still fit: the product is about 2^36 below 2^64.
    EXPECT_EQ(ImageDataSize(huge, huge, 37), std::uint64_t(huge) * huge * 4);
    std::vector<std::uint8_t> blocks(64), pixels(256);
    // A size that wrapped round could come out smaller than these short spans and let the call go
    // ahead, so each one must be refused.
    EXPECT_FALSE(DecompressImageBC1(huge, huge, blocks, pixels));
    EXPECT_FALSE(DecompressImageBC4(blocks, pixels, 4, 4, 0x7FFFFFFF));
    EXPECT_FALSE(bc7_decompress_image(pixels, blocks, huge, huge));
    EXPECT_FALSE(EncodeImageBC1(huge, huge, pixels, blocks));
    EXPECT_FALSE(EncodeImageBC4(huge, huge, pixels, blocks));
}

TEST(CodecBlock, BC7RefusesSidesNotMultiplesOfFour)
{
    std::vector<std::uint8_t> blocks(2 * 16, 0x40), pixels(8 * 4 * 4);
    // The message goes to stdout, so the capture has to start before the call, and it is ended
    // before the next one begins.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(bc7_decompress_image(pixels, blocks, 6, 4));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The width of the image must be a multiple of 4!\n");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(bc7_decompress_image(pixels, blocks, 8, 2));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The height of the image must be a multiple of 4!\n");
}

TEST(CodecBlock, BC7FailuresAndMessages)
{
    struct Case
    {
        Block16 block;
        std::string message;
    };
    // The mode is the number of zero bits before the first 1. Bit 8 set gives mode 8 and bit 9
    // gives mode 9, while an all-zero block runs through its 128 bits and fails on asking for one
    // more.
    Block16 zero{}, mode8{}, mode9{};
    mode8[1] = 1;
    mode9[1] = 2;
    const Case cases[] = {
        {zero, "bc7_get_bits: Requesting too many bits (bit index: 128, num bits: 1), buffer size is '16' bytes!\n"},
        {mode8, "Invalid mode '8'! Must be 0 - 7.\n"},
        {mode9, "Invalid mode '9'! Must be 0 - 7.\n"},
    };
    for (const Case& c : cases)
    {
        std::array<std::uint8_t, 64> out{};
        testing::internal::CaptureStdout();
        EXPECT_FALSE(bc7_decompress_block(out, c.block));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
    // The first failing block ends the image; the blocks before it stay written.
    std::vector<std::uint8_t> blocks(3 * 16, 0);
    blocks[0] = 0x40;  // mode 6
    // The second block is all zero and fails. Its first pixel is pixel 4 of row 0, byte 16, which
    // must keep the fill value, while byte 0 comes from the decoded first block.
    std::vector<std::uint8_t> pixels(12 * 4 * 4, 0xAB);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(bc7_decompress_image(pixels, blocks, 12, 4));
    testing::internal::GetCapturedStdout();
    EXPECT_NE(pixels[0], 0xAB);
    EXPECT_EQ(pixels[4 * 4], 0xAB);

    std::uint8_t out = 0;
    unsigned index = 0;
    testing::internal::CaptureStdout();
    // The result is a single byte, hence the limit of 8 bits.
    EXPECT_FALSE(bc7_get_bits(out, index, zero.data(), 16, 9));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "bc7_get_bits: Too many bits requested: '9', max is 8!\n");
    Block16 bits{};
    bits[0] = 0xB4;
    bits[1] = 0x01;
    // Bits 6 and 7 of 0xB4 are 0 and 1, and bits 0 and 1 of the next byte are 1 and 0. Lowest
    // first that makes 0110, or 6, and the index moves from 6 to 10.
    index = 6;
    EXPECT_TRUE(bc7_get_bits(out, index, bits.data(), 16, 4));  // across the byte boundary
    EXPECT_EQ(out, 0x6);
    EXPECT_EQ(index, 10u);
}

TEST(CodecBlock, BC7ModesDecodeKnownBlocks)
{
    // Mode 6: one subset, 7-bit endpoints with a p-bit each, 4-bit indices. Endpoint 0 all
    // 127 with p-bit 1 (255), endpoint 1 all 0 with p-bit 0; every index 0 is endpoint 0.
    BlockWriter w;
    w.Put(1u << 6, 7);  // mode 6
    // Both endpoints of a channel are stored side by side before the next channel starts.
    for (int c = 0; c < 4; ++c) w.Put(127, 7).Put(0, 7);
    w.Put(1, 1).Put(0, 1);  // p-bits
    // The top bit of the anchor index is implied to be 0, so it takes 3 bits and the others 4. The
    // block is then exactly full: 7 + 56 + 2 + 3 + 15 * 4 = 128 bits.
    w.Put(0, 3);            // anchor index 0
    w.Put(15, 4);           // pixel 1: endpoint 1
    w.Put(8, 4);            // pixel 2: weight 34
    const Block16 b = w.block;
    std::array<std::uint8_t, 64> out{};
    ASSERT_TRUE(bc7_decompress_block(out, b));
    EXPECT_EQ((Rgba{out[0], out[1], out[2], out[3]}), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ((Rgba{out[4], out[5], out[6], out[7]}), (Rgba{0, 0, 0, 0}));
    // (255 * 30 + 32) >> 6 = 120. Endpoint 1 is 0, so its share, weight 34, adds nothing.
    const std::uint8_t mid = static_cast<std::uint8_t>((255 * (64 - 34) + 32) >> 6);
    EXPECT_EQ((Rgba{out[8], out[9], out[10], out[11]}), (Rgba{mid, mid, mid, mid}));
}

TEST(CodecBlock, BC6HEndpointsUnquantizeToHalves)
{
    // Mode 11 (mode bits 00011): one region of 10-bit endpoints, not transformed.
    auto block = [](unsigned w, unsigned x)
    {
        BlockWriter b;
        b.Put(0x03, 5);
        // All three channels of w come before those of x.
        for (int c = 0; c < 3; ++c) b.Put(w, 10);
        for (int c = 0; c < 3; ++c) b.Put(x, 10);
        b.Put(0, 3);   // pixel 0 (anchor): endpoint w
        b.Put(15, 4);  // pixel 1: endpoint x
        return b.block;
    };
    struct Case
    {
        unsigned w, x;
        bool issigned;
        std::uint16_t first, second;
    };
    // Unsigned values are scaled by 31 / 64 at the end and signed ones by 31 / 32: 0xFFFF * 31 >>
    // 6 and 0x7FFF * 31 >> 5 are both 0x7BFF. In the last case 0x3FF is -1 in 10 bits. Magnitude 1
    // widens to 49152 >> 9 = 96, then 96 * 31 >> 5 = 93, with the sign kept in bit 15.
    const Case cases[] = {
        {1023, 0, false, 0x7BFF, 0x0000},   // the largest unsigned endpoint is 65504
        {0x200, 0x1FF, true, 0xFBFF, 0x7BFF},  // signed -512 and 511: -65504 and 65504
        {0x3FF, 1, true, 0x8000 | ((((1 << 15) + 0x4000) >> 9) * 31 >> 5), (((1 << 15) + 0x4000) >> 9) * 31 >> 5},
    };
    for (const Case& c : cases)
    {
        std::array<std::uint16_t, 48> halves{};
        Block16 b = block(c.w, c.x);
        // BC6HMode counts from 0, so mode 11 is 10; a reserved mode is -1.
        EXPECT_EQ(BC6HMode(b), 10);
        DecodeBlockBC6H(b, halves, c.issigned);
        EXPECT_EQ(halves[0], c.first) << c.w;
        // Three halves make a pixel: 0 to 2 are pixel 0 and 3 is the red of pixel 1.
        EXPECT_EQ(halves[2], c.first);
        EXPECT_EQ(halves[3], c.second) << c.x;
    }
    // Mode 12 (00111): 11-bit w, 9-bit deltas. w = 1 and a delta of -2 rebuild x as 0x7FF:
    // the largest value unsigned, -1 signed (sign-extended after the delta is added).
    BlockWriter d;
    d.Put(0x07, 5);
    for (int c = 0; c < 3; ++c) d.Put(1, 10);
    // 0x1FE is -2 in 9 bits, so x is 1 - 2 = -1, which is 0x7FF in 11 bits.
    for (int c = 0; c < 3; ++c) d.Put(0x1FE, 9).Put(0, 1);  // the delta, then w bit 10
    d.Put(0, 3).Put(15, 4);
    const Block16 delta = d.block;
    EXPECT_EQ(BC6HMode(delta), 11);
    std::array<std::uint16_t, 48> halves{};
    DecodeBlockBC6H(delta, halves, false);
    EXPECT_EQ(halves[0], 0x0017);  // 1 -> 48 -> 48 * 31 >> 6
    EXPECT_EQ(halves[3], 0x7BFF);
    DecodeBlockBC6H(delta, halves, true);
    EXPECT_EQ(halves[1], 0x002E);  // 1 -> 48 -> 48 * 31 >> 5
    EXPECT_EQ(halves[4], 0x802E);  // -1 -> -48

    // Reserved modes decode to zero.
    for (unsigned mode : {0x13u, 0x17u, 0x1Bu, 0x1Fu})
    {
        Block16 b;
        b.fill(0xFF);
        // The low five bits hold the mode; the rest of the block stays all ones, so a decoder that
        // went on to read it would not give zeros.
        b[0] = static_cast<std::uint8_t>(0xE0 | mode);
        EXPECT_EQ(BC6HMode(b), -1);
        // Filled with 1 so that the zeros must come from the decoder and not from an earlier
        // state.
        halves.fill(1);
        DecodeBlockBC6H(b, halves, false);
        for (std::uint16_t h : halves) EXPECT_EQ(h, 0);
    }
}

TEST(CodecBlock, WholeImagesEqualThePerPixelReference)
{
    std::mt19937 rng(20240614);
    // Sides below 4 and sides such as 5x7 and 13x6 leave partial blocks at the right and bottom
    // edges.
    const int sides[][2] = {{4, 4}, {1, 1}, {2, 3}, {3, 2}, {8, 4}, {12, 8}, {5, 7}, {13, 6}, {64, 36}, {4, 1}};
    for (int format : {131, 133, 135, 137, 139, 140, 141, 142, 145})
    {
        for (auto [w, h] : sides)
        {
            const int bytes = (format <= 134 || format == 139 || format == 140) ? 8 : 16;
            std::vector<std::uint8_t> blocks = Random(rng, BlockDataSize(w, h, bytes));
            // With the lowest bit set every block is mode 0, so what is left to refuse is the
            // sides.
            if (format == 145)
                for (std::size_t i = 0; i < blocks.size(); i += 16) blocks[i] |= 1;  // no reserved modes
            // The height is rounded up to whole block rows because BC1 writes them in full: 5x7
            // takes 5 * 8 * 4 = 160 bytes.
            const std::size_t size = static_cast<std::size_t>(w) * ((h + 3) / 4 * 4) * 4;
            for (int layout = 0; layout < (format == 135 ? 4 : 1); ++layout)
            {
                // Both buffers start with the same fill, so a byte written by only one decoder
                // nearly always shows up as a difference, also where BC7 is refused.
                std::vector<std::uint8_t> fast(size, 0xCD), slow(size, 0xCD);
                bool ok = false;
                switch (format)
                {
                case 131: case 133: ok = DecompressImageBC1(w, h, blocks, fast); break;
                case 135: ok = DecompressImageBC2(w, h, blocks, fast, layout); break;
                case 137: ok = DecompressImageBC3(w, h, blocks, fast); break;
                case 139: ok = DecompressImageBC4(blocks, fast, w, h); break;
                case 140: ok = DecompressImageBC4Signed(blocks, fast, w, h); break;
                case 141: ok = DecompressImageBC5(blocks, fast, w, h); break;
                case 142: ok = DecompressImageBC5Signed(blocks, fast, w, h); break;
                case 145:
                    testing::internal::CaptureStdout();
                    ok = bc7_decompress_image(fast, blocks, w, h);
                    testing::internal::GetCapturedStdout();
                    break;
                }
                testing::internal::CaptureStdout();
                const bool reference = Reference::DecodeImage(format, w, h, blocks, slow, layout);
                testing::internal::GetCapturedStdout();
                EXPECT_EQ(ok, reference) << format << " " << w << "x" << h;
                // Only BC7 may fail here, and only for sides that are not multiples of 4: 12x8
                // must decode and 13x6 must not.
                EXPECT_EQ(ok, format != 145 || (w % 4 == 0 && h % 4 == 0));
                EXPECT_TRUE(fast == slow) << format << " " << w << "x" << h << " layout " << layout;
            }
        }
    }
    for (bool issigned : {false, true})
    {
        for (auto [w, h] : sides)
        {
            std::vector<std::uint8_t> blocks = Random(rng, BlockDataSize(w, h, 16));
            // BC6H writes just the image, so the height is not rounded up. slow is copied before
            // decoding and starts with the same fill.
            std::vector<std::uint16_t> fast(static_cast<std::size_t>(w) * h * 3, 0xCDCD), slow = fast;
            ASSERT_TRUE(DecompressImageBC6H(w, h, blocks, fast, issigned));
            // Reserved modes are left in these random blocks, since they decode to zero and do not
            // fail.
            ASSERT_TRUE(Reference::DecodeImageBC6H(w, h, blocks, slow, issigned));
            EXPECT_TRUE(fast == slow) << "BC6H " << w << "x" << h << " signed " << issigned;
        }
    }
}
