/*
 * Turns inotify events on folders into FileWatchRecord values. One descriptor carries the watches,
 * and a read drains its queue block by block through FileWatchParse, which appends to the caller's
 * vector and never clears it. Events the kernel dropped and bytes that don't parse are both
 * reported as FileWatchOverflow, so a caller handles them alike.
 */
#include "Platform/FileWatch.h"

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace Korvelund::Platform
{
    namespace
    {
        // IN_ONLYDIR makes adding a watch fail on anything but a folder. IN_IGNORED, IN_UNMOUNT,
        // IN_Q_OVERFLOW and IN_ISDIR are absent because the kernel reports them unasked.
        constexpr std::uint32_t WatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO |
                                            IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        constexpr std::size_t HeaderSize = offsetof(inotify_event, name);
        static_assert(HeaderSize == 16);
        // Room for at least one record with the longest name.
        constexpr std::size_t ReadSize = 64 * 1024;
        static_assert(ReadSize >= sizeof(inotify_event) + NAME_MAX + 1);

        std::uint32_t Flags(std::uint32_t mask)
        {
            std::uint32_t f = 0;
            if (mask & IN_CREATE) f |= FileWatchCreated;
            if (mask & IN_DELETE) f |= FileWatchDeleted;
            if (mask & IN_MODIFY) f |= FileWatchModified;
            if (mask & IN_MOVED_FROM) f |= FileWatchMovedFrom;
            if (mask & IN_MOVED_TO) f |= FileWatchMovedTo;
            if (mask & IN_ISDIR) f |= FileWatchFolder;
            if (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) f |= FileWatchSelfGone;
            if (mask & (IN_IGNORED | IN_UNMOUNT)) f |= FileWatchEnded;
            if (mask & IN_Q_OVERFLOW) f |= FileWatchOverflow;
            return f;
        }

        // Flags that concern an entry inside the folder and so need a name; the others may come
        // with an empty one.
        constexpr std::uint32_t EntryFlags =
            FileWatchCreated | FileWatchDeleted | FileWatchModified | FileWatchMovedFrom | FileWatchMovedTo;

        bool IsEntryName(const std::string& name)
        {
            return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
        }
    }

    // Non-blocking, so that the loop in FileWatchRead ends on an empty queue instead of waiting.
    int FileWatchOpen() { return ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }

    int FileWatchAdd(int fd, const std::string& folder, bool followlink)
    {
        // A NUL would cut the folder's name short.
        if (fd < 0 || folder.empty() || folder.find('\0') != std::string::npos) return -1;
        // inotify gives the same number again for a folder already watched on this descriptor, so
        // two adds can share one watch.
        const int wd = ::inotify_add_watch(fd, folder.c_str(), WatchMask | (followlink ? 0u : IN_DONT_FOLLOW));
        return wd < 0 ? -1 : wd;
    }

    void FileWatchRemove(int fd, int watch)
    {
        // The kernel answers a removal with IN_IGNORED, so a later read can still deliver a
        // FileWatchEnded record for this number.
        if (fd >= 0 && watch >= 0) ::inotify_rm_watch(fd, watch);
    }

    bool FileWatchRead(int fd, std::vector<FileWatchRecord>& records, std::size_t limit)
    {
        if (fd < 0) return false;
        alignas(inotify_event) static thread_local char buffer[ReadSize];
        bool any = false;
        std::size_t total = 0;
        // The limit counts bytes and is checked only between reads, so the last block may exceed
        // it by up to ReadSize. A limit of 0 reads nothing and returns false.
        while (total < limit)
        {
            const ssize_t r = ::read(fd, buffer, sizeof(buffer));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            any = true;
            total += static_cast<std::size_t>(r);
            FileWatchParse(buffer, static_cast<std::size_t>(r), records);
        }
        return any;
    }

    void FileWatchParse(const void* bytes, std::size_t size, std::vector<FileWatchRecord>& records)
    {
        const auto* p = static_cast<const unsigned char*>(bytes);
        std::size_t at = 0;
        while (at < size)
        {
            FileWatchRecord record;
            if (size - at < HeaderSize)
            {
                record.flags = FileWatchOverflow;
                records.push_back(std::move(record));
                return;
            }
            std::int32_t wd;
            std::uint32_t mask, cookie, len;
            // Copied field by field, so the bytes need no alignment. With a 16-byte name field, a
            // record starting at 0 has its name at 16 and the next record at 32.
            std::memcpy(&wd, p + at, 4);
            std::memcpy(&mask, p + at + 4, 4);
            std::memcpy(&cookie, p + at + 8, 4);
            std::memcpy(&len, p + at + 12, 4);
            at += HeaderSize;
            // Subtracting keeps the test free of overflow, since at never exceeds size here; at +
            // len could wrap where size_t has 32 bits.
            if (len > size - at)
            {
                record.flags = FileWatchOverflow;
                records.push_back(std::move(record));
                return;
            }
            // The name is padded with zero bytes to the length.
            const char* name = reinterpret_cast<const char*>(p + at);
            record.name.assign(name, ::strnlen(name, len));
            at += len;
            record.watch = wd;
            record.flags = Flags(mask);
            record.cookie = cookie;
            if ((record.flags & EntryFlags) && !IsEntryName(record.name))
            {
                // Watch -1 ties the loss to no single folder. The rest of the block is dropped,
                // while records appended earlier stay.
                records.push_back(FileWatchRecord{-1, FileWatchOverflow, 0, {}});
                return;
            }
            records.push_back(std::move(record));
        }
    }

    void FileWatchClose(int fd)
    {
        if (fd >= 0) ::close(fd);
    }
}
