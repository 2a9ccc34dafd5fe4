// Narrow text: a std::string (UTF-8 by convention) with the engine's text operations.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/Object.h"

namespace lumetra
{
    class table;
    struct tablekey;
}

namespace Korvelund
{
    class String : public Object, public std::string
    {
    public:
        String() = default;
        String(const String&) = default;
        String(String&&) noexcept = default;
        String(const std::string& s);
        String(std::string&& s) noexcept;
        String(std::string_view s);
        // A null pointer gives the empty string.
        String(const char* s);
        String(const char* s, std::size_t count);

        // One character: the byte itself.
        String(char c);
        String(unsigned char c);

        // Numbers as a default std::ostringstream writes them.
        String(short value);
        String(unsigned short value);
        String(int value);
        String(unsigned int value);
        String(long value);
        String(unsigned long value);
        String(long long value);
        String(unsigned long long value);
        String(float value);
        String(double value);

        // "True" or "False".
        String(bool value);

        // A JSON string gives its text, a number its decimal form, anything else the empty string.
        explicit String(const nlohmann::json& value);

        // The text form of a table value, and of a table key. Templates so that values only
        // convertible to a table (JSON values) never consider them.
        template <class T, std::enable_if_t<std::is_same_v<T, lumetra::table>, int> = 0>
        String(const T& value) : std::string(TableText(value))
        {
        }
        template <class T, std::enable_if_t<std::is_same_v<T, lumetra::tablekey>, int> = 0>
        String(const T& key) : std::string(KeyText(key))
        {
        }

        String& operator=(const String&) = default;
        String& operator=(String&&) noexcept = default;
        String& operator=(const std::string& s);
        String& operator=(std::string&& s) noexcept;
        // A null pointer empties the string.
        String& operator=(const char* s);

        String operator+(const String& other) const;
        String operator+(const std::string& other) const;
        String operator+(std::string&& other) const;
        // A null pointer adds nothing.
        String operator+(const char* other) const;
        String operator+(char c) const;

        String& operator+=(const std::string& other);
        String& operator+=(const char* other);
        String& operator+=(char c);

        int Length() const { return static_cast<int>(size()); }

        // Position of the first occurrence at or after start, or -1.
        int Find(const String& text, int start = 0) const;
        String Left(int count) const;
        String Right(int count) const;
        // A negative start moves to 0 and the count grows by the amount moved.
        String Mid(int start, int count) const;
        // ASCII letters only.
        String Lower() const;
        String Upper() const;
        // Strips space, tab, line feed, vertical tab, form feed and carriage return.
        String Trim() const;
        // Non-overlapping; inserted text is never searched again.
        String Replace(const String& search, const String& replacement) const;
        // An empty separator splits at runs of spaces and tabs. Empty pieces are kept.
        std::vector<String> Split(const String& separator) const;
        bool StartsWith(const String& prefix) const;

        // Byte i XOR key byte (i mod key length); an empty key leaves the text as it is.
        String Xor(const String& key) const;
        void Xor(const String& key, String& out) const;

        // atoi / atof of the text, in the C locale.
        int ToInt() const;
        double ToFloat() const;

        // Overwrites the whole storage with zeros (not removable by the optimiser), then empties the string.
        void Wipe();

        bool IsUtf8() const;
        // Value of hexadecimal text: non-digit bytes are skipped but keep their place.
        std::uint64_t Dec() const;

    private:
        static std::string TableText(const lumetra::table& value);
        static std::string KeyText(const lumetra::tablekey& key);
    };

    // True when the bytes are UTF-8 as String::IsUtf8 defines it.
    bool IsUtf8(const char* data, std::size_t size);

    // "0x" and the value in lower-case hexadecimal.
    String Hex(std::uint64_t value);

    String operator+(const std::string& a, const String& b);
    String operator+(std::string&& a, const String& b);
    String operator+(const char* a, const String& b);
}

template <>
struct std::hash<Korvelund::String>
{
    std::size_t operator()(const Korvelund::String& s) const noexcept
    {
        return std::hash<std::string_view>()(std::string_view(s));
    }
};
