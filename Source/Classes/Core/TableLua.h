// Tables at the Lua boundary: the holders scripts see and the conversions from the Lua stack.
// Include only in .cpp files (it needs the binding layer's Lua headers where used).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Core/Table.h"

struct lua_State;

namespace lumetra
{
    // A "lumetra_table" userdata holds a table value itself (a copy sharing the child map),
    // a "lumetra_tablekey" userdata a key.
    using tablewrapper = table;
    using tablekeywrapper = tablekey;

    namespace detail
    {
        // The state of one traversal of a child map by a script's pairs(): the place of the
        // next entry, so that entries a script adds or removes meanwhile never leave it dangling.
        struct lua_iterator_state
        {
            std::size_t next = 0;
            std::shared_ptr<table::map_type> map;
        };

        // The value at the stack index by the Lua-to-table rule: a Lua table becomes an object,
        // anything else an empty object. Throws std::runtime_error for tables nested deeper
        // than max_table_depth (cycles included).
        table from_lua(lua_State* L, int index);

        // The table value held by the "lumetra_table" userdata at the index, or null.
        table* to_table(lua_State* L, int index);

        // Wrapping arithmetic for the Lua index / table key shift (key k <-> index k + 1).
        std::int64_t shift_key(std::int64_t v, std::int64_t by);
        // A Lua number as a 64-bit integer: integral values as they are, others to the nearest,
        // halves away from zero. False when the number has no 64-bit integer near it.
        bool number_key(lua_State* L, int index, std::int64_t& out);
    }
}
