// Common image files (PNG, JPEG, TGA, BMP, GIF, TIFF, JPEG 2000, OpenEXR, Radiance HDR)
// decoded into texture-format pixels, and pixmaps encoded as files. FreeImage identifies files
// and encodes; PNG, JPEG, OpenEXR, TIFF and JPEG 2000 are read through libpng, libjpeg-turbo,
// OpenEXR, libtiff and OpenJPEG, BMP, GIF, TGA and HDR by the engine, in FreeImage's formats by
// bit depth. Every decode checks the image's sides
// against a pixel limit before memory is taken; a failed one reports its reason
// (Codecs/ImageFailure.h).
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Core/Buffer.h"

namespace Korvelund
{
    class Pixmap;
}

namespace Korvelund::Codecs
{
    // FreeImage's format numbers of the files handled here.
    enum ImageFileType
    {
        IMAGEFILE_UNKNOWN = -1, IMAGEFILE_BMP = 0, IMAGEFILE_ICO = 1, IMAGEFILE_JPEG = 2, IMAGEFILE_PCX = 10,
        IMAGEFILE_PNG = 13, IMAGEFILE_TARGA = 17, IMAGEFILE_TIFF = 18, IMAGEFILE_PSD = 20, IMAGEFILE_DDS = 24,
        IMAGEFILE_GIF = 25, IMAGEFILE_HDR = 26, IMAGEFILE_EXR = 29, IMAGEFILE_J2K = 30, IMAGEFILE_JP2 = 31
    };

    // The type of the file's data as FreeImage identifies it; IMAGEFILE_UNKNOWN for types that
    // are not one of the above and for PSD, ICO and PCX (FreeImage's readers of those, and of
    // every other type, are never reached: they crash on forged files).
    int IdentifyImageFile(std::span<const std::uint8_t> file);

    struct DecodedImage
    {
        int width = 0, height = 0;
        // The texture format by the decoded bit depth: 70, 44, 100, 37, 91, 106 or 109.
        int format = 0;
        // width x height pixels of the format, the top row first.
        std::shared_ptr<Buffer> pixels;
    };

    // Turns and mirrors the image from a stored EXIF or TIFF orientation (2 to 8) to upright;
    // other values leave it as it is.
    void OrientImage(DecodedImage& image, int orientation);

    // How a decode is made: the engine's way (libpng, libjpeg-turbo and OpenEXR for PNG, JPEG
    // and OpenEXR) or FreeImage alone, the reference of the direct ways for trusted files only.
    enum class ImageFilePath
    {
        Fast, FreeImage
    };

    // Decodes the file; false for unknown and DDS data, images past the pixel limit, and files
    // that do not decode.
    bool DecodeImageFile(std::span<const std::uint8_t> file, DecodedImage& image,
                         ImageFilePath path = ImageFilePath::Fast);

    // The largest image decoded, in pixels (2^28 unless set).
    std::uint64_t ImageFilePixelLimit();
    void SetImageFilePixelLimit(std::uint64_t pixels);

    // Whether an image of these sides may be decoded: each side 1 to 2^31 - 1 and the area within
    // the pixel limit; false, with the reason reported (FailImage), otherwise.
    bool ImageSidesAllowed(std::uint64_t width, std::uint64_t height);

    // The file of a pixmap for an extension ("bmp", "jpg", "jpeg", "png", "tga", "tif", "tiff",
    // "exr", "hdr", compared exactly); false for any other extension, a pixel format the file
    // cannot take, or a failed encode. JPEG and PNG are written from B8G8R8A8 (converted
    // first), JPEG at quality 90.
    bool EncodeImageFile(Pixmap& pixmap, const std::u16string& extension, std::vector<std::uint8_t>& file);
}
