// UTF-8 / UTF-16 conversions, the UTF-8 check and wildcard matching on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Core/String.h"
#include "Core/WString.h"
#include "FuzzSupport.h"

using namespace Korvelund;

namespace
{
    // Shortest-form UTF-8 of scalar values (no surrogates, nothing above U+10FFFF).
    bool StrictUtf8(std::string_view s)
    {
        std::size_t i = 0;
        while (i < s.size())
        {
            auto b = static_cast<unsigned char>(s[i]);
            std::size_t n = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : 9;
            if (n == 9 || i + n >= s.size() + (n == 0)) return n == 0;
            std::uint32_t c = n == 0 ? b : b & (0x3F >> n);
            for (std::size_t k = 1; k <= n; ++k)
            {
                auto t = static_cast<unsigned char>(s[i + k]);
                if ((t & 0xC0) != 0x80) return false;
                c = (c << 6) | (t & 0x3F);
            }
            static const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
            if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
            i += n + 1;
        }
        return true;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // Narrow text: shortest-form UTF-8 comes back byte for byte; any text decodes to wide
    // text that survives the round trip.
    const bool utf8 = IsUtf8(bytes.data(), bytes.size());
    FUZZ_CHECK(String(std::string(bytes)).IsUtf8() == utf8);
    std::u16string wide = WidenText(bytes);
    std::string narrow = NarrowText(wide);
    if (StrictUtf8(bytes))
    {
        FUZZ_CHECK(utf8);
        FUZZ_CHECK(narrow == bytes);
    }
    if (utf8) FUZZ_CHECK(WidenText(narrow) == wide);
    FUZZ_CHECK(WString(std::string(bytes)) == wide);

    // The same bytes as UTF-16 code units: narrowing never fails.
    std::u16string units(size / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
    std::string fromunits = NarrowText(units);
    std::string out;
    NarrowText(units, out);
    FUZZ_CHECK(out == fromunits);

    // Wildcards: pattern and text split at the first 0 byte, both kept short.
    std::size_t cut = bytes.find('\0');
    if (cut == std::string_view::npos) cut = bytes.size() / 2;
    WString left(std::string(bytes.substr(0, std::min<std::size_t>(cut, 64))));
    WString right(std::string(bytes.substr(std::min(cut + 1, bytes.size()), 256)));
    bool a = left.Match(right);
    bool b = right.Match(left);
    auto plain = [](const WString& s) { return s.find(u'*') == WString::npos && s.find(u'?') == WString::npos; };
    if (plain(left) && plain(right)) FUZZ_CHECK(a == b);
    // A text without wildcards matches itself.
    if (right.find(u'*') == WString::npos && right.find(u'?') == WString::npos) FUZZ_CHECK(right.Match(right));
    return 0;
}
