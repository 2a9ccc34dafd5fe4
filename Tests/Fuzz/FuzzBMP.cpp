// BMP files from arbitrary bytes, straight into the engine's BMP reader: nothing may crash or
// hang; a failure names its reason, and whatever decodes holds exactly its image's bytes.
// Images the fuzzer's memory cannot hold are refused by the pixel limit (lowered here).
#include <cstddef>
#include <cstdint>

#include "Core/Buffer.h"
#include "FuzzSupport.h"
#include "Graphics/Codecs/ImageFileDirect.h"
#include "Graphics/TextureFormat.h"

using namespace Korvelund;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Codecs::SetImageFilePixelLimit(std::uint64_t(1) << 20);
    KorvelundFuzz::Guard([&] {
        Codecs::DecodedImage image;
        std::string reason;
        if (Codecs::DecodeBmpDirect({data, size}, image, reason) == Codecs::DirectResult::Decoded)
        {
            FUZZ_CHECK(image.pixels);
            FUZZ_CHECK(image.width >= 1 && image.height >= 1);
            FUZZ_CHECK(image.pixels->GetSize() == GetImageDataSize(image.width, image.height, 1, image.format));
        }
        else
            FUZZ_CHECK(!reason.empty());
    });
    return 0;
}
