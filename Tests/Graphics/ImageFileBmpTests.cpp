// The BMP reader: files of every header, depth and compression, written byte by byte and by
// ImageMagick and Pillow, against the pixels they were made from and against Pillow's decoding;
// truncated and forged files fail with a reason.
#include <array>
#include <bit>
#include <functional>

#include "Graphics/Codecs/ImageFileDirect.h"
#include "Graphics/ImageFileOutsideSupport.h"
#include "Graphics/PixmapTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;
using Codecs::DecodedImage;
using Codecs::DirectResult;

namespace
{
    // Low byte first, the byte order of BMP files on any machine. The cast keeps the lowest 8
    // bits, so higher bits of the value are dropped without notice.
    void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) { b.push_back(std::uint8_t(v)), b.push_back(std::uint8_t(v >> 8)); }
    void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }

    // 13 is no multiple of 2, 4 or 8, so paletted rows of fewer than 8 bits end inside a byte, and
    // rows need padding at most depths: at 24 bits, 39 bytes of pixels in 40. Unequal sides also
    // reveal swapped axes.
    constexpr int W = 13, H = 7;

    // The colour every case paints at (x, y), and the palette the paletted ones use.
    std::array<std::uint8_t, 4> Colour(int x, int y)
    {
        // Each channel has its own slopes, so swapped channels or flipped rows change the result.
        // Values past 255 wrap by the cast: at (12, 6) red is 228 + 42 = 270, stored as 14, and
        // alpha is 258, stored as 2.
        return {std::uint8_t(x * 19 + y * 7), std::uint8_t(255 - x * 11), std::uint8_t(y * 36 + 5), std::uint8_t(x * 20 + y * 3)};
    }
    // Wraps modulo 256 like Colour. Entry 0 is (1, 7, 255) and not black, so a pixel of index 0
    // can be told from one that was never filled.
    std::array<std::uint8_t, 3> PaletteEntry(int i) { return {std::uint8_t(i * 37 + 1), std::uint8_t(i * 91 + 7), std::uint8_t(255 - i * 13)}; }
    // Stays within the depth: at (12, 6) the sum is 66, which is 2 at 4 bits and 66 at 8 bits. The
    // case with 40 used entries depends on this, as some of its indices lie past the palette.
    int Index(int x, int y, int bits) { return (x * 3 + y * 5) % (1 << bits); }

    // Describes one test file; Write builds its bytes and Expected its pixels from the same
    // description. The cases fill it by position, as in {40, 8, 0, {}, true}, so the order of the
    // fields must not change.
    struct Bmp
    {
        int header = 40;         // 12: OS/2 1.x; 16 to 64 but 40, 52, 56: OS/2 2.x
        int bits = 24;
        std::uint32_t compression = 0;
        // In the order red, green, blue, alpha, the channel order of Colour. A mask of 0 means
        // that the file has no such channel.
        std::array<std::uint32_t, 4> masks{}; // with compression 3 or 6
        bool topdown = false;
        std::uint32_t used = 0;  // palette entries, 0 for all
        std::vector<std::uint8_t> rle; // the pixel data of RLE files
    };

    // Field value of a channel under a mask, from an 8-bit value.
    std::uint32_t Field(std::uint8_t value, std::uint32_t mask)
    {
        // Needed before the shift: a mask of 0 has 32 trailing zeros, and shifting a 32-bit value
        // by 32 is undefined.
        if (!mask) return 0;
        const int shift = std::countr_zero(mask);
        const std::uint64_t top = mask >> shift;
        // Scales 0..255 to 0..top with rounding: 128 in a 5-bit field is (128 * 31 + 127) / 255 =
        // 16. The product is taken in 64 bits, so it cannot overflow however wide the mask is.
        return std::uint32_t(((value * top + 127) / 255) << shift);
    }

    // The pixel data is built first because the file header states the total size. The file then
    // follows in its fixed order: file header, information header, masks if they stand apart,
    // palette, pixels.
    std::vector<std::uint8_t> Write(const Bmp& s)
    {
        const bool paletted = s.bits <= 8;
        // Files past 8 bits may carry a palette too (for displays of 256 colours).
        const int entries = s.used ? int(s.used) : paletted ? 1 << s.bits : 0;
        // The 12-byte header goes with palette entries of three bytes; the others have a fourth,
        // unused one.
        const int entrybytes = s.header == 12 ? 3 : 4;
        // Headers of 52 bytes and more have room for the masks inside. For shorter ones they
        // follow the header, three for compression 3 and four for compression 6, and push the
        // palette and the pixels back by 12 or 16 bytes.
        const bool maskafter = (s.compression == 3 || s.compression == 6) && s.header < 52;
        const int maskbytes = maskafter ? (s.compression == 6 ? 16 : 12) : 0;
        std::vector<std::uint8_t> pixels;
        // Rows are padded to whole groups of 4 bytes: at 1 bit (13 + 31) / 32 = 1 group, at 24
        // bits (312 + 31) / 32 = 10 groups or 40 bytes.
        const std::uint32_t stride = ((W * s.bits + 31) / 32) * 4;
        if (!s.rle.empty())
            pixels = s.rle;
        else
            for (int r = 0; r < H; ++r)
            {
                // Unless the file is top-down its first row is the lowest of the picture: r = 0
                // writes y = 6.
                const int y = s.topdown ? r : H - 1 - r;
                std::vector<std::uint8_t> row(stride, 0);
                for (int x = 0; x < W; ++x)
                {
                    const auto c = Colour(x, y);
                    if (paletted)
                    {
                        // Pixels fill a byte from its high bits down. At 4 bits, x = 0 is shifted
                        // by 4 and x = 1 by 0, so the left pixel gets the upper half.
                        const int bit = x * s.bits;
                        row[std::size_t(bit / 8)] |= std::uint8_t(Index(x, y, s.bits) << (8 - s.bits - bit % 8));
                    }
                    else if (s.bits == 24)
                        row[std::size_t(3 * x)] = c[2], row[std::size_t(3 * x + 1)] = c[1], row[std::size_t(3 * x + 2)] = c[0];
                    else
                    {
                        // The pixel is put together as a number first, since masks are defined on
                        // the number and not on the bytes. In plain 32-bit files the spare byte is
                        // set to a value other than 0 and 255, so a reader that took it for alpha
                        // would be caught.
                        std::uint32_t v = 0;
                        if (s.compression == 3 || s.compression == 6)
                            for (int k = 0; k < 4; ++k) v |= Field(c[std::size_t(k)], s.masks[std::size_t(k)]);
                        else if (s.bits == 16)
                            v = Field(c[0], 0x7C00) | Field(c[1], 0x3E0) | Field(c[2], 0x1F);
                        else
                            v = Field(c[0], 0xFF0000) | Field(c[1], 0xFF00) | Field(c[2], 0xFF) | 0x5A000000; // the unused byte
                        // Lowest byte first, so a mask of 0xFF names the first byte of the pixel
                        // in the file.
                        for (int k = 0; k < s.bits / 8; ++k) row[std::size_t(x * s.bits / 8 + k)] = std::uint8_t(v >> (8 * k));
                    }
                }
                pixels.insert(pixels.end(), row.begin(), row.end());
            }
        // For the plain 24-bit case this is 14 + 40 = 54; with a full palette at 8 bits, 54 + 4 *
        // 256 = 1078.
        const std::uint32_t offset = std::uint32_t(14 + s.header + maskbytes + entries * entrybytes);
        std::vector<std::uint8_t> f = {'B', 'M'};
        Put32(f, offset + std::uint32_t(pixels.size()));
        Put32(f, 0);
        Put32(f, offset);
        Put32(f, std::uint32_t(s.header));
        if (s.header == 12)
        {
            // The oldest header has 16-bit sizes and nothing after the depth: no compression, no
            // count of used colours, no way to mark a file as top-down.
            Put16(f, W), Put16(f, H), Put16(f, 1), Put16(f, std::uint32_t(s.bits));
        }
        else
        {
            // A negative height marks a top-down file; the cast stores it in two's complement.
            // From here on a field is written only if the header's length reaches it, so the
            // 16-byte form ends with the depth and the reader has to assume the rest.
            Put32(f, W), Put32(f, s.topdown ? std::uint32_t(-H) : std::uint32_t(H)), Put16(f, 1), Put16(f, std::uint32_t(s.bits));
            if (s.header >= 20) Put32(f, s.compression);
            if (s.header >= 24) Put32(f, std::uint32_t(pixels.size()));
            if (s.header >= 32) Put32(f, 2835), Put32(f, 2835);
            if (s.header >= 36) Put32(f, s.used);
            if (s.header >= 40) Put32(f, 0);
            // The 64-byte header is long enough but is OS/2's, where these bytes are not colour
            // masks, so it is left out.
            if (s.header >= 52 && s.header != 64)
                for (int k = 0; k < (s.header >= 56 ? 4 : 3); ++k) Put32(f, s.compression == 3 || s.compression == 6 ? s.masks[std::size_t(k)] : 0);
            if (s.header >= 108) Put32(f, 0x73524742); // "sRGB"
            // Fills the header with zeros up to its stated length; the palette or the pixels must
            // begin exactly there.
            f.resize(std::size_t(14 + s.header), 0);
        }
        if (maskafter)
            for (int k = 0; k < maskbytes / 4; ++k) Put32(f, s.masks[std::size_t(k)]);
        for (int i = 0; i < entries; ++i)
        {
            // Palette entries are stored blue first, like the pixels of 24-bit files.
            const auto p = PaletteEntry(i);
            f.push_back(p[2]), f.push_back(p[1]), f.push_back(p[0]);
            if (entrybytes == 4) f.push_back(0x77); // unused, not alpha
        }
        f.insert(f.end(), pixels.begin(), pixels.end());
        return f;
    }

    // What a file of the case shows, as RGBA8.
    Rgba8 Expected(const Bmp& s)
    {
        Rgba8 e{W, H, std::vector<std::uint8_t>(W * H * 4)};
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
            {
                std::uint8_t* o = e.bytes.data() + 4 * (y * W + x);
                const auto c = Colour(x, y);
                if (s.bits <= 8)
                {
                    // Indices past the palette are grey of their value.
                    const int i = Index(x, y, s.bits);
                    // With 40 used entries, (12, 6) has index 66 and is expected as grey 66; an
                    // index of 39 still takes its palette colour.
                    const auto p = s.used && i >= int(s.used) ? std::array<std::uint8_t, 3>{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)} : PaletteEntry(i);
                    o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = 255;
                }
                else
                {
                    o[0] = c[0], o[1] = c[1], o[2] = c[2];
                    // Alpha is expected only where a mask names it. In other files each pixel is
                    // opaque, whatever its spare bits hold.
                    o[3] = (s.compression == 3 || s.compression == 6) && s.masks[3] ? c[3] : 255;
                }
            }
        return e;
    }

    // Widened fields lose what their mask cannot hold: compare at the coarsest mask's step.
    int Tolerance(const Bmp& s)
    {
        // Palette colours and 24-bit pixels are stored in full bytes, so there the comparison is
        // exact.
        if (s.bits <= 8 || s.bits == 24) return 0;
        std::array<std::uint32_t, 4> masks = s.masks;
        if (s.compression != 3 && s.compression != 6) masks = s.bits == 16 ? std::array<std::uint32_t, 4>{0x7C00, 0x3E0, 0x1F, 0} : std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0};
        int tolerance = 1;
        for (auto m : masks)
            if (m) tolerance = std::max(tolerance, int(255 / (m >> std::countr_zero(m))) / 2 + 1);
        return tolerance;
    }

    // Folds the reader's result into a yes or no: any result other than Decoded counts as failure,
    // with the reason left for the caller to check.
    bool Decode(const std::vector<std::uint8_t>& file, DecodedImage& image, std::string& reason)
    {
        return Codecs::DecodeBmpDirect({file.data(), file.size()}, image, reason) == DirectResult::Decoded;
    }

    struct Case
    {
        const char* name;
        Bmp bmp;
        // False skips the comparison with Pillow for this case; the file is still checked against
        // its own expected pixels.
        bool pillow = true; // Pillow reads it
    };

    // The inner braces give header length, depth, compression, masks, top-down and used entries,
    // in that order; what is left out keeps its default. The truncation test goes through the same
    // list, so a new case is also cut to pieces there.
    std::vector<Case> Cases()
    {
        return {
            {"pal1", {40, 1}},
            {"pal2 (Windows CE)", {40, 2}, false},
            {"pal4", {40, 4}},
            {"pal8", {40, 8}},
            {"pal8 with 40 used entries", {40, 8, 0, {}, false, 40}},
            {"pal8 top-down", {40, 8, 0, {}, true}},
            {"pal8 OS/2 1.x", {12, 8}},
            {"pal4 OS/2 1.x", {12, 4}},
            {"pal8 OS/2 2.x, 64 bytes", {64, 8}},
            {"pal8 OS/2 2.x, 16 bytes", {16, 8}, false},
            {"pal8 OS/2 2.x, 24 bytes", {24, 8}, false},
            {"pal8 V4", {108, 8}},
            {"pal8 V5", {124, 8}},
            {"rgb16 5:5:5", {40, 16}},
            {"rgb16 5:6:5 bit fields", {40, 16, 3, {0xF800, 0x7E0, 0x1F, 0}}},
            {"rgb16 5:6:5 V5", {124, 16, 3, {0xF800, 0x7E0, 0x1F, 0}}},
            {"rgb16 4:4:4:4 V5 (alpha)", {124, 16, 3, {0xF00, 0xF0, 0xF, 0xF000}}, false},
            {"rgb16 2:3:1 bit fields", {40, 16, 3, {0x30, 0xE, 0x1, 0}}, false},
            {"rgb16 1:5:5:5 alpha bit fields", {40, 16, 6, {0x7C00, 0x3E0, 0x1F, 0x8000}}, false},
            {"rgb24", {40, 24}},
            {"rgb24 with a palette", {40, 24, 0, {}, false, 16}},
            {"rgb16 5:6:5 with a palette", {40, 16, 3, {0xF800, 0x7E0, 0x1F, 0}, false, 32}},
            {"rgb24 top-down V5", {124, 24, 0, {}, true}},
            {"rgb24 OS/2 1.x", {12, 24}},
            {"rgb32, fourth byte unused", {40, 32}},
            {"rgb32 V5, fourth byte unused", {124, 32}},
            {"rgb32 bit fields", {40, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0}}},
            {"rgb32 bit fields, other order", {40, 32, 3, {0xFF000000, 0xFF0000, 0xFF00, 0}}},
            {"rgba32 V5 bit fields", {124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}},
            {"rgba32 V4 bit fields, RGBA order", {108, 32, 3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}}},
            {"rgba32 V3 (56 bytes) bit fields", {56, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}, false},
            {"rgb32 10:10:10 bit fields", {40, 32, 3, {0x3FF00000, 0xFFC00, 0x3FF, 0}}, false},
            {"rgb32 10:10:10:2 V5", {124, 32, 3, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}}, false},
            {"rgba32 alpha bit fields", {40, 32, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}, false},
        };
    }
}

TEST(ImageFileBmp, EveryHeaderDepthAndMaskGivesItsPixelsAndPillowsDecoding)
{
    ScratchFolder folder;
    // Pillow is optional. Without it the test still runs and compares with the expected pixels
    // alone.
    const bool pillow = !PillowPython().empty();
    if (!pillow) std::printf("Pillow is missing: the BMP files are compared with their own pixels only\n");
    for (const auto& c : Cases())
    {
        SCOPED_TRACE(c.name);
        const auto file = Write(c.bmp);
        DecodedImage image;
        std::string reason;
        ASSERT_TRUE(Decode(file, image, reason)) << reason;
        EXPECT_EQ(image.format, 44);
        const Rgba8 ours = OursRgba8(image);
        // An empty text from Differs means agreement; otherwise it says what differs, and the
        // failure shows it.
        EXPECT_EQ(Differs(ours, Expected(c.bmp), Tolerance(c.bmp)), "");
        // The loader's own way reaches the same reader.
        DecodedImage loaded;
        // Compares whole pixel buffers, so the general entry point must give the very same bytes
        // and not merely similar colours.
        ASSERT_TRUE(Codecs::DecodeImageFile({file.data(), file.size()}, loaded));
        EXPECT_EQ(std::memcmp(loaded.pixels->Data(), image.pixels->Data(), image.pixels->GetSize()), 0);
        if (!pillow || !c.pillow) continue;
        WriteBytes(folder / "case.bmp", file);
        const Rgba8 theirs = PillowRgba8(folder / "case.bmp");
        // A width of 0 stands for a failed read. It is caught here so that it does not appear as a
        // difference in pixels.
        ASSERT_GT(theirs.width, 0) << "Pillow does not read it";
        EXPECT_EQ(Differs(ours, theirs), "");
    }
}

namespace
{
    // An 8 x 4 RLE image: its data and the palette indices it gives, top row first. Pillow
    // (9.4) reads a delta's bytes twice, ImageMagick lets runs past a row's end go on into the
    // next: files with deltas are compared with ImageMagick, the other with Pillow.
    struct Rle
    {
        const char* name;
        int bits;
        std::vector<std::uint8_t> data;
        std::array<std::array<int, 8>, 4> indices;
        // Decides which outside program checks the case: ImageMagick when true, Pillow when false.
        bool delta = true;
        // Its data ends before the last pixel: ImageMagick 6.9.11 since Debian's 12u17 update
        // refuses such files ("unexpected end-of-file").
        bool endsEarly = false;
    };

    // In this coding a pair is a count and a value. A count of 0 is an escape: 0 ends the row, 1
    // ends the image, 2 is followed by a step right and up, and 3 or more announces that many
    // pixels stored one by one. Data starts at the bottom row while the expected indices start at
    // the top one, so the two read in opposite order. Pixels that are stepped over or never
    // reached are expected as index 0.
    std::vector<Rle> RleCases()
    {
        return {
            // Bottom row: a run of 3, an absolute run of 4, a run of 1; then a delta of (2, 1)
            // over the rest of row 1 and into row 2, a run there; a full last row.
            {"RLE8 with runs, an absolute run and a delta",
             8,
             {3, 9, 0, 4, 1, 2, 3, 4, 1, 7, 0, 0, 0, 2, 2, 1, 4, 5, 0, 0, 8, 0, 0, 1},
             {{{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 5, 5, 5, 5, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {9, 9, 9, 1, 2, 3, 4, 7}}}},
            // A run longer than the row stops at its end; an odd absolute run is padded.
            {"RLE8 with an over-long run and an odd absolute run",
             8,
             {20, 3, 0, 0, 0, 3, 6, 7, 8, 0, 2, 6, 0, 0, 8, 1, 0, 0, 8, 2, 0, 1},
             {{{2, 2, 2, 2, 2, 2, 2, 2}, {1, 1, 1, 1, 1, 1, 1, 1}, {6, 7, 8, 6, 6, 0, 0, 0}, {3, 3, 3, 3, 3, 3, 3, 3}}},
             false},
            // Two-pixel runs alternate their nibbles; absolute runs hold two pixels a byte.
            {"RLE4 with runs, an absolute run and a delta",
             4,
             {4, 0x12, 0, 4, 0xAB, 0xC1, 0, 0, 0, 2, 3, 1, 4, 0xCD, 0, 0, 0, 4, 0x34, 0x56, 4, 0xEE, 0, 1},
             {{{3, 4, 5, 6, 14, 14, 14, 14}, {0, 0, 0, 12, 13, 12, 13, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 1, 2, 10, 11, 12, 1}}}},
            // Odd absolute runs of 5 and 3 pixels (3 and 2 bytes, padded to 4 and 2), an odd
            // run, an early end of line, a delta into the last row and an early end.
            {"RLE4 with odd absolute runs, an early end of line and of the image",
             4,
             {0, 5, 0x12, 0x34, 0x50, 0, 3, 0x67, 0, 0, 0, 3, 0x9A, 0xB0, 0, 0, 1, 0xF0, 0, 2, 2, 1, 2, 0xCD, 0, 1},
             {{{0, 0, 0, 12, 13, 0, 0, 0}, {15, 0, 0, 0, 0, 0, 0, 0}, {9, 10, 11, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 6}}},
             true,
             true},
        };
    }

    // Always the 40-byte header and 8 x 4 pixels, the size the tables above are made for; only the
    // depth, the palette and the data vary.
    std::vector<std::uint8_t> WriteRle(const Rle& r)
    {
        std::vector<std::uint8_t> f = {'B', 'M'};
        // The full palette is written, 256 or 16 entries, and the count of used colours stays 0,
        // which means just that. Pixels thus start at 54 + 1024 = 1078 or at 54 + 64 = 118.
        const int entries = 1 << r.bits;
        const std::uint32_t offset = std::uint32_t(14 + 40 + 4 * entries);
        Put32(f, offset + std::uint32_t(r.data.size())), Put32(f, 0), Put32(f, offset), Put32(f, 40);
        // Compression 1 is the 8-bit run-length form and 2 the 4-bit one; the depth has to match
        // it.
        Put32(f, 8), Put32(f, 4), Put16(f, 1), Put16(f, std::uint32_t(r.bits)), Put32(f, r.bits == 8 ? 1 : 2);
        // The length of the data is stated because it cannot be worked out from width and height
        // when rows are compressed.
        Put32(f, std::uint32_t(r.data.size())), Put32(f, 0), Put32(f, 0), Put32(f, 0), Put32(f, 0);
        for (int i = 0; i < entries; ++i)
        {
            const auto p = PaletteEntry(i);
            f.push_back(p[2]), f.push_back(p[1]), f.push_back(p[0]), f.push_back(0);
        }
        f.insert(f.end(), r.data.begin(), r.data.end());
        return f;
    }
}

// Every value of every field of unusual 16-bit masks (2:3:1, 4:4:4:4 with alpha, 1:5:5:5)
// widens to 8 bits as v * 255 / (2^n - 1), rounded.
TEST(ImageFileBmp, EveryFieldValueOfSixteenBitMasksWidensRounded)
{
    // Unlike the comparison within a tolerance above, this one is exact, so it would notice a
    // reader that widens by shifting instead of rounding.
    const std::array<std::uint32_t, 4> masksets[] = {{0x30, 0xE, 0x1, 0}, {0xF00, 0xF0, 0xF, 0xF000}, {0x7C00, 0x3E0, 0x1F, 0x8000}};
    for (const auto& masks : masksets)
    {
        SCOPED_TRACE(masks[0]);
        // One pixel per 16-bit value up to the masks' top bit, in rows of 256.
        const std::uint32_t all = masks[0] | masks[1] | masks[2] | masks[3];
        // The highest mask bit doubled gives the number of values: for 2:3:1 the masks join to
        // 0x3F, so 32 * 2 = 64 values in one row; for the others 0x8000 * 2 = 65536 in 256 rows.
        // The height is rounded up so that no value is lost.
        const int count = int(std::bit_floor(all)) * 2, width = 256, height = (count + width - 1) / width;
        std::vector<std::uint8_t> f = {'B', 'M'};
        const std::uint32_t offset = 14 + 124, size = std::uint32_t(width * height * 2);
        Put32(f, offset + size), Put32(f, 0), Put32(f, offset), Put32(f, 124);
        // The height is negative, so the first row in the file is the top row of the picture and
        // pixel i holds value i.
        Put32(f, std::uint32_t(width)), Put32(f, std::uint32_t(-height)), Put16(f, 1), Put16(f, 16), Put32(f, 3), Put32(f, size);
        Put32(f, 2835), Put32(f, 2835), Put32(f, 0), Put32(f, 0);
        for (auto m : masks) Put32(f, m);
        f.resize(offset, 0);
        // Fills the last row by starting over: with 64 values the row of 256 holds them four
        // times. The check below reads the first round only.
        for (int i = 0; i < width * height; ++i) Put16(f, std::uint32_t(i % count));
        DecodedImage image;
        std::string reason;
        ASSERT_TRUE(Decode(f, image, reason)) << reason;
        const Rgba8 ours = OursRgba8(image);
        // The expected widening in integers: half of top is added before the division. Field 16 of
        // 31 gives (4080 + 15) / 31 = 132. A missing mask gives 255, which makes a pixel without
        // alpha opaque.
        auto widen = [](std::uint32_t v, std::uint32_t mask) {
            if (!mask) return 255u;
            const std::uint32_t top = mask >> std::countr_zero(mask), field = (v & mask) >> std::countr_zero(mask);
            return (field * 255 + top / 2) / top;
        };
        // ASSERT and not EXPECT, since one wrong formula could otherwise report up to 65536 * 4
        // failures.
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(ours.bytes[std::size_t(4 * i + c)], widen(std::uint32_t(i), masks[std::size_t(c)])) << "value " << i << " channel " << c;
    }
}

TEST(ImageFileBmp, RunLengthFilesDecodeTheirRunsDeltasAndEnds)
{
    ScratchFolder folder;
    for (const auto& r : RleCases())
    {
        SCOPED_TRACE(r.name);
        const auto file = WriteRle(r);
        DecodedImage image;
        std::string reason;
        ASSERT_TRUE(Decode(file, image, reason)) << reason;
        // Starts with no bytes and is filled from the index table row by row; the table already
        // runs from the top, so nothing has to be turned over.
        Rgba8 expected{8, 4, {}};
        for (const auto& row : r.indices)
            for (int i : row)
            {
                const auto p = PaletteEntry(i);
                expected.bytes.insert(expected.bytes.end(), {p[0], p[1], p[2], 255});
            }
        const Rgba8 ours = OursRgba8(image);
        // Tolerance 0: runs carry palette indices, so a right decoding gives the exact colours.
        EXPECT_EQ(Differs(ours, expected, 0), "");
        WriteBytes(folder / "rle.bmp", file);
        // An absent program only leaves out the outside comparison; the check against the table
        // has been made by then.
        if (!r.delta && !PillowPython().empty()) EXPECT_EQ(Differs(ours, PillowRgba8(folder / "rle.bmp")), "");
        if (r.delta && !Magick().empty())
        {
            const Rgba8 theirs = MagickRgba8(folder / "rle.bmp", 8, 4);
            // Excuses a failed read only for the case marked as ending early. For the others a
            // width of 0 is reported below as a failure.
            if (theirs.width == 0 && r.endsEarly) continue;
            ASSERT_GT(theirs.width, 0) << "ImageMagick does not read it";
            EXPECT_EQ(Differs(ours, theirs), "");
        }
    }
}

TEST(ImageFileBmp, FilesOfImageMagickAndPillowDecodeAsPillowDoes)
{
    // Both programs are needed, one to make the files and one to judge them, so the test is
    // skipped and not passed when either is missing.
    if (Magick().empty() || PillowPython().empty()) GTEST_SKIP() << "ImageMagick or Pillow is missing";
    ScratchFolder folder;
    // A gradient for many different colours and a filled rectangle for long equal runs. Both sides
    // are odd, so rows need padding and do not end on whole bytes at 1 bit.
    const std::string source = "-size 37x21 gradient:'#ff8000-#0040c0' -fill '#20e0a0' -draw 'rectangle 5,3 20,12'";
    struct Made
    {
        const char* name;
        std::string arguments;
        // The prefix put before the path tells ImageMagick which flavour of BMP to write; the file
        // name is the same for all.
        const char* kind;
    } made[] = {
        {"BMP3 24-bit", source + " -type TrueColor", "BMP3:"},
        {"V5 32-bit with alpha", source + " -alpha set -channel A -fx 'i/w' +channel", "BMP:"},
        {"BMP2 (OS/2) palette", source + " -colors 16", "BMP2:"},
        {"8-bit palette", source + " -colors 200 -type Palette", "BMP3:"},
        {"RLE8", source + " -colors 60 -type Palette -compress RLE", "BMP3:"},
        {"16-bit 5:6:5", source + " -define bmp:subtype=RGB565", "BMP:"},
        {"1-bit", source + " -monochrome", "BMP3:"},
    };
    for (const auto& m : made)
    {
        SCOPED_TRACE(m.name);
        const std::string path = folder / "made.bmp";
        // Stops here if the file could not be made; otherwise the file of the previous round could
        // be read in its place.
        ASSERT_TRUE(MakeImage(m.arguments, m.kind + path)) << m.arguments;
        const auto file = FileBytes(path);
        DecodedImage image;
        std::string reason;
        ASSERT_TRUE(Decode(file, image, reason)) << reason;
        EXPECT_EQ(Differs(OursRgba8(image), PillowRgba8(path)), "");
    }
    // Pillow's own files.
    for (const char* mode : {"1", "L", "P", "RGB"})
    {
        SCOPED_TRACE(mode);
        const std::string path = folder / "pillow.bmp";
        // The mode decides what Pillow writes: 1 for two colours, L for grey levels, P for a
        // palette and RGB for full colour, all from the same 29 x 17 gradient.
        const std::string command = PillowPython() + " -c \"from PIL import Image; Image.linear_gradient('L').resize((29, 17)).convert('" +
                                    mode + "').save('" + path + "')\"";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const auto file = FileBytes(path);
        DecodedImage image;
        std::string reason;
        ASSERT_TRUE(Decode(file, image, reason)) << reason;
        EXPECT_EQ(Differs(OursRgba8(image), PillowRgba8(path)), "");
    }
}

TEST(ImageFileBmp, TruncatedAndForgedFilesFailWithAReason)
{
    // Every cut of every kind fails with a reason or, once a whole row of pixels is there,
    // decodes the rows there are and leaves the rest zero; none crashes.
    for (const auto& c : Cases())
    {
        SCOPED_TRACE(c.name);
        const auto file = Write(c.bmp);
        DecodedImage whole;
        std::string reason;
        ASSERT_TRUE(Decode(file, whole, reason)) << reason;
        const std::size_t stride = std::size_t((W * c.bmp.bits + 31) / 32) * 4;
        // Counted back from the end, since the pixels come last; this holds for any header, mask
        // and palette size.
        const std::size_t start = file.size() - stride * H;
        // Byte by byte through the first 80, where the header fields of a 40-byte header lie, then
        // in steps of 7, which keeps the number of cuts down and still falls on changing places
        // within a row.
        for (std::size_t cut = 0; cut < file.size(); cut += (cut < 80 ? 1 : 7))
        {
            std::vector<std::uint8_t> part(file.begin(), file.begin() + std::ptrdiff_t(cut));
            DecodedImage image;
            reason.clear();
            // Rows whose pixels are there, the last one's padding may be cut.
            std::size_t rows = cut > start ? (cut - start) / stride : 0;
            // A row counts as soon as its pixels are there: at 24 bits 39 of the 40 bytes are
            // enough, at 4 bits 7 of 8.
            if (cut > start && rows < H && cut - start - rows * stride >= std::size_t(W * c.bmp.bits + 7) / 8) ++rows;
            // A cut within the headers or the palette, or before the first row is complete, must
            // fail, and with a reason, not with a bare false.
            if (rows == 0)
            {
                EXPECT_FALSE(Decode(part, image, reason)) << "cut at " << cut;
                EXPECT_FALSE(reason.empty()) << "cut at " << cut;
                continue;
            }
            ASSERT_TRUE(Decode(part, image, reason)) << "cut at " << cut << ": " << reason;
            // A cut file keeps its full size in memory; were the buffer shorter, the row addresses
            // below would run past its end.
            ASSERT_EQ(image.pixels->GetSize(), whole.pixels->GetSize());
            for (int y = 0; y < H; ++y)
            {
                // Translates a picture row to its place in the file. Bottom-up files lose their
                // upper rows first: with one row there, only y = 6 is filled.
                const std::size_t filerow = std::size_t(c.bmp.topdown ? y : H - 1 - y);
                const std::uint8_t* got = image.pixels->Data() + std::size_t(y) * W * 4;
                const std::uint8_t* want = whole.pixels->Data() + std::size_t(y) * W * 4;
                if (filerow < rows)
                {
                    EXPECT_EQ(std::memcmp(got, want, W * 4), 0) << "cut at " << cut << ", row " << y;
                    continue;
                }
                // Zero: palette entry 0 (as B, G, R, A), else black, transparent where the file has alpha.
                const auto p = PaletteEntry(0);
                const bool alpha = (c.bmp.compression == 3 || c.bmp.compression == 6) && c.bmp.masks[3];
                const std::array<std::uint8_t, 4> zero = c.bmp.bits <= 8 ? std::array<std::uint8_t, 4>{p[2], p[1], p[0], 255}
                                                                        : std::array<std::uint8_t, 4>{0, 0, 0, std::uint8_t(alpha ? 0 : 255)};
                for (int x = 0; x < W; ++x)
                    EXPECT_EQ(std::memcmp(got + 4 * x, zero.data(), 4), 0) << "cut at " << cut << ", row " << y << ", column " << x;
            }
        }
    }
    for (const auto& r : RleCases())
    {
        auto file = WriteRle(r);
        // Each of the tables ends with the two bytes that close the image, so this takes away just
        // that mark. Even a file with all its pixels is then refused.
        file.resize(file.size() - 2); // no end of bitmap
        DecodedImage image;
        std::string reason;
        EXPECT_FALSE(Decode(file, image, reason));
        EXPECT_EQ(reason, "truncated BMP RLE data");
    }
    // A single byte changed in an otherwise good file, and the exact reason it must give. In the
    // file built below, the pixel offset is at bytes 10 to 13, the header length at 14, the width
    // at 18, the height at 22, the depth at 28 and the compression at 30. Writing 1 to byte 19
    // turns width 13 into 269: a row would take 808 bytes, but the file has 280 in all.
    struct Forged
    {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> change;
        const char* reason;
    } forged[] = {
        {"JPEG inside", [](auto& f) { f[30] = 4; }, "unsupported BMP compression 4"},
        {"PNG inside", [](auto& f) { f[30] = 5; }, "unsupported BMP compression 5"},
        {"64 bits", [](auto& f) { f[28] = 64; }, "unsupported BMP bit depth 64"},
        {"RLE8 at 24 bits", [](auto& f) { f[30] = 1; }, "BMP RLE8 needs 8 bits, not 24"},
        {"header of 100 bytes", [](auto& f) { f[14] = 100; }, "unsupported BMP header size 100"},
        {"header past the end", [](auto& f) { f[17] = 0x7F; }, "truncated BMP header"},
        {"width 0", [](auto& f) { f[18] = 0; }, "BMP image has no pixels"},
        {"height past the pixel limit", [](auto& f) { f[25] = 0x7F; }, "BMP image too large"},
        {"pixel offset past the end", [](auto& f) { f[13] = 0x7F; }, "BMP pixel data past the end of the file"},
        {"width past the rows there are", [](auto& f) { f[19] = 1; }, "truncated BMP pixel data"},
        {"negative width", [](auto& f) { f[21] = 0xFF; }, "BMP image has no pixels"},
    };
    const auto good = Write({40, 24});
    for (const auto& f : forged)
    {
        SCOPED_TRACE(f.name);
        // Each change is made to a fresh copy, so that the faults do not add up and the reason
        // belongs to one change.
        auto file = good;
        f.change(file);
        DecodedImage image;
        std::string reason;
        EXPECT_FALSE(Decode(file, image, reason));
        EXPECT_EQ(reason, f.reason);
    }
    // OS/2 2.x's own compressions, and masks sharing bits.
    auto os2 = Write({64, 24});
    // The same number 3 means bit fields in other headers but Huffman coding in this one, so the
    // header has to be considered before the number.
    os2[30] = 3;
    DecodedImage image;
    std::string reason;
    EXPECT_FALSE(Decode(os2, image, reason));
    EXPECT_EQ(reason, "unsupported BMP compression 3 (OS/2 Huffman)");
    // The green mask 0xFFFF contains the blue mask 0xFF: the lowest 8 bits would belong to two
    // channels.
    auto overlapping = Write({40, 32, 3, {0xFF0000, 0xFFFF, 0xFF, 0}});
    EXPECT_FALSE(Decode(overlapping, image, reason));
    EXPECT_EQ(reason, "BMP bit-field masks overlap");
    // A palette count past the bytes there are is held to them; a delta past the image ends it.
    auto many = Write({40, 8});
    // The count of used colours becomes 0x7FFFFFFF. The reader must neither reserve nor read that
    // many entries, and still decode the picture.
    many[46] = 0xFF, many[47] = 0xFF, many[48] = 0xFF, many[49] = 0x7F;
    EXPECT_TRUE(Decode(many, image, reason)) << reason;
    auto rle = RleCases()[0];
    // Steps 255 to the right and 255 up from the first pixel of an 8 x 4 image, then asks for a
    // run of 3. The run must not be written anywhere, and the file still counts as decoded.
    rle.data = {0, 2, 255, 255, 3, 1, 0, 1};
    EXPECT_TRUE(Decode(WriteRle(rle), image, reason)) << reason;
}

// The reader's reason reaches the pixmap loader's error line, for BMP and TIFF files alike.
TEST_F(PixmapTest, BmpAndTiffReasonsEndTheErrorLine)
{
    ScratchFolder folder;
    auto bmp = Write({40, 24});
    bmp[30] = 4;
    WriteBytes(folder / "jpeg.bmp", bmp);
    const std::vector<std::uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0, 1, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    WriteBytes(folder / "empty.tif", tiff);
    // Each expected text starts with the quote that closes the path and ends with the line feed,
    // so the reason must follow the name directly and nothing may come after it on the line.
    const std::pair<const char*, const char*> cases[] = {
        {"jpeg.bmp", "\": unsupported BMP compression 4\n"},
        // libtiff's own message.
        {"empty.tif", "\": TIFF: MissingRequired: TIFF directory is missing required \"StripOffsets\" field\n"},
    };
    for (auto [name, tail] : cases)
    {
        SCOPED_TRACE(name);
        ::testing::internal::CaptureStdout();
        // LOAD_UNMANAGED keeps these files out of the cache; the load gives null and the reason
        // goes to standard output, which is captured meanwhile.
        EXPECT_EQ(LoadPixmap(WString(folder / name), LOAD_UNMANAGED), nullptr);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_THAT(printed, ::testing::HasSubstr(std::string("Error: Failed to load pixmap \"")));
        EXPECT_THAT(printed, ::testing::HasSubstr(std::string(name) + tail));
    }
}

// Files cut within their pixel data decode as Pillow shows them when it loads truncated images:
// the rows whose pixels are there, the rest zero.
TEST(ImageFileBmp, CutPixelDataDecodesAsPillowShowsATruncatedFile)
{
    if (PillowPython().empty()) GTEST_SKIP() << "Pillow is missing";
    ScratchFolder folder;
    const std::string script = folder / "truncated.py";
    // The script prints width and height on a line of text and then the raw RGBA bytes, through
    // the binary buffer of standard output, as text output would alter them.
    std::ofstream(script) << "import sys\nfrom PIL import Image, ImageFile\nImageFile.LOAD_TRUNCATED_IMAGES = True\n"
                             "im = Image.open(sys.argv[1])\nim.load()\n"
                             "sys.stdout.buffer.write(f'{im.width} {im.height}\\n'.encode() + im.convert('RGBA').tobytes())\n";
    for (const Bmp& bmp : {Bmp{40, 24}, Bmp{40, 8}, Bmp{40, 4}, Bmp{40, 16}, Bmp{124, 32}})
    {
        SCOPED_TRACE(bmp.bits);
        const auto file = Write(bmp);
        const std::size_t stride = std::size_t((W * bmp.bits + 31) / 32) * 4, start = file.size() - stride * H;
        // One whole row; two rows and a stray byte; four rows short of one byte, which is mere
        // padding except at 32 bits, where the row has none and three rows remain; and six rows
        // and a half. Each leaves at least one complete row, so decoding has to succeed.
        for (std::size_t cut : {start + stride, start + 2 * stride + 1, start + 4 * stride - 1, start + 6 * stride + stride / 2})
        {
            SCOPED_TRACE(cut);
            const std::vector<std::uint8_t> part(file.begin(), file.begin() + std::ptrdiff_t(cut));
            WriteBytes(folder / "cut.bmp", part);
            FILE* pipe = popen((PillowPython() + " '" + script + "' '" + folder / "cut.bmp" + "'").c_str(), "r");
            ASSERT_NE(pipe, nullptr);
            std::vector<std::uint8_t> all;
            std::uint8_t chunk[4096];
            // Reads until the pipe is empty before closing it, so the script is not stopped in the
            // middle of its output; a result other than 0 from pclose would mean that Python
            // failed.
            for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) all.insert(all.end(), chunk, chunk + n);
            ASSERT_EQ(pclose(pipe), 0);
            // The first line feed ends the line with the size. Later bytes of the same value are
            // pixel data, so the search must stop at the first one.
            const auto end = std::find(all.begin(), all.end(), '\n');
            ASSERT_NE(end, all.end());
            Rgba8 theirs{W, H, std::vector<std::uint8_t>(end + 1, all.end())};
            DecodedImage image;
            std::string reason;
            ASSERT_TRUE(Decode(part, image, reason)) << reason;
            // Pillow widens 5-bit fields by shifting, not rounding.
            EXPECT_EQ(Differs(OursRgba8(image), theirs, bmp.bits == 16 ? 2 : 0), "");
        }
    }
}
