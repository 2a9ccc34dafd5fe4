// Change notifications for folders: one descriptor carries the records of many watches
// (one watch per folder, not its subfolders). Paths are UTF-8 with "/" separators.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Korvelund::Platform
{
    enum FileWatchFlag : std::uint32_t
    {
        FileWatchCreated = 1,    // an entry was made in the folder
        FileWatchDeleted = 2,    // an entry was removed
        FileWatchModified = 4,   // a file's contents were written
        FileWatchMovedFrom = 8,  // an entry was renamed or moved away (paired by cookie)
        FileWatchMovedTo = 16,   // an entry was renamed or moved here (paired by cookie)
        FileWatchFolder = 32,    // the entry is a folder
        FileWatchSelfGone = 64,  // the watched folder itself was deleted or moved
        FileWatchEnded = 128,    // the watch is gone: removed, or its folder deleted or unmounted
        FileWatchOverflow = 256, // records were lost: the queue overflowed, or a record did not parse
    };

    struct FileWatchRecord
    {
        int watch = -1;
        std::uint32_t flags = 0;
        // The same non-zero value on the two halves of one rename.
        std::uint32_t cookie = 0;
        // The entry's name in the folder; empty for records about the folder itself.
        std::string name;
    };

    // A non-blocking, close-on-exec descriptor for watches; -1 on failure.
    int FileWatchOpen();
    // Watches the folder (only a folder; a symbolic link is followed when followlink is true).
    // The watch id, the same for every path to one folder, or -1.
    int FileWatchAdd(int fd, const std::string& folder, bool followlink);
    void FileWatchRemove(int fd, int watch);
    // Appends the records waiting now, reading without blocking until none waits or limit
    // bytes were read (the default holds a full queue of the system's default size); false
    // when nothing was waiting or the read failed.
    bool FileWatchRead(int fd, std::vector<FileWatchRecord>& records, std::size_t limit = 8 * 1024 * 1024);
    // Appends the records of a buffer as the descriptor gives them. Every length is checked:
    // a record that does not fit, or a name that is no single entry name (empty where one is
    // needed, ".", "..", or holding "/"), ends the parse with an overflow record.
    void FileWatchParse(const void* bytes, std::size_t size, std::vector<FileWatchRecord>& records);
    void FileWatchClose(int fd);
}
