// Direct buffer routes for 8-bit RGBA images: each gives the bytes that the pixel-by-pixel
// route of the same operation gives (the tests compare them over random images).
#pragma once
#include <cstddef>
#include <cstdint>

#include "Math/iVec2.h"

namespace Korvelund
{
    // Exchanges bytes 0 and 2 of every 4-byte pixel (R8G8B8A8 <-> B8G8R8A8), as reading each
    // pixel of one format and writing it in the other does. The two may be the same memory.
    void SwapRedBlue8(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels);

    // The source and destination rectangles of a Blit after its clipping: destination columns
    // i0 .. dw - 1 and rows j0 .. dh - 1 are written.
    struct BlitRect
    {
        std::int64_t x = 0, y = 0, w = 0, h = 0, dx = 0, dy = 0, dw = 0, dh = 0, i0 = 0, j0 = 0;
        int filter = 1;
    };
    // Where destination column i (row j) of a scaled Blit samples the source, in source pixels.
    inline float BlitSourceX(const BlitRect& r, std::int64_t i) { return float(i) / float(r.dw) * float(r.w) + float(r.x); }
    inline float BlitSourceY(const BlitRect& r, std::int64_t j) { return float(j) / float(r.dh) * float(r.h) + float(r.y); }

    // Blit between two 4-byte images of one of the formats with four 8-bit channels.
    void BlitRgba8(const std::uint8_t* source, iVec2 sourcesize, std::uint8_t* destination, iVec2 destinationsize,
                   const BlitRect& rect);
    // Downsample of such an image into one of half its size (a side of 1 stays 1).
    void DownsampleRgba8(const std::uint8_t* source, iVec2 sourcesize, std::uint8_t* destination);
    // Bilinear resize of such an image to the destination's size: the bytes BlitRgba8 gives for
    // the whole image (filter 1), several times faster.
    void ResizeRgba8(const std::uint8_t* source, iVec2 sourcesize, std::uint8_t* destination, iVec2 destinationsize);

    // Whether the resize and downsample kernels take their AVX2 forms where the processor has
    // AVX2 (the default); off, their SSE2 forms, which give the same bytes (the tests run both).
    void AllowAvx2Kernels(bool allow);
}
