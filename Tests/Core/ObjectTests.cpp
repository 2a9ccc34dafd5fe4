/*
 * Checks the object type that native code and Lua share: named fields, hooks kept under an id,
 * identity, copying and the printed address. A test typically puts a shared object into a Lua
 * global, runs small scripts against it and checks the same object from C++, so both sides have to
 * see one state. Hooks from either side write to one log, which makes their order comparable. That
 * log is file-wide, so it is cleared before each test.
 */
#include "Core/Object.h"
#include "Core/String.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/ScriptServices.h"

using namespace Korvelund;

namespace
{
    // Native hooks write into this log.
    std::vector<std::string> hookLog;
    std::shared_ptr<Object> seenSource, seenExtra;

    void LogA(std::shared_ptr<Object> s, std::shared_ptr<Object> e)
    {
        hookLog.push_back("A");
        seenSource = s;
        seenExtra = e;
    }
    void LogB(std::shared_ptr<Object>, std::shared_ptr<Object>) { hookLog.push_back("B"); }

    class ObjectTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Object::BindClass(L);
            hookLog.clear();
            seenSource.reset();
            seenExtra.reset();
            lua_pushcfunction(L, [](lua_State* L) -> int {
                hookLog.push_back(luaL_checkstring(L, 1));
                return 0;
            });
            lua_setglobal(L, "log");
        }
        // L is a member and outlives TearDown. An object can hold Lua functions and values, so
        // these file-wide pointers let go of theirs while the state still exists.
        void TearDown() override
        {
            seenSource.reset();
            seenExtra.reset();
        }
        // A failed ASSERT leaves Run but not the test that called it, so the checks after a broken
        // script still run.
        void Run(const std::string& code)
        {
            auto err = Lua::DoString(L, code);
            ASSERT_FALSE(err) << *err;
        }
        void SetGlobal(const char* name, std::shared_ptr<Object> o)
        {
            Lua::Push(L, std::move(o));
            lua_setglobal(L, name);
        }
        // The expression's value travels through the global __r. It is read before the pop, which
        // puts the stack back to its former height.
        template <class T> T Eval(const std::string& expr)
        {
            Run("__r = " + expr);
            lua_getglobal(L, "__r");
            T v = Lua::Stack<T>::Get(L, -1);
            lua_pop(L, 1);
            return v;
        }

        Lua::State L;
    };
}

TEST_F(ObjectTest, AFreshObjectHasNothing)
{
    auto o = std::make_shared<Object>();
    EXPECT_TRUE(o->GetField(std::string("anything")).IsNil());
    EXPECT_EQ(o->CountFields(), 0);
    SetGlobal("o", o);
    EXPECT_EQ(Eval<int>("#o"), 0);
    EXPECT_TRUE(Eval<bool>("o.anything == nil"));
    EXPECT_TRUE(Eval<bool>("o:debug().fields == nil"));
    // No hooks: nothing is resolved, even on an object no shared pointer owns.
    Object loose;
    EXPECT_NO_THROW(loose.CallHooks(HOOK_UPDATE));
}

TEST_F(ObjectTest, FieldsSetReadNilAndRemoved)
{
    auto o = std::make_shared<Object>();
    SetGlobal("o", o);
    Run("o.score = 5");
    EXPECT_EQ(Eval<int>("o.score"), 5);
    Run("o.score = nil");
    EXPECT_TRUE(Eval<bool>("o.score == nil"));
    // A nil entry still counts.
    EXPECT_EQ(Eval<int>("#o"), 1);
    o->RemoveField("score");
    EXPECT_EQ(Eval<int>("#o"), 0);
    // Fields hold any Lua value, tables by reference.
    Run("o.t = {1, 2} o.t[3] = 3");
    // A length of 3 shows that o.t[3] wrote to the stored table; a copy handed out on reading
    // would have left it at 2.
    EXPECT_EQ(Eval<int>("#o.t"), 3);
}

TEST_F(ObjectTest, FieldNamesKeepEveryByte)
{
    auto o = std::make_shared<Object>();
    SetGlobal("o", o);
    // Cut at the zero byte, both names would become a: the second write would replace the first
    // and o.a would not be nil.
    Run("o['a\\0b'] = 1 o['a\\0c'] = 2");
    EXPECT_TRUE(Eval<bool>("o['a\\0b'] == 1"));
    EXPECT_TRUE(Eval<bool>("o['a\\0c'] == 2"));
    EXPECT_TRUE(Eval<bool>("o.a == nil"));
    EXPECT_EQ(o->GetField(std::string("a\0b", 3)).As<int>(), 1);
}

TEST_F(ObjectTest, DebugHidesUnderscoreNames)
{
    auto o = std::make_shared<Object>();
    SetGlobal("o", o);
    Run("o._hidden = 1 o.name = 'n'");
    // Hiding concerns the debug table alone; the count still includes _hidden.
    EXPECT_EQ(Eval<int>("#o"), 2);
    Run("local f = o:debug().fields assert(f.name == 'n') assert(f._hidden == nil)");
    auto p = std::make_shared<Object>();
    SetGlobal("p", p);
    Run("p._only = 1");
    // Only hidden names: an empty fields table.
    EXPECT_TRUE(Eval<bool>("next(p:debug().fields) == nil"));
}

TEST_F(ObjectTest, HooksRunInRegistrationOrderPerId)
{
    auto o = std::make_shared<Object>();
    SetGlobal("o", o);
    o->AddHook(HOOK_UPDATE, &LogA);
    o->AddHook(HOOK_UPDATE, &LogB);
    // Native and Lua hooks share one order within an id, so this one, added after A and B, logs
    // third.
    Run("o:AddHook(HOOK_UPDATE, function() log('lua') end)");
    Run("o:AddHook(HOOK_RENDER, function() log('render') end)");
    o->AddHook(HOOK_UPDATE, nullptr); // ignored
    o->CallHooks(HOOK_UPDATE);
    EXPECT_EQ(hookLog, (std::vector<std::string>{"A", "B", "lua"}));
    // A null source means the object itself.
    EXPECT_EQ(seenSource, o);
    EXPECT_EQ(seenExtra, nullptr);
    hookLog.clear();
    Run("o:CallHooks(HOOK_RENDER)");
    EXPECT_EQ(hookLog, (std::vector<std::string>{"render"}));
}

TEST_F(ObjectTest, NativeExtrasAreHeldWeakly)
{
    auto o = std::make_shared<Object>();
    auto extra = std::make_shared<Object>();
    o->AddHook(HOOK_UPDATE, &LogA, extra);
    // A hook added with a null extra must not be mistaken for one whose extra has died.
    o->AddHook(HOOK_UPDATE, &LogB, nullptr);
    o->CallHooks(HOOK_UPDATE);
    EXPECT_EQ(hookLog, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(seenExtra, extra);
    // LogA stored a strong pointer here, which would keep the extra alive past the reset below.
    seenExtra.reset();
    std::weak_ptr<Object> watch = extra;
    extra.reset();
    EXPECT_TRUE(watch.expired());
    hookLog.clear();
    // The hook whose extra died is skipped; the one without an extra still runs.
    o->CallHooks(HOOK_UPDATE);
    EXPECT_EQ(hookLog, (std::vector<std::string>{"B"}));
}

TEST_F(ObjectTest, LuaHooksGetTheirExtraAsGiven)
{
    auto o = std::make_shared<Object>();
    SetGlobal("o", o);
    // select('#', ...) counts nil arguments too, which tells a hook added without an extra (0)
    // from one added with nil (1). The source of the call does not reach Lua hooks, or the first
    // would not log 0.
    Run(R"(
        o:AddHook(HOOK_UPDATE, function(...) log('none:' .. select('#', ...)) end)
        o:AddHook(HOOK_UPDATE, function(t, ...) log('table:' .. t.v .. ':' .. select('#', ...)) end, {v = 'x'})
        o:AddHook(HOOK_UPDATE, function(...) log('nil:' .. select('#', ...) .. ':' .. tostring((...))) end, nil)
    )");
    Run("o:CallHooks(HOOK_UPDATE, nil)");
    EXPECT_EQ(hookLog, (std::vector<std::string>{"none:0", "table:x:0", "nil:1:nil"}));
}

TEST_F(ObjectTest, ARaisingLuaHookIsReportedCountedAndTheRestRun)
{
    auto o = std::make_shared<Object>();
    SetGlobal("o", o);
    Run("o:AddHook(HOOK_UPDATE, function() error('bad hook') end)");
    o->AddHook(HOOK_UPDATE, &LogA);
    // Errors raised earlier in the same process may already be counted, so the test looks at the
    // difference.
    const std::size_t before = UncaughtScriptErrors();
    ::testing::internal::CaptureStdout();
    o->CallHooks(HOOK_UPDATE);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the very start. The 2 is the number of
    // HOOK_UPDATE.
    EXPECT_EQ(printed.rfind("Error: Hook 2 raised an error: ", 0), 0u) << printed;
    EXPECT_THAT(printed, ::testing::HasSubstr("bad hook"));
    EXPECT_EQ(UncaughtScriptErrors(), before + 1);
    EXPECT_EQ(hookLog, (std::vector<std::string>{"A"}));
    // An error message left on the Lua stack would make it grow with each raising hook.
    EXPECT_EQ(lua_gettop(L), 0);
    // A hook that succeeds counts nothing.
    hookLog.clear();
    auto quiet = std::make_shared<Object>();
    quiet->AddHook(HOOK_UPDATE, &LogA);
    quiet->CallHooks(HOOK_UPDATE);
    EXPECT_EQ(UncaughtScriptErrors(), before + 1);
}

TEST_F(ObjectTest, HooksAddedDuringAPassRunFromTheNextCall)
{
    auto o = std::make_shared<Object>();
    SetGlobal("o", o);
    Run("o:AddHook(HOOK_UPDATE, function() log('first') o:AddHook(HOOK_UPDATE, function() log('added') end) end)");
    o->CallHooks(HOOK_UPDATE);
    EXPECT_EQ(hookLog, (std::vector<std::string>{"first"}));
    hookLog.clear();
    // This pass starts with two hooks, so 'added' appears once, although 'first' registers a
    // further one while it runs.
    o->CallHooks(HOOK_UPDATE);
    EXPECT_EQ(hookLog, (std::vector<std::string>{"first", "added"}));
}

TEST_F(ObjectTest, CallHooksWithoutOwnerThrowsOnlyWhenHooksExist)
{
    Object loose;
    loose.AddHook(HOOK_UPDATE, &LogA);
    // With no source given, the object passes itself as a shared pointer, and one on the stack has
    // no owner to share. HOOK_RENDER has no hooks, so that step is not reached.
    EXPECT_THROW(loose.CallHooks(HOOK_UPDATE), std::bad_weak_ptr);
    EXPECT_NO_THROW(loose.CallHooks(HOOK_RENDER));
    EXPECT_THROW(loose.SharedFromThis(), std::bad_weak_ptr);
}

TEST_F(ObjectTest, TheObjectGlobalKeepsIdentity)
{
    auto a = std::make_shared<Object>();
    auto b = std::make_shared<Object>();
    SetGlobal("a", a);
    SetGlobal("b", b);
    EXPECT_TRUE(Eval<bool>("Object(a) == a"));
    EXPECT_FALSE(Eval<bool>("Object(a) == b"));
    EXPECT_TRUE(Eval<bool>("Object(nil) == nil"));
    // Scripts see these numbers, and the report of a raising hook prints them.
    EXPECT_EQ(Eval<int>("HOOK_RENDER"), 1);
    EXPECT_EQ(Eval<int>("HOOK_UPDATE"), 2);
}

TEST_F(ObjectTest, CopiesStartWithoutFieldsOrHooks)
{
    auto o = std::make_shared<Object>();
    SetGlobal("o", o);
    Run("o.x = 1");
    o->AddHook(HOOK_UPDATE, &LogA);
    auto copy = std::make_shared<Object>(*o);
    EXPECT_EQ(copy->CountFields(), 0);
    copy->CallHooks(HOOK_UPDATE);
    EXPECT_TRUE(hookLog.empty());
    // The copy begins empty without taking anything from the original, which keeps its field.
    EXPECT_EQ(o->CountFields(), 1);
}

TEST_F(ObjectTest, AddressIsLowerCaseHex)
{
    Object o;
    char expected[32];
    // %llx writes lower-case digits without leading zeros, and the cast gives the argument the
    // type it expects.
    std::snprintf(expected, sizeof expected, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&o)));
    EXPECT_EQ(std::string(o.GetAddress()), expected);
}
