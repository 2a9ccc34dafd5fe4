// Files, folders and the environment over POSIX and stdio.
#include "Platform/FileSystem.h"
#include "Platform/Linux/FileHandle.h"

#include <cerrno>
#include <atomic>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

// FileSeek, FileTell and FileLength convert between off_t and 64-bit integers; with a narrower
// off_t large offsets would be cut.
static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

namespace Korvelund::Platform
{
    // The stream and the buffer it was given: a buffer of our own spares the run time the
    // fstat it makes to size one.
    struct File
    {
        FILE* stream = nullptr;
        char* buffer = nullptr;
    };

    namespace
    {
        FILE* Handle(File* file) { return file->stream; }

        // The most a file of unknown length may hold (see Snapshot).
        constexpr std::uint64_t SnapshotLimit = 256u << 20;

        // write may take fewer bytes than given, so the rest is offered again, and a signal's
        // interruption is no failure. A result of 0 counts as failure to avoid looping forever;
        // errno may then be unset, which Snapshot allows for.
        bool WriteAll(int fd, const char* bytes, std::size_t n)
        {
            while (n > 0)
            {
                ssize_t put = write(fd, bytes, n);
                if (put < 0 && errno == EINTR) continue;
                if (put <= 0) return false;
                bytes += put;
                n -= static_cast<std::size_t>(put);
            }
            return true;
        }

        // A regular file that reports a size of 0 may still hold bytes (procfs and sysfs files
        // have their size only once read). Such a file is read to its end into an anonymous
        // memory file, which stands in for it, so that its length is what it held. The file
        // itself when it really is empty; null (errno set) when it cannot be read, or holds
        // more than SnapshotLimit bytes.
        FILE* Snapshot(FILE* source, bool& copied)
        {
            // Takes over the source: it is either returned or closed. The reads go to the
            // descriptor, past the stream's buffer, so nothing may have been read from the stream
            // before.
            copied = false;
            int in = fileno(source);
            std::vector<char> chunk(65536);
            int copy = -1;
            int error = 0;
            std::uint64_t total = 0;
            for (;;)
            {
                ssize_t n = read(in, chunk.data(), chunk.size());
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0)
                {
                    if (n < 0) error = errno;
                    break;
                }
                total += static_cast<std::uint64_t>(n);
                // Checked before the chunk is written, so exactly 256 MiB still passes and a file
                // that never ends is given up soon after.
                if (total > SnapshotLimit)
                    error = EFBIG;
                else if (copy < 0 && (copy = memfd_create("korvelund-file", MFD_CLOEXEC)) < 0)
                    error = errno;
                else if (!WriteAll(copy, chunk.data(), static_cast<std::size_t>(n)))
                    error = errno != 0 ? errno : ENOSPC;
                if (error != 0) break;
            }
            // Nothing was read: the file is empty and still at its start.
            if (error == 0 && copy < 0) return source;
            std::fclose(source);
            FILE* f = nullptr;
            if (error == 0)
            {
                // The writes left the offset at the end of the memory file; without the rewind the
                // new stream would start there and read nothing.
                if (lseek(copy, 0, SEEK_SET) == 0) f = fdopen(copy, "rb");
                if (f == nullptr) error = errno;
            }
            if (f == nullptr)
            {
                // The stream owns the descriptor once fdopen succeeds, so it is closed by hand
                // only on failure. errno is set last, since fclose and close may change it.
                if (copy >= 0) close(copy);
                errno = error;
            }
            copied = f != nullptr;
            return f;
        }
    }

    namespace
    {
        // A path holding a NUL would reach the system cut short ("a\0b" is "a"): refused.
        bool Unusable(const std::string& path)
        {
            // Sets errno, so that LastErrorText explains the refusal like that of a system call.
            if (path.find('\0') == std::string::npos) return false;
            errno = EINVAL;
            return true;
        }
    }

    File* FileOpen(const std::string& path, FileMode mode, FileFacts* facts)
    {
        if (Unusable(path)) return nullptr;
        // The "e" sets close-on-exec, so programs started later do not inherit the descriptor. "w"
        // creates or empties the file, while "r+" needs one that exists.
        const char* m = "rbe";
        if (mode == FileMode::Write) m = "wbe";
        if (mode == FileMode::Update) m = "r+be";
        FILE* f = std::fopen(path.c_str(), m);
        if (f == nullptr) return nullptr;
        // A folder opens for reading on Linux; it is not a file.
        struct stat st;
        if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode))
        {
            std::fclose(f);
            errno = EISDIR;
            return nullptr;
        }
        bool snapshot = false;
        // For reading only: with Update the writes would go into the memory copy and not into the
        // file.
        if (mode == FileMode::Read && S_ISREG(st.st_mode) && st.st_size == 0)
        {
            f = Snapshot(f, snapshot);
            // Snapshot has already closed the first stream and set errno.
            if (f == nullptr) return nullptr;
        }
        auto* file = new (std::nothrow) File{f, nullptr};
        if (file == nullptr)
        {
            std::fclose(f);
            errno = ENOMEM;
            return nullptr;
        }
        // The size the run time would pick: the block size, else BUFSIZ.
        const std::size_t buffersize = st.st_blksize > 0 ? std::size_t(st.st_blksize) : std::size_t(BUFSIZ);
        // setvbuf must come before the first read or write of the stream. When the allocation or
        // setvbuf fails, the file stays usable with a buffer that stdio makes itself; a snapshot
        // gets that one too.
        if (!snapshot && (file->buffer = static_cast<char*>(std::malloc(buffersize))) != nullptr &&
            setvbuf(f, file->buffer, _IOFBF, buffersize) != 0)
        {
            std::free(file->buffer);
            file->buffer = nullptr;
        }
        if (facts != nullptr)
        {
            // A snapshot's length is what was read; the caller asks the handle for it.
            facts->size = S_ISREG(st.st_mode) && !snapshot ? std::int64_t(st.st_size) : -1;
            facts->modified = std::int64_t(st.st_mtime);
            // The mask drops the file type and keeps the permission, set-ID and sticky bits:
            // 0100644 becomes 0644.
            facts->permissions = unsigned(st.st_mode) & 07777u;
        }
        return file;
    }

    // The unlocked calls skip the stream's lock, so one handle must not be used by two threads at
    // once. A short count means the end of the file or an error.
    std::size_t FileRead(File* file, void* destination, std::size_t count)
    {
        return fread_unlocked(destination, 1, count, Handle(file));
    }

    std::size_t FileWrite(File* file, const void* source, std::size_t count)
    {
        return fwrite_unlocked(source, 1, count, Handle(file));
    }

    int FileGetByte(File* file) { return getc_unlocked(Handle(file)); }

    // Appends to out up to a NUL, LF or CR and returns the bytes consumed, the ending included.
    // ending is that byte, or -1 when the limit, the end of the file or an error came first. With
    // "ab\r\n" buffered and a large limit, out gains "ab", ending is 13 and the result is 3; the
    // LF stays in the stream for the caller to deal with.
    std::uint64_t FileReadLine(File* file, std::string& out, std::uint64_t limit, int& ending)
    {
        FILE* f = Handle(file);
        std::uint64_t consumed = 0;
        ending = -1;
        while (consumed < limit)
        {
#ifdef __GLIBC__
            // Scan what the stream has buffered in place (as gnulib's freadptr does).
            const char* begin = f->_IO_read_ptr;
            std::size_t avail = static_cast<std::size_t>(f->_IO_read_end - f->_IO_read_ptr);
            if (avail > 0)
            {
                // Never looks past the limit, so that the rest stays unread for the next call.
                std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(avail, limit - consumed));
                const char* stop = static_cast<const char*>(std::memchr(begin, '\n', n));
                // Each search covers just the span before the last find, so span ends at the
                // earliest of the three bytes. When none is found it equals n.
                std::size_t span = stop ? static_cast<std::size_t>(stop - begin) : n;
                if (const void* cr = std::memchr(begin, '\r', span)) span = static_cast<std::size_t>(static_cast<const char*>(cr) - begin);
                if (const void* zero = std::memchr(begin, 0, span)) span = static_cast<std::size_t>(static_cast<const char*>(zero) - begin);
                out.append(begin, span);
                consumed += span;
                if (span < n)
                {
                    ending = static_cast<unsigned char>(begin[span]);
                    // Moving the stream's own pointer past the ending consumes the bytes, so later
                    // reads and FileTell carry on from the right place.
                    f->_IO_read_ptr += span + 1;
                    return consumed + 1;
                }
                f->_IO_read_ptr += span;
                continue;
            }
#endif
            // The buffer is empty here. getc refills it and takes one byte, and the next round
            // scans the rest in place.
            int c = getc_unlocked(f);
            if (c == EOF) break;
            ++consumed;
            if (c == 0 || c == 10 || c == 13)
            {
                ending = c;
                break;
            }
            out.push_back(static_cast<char>(c));
        }
        return consumed;
    }

    // stdio promises room for one pushed-back byte, so a second call without a read in between may
    // fail.
    void FileUngetByte(File* file, int byte) { std::ungetc(byte, Handle(file)); }

    bool FileSeek(File* file, std::uint64_t position)
    {
        // A larger value would turn negative in off_t.
        if (position > static_cast<std::uint64_t>(INT64_MAX)) return false;
        return fseeko(Handle(file), static_cast<off_t>(position), SEEK_SET) == 0;
    }

    std::int64_t FileTell(File* file) { return ftello(Handle(file)); }

    // Seeks to the end and back, so it needs a seekable file and gives -1 for a pipe. Seeking
    // writes out buffered bytes first, so the length includes them; it also drops a byte pushed
    // back by FileUngetByte.
    std::int64_t FileLength(File* file)
    {
        FILE* f = Handle(file);
        off_t here = ftello(f);
        if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return -1;
        off_t end = ftello(f);
        fseeko(f, here, SEEK_SET);
        return end;
    }

    bool FileFlush(File* file) { return std::fflush(Handle(file)) == 0; }

    // fclose may still write from the buffer, so the buffer is freed after it. A nonzero result
    // can mean that the last bytes were not written; the handle is gone either way.
    int FileClose(File* file)
    {
        const int code = std::fclose(file->stream);
        std::free(file->buffer);
        delete file;
        return code;
    }

    int FileDescriptor(File* file) { return file != nullptr && file->stream != nullptr ? fileno(file->stream) : -1; }

    void ClearLastError() { errno = 0; }

    // Describes errno as it is now, so it must be asked before another call changes it.
    std::string LastErrorText() { return std::strerror(errno); }

    std::optional<std::string> GetWorkingDirectory()
    {
        std::vector<char> buffer(4096);
        for (;;)
        {
            if (getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
            // ERANGE means that the buffer is too small. It doubles from 4096 bytes, and the last
            // try is with 2 MiB, the first size above the bound.
            if (errno != ERANGE || buffer.size() > (1u << 20)) return std::nullopt;
            buffer.resize(buffer.size() * 2);
        }
    }

    bool SetWorkingDirectory(const std::string& path)
    {
        if (Unusable(path)) return false;
        return chdir(path.c_str()) == 0;
    }

    std::string ExecutablePath()
    {
        std::vector<char> buffer(PATH_MAX);
        for (;;)
        {
            ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
            if (n < 0) return {};
            // readlink adds no terminator and does not tell when it cuts the text, so a full
            // buffer counts as too small and the call is repeated with a larger one.
            if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
            if (buffer.size() > (1u << 20)) return {};
            buffer.resize(buffer.size() * 2);
        }
    }

    std::optional<std::string> GetEnvironment(const char* name)
    {
        const char* v = std::getenv(name);
        if (v == nullptr) return std::nullopt;
        return std::string(v);
    }

    std::string HomeDirectory()
    {
        // An empty HOME counts as unset; the user database is asked instead.
        if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != 0) return home;
        std::vector<char> buffer(16384);
        struct passwd pw;
        struct passwd* result = nullptr;
        // The strings in pw lie in buffer, so the folder is copied into the returned string before
        // buffer goes.
        if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result != nullptr && result->pw_dir)
            return result->pw_dir;
        return {};
    }

    bool MakeDirectories(const std::string& path, unsigned mode)
    {
        if (Unusable(path)) return false;
        if (path.empty()) return false;
        struct stat st;
        // An existing path settles it at once: a folder is success, anything else failure.
        if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
        // Makes the missing parents from the top down: "/a/b" gives "/a" at i = 2 and "/a/b" at i
        // = 4. Starting at 1 keeps the leading slash from giving an empty part. Folders made
        // before a failure stay.
        for (std::size_t i = 1; i <= path.size(); ++i)
        {
            if (i != path.size() && path[i] != '/') continue;
            std::string part = path.substr(0, i);
            if (stat(part.c_str(), &st) == 0)
            {
                if (!S_ISDIR(st.st_mode)) return false;
                continue;
            }
            // EEXIST is accepted because another process may make the folder between the stat and
            // the mkdir; the check at the end proves that the result is a folder.
            if (mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
        }
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    std::optional<std::string> ReadWholeFile(const std::string& path)
    {
        // Going through FileOpen refuses folders and also gives the contents of procfs files that
        // report a size of 0.
        File* f = FileOpen(path, FileMode::Read);
        if (f == nullptr) return std::nullopt;
        std::string text;
        char chunk[4096];
        std::size_t n;
        while ((n = FileRead(f, chunk, sizeof chunk)) > 0) text.append(chunk, n);
        FileClose(f);
        return text;
    }

    std::optional<PathStatus> StatPath(const std::string& path, bool followlinks)
    {
        if (Unusable(path)) return std::nullopt;
        struct stat st;
        // With lstat a link describes itself, so the kind Link comes up only when followlinks is
        // false. Sockets, devices and the like keep the default kind.
        int r = followlinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
        if (r != 0) return std::nullopt;
        PathStatus status;
        if (S_ISREG(st.st_mode))
            status.kind = PathKind::File;
        else if (S_ISDIR(st.st_mode))
            status.kind = PathKind::Folder;
        else if (S_ISLNK(st.st_mode))
            status.kind = PathKind::Link;
        status.size = static_cast<std::int64_t>(st.st_size);
        status.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
        status.accessed = static_cast<std::int64_t>(st.st_atim.tv_sec);
        // Holds the file type bits as well, unlike the permissions of FileFacts.
        status.mode = static_cast<unsigned>(st.st_mode);
        status.device = static_cast<std::uint64_t>(st.st_dev);
        status.inode = static_cast<std::uint64_t>(st.st_ino);
        return status;
    }

    bool ListFolder(const std::string& path, std::vector<std::string>& names)
    {
        if (Unusable(path)) return false;
        // An empty path lists the working directory. Names are added to what the vector already
        // holds, in the order the system gives them.
        DIR* dir = opendir(path.empty() ? "." : path.c_str());
        if (dir == nullptr) return false;
        while (struct dirent* e = readdir(dir))
        {
            const char* n = e->d_name;
            // Skips exactly "." and ".."; other names that start with a dot, such as "..a", are
            // listed.
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            names.emplace_back(n);
        }
        closedir(dir);
        return true;
    }

    bool CreateFolder(const std::string& path)
    {
        if (Unusable(path)) return false;
        // The umask takes its bits from 0777. The parent must exist; MakeDirectories is the call
        // that makes parents.
        return mkdir(path.c_str(), 0777) == 0;
    }

    bool RemoveFolder(const std::string& path)
    {
        if (Unusable(path)) return false;
        return rmdir(path.c_str()) == 0;
    }

    bool RemoveFile(const std::string& path)
    {
        if (Unusable(path)) return false;
        // unlink refuses folders itself (EISDIR); remove() would take an empty one.
        return unlink(path.c_str()) == 0;
    }

    // Writes the pieces to a new file beside the target and renames it over the target at the end.
    // Whoever opens the target sees the old contents or the complete new ones, and a failure
    // before the rename leaves the old file alone.
    bool ReplaceFile(const std::string& target, const Bytes* pieces, std::size_t count)
    {
        if (Unusable(target)) return false;
        // The old file's bits, given to the open; a folder is refused here.
        unsigned mode = 0666;
        bool replacing = false;
        struct stat st;
        if (stat(target.c_str(), &st) == 0)
        {
            if (S_ISDIR(st.st_mode))
            {
                errno = EISDIR;
                return false;
            }
            mode = unsigned(st.st_mode) & 07777u;
            replacing = true;
        }
        // The temporary file shares the target's folder because rename cannot cross file systems.
        // For "dir/a.txt" namestart is 4 and the first name tried is "dir/.a.txt.<process>.tmp".
        const std::size_t slash = target.rfind('/');
        const std::size_t namestart = slash == std::string::npos ? 0 : slash + 1;
        // ".name.<process>.tmp", the same for every save of the target, so that the folder's
        // entries stay few; taken (a save of the same target running, or a name left behind),
        // ".name.<process>-<count>.tmp".
        static std::atomic<unsigned> counter{0};
        // A child after fork keeps the parent's: the exclusive open tells their names apart.
        static const long process = long(getpid());
        std::string temporary;
        int fd = -1;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
        {
            char tag[48];
            if (attempt == 0)
                std::snprintf(tag, sizeof tag, ".%ld.tmp", process);
            else
                std::snprintf(tag, sizeof tag, ".%ld-%u.tmp", process, counter.fetch_add(1, std::memory_order_relaxed));
            temporary.assign(target, 0, namestart);
            temporary.append(".").append(target, namestart, std::string::npos).append(tag);
            // O_EXCL ensures that the file is this call's own, so fail() cannot remove one that
            // another save is writing.
            fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            // Only a taken name is worth another try; other errors, such as a missing folder,
            // would come back each time.
            if (fd < 0 && errno != EEXIST) return false;
        }
        if (fd < 0) return false;
        const auto fail = [&] {
            // Kept across unlink, which may set errno itself and hide the real cause.
            const int error = errno;
            unlink(temporary.c_str());
            errno = error;
            return false;
        };
        // The umask, or the rules for set-group-ID, may have taken bits the old file had.
        if (replacing)
        {
            struct stat made;
            // With an old mode of 0666 and a umask of 022 the open gives 0644, so fchmod restores
            // 0666. Nothing is called when the bits already agree, and a wholly new file keeps
            // what the umask left.
            if (fstat(fd, &made) != 0 || ((unsigned(made.st_mode) & 07777u) != mode && fchmod(fd, mode) != 0))
            {
                close(fd);
                return fail();
            }
        }
        // One system call for all pieces, more only when the system writes less.
        std::vector<iovec> vectors;
        vectors.reserve(count);
        // Empty pieces are left out, so a vector always has bytes to write. With none at all the
        // loop below does not run and the target becomes an empty file.
        for (std::size_t i = 0; i < count; ++i)
            if (pieces[i].size > 0) vectors.push_back(iovec{const_cast<void*>(pieces[i].data), pieces[i].size});
        std::size_t next = 0;
        while (next < vectors.size())
        {
            // writev refuses more than IOV_MAX vectors in a call, so longer lists go out in
            // batches.
            const int n = int(std::min<std::size_t>(vectors.size() - next, IOV_MAX));
            const ssize_t written = writev(fd, vectors.data() + next, n);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0)
            {
                // A write of 0 bytes sets no errno, so one is supplied for the caller.
                if (written == 0) errno = EIO;
                close(fd);
                return fail();
            }
            // Drops the vectors that were written whole and trims the one cut short. With pieces
            // of 10 and 20 bytes and 15 written, the first is passed, left is 5, and the second
            // goes on from its byte 5 with 15 to go.
            std::size_t left = std::size_t(written);
            while (next < vectors.size() && left >= vectors[next].iov_len) left -= vectors[next++].iov_len;
            if (left > 0)
            {
                vectors[next].iov_base = static_cast<char*>(vectors[next].iov_base) + left;
                vectors[next].iov_len -= left;
            }
        }
        // close can report a write error that was held back, so it is checked before the old file
        // is replaced.
        if (close(fd) != 0) return fail();
        if (rename(temporary.c_str(), target.c_str()) != 0) return fail();
        return true;
    }

    bool RenameReplace(const std::string& from, const std::string& to)
    {
        if (Unusable(from) || Unusable(to)) return false;
        struct stat st;
        // rename would let a folder take the place of an empty one, so folders are refused first.
        // lstat does not follow links: a link to a folder passes and is itself replaced.
        if (lstat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        {
            errno = EISDIR;
            return false;
        }
        return rename(from.c_str(), to.c_str()) == 0;
    }

    bool RenameNoReplace(const std::string& from, const std::string& to)
    {
        if (Unusable(from) || Unusable(to)) return false;
        // The system checks and renames in one step, so nothing can take the name in between.
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
        // Just these two errors mean that the flag is not supported; others, such as EEXIST, are
        // the answer.
        if (errno != EINVAL && errno != ENOSYS) return false;
        // File systems without the flag: a hard link cannot replace anything either.
        struct stat st;
        // lstat also finds a link whose target is gone, which stat would report as missing.
        if (lstat(to.c_str(), &st) == 0)
        {
            errno = EEXIST;
            return false;
        }
        if (lstat(from.c_str(), &st) != 0) return false;
        // link fails if the name has been taken since the check. Folders cannot be hard linked, so
        // they go on to the plain rename below, as do files where link fails.
        if (!S_ISDIR(st.st_mode) && link(from.c_str(), to.c_str()) == 0)
        {
            // For a moment the file has both names. If the old one cannot be removed, the new one
            // is taken back, so the move either happens or leaves the file where it was.
            if (unlink(from.c_str()) == 0) return true;
            unlink(to.c_str());
            return false;
        }
        return std::rename(from.c_str(), to.c_str()) == 0;
    }

    bool SetPermissions(const std::string& path, unsigned mode)
    {
        if (Unusable(path)) return false;
        // The mask lets a mode from StatPath be passed back as it is: 0100644 becomes 0644.
        return chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) == 0;
    }

    bool SetModificationTime(const std::string& path, std::int64_t seconds)
    {
        if (Unusable(path)) return false;
        struct timespec times[2];
        times[0].tv_sec = 0;
        // Leaves the access time alone; tv_sec above is ignored with this value.
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(seconds);
        times[1].tv_nsec = 0;
        return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
    }

    namespace
    {
        // The folder and the last name of a path, trailing separators ignored.
        void SplitName(const std::string& path, std::string& folder, std::string& name)
        {
            // "/a/b//" gives "/a" and "b", "/a" gives "/" and "a", and "a" gives "." and "a". For
            // "/" the name is empty, which the callers test for.
            std::string p = path;
            while (p.size() > 1 && p.back() == '/') p.pop_back();
            std::size_t slash = p.rfind('/');
            if (slash == std::string::npos)
            {
                folder = ".";
                name = p;
            }
            else
            {
                folder.assign(p, 0, slash == 0 ? 1 : slash);
                name = p.substr(slash + 1);
            }
        }

        // Reads the names that a folder's ".hidden" file lists, one on each line. A file that is
        // missing or cannot be opened gives an empty list, and blank lines and a CR before the
        // line end are dropped.
        std::vector<std::string> HiddenList(const std::string& folder)
        {
            std::vector<std::string> lines;
            auto text = ReadWholeFile(folder + "/.hidden");
            if (!text) return lines;
            std::size_t start = 0;
            while (start < text->size())
            {
                std::size_t end = text->find('\n', start);
                if (end == std::string::npos) end = text->size();
                std::string line = text->substr(start, end - start);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (!line.empty()) lines.push_back(line);
                start = end + 1;
            }
            return lines;
        }
    }

    std::optional<bool> IsHidden(const std::string& path)
    {
        if (Unusable(path)) return std::nullopt;
        struct stat st;
        // lstat, so a link is judged by its own name and may point nowhere. A path that does not
        // exist gives nullopt, not false.
        if (lstat(path.c_str(), &st) != 0) return std::nullopt;
        std::string folder, name;
        SplitName(path, folder, name);
        if (name.empty() || name == "." || name == "..") return false;
        if (name[0] == '.') return true;
        auto list = HiddenList(folder);
        return std::find(list.begin(), list.end(), name) != list.end();
    }

    bool SetHidden(const std::string& path, bool hidden)
    {
        auto now = IsHidden(path);
        if (!now) return false;
        // Nothing is written when the state is already right, so hiding a name twice does not list
        // it twice.
        if (*now == hidden) return true;
        std::string folder, name;
        SplitName(path, folder, name);
        if (name.empty() || name == "." || name == "..") return false;
        // Reached only when a dot name is to be shown: its name hides it, and no list entry can
        // change that.
        if (name[0] == '.') return false;
        auto list = HiddenList(folder);
        if (hidden)
            list.push_back(name);
        else
            list.erase(std::remove(list.begin(), list.end(), name), list.end());
        std::string listpath = folder + "/.hidden";
        // The last name takes the list file with it. A list that is already gone is as good as
        // removed.
        if (list.empty()) return unlink(listpath.c_str()) == 0 || errno == ENOENT;
        std::string text;
        // The whole list is written afresh, so blank lines and CRs that HiddenList dropped do not
        // come back.
        for (auto& line : list) text += line + "\n";
        // A failed write leaves the old list.
        const Bytes piece{text.data(), text.size()};
        return ReplaceFile(listpath, &piece, 1);
    }
}
