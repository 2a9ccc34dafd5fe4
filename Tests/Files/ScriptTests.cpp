// Buffers and streams as scripts see them.
#include "LuaTestSupport.h"
#include <unistd.h>

#include "Core/Buffer.h"
#include "Files/BufferStream.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;

namespace
{
    // Gives each test its own Lua state with the engine's bindings loaded, so globals and buffers
    // made by one test can't reach the next. The rows inside one test do share that state, which
    // is why the snippets keep their values in locals.
    class ScriptTest : public ::testing::Test
    {
    protected:
        void SetUp() override { Core::InitLuaBindings(L); }
        // Runs one chunk and gives its result as text. A raised error comes back as text too,
        // starting with "error: ", so a table row can expect a failure in the same way as a value.
        std::string Eval(const std::string& code) { return Testing::LuaEval(L, code); }
        Lua::State L;
    };

    struct ScriptCase
    {
        const char* code;
        const char* expected;
    };
}

TEST_F(ScriptTest, BufferMethods)
{
    struct Case
    {
        const char* code;
        const char* expected;
    };
    // An access must end inside the buffer: PokeInt(5) on 8 bytes would reach byte 9 and fails,
    // while PokeInt(4) ends exactly at 8. PokeString(6, 'ab') fails although two letters would
    // fit, because the terminator needs a third byte. PokeShort stores the low byte first, so
    // 0x1234 reads back as 0x34, which is 52. Resize to the present size answers false.
    const Case cases[] = {
        {"local b = CreateBuffer(8) b:PokeInt(4, -5) return b:PeekInt(4)", "-5"},
        {"local b = CreateBuffer(8) b:PokeShort(0, 0x1234) return b:PeekByte(0)", "52"},
        {"local b = CreateBuffer(8) b:PokeFloat(0, 1.5) return b:PeekFloat(0)", "1.5"},
        {"local b = CreateBuffer(8) b:PokeString(1, 'hey') return b:PeekString(1)", "hey"},
        {"local b = CreateBuffer(8) b:PokeInt(5, 1) return 1", "error: Illegal buffer offset."},
        {"local b = CreateBuffer(8) return b:PeekByte(8)", "error: Illegal buffer offset."},
        // A negative number is outside the range of an unsigned offset.
        {"local b = CreateBuffer(8) return b:PeekByte(-1)", "error: chunk:1: bad argument #1 to 'PeekByte' (number out of range)"},
        {"local b = CreateBuffer(8) return b:PokeString(6, 'ab')", "error: Illegal buffer offset."},
        {"return CreateBuffer():GetSize()", "0"},
        {"return CreateBuffer():Data()", "nil"},
        {"local b = BufferClass.new() return b:Resize(3) and b:GetSize()", "3"},
        {"local b = CreateBuffer(3) return b:Resize(3)", "false"},
        {"return CreateBuffer(6):debug().size", "6"},
    };
    // The snippet is printed on a mismatch, since the line number alone would not tell which row
    // failed.
    for (const Case& c : cases) EXPECT_EQ(Eval(c.code), c.expected) << c.code;
}

// A script may hand over raw addresses, so these rows pin down which ones are accepted: those that
// Data() gave for a living buffer, with a range inside its present size. Plain numbers such as
// 12345 or 4096 raise an error.
TEST_F(ScriptTest, MemoryFromScriptsIsOnlyThatOfALiveBuffer)
{
    struct Case
    {
        const char* code;
        const char* expected;
    };
    // While a static buffer uses the memory, growing its owner is refused but shrinking from 8 to
    // 4 works. Once the static buffer has been collected, growing works again. In the first Write
    // row 0x44434241 lies in memory as "ABCD"; three bytes from offset 1 are "BCD", and the
    // returned count 3 goes in front, giving "3BCD".
    const Case cases[] = {
        // A static buffer over part of another.
        {"local b = CreateBuffer(8) b:PokeInt(0, 77) local s = CreateStaticBuffer(b:Data(), 4) return s:PeekInt(0)", "77"},
        {"local b = CreateBuffer(8) local s = CreateStaticBuffer(b:Data(), 9) return s", "error: Illegal buffer offset."},
        {"return CreateStaticBuffer(12345, 4)", "error: "},
        {"local b = CreateBuffer(8) local s = CreateStaticBuffer(b:Data(), 4) return s:Resize(5)",
         "error: Cannot resize static bank."},
        // The memory stays put while the static buffer lives.
        {"local b = CreateBuffer(8) local s = CreateStaticBuffer(b:Data(), 8) return b:Resize(64)",
         "error: Cannot move a buffer while a static buffer uses its memory."},
        {"local b = CreateBuffer(8) local s = CreateStaticBuffer(b:Data(), 8) return b:Resize(4)", "true"},
        {"local b = CreateBuffer(8) do local s = CreateStaticBuffer(b:Data(), 8) end collectgarbage() collectgarbage() "
         "return b:Resize(64)",
         "true"},
        // The address follows its buffer: a resized buffer is checked at its new size.
        {"local b = CreateBuffer(8) local a = b:Data() b:Resize(2) return CreateStaticBuffer(a, 4)",
         "error: Illegal buffer offset."},
        // Stream writes from memory.
        {"local b = CreateBuffer(4) b:PokeInt(0, 0x44434241) local s = CreateBufferStream() "
         "local n = s:Write(b:Data(), 1, 3) s:Seek(0) return n .. s:ReadString()",
         "3BCD"},
        {"local b = CreateBuffer(4) local s = CreateBufferStream() return s:Write(b:Data(), 2, 3)",
         "error: Illegal buffer offset."},
        {"local b = CreateBuffer(4) local s = CreateBufferStream() return s:Write(b:Data(), -1, 2)",
         "error: chunk:1: bad argument #2 to 'Write' (number out of range)"},
        {"local s = CreateBufferStream() return s:Write(4096, 0, 4)", "error: "},
        {"local b = CreateBuffer(4) b:PokeInt(0, 0x64636261) local s = CreateBufferStream() "
         "s:Write(b, 0, 4) s:Seek(0) return s:ReadLine()",
         "abcd"},
    };
    for (const Case& c : cases)
    {
        std::string got = Eval(c.code);
        // A bare "error: " asks only for that prefix, leaving the rest of the message open. rfind
        // with position 0 can match at the start or not at all, so it gives 0 or npos. The
        // std::string wrapper matters: comparing the two char pointers would compare addresses.
        if (std::string(c.expected) == "error: ")
            EXPECT_EQ(got.rfind("error: ", 0), 0u) << c.code << " gave " << got;
        else
            EXPECT_EQ(got, c.expected) << c.code;
    }
}

TEST_F(ScriptTest, StreamMethodsAndGlobals)
{
    struct Case
    {
        const char* code;
        const char* expected;
    };
    // In the first row three letters make 6 bytes: the line end and the terminator add three
    // between them, and passing false leaves the terminator off 'c'. The number row joins 1, 2, 3,
    // 0.5 and 0.25 into "1230.50.25"; 0.5 is exact in single precision, so it prints without stray
    // digits. The window at 2 with length 4 gives its size and then its text, "4" and "2345". One
    // at 8 with length 4 would end at 12, past the 10 bytes, and is nil.
    const Case cases[] = {
        {"local s = CreateBufferStream() s:WriteLine('a') s:WriteString('b') s:WriteString('c', false) "
         "return s:GetSize() .. ' ' .. s:GetPosition() .. ' ' .. tostring(s:Eof())",
         "6 6 true"},
        {"local s = CreateBufferStream() s:WriteLine('one') s:WriteLine('two') s:Seek(0) return s:ReadLine() .. s:ReadLine()",
         "onetwo"},
        {"local s = CreateBufferStream() s:WriteString('abcd', false) s:Seek(0) return s:ReadString(2)", "ab"},
        {"local s = CreateBufferStream() s:WriteByte(1) s:WriteShort(2) s:WriteInt(3) s:WriteFloat(0.5) s:WriteDouble(0.25) "
         "s:Seek(0) return s:ReadByte() .. s:ReadShort() .. s:ReadInt() .. s:ReadFloat() .. s:ReadDouble()",
         "1230.50.25"},
        {"local s = CreateBufferStream() s:WriteByte(1) return tostring(s:Align(4)) .. s:GetSize()", "true4"},
        {"local s = CreateBufferStream() return s:Seek(1)", "error: BufferStream overrun error."},
        {"local s = CreateBufferStream() s:Close() return tostring(s.data) .. s:GetSize()", "nil0"},
        {"local s = BufferStreamClass.new() return tostring(s.data)", "nil"},
        {"local s = BufferStreamClass.new() s.data = CreateBuffer(3) return s:GetSize()", "3"},
        {"local b = CreateBuffer(2) local s = CreateBufferStream(b, 'mem') return tostring(s.data == b)", "true"},
        {"return tostring(Stream(CreateBufferStream()) ~= nil) .. tostring(Stream(CreateBuffer(1)))", "truenil"},
        {"return tostring(CreateBufferStream():GetPackage())", "nil"},
        // A window of a stream.
        {"local s = CreateBufferStream() s:WriteString('0123456789', false) local w = CreateStreamBuffer(s, 2, 4) "
         "return w:GetSize() .. w:PeekString(0)",
         "42345"},
        {"local s = CreateBufferStream() s:WriteString('0123456789', false) return tostring(CreateStreamBuffer(s, 8, 4))", "nil"},
        {"local s = CreateBufferStream() s:WriteString('0123456789', false) local w = CreateStreamBuffer(s) w:PokeByte(9, 65) "
         "s:Seek(9) return s:ReadByte() .. tostring(w:Data())",
         "65nil"},
        {"local s = CreateBufferStream() s:WriteString('0123', false) return CreateStreamBuffer(s):PokeInt(1, 0)",
         "error: Illegal buffer offset."},
        {"return tostring(StreamBufferClass.new():GetSize())", "0"},
    };
    // Many rows wrap their result in tostring because joining nil or a boolean with '..' is itself
    // an error in Lua.
    for (const Case& c : cases) EXPECT_EQ(Eval(c.code), c.expected) << c.code;
}

// Hostile scripts: windows that would read through themselves, chains too deep to follow, a
// disk that refuses writes, files without a size and memory that held other bytes.
TEST_F(ScriptTest, StreamWindowsNeverReadThroughTheirOwnStream)
{
    // The second row returns 1 without reading, so its error has to come from the assignment to
    // data. The third shows that the check follows the whole chain: b reads a, so a may not take a
    // window of b. In the 'abc' row the writer stands at its end, yet a window made without an
    // offset starts at byte 0, so the text is found.
    const ScriptCase cases[] = {
        {"local bs = CreateBufferStream(CreateBuffer(16)) local sb = CreateStreamBuffer(bs) bs.data = sb return bs:ReadByte()",
         "error: A stream cannot read through a window of itself."},
        {"local bs = CreateBufferStream(CreateBuffer(16)) bs.data = CreateStreamBuffer(bs, 2, 4) return 1",
         "error: A stream cannot read through a window of itself."},
        {"local a = CreateBufferStream(CreateBuffer(16)) local b = CreateBufferStream(CreateStreamBuffer(a)) "
         "a.data = CreateStreamBuffer(b) return 1",
         "error: A stream cannot read through a window of itself."},
        // The refused buffer leaves the old one in place.
        {"local b = CreateBuffer(16) b:PokeByte(0, 7) local bs = CreateBufferStream(b) "
         "pcall(function() bs.data = CreateStreamBuffer(bs) end) return tostring(bs.data == b) .. bs:ReadByte()",
         "true7"},
        // Windows of other streams still go in.
        {"local a = CreateBufferStream() a:WriteString('abc') local b = CreateBufferStream() "
         "b.data = CreateStreamBuffer(a) return b:ReadString()",
         "abc"},
        {"local a = CreateBufferStream(CreateBuffer(4)) a.data = nil return a:GetSize()", "0"},
    };
    for (const ScriptCase& c : cases) EXPECT_EQ(Eval(c.code), c.expected) << c.code;
}

TEST_F(ScriptTest, StreamWindowChainsStopAtTheirDepth)
{
    // In the first row step 65 raises before s and n are assigned, so n stays 64 and s is still
    // the stream 64 windows deep. It can be read and gives the 0 of the empty buffer. In the last
    // row 200000 links go at once; a release that called itself for each link could run out of
    // native stack.
    const ScriptCase cases[] = {
        // Built upwards, a chain is refused at its 65th window.
        {"local s = CreateBufferStream(CreateBuffer(16)) local n = 0 "
         "local ok, e = pcall(function() for i = 1, 100000 do s = CreateBufferStream(CreateStreamBuffer(s)) n = i end end) "
         "return n .. ' ' .. s:ReadByte() .. ' ' .. e",
         "64 0 Stream windows nested more than 64 deep."},
        // Built downwards, each step sees only what lies below it: the read finds the depth.
        {"local top = CreateBufferStream(CreateBuffer(16)) local bottom = top "
         "for i = 1, 100000 do local s = CreateBufferStream(CreateBuffer(16)) bottom.data = CreateStreamBuffer(s) bottom = s end "
         "return top:ReadByte()",
         "error: Stream windows nested more than 64 deep."},
        // Let go all at once, the longest holder last: destroyed one link after another.
        {"local top = CreateBufferStream(CreateBuffer(16)) local bottom = top "
         "for i = 1, 200000 do local s = CreateBufferStream(CreateBuffer(16)) bottom.data = CreateStreamBuffer(s) bottom = s end "
         "top, bottom = nil, nil collectgarbage() collectgarbage() return 'released'",
         "released"},
    };
    for (const ScriptCase& c : cases) EXPECT_EQ(Eval(c.code), c.expected) << c.code;
}

TEST_F(ScriptTest, StreamWritesTheDiskRefusesFail)
{
    // Linux's /dev/full accepts an open but fails writes with "no space left", so a full disk can
    // be had without filling one. Systems that lack the device skip the test.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // WriteString goes through in both stream rows; the failure only shows at Close or Flush, so a
    // script that checks just its writes would miss it. Save answers false where the stream calls
    // raise an error.
    const ScriptCase cases[] = {
        {"local s = WriteFile('/dev/full') s:WriteString('x') return s:Close()", "error: Error closing file."},
        {"local s = WriteFile('/dev/full') s:WriteString('x') return s:Flush()",
         "error: Stream flush error: No space left on device"},
        {"return CreateBuffer(4):Save('/dev/full')", "false"},
        {"return CreateStreamBuffer(CreateBufferStream(CreateBuffer(4))):Save('/dev/full')", "false"},
    };
    for (const ScriptCase& c : cases) EXPECT_EQ(Eval(c.code), c.expected) << c.code;
}

TEST_F(ScriptTest, StreamsAndBuffersHoldOnlyTheirOwnBytes)
{
    // Files under /proc report size 0 although they have content, so trusting the reported size
    // would give an empty stream. In the second row a reused block that kept its old bytes would
    // sum to 256 * 255 = 65280 instead of 0. In the last row bytes 4 to 7 held -1 before the
    // shrink and must come back as 0 after growing, not as their former content.
    const ScriptCase cases[] = {
        // A file that reports no size is read to its end.
        {"local s = ReadFile('/proc/self/status') return s:GetSize() > 0 and s:ReadLine():sub(1, 5)", "Name:"},
        // A freed block comes back to the next buffer of its size: zeroed.
        {"local b = CreateBuffer(256) for k = 0, 255 do b:PokeByte(k, 255) end b = nil collectgarbage() collectgarbage() "
         "local c = CreateBuffer(256) local sum = 0 for k = 0, 255 do sum = sum + c:PeekByte(k) end "
         "return sum .. '|' .. CreateBufferStream(c):ReadString(-1) .. '|'",
         "0||"},
        {"local b = CreateBuffer(8) b:PokeInt(4, -1) b:Resize(4) b:Resize(8) return b:PeekInt(4)", "0"},
    };
    // The state lives on from row to row, so the collections forced in the second row also take in
    // what earlier rows left behind.
    for (const ScriptCase& c : cases) EXPECT_EQ(Eval(c.code), c.expected) << c.code;
}
