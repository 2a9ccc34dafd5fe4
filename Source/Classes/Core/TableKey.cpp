/*
 * Gives a key as a string; a 64-bit number needs at most 20 characters with its sign, so the
 * 24-byte buffer fits.
 */
#include "Core/TableKey.h"

#include <charconv>

namespace lumetra
{
    tablekey::operator std::string() const
    {
        if (type != 0) return text.str();
        char digits[24];
        auto r = std::to_chars(digits, digits + sizeof(digits), integer);
        return std::string(digits, r.ptr);
    }
}
