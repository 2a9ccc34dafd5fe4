/*
 * Decodes whole block-compressed images one texel at a time, straight from the block bits.
 * DecodeImage checks the format, sides and both buffer sizes, then for each texel finds its block,
 * works out its colour through the helpers for that format and stores four bytes. DecodeImageBC6H
 * does the same for three half floats a pixel. No palette or decoded block is kept from one texel
 * to the next, so each texel depends only on its own block, at the price of repeated work.
 */
#include "Graphics/Codecs/ReferenceDecoders.h"

#include <cmath>
#include <cstring>

#include "Graphics/Codecs/BC6H.h"
#include "Graphics/Codecs/BlockDecoders.h"
#include "Graphics/Codecs/BlockTables.h"

namespace Korvelund::Codecs::Reference
{
    namespace
    {
        // Low byte first, whatever the byte order of the machine.
        unsigned Word16(const std::uint8_t* b, int at) { return b[at] | (b[at + 1] << 8); }
        // Reads count bits from bit position from, with bit 0 the lowest of byte 0, and may cross
        // bytes. The 3-bit index of texel 5 in an alpha block starts at 16 + 15 = 31, so it is the
        // top bit of byte 3 followed by the two lowest bits of byte 4. The count must not exceed
        // 64.
        std::uint64_t Bits(const std::uint8_t* b, int from, int count)
        {
            std::uint64_t v = 0;
            for (int i = 0; i < count; ++i) v |= static_cast<std::uint64_t>((b[(from + i) / 8] >> ((from + i) % 8)) & 1) << i;
            return v;
        }

        // One channel of a BC1 colour: endpoint channels e0, e1 and the index.
        unsigned ColourChannel(unsigned e0, unsigned e1, unsigned index, bool three)
        {
            // Three-colour palette: index 2 is the midpoint and index 3 is black.
            if (three)
            {
                if (index == 0) return e0;
                if (index == 1) return e1;
                if (index == 2) return (e0 + e1) / 2;
                return 0;
            }
            if (index == 0) return e0;
            if (index == 1) return e1;
            // Integer division drops the fraction. Endpoints 255 and 0 give 170 for index 2 and 85
            // for index 3; 10 and 5 give 25 / 3 = 8.
            if (index == 2) return (2 * e0 + e1) / 3;
            return (e0 + 2 * e1) / 3;
        }

        // Red, green and blue of texel i of a colour block.
        void ColourTexel(const std::uint8_t* block, int i, bool allowthree, unsigned rgb[3])
        {
            const unsigned c0 = Word16(block, 0), c1 = Word16(block, 2);
            // The 2-bit indices follow the two 16-bit endpoints, hence bit 32. Texel i is in row i
            // / 4 and column i % 4.
            const unsigned index = static_cast<unsigned>(Bits(block, 32 + 2 * i, 2));
            // The mode comes from comparing the raw 16-bit endpoints, before they are split into
            // channels, and equal endpoints select three colours. Callers pass false for blocks
            // with separate alpha, which use four colours whatever the order.
            const bool three = allowthree && !(c0 > c1);
            rgb[0] = ColourChannel(Expand5(c0 >> 11), Expand5(c1 >> 11), index, three);
            rgb[1] = ColourChannel(Expand6((c0 >> 5) & 63), Expand6((c1 >> 5) & 63), index, three);
            rgb[2] = ColourChannel(Expand5(c0 & 31), Expand5(c1 & 31), index, three);
        }

        // Two endpoint bytes are followed by sixteen 3-bit indices. The endpoint order selects the
        // palette: a0 above a1 gives six steps between them, otherwise four steps plus fixed 0 and
        // 255.
        unsigned AlphaTexel(const std::uint8_t* block, int i)
        {
            const unsigned a0 = block[0], a1 = block[1];
            const unsigned k = static_cast<unsigned>(Bits(block, 16 + 3 * i, 3));
            if (k == 0) return a0;
            if (k == 1) return a1;
            // With a0 = 255 and a1 = 0, index 2 gives 1530 / 7 = 218 and index 7 gives 36.
            if (a0 > a1) return ((8 - k) * a0 + (k - 1) * a1) / 7;
            if (k == 6) return 0;
            if (k == 7) return 255;
            // Indices 6 and 7 have returned by now, so 6 - k cannot wrap below zero. With a0 = 0
            // and a1 = 255, index 2 gives 51 and index 5 gives 204.
            return ((6 - k) * a0 + (k - 1) * a1) / 5;
        }

        // A single-channel texel: the palette entry in single precision, then to 8 bits. A
        // signed endpoint s reads as the byte s + 128 (0 is 128, 127 is 255, -128 is 0), and
        // the palette is made from those bytes as from unsigned ones.
        unsigned ChannelTexel(const std::uint8_t* block, int i, bool issigned)
        {
            const int k = static_cast<int>(Bits(block, 16 + 3 * i, 3));
            const float scale = 255.0f;
            const int flip = issigned ? 0x80 : 0;
            // Flipping the top bit adds 128 to a signed byte, so comparing b0 with b1 below also
            // follows the signed order.
            const int b0 = block[0] ^ flip, b1 = block[1] ^ flip;
            const float f0 = static_cast<float>(b0), f1 = static_cast<float>(b1);
            float p;
            if (k == 0) p = f0 / scale;
            else if (k == 1) p = f1 / scale;
            else if (b0 > b1)
                p = static_cast<float>(8 - k) / 7.0f / scale * f0 + static_cast<float>(k - 1) / 7.0f / scale * f1;
            else if (k == 6) p = 0.0f;
            else if (k == 7) p = 1.0f;
            else p = static_cast<float>(6 - k) / 5.0f / scale * f0 + static_cast<float>(k - 1) / 5.0f / scale * f1;
            float v = std::floor(p * 255.0f);
            if (v < 0.0f) v = 0.0f;
            if (v > 255.0f) v = 255.0f;
            return static_cast<unsigned>(v);
        }

        // The first argument lands in the lowest byte. Each must be at most 255, or it would spill
        // into the next channel.
        std::uint32_t Word(unsigned r, unsigned g, unsigned b, unsigned a) { return r | (g << 8) | (b << 16) | (a << 24); }

        // Valid only for formats 131 to 146, which DecodeImage checks first.
        int BlockBytes(int format) { return (format <= 134 || format == 139 || format == 140) ? 8 : 16; }
    }

    bool DecodeImage(int format, int width, int height, std::span<const std::uint8_t> blocks,
                     std::span<std::uint8_t> pixels, int bc2layout)
    {
        // 143 and 144 are refused because their texels are halves, which DecodeImageBC6H writes,
        // and do not fit the four bytes a pixel used here.
        if (format < 131 || format > 146 || format == 143 || format == 144) return false;
        // Checked for every format, though only 135 and 136 use it; it indexes a table of four
        // orders below.
        if (bc2layout < 0 || bc2layout > 3) return false;
        const bool bc7 = format >= 145;
        if (bc7 && !Detail::BC7SidesAreWhole(width, height)) return false;
        if (width < 0 || height < 0) return false;
        const int bytes = BlockBytes(format);
        if (blocks.size() < BlockDataSize(width, height, bytes)) return false;
        // BC1 and BC3 write the four rows of every block row.
        const bool wholerows = format <= 134 || format == 137 || format == 138;
        const std::uint64_t bw = (static_cast<std::uint64_t>(width) + 3) / 4, bh = (static_cast<std::uint64_t>(height) + 3) / 4;
        // For these formats the pixel buffer must hold the height rounded up to a multiple of 4,
        // while the width is not rounded. A 5x5 image in format 131 needs 5 x 4 x 8 = 160 bytes,
        // and in format 135 only 100.
        const std::uint64_t rows = wholerows ? bh * 4 : static_cast<std::uint64_t>(height);
        if (static_cast<std::uint64_t>(width) * 4 * rows > pixels.size()) return false;

        for (std::uint64_t by = 0; by < bh; ++by)
        {
            for (std::uint64_t bx = 0; bx < bw; ++bx)
            {
                const std::uint8_t* block = blocks.data() + (by * bw + bx) * bytes;
                for (int i = 0; i < 16; ++i)
                {
                    const std::uint64_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                    // Cuts off the columns past the width, and the rows past the height where
                    // whole rows are not written.
                    if (x >= static_cast<std::uint64_t>(width) || y >= rows) continue;
                    std::uint32_t texel;
                    unsigned rgb[3];
                    if (format <= 134)
                    {
                        ColourTexel(block, i, true, rgb);
                        // Alpha is 255 for every index, so index 3 of the three-colour palette is
                        // opaque black.
                        texel = Word(rgb[0], rgb[1], rgb[2], 255);
                    }
                    else if (format <= 136)
                    {
                        ColourTexel(block + 8, i, false, rgb);
                        // The first 8 bytes hold sixteen 4-bit alphas and the colour block follows
                        // them. Multiplying by 17 spreads 0..15 over 0..255: 8 becomes 136 and 15
                        // becomes 255.
                        const unsigned a = static_cast<unsigned>(Bits(block, 4 * i, 4)) * 17;
                        // Each row is the byte order in memory for one bc2layout: 0 is blue,
                        // green, red, alpha; 1 is red, green, blue, alpha; 2 and 3 put alpha
                        // first.
                        const unsigned order[4][4] = {{rgb[2], rgb[1], rgb[0], a},
                                                      {rgb[0], rgb[1], rgb[2], a},
                                                      {a, rgb[0], rgb[1], rgb[2]},
                                                      {a, rgb[2], rgb[1], rgb[0]}};
                        const unsigned* o = order[bc2layout];
                        texel = Word(o[0], o[1], o[2], o[3]);
                    }
                    else if (format <= 138)
                    {
                        ColourTexel(block + 8, i, false, rgb);
                        texel = Word(rgb[0], rgb[1], rgb[2], AlphaTexel(block, i));
                    }
                    else if (format <= 140)
                    {
                        const unsigned g = ChannelTexel(block, i, format == 140);
                        texel = Word(g, g, g, 255);
                    }
                    else if (format <= 142)
                        // Blue is the zero of the channels' range: 128 where they are signed.
                        texel = Word(ChannelTexel(block, i, format == 142), ChannelTexel(block + 8, i, format == 142),
                                     format == 142 ? 128 : 0, 255);
                    else
                    {
                        std::uint8_t all[64];
                        // The whole block is decoded for each of its texels and only texel i is
                        // kept. A failure ends the call with false, and the pixels written before
                        // it stay in the buffer.
                        if (!bc7_decompress_block(all, std::span<const std::uint8_t, 16>(block, 16))) return false;
                        std::memcpy(&texel, all + 4 * i, 4);
                    }
                    std::memcpy(pixels.data() + (y * width + x) * 4, &texel, 4);
                }
            }
        }
        return true;
    }

    bool DecodeImageBC6H(int width, int height, std::span<const std::uint8_t> blocks, std::span<std::uint16_t> halves,
                         bool issigned)
    {
        if (width < 0 || height < 0) return false;
        if (blocks.size() < BlockDataSize(width, height, 16)) return false;
        // Three halves a pixel, with exactly height rows, unlike the formats of DecodeImage that
        // fill whole block rows. The casts keep the product in 64 bits.
        if (halves.size() < static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3) return false;
        const std::uint64_t bw = (static_cast<std::uint64_t>(width) + 3) / 4, bh = (static_cast<std::uint64_t>(height) + 3) / 4;
        for (std::uint64_t y = 0; y < bh * 4; ++y)
        {
            for (std::uint64_t x = 0; x < bw * 4; ++x)
            {
                if (x >= static_cast<std::uint64_t>(width) || y >= static_cast<std::uint64_t>(height)) continue;
                std::uint16_t block[48];
                // The block is found from the pixel's position, so every pixel decodes its block
                // anew.
                DecodeBlockBC6H(std::span<const std::uint8_t, 16>(blocks.data() + ((y / 4) * bw + x / 4) * 16, 16), block,
                                issigned);
                // A decoded block has rows of 4 texels with 3 halves each, so 12 halves a row.
                // Pixel (5, 6) is column 1, row 2 of its block and starts at 2 x 12 + 3 = 27; 6
                // bytes are its three halves.
                std::memcpy(halves.data() + (y * width + x) * 3, block + (y % 4) * 12 + (x % 4) * 3, 6);
            }
        }
        return true;
    }
}
