// The direct buffer routes of 8-bit RGBA images give the bytes of the pixel-by-pixel routes.
#include <optional>

#include "Graphics/PixelKernels.h"
#include "Graphics/PixmapTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    struct ResizeCase
    {
        iVec2 from, to;
        int filter;
    };

    // Runs the operation twice, first on the default route and then with a PixelByPixel alive, and
    // compares the bytes. The operation has to build or reset whatever it changes, or the second
    // run would start from the result of the first.
    template <class F> void ExpectSameBothWays(F operation, const std::string& what)
    {
        Bytes direct = operation();
        Bytes reference;
        {
            // Lives only in this inner block, so the slow route ends before the comparison and
            // before the next case.
            PixelByPixel slow;
            reference = operation();
        }
        // The loop below indexes both buffers by the size of the first, so the sizes must agree. A
        // failed ASSERT leaves only this function; the calling test goes on to its next case.
        ASSERT_EQ(direct.size(), reference.size()) << what;
        std::size_t differing = 0;
        while (differing < direct.size() && direct[differing] == reference[differing]) ++differing;
        // The loop stops at the first mismatch, or at the size when there is none. With four bytes
        // a pixel, byte 13 is channel 1 of pixel 3.
        EXPECT_EQ(differing, direct.size()) << what << ": first difference at byte " << differing;
    }
}

namespace
{
    // The kernels' SSE2 forms while it lives (the AVX2 ones run by default where there is AVX2).
    struct Sse2Kernels
    {
        Sse2Kernels() { AllowAvx2Kernels(false); }
        // Switches AVX2 on outright instead of restoring an earlier setting, so when two of these
        // overlap, the end of the first one already undoes the other.
        ~Sse2Kernels() { AllowAvx2Kernels(true); }
    };
}

TEST_F(PixmapTest, DirectResizesEqualThePixelByPixelOnes)
{
    // Growing and shrinking, one-pixel-high and one-pixel-wide images, growing across while
    // shrinking down, ratios close to one, exact halves and an unchanged size.
    const ResizeCase cases[] = {
        {{37, 23}, {64, 40}, 1}, {{37, 23}, {64, 40}, 0}, {{64, 64}, {17, 9}, 1}, {{64, 64}, {17, 9}, 0},
        {{5, 1}, {13, 1}, 1},    {{1, 7}, {1, 3}, 1},     {{3, 3}, {100, 2}, 1},  {{256, 128}, {255, 129}, 1},
        {{40, 30}, {20, 15}, 1}, {{2, 2}, {1, 1}, 1},    {{16, 16}, {16, 16}, 1},
    };
    // Goes up with each case, and its parity picks the last argument of RandomPixmap. With 11
    // cases a format, a case changes parity from one format to the next: the first one gets seeds
    // 2, 13 and 24.
    unsigned seed = 1;
    for (int format : {37, 44, 41})
        for (const auto& c : cases)
        {
            ++seed;
            auto source = RandomPixmap(c.from.x, c.from.y, format, seed, seed % 2 == 0);
            ExpectSameBothWays([&] { return BytesOf(source->Resize(c.to.x, c.to.y, c.filter)); },
                               "format " + std::to_string(format) + " " + std::to_string(c.from.x) + "x" +
                                   std::to_string(c.from.y) + " to " + std::to_string(c.to.x) + "x" + std::to_string(c.to.y));
        }
}

TEST_F(PixmapTest, DirectBlitsEqualThePixelByPixelOnesAlsoWhenClipped)
{
    auto source = RandomPixmap(30, 20, 37, 11);
    struct BlitCase
    {
        int x, y, w, h, dx, dy, dw, dh, filter;
    };
    // Rectangles that leave the 30x20 source, the 24x24 destination or both, on either side. The
    // last one starts 20 pixels before the destination and ends 16 beyond it, so the clipping must
    // keep the scale of the full rectangle.
    const BlitCase cases[] = {
        {0, 0, 30, 20, 0, 0, 25, 25, 1},  {5, 3, 10, 10, 2, 2, 10, 10, 1}, {-4, -2, 12, 9, 3, -5, 20, 30, 1},
        {10, 5, 40, 40, -7, 4, 33, 12, 0}, {25, 15, 20, 20, 20, 20, 9, 9, 1}, {-10, 0, 15, 20, -3, 0, 15, 20, 1},
        {0, 0, 30, 20, -20, -20, 60, 60, 1},
    };
    for (const auto& c : cases)
        ExpectSameBothWays(
            [&] {
                // Made anew in each run with the same seed, because the blit writes into it. The
                // comparison therefore also covers the pixels that the blit must leave alone.
                auto dest = RandomPixmap(24, 24, 37, 5);
                source->Blit(c.x, c.y, c.w, c.h, dest, c.dx, c.dy, c.dw, c.dh, c.filter);
                return BytesOf(dest);
            },
            "blit " + std::to_string(c.x) + "," + std::to_string(c.y) + " into " + std::to_string(c.dx) + "," + std::to_string(c.dy));
}

TEST_F(PixmapTest, DirectMipChainsEqualThePixelByPixelOnes)
{
    const iVec2 sizes[] = {{64, 64}, {128, 16}, {1, 32}, {32, 1}, {2, 2}};
    unsigned seed = 40;
    for (bool sse2 : {false, true})
    for (int format : {37, 44, 38, 42})
        for (auto size : sizes)
        {
            auto source = RandomPixmap(size.x, size.y, format, ++seed, true);
            // The optional makes the switch conditional and still ends it with each pass of the
            // loop, so the next source starts on the default kernels.
            std::optional<Sse2Kernels> forms;
            if (sse2) forms.emplace();
            ExpectSameBothWays(
                [&] {
                    Bytes all;
                    // The levels are joined in order, so a missing or extra level shows as a
                    // difference in size, and a reported byte is an offset into the whole chain.
                    for (auto& level : source->BuildMipchain())
                    {
                        auto b = BytesOf(level);
                        all.insert(all.end(), b.begin(), b.end());
                    }
                    return all;
                },
                "format " + std::to_string(format) + " " + std::to_string(size.x) + "x" + std::to_string(size.y));
        }
}

TEST_F(PixmapTest, TheAlphaWeightedAverageRoundsAsInFloatsForEveryAlphaSum)
{
    // Every alpha sum from 0 to 1020 (the ends take plain averages) with colours that give the
    // largest weighted sums.
    Bytes bytes;
    for (int A = 0; A <= 1020; ++A)
    {
        // Fills the four alphas one after another up to 255 each: a sum of 600 becomes 255, 255,
        // 90 and 0.
        int a[4] = {std::min(A, 255), std::min(std::max(A - 255, 0), 255), std::min(std::max(A - 510, 0), 255),
                    std::max(A - 765, 0)};
        for (int k = 0; k < 4; ++k)
            for (std::uint8_t b : {std::uint8_t(255 - k), std::uint8_t(k * 60), std::uint8_t(A % 256), std::uint8_t(a[k])})
                bytes.push_back(b);
    }
    // 1021 blocks of 2x2 laid out as a 2042 x 2 image.
    Bytes image(bytes.size());
    for (std::size_t block = 0; block < 1021; ++block)
        for (int k = 0; k < 4; ++k)
        {
            // The four pixels go round the block: top left, top right, bottom right, bottom left.
            static const int xs[4] = {0, 1, 1, 0}, ys[4] = {0, 0, 1, 1};
            std::size_t at = (std::size_t(ys[k]) * 2042 + block * 2 + std::size_t(xs[k])) * 4;
            std::copy_n(bytes.begin() + std::ptrdiff_t((block * 4 + std::size_t(k)) * 4), 4, image.begin() + std::ptrdiff_t(at));
        }
    auto source = PixmapOf(2042, 2, 37, image);
    // Exactly half the size both ways, so each result pixel comes from one block and so from one
    // alpha sum.
    ExpectSameBothWays([&] { return BytesOf(source->Resize(1021, 1, 1)); }, "alpha sums");
    Sse2Kernels sse2;
    ExpectSameBothWays([&] { return BytesOf(source->Resize(1021, 1, 1)); }, "alpha sums, SSE2");
}

TEST_F(PixmapTest, TheAlphaWeightedAverageRoundsHalfUpAtEveryBoundary)
{
    // For every alpha sum A, colours whose weighted sum W lies at, or one step either side of,
    // each point where W / A rounds to the next value (W / A + 1/2 an integer) and each whole
    // W / A. Each 2x2 block is one case; the answer is the exact rounding (2W + A) / 2A, and
    // the alpha (A + 2) / 4.
    struct Block
    {
        std::uint8_t pixel[4][4];
        int expected[4];
    };
    std::vector<Block> blocks;
    // Starts at 1 because the expected value divides by A.
    for (int A = 1; A <= 1020; ++A)
    {
        // The last alpha 1 where the sum allows it, so that every weighted sum can be reached.
        int a[4];
        // Up to 766, which is 3 * 255 + 1, one unit is held back for the last pixel. A sum of 300
        // gives 255, 44, 0 and 1; a sum of 800 gives 255, 255, 255 and 35.
        int rest = A <= 766 ? A - 1 : A;
        for (int k = 0; k < 3; ++k) rest -= a[k] = std::min(rest, 255);
        a[3] = A <= 766 ? 1 : rest;
        for (int n = 0; n <= 255; ++n)
        {
            // For A = 3 and n = 2 this is 4: 4 / 3 rounds to 1, while the next sum, 5 / 3, rounds
            // to 2.
            const int half = n * A - (A + 1) / 2; // the largest W below the point, or at it for an even A
            for (int want : {half - 1, half, half + 1, half + 2, n * A - 1, n * A, n * A + 1})
            {
                if (want < 0 || want > 255 * A) continue;
                int c[4] = {}, left = want;
                // Each pixel in turn takes the largest colour that still fits, and an alpha of 1
                // at the end takes up the remainder. With alphas 255, 44, 0, 1 and a wanted sum of
                // 599, the colours are 2, 2, 0 and 1: 510 + 88 + 1. The test for a zero alpha also
                // prevents a division by zero.
                for (int k = 0; k < 4; ++k)
                    if (a[k] > 0) left -= a[k] * (c[k] = std::min(255, left / a[k]));
                if (left != 0) continue; // not reachable with these alphas
                Block b{};
                int sums[4] = {};
                for (int k = 0; k < 4; ++k)
                {
                    // Only the first channel is steered to the wanted sum W. The second is its
                    // mirror, with the sum 255 * A - W, so it lies just as near a boundary from
                    // the other side.
                    const std::uint8_t channel[4] = {std::uint8_t(c[k]), std::uint8_t(255 - c[k]), std::uint8_t(c[k] / 2),
                                                     std::uint8_t(a[k])};
                    for (int ch = 0; ch < 4; ++ch) sums[ch] += b.pixel[k][ch] = channel[ch];
                }
                int weighted[3] = {};
                for (int k = 0; k < 4; ++k)
                    for (int ch = 0; ch < 3; ++ch) weighted[ch] += b.pixel[k][ch] * b.pixel[k][3];
                // At 1020 every alpha is 255, so W is 255 times the plain sum and both formulas
                // give the same value. For A = 3 and W = 5 the other one gives (10 + 3) / 6 = 2.
                for (int ch = 0; ch < 3; ++ch)
                    b.expected[ch] = A == 1020 ? (sums[ch] + 2) / 4 : (2 * weighted[ch] + A) / (2 * A);
                b.expected[3] = (A + 2) / 4;
                blocks.push_back(b);
            }
        }
    }
    ASSERT_GT(blocks.size(), 1000000u);
    // 1024 blocks a row pair.
    const int across = 1024, rows = int((blocks.size() + across - 1) / across);
    // The last row pair may not be full; its spare blocks stay opaque white and are not checked.
    Bytes image(std::size_t(across) * 2 * std::size_t(rows) * 2 * 4, 255);
    for (std::size_t i = 0; i < blocks.size(); ++i)
    {
        // Block 1025 is the second one in the second row pair, with its top left pixel at 2, 2.
        const std::size_t x = i % across * 2, y = i / across * 2;
        static const int xs[4] = {0, 1, 1, 0}, ys[4] = {0, 0, 1, 1};
        for (int k = 0; k < 4; ++k)
            std::copy_n(blocks[i].pixel[k], 4, image.begin() + std::ptrdiff_t(((y + ys[k]) * across * 2 + x + xs[k]) * 4));
    }
    auto source = PixmapOf(across * 2, rows * 2, 37, image);
    for (bool sse2 : {false, true})
    {
        std::optional<Sse2Kernels> forms;
        if (sse2) forms.emplace();
        const Bytes half = BytesOf(source->Resize(across, rows, 1));
        std::size_t wrong = 0;
        // Result pixel i belongs to block i, since the result is as wide as the blocks are across.
        // Every mismatch is counted but only the first five are printed.
        for (std::size_t i = 0; i < blocks.size(); ++i)
            for (int ch = 0; ch < 4; ++ch)
                if (half[i * 4 + std::size_t(ch)] != blocks[i].expected[ch] && ++wrong <= 5)
                    ADD_FAILURE() << (sse2 ? "SSE2: " : "") << "block " << i << " channel " << ch << ": "
                                  << int(half[i * 4 + std::size_t(ch)]) << ", not " << blocks[i].expected[ch];
        EXPECT_EQ(wrong, 0u);
    }
}

namespace
{
    // Reads every pixel as opaque white: an operation must use this ReadPixel, not the bytes.
    class WhitePixmap : public Pixmap
    {
    public:
        std::uint32_t ReadPixel(int, int) override { return 0xFFFFFFFFu; }
    };
}

TEST_F(PixmapTest, ASubclassThatReadsItsOwnWayKeepsThePixelByPixelRoute)
{
    auto white = std::make_shared<WhitePixmap>();
    white->Adopt(*CreatePixmap(4, 4));
    auto half = CreatePixmap(2, 2);
    ASSERT_TRUE(white->Downsample(half));
    EXPECT_EQ(BytesOf(half), Bytes(16, 255));
    auto resized = white->Resize(3, 3, 1);
    EXPECT_EQ(BytesOf(resized), Bytes(36, 255));
}

TEST_F(PixmapTest, TheRedBlueSwapIsTheSameAsReadingAndWritingEachPixel)
{
    // Multiples of four and counts that leave a remainder, so that both whole vectors and
    // left-over pixels are swapped.
    for (int pixels : {1, 3, 4, 5, 64, 1001})
    {
        auto rgba = RandomPixmap(pixels, 1, 37, unsigned(pixels));
        auto bgra = CreatePixmap(pixels, 1, 44);
        for (int x = 0; x < pixels; ++x) bgra->WritePixel(x, 0, rgba->ReadPixel(x, 0));
        Bytes swapped(std::size_t(pixels) * 4);
        SwapRedBlue8(rgba->pixels->Data(), swapped.data(), std::size_t(pixels));
        EXPECT_EQ(swapped, BytesOf(bgra)) << pixels;
        // And back, in place.
        auto back = CreatePixmap(pixels, 1, 37);
        for (int x = 0; x < pixels; ++x) back->WritePixel(x, 0, bgra->ReadPixel(x, 0));
        // Source and destination are the same buffer here, so the kernel must not overwrite a
        // pixel before reading it. A second swap undoes the first, hence the comparison with the
        // original below.
        SwapRedBlue8(swapped.data(), swapped.data(), std::size_t(pixels));
        EXPECT_EQ(swapped, BytesOf(back)) << pixels;
        EXPECT_EQ(swapped, BytesOf(rgba)) << pixels;
    }
}

TEST_F(PixmapTest, AShrunkenBufferIsAnErrorOnEveryRoute)
{
    for (bool direct : {true, false})
    {
        // A pointer lets the slow route last for the whole pass, yet only in the second one.
        std::unique_ptr<PixelByPixel> slow;
        if (!direct) slow = std::make_unique<PixelByPixel>();
        auto p = RandomPixmap(8, 8, 37, 9);
        // The image still claims 8x8 pixels, 256 bytes, but now holds 10. Each route has to notice
        // this and throw instead of reading past the end.
        p->pixels->Resize(10);
        EXPECT_THROW(p->Resize(5, 5, 1), std::runtime_error);
        EXPECT_THROW(p->BuildMipchain(), std::runtime_error);
        auto dest = CreatePixmap(8, 8);
        // Here the source is whole and the destination is empty, which tests the check on the
        // writing side.
        dest->pixels->Resize(0);
        EXPECT_THROW(RandomPixmap(8, 8, 37, 9)->Blit(0, 0, 8, 8, dest, 0, 0, 8, 8, 1), std::runtime_error);
    }
}

TEST_F(PixmapTest, TheResizeKernelGivesTheBytesOfTheBilinearBlitKernel)
{
    // Sizes up and down, thin, and ratios whose taps land on texel centres and edges; the SSE2
    // forms of the kernels below, the default ones in the other tests.
    Sse2Kernels sse2;
    std::mt19937 sizes(3);
    for (int n = 0; n < 60; ++n)
    {
        iVec2 from(1 + int(sizes() % 97), 1 + int(sizes() % 61)), to(1 + int(sizes() % 130), 1 + int(sizes() % 90));
        if (n % 5 == 0) to = iVec2(from.x * 3, from.y); // an exact magnification across
        auto source = RandomPixmap(from.x, from.y, 37, 100 + unsigned(n), n % 2 == 0);
        // The 7s make a byte that the resize kernel never writes stand out, as the blit's buffer
        // starts with zeros.
        Bytes viaBlit(std::size_t(to.x) * std::size_t(to.y) * 4), viaResize(viaBlit.size(), 7);
        BlitRect r;
        r.w = from.x, r.h = from.y, r.dw = to.x, r.dh = to.y;
        BlitRgba8(source->pixels->Data(), from, viaBlit.data(), to, r);
        ResizeRgba8(source->pixels->Data(), from, viaResize.data(), to);
        EXPECT_EQ(viaResize, viaBlit) << from.x << "x" << from.y << " to " << to.x << "x" << to.y;
    }
}

TEST_F(PixmapTest, TheSse2FormsOfTheKernelsGiveTheBytesOfTheDefaultOnes)
{
    const iVec2 sizes[] = {{64, 64}, {38, 6}, {2042, 2}, {10, 1}, {3, 1}};
    unsigned seed = 70;
    for (auto size : sizes)
    {
        ++seed;
        auto source = RandomPixmap(size.x, size.y, 37, seed, seed % 2 == 0);
        // The kernels are chosen when this is called, not when it is defined, so the same lambda
        // serves for both forms.
        auto both = [&] {
            Bytes all;
            for (auto& level : source->BuildMipchain())
            {
                auto b = BytesOf(level);
                all.insert(all.end(), b.begin(), b.end());
            }
            auto r = BytesOf(source->Resize(size.x * 3 / 2 + 1, size.y + 3, 1));
            all.insert(all.end(), r.begin(), r.end());
            return all;
        };
        Bytes fast = both();
        // Must come after the first call, which needs the default kernels, and stay alive during
        // the second.
        Sse2Kernels sse2;
        EXPECT_EQ(both(), fast) << size.x << "x" << size.y;
    }
}
