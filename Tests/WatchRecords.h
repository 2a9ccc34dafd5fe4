// Watch records as the kernel writes them, for crafted buffers.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace KorvelundTest
{
    // The header, then the name padded with zero bytes to len (a len beyond 4096 is written
    // as it is, with only the name after it).
    inline std::string WatchRecord(int watch, std::uint32_t mask, std::uint32_t cookie, const std::string& name,
                                   std::uint32_t len)
    {
        std::string r(16, '\0');
        std::memcpy(&r[0], &watch, 4);
        std::memcpy(&r[4], &mask, 4);
        std::memcpy(&r[8], &cookie, 4);
        std::memcpy(&r[12], &len, 4);
        std::string padded = name;
        if (len <= 4096) padded.resize(std::max<std::size_t>(len, name.size()), '\0');
        return r + padded;
    }

    // Padded as the kernel pads: to a multiple of 16 with room for a terminating zero.
    inline std::string WatchRecord(int watch, std::uint32_t mask, std::uint32_t cookie = 0, const std::string& name = {})
    {
        return WatchRecord(watch, mask, cookie, name,
                           name.empty() ? 0 : static_cast<std::uint32_t>((name.size() + 16) / 16 * 16));
    }
}
