/*
 * Text, path, conversion and rounding helpers that keep no state and return new values, leaving
 * their arguments unchanged. Operations needed for both string types are written once as templates
 * in the unnamed namespace, and the public overloads only choose the type. The conversions between
 * UTF-8 and UTF-16 go through whole code points, one at a time. They treat bad input differently:
 * ToString throws on it, while ToWString carries each bad byte over as one character.
 */
#include "PluginSDK/Utilities.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace Korvelund::PluginSDK
{
    namespace
    {
        template <class S> S ExtractExtOf(const S& path)
        {
            // The last dot may belong to a directory: "a.b/c" first gives "b/c", and the slash in
            // it shows that the file name has no extension.
            auto dot = path.rfind('.');
            if (dot == S::npos) return S();
            S ext = path.substr(dot + 1);
            if (ext.find('/') != S::npos) return S();
            return ext;
        }

        template <class S> S ReplaceOf(const S& text, const S& search, const S& replacement)
        {
            // An empty search would match at every position, so the loop below would never end.
            if (search.empty()) return text;
            S out = text;
            std::size_t at = 0;
            while ((at = out.find(search, at)) != S::npos)
            {
                out.replace(at, search.size(), replacement);
                // Stepping over the inserted text keeps the loop finite when the replacement
                // contains the search: "a" to "aa" turns "aba" into "aabaa".
                at += replacement.size();
            }
            return out;
        }

        template <class S> S StripDirOf(const S& path)
        {
            S converted = path;
            for (auto& c : converted)
                if (c == '\\') c = '/';
            auto slash = converted.rfind('/');
            return slash == S::npos ? converted : converted.substr(slash + 1);
        }

        template <class S> S LeftOf(const S& text, int count)
        {
            if (count <= 0 || text.empty()) return S();
            // substr cuts the count to the text's length, so a count that is too large returns the
            // whole text.
            return text.substr(0, static_cast<std::size_t>(count));
        }

        template <class S> S RightOf(const S& text, int count)
        {
            if (count <= 0 || text.empty()) return S();
            // Without this test the unsigned subtraction below would wrap round for a count larger
            // than the text.
            if (static_cast<std::size_t>(count) >= text.size()) return text;
            return text.substr(text.size() - static_cast<std::size_t>(count));
        }

        template <class S> S LowerOf(const S& text)
        {
            S out = text;
            // Bytes of multi-byte UTF-8 characters lie outside this range, so they pass through
            // unchanged.
            for (auto& c : out)
                if (c >= 'A' && c <= 'Z') c = static_cast<typename S::value_type>(c + ('a' - 'A'));
            return out;
        }

        template <class S> std::vector<S> SplitOf(const S& input, const S& separator)
        {
            S text = input;
            S sep = separator;
            // Blank mode reduces each run of blanks and tabs to one blank, then splits as usual.
            // One leading blank survives, so " a\t\tb" gives "", "a" and "b".
            if (sep.empty())
            {
                for (auto& c : text)
                    if (c == '\t') c = ' ';
                const S two(2, ' ');
                std::size_t at;
                while ((at = text.find(two)) != S::npos) text.erase(at, 1);
                sep = S(1, ' ');
            }
            std::vector<S> tokens;
            // The loop ends once the text is used up, so "a,,b," split at "," gives "a", "" and
            // "b" with no token after the last comma. Empty input gives no tokens at all.
            while (!text.empty())
            {
                auto p = text.find(sep);
                if (p == S::npos)
                {
                    tokens.push_back(text);
                    break;
                }
                tokens.push_back(text.substr(0, p));
                text.erase(0, p + sep.size());
            }
            return tokens;
        }
    }

    std::u16string ExtractDir(const std::u16string& path)
    {
        // A path whose only slash comes first, such as "/a", also gives an empty result.
        auto slash = path.rfind(u'/');
        return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
    }

    std::string ExtractExt(const std::string& path) { return ExtractExtOf(path); }
    std::u16string ExtractExt(const std::u16string& path) { return ExtractExtOf(path); }
    std::string StripDir(const std::string& path) { return StripDirOf(path); }
    std::u16string StripDir(const std::u16string& path) { return StripDirOf(path); }

    std::u16string StripExt(const std::u16string& path)
    {
        auto dot = path.rfind(u'.');
        if (dot == std::u16string::npos) return path;
        // A dot before the last separator belongs to a directory, so "dir.v1/file" comes back
        // whole.
        auto slash = path.find_last_of(u"/\\");
        if (slash != std::u16string::npos && dot < slash) return path;
        return path.substr(0, dot);
    }

    std::u16string StripAll(const std::u16string& path)
    {
        // With the directory gone, a dot in it can't be mistaken for the extension's. Only the
        // last extension goes: "x.y/a.tar.gz" gives "a.tar", and ".cfg" gives an empty string.
        std::u16string name = StripDir(path);
        auto dot = name.rfind(u'.');
        return dot == std::u16string::npos ? name : name.substr(0, dot);
    }

    std::string Left(const std::string& text, int count) { return LeftOf(text, count); }
    std::u16string Left(const std::u16string& text, int count) { return LeftOf(text, count); }
    std::string Right(const std::string& text, int count) { return RightOf(text, count); }
    std::u16string Right(const std::u16string& text, int count) { return RightOf(text, count); }
    std::string Lower(const std::string& text) { return LowerOf(text); }
    std::u16string Lower(const std::u16string& text) { return LowerOf(text); }

    int Find(const std::string& text, const std::string& search)
    {
        auto at = text.find(search);
        return at == std::string::npos ? -1 : static_cast<int>(at);
    }

    std::string Replace(const std::string& text, const std::string& search, const std::string& replacement)
    {
        return ReplaceOf(text, search, replacement);
    }

    std::u16string Replace(const std::u16string& text, const std::u16string& search, const std::u16string& replacement)
    {
        return ReplaceOf(text, search, replacement);
    }

    std::vector<std::string> Split(const std::string& text, const std::string& separator) { return SplitOf(text, separator); }

    std::vector<std::u16string> Split(const std::u16string& text, const std::u16string& separator)
    {
        return SplitOf(text, separator);
    }

    std::string Trim(const std::string& text)
    {
        const char* blanks = " \t\n\v\f\r";
        auto first = text.find_first_not_of(blanks);
        if (first == std::string::npos) return std::string();
        // This search can't fail, because a character that is not blank was already found above.
        auto last = text.find_last_not_of(blanks);
        return text.substr(first, last - first + 1);
    }

    std::string ToString(int value) { return std::to_string(value); }

    std::string ToString(float value)
    {
        std::ostringstream out;
        // Default formatting keeps six significant digits and drops a zero fraction, so 3.0f comes
        // out as "3" and gets its ".0" below.
        out << value;
        std::string text = out.str();
        if (text.find('.') == std::string::npos) text += ".0";
        return text;
    }

    std::string ToString(const std::u16string& text)
    {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            char32_t c = text[i];
            if (c >= 0xD800 && c <= 0xDBFF)
            {
                // A high surrogate is valid only with a low one right after it; the length test
                // must come first to keep the look-ahead inside the text.
                if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                    throw std::range_error("wstring_convert::to_bytes");
                // Each half supplies ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                // The ++i consumes the low half, which the next pass would otherwise reject as a
                // lone surrogate.
                c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            }
            else if (c >= 0xDC00 && c <= 0xDFFF)
                throw std::range_error("wstring_convert::to_bytes");
            // The code point's size decides the length, from one to four bytes. The first byte
            // marks that length and each later one carries six bits: U+00E9 becomes C3 A9, and
            // U+1F600 becomes F0 9F 98 80.
            if (c < 0x80)
                out += static_cast<char>(c);
            else if (c < 0x800)
            {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
            else if (c < 0x10000)
            {
                out += static_cast<char>(0xE0 | (c >> 12));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
            else
            {
                out += static_cast<char>(0xF0 | (c >> 18));
                out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return out;
    }

    std::u16string ToWString(const std::string& text)
    {
        std::u16string out;
        out.reserve(text.size());
        auto bytes = reinterpret_cast<const unsigned char*>(text.data());
        std::size_t n = text.size();
        for (std::size_t i = 0; i < n;)
        {
            unsigned char b = bytes[i];
            // Counts the continuation bytes the lead byte calls for. ASCII, stray continuation
            // bytes, C0, C1 and F5 upwards give 0 and take the single-byte path below, which for
            // ASCII is the normal route.
            int extra = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
            char32_t c = extra == 3 ? b & 7 : extra == 2 ? b & 15 : b & 31;
            bool ok = extra > 0;
            if (ok)
                for (int k = 1; k <= extra; ++k)
                {
                    if (i + k >= n || (bytes[i + k] & 0xC0) != 0x80)
                    {
                        ok = false;
                        break;
                    }
                    c = (c << 6) | (bytes[i + k] & 0x3F);
                }
            // Rejects values written in more bytes than needed, such as E0 80 80 for 0, as well as
            // surrogates and anything above 10FFFF. The result therefore never holds a lone
            // surrogate, and ToString can convert it without throwing.
            if (ok && ((extra == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF))))
                ok = false;
            if (!ok)
            {
                out += static_cast<char16_t>(b);
                // Only the lead byte is consumed, so the bytes after it are decoded afresh: C3 41
                // gives U+00C3 and then "A".
                ++i;
                continue;
            }
            i += static_cast<std::size_t>(extra) + 1;
            if (c >= 0x10000)
            {
                // Reverses the joining in ToString: 0x1F600 leaves 0xF600, whose upper and lower
                // ten bits give D83D and DE00.
                c -= 0x10000;
                out += static_cast<char16_t>(0xD800 + (c >> 10));
                out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
            }
            else
                out += static_cast<char16_t>(c);
        }
        return out;
    }

    int NearestPowerOfTwo(int x)
    {
        // The logarithm has no finite value for zero or negative numbers.
        if (x <= 0) return 0;
        float exponent = std::log2(static_cast<float>(x));
        // Rounding the exponent puts the turning point between 4 and 8 at about 5.66, not 6: 5 has
        // exponent 2.32 and gives 4, while 6 has 2.58 and gives 8.
        return static_cast<int>(std::pow(2.0, static_cast<double>(Round(exponent))));
    }

    // The rounded value must fit an int, since the cast is undefined outside that range.
    int Round(float x) { return static_cast<int>(std::round(x)); }
}
