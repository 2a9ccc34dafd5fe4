// Common image files (PNG, JPEG, TGA, BMP, GIF, TIFF, JPEG 2000, OpenEXR, Radiance HDR) into a
// pixmap, through the image-file codec (Graphics/Codecs/ImageFile.h): the format follows the
// decoded bit depth, the top row comes first. PCX, ICO and PSD are declared but not decoded
// (see the codec). The first image loaded in the process prints a warning that these formats
// load slowly.
#pragma once
#include <memory>
#include <vector>

#include "Graphics/TextureLoaders/TextureLoader.h"

namespace Korvelund::Core
{
    class FITextureLoader : public TextureLoader
    {
    public:
        // Extensions "tga", "png", "bmp", "gif", "jpg", "jpeg", "pcx", "exr", "ico", "hdr", "psd",
        // "tif", "jp2".
        FITextureLoader();

        // A pixmap target takes the image. False for data that is no image file of these kinds
        // (DDS data included), a failed decode, and a target that is not a pixmap.
        bool Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags) override;
        bool ReadImage(const std::shared_ptr<Stream>& stream, Pixmap& pixmap, int flags, int miplevel, int layer) override;
    };

    // The levels a texture takes from a loaded image: the image and its halvings down to 1x1
    // with flags TEXTURE_MIPMAPS (2) when both sides are powers of two, else the image alone with
    // flags 0.
    struct ImageFileLevels
    {
        int flags = 0;
        std::vector<std::shared_ptr<Pixmap>> levels;
    };
    ImageFileLevels BuildImageFileLevels(const std::shared_ptr<Pixmap>& image);
}
