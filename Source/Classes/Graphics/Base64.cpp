/*
 * Converts bytes to Base64 text and back by regrouping 8-bit bytes and 6-bit values, three bytes
 * to four characters. Both directions share one alphabet, from which the reverse table is built at
 * compile time.
 */
#include "Graphics/Base64.h"

#include <array>

namespace Korvelund
{
    namespace
    {
        constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

        // Value of each character, or -1 outside the alphabet.
        constexpr std::array<std::int8_t, 256> Values = [] {
            std::array<std::int8_t, 256> v{};
            // 0 is the value of "A", so unused entries need -1 to be told apart.
            for (auto& x : v) x = -1;
            for (int k = 0; k < 64; ++k) v[static_cast<unsigned char>(Alphabet[k])] = static_cast<std::int8_t>(k);
            return v;
        }();
    }

    std::string Base64Encode(const void* bytes, std::uint32_t length)
    {
        const auto* p = static_cast<const unsigned char*>(bytes);
        std::string out;
        out.reserve((static_cast<std::size_t>(length) + 2) / 3 * 4);
        std::uint32_t i = 0;
        for (; i + 3 <= length; i += 3)
        {
            // The bytes of "Man" (77, 97, 110) split into 19, 22, 5 and 46, giving "TWFu".
            const std::uint32_t n = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
            out += Alphabet[(n >> 18) & 63];
            out += Alphabet[(n >> 12) & 63];
            out += Alphabet[(n >> 6) & 63];
            out += Alphabet[n & 63];
        }
        if (const std::uint32_t rest = length - i; rest > 0)
        {
            // The second byte is read only when it exists; the missing bits are 0. A lone "M"
            // becomes "TQ==".
            const std::uint32_t n = (p[i] << 16) | (rest == 2 ? p[i + 1] << 8 : 0);
            out += Alphabet[(n >> 18) & 63];
            out += Alphabet[(n >> 12) & 63];
            out += rest == 2 ? Alphabet[(n >> 6) & 63] : '=';
            out += '=';
        }
        return out;
    }

    std::string Base64Decode(const std::string& text)
    {
        std::string out;
        out.reserve(text.size() / 4 * 3);
        int c[4];
        int k = 0;
        // Unsigned, so bytes from 128 up index the table instead of turning negative.
        for (unsigned char ch : text)
        {
            const int v = Values[ch];
            if (v < 0) break; // "=", the end of the alphabet or anything else ends the text
            c[k++] = v;
            if (k == 4)
            {
                out += static_cast<char>((c[0] << 2) + (c[1] >> 4));
                out += static_cast<char>(((c[1] & 15) << 4) + (c[2] >> 2));
                out += static_cast<char>(((c[2] & 3) << 6) + c[3]);
                k = 0;
            }
        }
        // A single leftover character holds 6 bits, too few for a byte, and is dropped. "TQ" gives
        // 19 and 16, so 76 + 1 = 77, "M" again.
        if (k >= 2)
        {
            for (int j = k; j < 4; ++j) c[j] = 0;
            out += static_cast<char>((c[0] << 2) + (c[1] >> 4));
            if (k == 3) out += static_cast<char>(((c[1] & 15) << 4) + (c[2] >> 2));
        }
        return out;
    }
}
