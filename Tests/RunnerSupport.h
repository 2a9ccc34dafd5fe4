// Running a Lua script in the korvelund runner, in tests.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace Korvelund::Testing
{
    // Runs a Lua script in the korvelund runner; gives its exit status and output.
    inline int RunInRunner(const std::string& code, std::string* output = nullptr)
    {
        char dir[] = "/tmp/korvelund-test-XXXXXX";
        if (!mkdtemp(dir)) return -1;
        const std::string path = std::string(dir) + "/script.lua";
        std::ofstream(path) << code;
        const std::string out = std::string(dir) + "/out.txt";
        const std::string command = "cd " + std::string(dir) + " && KORVELUND_NO_DIALOGS=1 " + KORVELUND_RUNNER + " " +
                                    path + " > " + out + " 2>&1";
        const int status = std::system(command.c_str());
        if (output)
        {
            std::ifstream in(out);
            output->assign(std::istreambuf_iterator<char>(in), {});
        }
        std::string cleanup = "rm -rf " + std::string(dir);
        (void)std::system(cleanup.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
}
