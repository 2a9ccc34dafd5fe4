// The samples run: the GUI sample shows its window on the tests' display and ends by itself;
// the default sample runs with no display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "Window/XSession.h"

using namespace KorvelundTest;

namespace
{
    std::string Slurp(const std::string& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
}

TEST(Samples, TheGuiSampleShowsItsWindowAndEndsByItself)
{
    ASSERT_TRUE(XSession::Get().Start(true)) << XSession::Get().error;
    const std::string out = ::testing::TempDir() + "gui-sample.txt";
    const std::string sample = std::string(KORVELUND_SOURCE_DIR) + "/Samples/Gui.lua";
    // The runner in the background; its window is looked for while it runs.
    Shell("(KORVELUND_NO_DIALOGS=1 KORVELUND_SAMPLE_SECONDS=4 " + std::string(KORVELUND_RUNNER) + " " + sample + " > " +
          out + " 2>&1; echo \"exit $?\" >> " + out + ") > /dev/null 2>&1 &");
    const std::string found = Shell("timeout 30 xdotool search --sync --onlyvisible --name '^Korvelund GUI$' | head -1");
    EXPECT_FALSE(found.empty()) << "no window of the GUI sample appeared";
    std::string log;
    for (int i = 0; i < 600 && log.find("exit ") == std::string::npos; ++i)
    {
        Shell("sleep 0.1");
        log = Slurp(out);
    }
    EXPECT_NE(log.find("exit 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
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
