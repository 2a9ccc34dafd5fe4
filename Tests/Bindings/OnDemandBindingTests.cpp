// The engine's modules registered on demand give scripts what registering them all at once
// gives: no module changes what an earlier one registered, and a name reached first registers
// its module and those before it only.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Bindings/InitLuaBindings.h"
#include "LuaTestSupport.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;

namespace
{
    // The global table's string keys.
    std::set<std::string> GlobalNames(lua_State* L)
    {
        std::set<std::string> names;
        lua_pushglobaltable(L);
        lua_pushnil(L);
        while (lua_next(L, -2))
        {
            lua_pop(L, 1);
            if (lua_type(L, -1) == LUA_TSTRING) names.insert(lua_tostring(L, -1));
        }
        lua_pop(L, 1);
        return names;
    }

    // A table's entries with string keys, as "key=type:address" texts.
    std::set<std::string> Entries(lua_State* L, int t)
    {
        std::set<std::string> out;
        t = lua_absindex(L, t);
        lua_pushnil(L);
        while (lua_next(L, t))
        {
            if (lua_type(L, -2) == LUA_TSTRING)
                out.insert(std::string(lua_tostring(L, -2)) + "=" + luaL_typename(L, -1) + ":" +
                           std::to_string(reinterpret_cast<std::uintptr_t>(lua_topointer(L, -1))));
            lua_pop(L, 1);
        }
        return out;
    }

    struct Global
    {
        std::size_t module; // registered by (modules.size() for Lua's own)
        std::string value;  // type and address
        std::set<std::string> entries;
    };

    std::string Describe(lua_State* L, int i)
    {
        return std::string(luaL_typename(L, i)) + ":" + std::to_string(reinterpret_cast<std::uintptr_t>(lua_topointer(L, i)));
    }

    // Each global with the module that first set it, as it was after that module.
    std::map<std::string, Global> Snapshot(lua_State* L, std::size_t module, std::map<std::string, Global> known)
    {
        for (const std::string& name : GlobalNames(L))
        {
            if (known.count(name)) continue;
            lua_getglobal(L, name.c_str());
            Global g{module, Describe(L, -1), {}};
            if (lua_type(L, -1) == LUA_TTABLE) g.entries = Entries(L, -1);
            lua_pop(L, 1);
            known.emplace(name, std::move(g));
        }
        return known;
    }
}

TEST(OnDemandBindings, NoModuleChangesWhatLuaOrAnEarlierModuleRegistered)
{
    const auto modules = Core::LuaBindingModules();
    Lua::State L;
    auto known = Snapshot(L, modules.size(), {});
    for (std::size_t i = 0; i < modules.size(); ++i)
    {
        modules[i](L);
        known = Snapshot(L, i, std::move(known));
    }
    for (const auto& [name, g] : known)
    {
        SCOPED_TRACE(name);
        lua_getglobal(L, name.c_str());
        EXPECT_EQ(Describe(L, -1), g.value) << "a later module set it again";
        if (lua_type(L, -1) == LUA_TTABLE && name != "package" && name != "_G")
        {
            EXPECT_EQ(Entries(L, -1), g.entries) << "a later module changed its entries";
        }
        lua_pop(L, 1);
    }
}

TEST(OnDemandBindings, ANameReachedFirstRegistersItsModuleAndThoseBefore)
{
    const auto modules = Core::LuaBindingModules();
    std::vector<std::set<std::string>> added; // the names each module adds
    std::set<std::string> all;
    {
        Lua::State L;
        std::set<std::string> before = GlobalNames(L);
        for (auto registrar : modules)
        {
            registrar(L);
            std::set<std::string> now = GlobalNames(L), fresh;
            for (const auto& n : now)
                if (!before.count(n)) fresh.insert(n);
            added.push_back(fresh);
            before = now;
        }
        all = before;
    }
    for (std::size_t i = 0; i < modules.size(); ++i)
    {
        if (added[i].empty()) continue;
        SCOPED_TRACE("module " + std::to_string(i) + ", name " + *added[i].begin());
        Lua::State L;
        Core::InitLuaBindingsOnDemand(L);
        EXPECT_EQ(Testing::LuaEval(L, "return " + *added[i].begin() + " ~= nil"), "true");
        const std::set<std::string> there = GlobalNames(L);
        for (std::size_t j = 0; j < modules.size(); ++j)
            for (const auto& n : added[j]) EXPECT_EQ(there.count(n), j <= i ? 1u : 0u) << n;
    }
    // pairs sees every name.
    Lua::State L;
    Core::InitLuaBindingsOnDemand(L);
    EXPECT_EQ(Testing::LuaEval(L, "local n = 0 for _ in pairs(_G) do n = n + 1 end return n"), std::to_string(all.size()));
}
