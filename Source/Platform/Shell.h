// Running programs and shell commands, and handing documents and folders to the desktop.
// Paths and texts are UTF-8.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace Korvelund::Platform
{
    // Splits a parameter text into arguments: blanks separate them, double quotes group
    // (and are removed), a backslash before a double quote gives the quote itself, and
    // backslashes elsewhere are kept as they are. With singlequotes, single quotes group too
    // (everything inside them is literal). Nothing else is interpreted.
    std::vector<std::string> SplitArguments(const std::string& text, bool singlequotes = false);

    // True for a regular file that the user may execute.
    bool IsExecutableFile(const std::string& path);
    // The full path of the program of that name in a folder of PATH; empty when none has it.
    std::string FindProgram(const std::string& name);
    // Runs the program with the arguments (no shell) and waits for it; with output set, its
    // standard output is read into it through a pipe of its own. The exit status as
    // ShellProvider::RunCommand gives it; -1 when the program cannot be started.
    int RunProgram(const std::string& program, const std::vector<std::string>& arguments, std::string* output);

    class ShellProvider
    {
    public:
        virtual ~ShellProvider() = default;
        // Runs the command through /bin/sh -c and waits for it. With output set, the
        // command's standard output is read into it through a pipe of its own. Gives the
        // exit status, 128 + the signal number for a command ended by a signal, or -1
        // when the shell cannot be started.
        virtual int RunCommand(const std::string& command, std::string* output) = 0;
        // Starts the program with the arguments in the folder (empty: the current one)
        // without waiting for it; false when it cannot be started.
        virtual bool Launch(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& directory) = 0;
        // Opens a document or folder with the desktop's associated program.
        virtual bool OpenDocument(const std::string& path) = 0;
        // Shows an item in the file manager, selected in its folder.
        virtual bool ShowItem(const std::string& path) = 0;
    };

    // The provider in use: the system's unless one was set.
    std::shared_ptr<ShellProvider> GetShellProvider();
    // Replaces the provider (tests); null restores the system's.
    void SetShellProvider(std::shared_ptr<ShellProvider> provider);
    // The system's own provider, whatever is set.
    std::shared_ptr<ShellProvider> SystemShellProvider();
}
