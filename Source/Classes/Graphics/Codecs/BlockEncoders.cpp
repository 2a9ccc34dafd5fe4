/*
 * Compresses 8-bit images into BC1, BC3, BC4 or BC5 blocks, with stb_dxt doing the per-block work.
 * Each public encoder first tests its sides, then passes a lambda to EachBlock, which checks both
 * spans before the first write and walks the blocks in row-major order. For each block the lambda
 * calls Gather to copy 16 pixels into a local array and compresses that straight into the output.
 * Signed BC4 and BC5 are encoded as unsigned first and then patched by ToSigned. No state is kept
 * between calls.
 */
#include "Graphics/Codecs/BlockEncoders.h"

#include <stb_dxt.h>

#include <algorithm>
#include <cstring>

#include "Graphics/Codecs/BlockDecoders.h"

namespace Korvelund::Codecs
{
    namespace
    {
        bool Whole(int side) { return side >= 0 && side % 4 == 0; }
        // Lets a side of 1 to 3 through as one partly filled block: 2 passes, 6 does not. A side
        // of 0 passes here and in Whole.
        bool Padded(int side) { return side >= 0 && (side < 4 || side % 4 == 0); }

        // Checks the sides and the spans, then hands each block's gathered pixels to encode.
        template <class Encode>
        bool EachBlock(int width, int height, int pixelbytes, std::size_t source, std::span<std::uint8_t> blocks,
                       int blockbytes, Encode encode)
        {
            std::uint64_t need;
            if (__builtin_mul_overflow(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height),
                                       static_cast<std::uint64_t>(pixelbytes), &need) ||
                need > source)
                return false;
            if (blocks.size() < BlockDataSize(width, height, blockbytes)) return false;
            // Rounds up, so a side of 2 gives one block. The largest side accepted by the callers,
            // 2147483644, still fits in an int after adding 3.
            const int bw = (width + 3) / 4, bh = (height + 3) / 4;
            std::uint8_t* out = blocks.data();
            for (int by = 0; by < bh; ++by)
                for (int bx = 0; bx < bw; ++bx, out += blockbytes) encode(bx * 4, by * 4, out);
            return true;
        }

        // The 4x4 pixels at (x0, y0), clamped into the image, pixelbytes each.
        void Gather(const std::uint8_t* image, int width, int height, int pixelbytes, int x0, int y0, std::uint8_t* block)
        {
            for (int r = 0; r < 4; ++r)
            {
                // The cast comes first so that the row offset is computed in 64 bits; 30000 x
                // 30000 x 4 bytes would already overflow an int. Rows past the bottom reuse the
                // last one.
                const std::uint8_t* row = image + static_cast<std::uint64_t>(std::min(y0 + r, height - 1)) * width * pixelbytes;
                // Whole rows are copied at once when the block fits. With the sides the encoders
                // accept, the other branch runs only for widths below 4: a width of 2 takes
                // columns 0, 1, 1, 1.
                if (x0 + 4 <= width) std::memcpy(block + r * 4 * pixelbytes, row + x0 * pixelbytes, 4 * pixelbytes);
                else
                    for (int c = 0; c < 4; ++c)
                        std::memcpy(block + (r * 4 + c) * pixelbytes, row + std::min(x0 + c, width - 1) * pixelbytes,
                                    pixelbytes);
            }
        }

        // Signed blocks hold the same palette shifted by -128: the endpoints move, the indices stay.
        void ToSigned(std::uint8_t* block)
        {
            // Flipping the top bit subtracts 128 when the byte is read as signed: 200 becomes 72
            // and 50 becomes -78. The order of the two endpoints is kept, so the decoder picks the
            // same interpolation mode and the indices remain valid.
            block[0] ^= 0x80;
            block[1] ^= 0x80;
        }

        bool EncodeColour(int width, int height, std::span<const std::uint8_t> rgba, std::span<std::uint8_t> blocks,
                          bool alpha)
        {
            if (!Whole(width) || !Whole(height)) return false;
            const std::uint8_t* image = rgba.data();
            // The block size must agree with the alpha flag given to stb below, which writes 16
            // bytes with alpha and 8 without.
            return EachBlock(width, height, 4, rgba.size(), blocks, alpha ? 16 : 8,
                             [&](int x, int y, std::uint8_t* out)
                             {
                                 std::uint8_t block[64];
                                 Gather(image, width, height, 4, x, y, block);
                                 stb_compress_dxt_block(out, block, alpha ? 1 : 0, STB_DXT_HIGHQUAL);
                             });
        }
    }

    bool EncodeImageBC1(int width, int height, std::span<const std::uint8_t> rgba, std::span<std::uint8_t> blocks)
    {
        return EncodeColour(width, height, rgba, blocks, false);
    }

    bool EncodeImageBC3(int width, int height, std::span<const std::uint8_t> rgba, std::span<std::uint8_t> blocks)
    {
        return EncodeColour(width, height, rgba, blocks, true);
    }

    bool EncodeImageBC4(int width, int height, std::span<const std::uint8_t> red, std::span<std::uint8_t> blocks,
                        bool issigned)
    {
        if (!Padded(width) || !Padded(height)) return false;
        const std::uint8_t* image = red.data();
        return EachBlock(width, height, 1, red.size(), blocks, 8,
                         [&](int x, int y, std::uint8_t* out)
                         {
                             std::uint8_t block[16];
                             Gather(image, width, height, 1, x, y, block);
                             stb_compress_bc4_block(out, block);
                             if (issigned) ToSigned(out);
                         });
    }

    bool EncodeImageBC5(int width, int height, std::span<const std::uint8_t> rgba, std::span<std::uint8_t> blocks,
                        bool issigned)
    {
        if (!Padded(width) || !Padded(height)) return false;
        const std::uint8_t* image = rgba.data();
        return EachBlock(width, height, 4, rgba.size(), blocks, 16,
                         [&](int x, int y, std::uint8_t* out)
                         {
                             std::uint8_t block[64], pairs[32];
                             Gather(image, width, height, 4, x, y, block);
                             // Packs red and green side by side as stb expects, dropping blue and
                             // alpha: pixel 5 moves from bytes 20 and 21 to bytes 10 and 11.
                             for (int i = 0; i < 16; ++i)
                             {
                                 pairs[2 * i] = block[4 * i];
                                 pairs[2 * i + 1] = block[4 * i + 1];
                             }
                             stb_compress_bc5_block(out, pairs);
                             if (issigned)
                             {
                                 // A BC5 block is two BC4 blocks, red then green, each with its
                                 // own endpoints to shift.
                                 ToSigned(out);
                                 ToSigned(out + 8);
                             }
                         });
    }
}
