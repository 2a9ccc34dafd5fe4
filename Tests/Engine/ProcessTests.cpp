// Child processes: pipes as streams, exit codes, killing, argument splitting, scripts.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>

#include "Engine/Process.h"
#include "ErrorSupport.h"
#include "Files/Paths.h"
#include "Files/TempFolder.h"
#include "LuaTestSupport.h"
#include "Platform/ChildProcess.h"
#include "Platform/Shell.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using Korvelund::Testing::ErrorOf;
using Korvelund::Testing::LuaEval;

namespace
{
    // Runs real programs through CreateProcess and checks what the returned object reports: output
    // in readstream and errorstream, input through writestream, and the exit code and status. Most
    // tests create the child, assert that it is not null, close its input where it reads any, call
    // Wait and then Drain what arrived. Where reaping matters, the pid is taken with GetHandle
    // first and given to NoZombie once the child should be gone. The fixture adds nothing to
    // TempFolderTest, whose Put and Abs provide files to run.
    class Processes : public KorvelundTest::TempFolderTest
    {
    };

    // Takes what the stream holds at the moment of the call, size minus position, so a full result
    // needs Wait first. With nothing left it skips Read and returns an empty string.
    std::string Drain(const std::shared_ptr<Stream>& s)
    {
        std::string out(s->GetSize() - s->GetPosition(), '\0');
        if (!out.empty()) s->Read(out.data(), out.size());
        return out;
    }

    // True when no child of this process is left unreaped.
    bool NoZombie(int pid) { return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }
}

TEST_F(Processes, ChildWritingMoreThanAPipeHoldsEndsAndEveryByteArrives)
{
    // The C++ literal's four backslashes become two, the shell's double quotes make them one, and
    // tr reads \0 as the zero byte. The child can exit only if somebody keeps emptying its pipe,
    // so Wait has to read while it waits.
    auto p = CreateProcess(u"/bin/sh", u"-c 'head -c 1048576 /dev/zero | tr \"\\\\0\" x'");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Wait(), 0);
    EXPECT_EQ(p->GetStatus(), PROCESS_FINISHED);
    std::string out = Drain(p->readstream);
    EXPECT_EQ(out.size(), 1048576u);
    EXPECT_EQ(out.find_first_not_of('x'), std::string::npos);
    int pid = p->GetHandle();
    EXPECT_EQ(p->Close(), 0);
    // waitpid gives 0 for a child still running and the pid for one that ended unreaped. Just -1
    // with ECHILD passes, so this proves both that it ended and that it was reaped.
    EXPECT_TRUE(NoZombie(pid));
}

TEST_F(Processes, BytesWrittenToCatComeBack)
{
    auto p = CreateProcess(u"cat");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->path, RealPath(WString(Platform::FindProgram("cat"))));
    // Eof means that no unread byte is here now, not that the pipe is closed: it turns false below
    // once the echo has arrived.
    EXPECT_TRUE(p->readstream->Eof());
    // Write counts whole blocks, so five bytes written give 1, and a failed write gives 0.
    EXPECT_EQ(p->writestream->Write("hello", 5), 1u);
    p->writestream->Flush();
    // cat exits when its input ends, so this must come before Wait, which would otherwise not
    // return.
    p->writestream->Close();
    p->Wait();
    EXPECT_FALSE(p->readstream->Eof());
    EXPECT_EQ(Drain(p->readstream), "hello");
    EXPECT_EQ(p->Close(), 0);
}

TEST_F(Processes, WritesIntoAChildThatWritesBackLargeAmountsDoNotDeadlock)
{
    // cat answers as it reads: 4 MiB in while its output pipe fills.
    auto p = CreateProcess(u"cat");
    ASSERT_TRUE(p);
    std::string block(4u << 20, 'q');
    // If Write only pushed input, cat would block on its full output pipe and stop reading, and
    // both sides would wait forever.
    EXPECT_EQ(p->writestream->Write(block.data(), block.size()), 1u);
    p->writestream->Close();
    p->Wait();
    EXPECT_EQ(Drain(p->readstream).size(), block.size());
}

TEST_F(Processes, OutputArrivingInPiecesOfEverySizeIsKeptInOrder)
{
    // Pieces that end inside, at and past the read stream's room, read between pieces.
    auto p = CreateProcess(u"cat");
    ASSERT_TRUE(p);
    std::string sent;
    // The running totals are 1, 4096, 4097, 8193, 16384 and so on, so a piece can end exactly on a
    // multiple of 4096 or one byte past it.
    for (std::size_t n : {1u, 4095u, 1u, 4096u, 8191u, 70000u, 3u, 300000u, 1u})
    {
        std::string piece(n, '\0');
        // The letter follows the offset in the whole stream: the third piece starts at 4096, and
        // 4096 % 26 is 14, so it is 'o'. Swapped pieces therefore break the pattern.
        for (std::size_t i = 0; i < n; ++i) piece[i] = static_cast<char>('a' + (sent.size() + i) % 26);
        ASSERT_EQ(p->writestream->Write(piece.data(), piece.size()), 1u);
        sent += piece;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int fd = p->readstream->GetHandle();
        // Nothing here calls Read, so asking for the size is what takes in new bytes. The deadline
        // turns lost bytes into a failure instead of a hang.
        while (p->readstream->GetSize() < sent.size() && std::chrono::steady_clock::now() < deadline)
            Platform::PipeWaitReadable(&fd, 1, 10);
        ASSERT_EQ(p->readstream->GetSize(), sent.size());
    }
    p->writestream->Close();
    p->Wait();
    EXPECT_EQ(Drain(p->readstream), sent);
}

TEST_F(Processes, StreamsKeepTheirPermissions)
{
    auto p = CreateProcess(u"cat");
    ASSERT_TRUE(p);
    EXPECT_EQ(ErrorOf([&] { p->readstream->Write("x", 1); }), "Stream does not have write permission.");
    EXPECT_EQ(ErrorOf([&] { p->errorstream->Flush(); }), "Stream does not have write permission.");
    EXPECT_EQ(p->Close(), 0);
    // After Close the streams keep what they hold and take nothing more.
    EXPECT_EQ(p->writestream->Write("x", 1), 0u);
}

TEST_F(Processes, ExitCodesAndErrorOutput)
{
    auto p = CreateProcess(u"/bin/sh", u"-c 'echo oops >&2; exit 7'");
    ASSERT_TRUE(p);
    p->Wait();
    EXPECT_EQ(Drain(p->errorstream), "oops\n");
    EXPECT_EQ(Drain(p->readstream), "");
    // The child ended by itself, so Close returns the code it left, not the 0 given for one that
    // Close had to end.
    EXPECT_EQ(p->Close(), 7);
}

TEST_F(Processes, CloseEndsARunningChildAtOnceAndReapsIt)
{
    auto p = CreateProcess(u"sleep", u"100");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetStatus(), PROCESS_RUNNING);
    int pid = p->GetHandle();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(p->Close(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(p->GetStatus(), PROCESS_FINISHED);
    EXPECT_TRUE(NoZombie(pid));
}

TEST_F(Processes, WaitingOnAChildThatClosedItsOutputDoesNotSpin)
{
    // exec without a command closes the shell's own outputs while it lives on. Both pipes then
    // report their end at every poll, so a loop that kept polling them would spin.
    auto p = CreateProcess(u"/bin/sh", u"-c 'exec >&- 2>&-; sleep 0.5'");
    ASSERT_TRUE(p);
    rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    p->Wait();
    getrusage(RUSAGE_SELF, &after);
    auto micros = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
    };
    // Half a second of waiting costs a few milliseconds of processor time, not all of it.
    EXPECT_LT(micros(after) - micros(before), 200000L);
}

TEST_F(Processes, DroppingAProcessKillsAndReapsItsChild)
{
    // Declared outside the block because the process object is gone by the time of the check.
    // Close is not called: the destructor alone must end the child.
    int pid;
    {
        auto p = CreateProcess(u"sleep", u"100");
        ASSERT_TRUE(p);
        pid = p->GetHandle();
    }
    EXPECT_TRUE(NoZombie(pid));
}

TEST_F(Processes, AProgramInAFolderWithSpacesRunsWithLiteralArguments)
{
    Put("my tools/echo args", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
    std::filesystem::permissions(Abs("my tools/echo args"), std::filesystem::perms::owner_all);
    // The program is a separate argument, so its space needs no quotes. In the arguments quotes
    // group words and are removed, but no shell runs: ; and $HOME arrive as plain text.
    auto p = CreateProcess(u"my tools/echo args", u"'a b' c ; $HOME");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->path, RealPath(WString(Abs("my tools/echo args"))));
    p->Wait();
    EXPECT_EQ(Drain(p->readstream), "[a b][c][;][$HOME]");
}

TEST_F(Processes, WritingToAChildThatIsGoneFailsWithoutEndingTheEngine)
{
    auto p = CreateProcess(u"true");
    ASSERT_TRUE(p);
    p->Wait();
    std::string block(1u << 20, 'z');
    EXPECT_EQ(p->writestream->Write(block.data(), block.size()), 0u);
    // No SIGPIPE is left pending to end the process later.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST_F(Processes, MissingProgramsAndDefaultProcesses)
{
    EXPECT_FALSE(CreateProcess(u"no-such-program-here"));
    EXPECT_FALSE(CreateProcess(u"/no/such/file"));
    Put("plain.txt", "not a program");
    EXPECT_FALSE(CreateProcess(u"plain.txt"));
    // A default Process has no child, yet its methods can be called: it counts as finished with
    // exit code 0.
    Process none;
    EXPECT_EQ(none.GetStatus(), PROCESS_FINISHED);
    EXPECT_EQ(none.Wait(), 0);
    EXPECT_EQ(none.Close(), 0);
    EXPECT_EQ(none.GetHandle(), -1);
}

TEST_F(Processes, ScriptsRunChildrenThroughTheirStreams)
{
    lua_State* L = GetLuaState();
    EXPECT_EQ(LuaEval(L, R"(
        local p = CreateProcess("cat")
        assert(p:GetStatus() == PROCESS_RUNNING)
        p.writestream:WriteString("two\nlines\n", false)
        p.writestream:Close()
        p:Wait()
        local a = p.readstream:ReadLine()
        local b = p.readstream:ReadLine()
        return a .. "," .. b .. "," .. p:Close() .. "," .. p:GetStatus())"),
              "two,lines,0,1");
    EXPECT_EQ(LuaEval(L, R"(
        local p = CreateProcess("/bin/sh", "-c 'exit 3'")
        p:Wait()
        return p:Close())"),
              "3");
    EXPECT_EQ(LuaEval(L, "return CreateProcess('no-such-program-here') == nil"), "true");
    // Joined without separators: status 1, exit code 0, and PROCESS_FINISHED, which is 1, give
    // "101".
    EXPECT_EQ(LuaEval(L, "local p = ProcessClass.new() return p:GetStatus() .. p:Close() .. PROCESS_FINISHED"), "101");
    EXPECT_EQ(LuaEval(L, "local p = CreateProcess('cat') local ok, e = pcall(function() p.readstream:WriteString('x') end) p:Close() return e"),
              "Stream does not have write permission.");
}
