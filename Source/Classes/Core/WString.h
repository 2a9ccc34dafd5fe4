// Wide text: a std::u16string of UTF-16 code units with the engine's text operations
// and the conversions to and from narrow text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/Object.h"
#include "Core/String.h"

namespace Korvelund
{
    // Narrow text to UTF-16: UTF-8 (as String::IsUtf8 defines it) is decoded, characters
    // above U+FFFF becoming surrogate pairs; any other text, and UTF-8 that encodes a value
    // above U+10FFFF, takes each byte as the code of the same value. Thread-safe.
    std::u16string WidenText(std::string_view text);
    void WidenText(std::string_view text, std::u16string& out);

    // UTF-16 to UTF-8: a surrogate pair becomes one four-byte sequence, a lone surrogate
    // a three-byte sequence of its own. Thread-safe.
    std::string NarrowText(std::u16string_view text);
    void NarrowText(std::u16string_view text, std::string& out);

    class WString : public Object, public std::u16string
    {
    public:
        WString() = default;
        WString(const WString&) = default;
        WString(WString&&) noexcept = default;
        WString(const std::u16string& s);
        WString(std::u16string&& s) noexcept;
        WString(std::u16string_view s);
        // A null pointer gives the empty string.
        WString(const char16_t* s);
        WString(const char16_t* s, std::size_t count);
        WString(char16_t c);

        // wchar_t text is UTF-32: converted, with surrogate pairs above U+FFFF.
        WString(const wchar_t* s);
        WString(const std::wstring& s);
        WString(wchar_t c);

        // Narrow text, converted as WidenText does.
        WString(const std::string& s);
        WString(std::string_view s);
        WString(const char* s);

        // One character: the byte as a code 0-255.
        WString(char c);
        // The decimal digits of the value.
        WString(unsigned char value);
        WString(short value);
        WString(unsigned short value);
        WString(int value);
        WString(unsigned int value);
        WString(long value);
        WString(unsigned long value);
        WString(long long value);
        WString(unsigned long long value);
        WString(float value);
        WString(double value);
        // "True" or "False".
        WString(bool value);

        // An array of unsigned integers gives those character codes (any other element
        // makes it empty); any other value the narrow text of String's JSON constructor.
        explicit WString(const nlohmann::json& value);

        WString& operator=(const WString&) = default;
        WString& operator=(WString&&) noexcept = default;
        WString& operator=(const std::u16string& s);
        WString& operator=(std::u16string&& s) noexcept;
        WString& operator=(const char16_t* s);
        WString& operator=(const wchar_t* s);
        WString& operator=(const std::string& s);
        // A null pointer empties the string.
        WString& operator=(const char* s);

        bool operator==(const WString& other) const;
        bool operator==(const std::u16string& other) const;
        bool operator==(const char16_t* other) const;
        bool operator==(const std::wstring& other) const;
        bool operator==(const wchar_t* other) const;
        bool operator==(const std::string& other) const;
        bool operator==(const char* other) const;

        WString operator+(const WString& other) const;
        WString operator+(const std::u16string& other) const;
        WString operator+(std::u16string&& other) const;
        WString operator+(const char16_t* other) const;
        WString operator+(char16_t c) const;
        WString operator+(const wchar_t* other) const;
        WString operator+(const std::string& other) const;
        WString operator+(const char* other) const;

        WString& operator+=(const std::u16string& other);
        WString& operator+=(const char16_t* other);
        WString& operator+=(char16_t c);
        WString& operator+=(const wchar_t* other);
        WString& operator+=(const std::string& other);
        WString& operator+=(const char* other);

        // Counts 16-bit codes.
        int Length() const { return static_cast<int>(size()); }

        String ToUtf8String() const;
        // One byte per code: codes above 255 become "?".
        String ToLatin1String() const;
        int ToInt() const;
        double ToFloat() const;

        int Find(const WString& text, int start = 0) const;
        WString Left(int count) const;
        WString Right(int count) const;
        WString Mid(int start, int count) const;
        // ASCII letters only.
        WString Lower() const;
        WString Upper() const;
        // Strips the Unicode White_Space characters.
        WString Trim() const;
        WString Replace(const WString& search, const WString& replacement) const;
        std::vector<WString> Split(const WString& separator) const;
        bool StartsWith(const WString& prefix) const;
        // Code i XOR key code (i mod key length); an empty key leaves the text as it is.
        WString Xor(const WString& key) const;
        void Wipe();

        // Wildcard match: the side that holds "*" is the pattern ("*" any run, "?" one code).
        bool Match(const WString& other) const;
    };

    WString operator+(const std::u16string& a, const WString& b);
    WString operator+(std::u16string&& a, const WString& b);
    WString operator+(const char16_t* a, const WString& b);
    WString operator+(const std::wstring& a, const WString& b);
    WString operator+(const wchar_t* a, const WString& b);
    WString operator+(const std::string& a, const WString& b);
    WString operator+(const char* a, const WString& b);
}

template <>
struct std::hash<Korvelund::WString>
{
    std::size_t operator()(const Korvelund::WString& s) const noexcept
    {
        return std::hash<std::u16string_view>()(std::u16string_view(s));
    }
};
