// Operating-system services for files and folders: buffered file handles, the working
// directory, the running program's file name, environment and user folders.
// Paths are UTF-8 with "/" separators.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Korvelund::Platform
{
    // A buffered file handle with 64-bit offsets, opened close-on-exec.
    struct File;

    enum class FileMode
    {
        Read,   // an existing file, reading only
        Write,  // created or truncated, writing only
        Update, // an existing file, reading and writing
    };

    File* FileOpen(const std::string& path, FileMode mode);
    // The bytes moved; fewer than asked on an error or the end of the file.
    std::size_t FileRead(File* file, void* destination, std::size_t count);
    std::size_t FileWrite(File* file, const void* source, std::size_t count);
    // One byte, or -1 at the end of the file or on an error.
    int FileGetByte(File* file);
    // Appends bytes to out until one of 0, 10 or 13 has been consumed (not stored) or limit bytes
    // were consumed. Gives the bytes consumed and sets ending to the byte that ended it (-1 when
    // none did); fewer than limit bytes without an ending means an error or the end of the file.
    std::uint64_t FileReadLine(File* file, std::string& out, std::uint64_t limit, int& ending);
    // Puts one byte just read back.
    void FileUngetByte(File* file, int byte);
    bool FileSeek(File* file, std::uint64_t position);
    // -1 on failure.
    std::int64_t FileTell(File* file);
    // The length from a seek to the end; the position is put back to where it was.
    std::int64_t FileLength(File* file);
    bool FileFlush(File* file);
    // 0 on success, else the C run time's result.
    int FileClose(File* file);

    // errno and its text.
    void ClearLastError();
    std::string LastErrorText();

    std::optional<std::string> GetWorkingDirectory();
    bool SetWorkingDirectory(const std::string& path);
    // The running program's file name, from /proc/self/exe; empty when it cannot be read.
    std::string ExecutablePath();

    // An environment variable; nullopt when it is not set.
    std::optional<std::string> GetEnvironment(const char* name);
    // $HOME, else the password database's home folder; empty when neither gives one.
    std::string HomeDirectory();
    // Creates the folder and its missing parents with the given mode; true when it exists afterwards.
    bool MakeDirectories(const std::string& path, unsigned mode);
    // The whole file as bytes; nullopt when it cannot be read.
    std::optional<std::string> ReadWholeFile(const std::string& path);
}
