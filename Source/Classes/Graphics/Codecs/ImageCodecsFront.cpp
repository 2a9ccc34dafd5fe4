// ImageFile.h's and ImageFileDirect.h's functions for the engine: the pixel limit, and the
// codecs through the image-codecs module, loaded by the first image file read or written.
#include <atomic>

#include "Core/Failure.h"
#include "Graphics/Codecs/ImageFailure.h"
#include "Graphics/Codecs/ImageCodecs.h"
#include "Files/Console.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureFormat.h"
#include "Platform/EngineModule.h"

namespace Korvelund::Codecs
{
    namespace
    {
        // 1 << 28 is 268,435,456 pixels, for example 16384 x 16384. The value is atomic because
        // one thread may set it while another checks an image against it.
        std::atomic<std::uint64_t> pixellimit{std::uint64_t(1) << 28};

        // What the module calls of the engine (nm -u of the module): named here, so that a
        // program that has these functions also has those (a static library gives a program
        // only what it refers to), and exports them to the module.
        using MakePixmap = std::shared_ptr<Pixmap> (*)(int, int, int, std::shared_ptr<Buffer>);
        using PrintLine = void (*)(const std::string&);
        // No code reads this array, so gnu::used is what keeps it and its references in the object
        // file. The casts to MakePixmap and PrintLine fix the exact signature whose address is
        // taken.
        [[gnu::used]] const void* const moduleneeds[] = {
            reinterpret_cast<const void*>(&FormatBytes),      reinterpret_cast<const void*>(&CreateBuffer),
            reinterpret_cast<const void*>(&GetImageDataSize), reinterpret_cast<const void*>(&FailImage),
            reinterpret_cast<const void*>(static_cast<MakePixmap>(&CreatePixmap)),
            reinterpret_cast<const void*>(static_cast<PrintLine>(&Print))};

        // The module's table; without it an "Error: " line once, and every file fails.
        const ImageCodecs* Codecs()
        {
            // The initialiser of a local static runs once, and other threads wait for it. A failed
            // load is kept as well: the null stays for the life of the process, with no second try
            // and no second error line.
            static const ImageCodecs* codecs = [] {
                std::string error;
                const auto* table = Platform::EngineModuleTable<ImageCodecs>("imagecodecs", error);
                if (!table) Detail::Report("Error: Image files cannot be read or written: " + error);
                return table;
            }();
            return codecs;
        }

        // The member pointer picks one of the six table entries that share this signature. Without
        // the module the answer is Failed rather than NotHandled, so a caller does not go looking
        // for another reader.
        DirectResult Direct(ImageCodecs::Direct ImageCodecs::*which, std::span<const std::uint8_t> file, DecodedImage& image)
        {
            const ImageCodecs* c = Codecs();
            return c ? (c->*which)(file, image) : DirectResult::Failed;
        }
    }

    std::uint64_t ImageFilePixelLimit() { return pixellimit.load(); }
    // ImageSidesAllowed reads the limit anew on each check, so a change counts from the next check
    // on, even in a load already under way.
    void SetImageFilePixelLimit(std::uint64_t pixels) { pixellimit = pixels; }

    // ImageFile.cpp defines a function of the same name and signature, so the two files cannot be
    // linked into one binary. A missing module looks the same to the caller as an unknown kind of
    // file.
    int IdentifyImageFile(std::span<const std::uint8_t> file)
    {
        const ImageCodecs* c = Codecs();
        return c ? c->identify(file) : IMAGEFILE_UNKNOWN;
    }

    // Without the module this returns false and records no reason through FailImage; the error
    // line from Codecs() is the only trace.
    bool DecodeImageFile(std::span<const std::uint8_t> file, DecodedImage& image, ImageFilePath path)
    {
        const ImageCodecs* c = Codecs();
        return c && c->decode(file, image, path);
    }

    bool EncodeImageFile(Pixmap& pixmap, const std::u16string& extension, std::vector<std::uint8_t>& file)
    {
        const ImageCodecs* c = Codecs();
        return c && c->encode(pixmap, extension, file);
    }

    DirectResult DecodePngDirect(std::span<const std::uint8_t> f, DecodedImage& i) { return Direct(&ImageCodecs::png, f, i); }
    DirectResult DecodeJpegDirect(std::span<const std::uint8_t> f, DecodedImage& i) { return Direct(&ImageCodecs::jpeg, f, i); }
    DirectResult DecodeExrDirect(std::span<const std::uint8_t> f, DecodedImage& i) { return Direct(&ImageCodecs::exr, f, i); }
    DirectResult DecodeTargaDirect(std::span<const std::uint8_t> f, DecodedImage& i) { return Direct(&ImageCodecs::targa, f, i); }
    DirectResult DecodeGifDirect(std::span<const std::uint8_t> f, DecodedImage& i) { return Direct(&ImageCodecs::gif, f, i); }
    DirectResult DecodeHdrDirect(std::span<const std::uint8_t> f, DecodedImage& i) { return Direct(&ImageCodecs::hdr, f, i); }

    // reason stays as the caller passed it when the module is missing.
    DirectResult DecodeBmpDirect(std::span<const std::uint8_t> file, DecodedImage& image, std::string& reason)
    {
        const ImageCodecs* c = Codecs();
        return c ? c->bmp(file, image, reason) : DirectResult::Failed;
    }

    DirectResult DecodeTiffDirect(std::span<const std::uint8_t> file, DecodedImage& image, std::string& reason)
    {
        const ImageCodecs* c = Codecs();
        return c ? c->tiff(file, image, reason) : DirectResult::Failed;
    }

    bool EncodeTiff(int width, int height, int format, const std::uint8_t* pixels, std::vector<std::uint8_t>& file)
    {
        const ImageCodecs* c = Codecs();
        return c && c->encodetiff(width, height, format, pixels, file);
    }

    // Without the module the image keeps its stored orientation and sides.
    void OrientImage(DecodedImage& image, int orientation)
    {
        if (const ImageCodecs* c = Codecs()) c->orient(image, orientation);
    }

    // Without the module every size is refused, whatever the limit.
    bool ImageSidesAllowed(std::uint64_t width, std::uint64_t height)
    {
        const ImageCodecs* c = Codecs();
        return c && c->sidesallowed(width, height);
    }
}
