// The engine without a display, and after its display went away: scripts run in the runner
// as a child process with the environment the case needs.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "XSession.h"

using namespace KorvelundTest;

namespace
{
    // Holds what the tests judge about one run: the text the script and the engine printed, and
    // the exit status. The status starts at -1, which no normal exit can give.
    struct Outcome
    {
        std::string output;
        int status = -1;
    };

    // Runs the script with the runner after the environment settings (a shell prefix).
    Outcome RunScript(const std::string& environment, const std::string& script)
    {
        // mkstemps replaces the six X characters in place, so the array has to be writable. Its
        // second argument is the length of the suffix to keep, 4 for ".lua".
        char path[] = "/tmp/korvelund-window-XXXXXX.lua";
        const int fd = ::mkstemps(path, 4);
        EXPECT_GE(fd, 0);
        ::close(fd);
        std::ofstream(path) << script;
        Outcome o;
        // The environment prefix comes first, so it applies to timeout and the runner below it.
        // timeout ends a hanging script after 60 seconds with a non-zero status, and 2>&1 puts
        // error messages into the same text as the prints.
        const std::string command =
            environment + " KORVELUND_NO_DIALOGS=1 timeout 60 '" KORVELUND_RUNNER "' " + path + " 2>&1";
        FILE* p = ::popen(command.c_str(), "r");
        char buffer[4096];
        std::size_t n;
        while (p && (n = std::fread(buffer, 1, sizeof(buffer), p)) > 0) o.output.append(buffer, n);
        // The output is read to its end before pclose waits for the child; waiting first could
        // block forever on a child that is itself waiting for room in the pipe.
        const int status = p ? ::pclose(p) : -1;
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ::unlink(path);
        return o;
    }

    // Each line is looked for anywhere in the output, so neither order nor extra lines matter. The
    // status must be 0, which makes each use a check that the process also ended normally.
    void ExpectLines(const Outcome& o, const std::vector<std::string>& lines)
    {
        EXPECT_EQ(o.status, 0) << o.output;
        for (const auto& line : lines) EXPECT_NE(o.output.find(line), std::string::npos) << line << "\n" << o.output;
    }
}

TEST(NoDisplay, TheEngineStartsWithoutWindowsOrDisplays)
{
    const Outcome o = RunScript("env -u DISPLAY", R"(
        print("displays", #GetDisplays())
        print("window", CreateWindow("T", 0, 0, 100, 100, nil, WINDOW_DEFAULT))
        print("styled", CreateWindow("T", 0, 0, 100, 100, nil, WINDOW_HIDDEN))
        print("active", ActiveWindow())
        print("point", TransformCoord(3, 4, nil, nil).x)
        print("peek", PeekEvent())
        FlushEvents()
        print("done")
    )");
    ExpectLines(o, {"displays\t0\n", "window\tnil\n", "styled\tnil\n", "active\tnil\n", "point\t3\n", "Error: ", "done\n"});
}

TEST(NoDisplay, AnUnreachableDisplayCountsAsNone)
{
    // Unlike the case above, the variable is set but names a display number at which no server is
    // expected to answer.
    const Outcome o = RunScript("DISPLAY=:4097", R"(
        print("displays", #GetDisplays())
        print("window", CreateWindow("T", 0, 0, 100, 100, nil, WINDOW_DEFAULT))
    )");
    ExpectLines(o, {"displays\t0\n", "window\tnil\n"});
}

TEST(NoDisplay, ALostDisplayEndsTheWindowsButNotTheProcess)
{
    pid_t server = 0;
    std::string why;
    const std::string display = XSession::StartServer(server, why);
    ASSERT_FALSE(display.empty()) << why;
    // The script gets the server's process id through the environment, so it can kill the server
    // between two of its own calls, while its windows still exist.
    const Outcome o = RunScript("DISPLAY=" + display + " XVFB_PID=" + std::to_string(server), R"(
        local w = CreateWindow("Lost", 0, 0, 200, 100, nil, WINDOW_DEFAULT)
        local c = CreateWindow("Kid", 0, 0, 20, 10, w, WINDOW_CHILD)
        print("window", w ~= nil and c ~= nil)
        os.execute("kill -9 " .. os.getenv("XVFB_PID") .. "; sleep 0.5")
        -- The first to notice is the enumeration itself.
        print("displays", #GetDisplays())
        FlushEvents()
        for i = 1, 5 do PeekEvent() end
        print("again", CreateWindow("Again", 0, 0, 200, 100, nil, WINDOW_DEFAULT))
        w:SetShape(1, 2, 3, 4) w:SetText("x") w:Activate() w:SetHidden(true) w:SetHidden(false)
        w:Maximize() w:Restore() w:SetMinSize(5, 5) c:SetShape(1, 1, 5, 5)
        print("closed", w:Closed())
        print("active", ActiveWindow())
        print("point", TransformCoord(5, 6, w, nil).x)
        w, c = nil, nil
        collectgarbage()
        print("done")
    )");
    ::waitpid(server, nullptr, 0);
    ExpectLines(o, {"window\ttrue\n", "Error: The connection to the display server was lost.", "displays\t0\n",
                    "again\tnil\n", "active\tnil\n", "point\t5\n", "done\n"});
}
