// Protected calls, error reports and the Assert global.
#include <string>
#include <vector>

#include "ErrorSupport.h"
#include "Events/Event.h"
#include "LuaTestSupport.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/ScriptServices.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;

namespace
{
    // The lines printed while it lives.
    struct PrintCapture
    {
        // Each capture starts empty, so lines kept from an earlier capture can't change its
        // counts. The list and the flag are function statics because Catch gets no pointer to the
        // capture.
        PrintCapture()
        {
            ListenEvent(EVENT_PRINT, nullptr, &Catch, nullptr);
            lines().clear();
            listening() = true;
        }
        // Only the flag goes down here and the listener is not removed. From then on Catch records
        // nothing and returns true.
        ~PrintCapture() { listening() = false; }
        static std::vector<std::string>& lines()
        {
            static std::vector<std::string> l;
            return l;
        }
        static bool& listening()
        {
            static bool on = false;
            return on;
        }
        static bool Catch(const Event& e, std::shared_ptr<Object>)
        {
            if (!listening()) return true;
            lines().push_back(e.text.ToUtf8String());
            return false;
        }
    };

    // Compiles the code without running it. The function object is taken from the top of the stack
    // before the pop, which brings the stack back to its earlier height.
    Lua::Function Chunk(lua_State* L, const std::string& code)
    {
        EXPECT_EQ(luaL_loadstring(L, code.c_str()), LUA_OK);
        Lua::Function f(Lua::Value(L, -1));
        lua_pop(L, 1);
        return f;
    }
}

TEST(ScriptServices, ErrorSourcesComeFromTheFirstLine)
{
    struct Case
    {
        const char* message;
        const char* file;
        int line;
    };
    const Case cases[] = {
        {"Scripts/Main.lua:12: attempt to index a nil value", "Scripts/Main.lua", 12},
        {"[string \"setup\"]:3: boom\nstack traceback:\n\tx.lua:9: in main chunk", "setup", 3},
        {"/abs/with:colon/x.lua:7: text: 5: more", "/abs/with:colon/x.lua", 7},
        {"no place here", "", 0},
        {"x.lua:: empty line number", "", 0},
        {"", "", 0},
    };
    for (const auto& c : cases)
    {
        LuaErrorSource s = ParseLuaErrorSource(c.message);
        EXPECT_EQ(s.file, c.file) << c.message;
        EXPECT_EQ(s.line, c.line) << c.message;
    }
}

TEST(ScriptServices, CallLuaFunctionGivesResultsOrReportsTheError)
{
    lua_State* L = GetLuaState();
    const int top = lua_gettop(L);
    // The stale 99 shows that a call replaces the results: with 2 and 3 passed in, exactly two
    // values remain, 5 and "sum".
    std::vector<Lua::Value> results{Lua::Value::From(L, 99)};
    auto add = Chunk(L, "local a, b = ... return a + b, 'sum'");
    ASSERT_TRUE(CallLuaFunction(add, {Lua::Value::From(L, 2), Lua::Value::From(L, 3)}, results));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].As<int>(), 5);
    EXPECT_EQ(results[1].As<std::string>(), "sum");

    PrintCapture capture;
    auto failing = Chunk(L, "error('it broke')");
    EXPECT_FALSE(CallLuaFunction(failing, {}, results));
    // The vector still held 5 and "sum" from the call before, so a failed call has to empty it.
    EXPECT_TRUE(results.empty());
    ASSERT_EQ(PrintCapture::lines().size(), 1u);
    // rfind with position 0 can match only at the very start, so this checks a prefix.
    EXPECT_EQ(PrintCapture::lines()[0].rfind("sol: runtime error: ", 0), 0u) << PrintCapture::lines()[0];
    EXPECT_NE(PrintCapture::lines()[0].find("it broke"), std::string::npos);
    EXPECT_NE(PrintCapture::lines()[0].find("stack traceback"), std::string::npos);

    // An empty function fails like a raised error and adds one printed line, the second.
    EXPECT_FALSE(CallLuaFunction(Lua::Function(), {}, results));
    EXPECT_EQ(PrintCapture::lines().size(), 2u);
    EXPECT_EQ(lua_gettop(L), top);
}

TEST(ScriptServices, CopiedReferencesOutliveTheOriginal)
{
    lua_State* L = GetLuaState();
    Lua::Value copy;
    {
        Lua::Value original = Lua::Value::From(L, std::string("kept"));
        // The copy must hold a reference of its own, as the original is destroyed at the end of
        // this block.
        copy = CopyLuaReference(original);
    }
    EXPECT_EQ(copy.As<std::string>(), "kept");
    EXPECT_TRUE(CopyLuaReference(Lua::Value()).IsNil());
    EXPECT_FALSE(DebuggerConnected());
}

TEST(ScriptServices, AssertRaisesItsMessageForFalseAndNil)
{
    lua_State* L = GetLuaState();
    EXPECT_EQ(Testing::LuaFails(L, "Assert(false, 'x')"), "x");
    EXPECT_EQ(Testing::LuaFails(L, "Assert(nil)"), "Assertion failed.");
    // Lua counts only false and nil as false, so 0 and the empty string pass and the chunk reaches
    // its return.
    EXPECT_EQ(Testing::LuaEval(L, "Assert(0, 'zero is true') Assert('', 'so is empty') return 'ok'"), "ok");
}
