// Small pieces the glTF writers of the entity kinds share.
#pragma once
#include <charconv>
#include <cmath>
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
