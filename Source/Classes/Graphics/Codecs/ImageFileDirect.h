// The image files read without FreeImage: every PNG through libpng (no gamma applied, tRNS as
// alpha), JPEG through libjpeg-turbo as djpeg decodes it (CMYK and YCCK turned into RGB as djpeg
// turns them), OpenEXR through OpenEXR, GIF, TGA and Radiance HDR by the engine (FreeImage crashes or hangs
// on forged files of these kinds).
#pragma once
#include <cstdint>
#include <span>

#include "Graphics/Codecs/ImageFile.h"

namespace Korvelund::Codecs
{
    enum class DirectResult
    {
        Decoded, Failed, NotHandled
    };

    DirectResult DecodePngDirect(std::span<const std::uint8_t> file, DecodedImage& image);
    DirectResult DecodeJpegDirect(std::span<const std::uint8_t> file, DecodedImage& image);
    DirectResult DecodeExrDirect(std::span<const std::uint8_t> file, DecodedImage& image);
    // TGA: colour-mapped, true-colour and grey (with alpha too), plain and run-length; read by
    // the engine itself.
    DirectResult DecodeTargaDirect(std::span<const std::uint8_t> file, DecodedImage& image);
    // GIF: the first frame on the logical screen, read by the engine itself.
    DirectResult DecodeGifDirect(std::span<const std::uint8_t> file, DecodedImage& image);
    // Radiance HDR, read by the engine itself.
    DirectResult DecodeHdrDirect(std::span<const std::uint8_t> file, DecodedImage& image);
}
