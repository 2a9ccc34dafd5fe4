// Operating-system services for files and folders: buffered file handles, the working
// directory, the running program's file name, environment and user folders.
// Paths are UTF-8 with "/" separators.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

    // What the open found out about the file, from the one status query it makes.
    struct FileFacts
    {
        // The length of a regular file; -1 when FileLength must tell (not a regular file, or
        // a copy read at the open).
        std::int64_t size = -1;
        // The modification time in seconds since 1970-01-01 UTC.
        std::int64_t modified = 0;
        // The permission bits (07777).
        unsigned permissions = 0;
    };

    // Null (errno set) when the file cannot be opened. For reading, a regular file that reports
    // a size of 0 (as procfs and sysfs files do) is read to its end at once and the handle
    // reads that copy, whose length is what the file held; one of more than 256 MiB fails.
    // Facts, when given, are filled in.
    File* FileOpen(const std::string& path, FileMode mode, FileFacts* facts = nullptr);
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
    // False when bytes written could not be passed on (they are lost).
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

    // What a path names.
    enum class PathKind
    {
        File,   // a regular file
        Folder, // a folder
        Link,   // a symbolic link (only when links are not followed)
        Other,  // a device, pipe or socket
    };

    struct PathStatus
    {
        PathKind kind = PathKind::Other;
        std::int64_t size = 0;
        // Seconds since 1970-01-01 UTC.
        std::int64_t modified = 0;
        std::int64_t accessed = 0;
        // The file-type and permission bits as the system reports them.
        unsigned mode = 0;
        // Together they name the file whatever path reaches it.
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };

    // The facts of a path, following symbolic links (or, when followlinks is false, about the
    // link itself); nullopt when the query fails.
    std::optional<PathStatus> StatPath(const std::string& path, bool followlinks = true);
    // Every entry name of a folder but "." and "..", in the order the system gives them,
    // hidden ones included; false when the folder cannot be listed.
    bool ListFolder(const std::string& path, std::vector<std::string>& names);
    // One folder (mode 0777 before the umask); its parent must exist.
    bool CreateFolder(const std::string& path);
    // An empty folder.
    bool RemoveFolder(const std::string& path);
    // A file or a symbolic link (the link itself); never a folder.
    bool RemoveFile(const std::string& path);
    // Renames or moves; never replaces anything already at the new path.
    bool RenameNoReplace(const std::string& from, const std::string& to);
    // Moves a file over another in one step (same file system); never replaces a folder.
    bool RenameReplace(const std::string& from, const std::string& to);
    // A run of bytes to write.
    struct Bytes
    {
        const void* data = nullptr;
        std::size_t size = 0;
    };
    // Writes the pieces, in order, to a new file beside target (a hidden name of its own, made
    // exclusively) and renames it over target once everything was written and closed. The new
    // file keeps the permission bits of the one it replaces; a new target gets 0666 less the
    // umask. False (errno set) when any step fails: target is then untouched and the new file
    // removed. A folder at target is never replaced.
    bool ReplaceFile(const std::string& target, const Bytes* pieces, std::size_t count);
    // The permission bits (07777) of the mode.
    bool SetPermissions(const std::string& path, unsigned mode);
    // The modification time in seconds since 1970-01-01 UTC; the access time stays.
    bool SetModificationTime(const std::string& path, std::int64_t seconds);

    // The hidden attribute: a name beginning with "." is hidden, and so is a name listed in
    // the ".hidden" file of its folder (one name a line, as file managers read it).
    // nullopt when the path does not exist.
    std::optional<bool> IsHidden(const std::string& path);
    // Adds the name to, or removes it from, its folder's ".hidden" list; a dot name cannot be
    // shown. False when the path does not exist or the list cannot be written.
    bool SetHidden(const std::string& path, bool hidden);
}
