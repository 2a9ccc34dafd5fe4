// Base64 text of bytes (the standard alphabet, "=" padding).
#pragma once
#include <cstdint>
#include <string>

namespace Korvelund
{
    // Groups of 3 bytes become 4 characters; a last group of 1 or 2 bytes ends with "==" or "=".
    std::string Base64Encode(const void* bytes, std::uint32_t length);
    // Reads groups of 4 characters up to the end, the first "=" or the first character outside
    // the alphabet; a last incomplete group of k characters gives k - 1 bytes.
    std::string Base64Decode(const std::string& text);
}
