/*
 * Turns numbers, JSON values and C strings into text, and gives that text its joining, slicing,
 * searching and parsing operations. Most methods are thin: they settle null pointers, aliasing and
 * buffer reuse here and leave the character loops to the Detail templates. Number conversion goes
 * through to_chars or a fixed C locale, so the process locale never changes a result. Lengths and
 * positions count bytes, not characters, and only IsUtf8 looks at how bytes group into code
 * points.
 */
#include "Core/String.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

#include <nlohmann/json.hpp>

#include "Core/Table.h"
#include "Core/TextAlgorithms.h"

namespace Korvelund
{
    namespace
    {
        template <class T>
        std::string IntegerText(T value)
        {
            // The longest 64-bit decimal, "-9223372036854775808", has 20 characters, so the
            // conversion cannot run out of room and its error code needs no test.
            char buffer[24];
            auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
            return std::string(buffer, result.ptr);
        }

        // What a default std::ostringstream writes: printf's "%.6g" in the C locale.
        std::string FloatText(double value)
        {
            // Six significant digits with sign and exponent, as in "-1.23457e-308", take 13
            // characters, so this always fits.
            char buffer[32];
            auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 6);
            return std::string(buffer, result.ptr);
        }

        locale_t CLocale()
        {
            // Created on the first call and kept for the life of the process, so callers must not
            // free it. The static's initialisation is thread-safe.
            static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
            return locale;
        }

        bool IsSpace(unsigned char c)
        {
            // The range covers tab, line feed, vertical tab, form feed and carriage return. Bytes
            // from 0x80 up never match, so trimming cannot cut into a multi-byte UTF-8 character.
            return c == ' ' || (c >= '\t' && c <= '\r');
        }
    }

    String::String(const std::string& s) : std::string(s) {}
    String::String(std::string&& s) noexcept : std::string(std::move(s)) {}
    String::String(std::string_view s) : std::string(s) {}
    // Building a std::string from a null pointer is undefined, so null becomes empty text here.
    String::String(const char* s) : std::string(s ? s : "") {}
    String::String(const char* s, std::size_t count) : std::string(s ? std::string(s, count) : std::string()) {}

    String::String(char c) : std::string(1, c) {}
    // Both char types give a character, while the wider integers give digits: an unsigned char of
    // 65 becomes "A", a short of 65 becomes "65".
    String::String(unsigned char c) : std::string(1, static_cast<char>(c)) {}

    String::String(short value) : std::string(IntegerText(value)) {}
    String::String(unsigned short value) : std::string(IntegerText(value)) {}
    String::String(int value) : std::string(IntegerText(value)) {}
    String::String(unsigned int value) : std::string(IntegerText(value)) {}
    String::String(long value) : std::string(IntegerText(value)) {}
    String::String(unsigned long value) : std::string(IntegerText(value)) {}
    String::String(long long value) : std::string(IntegerText(value)) {}
    String::String(unsigned long long value) : std::string(IntegerText(value)) {}
    // The float widens to double first; rounding to six digits hides the widening error, so 0.1f
    // still gives "0.1".
    String::String(float value) : std::string(FloatText(value)) {}
    String::String(double value) : std::string(FloatText(value)) {}

    String::String(bool value) : std::string(value ? "True" : "False") {}

    std::string String::TableText(const lumetra::table& value) { return static_cast<std::string>(value); }
    std::string String::KeyText(const lumetra::tablekey& key) { return static_cast<std::string>(key); }

    String::String(const nlohmann::json& value)
    {
        switch (value.type())
        {
        case nlohmann::json::value_t::string:
            assign(value.get_ref<const std::string&>());
            break;
        case nlohmann::json::value_t::number_integer:
            assign(IntegerText(value.get<std::int64_t>()));
            break;
        // Kept apart from the signed case because values above the signed maximum would turn
        // negative: 18446744073709551615 would read as -1.
        case nlohmann::json::value_t::number_unsigned:
            assign(IntegerText(value.get<std::uint64_t>()));
            break;
        case nlohmann::json::value_t::number_float:
            assign(FloatText(value.get<double>()));
            break;
        // Null, booleans, arrays and objects leave the text empty, so a JSON true gives ""
        // although String(true) gives "True".
        default:
            break;
        }
    }

    String& String::operator=(const std::string& s)
    {
        std::string::operator=(s);
        return *this;
    }

    String& String::operator=(std::string&& s) noexcept
    {
        std::string::operator=(std::move(s));
        return *this;
    }

    String& String::operator=(const char* s)
    {
        if (s)
            std::string::operator=(s);
        else
            clear();
        return *this;
    }

    String String::operator+(const String& other) const
    {
        // The cast picks the std::string overload; without it this operator would call itself
        // without end.
        return *this + static_cast<const std::string&>(other);
    }

    String String::operator+(const std::string& other) const
    {
        return Detail::Concat<String, char>(*this, other);
    }

    String String::operator+(std::string&& other) const
    {
        // The right operand's buffer becomes the result, which saves an allocation when its
        // capacity already holds both parts.
        other.insert(0, *this);
        return String(std::move(other));
    }

    String String::operator+(const char* other) const
    {
        String result(*this);
        if (other)
            result.append(other);
        return result;
    }

    String String::operator+(char c) const
    {
        String result(*this);
        result.push_back(c);
        return result;
    }

    String& String::operator+=(const std::string& other)
    {
        append(other);
        return *this;
    }

    String& String::operator+=(const char* other)
    {
        if (other)
            append(other);
        return *this;
    }

    String& String::operator+=(char c)
    {
        push_back(c);
        return *this;
    }

    String operator+(const std::string& a, const String& b)
    {
        return Detail::Concat<String, char>(a, b);
    }

    String operator+(std::string&& a, const String& b)
    {
        a.append(b);
        return String(std::move(a));
    }

    String operator+(const char* a, const String& b)
    {
        // A null left operand passes through the constructor above and counts as empty text.
        String result(a);
        result.append(b);
        return result;
    }

    int String::Find(const String& text, int start) const
    {
        return Detail::Find<char>(*this, text, start);
    }

    String String::Left(int count) const
    {
        return String(Detail::Left<char>(*this, count));
    }

    String String::Right(int count) const
    {
        return String(Detail::Right<char>(*this, count));
    }

    String String::Mid(int start, int count) const
    {
        return String(Detail::Mid<char>(*this, start, count));
    }

    String String::Lower() const
    {
        String result(*this);
        Detail::LowerAscii(result);
        return result;
    }

    String String::Upper() const
    {
        String result(*this);
        Detail::UpperAscii(result);
        return result;
    }

    String String::Trim() const
    {
        return String(Detail::Trim<char>(*this, [](char c) { return IsSpace(static_cast<unsigned char>(c)); }));
    }

    String String::Replace(const String& search, const String& replacement) const
    {
        String result;
        Detail::Replace<char>(*this, search, replacement, result);
        return result;
    }

    std::vector<String> String::Split(const String& separator) const
    {
        return Detail::Split<String, char>(*this, separator);
    }

    bool String::StartsWith(const String& prefix) const
    {
        // An empty prefix matches every text, and a prefix longer than the text never matches.
        return std::string_view(*this).starts_with(std::string_view(prefix));
    }

    String String::Xor(const String& key) const
    {
        String out;
        Xor(key, out);
        return out;
    }

    void String::Xor(const String& key, String& out) const
    {
        // Filling the output would overwrite the key while it is still being read, so a key that
        // doubles as the output is copied first. The inner call then gets two distinct strings and
        // does not enter this branch again.
        if (&key == &out && &out != this)
        {
            const String keyCopy(key);
            Xor(keyCopy, out);
            return;
        }
        // When the output is this text its length already fits and the bytes change in place; any
        // other output takes this text's length, whatever it held.
        if (&out != this)
            out.resize(size());
        Detail::Xor<char>(data(), size(), key, out.data());
    }

    int String::ToInt() const
    {
        // Parsing skips leading white space and stops at the first character that is no digit:
        // "42px" gives 42. Text without a leading number gives 0, the same as "0".
        return static_cast<int>(strtol_l(c_str(), nullptr, 10, CLocale()));
    }

    double String::ToFloat() const
    {
        // Under a locale with a decimal comma, plain strtod would stop at the point and read "1.5"
        // as 1.
        return strtod_l(c_str(), nullptr, CLocale());
    }

    void String::Wipe()
    {
        Detail::Wipe(*this);
    }

    // Walks from lead byte to lead byte; each lead's high bits tell how many continuation bytes
    // must follow. Empty input is accepted, since the loop never runs.
    bool IsUtf8(const char* data, std::size_t size)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(data);
        const auto* end = p + size;
        while (p < end)
        {
            const unsigned char lead = *p;
            if (lead < 0x80)
            {
                ++p;
                continue;
            }
            int follow;
            // A lead of 0xE2 masks to 0xE0 and so needs two more bytes. A stray continuation byte
            // (0x80 to 0xBF) fits no mask and fails.
            if ((lead & 0xE0) == 0xC0)
                follow = 1;
            else if ((lead & 0xF0) == 0xE0)
                follow = 2;
            else if ((lead & 0xF8) == 0xF0)
                follow = 3;
            else
                return false;
            // Must come before the reads of p[1] and beyond: with lead 0xE2 and two bytes left, 2
            // <= 2 rejects the cut-off sequence.
            if (end - p <= follow)
                return false;
            // 0xED followed by 0xA0 to 0xBF would encode the surrogates U+D800 to U+DFFF, which
            // UTF-8 forbids; ED 9F BF (U+D7FF) still passes.
            if (lead == 0xED && (p[1] & 0xE0) == 0xA0)
                return false;
            for (int i = 1; i <= follow; ++i)
                if ((p[i] & 0xC0) != 0x80)
                    return false;
            p += follow + 1;
        }
        return true;
    }

    bool String::IsUtf8() const
    {
        // The qualification reaches the free function; the bare name would find this member, which
        // takes no arguments.
        return Korvelund::IsUtf8(data(), size());
    }

    // Reads the text as hexadecimal, in either case. A character that is no hex digit adds nothing
    // but still takes up a position: in "0x1F" the x is skipped and 1 * 16 + 15 gives 31, while "1
    // F" gives 256 + 15 = 271.
    std::uint64_t String::Dec() const
    {
        // Exact in 64 bits: a digit at exponent 16 or above only adds multiples of 2^64.
        std::uint64_t value = 0;
        const std::size_t n = size();
        for (std::size_t i = 0; i < n; ++i)
        {
            const std::size_t k = n - 1 - i;
            // Also keeps the shift below 64 bits, since a shift of 64 or more would be undefined.
            if (k >= 16)
                continue;
            const unsigned char c = static_cast<unsigned char>((*this)[i]);
            std::uint64_t digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                continue;
            value += digit << (4 * k);
        }
        return value;
    }

    String Hex(std::uint64_t value)
    {
        // The prefix and at most 16 digits take 18 characters. Digits are lower-case and unpadded:
        // 255 gives "0xff" and 0 gives "0x0". Dec turns the result back into the same value.
        char buffer[20] = {'0', 'x'};
        auto result = std::to_chars(buffer + 2, buffer + sizeof(buffer), value, 16);
        return String(buffer, static_cast<std::size_t>(result.ptr - buffer));
    }
}
