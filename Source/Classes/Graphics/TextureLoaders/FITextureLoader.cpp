/*
 * Takes a stream's data as one buffer, decodes it and moves the result into the caller's pixmap.
 * Load just narrows the target type and goes through ReadImage. BuildImageFileLevels is a separate
 * step that turns a finished pixmap into the level list for a texture.
 */
#include "Graphics/TextureLoaders/FITextureLoader.h"

#include <atomic>

#include "Core/Buffer.h"
#include "Files/Console.h"
#include "Files/LoaderInput.h"
#include "Graphics/Codecs/ImageFile.h"
#include "Graphics/Pixmap.h"

namespace Korvelund::Core
{
    namespace
    {
        std::atomic<bool> warned{false};

        // A power of two has one bit set: 8 & 7 is 0, but 6 & 5 is 4. Zero would pass that test,
        // hence n > 0.
        bool PowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }
    }

    FITextureLoader::FITextureLoader()
    {
        extensions = {u"tga", u"png", u"bmp", u"gif", u"jpg", u"jpeg", u"pcx", u"exr", u"ico", u"hdr", u"psd", u"tif", u"jp2"};
    }

    bool FITextureLoader::ReadImage(const std::shared_ptr<Stream>& stream, Pixmap& pixmap, int flags, int, int)
    {
        auto input = LoaderInput(stream);
        if (!input || input->GetSize() == 0) return false;
        Codecs::DecodedImage image;
        if (!Codecs::DecodeImageFile(std::span<const std::uint8_t>(input->Data(), std::size_t(input->GetSize())), image))
            return false;
        auto decoded = CreatePixmap(image.width, image.height, image.format, image.pixels);
        if (!decoded) return false;
        // The target changes only here, after every step that can fail.
        pixmap.Adopt(*decoded);
        // The atomic exchange lets one caller through, even with several threads loading.
        if (!warned.exchange(true))
            Print("Warning: Loading textures from image file formats can be very slow. Loading time will be much "
                  "faster if you use the DDS file format.");
        return true;
    }

    bool FITextureLoader::Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags)
    {
        auto pixmap = std::dynamic_pointer_cast<Pixmap>(asset);
        if (!pixmap) return false;
        return ReadImage(stream, *pixmap, flags, miplevel, layer);
    }

    ImageFileLevels BuildImageFileLevels(const std::shared_ptr<Pixmap>& image)
    {
        ImageFileLevels result;
        if (!image) return result;
        if (PowerOfTwo(image->size.x) && PowerOfTwo(image->size.y))
        {
            result.flags = 2;
            result.levels = image->BuildMipchain();
        }
        // Also catches an empty result from BuildMipchain, so a non-null image gives at least one
        // level.
        if (result.levels.empty())
        {
            result.flags = 0;
            result.levels = {image};
        }
        return result;
    }
}
