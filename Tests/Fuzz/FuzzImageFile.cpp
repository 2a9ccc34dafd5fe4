// Image files of every declared kind from arbitrary bytes, through the pixmap load chain (the
// DDS and TEX loaders, then the image-file decoders: FreeImage, libpng, libjpeg-turbo, OpenEXR
// and the engine's GIF, TGA and HDR readers): nothing may crash or hang, and whatever loads
// has exactly its image's bytes. Images the fuzzer's memory cannot hold are refused by the
// pixel limit (lowered here).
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Codecs::SetImageFilePixelLimit(std::uint64_t(1) << 20);
    KorvelundFuzz::Guard([&] {
        auto buffer = CreateBuffer(size);
        if (size) buffer->PokeMem(0, data, size);
        auto pixmap = std::make_shared<Pixmap>();
        if (pixmap->Load(CreateBufferStream(buffer), LOAD_QUIET))
        {
            FUZZ_CHECK(pixmap->pixels);
            FUZZ_CHECK(pixmap->size.x >= 1 && pixmap->size.y >= 1);
            FUZZ_CHECK(pixmap->pixels->GetSize() == GetImageDataSize(pixmap->size.x, pixmap->size.y, 1, pixmap->format));
        }
    });
    return 0;
}
