// The GTF2 texture record: a 44-byte header and one 24-byte entry per image, level by level
// and layer by layer within a level. The image data stays in the producer's memory.
#pragma once
#include <cstdint>
#include <vector>

namespace Korvelund::PluginSDK
{
    class MemReader;
    class MemWriter;

    constexpr std::uint32_t GTFMagic = 0x32465447; // "GTF2"
    constexpr std::int32_t GTFVersion = 202;
    constexpr std::uint64_t GTFHeaderSize = 44;
    constexpr std::uint64_t GTFMipmapSize = 24;

    struct GTFHeader
    {
        std::uint32_t magic = GTFMagic;
        std::int32_t version = GTFVersion;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t depth = 1;
        std::int32_t format = 0;
        std::int32_t mipmaps = 1;
        std::int32_t layers = 1;
        std::int32_t type = 1;
        std::int32_t filter = 1;
        std::int32_t flags = 0;
    };
    static_assert(sizeof(GTFHeader) == GTFHeaderSize);

    struct GTFMipmap
    {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t reserved = 0;
        std::int32_t size = 0;
        const void* data = nullptr;
    };
    static_assert(sizeof(GTFMipmap) == GTFMipmapSize);

    struct GTFTexture : GTFHeader
    {
        std::vector<GTFMipmap> mipmaplist;

        GTFHeader& Header() { return *this; }
        const GTFHeader& Header() const { return *this; }

        // The record's image: the header, then every entry of the list.
        void Write(MemWriter& writer) const;
        // Reads the header and mipmaps x layers entries. False for another magic or version,
        // negative or zero counts, or entries that are not all there. Addresses are kept only
        // when trusted (the record came from this process); otherwise they become null.
        bool Read(MemReader& reader, bool trustaddresses);
    };
}
