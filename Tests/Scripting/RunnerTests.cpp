/*
 * Starts the runner program as a separate process and checks its exit status and what it writes.
 * RunRunner puts a script in a temporary folder, runs the program through the shell with both
 * streams sent to files, and returns them in an Outcome. The last two tests prepare folders of
 * their own, for a settings file and for the written API reference. The code needs a POSIX system.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "Scripting/LuaApi.h"

namespace
{
    struct Outcome
    {
        // Stays -1 when the program did not exit by itself, for example when a signal ended it.
        int status = -1;
        std::string out, err;
    };

    // A file that cannot be opened gives an empty string, not an error.
    std::string Slurp(const std::string& path)
    {
        std::ifstream f(path);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    // Runs the runner on a script text (or the default script when empty) and collects what it wrote.
    Outcome RunRunner(const std::string& script, const std::string& cwd = KORVELUND_SOURCE_DIR)
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char dir[] = "/tmp/korvelund-runner-XXXXXX";
        std::string base = mkdtemp(dir);
        std::string cmd = "cd '" + cwd + "' && '" KORVELUND_RUNNER "'";
        if (!script.empty())
        {
            // The temporary stream closes at the end of this statement, so the script is
            // completely written before the runner starts.
            std::ofstream(base + "/script.lua") << script;
            cmd += " '" + base + "/script.lua'";
        }
        cmd += " >'" + base + "/out' 2>'" + base + "/err'";
        Outcome o;
        int rc = std::system(cmd.c_str());
        // std::system returns a wait status, not the exit code, so the code has to be extracted.
        o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        o.out = Slurp(base + "/out");
        o.err = Slurp(base + "/err");
        std::system(("rm -rf '" + base + "'").c_str());
        return o;
    }
}

TEST(Runner, ASucceedingScriptExitsWithZero)
{
    Outcome o = RunRunner("print('hello ' .. Left('world', 3))");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "hello wor\n");
    EXPECT_EQ(o.err, "");
}

TEST(Runner, AFailingScriptPrintsItsTracebackAndExitsWithOne)
{
    Outcome o = RunRunner("local function inner() error('it broke') end\ninner()");
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, ::testing::HasSubstr("it broke"));
    EXPECT_THAT(o.err, ::testing::HasSubstr("stack traceback"));
    EXPECT_THAT(o.err, ::testing::HasSubstr("inner"));
}

TEST(Runner, ASyntaxErrorExitsWithOne)
{
    Outcome o = RunRunner("this is not lua");
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, ::testing::HasSubstr("syntax error"));
}

TEST(Runner, TheDefaultSampleRuns)
{
    Outcome o = RunRunner("");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_FALSE(o.out.empty());
}

TEST(Runner, StartsTheEngineSoThatAMalformedSettingsFileIsReportedBeforeTheScript)
{
    char dir[] = "/tmp/korvelund-settings-XXXXXX";
    const std::string base = mkdtemp(dir);
    struct Case
    {
        const char* settings; // null: no file
        std::string line;     // the line printed first, empty for none
    };
    for (const Case& c : {Case{"{ not json", "Error: Failed to read settings file \"" + base + "/Korvelund.json\""},
                          Case{"[1, 2]", "Error: Settings file \"" + base + "/Korvelund.json\" does not hold a JSON object"},
                          Case{"{\"project\": 3}", "Error: \"project\" in settings file \"" + base + "/Korvelund.json\" is not an object"},
                          Case{"{\"project\": {\"name\": \"x\"}}", ""}, Case{nullptr, ""}})
    {
        // Clears the previous case's file, so the null case really runs without one; removing a
        // missing file is no error.
        std::filesystem::remove(base + "/Korvelund.json");
        if (c.settings) std::ofstream(base + "/Korvelund.json") << c.settings;
        Outcome o = RunRunner("print('script ran')", base);
        // A malformed settings file is only reported: the script still runs and the status stays
        // 0.
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, (c.line.empty() ? "" : c.line + "\n") + "script ran\n") << (c.settings ? c.settings : "no file");
    }
    std::filesystem::remove_all(base);
}

TEST(Runner, WritesTheLuaApiReference)
{
    char dir[] = "/tmp/korvelund-api-XXXXXX";
    const std::string base = mkdtemp(dir);
    const std::string cmd = "'" KORVELUND_RUNNER "' --lua-api '" + base + "/api.md' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // The expected text is built inside the test program, so both programs must be built from the
    // same bindings.
    EXPECT_EQ(Slurp(base + "/api.md"), Korvelund::LuaApiReference());
    // A file that cannot be written fails.
    const std::string bad = "'" KORVELUND_RUNNER "' --lua-api '" + base + "/no/such/folder/api.md' >/dev/null 2>&1";
    EXPECT_NE(std::system(bad.c_str()), 0);
    std::filesystem::remove_all(base);
}
