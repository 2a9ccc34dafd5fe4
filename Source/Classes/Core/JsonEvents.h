// A strict JSON reader that reports what it reads to an event handler with the interface of
// nlohmann json's SAX handlers (null, boolean, number_integer, number_unsigned, number_float,
// string, key, start_object, end_object, start_array, end_array), the same events for the same
// text: integers without sign as unsigned, an integer too large for 64 bits as a float, strings
// checked for well-formed UTF-8 and unescaped (surrogate pairs joined), a number too large for a
// double refused, a byte order mark before the value and anything after a zero byte that follows
// it passed over. No recursion, so any depth of nesting reads in constant stack. False on
// malformed text, text after the value, or a handler that answers false.
#pragma once
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

namespace Korvelund::Core
{
    namespace JsonDetail
    {
        inline bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

        inline int Hex(char c)
        {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        }

        inline void PutUtf8(std::string& out, std::uint32_t c)
        {
            if (c < 0x80)
                out += char(c);
            else if (c < 0x800)
            {
                out += char(0xC0 | (c >> 6));
                out += char(0x80 | (c & 0x3F));
            }
            else if (c < 0x10000)
            {
                out += char(0xE0 | (c >> 12));
                out += char(0x80 | ((c >> 6) & 0x3F));
                out += char(0x80 | (c & 0x3F));
            }
            else
            {
                out += char(0xF0 | (c >> 18));
                out += char(0x80 | ((c >> 12) & 0x3F));
                out += char(0x80 | ((c >> 6) & 0x3F));
                out += char(0x80 | (c & 0x3F));
            }
        }

        // The four hexadecimal digits at p; -1 when they are not.
        inline long Code(const char* p, const char* end)
        {
            if (end - p < 4) return -1;
            long v = 0;
            for (int i = 0; i < 4; ++i)
            {
                const int d = Hex(p[i]);
                if (d < 0) return -1;
                v = v * 16 + d;
            }
            return v;
        }

        // The length of the well-formed UTF-8 character of two to four bytes at p (no overlong
        // form, surrogate or value past U+10FFFF); 0 when there is none.
        inline std::size_t CharacterLength(const char* p, const char* end)
        {
            const auto c = static_cast<unsigned char>(*p);
            std::size_t follow;
            unsigned low = 0x80, high = 0xBF; // the range of the second byte
            if (c >= 0xC2 && c <= 0xDF)
                follow = 1;
            else if (c >= 0xE0 && c <= 0xEF)
            {
                follow = 2;
                if (c == 0xE0) low = 0xA0;
                if (c == 0xED) high = 0x9F;
            }
            else if (c >= 0xF0 && c <= 0xF4)
            {
                follow = 3;
                if (c == 0xF0) low = 0x90;
                if (c == 0xF4) high = 0x8F;
            }
            else
                return 0;
            if (std::size_t(end - p) <= follow) return 0;
            const auto second = static_cast<unsigned char>(p[1]);
            if (second < low || second > high) return 0;
            for (std::size_t i = 2; i <= follow; ++i)
                if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return 0;
            return follow + 1;
        }

        // Whether the bytes are well-formed UTF-8, as JSON text must be.
        inline bool WellFormed(std::string_view s)
        {
            const char* p = s.data();
            const char* const end = p + s.size();
            while (p < end)
                if (static_cast<unsigned char>(*p) < 0x80)
                    ++p;
                else if (const std::size_t n = CharacterLength(p, end))
                    p += n;
                else
                    return false;
            return true;
        }

        // The string whose opening quote is before p, into out; p ends past the closing quote.
        inline bool ReadString(const char*& p, const char* end, std::string& out)
        {
            out.clear();
            while (true)
            {
                // A run of plain bytes at once, eight at a time while they last.
                const char* run = p;
                while (end - p >= 8)
                {
                    std::uint64_t x;
                    std::memcpy(&x, p, 8);
                    constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
                    // A high bit for a control byte, a quote, a backslash or a byte from 0x80 on;
                    // the lowest one marks the first such byte exactly.
                    const std::uint64_t stop =
                        ((x - ones * 0x20) | ((x ^ (ones * '"')) - ones) | ((x ^ (ones * '\\')) - ones) | x) & high;
                    if (stop != 0)
                    {
                        p += std::countr_zero(stop) / 8;
                        break;
                    }
                    p += 8;
                }
                while (p < end)
                {
                    const auto c = static_cast<unsigned char>(*p);
                    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
                    ++p;
                }
                out.append(run, p);
                if (p >= end) return false;
                const auto c = static_cast<unsigned char>(*p);
                if (c == '"')
                {
                    ++p;
                    return true;
                }
                if (c < 0x20) return false;
                if (c == '\\')
                {
                    if (end - p < 2) return false;
                    const char e = p[1];
                    p += 2;
                    switch (e)
                    {
                    case '"': out += '"'; break;
                    case '\\': out += '\\'; break;
                    case '/': out += '/'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'u':
                    {
                        long code = Code(p, end);
                        if (code < 0) return false;
                        p += 4;
                        if (code >= 0xDC00 && code <= 0xDFFF) return false;
                        if (code >= 0xD800 && code <= 0xDBFF)
                        {
                            if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return false;
                            const long low = Code(p + 2, end);
                            if (low < 0xDC00 || low > 0xDFFF) return false;
                            p += 6;
                            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        }
                        PutUtf8(out, std::uint32_t(code));
                        break;
                    }
                    default: return false;
                    }
                    continue;
                }
                // A character of two to four bytes, well-formed.
                const std::size_t length = CharacterLength(p, end);
                if (length == 0) return false;
                out.append(p, p + length);
                p += length;
            }
        }
        inline bool Digit(char c) { return c >= '0' && c <= '9'; }

        // The number at p, reported to the handler; token keeps the text of a float.
        template <class Handler> bool ReadNumber(const char*& p, const char* end, Handler& handler, std::string& token)
        {
            const char* start = p;
            const bool negative = p < end && *p == '-';
            if (negative) ++p;
            if (p >= end || !Digit(*p)) return false;
            if (*p == '0')
                ++p;
            else
                while (p < end && Digit(*p)) ++p;
            bool isfloat = false;
            if (p < end && *p == '.')
            {
                isfloat = true;
                ++p;
                if (p >= end || !Digit(*p)) return false;
                while (p < end && Digit(*p)) ++p;
            }
            if (p < end && (*p == 'e' || *p == 'E'))
            {
                isfloat = true;
                ++p;
                if (p < end && (*p == '+' || *p == '-')) ++p;
                if (p >= end || !Digit(*p)) return false;
                while (p < end && Digit(*p)) ++p;
            }
            if (!isfloat)
            {
                if (negative)
                {
                    std::int64_t v;
                    if (auto r = std::from_chars(start, p, v); r.ec == std::errc() && r.ptr == p)
                        return handler.number_integer(v);
                }
                else
                {
                    std::uint64_t v;
                    if (auto r = std::from_chars(start, p, v); r.ec == std::errc() && r.ptr == p)
                        return handler.number_unsigned(v);
                }
                // Past 64 bits: a float.
            }
            token.assign(start, p);
            double v;
            if (auto r = std::from_chars(start, p, v); r.ec != std::errc() || r.ptr != p)
            {
                // Out of range: too small reads as strtod reads it, too large is refused.
                v = std::strtod(token.c_str(), nullptr);
                if (!(v - v == 0)) return false;
            }
            return handler.number_float(v, token);
        }

        inline bool Literal(const char*& p, const char* end, std::string_view word)
        {
            if (std::size_t(end - p) < word.size() || std::string_view(p, word.size()) != word) return false;
            p += word.size();
            return true;
        }
    }

    template <class Handler> bool ReadJsonEvents(std::string_view text, Handler& handler)
    {
        using namespace JsonDetail;
        const char* p = text.data();
        const char* const end = p + text.size();
        // A byte order mark before the value is passed over.
        if (text.starts_with("\xEF\xBB\xBF")) p += 3;
        // The open containers, innermost last: 'o' an object, 'a' an array.
        std::string open;
        std::string buffer, token;
        const auto skip = [&] {
            while (p < end && Space(*p)) ++p;
        };
        // A member's key and its colon, from the key's opening quote.
        const auto member = [&] {
            if (p >= end || *p != '"') return false;
            ++p;
            if (!ReadString(p, end, buffer) || !handler.key(buffer)) return false;
            skip();
            if (p >= end || *p != ':') return false;
            ++p;
            return true;
        };
        // A value starts at p: a scalar is read whole, a container is opened.
        while (true)
        {
            skip();
            if (p >= end) return false;
            bool scalar = true;
            switch (*p)
            {
            case '{':
            case '[':
            {
                const bool object = *p == '{';
                ++p;
                if (!(object ? handler.start_object(std::size_t(-1)) : handler.start_array(std::size_t(-1)))) return false;
                skip();
                // Empty: a value as a scalar is.
                if (p < end && *p == (object ? '}' : ']'))
                {
                    ++p;
                    if (!(object ? handler.end_object() : handler.end_array())) return false;
                    break;
                }
                if (object && !member()) return false;
                open += object ? 'o' : 'a';
                scalar = false;
                break;
            }
            case '"':
                ++p;
                if (!ReadString(p, end, buffer) || !handler.string(buffer)) return false;
                break;
            case 't':
                if (!Literal(p, end, "true") || !handler.boolean(true)) return false;
                break;
            case 'f':
                if (!Literal(p, end, "false") || !handler.boolean(false)) return false;
                break;
            case 'n':
                if (!Literal(p, end, "null") || !handler.null()) return false;
                break;
            default:
                if (!ReadNumber(p, end, handler, token)) return false;
                break;
            }
            if (!scalar) continue;
            // After a value: the next member or element, or the containers it closes.
            while (true)
            {
                skip();
                // A zero byte ends the text, as the end does.
                if (open.empty())
                    return p == end || *p == '\0';
                if (p >= end) return false;
                const char kind = open.back();
                if (*p == ',')
                {
                    ++p;
                    if (kind == 'o')
                    {
                        skip();
                        if (!member()) return false;
                    }
                    break;
                }
                if (*p != (kind == 'o' ? '}' : ']')) return false;
                ++p;
                open.pop_back();
                if (!(kind == 'o' ? handler.end_object() : handler.end_array())) return false;
            }
        }
    }
}
