// GMF2 model containers from arbitrary bytes: a load either fails or gives a container that
// saves and loads again to the same image; no texture address from the bytes is kept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "PluginSDK/Memory.h"
#include "PluginSDK/Model.h"

using namespace Korvelund::PluginSDK;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GMFFile file;
    MemReader reader(data, size);
    bool loaded = false;
    try
    {
        loaded = file.Load(reader);
    }
    catch (const char*)
    {
    }
    if (!loaded) return 0;
    for (const auto& t : file.textures)
        for (const auto& m : t.mipmaplist)
            if (m.data != nullptr) std::abort();
    MemWriter first;
    file.Save(first);
    GMFFile again;
    MemReader back(first.Data(), first.GetSize());
    if (!again.Load(back)) std::abort();
    MemWriter second;
    again.Save(second);
    if (first.GetSize() != second.GetSize() || std::memcmp(first.Data(), second.Data(), first.GetSize()) != 0) std::abort();
    return 0;
}
