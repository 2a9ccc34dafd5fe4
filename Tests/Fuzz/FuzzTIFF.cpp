// TIFF files from arbitrary bytes, straight into the engine's TIFF reader.
#include "FuzzImageReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KorvelundFuzz::FuzzImageReader(Korvelund::Codecs::DecodeTiffDirect, data, size);
    return 0;
}
