// Flips, extracts, rectangle and channel copies, blits, resizes, mip chains, gamma curves and
// the normal-map and colour tools.
#include <nlohmann/json.hpp>

#include "ErrorSupport.h"
#include "Graphics/PixmapTestSupport.h"
#include "Math/MathFunctions.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // Byte i holds i modulo 256, so a value in a copied result tells which source offset it came
    // from. In a 4 pixel wide image of 4 bytes a pixel, pixel (x, y) starts at value 4 * (4 * y +
    // x). Buffers over 256 bytes repeat the run.
    Bytes Counting(std::size_t n)
    {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i);
        return b;
    }
}

TEST_F(PixmapTest, MipChainsHalveDownToOnePixel)
{
    // A side that has reached 1 stays there while the other goes on halving, so the widths run 4,
    // 2, 1 and the height is 1 throughout.
    auto chain = CreatePixmap(4, 1)->BuildMipchain();
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0]->size, iVec2(4, 1));
    EXPECT_EQ(chain[1]->size, iVec2(2, 1));
    EXPECT_EQ(chain[2]->size, iVec2(1, 1));
    auto square = CreatePixmap(8, 8, 44);
    auto levels = square->BuildMipchain();
    ASSERT_EQ(levels.size(), 4u);
    // Level 0 is the pixmap itself and not a copy, so writing to it changes the source.
    EXPECT_EQ(levels[0], square);
    EXPECT_EQ(levels[3]->format, 44);
    // An odd side above 1 cannot be halved, so the chain stops at the source.
    EXPECT_EQ(CreatePixmap(3, 3)->BuildMipchain().size(), 1u);
    // A block format gives an empty chain, without even level 0. Callers must check before they
    // take the first level.
    EXPECT_TRUE(CreatePixmap(8, 8, 131)->BuildMipchain().empty());
}

TEST_F(PixmapTest, DownsampleWeightsColoursByAlpha)
{
    // One opaque red pixel and three clear black ones in the top-left 2x2 corner.
    Bytes bytes(4 * 4 * 4, 0);
    bytes[0] = 255, bytes[3] = 255;
    // In the second round a PixelByPixel object stays alive across the Resize and dies at the end
    // of the iteration. Both rounds must give the same numbers.
    for (bool direct : {true, false})
    {
        std::unique_ptr<PixelByPixel> reference;
        if (!direct) reference = std::make_unique<PixelByPixel>();
        auto half = PixmapOf(4, 4, 37, bytes)->Resize(2, 2, 1);
        ASSERT_NE(half, nullptr);
        // Weighted by alpha, red is 255 * 255 / 255 = 255, while a plain average would darken it
        // to 64. Alpha itself is averaged plainly: 255 / 4 = 63.75, rounded to 64.
        EXPECT_EQ(half->ReadPixel(0, 0), Rgba(255, 0, 0, 64)) << direct;
        // Four clear pixels have a total weight of zero, which must give zero and not a division
        // by it.
        EXPECT_EQ(half->ReadPixel(1, 1), 0u);
    }
    // Plain averages where no alpha weighs (all clear, or all opaque), halves rounding up.
    auto even = PixmapOf(2, 2, 37, {10, 1, 0, 255, 11, 2, 0, 255, 10, 2, 0, 255, 11, 2, 3, 255});
    auto dest = CreatePixmap(1, 1);
    ASSERT_TRUE(even->Downsample(dest));
    // Red sums to 42, a mean of 10.5 that rounds to 11; green is 7 / 4 = 1.75, so 2; blue is 3 / 4
    // = 0.75, so 1.
    EXPECT_EQ(dest->ReadPixel(0, 0), Rgba(11, 2, 1, 255));
    // Other formats average the samples.
    auto floats = CreatePixmap(2, 1, 100);
    // With one row there are two samples to average and not four: (1 + 2) / 2 = 1.5, and dividing
    // by four would show here.
    floats->WritePixel(0, 0, Vec4(1.0f));
    floats->WritePixel(1, 0, Vec4(2.0f));
    auto one = CreatePixmap(1, 1, 100);
    ASSERT_TRUE(floats->Downsample(one));
    EXPECT_EQ(one->Sample(iVec2(0, 0)).x, 1.5f);

    // Refusals return false: an odd width, a source already at one pixel, and a block format.
    EXPECT_FALSE(CreatePixmap(3, 2)->Downsample(CreatePixmap(1, 1)));
    EXPECT_FALSE(CreatePixmap(1, 1)->Downsample(CreatePixmap(1, 1)));
    EXPECT_FALSE(CreatePixmap(8, 8, 131)->Downsample(CreatePixmap(4, 4, 131)));
    // A null destination throws instead of returning false. The check leaves out the number in the
    // message, so the test survives edits that move the throwing statement.
    const std::string error = ErrorOf([] { CreatePixmap(2, 2)->Downsample(nullptr); });
    EXPECT_THAT(error, ::testing::StartsWith("PixmapOperations.cpp: line "));
    EXPECT_THAT(error, ::testing::EndsWith(": the destination pixmap is missing"));
}

TEST_F(PixmapTest, CopyRectCopiesBytesOfTheOverlap)
{
    auto source = PixmapOf(4, 4, 37, Counting(64));
    auto dest = CreatePixmap(3, 3);
    // The 8 x 8 request is cut twice: the source has 3 x 3 pixels left from (1, 1), and the
    // destination has two columns left from x = 1. The call still succeeds with the 2 x 3 overlap.
    ASSERT_TRUE(source->CopyRect(1, 1, 8, 8, dest, 1, 0));
    // Rows 1 to 3 of the source from column 1, two pixels wide, at (1, 0).
    EXPECT_EQ(dest->ReadPixel(1, 0), source->ReadPixel(1, 1));
    // Destination (2, 2) is one column and two rows into the rectangle, hence source (1 + 1, 1 +
    // 2).
    EXPECT_EQ(dest->ReadPixel(2, 2), source->ReadPixel(2, 3));
    EXPECT_EQ(dest->ReadPixel(0, 0), 0u);
    // A part before column 0 of either image is dropped.
    auto left = CreatePixmap(4, 4);
    // Source column -1 does not exist, so destination column 0 stays empty and the columns after
    // it keep their places: source 0 lands on 1, source 1 on 2.
    ASSERT_TRUE(source->CopyRect(-1, 0, 3, 1, left, 0, 0));
    EXPECT_EQ(left->ReadPixel(1, 0), source->ReadPixel(0, 0));
    EXPECT_EQ(left->ReadPixel(2, 0), source->ReadPixel(1, 0));
    EXPECT_EQ(left->ReadPixel(0, 0), 0u);
    auto shifted = CreatePixmap(4, 4);
    // Here the destination side is cut: source column 0 would land on -1 and is dropped, so source
    // column 1 comes first.
    ASSERT_TRUE(source->CopyRect(0, 0, 3, 1, shifted, -1, 0));
    EXPECT_EQ(shifted->ReadPixel(0, 0), source->ReadPixel(1, 0));
    // Refusals.
    EXPECT_FALSE(source->CopyRect(4, 0, 1, 1, dest, 0, 0));
    // Columns -2 and -1 both lie outside, so nothing is left to copy. An empty overlap counts as a
    // failure.
    EXPECT_FALSE(source->CopyRect(-2, 0, 2, 1, dest, 0, 0));
    EXPECT_FALSE(source->CopyRect(0, 0, 1, 1, dest, 3, 0));
    // The bytes are copied without conversion, so both formats must be the same.
    EXPECT_FALSE(source->CopyRect(0, 0, 1, 1, CreatePixmap(2, 2, 44), 0, 0));
    // Unlike Downsample, a missing destination is refused here with false and no exception.
    EXPECT_FALSE(source->CopyRect(0, 0, 1, 1, nullptr, 0, 0));
    // Offsets at the limits of an int do not wrap into the image.
    EXPECT_FALSE(source->CopyRect(2147483647, 0, 2, 1, dest, 0, 0));
    // The smallest int is written as a subtraction because 2147483648 does not fit an int before
    // the minus sign applies.
    EXPECT_FALSE(source->CopyRect(0, 0, 2, 1, dest, -2147483647 - 1, 0));
}

TEST_F(PixmapTest, CopyRectAndBlitOntoTheSamePixmapCopyAsMemmove)
{
    // Each overlap gives what copying from an untouched copy of the pixmap gives.
    struct Move
    {
        // Source corner, size and destination corner, in the order CopyRect takes them.
        int x, y, w, h, dx, dy;
    } moves[] = {
        {0, 0, 6, 4, 0, 1}, {0, 1, 6, 4, 0, 0}, // rows down and up
        {0, 0, 5, 5, 1, 0}, {1, 0, 5, 5, 0, 0}, // columns right and left within each row
        {0, 0, 4, 3, 2, 2}, {2, 2, 4, 3, 0, 0}, // both at once
        {1, 1, 3, 3, 1, 1},                     // onto itself
    };
    // The two formats have 4 and 16 bytes a pixel, so the overlap is met with different pixel
    // strides.
    for (int format : {37, 109})
        for (const auto& m : moves)
        {
            SCOPED_TRACE(testing::Message() << "format " << format << " move " << m.x << "," << m.y << " " << m.w << "x" << m.h
                                            << " to " << m.dx << "," << m.dy);
            auto p = PixmapOf(6, 5, format, Counting(std::size_t(6 * 5 * (format == 37 ? 4 : 16))));
            auto expected = p->CopyPixmap();
            // The reference reads from a separate copy, so its source and destination never share
            // memory. The next call makes the same move inside one buffer, where a wrong row or
            // byte order would read pixels already overwritten.
            ASSERT_TRUE(p->CopyPixmap()->CopyRect(m.x, m.y, m.w, m.h, expected, m.dx, m.dy));
            ASSERT_TRUE(p->CopyRect(m.x, m.y, m.w, m.h, p, m.dx, m.dy));
            EXPECT_EQ(BytesOf(p), BytesOf(expected));
            // Blit unscaled, and scaled (the destination one pixel smaller each way).
            for (int shrink : {0, 1})
            {
                // The CopyRect above has changed p, so each Blit round starts from a fresh image.
                auto q = PixmapOf(6, 5, format, Counting(std::size_t(6 * 5 * (format == 37 ? 4 : 16))));
                auto blitted = q->CopyPixmap();
                // With shrink at 1, a 6 x 4 rectangle goes into 5 x 3. Source and destination then
                // advance at different rates, so choosing a copy direction as for a plain move may
                // not be enough to protect unread pixels.
                q->CopyPixmap()->Blit(m.x, m.y, m.w, m.h, blitted, m.dx, m.dy, m.w - shrink, m.h - shrink, 1);
                q->Blit(m.x, m.y, m.w, m.h, q, m.dx, m.dy, m.w - shrink, m.h - shrink, 1);
                EXPECT_EQ(BytesOf(q), BytesOf(blitted)) << "shrink " << shrink;
            }
        }
}

TEST_F(PixmapTest, CopyRectOfBlockFormatsCountsWholeBlocks)
{
    // An 8 x 8 image has four blocks of 8 bytes, two to a row, which makes 32 bytes.
    auto bc1 = PixmapOf(8, 8, 131, Counting(32));
    auto dest = CreatePixmap(8, 4, 131);
    // Both corners must sit on a multiple of four: x = 2 fails in the source, y = 2 in the
    // destination.
    EXPECT_FALSE(bc1->CopyRect(2, 0, 4, 4, dest, 0, 0));
    EXPECT_FALSE(bc1->CopyRect(0, 0, 4, 4, dest, 0, 2));
    ASSERT_TRUE(bc1->CopyRect(4, 4, 4, 4, dest, 0, 0));
    // Block (1, 1) of the source is bytes 24 to 31.
    EXPECT_EQ(ValuesOf<std::uint8_t>(dest, 0, 8), (Bytes{24, 25, 26, 27, 28, 29, 30, 31}));
    // The second block of the destination lies outside the rectangle and keeps its zeros.
    EXPECT_EQ(ValuesOf<std::uint8_t>(dest, 8, 8), Bytes(8, 0));

    auto bc7 = PixmapOf(8, 8, 145, Counting(64));
    auto whole = CreatePixmap(8, 8, 145);
    // This format is copied whole or not at all: even a rectangle on block borders is refused, and
    // so is a destination of another size.
    EXPECT_FALSE(bc7->CopyRect(0, 0, 4, 4, whole, 0, 0));
    EXPECT_FALSE(bc7->CopyRect(0, 0, 8, 8, CreatePixmap(8, 4, 145), 0, 0));
    ASSERT_TRUE(bc7->CopyRect(0, 0, 8, 8, whole, 0, 0));
    EXPECT_EQ(BytesOf(whole), BytesOf(bc7));
}

TEST_F(PixmapTest, ExtractIsACopyRectIntoANewPixmap)
{
    auto source = PixmapOf(4, 4, 37, Counting(64));
    EXPECT_EQ(source->Extract(0, 0, 0, 4), nullptr);
    // Extract does not clip as CopyRect does. Columns 1 to 4 reach one past the last column, so
    // the result is null and not a narrower image.
    EXPECT_EQ(source->Extract(1, 1, 4, 1), nullptr);
    EXPECT_EQ(source->Extract(-1, 0, 1, 1), nullptr);
    EXPECT_EQ(BytesOf(source->Extract(0, 0, 4, 4)), BytesOf(source));
    auto part = source->Extract(1, 2, 2, 1);
    ASSERT_NE(part, nullptr);
    // Pixel (1, 2) starts at byte 4 * (2 * 4 + 1) = 36, and two pixels of 4 bytes end at 43.
    EXPECT_EQ(BytesOf(part), (Bytes{36, 37, 38, 39, 40, 41, 42, 43}));
    // The block rule of CopyRect holds here too: x = 2 is refused, while x = 4 below takes block
    // (1, 0), bytes 8 to 15.
    EXPECT_EQ(PixmapOf(8, 8, 131, Counting(32))->Extract(2, 0, 4, 4), nullptr);
    EXPECT_EQ(BytesOf(PixmapOf(8, 8, 131, Counting(32))->Extract(4, 0, 4, 4)), (Bytes{8, 9, 10, 11, 12, 13, 14, 15}));
}

TEST_F(PixmapTest, CopyChannelMovesOneChannelIntoAnother)
{
    auto source = PixmapOf(2, 1, 37, {10, 20, 30, 40, 50, 60, 70, 80});
    auto dest = PixmapOf(2, 1, 37, {1, 2, 3, 4, 5, 6, 7, 8});
    // The fourth channel of each source pixel, 40 and 80, replaces the first of each destination
    // pixel. The other three must keep their values.
    ASSERT_TRUE(source->CopyChannel(3, dest, 0));
    EXPECT_EQ(BytesOf(dest), (Bytes{40, 2, 3, 4, 80, 6, 7, 8}));
    // A size mismatch returns false, but a channel index outside 0 to 3 throws, whichever side it
    // is on.
    EXPECT_FALSE(source->CopyChannel(0, CreatePixmap(1, 1), 0));
    for (auto [s, d] : {std::pair{4, 0}, {0, 4}, {-1, 0}})
        EXPECT_EQ(ErrorOf([&] { source->CopyChannel(s, dest, d); }), "Index out of range.");
}

TEST_F(PixmapTest, FlipTurnsTheRowsUpsideDown)
{
    auto p = PixmapOf(1, 3, 37, Counting(12));
    auto flipped = p->Flip();
    ASSERT_NE(flipped, nullptr);
    // Rows of 4 bytes change places while the bytes inside each row keep their order.
    EXPECT_EQ(BytesOf(flipped), (Bytes{8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3}));
    // Block formats give null, so callers must check the result.
    EXPECT_EQ(CreatePixmap(4, 4, 131)->Flip(), nullptr);
}

TEST_F(PixmapTest, BlitScalesTheSourceRectangleIntoTheDestination)
{
    auto source = PixmapOf(2, 1, 37, {0, 0, 0, 255, 255, 255, 255, 255});
    auto dest = CreatePixmap(4, 1);
    source->Blit(0, 0, 2, 1, dest, 0, 0, 4, 1, 0);
    // With 0 as the last argument there is no blending: columns 0 and 1 show the black and the
    // white texel whole.
    EXPECT_EQ(dest->ReadPixel(0, 0), Rgba(0, 0, 0, 255));
    EXPECT_EQ(dest->ReadPixel(1, 0), Rgba(255, 255, 255, 255));
    // Column i samples the source at i / 4 of its width: column 2 halfway between the texels.
    source->Blit(0, 0, 2, 1, dest, 0, 0, 4, 1, 1);
    // Column 1 samples at 0.25, the exact centre of the first of two texels, so it stays pure
    // black although filtering is on.
    EXPECT_EQ(dest->ReadPixel(1, 0), Rgba(0, 0, 0, 255));
    // At 0.5 both texels weigh the same, and 127.5 rounds up to 128.
    EXPECT_EQ(dest->ReadPixel(2, 0), Rgba(128, 128, 128, 255));
    // Unscaled: exact texels; nothing outside the rectangle is touched.
    auto target = CreatePixmap(4, 1);
    source->Blit(0, 0, 2, 1, target, 2, 0, 2, 1, 1);
    EXPECT_EQ(target->ReadPixel(2, 0), Rgba(0, 0, 0, 255));
    EXPECT_EQ(target->ReadPixel(3, 0), Rgba(255, 255, 255, 255));
    EXPECT_EQ(target->ReadPixel(1, 0), 0u);
    // Negative offsets drop what lies before column 0.
    auto shifted = CreatePixmap(2, 1);
    // Source column 0 falls on -1 and is lost, so column 0 gets the white texel. The rectangle
    // ends there, which leaves column 1 unwritten.
    source->Blit(0, 0, 2, 1, shifted, -1, 0, 2, 1, 1);
    EXPECT_EQ(shifted->ReadPixel(0, 0), Rgba(255, 255, 255, 255));
    EXPECT_EQ(shifted->ReadPixel(1, 0), 0u);
    auto late = CreatePixmap(2, 1);
    // The missing source column -1 leaves column 0 as it was instead of repeating the edge texel.
    source->Blit(-1, 0, 2, 1, late, 0, 0, 2, 1, 1);
    EXPECT_EQ(late->ReadPixel(0, 0), 0u);
    EXPECT_EQ(late->ReadPixel(1, 0), Rgba(0, 0, 0, 255));
    // Nothing happens outside the images or from block formats.
    auto untouched = CreatePixmap(2, 1);
    source->Blit(2, 0, 1, 1, untouched, 0, 0, 1, 1, 1);
    source->Blit(0, 0, 1, 1, untouched, 2, 0, 1, 1, 1);
    // The right edge is -2147483648 + 2147483647 = -1, still left of the image. Arithmetic that
    // wrapped could place it inside.
    source->Blit(0, 0, 1, 1, untouched, -2147483647 - 1, 0, 2147483647, 1, 1);
    CreatePixmap(4, 4, 131)->Blit(0, 0, 4, 4, untouched, 0, 0, 2, 1, 1);
    // One comparison covers the four calls above: a write by any of them would leave a byte other
    // than zero.
    EXPECT_EQ(BytesOf(untouched), Bytes(8, 0));
}

TEST_F(PixmapTest, ResizeCopiesHalvesOrBlits)
{
    auto source = RandomPixmap(4, 4, 37, 3, true);
    auto same = source->Resize(4, 4, 1);
    ASSERT_NE(same, nullptr);
    // Even at an unchanged size the result owns another buffer, so editing it leaves the source
    // alone.
    EXPECT_NE(same->pixels, source->pixels);
    EXPECT_EQ(BytesOf(same), BytesOf(source));
    // Halving both sides takes the Downsample path with its alpha weights, and the bytes must
    // match a direct call.
    auto half = source->Resize(2, 2, 1);
    auto halved = CreatePixmap(2, 2);
    ASSERT_TRUE(source->Downsample(halved));
    EXPECT_EQ(BytesOf(half), BytesOf(halved));
    // 4 to 3 is no halving, so the result must equal a filtered Blit of the whole image.
    auto three = source->Resize(3, 3, 1);
    auto blitted = CreatePixmap(3, 3);
    source->Blit(0, 0, 4, 4, blitted, 0, 0, 3, 3, 1);
    EXPECT_EQ(BytesOf(three), BytesOf(blitted));
    // A zero side and a pixmap without pixels both give null.
    EXPECT_EQ(source->Resize(0, 3, 1), nullptr);
    EXPECT_EQ(std::make_shared<Pixmap>()->Resize(2, 2, 1), nullptr);
    // Block formats go through a conversion: BC7 has no encoder to come back with.
    EXPECT_EQ(CreatePixmap(8, 8, 145)->Resize(4, 4, 1), nullptr);
}

TEST_F(PixmapTest, GammaCurvesArePurePowers)
{
    auto p = PixmapOf(1, 1, 37, {64, 128, 255, 77});
    auto encoded = p->LinearTosRgb();
    ASSERT_NE(encoded, nullptr);
    // Works out the expected byte: scale to 0..1, raise to the power, scale back and round. For
    // 128 the exponent 2.2 gives about 55.98, so 56, and 0.45454544 gives 186.
    auto expect = [](int b, float e) { return std::uint8_t(Round(std::pow(float(b) * (1.0f / 255.0f), e) * 255.0f)); };
    // 0.45454544 is 1 / 2.2 as a float. 255 stands for 1, which every power leaves alone, and the
    // alpha of 77 is not curved.
    EXPECT_EQ(BytesOf(encoded), (Bytes{expect(64, 0.45454544f), expect(128, 0.45454544f), 255, 77}));
    auto decoded = p->sRgbToLinear();
    EXPECT_EQ(BytesOf(decoded), (Bytes{expect(64, 2.2f), expect(128, 2.2f), 255, 77}));
    EXPECT_EQ(CreatePixmap(4, 4, 137)->LinearTosRgb(), nullptr);
}

TEST_F(PixmapTest, GammaCurvesOfEveryFormatGiveWhatEachPixelsSampleGives)
{
    // Every 8-bit format (each byte of the 23 x 13 image meets every level), and float formats.
    const int formats[] = {9, 13, 16, 20, 23, 24, 30, 36, 37, 41, 44, 45, 50, 76, 97, 100};
    using Curve = std::shared_ptr<Pixmap> (Pixmap::*)();
    // Pairs each whole-image method with the function that curves a single sample, which serves as
    // its reference.
    const std::pair<Curve, Vec4 (*)(const Vec4&)> curves[] = {{&Pixmap::LinearTosRgb, &LinearTosRgb},
                                                              {&Pixmap::sRgbToLinear, &sRgbToLinear}};
    for (int format : formats)
        for (auto [curve, function] : curves)
        {
            SCOPED_TRACE("format " + std::to_string(format));
            auto source = CreatePixmap(23, 13, format);
            ASSERT_NE(source, nullptr);
            Bytes bytes(source->pixels->GetSize());
            // 37 is odd, so 256 steps in a row pass through all 256 byte values. Adding i / 256
            // shifts each further run so that it does not repeat the one before.
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 37 + i / 256);
            // Clearing the two top bits of each value's high byte removes the sign and the highest
            // exponent bit. No infinity or NaN can then appear, and no negative number whose power
            // would be NaN.
            if (format >= 76)
                for (std::size_t i = format == 100 ? 3 : 1; i < bytes.size(); i += format == 100 ? 4 : 2)
                    bytes[i] &= 0x3F; // finite halves and floats
            source->pixels->PokeMem(0, bytes.data(), bytes.size());
            auto mapped = (source.get()->*curve)();
            ASSERT_NE(mapped, nullptr);
            // The slow reference samples, curves and writes one pixel at a time. The bytes must
            // agree exactly, so a faster path may not round differently.
            auto expected = CreatePixmap(23, 13, format);
            for (int y = 0; y < 13; ++y)
                for (int x = 0; x < 23; ++x) expected->WritePixel(x, y, function(source->Sample(iVec2(x, y))));
            EXPECT_EQ(BytesOf(mapped), BytesOf(expected));
        }
}

TEST_F(PixmapTest, DownsampleOntoItsOwnBufferReadsThePixelsAsTheyWere)
{
    // 8 x 8 grey levels into 4 x 4 RGBA over the same 64 bytes: each output pixel lands on
    // source pixels that later outputs read.
    auto source = RandomPixmap(4, 4, 37, 5);
    // The 4 x 4 image of 4 byte pixels and the 8 x 8 image of single bytes both need 64 bytes, so
    // the new pixmap views the same buffer.
    source = CreatePixmap(8, 8, 9, source->pixels);
    ASSERT_NE(source, nullptr);
    auto copy = CreatePixmap(8, 8, 9, CreateBuffer(64));
    source->pixels->CopyTo(0, copy->pixels, 0, 64);
    auto apart = CreatePixmap(4, 4, 37);
    // The reference result comes from separate buffers and has to be taken from the copy, since
    // the call on the shared buffer destroys its source.
    ASSERT_TRUE(copy->Downsample(apart));
    auto onto = CreatePixmap(4, 4, 37, source->pixels);
    // Output (0, 0) fills bytes 0 to 3, which are also source columns 0 to 3 of row 0. Output (1,
    // 0) still needs columns 2 and 3, so writing straight away would spoil it.
    ASSERT_TRUE(source->Downsample(onto));
    EXPECT_EQ(BytesOf(onto), BytesOf(apart));
    // The same arguments produce the same random bytes again, which shows that the separate
    // Downsample left its source unchanged.
    EXPECT_EQ(BytesOf(copy), BytesOf(RandomPixmap(4, 4, 37, 5)));
}

TEST_F(PixmapTest, ReconstructNormalZRebuildsBlue)
{
    auto p = PixmapOf(2, 1, 37, {128, 128, 0, 0, 255, 128, 9, 9});
    ASSERT_TRUE(p->ReconstructNormalZ());
    // Red and green at 128 are almost zero as vector parts, so z takes nearly the full length and
    // blue becomes 255. The old blue is ignored and alpha is set to 255.
    EXPECT_EQ(p->ReadPixel(0, 0), Rgba(128, 128, 255, 255));
    // With x at its limit nothing is left for z, and zero is stored as the middle value 128.
    EXPECT_EQ(p->ReadPixel(1, 0), Rgba(255, 128, 128, 255));
    EXPECT_FALSE(CreatePixmap(4, 4, 131)->ReconstructNormalZ());
}

TEST_F(PixmapTest, NormalMapsPointUpFromFlatHeightsAndTiltDownSlopes)
{
    auto flat = PixmapOf(2, 2, 9, {50, 50, 50, 50});
    auto n = flat->BuildNormalMap(1.0f, 23, nullptr);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->format, 23);
    // Equal heights have no slope anywhere, so all four pixels, edges included, get the same
    // colour.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(n->ReadPixel(i % 2, i / 2), Rgba(127, 254, 127, 255));
    // A ramp rising along x: the normal leans towards -x, and the tangent climbs.
    auto ramp = PixmapOf(3, 1, 9, {0, 255, 255});
    auto tilted = ramp->BuildNormalMap(1.0f, 37, nullptr);
    ASSERT_NE(tilted, nullptr);
    std::uint32_t c = tilted->ReadPixel(0, 0);
    EXPECT_LT(Red(c), 127);
    EXPECT_GT(Green(c), 127);
    // The blue byte is read as signed, so a value above 127 would count as negative.
    EXPECT_GT(int(std::int8_t(Blue(c))), 0);
    // Doubling the strength changes nothing on flat heights. The two-channel format has no blue,
    // which reads back as 0 with alpha 255.
    auto rg = flat->BuildNormalMap(2.0f, 16, CreatePixmap(2, 2, 16));
    ASSERT_NE(rg, nullptr);
    EXPECT_EQ(rg->ReadPixel(1, 1), Rgba(127, 254, 0, 255));
    // Null answers an unsupported output format, a source that is not a height format, and a
    // destination of another size.
    EXPECT_EQ(flat->BuildNormalMap(1.0f, 44, nullptr), nullptr);
    EXPECT_EQ(CreatePixmap(2, 2)->BuildNormalMap(1.0f, 23, nullptr), nullptr);
    EXPECT_EQ(flat->BuildNormalMap(1.0f, 23, CreatePixmap(3, 2, 23)), nullptr);
    // Half-float heights are read as their values.
    auto halves = CreatePixmap(3, 1, 76);
    // Pixel 0 keeps height 0, so the heights are 0, 1, 1. These equal the byte ramp 0, 255, 255
    // once scaled, and the colour must be the same.
    halves->WritePixel(1, 0, Vec4(1.0f));
    halves->WritePixel(2, 0, Vec4(1.0f));
    EXPECT_EQ(halves->BuildNormalMap(1.0f, 37, nullptr)->ReadPixel(0, 0), c);
}

TEST_F(PixmapTest, ColorizeMultipliesEachChannel)
{
    auto p = PixmapOf(1, 1, 30, {100, 100, 100});
    // The factors follow red, green, blue although this format stores blue first: 100 * 0.5 = 50,
    // 100 * 2 = 200, 100 * 1 = 100.
    EXPECT_TRUE(p->ApplyFilter("Colorize", {{"color", {0.5, 2.0, 1.0, 1.0}}}));
    EXPECT_EQ(p->ReadPixel(0, 0), Rgba(50, 200, 100, 255));
    // Bad input gives false and no exception: an unknown filter name, three factors instead of
    // four, a factor that is no number, parameters that are no object, and a single-channel
    // format.
    EXPECT_FALSE(p->ApplyFilter("Blur", {{"color", {1, 1, 1, 1}}}));
    EXPECT_FALSE(p->ApplyFilter("Colorize", {{"color", {1, 1, 1}}}));
    EXPECT_FALSE(p->ApplyFilter("Colorize", {{"color", {1, "x", 1, 1}}}));
    EXPECT_FALSE(p->ApplyFilter("Colorize", nlohmann::json::array()));
    EXPECT_FALSE(CreatePixmap(1, 1, 9)->ApplyFilter("Colorize", {{"color", {1, 1, 1, 1}}}));
}
