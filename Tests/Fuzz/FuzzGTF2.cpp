// GTF2 texture records from arbitrary bytes: the header and entries are read with every
// count checked, and no address from the bytes is kept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "PluginSDK/Memory.h"
#include "PluginSDK/Texture.h"

using namespace Korvelund::PluginSDK;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemReader reader(data, size);
    GTFTexture texture;
    try
    {
        if (texture.Read(reader, false))
        {
            if (texture.mipmaplist.size() != std::size_t(texture.mipmaps) * std::size_t(texture.layers)) std::abort();
            for (const auto& m : texture.mipmaplist)
                if (m.data != nullptr) std::abort();
            MemWriter writer;
            texture.Write(writer);
            if (writer.GetSize() != GTFHeaderSize + texture.mipmaplist.size() * GTFMipmapSize) std::abort();
        }
    }
    catch (const char*)
    {
    }
    return 0;
}
