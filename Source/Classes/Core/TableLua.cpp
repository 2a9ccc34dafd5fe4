// Tables to and from Lua values.
#include "Core/TableLua.h"

#include <cmath>
#include <stdexcept>

#include "Scripting/Binding/Binding.h"

namespace lumetra
{
    namespace
    {
        namespace LD = Korvelund::Lua::Detail;

        // Wrapping arithmetic for the Lua index / table key shift (key k <-> index k + 1).
        std::int64_t Shift(std::int64_t v, std::int64_t by)
        {
            // Unsigned because signed overflow is undefined: the lowest 64-bit value shifted by -1
            // becomes the highest.
            return static_cast<std::int64_t>(static_cast<std::uint64_t>(v) + static_cast<std::uint64_t>(by));
        }

        // A Lua number as a 64-bit integer: integral values as they are, others to the nearest,
        // halves away from zero. False when the number has no 64-bit integer near it.
        bool NumberKey(lua_State* L, int idx, std::int64_t& out)
        {
            // Integers skip the double path, which would round values above 2^53.
            if (lua_isinteger(L, idx))
            {
                out = lua_tointeger(L, idx);
                return true;
            }
            double d = std::round(lua_tonumber(L, idx));
            // Written as a negated test so that NaN, which fails both comparisons, is refused too.
            // The upper bound is exclusive since 2^63 itself does not fit; without the check the
            // cast below would be undefined.
            if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
            out = static_cast<std::int64_t>(d);
            return true;
        }

        // Each nested Lua table is one recursive call with depth one higher. The entries are
        // appended in whatever order Lua gives them, so the map may not be looked into before the
        // sort at the end.
        table FromLua(lua_State* L, int idx, int depth)
        {
            table result;
            if (lua_type(L, idx) != LUA_TTABLE) return result;
            // A cyclic table would recurse without end; this is where it stops.
            if (depth >= max_table_depth) throw std::runtime_error("Lua table nested too deeply to convert.");
            // The pushes below would make a relative index such as -1 point at something else.
            idx = lua_absindex(L, idx);
            luaL_checkstack(L, 4, "table conversion");
            table::map_type& m = *result.map;
            // A nil key starts the traversal. Each lua_next takes the key off and leaves the next
            // key at -2 and its value at -1, or nothing at the end.
            lua_pushnil(L);
            while (lua_next(L, idx) != 0)
            {
                tablekey key;
                bool keep = true;
                switch (lua_type(L, -2))
                {
                case LUA_TNUMBER:
                {
                    std::int64_t k = 0;
                    keep = NumberKey(L, -2, k);
                    // Lua index 1 becomes key 0; 2.5 rounds to 3 and becomes key 2.
                    key = tablekey(static_cast<long long>(Shift(k, -1)));
                    break;
                }
                case LUA_TSTRING:
                {
                    std::size_t n = 0;
                    // lua_tolstring turns a number into a string in place, which would confuse
                    // lua_next, so it is called on a key only when that is already a string. The
                    // length keeps embedded zero bytes.
                    const char* s = lua_tolstring(L, -2, &n);
                    key = tablekey(std::string_view(s, n));
                    break;
                }
                default: keep = false;
                }
                if (keep)
                {
                    switch (lua_type(L, -1))
                    {
                    case LUA_TBOOLEAN: m.append_unsorted(std::move(key), table(lua_toboolean(L, -1) != 0)); break;
                    // Lua integers become doubles here as well, so 2^53 + 1 arrives as 2^53.
                    case LUA_TNUMBER: m.append_unsorted(std::move(key), table(static_cast<double>(lua_tonumber(L, -1)))); break;
                    case LUA_TSTRING:
                    {
                        std::size_t n = 0;
                        const char* s = lua_tolstring(L, -1, &n);
                        m.append_unsorted(std::move(key), table(std::string_view(s, n)));
                        break;
                    }
                    case LUA_TTABLE: m.append_unsorted(std::move(key), FromLua(L, -1, depth + 1)); break;
                    // Functions, userdata and other kinds of value leave no entry.
                    default: break;
                    }
                }
                // Takes off the value only; lua_next needs the key to go on.
                lua_pop(L, 1);
            }
            // lua_next's order: sorted once (a later key that rounds to the same number wins).
            m.sort_appended();
            return result;
        }

        // Leaves one new Lua table on the stack. Too deep a nesting gives an empty table in its
        // place, where FromLua throws.
        void PushPlain(lua_State* L, const table& t, int depth)
        {
            if (t.type != table::TYPE_OBJECT || !t.map || depth >= max_table_depth)
            {
                lua_createtable(L, 0, 0);
                return;
            }
            luaL_checkstack(L, 4, "table conversion");
            const table::map_type& m = *t.map;
            std::size_t narr = t.size();
            std::size_t nrec = m.size() - narr;
            // The counts only presize the table, so capping them to the int range loses no
            // entries.
            lua_createtable(L, narr > 0x7fffffff ? 0x7fffffff : static_cast<int>(narr),
                            nrec > 0x7fffffff ? 0x7fffffff : static_cast<int>(nrec));
            for (const auto& [key, value] : m)
            {
                switch (value.type)
                {
                case table::TYPE_FLOAT: lua_pushnumber(L, value.number); break;
                case table::TYPE_INTEGER: lua_pushinteger(L, value.integer); break;
                case table::TYPE_BOOLEAN: lua_pushboolean(L, value.boolean); break;
                case table::TYPE_STRING: lua_pushlstring(L, value.text.data(), value.text.size()); break;
                case table::TYPE_OBJECT: PushPlain(L, value, depth + 1); break;
                // Nothing was pushed for this value, so the store below must be skipped: it would
                // take the new table itself for the value.
                default: continue;
                }
                if (key.type == 0)
                    lua_rawseti(L, -2, Shift(key.integer, 1));
                else
                {
                    lua_pushlstring(L, key.text.data(), key.text.size());
                    // lua_rawset wants the key below the value, but the value was pushed first.
                    lua_insert(L, -2);
                    lua_rawset(L, -3);
                }
            }
        }
    }

    table* detail::to_table(lua_State* L, int index) { return LD::ToPointer<table>(L, index); }

    std::int64_t detail::shift_key(std::int64_t v, std::int64_t by) { return Shift(v, by); }

    bool detail::number_key(lua_State* L, int index, std::int64_t& out) { return NumberKey(L, index, out); }

    table detail::from_lua(lua_State* L, int index)
    {
        // A throw from a nested level leaves the keys and values of every open traversal on the
        // stack; the saved height removes them all.
        const int top = lua_gettop(L);
        try
        {
            return FromLua(L, index, 0);
        }
        catch (const std::exception&)
        {
            lua_settop(L, top);
            throw;
        }
    }

    table::table(const Korvelund::Lua::Value& value) : table()
    {
        lua_State* L = value.State();
        // A value without a Lua state leaves the table as default constructed.
        if (!L) return;
        value.Push(L);
        table t;
        try
        {
            t = FromLua(L, -1, 0);
        }
        catch (const std::exception&)
        {
            lua_pop(L, 1);
            throw;
        }
        lua_pop(L, 1);
        *this = std::move(t);
    }

    void table::push_lua_table(lua_State* L) const { PushPlain(L, *this, 0); }

    Korvelund::Lua::Table table::to_lua_table(lua_State* L) const
    {
        PushPlain(L, *this, 0);
        // The handle is made while the table is still on the stack, before the pop.
        Korvelund::Lua::Table t(Korvelund::Lua::Value(L, -1));
        lua_pop(L, 1);
        return t;
    }
}
