// The samples run: the GUI sample shows its window on the tests' display and ends by itself;
// the default sample runs with no display.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "Math/iVec2.h"
#include "Window/XSession.h"

using namespace KorvelundTest;
using Korvelund::iVec2;

namespace
{
    std::string Slurp(const std::string& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
}

namespace
{
    // Runs the GUI sample on the display that the prefix names ("" for the session's, else
    // "DISPLAY=:N "): the outer size of its window (frame included) while it runs, then its
    // output with its exit.
    std::string RunGuiSample(const std::string& prefix, const std::string& name, iVec2& size)
    {
        const std::string out = ::testing::TempDir() + name + ".txt";
        const std::string sample = std::string(KORVELUND_SOURCE_DIR) + "/Samples/Gui.lua";
        std::remove(out.c_str());
        // The runner in the background; its window is looked for while it runs.
        Shell("(" + prefix + "KORVELUND_NO_DIALOGS=1 KORVELUND_SAMPLE_SECONDS=4 " + std::string(KORVELUND_RUNNER) + " " +
              sample + " > " + out + " 2>&1; echo \"exit $?\" >> " + out + ") > /dev/null 2>&1 &");
        const std::string found =
            Shell(prefix + "timeout 30 xdotool search --sync --onlyvisible --name '^Korvelund GUI$' | head -1");
        EXPECT_FALSE(found.empty()) << "no window of the GUI sample appeared";
        size = iVec2();
        if (!found.empty())
        {
            const std::string info = Shell(prefix + "xwininfo -id " + std::to_string(std::stoull(found)));
            auto value = [&](const char* key) {
                const auto at = info.find(key);
                return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + std::strlen(key));
            };
            size = iVec2(value("Width:"), value("Height:"));
            // The window manager's frame, when one runs: left, right, top, bottom.
            const std::string frame = Shell(prefix + "xprop -id " + found.substr(0, found.find('\n')) + " _NET_FRAME_EXTENTS");
            int l = 0, r = 0, t = 0, b = 0;
            if (const auto eq = frame.find('='); eq != std::string::npos)
                std::sscanf(frame.c_str() + eq + 1, " %d , %d , %d , %d", &l, &r, &t, &b);
            size += iVec2(l + r, t + b);
        }
        std::string log;
        for (int i = 0; i < 600 && log.find("exit ") == std::string::npos; ++i)
        {
            Shell("sleep 0.1");
            log = Slurp(out);
        }
        return log;
    }
}

TEST(Samples, TheGuiSampleShowsItsWindowAndEndsByItself)
{
    ASSERT_TRUE(XSession::Get().Start(true)) << XSession::Get().error;
    iVec2 size;
    const std::string log = RunGuiSample("", "gui-sample", size);
    EXPECT_NE(log.find("exit 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    // The session's display sets no Xft.dpi: 96, scale 1 (its size is the outer size).
    EXPECT_EQ(size, iVec2(640, 400));
}

// On a display whose Xft.dpi is 144 (scale 1.5, no window manager) the window is 1.5 times
// as large.
TEST(Samples, TheGuiSampleFollowsTheDisplaysScale)
{
    pid_t server = 0;
    std::string why;
    const std::string display = XSession::StartServer(server, why);
    ASSERT_FALSE(display.empty()) << why;
    const std::string prefix = "DISPLAY=" + display + " ";
    Shell("echo 'Xft.dpi: 144' | " + prefix + "xrdb -merge");
    ASSERT_NE(Shell(prefix + "xrdb -query").find("144"), std::string::npos);
    iVec2 size;
    const std::string log = RunGuiSample(prefix, "gui-sample-144", size);
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    EXPECT_NE(log.find("exit 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    EXPECT_EQ(size, iVec2(960, 600));
}

TEST(Samples, TheDefaultSampleRunsWithNoDisplay)
{
    const std::string out = ::testing::TempDir() + "main-sample.txt";
    const std::string command = "cd " + ::testing::TempDir() + " && env -u DISPLAY KORVELUND_NO_DIALOGS=1 KORVELUND_ONLINE=0 " +
                                std::string(KORVELUND_RUNNER) + " " + KORVELUND_SOURCE_DIR + "/Samples/Main.lua > " + out +
                                " 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Slurp(out);
}

// The task samples the script reference's index points to: each runs on the tests' display,
// ends by itself with status 0, prints no "Error" and shows what its task is about.
TEST(Samples, EveryTaskSampleRunsAndEndsByItself)
{
    ASSERT_TRUE(XSession::Get().Start(true)) << XSession::Get().error;
    struct Case
    {
        const char* file;
        const char* shows;
    };
    const Case cases[] = {
        {"Window.lua", "Window closed"},
        {"Image.lua", "Image shown at 400 x 300"},
        {"Button.lua", "Clicked 1 time"},
        {"Sound.lua", "Length: 0.500 seconds"},
        {"ReadFile.lua", "line 2: second line"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string out = ::testing::TempDir() + "task-" + c.file + ".txt";
        const std::string command = "cd " + ::testing::TempDir() + " && KORVELUND_NO_DIALOGS=1 KORVELUND_SAMPLE_SECONDS=1 timeout 60 " +
                                    std::string(KORVELUND_RUNNER) + " " + KORVELUND_SOURCE_DIR + "/Samples/Tasks/" + c.file +
                                    " > " + out + " 2>&1";
        const int status = std::system(command.c_str());
        const std::string log = Slurp(out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
        EXPECT_NE(log.find(c.shows), std::string::npos) << log;
        EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    }
}
