// The table of the image-codecs module (libkorvelund-imagecodecs.so, Platform/EngineModule.h):
// the readers and writers of image files that need FreeImage, libpng, libjpeg, libtiff,
// and OpenEXR. ImageFile.h's and ImageFileDirect.h's functions reach them through it.
#pragma once
#include <string>
#include <vector>

#include "Graphics/Codecs/ImageFile.h"
#include "Graphics/Codecs/ImageFileDirect.h"

namespace Korvelund::Codecs
{
    struct ImageCodecs
    {
        using Direct = DirectResult (*)(std::span<const std::uint8_t> file, DecodedImage& image);
        using WithReason = DirectResult (*)(std::span<const std::uint8_t> file, DecodedImage& image, std::string& reason);
        int (*identify)(std::span<const std::uint8_t> file);
        bool (*decode)(std::span<const std::uint8_t> file, DecodedImage& image, ImageFilePath path);
        bool (*encode)(Pixmap& pixmap, const std::u16string& extension, std::vector<std::uint8_t>& file);
        Direct png, jpeg, exr, targa, gif, hdr;
        WithReason bmp, tiff;
        bool (*encodetiff)(int width, int height, int format, const std::uint8_t* pixels, std::vector<std::uint8_t>& file);
        void (*orient)(DecodedImage& image, int orientation);
        bool (*sidesallowed)(std::uint64_t width, std::uint64_t height);
    };
}
