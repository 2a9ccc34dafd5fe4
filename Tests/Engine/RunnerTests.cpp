// The runner's exit status and what the default sample leaves behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "RunnerSupport.h"

using Korvelund::Testing::RunInRunner;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs scripts in the runner through RunInRunner, which returns the exit status and fills a string
// with the printed text, and checks both. The first test walks a table of scripts whose errors are
// caught or not, and the second runs the sample from the source folder and looks for its temporary
// folder afterwards.
TEST(Runner, TheExitStatusCountsErrorsThatNoScriptCaught)
{
    struct Case
    {
        const char* what;
        const char* script;
        int status;
        const char* printed;
    } cases[] = {
        {"a clean run", "print('fine')", 0, "fine"},
        {"an error of the script", "error('at the top')", 1, "at the top"},
        {"a hook's error, reported where it happened", R"(
            local o = CreateBuffer(1)
            o:AddHook(HOOK_UPDATE, function() error('in the hook') end)
            o:CallHooks(HOOK_UPDATE)
            print('the script went on'))",
         1, "Error: Hook 2 raised an error: "},
        {"a hook's error that the hook caught itself", R"(
            local o = CreateBuffer(1)
            o:AddHook(HOOK_UPDATE, function() pcall(error, 'caught') end)
            o:CallHooks(HOOK_UPDATE)
            print('done'))",
         0, "done"},
    };
    for (const auto& c : cases)
    {
        std::string out;
        EXPECT_EQ(RunInRunner(c.script, &out), c.status) << c.what << "\n" << out;
        EXPECT_THAT(out, HasSubstr(c.printed)) << c.what;
    }
    // Index 2 is the uncaught hook error, so a row inserted above it would select another script.
    // It runs again because a row holds just one expected text, and this case has two more.
    std::string out;
    RunInRunner(cases[2].script, &out);
    EXPECT_THAT(out, HasSubstr("the script went on"));
    EXPECT_THAT(out, HasSubstr("Error: 1 script error reached no handler"));
}

TEST(Runner, TheDefaultSampleRunsCleanlyAndLeavesNoFolderBehind)
{
    // The sample's own temporary folder is recorded as it is made.
    const std::string script = R"(
        local made
        local tmpname = os.tmpname
        os.tmpname = function() made = tmpname() return made end
        dofile(")" + std::string(KORVELUND_SOURCE_DIR) + R"(/Samples/Main.lua")
        print('left behind: ' .. tostring(made ~= nil and FileType(made) ~= 0)))";
    std::string out;
    // The wrapper around os.tmpname must be in place before dofile, as the name is caught at the
    // moment the sample asks for it.
    EXPECT_EQ(RunInRunner(script, &out), 0) << out;
    EXPECT_THAT(out, HasSubstr("left behind: false"));
    EXPECT_THAT(out, Not(HasSubstr("Error")));
}
