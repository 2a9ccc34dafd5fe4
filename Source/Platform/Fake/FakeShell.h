// A shell provider for tests: records every request, starts nothing, and gives preset results.
#pragma once
#include <string>
#include <vector>

#include "Platform/Shell.h"

namespace Korvelund::Platform
{
    class FakeShell : public ShellProvider
    {
    public:
        struct Launched
        {
            std::string program;
            std::vector<std::string> arguments;
            std::string directory;
        };
        std::vector<std::string> commands;
        std::vector<Launched> launched;
        std::vector<std::string> opened;
        std::vector<std::string> shown;
        int commandstatus = 0;
        std::string commandoutput;
        bool succeed = true;

        int RunCommand(const std::string& command, std::string* output) override
        {
            commands.push_back(command);
            if (output) *output = commandoutput;
            return commandstatus;
        }
        bool Launch(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& directory) override
        {
            launched.push_back({program, arguments, directory});
            return succeed;
        }
        bool OpenDocument(const std::string& path) override
        {
            opened.push_back(path);
            return succeed;
        }
        bool ShowItem(const std::string& path) override
        {
            shown.push_back(path);
            return succeed;
        }
    };
}
