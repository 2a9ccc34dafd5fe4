// The key of a table entry: a 64-bit number key or a string key.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "Core/TableText.h"

namespace lumetra
{
    struct tablekey
    {
        int type = 0;             // 0 number key, 1 string key
        table_text text;          // the key of a string key
        std::int64_t integer = 0; // the key of a number key

        tablekey() = default;
        tablekey(const std::string& s) : type(1), text(s) {}
        tablekey(const table_text& s) : type(1), text(s) {}
        tablekey(table_text&& s) noexcept : type(1), text(std::move(s)) {}
        // A long key's body from the storage while it is being built (TableText.h).
        tablekey(std::string_view s, detail::storage_references* storage) : type(1), text(s, storage) {}
        tablekey(std::string_view s) : type(1), text(s) {}
        tablekey(const char* s) : type(1), text(s ? s : "") {}
        tablekey(int i) : integer(i) {}
        tablekey(long i) : integer(i) {}
        tablekey(long long i) : integer(i) {}

        bool is_number() const { return type == 0; }
        bool is_string() const { return type == 1; }

        // The string of a string key; the decimal digits of a number key.
        operator std::string() const;

        // Number keys before string keys; numbers by value, strings byte by byte.
        friend bool operator<(const tablekey& a, const tablekey& b)
        {
            if (a.type != b.type) return a.type < b.type;
            if (a.type == 0) return a.integer < b.integer;
            // Most keys differ in their first byte.
            if (!a.text.empty() && !b.text.empty() && a.text[0] != b.text[0])
                return static_cast<unsigned char>(a.text[0]) < static_cast<unsigned char>(b.text[0]);
            return a.text.view() < b.text.view();
        }
        friend bool operator==(const tablekey& a, const tablekey& b)
        {
            if (a.type != b.type) return false;
            return a.type == 0 ? a.integer == b.integer : a.text == b.text;
        }
        friend bool operator!=(const tablekey& a, const tablekey& b) { return !(a == b); }
    };
}
