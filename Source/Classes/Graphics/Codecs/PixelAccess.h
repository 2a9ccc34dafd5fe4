// Texture formats as the codecs see them (the size table, block formats, sides) and the
// per-pixel rules of reading, writing and sampling one pixel of an image held as bytes.
// The conversion routes are built on these; they know nothing of pixmaps.
#pragma once
#include <cstdint>
#include <span>

#include "Math/Vec4.h"

namespace Korvelund::Codecs
{
    // Bytes per pixel, or per 4x4 block for the block formats 131 to 146; 0 for a format
    // outside the size table.
    int FormatBytes(int format);
    constexpr bool IsBlockFormat(int format) { return format >= 131 && format <= 146; }

    // Bytes of a width x height image (whole 4x4 blocks for block formats); 0 for an unknown
    // format, a side below 1 or a size past 64 bits.
    std::uint64_t ImageDataSize(int width, int height, int format);

    // Sides that an image of the format can have: at least 1, and for block formats 1, 2, 3
    // or a multiple of 4.
    bool ValidSides(int width, int height, int format);

    // An image in a pixel format (not a block format), as bytes; rows follow one another.
    struct PixelImage
    {
        int width = 0, height = 0, format = 0;
        int bytesperpixel = 0;
        std::uint8_t* data = nullptr;
    };
    struct ConstPixelImage
    {
        int width = 0, height = 0, format = 0;
        int bytesperpixel = 0;
        const std::uint8_t* data = nullptr;
    };

    // The colour value (red in bits 0-7 ... alpha in 24-31) of a pixel: R8 reads as grey,
    // -1004 as white with its alpha, 16-bit one-channel formats as the value, 76 and 100 as a
    // float's bits, blue-first formats reordered, missing channels as 0 with alpha 255.
    // 0 outside the image or for more than 4 bytes per pixel.
    std::uint32_t ReadPixel(const ConstPixelImage& image, int x, int y);

    // Stores a colour value by the same rules; nothing outside the image, for BC6H/BC7 or for
    // more than 4 bytes per pixel.
    void WritePixel(const PixelImage& image, int x, int y, std::uint32_t colour);

    // Stores four float channels by format group: 8-bit round(c x 255), 16-bit unorm, snorm
    // (x 32767.5, to -32767..32767) and uint, halves, 32-bit uint and sint (in double
    // precision, clamped at 0) and floats; rounding half away from zero, NaN as 0. Formats
    // outside the groups store nothing.
    void WritePixel(const PixelImage& image, int x, int y, const Vec4& colour);

    // The four channels of the texel at (x, y), the coordinates clamped into the image: 8-bit
    // formats x 1/255, 16-bit unorm / 65535, snorm / 32767.5, uint as they are, halves, 32-bit
    // uint and sint scaled to 1, floats; missing channels by group. Other formats (0, 0, 0, 1).
    Vec4 SampleTexel(const ConstPixelImage& image, int x, int y);

    // Whole-channel groups of the pixel formats.
    enum class FormatGroup
    {
        None, Bits8, Unorm16, Snorm16, Uint16, Float16, Uint32, Sint32, Float32
    };
    FormatGroup GroupOf(int format);
    // Blue-first formats store blue in the first byte and red in the third.
    bool IsBlueFirst(int format);
}
