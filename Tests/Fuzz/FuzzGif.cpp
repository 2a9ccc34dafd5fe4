// GIF files of arbitrary bytes through the engine's GIF reader: LZW streams of every code size,
// frames past the logical screen, missing colour tables. Nothing may crash or hang; what loads
// is the screen (or the frame, where it reaches past it) in B8G8R8A8, and what fails says why.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "Graphics/Codecs/ImageFailure.h"
#include "Graphics/Codecs/ImageFileDirect.h"
#include "Graphics/TextureFormat.h"

using namespace Korvelund;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Codecs::SetImageFilePixelLimit(std::uint64_t(1) << 20);
    KorvelundFuzz::Guard([&] {
        Codecs::DecodedImage image;
        Codecs::TakeImageFailure();
        if (Codecs::DecodeGifDirect({data, size}, image) == Codecs::DirectResult::Decoded)
        {
            FUZZ_CHECK(image.format == TEXTURE_BGRA && image.pixels);
            FUZZ_CHECK(size >= 13);
            const unsigned screenwidth = unsigned(data[6]) | unsigned(data[7]) << 8;
            const unsigned screenheight = unsigned(data[8]) | unsigned(data[9]) << 8;
            FUZZ_CHECK(unsigned(image.width) >= screenwidth && unsigned(image.height) >= screenheight);
            FUZZ_CHECK(image.pixels->GetSize() == std::uint64_t(image.width) * std::uint64_t(image.height) * 4);
        }
        else
            FUZZ_CHECK(!Codecs::TakeImageFailure().empty());
    });
    return 0;
}
