// BC6H blocks decoded to half floats, unsigned (BC6H_UFLOAT) or signed (BC6H_SFLOAT), in all
// 14 modes. Halves are given as their 16-bit patterns (those of Imath::half, whose setBits
// and bits read and write them). A block in one of the four reserved modes decodes to 0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace Korvelund::Codecs
{
    // The 16 pixels of a block as red, green and blue halves, rows of 12 halves.
    void DecodeBlockBC6H(std::span<const std::uint8_t, 16> block, std::span<std::uint16_t, 48> halves, bool issigned);

    // A whole image: 16-byte blocks in row-major order, ceil(width / 4) per row; output of
    // three halves per pixel, rows of width pixels; pixels outside the image are not written.
    // False, writing nothing, when a side is negative or a span is too small.
    bool DecompressImageBC6H(int width, int height, std::span<const std::uint8_t> blocks, std::span<std::uint16_t> halves,
                             bool issigned);

    // The mode (0 to 13) of a block, or -1 for a reserved one.
    int BC6HMode(std::span<const std::uint8_t, 16> block);
}
