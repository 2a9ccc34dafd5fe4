#include "Files/Shell.h"

#include <charconv>
#include <mutex>

#include "Core/ModuleState.h"
#include "Core/Thread.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Platform/Process.h"
#include "Platform/Shell.h"
#include "Platform/Time.h"

namespace Korvelund
{
    int Command(const WString& command, std::shared_ptr<Stream> output)
    {
        auto shell = Platform::GetShellProvider();
        std::string line = command.ToUtf8String();
        if (!output) return shell->RunCommand(line, nullptr);
        std::uint64_t position = output->GetPosition();
        std::string captured;
        int status = shell->RunCommand(line, &captured);
        if (!captured.empty())
        {
            output->WriteString(String(std::move(captured)), true);
            output->Seek(position);
        }
        return status;
    }

    std::shared_ptr<AsyncCommandResult> AsyncCommand(const WString& command, std::shared_ptr<Stream> output)
    {
        auto result = std::make_shared<AsyncCommandResult>();
        // The worker holds the result weakly: the result owns the thread, so a strong
        // reference would keep both alive (and the thread unjoined) for ever.
        std::weak_ptr<AsyncCommandResult> weak = result;
        result->thread = CreateThread(
            [command, output, weak]() mutable
            {
                int code = Command(command, output);
                output.reset();
                if (auto r = weak.lock())
                {
                    r->exitcode = code;
                    r->finished = true;
                }
            },
            true);
        return result;
    }

    bool RunFile(const WString& file, const WString& parameters)
    {
        if (file.empty()) return false;
        WString real = RealPath(file);
        std::string path = ToNativePath(real);
        auto shell = Platform::GetShellProvider();
        int type = FileType(real, false);
        if (type == 2) return shell->OpenDocument(path);
        if (type != 1) return false;
        if (Platform::IsExecutableFile(path))
            return shell->Launch(path, Platform::SplitArguments(parameters.ToUtf8String()), ToNativePath(ExtractDir(real)));
        return shell->OpenDocument(path);
    }

    bool OpenDir(const WString& path)
    {
        if (path.empty()) return false;
        WString real = RealPath(path);
        int type = FileType(real, false);
        if (type == 0) return false;
        auto shell = Platform::GetShellProvider();
        std::string native = ToNativePath(real);
        return type == 2 ? shell->OpenDocument(native) : shell->ShowItem(native);
    }

    String Uuid() { return String(Platform::RandomUuid()); }

    std::uint64_t GetMemoryUsage(int) { return Platform::ResidentMemoryBytes(); }

    std::uint8_t Asc(const std::string& text) { return text.empty() ? 0 : static_cast<std::uint8_t>(text[0]); }

    int Asc(const WString& text) { return text.empty() ? 0 : static_cast<int>(text[0]); }

    String Chr(int code) { return String(std::string(1, static_cast<char>(code & 0xFF))); }

    WString WChr(int code) { return WString(std::u16string(1, static_cast<char16_t>(code & 0xFFFF))); }

    lumetra::table ParseCommandLine(int argc, char** argv)
    {
        lumetra::table out;
        out.get_map();
        std::string key;
        bool pending = false;
        for (int i = 1; i < argc; ++i)
        {
            if (!argv[i]) continue;
            std::string arg = argv[i];
            if (!pending)
            {
                if (arg.size() <= 1) continue;
                if (arg[0] == '+')
                {
                    key = arg.substr(1);
                    pending = true;
                }
                else if (arg[0] == '-')
                    out[arg.substr(1)] = true;
                continue;
            }
            pending = false;
            if (arg == "true")
                out[key] = true;
            else if (arg == "false")
                out[key] = false;
            else
            {
                int n = 0;
                auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), n);
                if (ec == std::errc() && end == arg.data() + arg.size() && std::to_string(n) == arg)
                    out[key] = n;
                else
                    out[key] = arg;
            }
        }
        return out;
    }

    namespace
    {
        // The engine string map (GetEngineString, SetEngineString).
        struct EngineStrings
        {
            std::mutex mutex;
            std::map<std::u16string, std::u16string> strings;
        };

        EngineStrings& Strings() { return *Core::ModuleState<EngineStrings>(); }
    }

    WString GetEngineString(const WString& key, const WString& fallback)
    {
        auto& s = Strings();
        std::lock_guard lock(s.mutex);
        auto it = s.strings.find(key);
        return it == s.strings.end() ? fallback : WString(it->second);
    }

    std::string GetEngineString(const std::string& key, const std::string& fallback)
    {
        auto& s = Strings();
        std::lock_guard lock(s.mutex);
        auto it = s.strings.find(WString(key));
        return it == s.strings.end() ? fallback : std::string(WString(it->second).ToLatin1String());
    }

    void SetEngineString(const WString& key, const WString& value)
    {
        auto& s = Strings();
        std::lock_guard lock(s.mutex);
        s.strings[key] = value;
    }

    void SetEngineString(const std::string& key, const std::string& value) { SetEngineString(WString(key), WString(value)); }
}
