/*
 * Turns BC1 to BC5 and BC7 blocks into 32-bit pixels, with no padding between rows. Each image
 * decoder checks both spans through Fits, walks the blocks row by row and passes 16 texels at a
 * time to PutBlock, which clips them. BC1 to BC5 look texels up in palettes or tables made from
 * the block's endpoints, while BC7 interpolates each pixel. BC1 and BC3 write whole rows of four,
 * so their output needs room for the height rounded up; the others stop at the height itself. What
 * lasts between calls is the chosen BC2 layout and its tables.
 */
#include "Graphics/Codecs/BlockDecoders.h"

#include "Graphics/Codecs/BlockTables.h"

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace Korvelund::Codecs
{
    // Load32 and Load64 copy bytes straight into integers and PutBlock copies words straight out,
    // so all three need the low byte first.
    static_assert(std::endian::native == std::endian::little, "pixels are written as little-endian words");

    namespace
    {
        std::uint16_t Load16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
        std::uint32_t Load32(const std::uint8_t* p)
        {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        std::uint64_t Load64(const std::uint8_t* p)
        {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            return v;
        }

        constexpr std::array<std::uint8_t, 32> MakeExpand5()
        {
            std::array<std::uint8_t, 32> t{};
            for (unsigned i = 0; i < 32; ++i) t[i] = Expand5(i);
            return t;
        }
        constexpr std::array<std::uint8_t, 64> MakeExpand6()
        {
            std::array<std::uint8_t, 64> t{};
            for (unsigned i = 0; i < 64; ++i) t[i] = Expand6(i);
            return t;
        }
        constexpr auto expand5 = MakeExpand5();
        constexpr auto expand6 = MakeExpand6();

        // Red is the low byte, so in memory the bytes run red, green, blue, alpha: Pack(1, 2, 3,
        // 4) is 0x04030201.
        std::uint32_t Pack(unsigned r, unsigned g, unsigned b, unsigned a) { return r | (g << 8) | (b << 16) | (a << 24); }

        // The four colours of a BC1 colour block; threecolour allows the mode with black.
        void ColourPalette(const std::uint8_t* block, bool threecolour, std::uint32_t palette[4])
        {
            const unsigned c0 = Load16(block), c1 = Load16(block + 2);
            const unsigned r0 = expand5[c0 >> 11], g0 = expand6[(c0 >> 5) & 63], b0 = expand5[c0 & 31];
            const unsigned r1 = expand5[c1 >> 11], g1 = expand6[(c1 >> 5) & 63], b1 = expand5[c1 & 31];
            palette[0] = Pack(r0, g0, b0, 255);
            palette[1] = Pack(r1, g1, b1, 255);
            // The order of the two stored endpoints is itself the mode flag; equal ones, too, take
            // the three-colour branch where that is allowed.
            if (c0 > c1 || !threecolour)
            {
                // The divisions truncate: 255 and 0 mix to 170 and 85, while 10 and 0 mix to 6 and
                // 3.
                palette[2] = Pack((2 * r0 + r1) / 3, (2 * g0 + g1) / 3, (2 * b0 + b1) / 3, 255);
                palette[3] = Pack((r0 + 2 * r1) / 3, (g0 + 2 * g1) / 3, (b0 + 2 * b1) / 3, 255);
            }
            else
            {
                palette[2] = Pack((r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2, 255);
                // This black has alpha 255 like the other entries, so a BC1 image comes out opaque
                // throughout.
                palette[3] = Pack(0, 0, 0, 255);
            }
        }

        // The eight alpha values of a BC3 alpha block.
        void AlphaPalette(const std::uint8_t* block, std::uint8_t palette[8])
        {
            const unsigned a0 = block[0], a1 = block[1];
            palette[0] = static_cast<std::uint8_t>(a0);
            palette[1] = static_cast<std::uint8_t>(a1);
            if (a0 > a1)
            {
                // Six steps lie between the endpoints: 255 and 0 give 6 * 255 / 7 = 218 for the
                // first. The other branch has four steps, where 0 and 255 give 255 / 5 = 51 first,
                // and spends its last two entries on the extremes.
                for (unsigned k = 2; k < 8; ++k) palette[k] = static_cast<std::uint8_t>(((8 - k) * a0 + (k - 1) * a1) / 7);
            }
            else
            {
                for (unsigned k = 2; k < 6; ++k) palette[k] = static_cast<std::uint8_t>(((6 - k) * a0 + (k - 1) * a1) / 5);
                palette[6] = 0;
                palette[7] = 255;
            }
        }

        // Rounds up to whole blocks, 5 giving 2 and 0 giving 0; widening first keeps side + 3 from
        // overflowing.
        std::uint64_t Blocks(int side) { return (static_cast<std::uint64_t>(side) + 3) / 4; }

        // Writes the 16 words of a block at (bx, by): columns past the width are skipped, rows
        // past rowlimit too.
        void PutBlock(const std::uint32_t texels[16], std::uint8_t* pixels, int width, int rowlimit, std::uint64_t bx,
                      std::uint64_t by)
        {
            const std::uint64_t x0 = bx * 4;
            // The caller must keep x0 below width, or the unsigned difference wraps and four
            // columns are written. At width 6, block 1 starts at 4 and writes 2.
            const unsigned columns = static_cast<unsigned>(std::min<std::uint64_t>(4, width - x0));
            for (unsigned r = 0; r < 4; ++r)
            {
                const std::uint64_t y = by * 4 + r;
                if (y >= static_cast<std::uint64_t>(rowlimit)) break;
                std::memcpy(pixels + (y * width + x0) * 4, texels + r * 4, columns * 4);
            }
        }

        // Sizes of a decode; false when a span is too small.
        bool Fits(int width, int height, int blockbytes, std::size_t blocks, std::size_t pixels, bool wholerows,
                  int layers = 1)
        {
            if (width < 0 || height < 0 || layers < 0) return false;
            // With wholerows the output needs room up to a multiple of four rows: a 4 × 5 image
            // then takes 4 * 4 * 8 = 128 bytes instead of 80.
            const std::uint64_t rows = wholerows ? Blocks(height) * 4 : static_cast<std::uint64_t>(height);
            if (blocks < BlockDataSize(width, height, blockbytes, layers)) return false;
            // Width and rows stay below 2^31 each, so the product fits in 64 bits.
            const std::uint64_t need = static_cast<std::uint64_t>(width) * 4 * rows;
            // Dividing the span by the layers avoids a product that could overflow, and the
            // truncation does not change the answer. Zero layers skip the test and need no pixels.
            if (layers > 0 && need > pixels / static_cast<std::uint64_t>(layers)) return false;
            return true;
        }
    }

    std::uint64_t BlockDataSize(int width, int height, int blockbytes, int layers)
    {
        // Partial blocks count as whole: 5 × 5 pixels in 8-byte blocks take 2 * 2 * 8 = 32 bytes a
        // layer. A negative argument gives 0, which a size test would let through, so Fits tests
        // the signs itself first.
        if (width < 0 || height < 0 || blockbytes < 0 || layers < 0) return 0;
        // At most 2^58 blocks; a product past 64 bits stands as the largest size, which no span has.
        std::uint64_t size;
        if (__builtin_mul_overflow(Blocks(width) * Blocks(height), static_cast<std::uint64_t>(blockbytes) * layers, &size))
            return UINT64_MAX;
        return size;
    }

    // ---------------------------------------------------------------------------------------
    // BC1 and BC3

    bool DecompressImageBC1(int width, int height, std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels)
    {
        if (!Fits(width, height, 8, blocks.size(), pixels.size(), true)) return false;
        const std::uint64_t bw = Blocks(width), bh = Blocks(height);
        // PutBlock gets the rounded-up height, so the lower rows of the last blocks are written
        // even when the image ends above them.
        const int rows = static_cast<int>(bh * 4);
        const std::uint8_t* src = blocks.data();
        std::uint32_t texels[16];
        for (std::uint64_t by = 0; by < bh; ++by)
        {
            for (std::uint64_t bx = 0; bx < bw; ++bx, src += 8)
            {
                std::uint32_t palette[4];
                ColourPalette(src, true, palette);
                std::uint32_t indices = Load32(src + 4);
                for (int i = 0; i < 16; ++i, indices >>= 2) texels[i] = palette[indices & 3];
                PutBlock(texels, pixels.data(), width, rows, bx, by);
            }
        }
        return true;
    }

    // Places one block at pixel (x, y) of an image that is width wide. The height is not known
    // here, so all four rows must fit in the span; a block that is off the grid or does not fit is
    // refused before anything is written.
    bool DecodeBlockBC3(int x, int y, int width, std::span<const std::uint8_t, 16> block, std::span<std::uint8_t> pixels)
    {
        if (x < 0 || y < 0 || x % 4 != 0 || y % 4 != 0 || x >= width) return false;
        // Counts pixels up to the end of the block's last row: at width 8 the block at (4, 0)
        // needs 3 * 8 + 8 = 32 pixels, or 128 bytes.
        const std::uint64_t end = (static_cast<std::uint64_t>(y) + 3) * width + std::min(x + 4, width);
        if (end * 4 > pixels.size()) return false;
        const std::uint8_t* src = block.data();
        std::uint8_t alpha[8];
        AlphaPalette(src, alpha);
        std::uint32_t palette[4];
        // BC3 carries alpha of its own, so its colours use the four-colour form whatever the
        // endpoint order.
        ColourPalette(src + 8, false, palette);
        // The shift drops the two alpha endpoints and leaves sixteen 3-bit indices, the first
        // pixel's lowest.
        std::uint64_t alphaindices = Load64(src) >> 16;
        std::uint32_t indices = Load32(src + 12);
        std::uint32_t texels[16];
        for (int i = 0; i < 16; ++i, indices >>= 2, alphaindices >>= 3)
            texels[i] = (palette[indices & 3] & 0x00FFFFFF) | (static_cast<std::uint32_t>(alpha[alphaindices & 7]) << 24);
        PutBlock(texels, pixels.data(), width, y + 4, static_cast<std::uint64_t>(x) / 4, static_cast<std::uint64_t>(y) / 4);
        return true;
    }

    bool DecompressImageBC3(int width, int height, std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels)
    {
        if (!Fits(width, height, 16, blocks.size(), pixels.size(), true)) return false;
        const std::uint64_t bw = Blocks(width), bh = Blocks(height);
        // The result of each block is not looked at because it cannot be false here: positions are
        // multiples of four inside the width, and Fits was asked for whole rows. With room for the
        // exact height only, blocks of a cut last row could be refused.
        for (std::uint64_t by = 0; by < bh; ++by)
            for (std::uint64_t bx = 0; bx < bw; ++bx)
                DecodeBlockBC3(static_cast<int>(bx * 4), static_cast<int>(by * 4), width,
                               blocks.subspan((by * bw + bx) * 16).first<16>(), pixels);
        return true;
    }

    // ---------------------------------------------------------------------------------------
    // BC2: each output word is the OR of a red, a green, a blue and an alpha table entry.

    namespace
    {
        // A colour index is the first endpoint's channel, the second's and the pixel's 2-bit index
        // side by side: 5 + 5 + 2 bits make 4096 entries, and green's 6 + 6 + 2 make 16384.
        struct BC2Tables
        {
            std::uint32_t alpha[16];
            std::uint32_t red[4096];
            std::uint32_t green[16384];
            std::uint32_t blue[4096];
        };

        // Byte positions of red, green, blue and alpha in each layout.
        constexpr int layoutshifts[4][4] = {{16, 8, 0, 24}, {0, 8, 16, 24}, {8, 16, 24, 0}, {24, 16, 8, 0}};

        void BuildBC2Tables(BC2Tables& t, int layout)
        {
            const int* s = layoutshifts[layout];
            // Multiplying by 17 repeats the four bits in both halves of the byte: 8 becomes 136
            // and 15 becomes 255.
            for (unsigned a = 0; a < 16; ++a) t.alpha[a] = (a * 17) << s[3];
            auto fill = [](std::uint32_t* table, unsigned bits, const std::uint8_t* expand, int shift)
            {
                const unsigned n = 1u << bits;
                for (unsigned c0 = 0; c0 < n; ++c0)
                    for (unsigned c1 = 0; c1 < n; ++c1)
                    {
                        // The same four mixes are stored whatever the order of the endpoints, as
                        // BC2 has no three-colour mode. In the red table, c0 = 31, c1 = 0 and i =
                        // 2 land at 31 * 128 + 2 = 3970.
                        const unsigned e0 = expand[c0], e1 = expand[c1];
                        const unsigned values[4] = {e0, e1, (2 * e0 + e1) / 3, (e0 + 2 * e1) / 3};
                        for (unsigned i = 0; i < 4; ++i) table[(c0 << (bits + 2)) | (c1 << 2) | i] = values[i] << shift;
                    }
            };
            fill(t.red, 5, expand5.data(), s[0]);
            fill(t.green, 6, expand6.data(), s[1]);
            fill(t.blue, 5, expand5.data(), s[2]);
        }

        // One set of tables per layout, each built on first use; decoding from several
        // threads at once is safe.
        const BC2Tables& TablesFor(int layout)
        {
            static BC2Tables tables[4];
            static std::once_flag built[4];
            std::call_once(built[layout], [layout] { BuildBC2Tables(tables[layout], layout); });
            return tables[layout];
        }

        std::atomic<int> bc2layout{0};
    }

    void SetBC2ColorLayout(int layout)
    {
        // An unknown layout is ignored and the previous one stays in force.
        if (layout < 0 || layout > 3) return;
        bc2layout.store(layout);
        TablesFor(layout);
    }

    int GetBC2ColorLayout() { return bc2layout.load(); }

    bool DecompressImageBC2(int width, int height, std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels)
    {
        // The layout is read once per image, so a change from another thread cannot mix two byte
        // orders in one picture.
        return DecompressImageBC2(width, height, blocks, pixels, bc2layout.load());
    }

    bool DecompressImageBC2(int width, int height, std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels,
                            int layout)
    {
        if (layout < 0 || layout > 3) return false;
        if (!Fits(width, height, 16, blocks.size(), pixels.size(), false)) return false;
        const BC2Tables& t = TablesFor(layout);
        const std::uint64_t bw = Blocks(width), bh = Blocks(height);
        const std::uint8_t* src = blocks.data();
        std::uint32_t texels[16];
        for (std::uint64_t by = 0; by < bh; ++by)
        {
            for (std::uint64_t bx = 0; bx < bw; ++bx, src += 16)
            {
                std::uint64_t alphas = Load64(src);
                const unsigned c0 = Load16(src + 8), c1 = Load16(src + 10);
                const std::uint32_t* red = t.red + (((c0 >> 11) << 7) | ((c1 >> 11) << 2));
                const std::uint32_t* green = t.green + ((((c0 >> 5) & 63) << 8) | (((c1 >> 5) & 63) << 2));
                const std::uint32_t* blue = t.blue + (((c0 & 31) << 7) | ((c1 & 31) << 2));
                std::uint32_t indices = Load32(src + 12);
                for (int i = 0; i < 16; ++i, indices >>= 2, alphas >>= 4)
                {
                    const unsigned k = indices & 3;
                    // OR is enough because each entry fills only its own byte of the word, which
                    // the layout's shifts keep apart.
                    texels[i] = red[k] | green[k] | blue[k] | t.alpha[alphas & 15];
                }
                PutBlock(texels, pixels.data(), width, height, bx, by);
            }
        }
        return true;
    }

    // ---------------------------------------------------------------------------------------
    // BC4 and BC5: the palette in single precision, as the byte weights w / 7 / 255 (or
    // w / 5 / 255) times the endpoint bytes.

    namespace
    {
        // Holds k / 7 and k / 5 already divided by the scale. ChannelPalette floors its results,
        // so regrouping these divisions can move an output by one.
        struct Weights
        {
            float seven[8], five[6];
        };

        constexpr Weights MakeWeights(float scale)
        {
            Weights w{};
            for (int k = 0; k < 8; ++k) w.seven[k] = static_cast<float>(k) / 7.0f / scale;
            for (int k = 0; k < 6; ++k) w.five[k] = static_cast<float>(k) / 5.0f / scale;
            return w;
        }

        // The eight 8-bit outputs of a single-channel block. A signed endpoint s reads as the
        // byte s + 128 (0 is 128, 127 is 255, -128 is 0), and the palette is made from those
        // bytes as from unsigned ones.
        void ChannelPalette(const std::uint8_t* block, bool issigned, std::uint8_t out[8])
        {
            float p[8];
            float b0, b1;
            bool eight;
            const std::uint8_t flip = issigned ? 0x80 : 0;
            // Flipping before the comparison orders signed endpoints by value: 1 and -1 are the
            // bytes 1 and 255, but 129 and 127 once flipped, so they choose the palette with six
            // steps between them.
            const std::uint8_t e0 = std::uint8_t(block[0] ^ flip), e1 = std::uint8_t(block[1] ^ flip);
            static constexpr Weights w = MakeWeights(255.0f);
            b0 = static_cast<float>(e0);
            b1 = static_cast<float>(e1);
            eight = e0 > e1;
            p[0] = b0 / 255.0f;
            p[1] = b1 / 255.0f;
            if (eight)
                for (int k = 2; k < 8; ++k) p[k] = w.seven[8 - k] * b0 + w.seven[k - 1] * b1;
            else
            {
                for (int k = 2; k < 6; ++k) p[k] = w.five[6 - k] * b0 + w.five[k - 1] * b1;
                // The two fixed entries are the ends of the range; in a signed block they stand
                // for -128 and 127, shifted by 128 like the endpoints.
                p[6] = 0.0f;
                p[7] = 1.0f;
            }
            for (int k = 0; k < 8; ++k)
            {
                // Rounds down like the integer palettes: 255 and 0 give 218 for entry 2. The clamp
                // keeps a sum that rounds above 1.0 within the byte before the cast.
                const float v = std::floor(p[k] * 255.0f);
                out[k] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
            }
        }

        bool DecodeChannels(std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels, int width, int height,
                            int layers, bool two, bool issigned)
        {
            const int blockbytes = two ? 16 : 8;
            if (!Fits(width, height, blockbytes, blocks.size(), pixels.size(), false, layers)) return false;
            const std::uint64_t bw = Blocks(width), bh = Blocks(height);
            const std::uint64_t layerpixels = static_cast<std::uint64_t>(width) * height * 4;
            const std::uint8_t* src = blocks.data();
            std::uint32_t texels[16];
            // Layers follow each other without gaps in both spans: src simply runs on, while each
            // layer's output starts at a multiple of layerpixels, which counts bytes.
            for (int layer = 0; layer < layers; ++layer)
            {
                std::uint8_t* out = pixels.data() + layer * layerpixels;
                for (std::uint64_t by = 0; by < bh; ++by)
                {
                    for (std::uint64_t bx = 0; bx < bw; ++bx, src += blockbytes)
                    {
                        std::uint8_t red[8];
                        ChannelPalette(src, issigned, red);
                        std::uint64_t ri = Load64(src) >> 16;
                        if (two)
                        {
                            std::uint8_t green[8];
                            ChannelPalette(src + 8, issigned, green);
                            std::uint64_t gi = Load64(src + 8) >> 16;
                            // Blue is the zero of the channels' range: 128 where they are signed.
                            const unsigned blue = issigned ? 128 : 0;
                            for (int i = 0; i < 16; ++i, ri >>= 3, gi >>= 3)
                                texels[i] = Pack(red[ri & 7], green[gi & 7], blue, 255);
                        }
                        else
                        {
                            for (int i = 0; i < 16; ++i, ri >>= 3)
                            {
                                const unsigned g = red[ri & 7];
                                texels[i] = Pack(g, g, g, 255);
                            }
                        }
                        PutBlock(texels, out, width, height, bx, by);
                    }
                }
            }
            return true;
        }
    }

    bool DecompressImageBC4(std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels, int width, int height,
                            int layers)
    {
        return DecodeChannels(blocks, pixels, width, height, layers, false, false);
    }

    bool DecompressImageBC4Signed(std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels, int width,
                                  int height, int layers)
    {
        return DecodeChannels(blocks, pixels, width, height, layers, false, true);
    }

    bool DecompressImageBC5(std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels, int width, int height,
                            int layers)
    {
        return DecodeChannels(blocks, pixels, width, height, layers, true, false);
    }

    bool DecompressImageBC5Signed(std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels, int width,
                                  int height, int layers)
    {
        return DecodeChannels(blocks, pixels, width, height, layers, true, true);
    }

    // ---------------------------------------------------------------------------------------
    // BC7

    namespace
    {
        using namespace Detail;

        // After the subset count come bits per field, zero where a mode lacks one; endpointpbits
        // means an extra low bit for each endpoint, sharedpbits one for each subset. Mode 0 fills
        // its block as 1 + 4 + 72 + 6 + 45 = 128: prefix, partition, colours, extra bits and
        // indices.
        struct BC7Mode
        {
            std::uint8_t subsets, partitionbits, rotationbits, selectionbits, colourbits, alphabits;
            std::uint8_t endpointpbits, sharedpbits, indexbits, secondarybits;
        };

        constexpr BC7Mode bc7modes[8] = {
            {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
            {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
            {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
        };

        // Also called with 0 for modes without secondary indices; the table it then gives is not
        // read.
        const std::uint8_t* WeightTable(int bits) { return bits == 2 ? weights2 : bits == 3 ? weights3 : weights4; }

        // Fills the low bits with the value's own top bits, so the maximum becomes 255: 22 in 5
        // bits gives 176 | 5 = 181. n must be 4 to 8, or a shift count falls out of range.
        unsigned ExpandBits(unsigned v, unsigned n) { return (v << (8 - n)) | (v >> (2 * n - 8)); }

        unsigned SubsetOf(const BC7Mode& m, unsigned partition, unsigned pixel)
        {
            if (m.subsets == 2) return (partitions2[partition] >> pixel) & 1;
            if (m.subsets == 3) return (partitions3[partition] >> (2 * pixel)) & 3;
            return 0;
        }

        // Each subset has one anchor, whose index is stored one bit short. A wrong answer here
        // would misalign the indices that follow.
        bool IsAnchor(const BC7Mode& m, unsigned partition, unsigned pixel)
        {
            if (pixel == 0) return true;
            if (m.subsets == 2) return pixel == anchors2[partition];
            if (m.subsets == 3) return pixel == anchors3a[partition] || pixel == anchors3b[partition];
            return false;
        }

        void DecodeBC7Mode(unsigned mode, const std::uint8_t* block, std::uint8_t* out)
        {
            const BC7Mode& m = bc7modes[mode];
            // The mode is written as that many 0 bits and a 1, so the fields start at bit mode +
            // 1. They must be read in this order, and absent ones count on a zero-bit read giving
            // 0.
            BitReader bits(block, mode + 1);
            const unsigned partition = bits.Read(m.partitionbits);
            const unsigned rotation = bits.Read(m.rotationbits);
            const unsigned selection = bits.Read(m.selectionbits);
            const unsigned endpoints = m.subsets * 2u;

            unsigned e[6][4];
            for (unsigned c = 0; c < 3; ++c)
                for (unsigned i = 0; i < endpoints; ++i) e[i][c] = bits.Read(m.colourbits);
            for (unsigned i = 0; i < endpoints; ++i) e[i][3] = m.alphabits ? bits.Read(m.alphabits) : 255;

            unsigned colourbits = m.colourbits, alphabits = m.alphabits;
            if (m.endpointpbits || m.sharedpbits)
            {
                unsigned pbit[6];
                if (m.endpointpbits)
                    for (unsigned i = 0; i < endpoints; ++i) pbit[i] = bits.Read(1);
                else
                    for (unsigned s = 0; s < m.subsets; ++s) pbit[2 * s] = pbit[2 * s + 1] = bits.Read(1);
                for (unsigned i = 0; i < endpoints; ++i)
                {
                    // The extra bit becomes the lowest bit of each stored channel of its endpoint:
                    // a 7-bit 127 with a 1 becomes 255. The widths grow by one to match before
                    // ExpandBits uses them.
                    for (unsigned c = 0; c < 3; ++c) e[i][c] = (e[i][c] << 1) | pbit[i];
                    if (m.alphabits) e[i][3] = (e[i][3] << 1) | pbit[i];
                }
                ++colourbits;
                if (m.alphabits) ++alphabits;
            }
            for (unsigned i = 0; i < endpoints; ++i)
            {
                for (unsigned c = 0; c < 3; ++c) e[i][c] = ExpandBits(e[i][c], colourbits);
                // Without alpha bits the 255 set above is already a full byte and must stay as it
                // is.
                if (m.alphabits && alphabits < 8) e[i][3] = ExpandBits(e[i][3], alphabits);
            }

            unsigned primary[16], secondary[16];
            for (unsigned i = 0; i < 16; ++i)
                primary[i] = bits.Read(m.indexbits - (IsAnchor(m, partition, i) ? 1 : 0));
            // Secondary indices come after all the primary ones and exist only in modes 4 and 5,
            // which have one subset, so pixel 0 is their only anchor.
            if (m.secondarybits)
                for (unsigned i = 0; i < 16; ++i) secondary[i] = bits.Read(m.secondarybits - (i == 0 ? 1 : 0));

            const std::uint8_t* primaryweights = WeightTable(m.indexbits);
            const std::uint8_t* secondaryweights = WeightTable(m.secondarybits);
            for (unsigned i = 0; i < 16; ++i)
            {
                const unsigned s = SubsetOf(m, partition, i);
                const unsigned* e0 = e[2 * s];
                const unsigned* e1 = e[2 * s + 1];
                unsigned wc = primaryweights[primary[i]], wa = wc;
                if (m.secondarybits)
                {
                    wa = secondaryweights[secondary[i]];
                    if (selection) std::swap(wc, wa);
                }
                unsigned px[4];
                for (unsigned c = 0; c < 3; ++c) px[c] = (e0[c] * (64 - wc) + e1[c] * wc + 32) >> 6;
                px[3] = (e0[3] * (64 - wa) + e1[3] * wa + 32) >> 6;
                // Rotation 1, 2 or 3 means that alpha was stored in place of red, green or blue.
                // The two trade back only after interpolation, since each is mixed with the weight
                // of the slot it was stored in.
                if (rotation) std::swap(px[rotation - 1], px[3]);
                for (unsigned c = 0; c < 4; ++c) out[i * 4 + c] = static_cast<std::uint8_t>(px[c]);
            }
        }
    }

    // Reads count bits, lowest first, and moves bitindex past them: bit 9 is bit 1 of byte 1. On
    // failure out and bitindex are left as they were.
    bool bc7_get_bits(std::uint8_t& out, unsigned& bitindex, const std::uint8_t* block, unsigned blocksize, unsigned count)
    {
        if (count > 8)
        {
            std::printf("bc7_get_bits: Too many bits requested: '%u', max is 8!\n", count);
            return false;
        }
        if (static_cast<std::uint64_t>(bitindex) + count > static_cast<std::uint64_t>(blocksize) * 8)
        {
            std::printf("bc7_get_bits: Requesting too many bits (bit index: %u, num bits: %u), buffer size is '%u' bytes!\n",
                        bitindex, count, blocksize);
            return false;
        }
        unsigned v = 0;
        for (unsigned i = 0; i < count; ++i, ++bitindex) v |= ((block[bitindex >> 3] >> (bitindex & 7)) & 1u) << i;
        out = static_cast<std::uint8_t>(v);
        return true;
    }

    bool bc7_decompress_block(std::span<std::uint8_t, 64> pixels, std::span<const std::uint8_t, 16> block)
    {
        unsigned mode;
        // The number of 0 bits below the first 1 is the mode: 0x40 is mode 6.
        if (block[0] != 0) mode = static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(block[0])));
        else
        {
            // Count the 0 bits before the first 1 bit; an all-zero block runs off its end.
            unsigned bitindex = 0;
            // With an empty first byte the count is at least 8, so this path ends in failure
            // either way; it goes on only to report the number.
            mode = 0;
            for (;;)
            {
                std::uint8_t bit = 0;
                if (!bc7_get_bits(bit, bitindex, block.data(), 16, 1)) return false;
                if (bit) break;
                ++mode;
            }
        }
        if (mode > 7)
        {
            std::printf("Invalid mode '%u'! Must be 0 - %u.\n", mode, 7u);
            return false;
        }
        DecodeBC7Mode(mode, block.data(), pixels.data());
        return true;
    }

    // Zero passes, as does a negative multiple of four, which Fits turns away in
    // bc7_decompress_image.
    bool Detail::BC7SidesAreWhole(int width, int height)
    {
        if (width % 4 != 0)
        {
            std::printf("The width of the image must be a multiple of 4!\n");
            return false;
        }
        if (height % 4 != 0)
        {
            std::printf("The height of the image must be a multiple of 4!\n");
            return false;
        }
        return true;
    }

    bool bc7_decompress_image(std::span<std::uint8_t> pixels, std::span<const std::uint8_t> blocks, int width, int height)
    {
        if (!Detail::BC7SidesAreWhole(width, height)) return false;
        if (!Fits(width, height, 16, blocks.size(), pixels.size(), false)) return false;
        const std::uint64_t bw = Blocks(width), bh = Blocks(height);
        const std::uint8_t* src = blocks.data();
        std::uint32_t texels[16];
        std::uint8_t bytes[64];
        for (std::uint64_t by = 0; by < bh; ++by)
        {
            for (std::uint64_t bx = 0; bx < bw; ++bx, src += 16)
            {
                // Stops at the first block that cannot be decoded and leaves the blocks before it
                // in pixels.
                if (!bc7_decompress_block(bytes, std::span<const std::uint8_t, 16>(src, 16))) return false;
                std::memcpy(texels, bytes, 64);
                PutBlock(texels, pixels.data(), width, height, bx, by);
            }
        }
        return true;
    }
}
