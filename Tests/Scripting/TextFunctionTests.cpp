/*
 * Evaluates short Lua expressions that call the global text functions and compares the results as
 * strings. Each test gets a fixture with its own Lua state, and SetUp binds the functions into it
 * before any expression runs. Eval turns results and errors alike into text, so one table covers
 * numbers, booleans and strings, and the error test can search the message.
 */
#include "Scripting/Binding/Binding.h"
#include "Scripting/Bindings/TextFunctions.h"

using namespace Korvelund;

namespace
{
    class TextFunctionTest : public ::testing::Test
    {
    protected:
        void SetUp() override { BindTextFunctions(L); }
        std::string Eval(const std::string& expr)
        {
            // The result travels through a global. tostring keeps number kinds apart: a float 2
            // would read "2.0", so an expected "2" also demands an integer.
            auto err = Lua::DoString(L, "__r = tostring(" + expr + ")");
            if (err) return "error: " + *err;
            lua_getglobal(L, "__r");
            // Copied before the pop, since Lua's pointer is only good while the string is on the
            // stack.
            std::string v = lua_tostring(L, -1);
            lua_pop(L, 1);
            return v;
        }
        Lua::State L;
    };
}

TEST_F(TextFunctionTest, GlobalsUseEnginePositionsAndUtf8)
{
    struct Case
    {
        const char* expr;
        const char* expected;
    };
    // Positions start at 0 and a miss is -1, while Split's table starts at 1. Mid from -2 with
    // count 3 yields five characters, 3 + 2. Hex drops the fraction toward zero, so -1.5 prints
    // like -1.
    const Case cases[] = {
        {"Find('hello', 'l')", "2"},
        {"Find('hello', 'x')", "-1"},
        {"Len('n\\u{e9}')", "2"},
        {"Len('\\u{1F600}')", "2"},     // one character, two 16-bit codes
        {"Len('\\xe9')", "1"},          // a byte that is not UTF-8 counts once
        {"Left('abc', 2)", "ab"},
        {"Right('abc', 2)", "bc"},
        {"Mid('abcdef', -2, 3)", "abcde"},
        {"Mid('n\\u{e9}x', 1, 1)", "\xc3\xa9"},
        {"Lower('\\u{c9}A')", "\xc3\x89" "a"},
        {"Upper('ab')", "AB"},
        {"Trim(' \\t x \\r\\n')", "x"},
        {"StartsWith('readme', 're')", "true"},
        {"Match('readme.txt', '*.txt')", "true"},
        {"Match('abc', 'a?c')", "false"},
        {"Replace('aaa', 'a', 'aa')", "aaaaaa"},
        {"Xor(Xor('secret', 'k'), 'k')", "secret"},
        {"#Split('a b', '')", "2"},
        {"Split('a b', '')[1]", "a"},
        {"#Split('a,,b', ',')", "3"},
        {"Split('\\u{1F600},x', ',')[1]", "\xf0\x9f\x98\x80"},
        {"Dec('0xff')", "255"},
        {"Dec('#FF')", "255"},
        {"Dec('')", "0"},
        {"math.type(Dec('ff'))", "integer"},
        {"Hex(255)", "0xff"},
        {"Hex(255.9)", "0xff"},
        {"Hex(-1)", "0xffffffffffffffff"},
        {"Hex(-1.5)", "0xffffffffffffffff"},
        {"Hex(2^63)", "0x8000000000000000"},
        {"Hex(0)", "0x0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expr), c.expected) << c.expr;
}

TEST_F(TextFunctionTest, WrongArgumentsRaise)
{
    EXPECT_THAT(Eval("Left({}, 1)"), ::testing::HasSubstr("bad argument #1"));
    EXPECT_THAT(Eval("Find('a')"), ::testing::HasSubstr("bad argument #2"));
}
