// Image files of every declared kind from arbitrary bytes, through the engine's decoders
// (FreeImage, with libpng, libjpeg-turbo and OpenEXR for their kinds) and the pixmap load
// chain: nothing may crash or hang, and whatever decodes has exactly its image's bytes. Images
// the fuzzer's memory cannot hold are refused by the pixel limit (lowered here).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Core/Buffer.h"
#include "Files/BufferStream.h"
#include "FuzzSupport.h"
#include "Graphics/Codecs/ImageFile.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureFormat.h"

using namespace Korvelund;

namespace
{
    void Check(const Codecs::DecodedImage& image)
    {
        FUZZ_CHECK(image.width >= 1 && image.height >= 1);
        FUZZ_CHECK(std::uint64_t(image.width) * std::uint64_t(image.height) <= Codecs::ImageFilePixelLimit());
        FUZZ_CHECK(image.pixels);
        FUZZ_CHECK(image.pixels->GetSize() == GetImageDataSize(image.width, image.height, 1, image.format));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Codecs::SetImageFilePixelLimit(std::uint64_t(1) << 20);
    std::span<const std::uint8_t> file(data, size);
    KorvelundFuzz::Guard([&] {
        Codecs::DecodedImage image;
        if (Codecs::DecodeImageFile(file, image)) Check(image);
        auto buffer = CreateBuffer(size);
        if (size) buffer->PokeMem(0, data, size);
        auto pixmap = std::make_shared<Pixmap>();
        if (pixmap->Load(CreateBufferStream(buffer), LOAD_QUIET))
        {
            FUZZ_CHECK(pixmap->pixels);
            FUZZ_CHECK(pixmap->pixels->GetSize() == GetImageDataSize(pixmap->size.x, pixmap->size.y, 1, pixmap->format));
        }
    });
    return 0;
}
