// The image files read without FreeImage: every PNG through libpng (no gamma applied, tRNS as
// alpha), JPEG through libjpeg-turbo as djpeg decodes it (CMYK and YCCK turned into RGB as djpeg
// turns them), OpenEXR through OpenEXR, JPEG 2000 through OpenJPEG, GIF, TGA and Radiance HDR by
// the engine (FreeImage crashes or hangs on forged files of these kinds).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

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
    // BMP, read by the engine itself; `reason` says why a file failed.
    DirectResult DecodeBmpDirect(std::span<const std::uint8_t> file, DecodedImage& image, std::string& reason);
    // TIFF through libtiff; `reason` says why a file failed.
    DirectResult DecodeTiffDirect(std::span<const std::uint8_t> file, DecodedImage& image, std::string& reason);
    // A TIFF file of width x height pixels of the format (8-bit colour, 16-bit grey and colour,
    // 32-bit unsigned grey, floats), LZW-compressed, through libtiff; false for other formats.
    bool EncodeTiff(int width, int height, int format, const std::uint8_t* pixels, std::vector<std::uint8_t>& file);
    // JPEG 2000 codestreams and JP2 files through OpenJPEG; `reason` says why a file failed.
    DirectResult DecodeJpeg2000Direct(std::span<const std::uint8_t> file, DecodedImage& image, std::string& reason);
    // Radiance HDR, read by the engine itself.
    DirectResult DecodeHdrDirect(std::span<const std::uint8_t> file, DecodedImage& image);
}
