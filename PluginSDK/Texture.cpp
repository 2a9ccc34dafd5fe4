/*
 * Moves a texture record between its in-memory form and a byte stream, with the header as one
 * block and the entry list as another.
 */
#include "PluginSDK/Texture.h"

#include "PluginSDK/Memory.h"

namespace Korvelund::PluginSDK
{
    void GTFTexture::Write(MemWriter& writer) const
    {
        writer.Write(&Header(), GTFHeaderSize);
        if (!mipmaplist.empty()) writer.Write(mipmaplist.data(), mipmaplist.size() * GTFMipmapSize);
    }

    bool GTFTexture::Read(MemReader& reader, bool trustaddresses)
    {
        mipmaplist.clear();
        if (reader.Remaining() < GTFHeaderSize) return false;
        reader.Read(&Header(), GTFHeaderSize);
        if (magic != GTFMagic || version != GTFVersion) return false;
        if (mipmaps <= 0 || layers <= 0) return false;
        std::uint64_t count = static_cast<std::uint64_t>(mipmaps) * static_cast<std::uint64_t>(layers);
        // Dividing the remaining bytes avoids overflow in count * 24, and testing before the
        // resize keeps a false count from causing a huge allocation.
        if (count > reader.Remaining() / GTFMipmapSize) return false;
        mipmaplist.resize(count);
        reader.Read(mipmaplist.data(), count * GTFMipmapSize);
        if (!trustaddresses)
            for (auto& m : mipmaplist) m.data = nullptr;
        return true;
    }
}
