/*
 * Exercises the shared main Lua state: its creation, stack helpers, error texts, and references
 * that outlive it or are dropped on another thread. GetLuaState makes the state when there is
 * none, whereas FindLuaState gives null after a close. Tests run in one process share its globals
 * and stack, so the stack test measures from a base height. The test that closes the state has a
 * new one made at its end.
 */
#include "Core/Object.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "Events/Event.h"

#include <thread>

using namespace Korvelund;

TEST(VirtualMachine, TheMainStateIsMadeOnceWithTheBindings)
{
    lua_State* L = GetLuaState();
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(GetLuaState(), L);
    EXPECT_EQ(FindLuaState(), L);
    std::string error;
    // A false condition raises inside Lua, which makes RunString return false and fill the error
    // shown on failure.
    EXPECT_TRUE(RunString("assert(ObjectClass and Object and HOOK_UPDATE == 2 and Left('ab', 1) == 'a')", "=test", &error))
        << error;
}

TEST(VirtualMachine, StackHelpersWorkOnTheMainState)
{
    int base = GetLuaStackSize();
    ASSERT_TRUE(RunString("helper = {print = function() end, n = 3}", "=test"));
    LuaGetGlobal("helper");
    EXPECT_EQ(GetLuaStackSize(), base + 1);
    EXPECT_TRUE(LuaIsTable(-1));
    EXPECT_FALSE(LuaIsFunction(-1));
    LuaGetField("print", -1);
    EXPECT_TRUE(LuaIsFunction(-1));
    // An unknown global still pushes a nil, so the height is base + 3: table, function, nil.
    LuaGetGlobal("nothing");
    EXPECT_FALSE(LuaIsTable(-1));
    EXPECT_EQ(GetLuaStackSize(), base + 3);
    // Asking for more than there is fails and leaves the stack alone.
    try
    {
        SetLuaStackSize(base + 10);
        FAIL() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Stack size error.");
    }
    EXPECT_EQ(GetLuaStackSize(), base + 3);
    SetLuaStackSize(base);
    EXPECT_EQ(GetLuaStackSize(), base);
}

TEST(VirtualMachine, ScriptErrorsComeBackWithATraceback)
{
    std::string error;
    EXPECT_FALSE(RunString("local function f() error('deep') end f()", "=test", &error));
    EXPECT_THAT(error, ::testing::HasSubstr("deep"));
    EXPECT_THAT(error, ::testing::HasSubstr("stack traceback"));
    // A file that can't be opened is reported through the same return value and string as a script
    // error.
    EXPECT_FALSE(RunScript("/nonexistent/script.lua", &error));
    EXPECT_THAT(error, ::testing::HasSubstr("cannot open"));
}

TEST(VirtualMachine, FieldsOutliveAClosedState)
{
    auto o = std::make_shared<Object>();
    {
        lua_State* L = GetLuaState();
        Lua::Push(L, o);
        lua_setglobal(L, "keep");
        ASSERT_TRUE(RunString("keep.t = {1, 2, 3}", "=test"));
        // With the global cleared, o still keeps the object and its table field alive on the C++
        // side when the state closes.
        lua_pushnil(L);
        lua_setglobal(L, "keep");
    }
    CloseLuaState();
    EXPECT_EQ(FindLuaState(), nullptr);
    // The field's reference is inert now; dropping it must not touch the closed state.
    EXPECT_TRUE(o->GetField(std::string("t")).IsNil());
    o.reset();
    // A new state is made on the next use.
    EXPECT_NE(GetLuaState(), nullptr);
}

TEST(VirtualMachine, TheEventPumpReleasesReferencesDroppedOnOtherThreads)
{
    lua_State* L = GetLuaState();
    lua_newtable(L);
    auto v = std::make_unique<Lua::Value>(L, -1);
    // After the pop, v holds the test's only reference to the table.
    lua_pop(L, 1);
    std::thread([&] { v.reset(); }).join();
    Lua::StateRecord* rec = Lua::Record(L);
    {
        // The lock ends with this block, before the pump runs: a std::mutex can't be locked twice
        // by one thread.
        std::lock_guard<std::mutex> lock(rec->pendingMutex);
        // A Lua state can't be used from two threads at once, so the drop is queued: one
        // reference, one entry. PeekEvent then empties the queue on this thread.
        EXPECT_EQ(rec->pending.size(), 1u);
    }
    PeekEvent();
    std::lock_guard<std::mutex> lock(rec->pendingMutex);
    EXPECT_TRUE(rec->pending.empty());
}
