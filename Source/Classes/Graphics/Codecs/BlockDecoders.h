// Decoders of block-compressed images (BC1 to BC5 and BC7) into 8-bit pixels.
//
// Input: the 4x4 blocks of an image in row-major order, ceil(width / 4) blocks per row.
// Output: 4 bytes per pixel, rows of width pixels, red, green, blue, alpha unless stated.
// Every decoder checks its spans before it writes: a span too small for the image (or a
// negative side) gives false and nothing is written. Sides of 0 decode nothing.
#pragma once
#include <cstdint>
#include <span>

namespace Korvelund::Codecs
{
    // Bytes of the blocks of an image: ceil(width / 4) x ceil(height / 4) x blockbytes
    // (x layers); 0 for a negative side, the largest value when it does not fit in 64 bits.
    std::uint64_t BlockDataSize(int width, int height, int blockbytes, int layers = 1);

    // 5- and 6-bit endpoints expanded to 8 bits (5-bit 3 gives 25, 29 gives 238).
    constexpr std::uint8_t Expand5(unsigned x)
    {
        unsigned t = x * 255 + 16;
        return static_cast<std::uint8_t>((t + (t >> 5)) >> 5);
    }
    constexpr std::uint8_t Expand6(unsigned x)
    {
        unsigned t = x * 255 + 32;
        return static_cast<std::uint8_t>((t + (t >> 6)) >> 6);
    }

    // BC1: colour 0 above colour 1 selects four colours, otherwise three and black; alpha is
    // always 255. Columns at or past the width are not written, but the four rows of every
    // block row are: pixels needs width x 4 x ceil(height / 4) x 4 bytes.
    bool DecompressImageBC1(int width, int height, std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels);

    // BC2 in the byte layout last chosen with SetBC2ColorLayout: 0 blue, green, red, alpha (the
    // default); 1 red, green, blue, alpha; 2 alpha, red, green, blue; 3 alpha, blue, green, red.
    // Colours always in the four-colour mode; pixels outside the image are not written
    // (pixels needs width x height x 4 bytes). Table-driven.
    void SetBC2ColorLayout(int layout);
    int GetBC2ColorLayout();
    bool DecompressImageBC2(int width, int height, std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels);
    // The same in a given layout, whatever SetBC2ColorLayout chose; false for a layout outside 0-3.
    bool DecompressImageBC2(int width, int height, std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels,
                            int layout);

    // BC3: interpolated alpha (a0 > a1: 8 values, else 6 and 0, 255), colours in the four-colour
    // mode. Rows as in BC1 (pixels needs width x 4 x ceil(height / 4) x 4 bytes).
    bool DecompressImageBC3(int width, int height, std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels);
    // One 16-byte block whose top-left pixel is (x, y) in an image of that width; false when a
    // row it writes lies outside pixels.
    bool DecodeBlockBC3(int x, int y, int width, std::span<const std::uint8_t, 16> block, std::span<std::uint8_t> pixels);

    // BC4 writes (g, g, g, 255), BC5 (r, g, 0, 255); signed forms map -1..1 to
    // floor((v + 1) x 127.5). Layers follow one another in input and output; pixels outside
    // the image are not written (pixels needs width x height x 4 x layers bytes).
    bool DecompressImageBC4(std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels, int width, int height,
                            int layers = 1);
    bool DecompressImageBC4Signed(std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels, int width,
                                  int height, int layers = 1);
    bool DecompressImageBC5(std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels, int width, int height,
                            int layers = 1);
    bool DecompressImageBC5Signed(std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels, int width,
                                  int height, int layers = 1);

    // BC7. The sides must be multiples of 4 ("The width of the image must be a multiple of 4!"
    // and the height's message on standard output, then false); the first block that fails
    // ends the decode with false, the blocks before it staying written. pixels needs
    // width x height x 4 bytes.
    bool bc7_decompress_image(std::span<std::uint8_t> pixels, std::span<const std::uint8_t> blocks, int width, int height);
    // 16 pixels of R, G, B, A from one block; a block without a 1 bit or with a reserved mode
    // fails with its message on standard output.
    bool bc7_decompress_block(std::span<std::uint8_t, 64> pixels, std::span<const std::uint8_t, 16> block);
    // count bits (at most 8), least significant first from bit index, into out; advances the
    // index. Past the end of the blocksize-byte block, or more than 8 bits: a message, false.
    bool bc7_get_bits(std::uint8_t& out, unsigned& bitindex, const std::uint8_t* block, unsigned blocksize, unsigned count);
}
