#include "Scripting/Binding/Deferred.h"

#include <exception>

#include "Scripting/Binding/Binding.h"

namespace Korvelund::Lua
{
    namespace
    {
        // The registry holds, under this key, the table of a state whose modules wait:
        // [1..n] the registrars (light userdata), "next" the next one's index, "names" the
        // globals scripts set meanwhile, "hook" the global table's metatable, "busy" while one
        // registers.
        char deferredKey;

        // Standard functions that see the global table whole: name in the global table (or
        // in the debug table).
        struct Guard
        {
            bool inDebug;
            const char* name;
        };
        constexpr Guard guards[] = {{false, "getmetatable"}, {false, "setmetatable"}, {false, "rawget"}, {false, "next"},
                                    {true, "getmetatable"},  {true, "setmetatable"}};

        bool PushDeferred(lua_State* L)
        {
            if (lua_rawgetp(L, LUA_REGISTRYINDEX, &deferredKey) == LUA_TTABLE) return true;
            lua_pop(L, 1);
            return false;
        }

        int RawField(lua_State* L, int t, const char* name)
        {
            lua_pushstring(L, name);
            return lua_rawget(L, t);
        }

        void SetRawField(lua_State* L, int t, const char* name)
        {
            lua_pushstring(L, name);
            lua_insert(L, -2);
            lua_rawset(L, t);
        }

        bool Busy(lua_State* L, int d)
        {
            RawField(L, d, "busy");
            const bool busy = lua_toboolean(L, -1);
            lua_pop(L, 1);
            return busy;
        }

        lua_Integer Next(lua_State* L, int d)
        {
            RawField(L, d, "next");
            const lua_Integer next = lua_tointeger(L, -1);
            lua_pop(L, 1);
            return next;
        }

        bool Waiting(lua_State* L, int d)
        {
            const bool waiting = lua_rawgeti(L, d, Next(L, d)) == LUA_TLIGHTUSERDATA;
            lua_pop(L, 1);
            return waiting;
        }

        int Guarded(lua_State* L);

        // Every module is registered: the standard functions get their own selves back (where
        // scripts left the guards in place) and the record goes.
        void Finish(lua_State* L)
        {
            const int top = lua_gettop(L);
            lua_pushglobaltable(L);
            const int g = top + 1;
            lua_getfield(L, g, "debug");
            const int dbg = top + 2;
            for (const Guard& guard : guards)
            {
                const int t = guard.inDebug ? dbg : g;
                if (lua_type(L, t) != LUA_TTABLE) continue;
                RawField(L, t, guard.name);
                if (lua_tocfunction(L, -1) == &Guarded && lua_getupvalue(L, -1, 1))
                {
                    SetRawField(L, t, guard.name);
                }
                lua_settop(L, dbg);
            }
            lua_pushnil(L);
            lua_rawsetp(L, LUA_REGISTRYINDEX, &deferredKey);
            lua_settop(L, top);
        }

        // After a module: the scripts' globals get their values back and the hook returns
        // while modules wait (d, g, saved: the record, the global table, the saved values).
        void Settle(lua_State* L, int d, int g, int saved, int count)
        {
            lua_settop(L, saved);
            lua_pushboolean(L, 0);
            SetRawField(L, d, "busy");
            for (int i = 1; i <= count; ++i)
            {
                lua_rawgeti(L, saved, 2 * i - 1);
                lua_rawgeti(L, saved, 2 * i);
                lua_rawset(L, g);
            }
            if (Waiting(L, d))
            {
                RawField(L, d, "hook");
                lua_setmetatable(L, g);
            }
            else
                Finish(L);
        }

        // Registers the next module (d: the record's index); false when none waits.
        bool RegisterNext(lua_State* L, int d)
        {
            const lua_Integer next = Next(L, d);
            if (lua_rawgeti(L, d, next) != LUA_TLIGHTUSERDATA)
            {
                lua_pop(L, 1);
                return false;
            }
            const auto registrar = reinterpret_cast<Registrar>(lua_touserdata(L, -1));
            lua_pop(L, 1);
            lua_pushinteger(L, next + 1);
            SetRawField(L, d, "next");
            luaL_checkstack(L, 64, "registering the bindings");

            const int top = lua_gettop(L);
            lua_pushglobaltable(L);
            const int g = top + 1;
            lua_pushnil(L);
            lua_setmetatable(L, g); // the module's globals land plainly
            // The values the globals that scripts set have now: they stay.
            lua_newtable(L);
            const int saved = top + 2;
            int count = 0;
            if (RawField(L, d, "names") == LUA_TTABLE)
            {
                lua_pushnil(L);
                while (lua_next(L, -2))
                {
                    lua_pop(L, 1);
                    lua_pushvalue(L, -1);
                    lua_rawseti(L, saved, 2 * ++count - 1);
                    lua_pushvalue(L, -1);
                    lua_rawget(L, g);
                    lua_rawseti(L, saved, 2 * count);
                }
            }
            lua_settop(L, saved);

            lua_pushboolean(L, 1);
            SetRawField(L, d, "busy");
            {
                // Nothing a registrar makes is garbage: no collector steps meanwhile.
                struct Collector
                {
                    lua_State* L;
                    bool running;
                    ~Collector()
                    {
                        if (running) lua_gc(L, LUA_GCRESTART);
                    }
                } collector{L, lua_gc(L, LUA_GCISRUNNING) != 0};
                if (collector.running) lua_gc(L, LUA_GCSTOP);
                try
                {
                    registrar(L);
                }
                catch (const std::exception&)
                {
                    // The next modules still register when their names are reached.
                    Settle(L, d, g, saved, count);
                    throw;
                }
            }
            Settle(L, d, g, saved, count);
            lua_settop(L, top);
            return true;
        }

        // Registers what waits; d: the record's index.
        bool RegisterAll(lua_State* L, int d)
        {
            if (Busy(L, d)) return false;
            bool any = false;
            while (RegisterNext(L, d)) any = true;
            return any;
        }

        // The global table's __index: modules in their order until the name is there.
        int GlobalIndex(lua_State* L)
        {
            try
            {
                lua_settop(L, 2);
                lua_pushglobaltable(L);
                if (!PushDeferred(L) || Busy(L, 4)) return 0;
                while (RegisterNext(L, 4))
                {
                    lua_pushvalue(L, 2);
                    if (lua_rawget(L, 3) != LUA_TNIL) return 1;
                    lua_pop(L, 1);
                }
                return 0;
            }
            catch (const std::exception& e)
            {
                lua_pushstring(L, e.what());
            }
            return lua_error(L);
        }

        // The global table's __newindex: a name a script sets keeps its value when a module
        // registers later.
        int GlobalNewIndex(lua_State* L)
        {
            lua_settop(L, 3);
            lua_pushglobaltable(L);
            if (lua_type(L, 2) == LUA_TSTRING && PushDeferred(L))
            {
                if (!Busy(L, 5) && RawField(L, 5, "names") == LUA_TTABLE)
                {
                    lua_pushvalue(L, 2);
                    lua_pushboolean(L, 1);
                    lua_rawset(L, -3);
                }
            }
            lua_settop(L, 4);
            lua_pushvalue(L, 2);
            lua_pushvalue(L, 3);
            lua_rawset(L, 4);
            return 0;
        }

        int RegisterAllOrRaise(lua_State* L)
        {
            try
            {
                RegisterPending(L);
                return 0;
            }
            catch (const std::exception& e)
            {
                lua_pushstring(L, e.what());
            }
            return lua_error(L);
        }

        // pairs(_G): everything first; upvalue: the standard next.
        int GlobalPairs(lua_State* L)
        {
            RegisterAllOrRaise(L);
            lua_pushvalue(L, lua_upvalueindex(1));
            lua_pushvalue(L, 1);
            lua_pushnil(L);
            return 3;
        }

        // A standard function (its upvalue) that registers everything first when it is given
        // the global table.
        int Guarded(lua_State* L)
        {
            lua_pushglobaltable(L);
            const bool globals = lua_rawequal(L, 1, -1);
            lua_pop(L, 1);
            if (globals) RegisterAllOrRaise(L);
            lua_pushvalue(L, lua_upvalueindex(1));
            lua_insert(L, 1);
            lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
            return lua_gettop(L);
        }
    }

    void RegisterOnDemand(lua_State* L, std::initializer_list<Registrar> modules)
    {
        if (modules.size() == 0) return;
        const int top = lua_gettop(L);
        lua_createtable(L, static_cast<int>(modules.size()), 4);
        const int d = top + 1;
        int i = 0;
        for (Registrar r : modules)
        {
            lua_pushlightuserdata(L, reinterpret_cast<void*>(r));
            lua_rawseti(L, d, ++i);
        }
        lua_pushinteger(L, 1);
        SetRawField(L, d, "next");
        lua_newtable(L);
        SetRawField(L, d, "names");

        lua_createtable(L, 0, 3);
        const int hook = top + 2;
        lua_pushcfunction(L, &GlobalIndex);
        SetRawField(L, hook, "__index");
        lua_pushcfunction(L, &GlobalNewIndex);
        SetRawField(L, hook, "__newindex");
        lua_getglobal(L, "next");
        lua_pushcclosure(L, &GlobalPairs, 1);
        SetRawField(L, hook, "__pairs");
        lua_pushvalue(L, hook);
        SetRawField(L, d, "hook");

        lua_pushvalue(L, d);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &deferredKey);

        lua_pushglobaltable(L);
        const int g = top + 3;
        lua_getfield(L, g, "debug");
        const int dbg = top + 4;
        for (const Guard& guard : guards)
        {
            const int t = guard.inDebug ? dbg : g;
            if (lua_type(L, t) != LUA_TTABLE) continue;
            if (RawField(L, t, guard.name) == LUA_TFUNCTION)
            {
                lua_pushcclosure(L, &Guarded, 1);
                SetRawField(L, t, guard.name);
            }
            lua_settop(L, dbg);
        }
        lua_pushvalue(L, hook);
        lua_setmetatable(L, g);
        lua_settop(L, top);
    }

    bool RegisterPending(lua_State* L)
    {
        if (!PushDeferred(L)) return false;
        const bool any = RegisterAll(L, lua_gettop(L));
        lua_pop(L, 1);
        return any;
    }

    bool HasPending(lua_State* L)
    {
        if (!PushDeferred(L)) return false;
        const int d = lua_gettop(L);
        const bool pending = !Busy(L, d) && Waiting(L, d);
        lua_pop(L, 1);
        return pending;
    }
}
