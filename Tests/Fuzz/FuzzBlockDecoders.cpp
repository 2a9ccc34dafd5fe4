// Block decoding of arbitrary data in every BC format at arbitrary sizes: the first bytes
// pick the format, the sides (negative ones too), a conversion target and how large the
// spans are; the rest is the block data. Every decoder must refuse spans too small and
// agree with the per-pixel reference byte for byte, and so must every conversion.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "Graphics/Codecs/BC6H.h"
#include "Graphics/Codecs/BlockDecoders.h"
#include "Graphics/Codecs/Convert.h"
#include "Graphics/Codecs/Convert.h"
#include "Graphics/TextureFormat.h"
#include "Graphics/Codecs/ReferenceDecoders.h"

using namespace Korvelund;
using namespace Korvelund::Codecs;

namespace
{
    const int targets[] = {9, 16, 23, 30, 37, 38, 44, 70, 90, 97, 100, 103, 109, -1004, 131, 137, 139, 140, 141, 142, 143, 145};

    bool Decode(int format, int w, int h, std::span<const std::uint8_t> blocks, std::span<std::uint8_t> pixels)
    {
        switch (format)
        {
        case 131: case 132: case 133: case 134: return DecompressImageBC1(w, h, blocks, pixels);
        case 135: case 136: return DecompressImageBC2(w, h, blocks, pixels, 0);
        case 137: case 138: return DecompressImageBC3(w, h, blocks, pixels);
        case 139: return DecompressImageBC4(blocks, pixels, w, h);
        case 140: return DecompressImageBC4Signed(blocks, pixels, w, h);
        case 141: return DecompressImageBC5(blocks, pixels, w, h);
        case 142: return DecompressImageBC5Signed(blocks, pixels, w, h);
        default: return bc7_decompress_image(pixels, blocks, w, h);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5) return 0;
    const int format = 131 + data[0] % 16;
    const int w = static_cast<std::int8_t>(data[1]);
    const int h = static_cast<std::int8_t>(data[2]);
    const int target = targets[data[3] % std::size(targets)];
    const std::uint8_t plan = data[4];
    std::span<const std::uint8_t> blocks(data + 5, size - 5);

    // The pixels the decoders ask for, or fewer.
    const std::uint64_t rows = w > 0 && h > 0 ? ((h + 3) / 4) * 4 : 0;
    const std::uint64_t need = w > 0 ? static_cast<std::uint64_t>(w) * 4 * rows : 0;
    const std::uint64_t room = (plan & 1) && need > 0 ? need - 1 - plan % 7 % need : need;
    if (format == 143 || format == 144)
    {
        const std::uint64_t halves = w > 0 && h > 0 ? static_cast<std::uint64_t>(w) * h * 3 : 0;
        std::vector<std::uint16_t> fast(halves), slow(halves);
        const std::size_t given = (plan & 1) && halves > 0 ? halves - 1 : halves;
        const bool a = DecompressImageBC6H(w, h, blocks, std::span(fast).first(given), format == 144);
        const bool b = Reference::DecodeImageBC6H(w, h, blocks, std::span(slow).first(given), format == 144);
        FUZZ_CHECK(a == b);
        FUZZ_CHECK(fast == slow);
        if (a) FUZZ_CHECK(blocks.size() >= BlockDataSize(w, h, 16) && given == halves);
    }
    else
    {
        std::vector<std::uint8_t> fast(room, 0xCD), slow(room, 0xCD);
        const bool a = Decode(format, w, h, blocks, fast);
        const bool b = Reference::DecodeImage(format, w, h, blocks, slow, 0);
        FUZZ_CHECK(a == b);
        FUZZ_CHECK(fast == slow);
        if (a && w > 0 && h > 0) FUZZ_CHECK(blocks.size() >= BlockDataSize(w, h, FormatBytes(format)));
    }

    // The same bytes as an image to convert; with plan bit 1 cut or padded to its exact size.
    std::vector<std::uint8_t> image(blocks.begin(), blocks.end());
    if ((plan & 2) && w > 0 && h > 0) image.resize(ImageDataSize(w, h, format));
    const ImageBytes source{w, h, format, image};
    Converted fast = ConvertImage(source, target, ConvertPath::Fast);
    Converted slow = ConvertImage(source, target, ConvertPath::Reference);
    FUZZ_CHECK(bool(fast.pixels) == bool(slow.pixels));
    if (fast.pixels)
    {
        FUZZ_CHECK(fast.format == slow.format && fast.written == slow.written);
        FUZZ_CHECK(fast.pixels->GetSize() == ImageDataSize(w, h, fast.format));
        FUZZ_CHECK(std::memcmp(fast.pixels->Data(), slow.pixels->Data(), fast.pixels->GetSize()) == 0);
    }
    return 0;
}
