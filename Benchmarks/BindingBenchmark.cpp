// The binding layer against hand-written lua_CFunctions doing the same work, in one run.
// Each case runs a Lua loop of 1000 operations per iteration.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "Core/Object.h"
#include "LuaLoop.h"
#include "Scripting/Binding/Binding.h"

using namespace Korvelund;

namespace
{
    // Both sides bind this one type, so paired cases differ in the binding and not in the work.
    // Add returns the running total, so each call depends on the one before.
    class Counter : public Object
    {
    public:
        lua_Integer value = 0;
        lua_Integer Add(lua_Integer n)
        {
            value += n;
            return value;
        }
    };
    // Adds no members: it exists so that an object's dynamic type can differ from the Counter type
    // it is handed out as.
    class DerivedCounter : public Counter
    {
    };

    // Trivially destructible, so the hand binding keeps it directly in the userdata and its
    // metatable needs no __gc.
    struct Vec
    {
        float x, y, z;
    };

    //------------------------------------------------------------------------------------
    // Hand-written bindings

    const char* CounterMeta = "HandCounter";
    // Names the metatable in the Lua registry. The global constructor function has the same name,
    // but globals are another table, so the two don't clash.
    const char* VecMeta = "HandVec";

    // luaL_checkudata raises a Lua error for anything without the CounterMeta metatable, so sp is
    // never null here. The returned pointer is borrowed: it holds only while the userdata keeps
    // its shared_ptr.
    Counter* CheckCounter(lua_State* L, int i)
    {
        auto* sp = static_cast<std::shared_ptr<Counter>*>(luaL_checkudata(L, i, CounterMeta));
        return sp->get();
    }
    int HandAdd(lua_State* L)
    {
        lua_pushinteger(L, luaL_checkinteger(L, 1) + luaL_checkinteger(L, 2));
        return 1;
    }
    int HandCounterAdd(lua_State* L)
    {
        Counter* c = CheckCounter(L, 1);
        lua_pushinteger(L, c->Add(luaL_checkinteger(L, 2)));
        return 1;
    }
    // The same work as HandCounterAdd, but the check is tied to the other metatable's name, so
    // neither function accepts the other's objects.
    int HandMethodsAdd(lua_State* L)
    {
        auto* sp = static_cast<std::shared_ptr<Counter>*>(luaL_checkudata(L, 1, "HandCounterMethods"));
        lua_pushinteger(L, (*sp)->Add(luaL_checkinteger(L, 2)));
        return 1;
    }
    // Lua frees the userdata's memory without running C++ destructors, so the shared_ptr is
    // destroyed in place here; otherwise its Counter would leak. Both counter metatables use it,
    // hence no check by name.
    int HandCounterGc(lua_State* L)
    {
        static_cast<std::shared_ptr<Counter>*>(lua_touserdata(L, 1))->~shared_ptr();
        return 0;
    }
    // Called for every key read from the object, so c:Add(1) passes through here before the method
    // itself runs. For "Add" the stack grows to object, key, metatable, methods, function, and the
    // top one is returned. An unknown key gives nil.
    int HandCounterIndex(lua_State* L)
    {
        Counter* c = CheckCounter(L, 1);
        const char* k = luaL_checkstring(L, 2);
        if (std::strcmp(k, "value") == 0)
        {
            lua_pushinteger(L, c->value);
            return 1;
        }
        lua_getmetatable(L, 1);
        lua_getfield(L, -1, "methods");
        lua_getfield(L, -1, k);
        return 1;
    }
    int HandCounterNewIndex(lua_State* L)
    {
        Counter* c = CheckCounter(L, 1);
        const char* k = luaL_checkstring(L, 2);
        if (std::strcmp(k, "value") == 0)
        {
            c->value = luaL_checkinteger(L, 3);
            return 0;
        }
        return luaL_error(L, "no member %s", k);
    }
    // The userdata is raw memory, so the shared_ptr is built with placement new. The metatable
    // must come last: from then on a collection runs HandCounterGc, which needs a constructed
    // shared_ptr.
    int HandNewCounter(lua_State* L)
    {
        void* mem = lua_newuserdatauv(L, sizeof(std::shared_ptr<Counter>), 0);
        new (mem) std::shared_ptr<Counter>(std::make_shared<DerivedCounter>());
        luaL_setmetatable(L, CounterMeta);
        return 1;
    }
    int HandVecNew(lua_State* L)
    {
        auto* v = static_cast<Vec*>(lua_newuserdatauv(L, sizeof(Vec), 0));
        v->x = static_cast<float>(luaL_checknumber(L, 1));
        v->y = static_cast<float>(luaL_checknumber(L, 2));
        v->z = static_cast<float>(luaL_checknumber(L, 3));
        luaL_setmetatable(L, VecMeta);
        return 1;
    }

    // Each lua_setfield pops the value it stores, so the metatable is back on top after every
    // pair, and the lua_pop at the end of each block leaves the stack as it was found.
    void BindHand(lua_State* L)
    {
        lua_register(L, "HandAdd", &HandAdd);
        luaL_newmetatable(L, CounterMeta);
        lua_pushcfunction(L, &HandCounterGc);
        lua_setfield(L, -2, "__gc");
        lua_pushcfunction(L, &HandCounterIndex);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, &HandCounterNewIndex);
        lua_setfield(L, -2, "__newindex");
        // With the methods table above the metatable, the first lua_setfield at -2 stores Add in
        // the methods table; the next stores that table in the metatable, where HandCounterIndex
        // looks it up.
        lua_newtable(L);
        lua_pushcfunction(L, &HandCounterAdd);
        lua_setfield(L, -2, "Add");
        lua_setfield(L, -2, "methods");
        lua_pop(L, 1);
        // A methods-only metatable: what a hand binding without properties would use.
        luaL_newmetatable(L, "HandCounterMethods");
        // Here __index is the table itself, so Lua finds Add without calling into C. That is what
        // separates MemberCall/Hand from MemberCall/HandWithProperties.
        lua_newtable(L);
        lua_pushcfunction(L, &HandMethodsAdd);
        lua_setfield(L, -2, "Add");
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, &HandCounterGc);
        lua_setfield(L, -2, "__gc");
        lua_pop(L, 1);
        lua_register(L, "HandNewCounter", &HandNewCounter);
        lua_register(L, "HandNewMethodsCounter", [](lua_State* L) -> int {
            void* mem = lua_newuserdatauv(L, sizeof(std::shared_ptr<Counter>), 0);
            new (mem) std::shared_ptr<Counter>(std::make_shared<Counter>());
            luaL_setmetatable(L, "HandCounterMethods");
            return 1;
        });
        luaL_newmetatable(L, VecMeta);
        // The key is ignored: v.y would give x as well, so this metatable suits only a body that
        // reads v.x.
        lua_pushcfunction(L, [](lua_State* L) -> int {
            lua_pushnumber(L, static_cast<Vec*>(lua_touserdata(L, 1))->x);
            return 1;
        });
        lua_setfield(L, -2, "__index");
        lua_pop(L, 1);
        lua_register(L, "HandVec", &HandVecNew);
    }

    // Classes are registered from base to derived, and DerivedCounter lists Object beside Counter,
    // its indirect base beside its direct one.
    void BindOurs(lua_State* L)
    {
        Object::BindClass(L);
        Lua::SetGlobal(L, "Add", [](lua_Integer a, lua_Integer b) { return a + b; });
        auto c = Lua::Class<Counter>(L, "CounterClass", Lua::Bases<Object>());
        c.Method("Add", &Counter::Add);
        c.Property("value", &Counter::value);
        Lua::Class<DerivedCounter>(L, "DerivedCounterClass", Lua::Bases<Counter, Object>());
        Lua::SetGlobal(L, "NewCounter", []() { return std::make_shared<Counter>(); });
        // The written return type makes the binding receive a shared_ptr<Counter> holding a
        // DerivedCounter; without it the lambda would return a shared_ptr<DerivedCounter>.
        Lua::SetGlobal(L, "NewDerived", []() -> std::shared_ptr<Counter> { return std::make_shared<DerivedCounter>(); });
        auto v = Lua::Class<Vec>(L, "VecClass");
        v.Property("x", &Vec::x);
        Lua::SetGlobal(L, "Vec", [](float x, float y, float z) { return Vec{x, y, z}; });
    }

    // Both sets of bindings live in one Lua state, so their global names must differ, as Add and
    // HandAdd do. L is constructed before the constructor's body runs, though it is declared below
    // it.
    struct Fixture
    {
        Fixture()
        {
            BindOurs(L);
            BindHand(L);
        }
        void Run(benchmark::State& state, const std::string& setup, const std::string& body)
        {
            Benchmarking::RunLuaLoop(state, L, setup, body, 1000);
        }
        Lua::State L;
    };

    // Built on first use, which is inside the first case that runs, and then shared by all the
    // cases.
    Fixture& Shared()
    {
        static Fixture f;
        return f;
    }
}

int main(int argc, char** argv)
{
    // Lua source text: setup declares the locals that body then works on, and body is the
    // operation being repeated.
    struct Case
    {
        const char* name;
        const char* setup;
        const char* body;
    };
    static const Case cases[] = {
        // Lets the processor reach its running clock before the measured cases.
        {"WarmUp", "local f = HandAdd local r = 0", "r = f(r, 1)"},
        {"FreeFunction/Bound", "local f = Add local r = 0", "r = f(r, 1)"},
        {"FreeFunction/Hand", "local f = HandAdd local r = 0", "r = f(r, 1)"},
        {"MemberCall/Bound", "local c = NewCounter()", "c:Add(1)"},
        {"MemberCall/Hand", "local c = HandNewMethodsCounter()", "c:Add(1)"},
        {"MemberCall/HandWithProperties", "local c = HandNewCounter()", "c:Add(1)"},
        {"InheritedCall/Bound", "local c = NewDerived()", "c:Add(1)"},
        {"PropertyRead/Bound", "local c = NewCounter() local r", "r = c.value"},
        {"PropertyRead/Hand", "local c = HandNewCounter() local r", "r = c.value"},
        // A value type's field beside a Lua table's, and beside the least a C __index can do
        // (read the field, no checks): the floor of any bound property read.
        {"FieldRead/Bound", "local v = Vec(1, 2, 3) local r", "r = v.x"},
        {"FieldRead/HandFloor", "local v = HandVec(1, 2, 3) local r", "r = v.x"},
        {"FieldRead/LuaTable", "local v = {x = 1.0, y = 2.0, z = 3.0} local r", "r = v.x"},
        {"PropertyWrite/Bound", "local c = NewCounter()", "c.value = i"},
        {"PropertyWrite/Hand", "local c = HandNewCounter()", "c.value = i"},
        {"ValueConstruct/Bound", "local v", "v = Vec(1, 2, 3)"},
        {"ValueConstruct/Hand", "local v", "v = HandVec(1, 2, 3)"},
        {"ObjectPush/Bound", "local c", "c = NewCounter()"},
        {"ObjectPush/Hand", "local c", "c = HandNewCounter()"},
    };
    // KORVELUND_BENCH_ITERATIONS fixes the iteration count (for instruction counting).
    const char* fixed = std::getenv("KORVELUND_BENCH_ITERATIONS");
    for (const Case& c : cases)
    {
        // The lambda copies the case, whose pointers refer to string literals, so it stays valid
        // until the benchmarks run. Registration order keeps WarmUp ahead of the others.
        auto* b = benchmark::RegisterBenchmark(c.name, [c](benchmark::State& s) { Shared().Run(s, c.setup, c.body); });
        if (fixed) b->Iterations(std::atoll(fixed));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
