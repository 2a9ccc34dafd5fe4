// Small pieces the glTF writers of the entity kinds share.
#pragma once
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace Korvelund::GltfWriting
{
    // A relative URI of UTF-8 text: unreserved characters and "/" as they are, every other
    // byte as %XX.
    inline std::string PercentEncode(std::string_view text)
    {
        static constexpr char digits[] = "0123456789ABCDEF";
        std::string out;
        out.reserve(text.size());
        for (const char ch : text)
        {
            const unsigned char c = static_cast<unsigned char>(ch);
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~' || c == '/')
                out += ch;
            else
            {
                out += '%';
                out += digits[c >> 4];
                out += digits[c & 15];
            }
        }
        return out;
    }

    // The text with every byte that begins no well-formed UTF-8 sequence replaced by U+FFFD.
    inline std::string ValidUtf8(std::string_view text)
    {
        std::string out;
        out.reserve(text.size());
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t n = text.size();
        for (std::size_t i = 0; i < n;)
        {
            const unsigned char c = p[i];
            std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            bool ok = length > 0 && i + length <= n;
            std::uint32_t code = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
            for (std::size_t k = 1; ok && k < length; ++k)
            {
                ok = (p[i + k] & 0xC0) == 0x80;
                code = (code << 6) | (p[i + k] & 0x3F);
            }
            // No overlong forms, surrogates or code points past U+10FFFF.
            static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = ok && code >= least[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
            if (ok)
            {
                out.append(text.substr(i, length));
                i += length;
            }
            else
            {
                out += "\xEF\xBF\xBD";
                ++i;
            }
        }
        return out;
    }

    // The float as the double of its shortest decimal text, so that JSON shows 0.1 and not
    // 0.10000000149011612; a value that is not finite becomes fallback.
    inline double Number(float v, float fallback = 0.0f)
    {
        if (!std::isfinite(v)) v = fallback;
        char buffer[32];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, v);
        double d = double(v);
        std::from_chars(buffer, written.ptr, d);
        return d;
    }
}
