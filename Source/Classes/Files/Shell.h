// Shell commands, opening files and folders, the millisecond clock, sleeping, identifiers,
// memory use, one-character strings, the command line and the engine's string map.
// None of these prints a message.
#pragma once
#include "Core/Table.h"
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Core/String.h"
#include "Core/Time.h"
#include "Core/WString.h"

struct lua_State;

namespace Korvelund
{
    class Stream;
    class Thread;

    // Runs the command line through /bin/sh and waits for it. With an output stream, the
    // command's standard output (not its error output) is written at the stream's position
    // with one 0 byte after it, and the stream is put back to that position; nothing is
    // written when the command printed nothing. Gives the exit status, -1 when the shell
    // cannot be started.
    int Command(const WString& command, std::shared_ptr<Stream> output = nullptr);

    struct AsyncCommandResult
    {
        std::shared_ptr<Thread> thread;
        // Set when the command has returned; finished is set after the code is written.
        std::atomic<int> exitcode{-1};
        std::atomic<bool> finished{false};
    };

    // Runs Command on a thread of its own; wait on the result's thread before reading the code.
    std::shared_ptr<AsyncCommandResult> AsyncCommand(const WString& command, std::shared_ptr<Stream> output);

    // An executable file is started in its own folder with the parameters split into
    // arguments; any other file or folder opens with its associated program. The current
    // directory never changes. False when the file does not exist or cannot be started.
    bool RunFile(const WString& file, const WString& parameters = WString());
    // A folder opens in the file manager; a file is shown selected in its folder.
    bool OpenDir(const WString& path);

    // A new random UUID: 36 lower-case characters with hyphens.
    String Uuid();
    // The resident memory of the process in bytes; the mode changes nothing.
    std::uint64_t GetMemoryUsage(int mode = 0);

    // The first byte (0-255), 0 for an empty text.
    std::uint8_t Asc(const std::string& text);
    // The first UTF-16 unit, 0 for an empty text.
    int Asc(const WString& text);
    // One character of the low 8 bits of the code.
    String Chr(int code);
    // One character of the low 16 bits of the code.
    WString WChr(int code);

    // An object table: "-name" sets a flag to true; "+name value" sets the value: true, false,
    // an integer when the text is exactly its decimal form, else the text. Other arguments are
    // skipped, and so is a "+name" without a value.
    lumetra::table ParseCommandLine(int argc, char** argv);

    WString GetEngineString(const WString& key, const WString& fallback);
    // Keys and values are UTF-8; a found value comes back one byte per unit, "?" above 255.
    std::string GetEngineString(const std::string& key, const std::string& fallback);
    void SetEngineString(const WString& key, const WString& value);
    void SetEngineString(const std::string& key, const std::string& value);

    void BindShellFunctions(lua_State* L);
}
