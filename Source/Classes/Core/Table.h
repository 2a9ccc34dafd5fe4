// The engine's dynamic value: nothing, a float, an integer, a boolean, a string, or an
// object (a map of keys to further values). Copies of an object share its entries.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "Core/TableAllocator.h"
#include "Core/TableKey.h"
#include "Core/TableMap.h"
#include "Core/TableText.h"
#include "Scripting/Binding/Value.h"

struct lua_State;

namespace lumetra
{
    class table
    {
    public:
        enum : int
        {
            TYPE_OBJECT = 0,
            TYPE_NULL = 1,
            TYPE_FLOAT = 2,
            TYPE_INTEGER = 3,
            TYPE_BOOLEAN = 4,
            TYPE_STRING = 5
        };

        // The entries, sorted by key in one vector (TableMap.h): an insert or erase moves the
        // entries after it, so a reference to an entry does not survive a change of the
        // object's keys. The entries of a parsed document share one storage (TableAllocator.h);
        // any other map's come from the heap.
        using map_type = table_map<table>;
        using iterator = map_type::iterator;

        // In this order a value takes 64 bytes (an entry with its key 104).
        double number = 0.0;
        std::int64_t integer = 0;
        table_text text;
        std::shared_ptr<map_type> map;
        int type = TYPE_NULL;
        bool boolean = false;

        // An empty object.
        table();
        table(std::nullptr_t) {}
        table(bool value) : type(TYPE_BOOLEAN), boolean(value) {}
        table(int value) : integer(value), type(TYPE_INTEGER) {}
        table(long value) : integer(value), type(TYPE_INTEGER) {}
        table(long long value) : integer(value), type(TYPE_INTEGER) {}
        table(unsigned int value) : integer(value), type(TYPE_INTEGER) {}
        // Values above the signed maximum wrap to negative.
        table(unsigned long value) : integer(static_cast<std::int64_t>(value)), type(TYPE_INTEGER) {}
        table(unsigned long long value) : integer(static_cast<std::int64_t>(value)), type(TYPE_INTEGER) {}
        table(float value) : number(value), type(TYPE_FLOAT) {}
        table(double value) : number(value), type(TYPE_FLOAT) {}
        table(const char* value) : text(value ? value : ""), type(TYPE_STRING) {}
        table(const std::string& value) : text(value), type(TYPE_STRING) {}
        table(const table_text& value) : text(value), type(TYPE_STRING) {}
        table(table_text&& value) noexcept : text(std::move(value)), type(TYPE_STRING) {}
        table(std::string_view value) : text(value), type(TYPE_STRING) {}
        // Arrays and objects become objects (array element k under the number key k); integers
        // above the signed 64-bit maximum become floats.
        explicit table(const nlohmann::json& value);
        // A Lua table becomes an object (see TableLua.cpp); any other value an empty object.
        explicit table(const Korvelund::Lua::Value& value);

        table(const table&) = default;
        table(table&&) noexcept = default;
        table& operator=(const table&) = default;
        table& operator=(table&&) noexcept = default;
        ~table() = default;

        bool is_object() const { return type == TYPE_OBJECT; }
        bool is_null() const { return type == TYPE_NULL; }
        bool is_float() const { return type == TYPE_FLOAT; }
        bool is_integer() const { return type == TYPE_INTEGER; }
        bool is_boolean() const { return type == TYPE_BOOLEAN; }
        bool is_string() const { return type == TYPE_STRING; }
        bool is_number() const { return type == TYPE_FLOAT || type == TYPE_INTEGER; }
        // An object with entries, one of them under the number key 0.
        bool is_array() const;
        bool empty() const;
        // The count of consecutive number keys from 0. Throws for non-objects.
        std::size_t size() const;

        bool operator==(bool b) const { return type == TYPE_BOOLEAN && boolean == b; }
        bool operator==(const table& other) const;
        bool operator!=(const table& other) const { return !(*this == other); }

        // The entry under the key, inserted as null when missing; a null value becomes an object first.
        table& operator[](const std::string& key);
        table& operator[](const char* key);
        table& operator[](const table_text& key);
        table& operator[](std::int64_t key);
        template <class I, class = std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>>
        table& operator[](I key)
        {
            return (*this)[static_cast<std::int64_t>(key)];
        }
        iterator find(const std::string& key);
        iterator find(const char* key);
        iterator find(const table_text& key);
        iterator find(std::int64_t key);
        template <class I, class = std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>>
        iterator find(I key)
        {
            return find(static_cast<std::int64_t>(key));
        }
        iterator begin();
        iterator end();
        iterator erase(iterator position);
        // Stores a copy under the first missing number key. Throws for non-objects.
        void push_back(const table& value);
        // The number keys become exactly 0 .. n-1; string keys stay. Throws for non-objects.
        void resize(std::size_t n);
        // Makes the value null.
        void clear();
        // The same scalar fields; a deep copy of an object gets its own copy of every entry.
        // A deep copy nesting deeper than max_table_depth (a cycle) throws std::runtime_error.
        table copy(bool deep) const;
        // The entries, created empty when missing.
        const std::shared_ptr<map_type>& get_map();

        // Strings as they are, integers in decimal, whole floats with ".0", other floats as
        // "%g", booleans "true"/"false"; null and objects "null".
        operator std::string() const;
        operator double() const;
        operator float() const;

        // The engine's JSON layout: tab indents, null entries under string keys left out when
        // asked, floats in the shortest text that reads back (whole ones with ".0"). An object
        // whose written keys are all number keys from 0 up is an array, a missing key written
        // as null, unless it is too sparse: its highest key plus one is above 10 and above twice
        // its count of keys. Every other object is an object, number keys as their digits.
        std::string to_json_string(std::string indent = "", bool skip_null = true) const;
        // Parses a whole JSON text straight into a table (the same result as the table made
        // from nlohmann json's parse of it). False, with out null, when the text does not parse,
        // holds a 0 byte or anything after the value but white space, or nests deeper than
        // max_table_depth.
        static bool parse_json(std::string_view text, table& out);
        // parse_json of the whole string, read where it is: the string may get room past its
        // end for the reader, its text stays.
        static bool parse_json_in_place(std::string& text, table& out);
        // to_json_string parsed by nlohmann json.
        nlohmann::json to_json() const;
        // A new plain Lua table in the state of L (pushed nowhere).
        Korvelund::Lua::Table to_lua_table(lua_State* L) const;
        // Pushes a new plain Lua table made the same way onto L's stack.
        void push_lua_table(lua_State* L) const;

    private:
        void require_object() const;
        // The entries, the value made an object first when null. Throws for other values.
        map_type& entries_for_insert();
    };

    class table_storage;

    // While one lives, the objects made on its thread take their entries from one storage
    // (TableStorage.h), given back with the last of them: building a document costs a few
    // blocks instead of an allocation per object. A scope inside another uses the outer one's
    // storage. What is built is not shared with other threads before the scope ends.
    class table_build_scope
    {
    public:
        // The storage's first block is about `expected` bytes.
        explicit table_build_scope(std::size_t expected = 0);
        ~table_build_scope();
        table_build_scope(const table_build_scope&) = delete;
        table_build_scope& operator=(const table_build_scope&) = delete;

    private:
        table_storage* storage = nullptr;
    };

    // Nesting deeper than this is cut off by the conversions (cycles, hostile documents).
    inline constexpr int max_table_depth = 1000;

    // Registers the usertypes "lumetra_tablekey" and "lumetra_table".
    void bind_lumetra(lua_State* L);
}
