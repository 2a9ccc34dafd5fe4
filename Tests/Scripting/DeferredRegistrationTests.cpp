// Modules registered on demand: each when a script first reaches one of its names, in order.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Core/Object.h"
#include "LuaTestSupport.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/Binding/Deferred.h"

using namespace Korvelund;
using Testing::LuaEval;
using Testing::LuaRun;

namespace
{
    struct Gauge
    {
        float level = 2.5f;
    };

    // Which modules have registered, in order ("abc").
    std::string registered;

    // Appends its letter before registering, so the trace shows both which modules ran and in what
    // order.
    void ModuleA(lua_State* L)
    {
        registered += 'a';
        Object::BindClass(L);
        Lua::SetGlobal(L, "AlphaValue", 1);
        Lua::SetGlobal(L, "Shared", std::string("from a"));
    }
    void ModuleB(lua_State* L)
    {
        registered += 'b';
        Lua::SetGlobal(L, "BetaFunction", [](int n) { return n * 2; });
        auto g = Lua::Class<Gauge>(L, "GaugeClass");
        g.Property("level", &Gauge::level);
    }
    void ModuleC(lua_State* L)
    {
        registered += 'c';
        Lua::SetGlobal(L, "GammaValue", 3);
    }
    // Throws before registering anything, to show how an exception from a module reaches the
    // script.
    void Failing(lua_State*) { throw std::runtime_error("module failed"); }

    struct DeferredRegistration : ::testing::Test
    {
        DeferredRegistration()
        {
            // The trace is shared by the tests in this file, so it has to be emptied before the
            // modules are handed over.
            registered.clear();
            // Only notes the modules; none runs yet, so the trace is still empty when a test
            // begins.
            Lua::RegisterOnDemand(L, {ModuleA, ModuleB, ModuleC});
        }
        Lua::State L;
    };
}

TEST_F(DeferredRegistration, ModulesRegisterInOrderUpToTheOneANameIsIn)
{
    EXPECT_EQ(registered, "");
    EXPECT_TRUE(Lua::HasPending(L));
    EXPECT_EQ(LuaEval(L, "return AlphaValue"), "1");
    EXPECT_EQ(registered, "a");
    // Module A has already run and is not run again, and C waits because B supplies the name: 21 *
    // 2 = 42.
    EXPECT_EQ(LuaEval(L, "return BetaFunction(21)"), "42");
    EXPECT_EQ(registered, "ab");
    // Lua's own names and names already there register nothing.
    EXPECT_EQ(LuaEval(L, "return type(print) .. AlphaValue"), "function1");
    EXPECT_EQ(registered, "ab");
    EXPECT_EQ(LuaEval(L, "return GammaValue"), "3");
    EXPECT_EQ(registered, "abc");
    EXPECT_FALSE(Lua::HasPending(L));
}

TEST_F(DeferredRegistration, AMissingNameRegistersEverythingAndTheHookGoes)
{
    // A name that no module supplies can be ruled out only after the last one has run; the read
    // then gives nil.
    EXPECT_EQ(LuaEval(L, "return NoSuchName"), "nil");
    EXPECT_EQ(registered, "abc");
    EXPECT_EQ(LuaEval(L, "return getmetatable(_G)"), "nil");
    // The standard functions are themselves again.
    EXPECT_EQ(LuaEval(L, "return debug.getinfo(rawget).func == rawget and select(2, debug.getupvalue(rawget, 1))"),
              "nil");
}

TEST_F(DeferredRegistration, GlobalsAScriptSetsBeforeTheirModuleKeepTheScriptsValue)
{
    // Set to a value, and set then cleared: registration later changes neither.
    EXPECT_EQ(LuaRun(L, "BetaFunction = 'mine' GammaValue = 7 GammaValue = nil"), "");
    // A name that was set and then cleared still counts as the script's: module C runs, yet
    // GammaValue stays nil and does not become 3. The result joins "1", "mine" and "nil".
    EXPECT_EQ(LuaEval(L, "return AlphaValue .. BetaFunction .. tostring(GammaValue)"), "1minenil");
    EXPECT_EQ(LuaEval(L, "return tostring(rawget(_G, 'GammaValue')) .. Shared"), "nilfrom a");
    EXPECT_EQ(registered, "abc");
    // Globals of the script's own stay plain.
    EXPECT_EQ(LuaEval(L, "Mine = 5 return Mine"), "5");
}

TEST_F(DeferredRegistration, FunctionsThatSeeTheWholeGlobalTableRegisterEverythingFirst)
{
    // Each snippet is written to return 1 on success, so one check serves them all.
    const char* cases[] = {
        "local n = 0 for k in pairs(_G) do if k == 'GammaValue' then n = n + 1 end end return n",
        "return rawget(_G, 'GammaValue') and 1 or 0",
        "local k = next(_G) return 1",
        "return getmetatable(_G) == nil and 1 or 0",
        "setmetatable(_G, {}) return 1",
        "return debug.getmetatable(_G) == nil and 1 or 0",
        "debug.setmetatable(_G, nil) return 1",
    };
    for (const char* code : cases)
    {
        SCOPED_TRACE(code);
        // A state registers its modules only once, so each snippet needs a new one; the fixture's
        // L plays no part here.
        Lua::State S;
        registered.clear();
        Lua::RegisterOnDemand(S, {ModuleA, ModuleB, ModuleC});
        EXPECT_EQ(LuaEval(S, code), "1");
        EXPECT_EQ(registered, "abc");
    }
}

TEST_F(DeferredRegistration, AStrictModeMetatableOfTheScriptsOwnWorks)
{
    // Setting the metatable registers the waiting modules first, so GammaValue is a real global
    // before the strict handler sees any lookup. Level 2 places the error at the line that used
    // the name.
    EXPECT_EQ(LuaRun(L, "setmetatable(_G, {__index = function(_, k) error('undefined ' .. k, 2) end})"), "");
    EXPECT_EQ(LuaEval(L, "return GammaValue"), "3");
    EXPECT_EQ(Testing::LuaFails(L, "return Nothing"), "chunk:1: undefined Nothing");
}

TEST_F(DeferredRegistration, AnObjectPushedFromCxxRegistersItsModule)
{
    // Gauge belongs to module B, yet C runs too: pushing an object of a class not registered so
    // far runs everything still waiting.
    Lua::Push(L, Gauge{});
    lua_setglobal(L, "gauge");
    EXPECT_EQ(registered, "abc");
    EXPECT_EQ(LuaEval(L, "return gauge.level"), "2.5");
}

TEST_F(DeferredRegistration, ANameReachedInACoroutineRegistersThere)
{
    // A coroutine has a lua_State of its own, but shares the globals, so module B registers for
    // both: 2 * 2 = 4.
    EXPECT_EQ(LuaEval(L, "local co = coroutine.wrap(function() coroutine.yield(BetaFunction(2)) end) return co()"), "4");
    EXPECT_EQ(registered, "ab");
}

TEST(DeferredRegistrationFailure, AFailingModuleIsAnErrorForTheScript)
{
    Lua::State L;
    registered.clear();
    // BetaFunction is in none of these modules, so looking for it goes past A into Failing, whose
    // message becomes the script's error. C still registers later, giving 1 + 3 = 4.
    Lua::RegisterOnDemand(L, {ModuleA, Failing, ModuleC});
    EXPECT_EQ(LuaEval(L, "return AlphaValue"), "1");
    EXPECT_EQ(LuaEval(L, "return BetaFunction"), "error: module failed");
    // The state stays usable, and the modules after it register when reached.
    EXPECT_EQ(LuaEval(L, "return AlphaValue + GammaValue"), "4");
}
