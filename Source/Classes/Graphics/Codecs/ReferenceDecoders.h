// Per-pixel block decoders: each pixel computed on its own from its block with the formulas
// written out, in block order, with the same rules for what is written as the whole-image
// decoders of BlockDecoders.h and BC6H.h. They are the reference that those are proven
// equal to, byte for byte.
#pragma once
#include <cstdint>
#include <span>

namespace Korvelund::Codecs::Reference
{
    // Format 131-146 (the UNORM, SRGB and signed variants as the conversion routes use them;
    // BC2 in byte layout bc2layout). Output as the matching whole-image decoder writes it.
    bool DecodeImage(int format, int width, int height, std::span<const std::uint8_t> blocks,
                     std::span<std::uint8_t> pixels, int bc2layout = 0);
    bool DecodeImageBC6H(int width, int height, std::span<const std::uint8_t> blocks, std::span<std::uint16_t> halves,
                         bool issigned);
}
