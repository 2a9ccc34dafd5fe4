// Streams, windows and buffers as a hostile script uses them: windows that would read through
// themselves, chains too deep to follow, a disk that refuses writes, files without a size and
// memory that held other bytes.
#include "LuaTestSupport.h"
#include <unistd.h>

#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;

namespace
{
    class StreamScriptTest : public ::testing::Test
    {
    protected:
        void SetUp() override { Core::InitLuaBindings(L); }
        std::string Eval(const std::string& code) { return Testing::LuaEval(L, code); }
        Lua::State L;
    };

    struct Case
    {
        const char* code;
        const char* expected;
    };
}

TEST_F(StreamScriptTest, AStreamNeverReadsThroughItself)
{
    const Case cases[] = {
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
    for (const Case& c : cases) EXPECT_EQ(Eval(c.code), c.expected) << c.code;
}

TEST_F(StreamScriptTest, ChainsOfWindowsStopAtTheirDepth)
{
    const Case cases[] = {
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
    for (const Case& c : cases) EXPECT_EQ(Eval(c.code), c.expected) << c.code;
}

TEST_F(StreamScriptTest, WritesTheDiskRefusesFail)
{
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const Case cases[] = {
        {"local s = WriteFile('/dev/full') s:WriteString('x') return s:Close()", "error: Error closing file."},
        {"local s = WriteFile('/dev/full') s:WriteString('x') return s:Flush()",
         "error: Stream flush error: No space left on device"},
        {"return CreateBuffer(4):Save('/dev/full')", "false"},
        {"return CreateStreamBuffer(CreateBufferStream(CreateBuffer(4))):Save('/dev/full')", "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.code), c.expected) << c.code;
}

TEST_F(StreamScriptTest, FilesAndBuffersHoldOnlyTheirOwnBytes)
{
    const Case cases[] = {
        // A file that reports no size is read to its end.
        {"local s = ReadFile('/proc/self/status') return s:GetSize() > 0 and s:ReadLine():sub(1, 5)", "Name:"},
        // A freed block comes back to the next buffer of its size: zeroed.
        {"local b = CreateBuffer(256) for k = 0, 255 do b:PokeByte(k, 255) end b = nil collectgarbage() collectgarbage() "
         "local c = CreateBuffer(256) local sum = 0 for k = 0, 255 do sum = sum + c:PeekByte(k) end "
         "return sum .. '|' .. CreateBufferStream(c):ReadString(-1) .. '|'",
         "0||"},
        {"local b = CreateBuffer(8) b:PokeInt(4, -1) b:Resize(4) b:Resize(8) return b:PeekInt(4)", "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.code), c.expected) << c.code;
}
