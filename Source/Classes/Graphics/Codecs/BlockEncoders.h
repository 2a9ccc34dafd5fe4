// Block compression of 8-bit images (BC1, BC3, BC4, BC5) through stb_dxt, in its
// high-quality mode without dithering. Blocks go out in row-major order.
#pragma once
#include <cstdint>
#include <span>

namespace Korvelund::Codecs
{
    // From R8G8B8A8 pixels (width x height x 4 bytes) whose sides are multiples of 4: BC1 (8 bytes
    // a block, alpha ignored) and BC3 (an alpha block, then the colours as opaque). False,
    // writing nothing, for other sides or spans too small.
    bool EncodeImageBC1(int width, int height, std::span<const std::uint8_t> rgba, std::span<std::uint8_t> blocks);
    bool EncodeImageBC3(int width, int height, std::span<const std::uint8_t> rgba, std::span<std::uint8_t> blocks);

    // BC4 from one byte a pixel, BC5 from the red and green bytes of R8G8B8A8 pixels. The
    // sides are multiples of 4 or below 4 (a smaller image repeats its last column and row to
    // fill its block). The signed forms store the same values as BC4_SNORM / BC5_SNORM, so
    // that their decoders give back the bytes within 1.
    bool EncodeImageBC4(int width, int height, std::span<const std::uint8_t> red, std::span<std::uint8_t> blocks,
                        bool issigned = false);
    bool EncodeImageBC5(int width, int height, std::span<const std::uint8_t> rgba, std::span<std::uint8_t> blocks,
                        bool issigned = false);
}
