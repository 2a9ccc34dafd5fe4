/*
 * Checks running commands, launching programs, opening files and folders, and small system
 * helpers, from C++ and from Lua. The shell functions go through one process-wide provider: the
 * fixture installs a fake that records requests, and tests that need real commands pass nullptr to
 * get the system's provider back. Command output lands in a BufferStream at its current position,
 * and the helpers here build such streams and read them back. An asynchronous command must be
 * waited for before its stream or exit code is read.
 */
#include "LuaTestSupport.h"
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>

#include "Core/Buffer.h"
#include "Core/Thread.h"
#include "Files/BufferStream.h"
#include "Files/Shell.h"
#include "Platform/Fake/FakeShell.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "TempFolder.h"

using namespace Korvelund;

namespace
{
    // Commands run through the real shell; documents, folders and programs go to a fake.
    class ShellTest : public KorvelundTest::TempFolderTest
    {
    protected:
        // The fake is in place before the test body runs, so RunFile and OpenDir can't open
        // windows on the machine. A test that wants real commands has to take it out itself.
        void SetUp() override
        {
            TempFolderTest::SetUp();
            Platform::SetShellProvider(fake);
        }
        // The provider is global and outlives the fixture, so it is put back here; otherwise later
        // tests would talk to this test's fake.
        void TearDown() override
        {
            Platform::SetShellProvider(nullptr);
            TempFolderTest::TearDown();
        }
        // The stream's bytes from 0 to its size.
        static std::string Bytes(const std::shared_ptr<BufferStream>& s)
        {
            std::string out;
            auto pos = s->GetPosition();
            s->Seek(0);
            for (std::uint64_t i = 0, n = s->GetSize(); i < n; ++i) out += static_cast<char>(s->ReadByte());
            s->Seek(pos);
            return out;
        }
        // Leaves the position at n, after the last dot; tests seek back to where they want output
        // to go.
        static std::shared_ptr<BufferStream> Filled(std::size_t n)
        {
            auto s = CreateBufferStream();
            for (std::size_t i = 0; i < n; ++i) s->WriteByte('.');
            return s;
        }
        std::shared_ptr<Platform::FakeShell> fake = std::make_shared<Platform::FakeShell>();
        // The system's provider held directly, so a test can call it while the fake stays
        // installed.
        std::shared_ptr<Platform::ShellProvider> real = Platform::SystemShellProvider();
    };
}

TEST(ShellArguments, SplitsLikeACommandLine)
{
    using V = std::vector<std::string>;
    struct Case
    {
        const char* text;
        V expected;
        bool singlequotes = false; // as child processes split their arguments
    };
    // By default only double quotes group words, so 'a b' splits in two; with singlequotes set,
    // both kinds do. Empty quotes still make an argument, and an unclosed quote runs to the end of
    // the text. A backslash escapes a double quote but stays as it is in C:\dir\file.txt and
    // inside single quotes. Shell signs such as ; | & and $( ) are plain text: nothing is
    // expanded.
    const Case cases[] = {
        {"", V{}},
        {"   ", V{}},
        {"a b  c", V{"a", "b", "c"}},
        {"\"two words\" x", V{"two words", "x"}},
        {"pre\"quoted part\"post", V{"prequoted partpost"}},
        {"\"\" x", V{"", "x"}},
        {"say \\\"hi\\\"", V{"say", "\"hi\""}},
        {"C:\\dir\\file.txt", V{"C:\\dir\\file.txt"}},
        {"\"open", V{"open"}},
        {"a\tb", V{"a", "b"}},
        {"'a b' c", V{"'a", "b'", "c"}},
        {"'a b' c", V{"a b", "c"}, true},
        {"\"a b\" c", V{"a b", "c"}, true},
        {"x ; rm -rf y", V{"x", ";", "rm", "-rf", "y"}, true},
        {"$(id) `id` a|b &", V{"$(id)", "`id`", "a|b", "&"}, true},
        {"'it\"s' \"it's\"", V{"it\"s", "it's"}, true},
        {"''", V{""}, true},
        {"'say \\\"hi' x", V{"say \\\"hi", "x"}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(Platform::SplitArguments(c.text, c.singlequotes), c.expected) << c.text;
}

TEST_F(ShellTest, CommandWritesOutputAtTheStreamPosition)
{
    Platform::SetShellProvider(nullptr);
    auto s = Filled(12);
    s->Seek(10);
    EXPECT_EQ(Command(u"printf abc", s), 0);
    EXPECT_EQ(s->GetPosition(), 10u);
    // Output overwrites from byte 10: "abc" and a terminator fill 10 to 13, so 12 bytes grow to
    // 14. The length is given because the string would otherwise stop at the zero byte. The
    // position stays at 10, so the next read gets the output.
    EXPECT_EQ(Bytes(s), std::string("..........abc\0", 14));
    EXPECT_EQ(s->ReadString(), "abc");
}

TEST_F(ShellTest, CommandWithoutOutputLeavesTheStream)
{
    Platform::SetShellProvider(nullptr);
    auto s = Filled(4);
    s->Seek(2);
    // With no output not even a terminator is written, so byte 2 is still a dot.
    EXPECT_EQ(Command(u"exit 3", s), 3);
    EXPECT_EQ(s->GetPosition(), 2u);
    EXPECT_EQ(Bytes(s), "....");
    EXPECT_EQ(Command(u"true"), 0);
    EXPECT_EQ(Command(u"exit 7"), 7);
}

TEST_F(ShellTest, CommandKeepsQuotedArguments)
{
    Platform::SetShellProvider(nullptr);
    auto s = CreateBufferStream();
    // printf repeats its format for each argument, so one bar follows each. Lost quotes would show
    // as "a|b|c|".
    EXPECT_EQ(Command(u"printf '%s|' \"a b\" 'c'", s), 0);
    EXPECT_EQ(s->ReadString(), "a b|c|");
}

TEST_F(ShellTest, ConcurrentCommandsNeverMixOutputs)
{
    Platform::SetShellProvider(nullptr);
    constexpr int n = 6;
    std::vector<std::shared_ptr<BufferStream>> streams;
    std::vector<std::shared_ptr<AsyncCommandResult>> results;
    for (int i = 0; i < n; ++i)
    {
        streams.push_back(CreateBufferStream());
        // A letter per command makes mixing visible: 200 rounds of 10 letters give 2000, and a
        // foreign letter or a short count breaks the comparison.
        auto letter = std::string(1, char('a' + i));
        // Each writes its own letter 2000 times in small pieces.
        WString cmd("i=0; while [ $i -lt 200 ]; do printf " + letter + letter + letter + letter + letter + letter + letter +
                    letter + letter + letter + "; i=$((i+1)); done");
        results.push_back(AsyncCommand(cmd, streams.back()));
    }
    for (int i = 0; i < n; ++i)
    {
        // The command's thread fills the stream and the result, so finished, exitcode and the text
        // are read only after Wait returns.
        results[i]->thread->Wait();
        EXPECT_TRUE(results[i]->finished);
        EXPECT_EQ(results[i]->exitcode, 0);
        EXPECT_EQ(streams[i]->ReadString(), std::string(2000, char('a' + i)));
    }
}

TEST_F(ShellTest, ShellEndedBySignalOrMissingProgram)
{
    std::string out = "old";
    // $$ is the shell's own process, so the shell kills itself. Death by signal 9 is reported as
    // 128 + 9 = 137, and the old text in out is cleared even though nothing was printed.
    EXPECT_EQ(real->RunCommand("kill -9 $$", &out), 128 + 9);
    EXPECT_EQ(out, "");
    EXPECT_EQ(real->RunCommand("/bin/echo hi", &out), 0);
    EXPECT_EQ(out, "hi\n");
    // 127 is the shell's code for a command it can't find; a null output pointer is accepted.
    EXPECT_EQ(real->RunCommand("/nonexistent/program 2>/dev/null", nullptr), 127);
}

TEST_F(ShellTest, LaunchStartsHarmlessPrograms)
{
    EXPECT_TRUE(real->Launch("/bin/true", {}, root.string()));
    EXPECT_TRUE(real->Launch("true", {"x y"}, std::string()));
    // A missing program is reported by Launch itself, both for a path and for a bare name looked
    // up on the search path.
    EXPECT_FALSE(real->Launch("/nonexistent/program", {}, std::string()));
    EXPECT_FALSE(real->Launch("korvelund-no-such-program", {}, std::string()));
}

TEST_F(ShellTest, RunFileStartsExecutablesAndOpensDocuments)
{
    auto tool = Put("bin/tool.sh", "#!/bin/sh\n");
    // Marked executable, tool.sh is to be launched; readme.txt gets no such mark and is to be
    // opened as a document.
    chmod(tool.c_str(), 0755);
    auto doc = Put("docs/readme.txt", "text");
    auto before = std::filesystem::current_path();

    EXPECT_TRUE(RunFile(u"bin/tool.sh", u"-v \"two words\""));
    ASSERT_EQ(fake->launched.size(), 1u);
    // The relative name reaches the provider as a full path, the argument text is already split,
    // and the program's own folder becomes its working directory.
    EXPECT_EQ(fake->launched[0].program, tool);
    EXPECT_EQ(fake->launched[0].arguments, (std::vector<std::string>{"-v", "two words"}));
    EXPECT_EQ(fake->launched[0].directory, Abs("bin"));

    EXPECT_TRUE(RunFile(WString(doc), u"ignored"));
    EXPECT_TRUE(RunFile(u"docs"));
    EXPECT_EQ(fake->opened, (std::vector<std::string>{doc, Abs("docs")}));

    EXPECT_FALSE(RunFile(u"missing.exe"));
    EXPECT_FALSE(RunFile(u""));
    fake->succeed = false;
    EXPECT_FALSE(RunFile(u"bin/tool.sh"));
    // The refused launch is recorded as well, hence 2. The missing and the empty path never
    // reached the provider, so neither list grew for them.
    EXPECT_EQ(fake->launched.size(), 2u);
    EXPECT_EQ(fake->opened.size(), 2u);
    // The working directory is handed to the launch; the process's own must not change, since
    // relative paths elsewhere depend on it.
    EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST_F(ShellTest, OpenDirOpensFoldersAndSelectsFiles)
{
    auto file = Put("dir/item.txt");
    EXPECT_TRUE(OpenDir(u"dir"));
    EXPECT_TRUE(OpenDir(u"dir/item.txt"));
    EXPECT_FALSE(OpenDir(u"dir/none.txt"));
    EXPECT_FALSE(OpenDir(u""));
    // A folder is opened, while a file is shown with its full path; the missing and empty paths
    // leave no entry in either list.
    EXPECT_EQ(fake->opened, std::vector<std::string>{Abs("dir")});
    EXPECT_EQ(fake->shown, std::vector<std::string>{file});
}

TEST(ShellSystem, MillisecondsKeepFullPrecisionAfterHours)
{
    struct Case
    {
        std::int64_t ns;
        std::uint64_t ms;
    };
    // Rounds to the nearest millisecond, halves upwards: 499999 ns gives 0 and 500000 gives 1.
    // 16777217 is 2^24 + 1, the first whole number a float can't hold. A negative time gives 0
    // instead of wrapping to a huge unsigned value.
    const Case cases[] = {
        {0, 0},
        {499999, 0},
        {500000, 1},
        {16777216000000, 16777216},
        {16777217000000, 16777217}, // about 4 h 40 min: single precision would give 16777216
        {16777218600000, 16777219},
        {36000001400000, 36000001}, // 10 hours
        {-5, 0},
    };
    for (auto c : cases) EXPECT_EQ(NanosecondsToMillisecs(c.ns), c.ms) << c.ns;
    std::uint64_t a = Millisecs(), b = Millisecs();
    EXPECT_LE(a, b);
}

TEST(ShellSystem, UuidsAreFreshLowerCaseText)
{
    String a = Uuid(), b = Uuid();
    EXPECT_NE(a, b);
    for (const String& u : {a, b})
    {
        // 32 hex digits and 4 dashes make 36. This is an ASSERT so that text of the wrong length
        // is not checked character by character.
        ASSERT_EQ(u.size(), 36u) << u;
        for (std::size_t i = 0; i < u.size(); ++i)
        {
            if (i == 8 || i == 13 || i == 18 || i == 23)
                EXPECT_EQ(u[i], '-') << u;
            else
                EXPECT_TRUE((u[i] >= '0' && u[i] <= '9') || (u[i] >= 'a' && u[i] <= 'f')) << u;
        }
    }
}

TEST(ShellSystem, MemoryUsageIsTheResidentSize)
{
    auto before = GetMemoryUsage();
    EXPECT_GT(before, 0u);
    // Touched pages count; the mode changes nothing. The pages come straight from the system:
    // malloc may hand back freed memory that is resident already.
    constexpr std::size_t size = 64u << 20;
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    // Anonymous pages become resident only when touched, so without this write the size would
    // hardly move.
    std::memset(pages, 1, size);
    // Asks for 32 of the 64 MiB, leaving room for other memory to be given back between the two
    // measurements.
    EXPECT_GE(GetMemoryUsage(3), before + (32u << 20));
    munmap(pages, size);
}

TEST(ShellSystem, OneCharacterStrings)
{
    EXPECT_EQ(Asc(std::string()), 0);
    // The first byte is 0xE9 and must count as unsigned: 233, not -23.
    EXPECT_EQ(Asc(std::string("\xE9t\xE9")), 233);
    EXPECT_EQ(Asc(std::string("A")), 65);
    EXPECT_EQ(Asc(WString()), 0);
    EXPECT_EQ(Asc(WString(u"\u20ACx")), 0x20AC);
    EXPECT_EQ(Chr(65), "A");
    // 321 is 256 + 65, so the low byte is 65, "A".
    EXPECT_EQ(Chr(321), "A"); // low 8 bits
    EXPECT_EQ(Chr(0), std::string(1, '\0'));
    EXPECT_EQ(WChr(0x20AC), WString(u"\u20AC"));
    EXPECT_EQ(WChr(0x1F600), WString(u"\uF600")); // low 16 bits
    EXPECT_EQ(WChr(0).size(), 1u);
}

TEST(ShellSystem, ParseCommandLine)
{
    // The argv pointers point into args, which lives only until the lambda returns, so the table
    // must own its strings. No null pointer follows the last entry; the count alone bounds the
    // parser.
    auto parse = [](std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    };
    auto entries = [](lumetra::table& t) { return t.get_map()->size(); };
    auto t = parse({"/usr/bin/game", "-fullscreen", "+width", "1024", "+name", "007", "+debug", "false", "x"});
    EXPECT_TRUE(t.is_object());
    // A '-' name becomes true, and a '+' name takes the next argument as its value. The program
    // path and the loose "x" add nothing. "007" stays text, as the number 7 would lose its zeros.
    EXPECT_EQ(entries(t), 4u);
    EXPECT_TRUE(t["fullscreen"].is_boolean() && t["fullscreen"].boolean);
    EXPECT_TRUE(t["width"].is_integer());
    EXPECT_EQ(t["width"].integer, 1024);
    EXPECT_TRUE(t["name"].is_string());
    EXPECT_EQ(t["name"].text, "007");
    EXPECT_TRUE(t["debug"].is_boolean() && !t["debug"].boolean);

    t = parse({"game", "-", "+", "y", "+n", "-5", "+big", "2147483648", "+s", "+1", "+t", "true", "+last"});
    // Only n, big, s and t remain: a bare "-" or "+" has no name, and "+last" has no value. The
    // argument after a '+' name is its value even when it looks like an option, as -5 and +1 do.
    // 2147483648 is one above the 32-bit maximum and stays text.
    EXPECT_EQ(entries(t), 4u);
    EXPECT_EQ(t.find("last"), t.end());
    EXPECT_EQ(t["n"].integer, -5);
    EXPECT_EQ(t["big"].text, "2147483648");
    EXPECT_EQ(t["s"].text, "+1");
    EXPECT_TRUE(t["t"].boolean);
    auto none = parse({"game"});
    EXPECT_TRUE(none.is_object());
    EXPECT_EQ(entries(none), 0u);
}

TEST(ShellSystem, EngineStrings)
{
    EXPECT_EQ(GetEngineString(WString(u"never.set"), WString(u"fb")), WString(u"fb"));
    SetEngineString(WString(u"empty"), WString());
    // A string set to empty counts as set, so the fallback is not used.
    EXPECT_EQ(GetEngineString(WString(u"empty"), WString(u"fb")), WString());
    SetEngineString(std::string("price"), std::string("5 \xE2\x82\xAC"));
    EXPECT_EQ(GetEngineString(WString(u"price"), WString()), WString(u"5 \u20AC"));
    // The narrow text goes in as UTF-8 and the wide form gives the euro sign back, but the narrow
    // form can't hold it and gives '?'.
    EXPECT_EQ(GetEngineString(std::string("price"), std::string("fb")), "5 ?");
    EXPECT_EQ(GetEngineString(std::string("nope"), std::string("fb")), "fb");
    SetEngineString(std::string("price"), std::string("6"));
    EXPECT_EQ(GetEngineString(std::string("price"), std::string()), "6");
}

TEST_F(ShellTest, ScriptGlobals)
{
    Platform::SetShellProvider(nullptr);
    Lua::State L;
    Core::InitLuaBindings(L);
    auto eval = [&](const std::string& code) { return Testing::LuaEval(L, code); };
    EXPECT_EQ(eval("return Chr(72) .. Chr(105)"), "Hi");
    EXPECT_EQ(eval("return Asc('A')"), "65");
    EXPECT_EQ(eval("return Asc('')"), "0");
    EXPECT_EQ(eval("return WChr(0x20AC)"), "\xE2\x82\xAC");
    EXPECT_EQ(eval("return math.type(Millisecs())"), "integer");
    EXPECT_EQ(eval("return CurrentTime() >= 0 and Millisecs() >= 0"), "true");
    EXPECT_EQ(eval("return #Uuid()"), "36");
    EXPECT_EQ(eval("return GetMemoryUsage() > 0 and GetMemoryUsage(1) > 0"), "true");
    EXPECT_EQ(eval("Sleep(0) Sleep(-5) return 1"), "1");
    EXPECT_EQ(eval("return Command('exit 4')"), "4");
    EXPECT_EQ(eval("local s = CreateBufferStream() Command('printf ok', s) return s:ReadString()"), "ok");
    // Swapped in the middle of the test: the bound functions look up the provider at call time, so
    // the same Lua state now reaches the fake.
    Platform::SetShellProvider(fake);
    EXPECT_EQ(eval("return OpenDir('nowhere')"), "false");
    Put("f.txt");
    EXPECT_EQ(eval("return RunFile('f.txt')"), "true");
    EXPECT_EQ(fake->opened, std::vector<std::string>{Abs("f.txt")});
}

TEST_F(ShellTest, ADroppedAsyncCommandReleasesItsThread)
{
    Platform::SetShellProvider(nullptr);
    auto result = AsyncCommand(WString("true"), nullptr);
    // Held weakly, so the test itself doesn't keep the thread alive and can see whether dropping
    // the result releases it.
    std::weak_ptr<Thread> thread = result->thread;
    result->thread->Wait();
    EXPECT_TRUE(result->finished);
    result.reset();
    // Nothing else holds the thread: it is joined and gone.
    EXPECT_TRUE(thread.expired());
}
