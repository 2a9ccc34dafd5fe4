// A one-level DDS file of block data, for handing blocks to outside readers (Pillow in the
// tests, FreeImage in the codec benchmark).
#pragma once
#include <cstdint>
#include <string>

namespace Korvelund::Testing
{
    // A four-character code ("DXT1", "ATI2" ...), or "DX10" followed by a DXGI format.
    inline std::string DdsFile(int width, int height, const char* fourcc, std::uint32_t dxgi, const std::uint8_t* blocks,
                               std::size_t size)
    {
        std::string s = "DDS ";
        auto put = [&s](std::uint32_t v)
        {
            for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        // Header size; caps, height, width, pixel format and linear size present.
        for (std::uint32_t v : {124u, 0x81007u, std::uint32_t(height), std::uint32_t(width), std::uint32_t(size), 0u, 1u}) put(v);
        for (int i = 0; i < 11; ++i) put(0);
        put(32);
        put(0x4);  // a four-character code
        s.append(fourcc, 4);
        for (int i = 0; i < 5; ++i) put(0);
        put(0x1000);  // a texture
        for (int i = 0; i < 4; ++i) put(0);
        if (std::string(fourcc, 4) == "DX10")
            for (std::uint32_t v : {dxgi, 3u, 0u, 1u, 0u}) put(v);  // a 2D texture of one layer
        s.append(reinterpret_cast<const char*>(blocks), size);
        return s;
    }
}
