// Texture side files of arbitrary bytes: what the texture reads and what the texture loaders
// read, from the same file. Only clamp bits 1, 2 and 4 come out of the texture's reading.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Core/String.h"
#include "Files/TableFiles.h"
#include "FuzzSupport.h"
#include "Graphics/TextureLoaders/TextureData.h"
#include "Graphics/TextureSideFile.h"

using namespace Korvelund;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string base = KorvelundFuzz::ScratchFolder() + "/meta.dds";
    KorvelundFuzz::Guard([&] {
        const std::string text(reinterpret_cast<const char*>(data), size);
        TextureSideFile parsed = ReadTextureSideFile(ParseJson(String(text)));
        FUZZ_CHECK((parsed.clamp & ~7) == 0 && (parsed.textureclamp & ~7) == 0);
        std::ofstream(base + ".meta", std::ios::binary | std::ios::trunc) << text;
        TextureSideFile read = ReadTextureSideFile(WString(base));
        FUZZ_CHECK((read.clamp & ~7) == 0 && (read.textureclamp & ~7) == 0);
        int clamp = 0, filter = 1;
        Core::ApplyTextureSideFile(WString(base), clamp, filter);
    });
    return 0;
}
