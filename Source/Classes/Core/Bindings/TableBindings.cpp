// The "lumetra_table" and "lumetra_tablekey" usertypes: table values read and written in place.
#include <stdexcept>

#include "Core/Table.h"
#include "Core/TableLua.h"
#include "Scripting/Binding/Binding.h"

namespace lumetra
{
    namespace
    {
        namespace LD = Korvelund::Lua::Detail;

        // The read rule: an entry's value as a Lua value.
        int PushEntry(lua_State* L, const table& v)
        {
            switch (v.type)
            {
            case table::TYPE_FLOAT: lua_pushnumber(L, v.number); break;
            case table::TYPE_INTEGER: lua_pushinteger(L, v.integer); break;
            case table::TYPE_BOOLEAN: lua_pushboolean(L, v.boolean); break;
            case table::TYPE_STRING: lua_pushlstring(L, v.text.data(), v.text.size()); break;
            case table::TYPE_OBJECT: LD::PushNewValue<table>(L, v); break;
            default: lua_pushnil(L); break;
            }
            return 1;
        }

        // The write rule: a Lua value as an entry's value.
        table EntryFrom(lua_State* L, int idx)
        {
            switch (lua_type(L, idx))
            {
            case LUA_TNONE:
            case LUA_TNIL: return table(nullptr);
            case LUA_TBOOLEAN: return table(lua_toboolean(L, idx) != 0);
            case LUA_TNUMBER: return table(static_cast<double>(lua_tonumber(L, idx)));
            case LUA_TSTRING:
            {
                std::size_t n = 0;
                const char* s = lua_tolstring(L, idx, &n);
                return table(std::string(s, n));
            }
            case LUA_TTABLE: return detail::from_lua(L, idx);
            case LUA_TUSERDATA:
                if (table* held = detail::to_table(L, idx)) return *held;
                throw std::runtime_error("userdata must be a C++ table");
            default: throw std::runtime_error("assigning illegal type to C++ table");
            }
        }

        // Runs f; a std::exception becomes a Lua error with its text once the C++ frames are gone.
        // The userdata that f takes through Self and Key stay alive until it returns.
        template <class F> int Guarded(lua_State* L, F f)
        {
            LD::CallScope scope(L);
            try
            {
                return f();
            }
            catch (const std::exception& e)
            {
                lua_pushstring(L, e.what());
            }
            return lua_error(L);
        }

        table& Self(lua_State* L)
        {
            table* t = LD::ToPinnedPointer<table>(L, 1);
            if (!t) LD::TypeError(L, 1, "lumetra_table");
            return *t;
        }

        int TableIndex(lua_State* L)
        {
            return Guarded(L, [L] {
                table& self = Self(L);
                const auto& m = self.get_map();
                switch (lua_type(L, 2))
                {
                case LUA_TNUMBER:
                {
                    std::int64_t i = 0;
                    if (!detail::number_key(L, 2, i) || i < 1) return 0;
                    auto it = m->find(tablekey(static_cast<long long>(i - 1)));
                    return it == m->end() ? 0 : PushEntry(L, it->second);
                }
                case LUA_TSTRING:
                {
                    std::size_t n = 0;
                    const char* s = lua_tolstring(L, 2, &n);
                    auto it = m->find(tablekey(std::string(s, n)));
                    return it == m->end() ? 0 : PushEntry(L, it->second);
                }
                default: LD::NoMatch(L, "lumetra_table.__index");
                }
            });
        }

        int TableNewIndex(lua_State* L)
        {
            return Guarded(L, [L] {
                table& self = Self(L);
                tablekey key;
                switch (lua_type(L, 2))
                {
                case LUA_TNUMBER:
                {
                    std::int64_t i = 0;
                    if (!detail::number_key(L, 2, i)) throw std::runtime_error("table index is out of range");
                    key = tablekey(static_cast<long long>(detail::shift_key(i, -1)));
                    break;
                }
                case LUA_TSTRING:
                {
                    std::size_t n = 0;
                    const char* s = lua_tolstring(L, 2, &n);
                    key = tablekey(std::string(s, n));
                    break;
                }
                default: LD::NoMatch(L, "lumetra_table.__newindex");
                }
                table value = EntryFrom(L, 3);
                self.get_map()->insert_or_assign(std::move(key), std::move(value));
                return 0;
            });
        }

        int TableEq(lua_State* L)
        {
            table* a = detail::to_table(L, 1);
            table* b = detail::to_table(L, 2);
            lua_pushboolean(L, a && b && *a == *b);
            return 1;
        }

        int TableToString(lua_State* L)
        {
            return Guarded(L, [L] {
                std::string s = Self(L);
                lua_pushlstring(L, s.data(), s.size());
                return 1;
            });
        }

        const char* TypeName(const table& t)
        {
            switch (t.type)
            {
            case table::TYPE_OBJECT: return "table";
            case table::TYPE_FLOAT:
            case table::TYPE_INTEGER: return "number";
            case table::TYPE_BOOLEAN: return "boolean";
            case table::TYPE_STRING: return "string";
            default: return "nil";
            }
        }

        int TableType(lua_State* L)
        {
            LD::CallScope scope(L);
            lua_pushstring(L, TypeName(Self(L)));
            return 1;
        }

        int TableNext(lua_State* L)
        {
            LD::CallScope scope(L);
            auto* state = LD::ToPinnedPointer<detail::lua_iterator_state>(L, 1);
            if (!state || !state->map || state->next >= state->map->size()) return 0;
            auto it = state->map->begin() + static_cast<std::ptrdiff_t>(state->next++);
            LD::PushNewValue<tablekey>(L, it->first);
            LD::PushNewValue<table>(L, it->second);
            return 2;
        }

        int TablePairs(lua_State* L)
        {
            return Guarded(L, [L] {
                table& self = Self(L);
                std::shared_ptr<table::map_type> m = self.get_map();
                lua_pushcfunction(L, &TableNext);
                LD::PushNewValue<detail::lua_iterator_state>(L, detail::lua_iterator_state{0, m});
                lua_pushnil(L);
                return 3;
            });
        }

        tablekey& Key(lua_State* L)
        {
            auto* k = LD::ToPinnedPointer<tablekey>(L, 1);
            if (!k) LD::TypeError(L, 1, "lumetra_tablekey");
            return *k;
        }

        int KeyToString(lua_State* L)
        {
            return Guarded(L, [L] {
                std::string s = Key(L);
                lua_pushlstring(L, s.data(), s.size());
                return 1;
            });
        }

        int KeyConcat(lua_State* L)
        {
            return Guarded(L, [L] {
                auto* k = LD::ToPointer<tablekey>(L, 1);
                if (!k || lua_type(L, 2) != LUA_TSTRING) LD::NoMatch(L, "lumetra_tablekey.__concat");
                std::string s = *k;
                std::size_t n = 0;
                const char* tail = lua_tolstring(L, 2, &n);
                s.append(tail, n);
                lua_pushlstring(L, s.data(), s.size());
                return 1;
            });
        }

        int KeyType(lua_State* L)
        {
            LD::CallScope scope(L);
            lua_pushstring(L, Key(L).type == 0 ? "number" : "string");
            return 1;
        }

        void SetMeta(lua_State* L, const char* name, lua_CFunction f)
        {
            lua_pushcfunction(L, f);
            lua_setfield(L, -2, name);
        }
    }

    void bind_lumetra(lua_State* L)
    {
        Korvelund::Lua::Class<tablekey>(L, "lumetra_tablekey");
        LD::PushMetatable(L, LD::TypeOf<tablekey>());
        SetMeta(L, "__tostring", &KeyToString);
        SetMeta(L, "__concat", &KeyConcat);
        SetMeta(L, "__type", &KeyType);
        lua_pop(L, 1);

        Korvelund::Lua::Class<table>(L, "lumetra_table");
        LD::PushMetatable(L, LD::TypeOf<table>());
        SetMeta(L, "__index", &TableIndex);
        SetMeta(L, "__newindex", &TableNewIndex);
        SetMeta(L, "__eq", &TableEq);
        SetMeta(L, "__tostring", &TableToString);
        SetMeta(L, "__pairs", &TablePairs);
        SetMeta(L, "__type", &TableType);
        lua_pop(L, 1);
    }
}
