// Entity scripting against hand-written peers: e:SetPosition through "EntityClass" against a
// lua_CFunction doing the same store, and the world's field filter against a Lua loop.
#include <benchmark/benchmark.h>

#include <memory>
#include <new>
#include <string>

#include "Core/Object.h"
#include "Entities/Bindings/EntitiesBindings.h"
#include "Entities/Entity.h"
#include "Entities/EntitySlab.h"
#include "LuaLoop.h"
#include "Math/Bindings/MathBindings.h"
#include "Scripting/Binding/Binding.h"
#include "World/Bindings/WorldQueryBindings.h"
#include "World/World.h"

using namespace Korvelund;

namespace
{
    // The name of the metatable in Lua's registry. The functions below check their argument
    // against it and raise a Lua error for any other value.
    const char* HandMeta = "HandEntity";

    int HandSetPosition(lua_State* L)
    {
        auto* e = static_cast<std::shared_ptr<Entity>*>(luaL_checkudata(L, 1, HandMeta));
        (*e)->SetPosition(float(luaL_checknumber(L, 2)), float(luaL_checknumber(L, 3)), float(luaL_checknumber(L, 4)), false);
        return 0;
    }
    int HandGc(lua_State* L)
    {
        // Lua frees the memory of the userdata but runs no C++ destructor. Without this call the
        // entity's reference count would never fall.
        static_cast<std::shared_ptr<Entity>*>(luaL_checkudata(L, 1, HandMeta))->~shared_ptr();
        return 0;
    }

    // A state with the classes the cases need.
    struct Bound
    {
        Lua::State L;
        Bound()
        {
            // Object is bound ahead of World, which names it as its base.
            Object::BindClass(L);
            RegisterMathBindings(L);
            BindEntityClass(L);
            Lua::Class<World>(L, "WorldClass", Lua::Bases<Object>());
            BindWorldQueries(L);
        }
    };

    void BM_SetPositionBound(benchmark::State& state)
    {
        Bound b;
        auto e = std::make_shared<Entity>();
        Lua::Value::From(b.L, e).Push(b.L);
        lua_setglobal(b.L, "e");
        // Start code, body and count are the same as in the hand-written case, so the two differ
        // only in how the method is reached.
        Benchmarking::RunLuaLoop(state, b.L, "local e = e", "e:SetPosition(i, 2, 3)", 1000);
    }
    BENCHMARK(BM_SetPositionBound);

    void BM_SetPositionHandWritten(benchmark::State& state)
    {
        Bound b;
        auto e = std::make_shared<Entity>();
        // Builds the shared_ptr inside memory owned by Lua, so the script holds a reference of its
        // own, which HandGc gives up.
        new (lua_newuserdatauv(b.L, sizeof(std::shared_ptr<Entity>), 0)) std::shared_ptr<Entity>(e);
        luaL_newmetatable(b.L, HandMeta);
        lua_pushcfunction(b.L, HandGc);
        lua_setfield(b.L, -2, "__gc");
        lua_newtable(b.L);
        lua_pushcfunction(b.L, HandSetPosition);
        lua_setfield(b.L, -2, "SetPosition");
        // Takes the method table off the stack and into the metatable. As __index is a table, Lua
        // finds SetPosition without calling a function. The next line then takes the metatable,
        // leaving the userdata for the global.
        lua_setfield(b.L, -2, "__index");
        lua_setmetatable(b.L, -2);
        lua_setglobal(b.L, "e");
        Benchmarking::RunLuaLoop(state, b.L, "local e = e", "e:SetPosition(i, 2, 3)", 1000);
    }
    BENCHMARK(BM_SetPositionHandWritten);

    // 100,000 entities, a tenth of them team 1 with health above 0.
    struct Crowd : Bound
    {
        std::shared_ptr<World> world = std::make_shared<World>();
        std::vector<std::shared_ptr<Entity>> entities;
        Crowd()
        {
            lua_newtable(L);
            for (int i = 0; i < 100000; ++i)
            {
                auto e = MakeEntity<Entity>();
                // Team 1 falls on multiples of 5 and health 1 on odd numbers. Both hold for i = 5,
                // 15, 25, ..., one in ten, which gives the 10,000 that the scripts assert.
                e->SetField(std::string("team"), Lua::Value::From(L, i % 5 == 0 ? 1 : 2));
                e->SetField(std::string("health"), Lua::Value::From(L, i % 2));
                world->entities.push_back(e);
                entities.push_back(e);
                Lua::Value::From(L, e).Push(L);
                // The table lies just under the pushed entity, hence -2. Lua's sequences start at
                // 1, and ipairs would find nothing after a gap there.
                lua_rawseti(L, -2, i + 1);
            }
            lua_setglobal(L, "list");
            Lua::Value::From(L, world).Push(L);
            lua_setglobal(L, "w");
        }
    };

    void BM_GetEntitiesFilter(benchmark::State& state)
    {
        Crowd c;
        Benchmarking::RunLuaLoop(state, c.L, "", "local r = w:GetEntities('team', '==', 1, 'health', '>', 0) assert(#r == 10000)", 1);
    }
    BENCHMARK(BM_GetEntitiesFilter)->Unit(benchmark::kMillisecond);

    void BM_GetEntitiesLuaLoop(benchmark::State& state)
    {
        Crowd c;
        // Builds the same kind of result list as the filter and asserts the same length, so a
        // wrong result stops the script instead of giving a time.
        Benchmarking::RunLuaLoop(state, c.L, "",
                                 "local r = {} for k, e in ipairs(list) do if e.team == 1 and e.health > 0 then r[#r + 1] = e end end "
                                 "assert(#r == 10000)",
                                 1);
    }
    BENCHMARK(BM_GetEntitiesLuaLoop)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
