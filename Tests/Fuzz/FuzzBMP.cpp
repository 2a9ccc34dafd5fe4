// BMP files from arbitrary bytes, straight into the engine's BMP reader.
#include "FuzzImageReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KorvelundFuzz::FuzzImageReader(Korvelund::Codecs::DecodeBmpDirect, data, size);
    return 0;
}
