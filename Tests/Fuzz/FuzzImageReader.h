// One image reader of the engine's from arbitrary bytes: nothing may crash or hang; a failure
// names its reason, and whatever decodes holds exactly its image's bytes. Images the fuzzer's
// memory cannot hold are refused by the pixel limit (lowered here).
#pragma once
#include <cstddef>
#include <cstdint>

#include "Core/Buffer.h"
#include "FuzzSupport.h"
#include "Graphics/Codecs/ImageFileDirect.h"
#include "Graphics/TextureFormat.h"

namespace KorvelundFuzz
{
    template <class Reader>
    void FuzzImageReader(Reader reader, const std::uint8_t* data, std::size_t size)
    {
        using namespace Korvelund;
        Codecs::SetImageFilePixelLimit(std::uint64_t(1) << 20);
        Guard([&] {
            Codecs::DecodedImage image;
            std::string reason;
            if (reader({data, size}, image, reason) == Codecs::DirectResult::Decoded)
            {
                FUZZ_CHECK(image.pixels);
                FUZZ_CHECK(image.width >= 1 && image.height >= 1);
                FUZZ_CHECK(image.pixels->GetSize() == GetImageDataSize(image.width, image.height, 1, image.format));
            }
            else
                FUZZ_CHECK(!reason.empty());
        });
    }
}
