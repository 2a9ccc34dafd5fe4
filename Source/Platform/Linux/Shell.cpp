#include "Platform/Shell.h"
#include "Platform/ServiceSlot.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Korvelund::Platform
{
    std::vector<std::string> SplitArguments(const std::string& text, bool singlequotes)
    {
        std::vector<std::string> out;
        std::string current;
        bool have = false;
        char quote = 0;
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            char c = text[i];
            if (quote != '\'' && c == '\\' && i + 1 < text.size() && text[i + 1] == '"')
            {
                current += '"';
                have = true;
                ++i;
            }
            else if (quote == 0 && (c == '"' || (singlequotes && c == '\'')))
            {
                quote = c;
                have = true;
            }
            else if (quote != 0 && c == quote)
                quote = 0;
            else if (quote == 0 && (c == ' ' || c == '\t' || c == '\n' || c == '\r'))
            {
                if (have) out.push_back(current);
                current.clear();
                have = false;
            }
            else
            {
                current += c;
                have = true;
            }
        }
        if (have) out.push_back(current);
        return out;
    }

    bool IsExecutableFile(const std::string& path)
    {
        struct stat st;
        if (path.find('\0') != std::string::npos) return false;
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    }

    namespace
    {
        std::vector<char*> MakeArgv(const std::string& program, const std::vector<std::string>& arguments)
        {
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            return argv;
        }

        int WaitFor(pid_t pid)
        {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0)
                if (errno != EINTR) return -1;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            return -1;
        }

        constexpr int discardoutput = -2;

        // Spawns; searches PATH when the program name has no "/". -1 on failure.
        pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory,
                    int outputfd)
        {
            // A NUL would cut a name or an argument short: refused rather than run differently.
            auto holdsNul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
            if (holdsNul(program) || holdsNul(directory) || std::any_of(arguments.begin(), arguments.end(), holdsNul))
            {
                errno = EINVAL;
                return -1;
            }
            posix_spawn_file_actions_t actions;
            if (posix_spawn_file_actions_init(&actions) != 0) return -1;
            bool ok = true;
            if (outputfd >= 0) ok = posix_spawn_file_actions_adddup2(&actions, outputfd, 1) == 0;
            else if (outputfd == discardoutput)
                ok = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0;
            if (ok && !directory.empty()) ok = posix_spawn_file_actions_addchdir_np(&actions, directory.c_str()) == 0;
            pid_t pid = -1;
            if (ok)
            {
                auto argv = MakeArgv(program, arguments);
                bool search = program.find('/') == std::string::npos;
                int r = search ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                               : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
                if (r != 0) pid = -1;
            }
            posix_spawn_file_actions_destroy(&actions);
            return pid;
        }

        // Collects the child's exit status in the background, so no zombie is left.
        void Reap(pid_t pid)
        {
            std::thread([pid] { WaitFor(pid); }).detach();
        }

        std::string FileUri(const std::string& path)
        {
            static const char digits[] = "0123456789ABCDEF";
            std::string out = "file://";
            for (unsigned char c : path)
            {
                bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                             c == '-' || c == '_' || c == '.' || c == '~';
                if (plain)
                    out += static_cast<char>(c);
                else
                {
                    out += '%';
                    out += digits[c >> 4];
                    out += digits[c & 15];
                }
            }
            return out;
        }

        class SystemShell : public ShellProvider
        {
        public:
            int RunCommand(const std::string& command, std::string* output) override
            {
                return RunProgram("/bin/sh", {"-c", command}, output);
            }

            bool Launch(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& directory) override
            {
                pid_t pid = Spawn(program, arguments, directory, -1);
                if (pid < 0) return false;
                Reap(pid);
                return true;
            }

            bool OpenDocument(const std::string& path) override { return Launch("xdg-open", {path}, std::string()); }

            bool ShowItem(const std::string& path) override
            {
                // The file manager's own interface selects the item; without one the folder opens.
                pid_t pid = Spawn("dbus-send",
                                  {"--session", "--print-reply", "--reply-timeout=3000", "--dest=org.freedesktop.FileManager1",
                                   "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                                   "array:string:" + FileUri(path), "string:"},
                                  std::string(), discardoutput);
                if (pid >= 0 && WaitFor(pid) == 0) return true;
                auto slash = path.find_last_of('/');
                std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
                return OpenDocument(folder);
            }
        };

        ServiceSlot<ShellProvider> slot;
    }

    std::string FindProgram(const std::string& name)
    {
        if (name.empty() || name.find('/') != std::string::npos) return std::string();
        const char* path = std::getenv("PATH");
        if (!path) return std::string();
        const std::string folders(path);
        std::size_t start = 0;
        for (;;)
        {
            const std::size_t end = folders.find(':', start);
            std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // An empty entry is the current folder.
            if (folder.empty()) folder = ".";
            const std::string candidate = folder + "/" + name;
            if (IsExecutableFile(candidate)) return candidate;
            if (end == std::string::npos) return std::string();
            start = end + 1;
        }
    }

    int RunProgram(const std::string& program, const std::vector<std::string>& arguments, std::string* output)
    {
        if (!output)
        {
            pid_t pid = Spawn(program, arguments, std::string(), -1);
            return pid < 0 ? -1 : WaitFor(pid);
        }
        // A pipe of this call's own: concurrent captures never share anything.
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
        pid_t pid = Spawn(program, arguments, std::string(), fds[1]);
        ::close(fds[1]);
        if (pid < 0)
        {
            ::close(fds[0]);
            return -1;
        }
        output->clear();
        char chunk[4096];
        for (;;)
        {
            ssize_t n = ::read(fds[0], chunk, sizeof chunk);
            if (n > 0)
                output->append(chunk, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
        ::close(fds[0]);
        return WaitFor(pid);
    }

    std::shared_ptr<ShellProvider> SystemShellProvider()
    {
        static auto system = std::make_shared<SystemShell>();
        return system;
    }

    std::shared_ptr<ShellProvider> GetShellProvider()
    {
        return slot.Get(SystemShellProvider);
    }

    void SetShellProvider(std::shared_ptr<ShellProvider> p)
    {
        slot.Set(std::move(p));
    }
}
