// An archive of files that the engine reads as if its contents lay next to the archive:
// a zip archive through libzip, or a format that a plug-in understands.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Assets/Asset.h"
#include "Core/String.h"
#include "Core/WString.h"

struct lua_State;
struct zip;

namespace Korvelund
{
    class Buffer;
    class PackageFormat;
    class Stream;

    class Package : public Asset
    {
    public:
        // One folder or file of the entry tree.
        struct PackageFile
        {
            std::int32_t kind = 0; // 1 file, 2 folder, 0 the root
            WString path;          // inside the archive, in the archive's letter case
            std::uint64_t size = 0;
            String narrowpath;     // the same path as UTF-8
            std::int64_t modificationtime = 0;
            String entryname;      // files: the name as stored in the archive
            // By lower-case name, then by the name itself: names that differ only in letter case
            // are entries of their own (folders of such names are one folder).
            std::map<std::pair<WString, WString>, std::shared_ptr<PackageFile>> children;
        };

        // Called by Close with the progress (0 to 1) and a null object; false cancels. While it
        // runs, every call that touches the archive (Close and Reload too) throws.
        using ProgressCallback = std::function<bool(float, std::shared_ptr<Object>)>;

        Package();
        // Prints the unloading line (when it has a path) and discards uncommitted changes.
        ~Package() override;

        // Commits and closes the archive and frees a plug-in handle.
        void Reset() override;
        // Opens the archive at the path; LOAD_QUIET silences the lines.
        bool Reload(int flags) override;
        // Not supported: false.
        bool Load(std::shared_ptr<Stream> stream, int flags) override;
        // Not supported: null.
        std::shared_ptr<Asset> Copy() override;

        // Plug-in packages: the paths of the files whose lower-case name matches the pattern.
        virtual std::vector<WString> FindFiles(const WString& pattern);
        // Rebuilds the entry tree of a zip archive.
        virtual void BuildTable();
        // Hides the contents from scripts while a password is set.
        virtual void Restrict();
        virtual bool ExtractFile(const WString& path, const WString& destination);
        // Writes the archive (zip_close); a false callback answer discards it. An exception from
        // the callback cancels too and is thrown again once the package is closed.
        virtual bool Close(ProgressCallback progress = nullptr);
        virtual bool DeleteFile(const WString& path);
        virtual void SetPassword(const String& password);

        // 0 none, 1 file, 2 folder. An entry path spelled as stored is found first; otherwise the
        // first entry equal to it without regard to letter case.
        virtual int FileType(const WString& path);
        virtual std::uint64_t FileSize(const WString& path);
        // Unix seconds; 0 when there is no such entry.
        virtual std::int64_t FileTime(const WString& path);
        // The names inside a folder, in the archive's letter case.
        virtual std::vector<WString> LoadDir(const WString& path);
        // The whole entry in a BufferStream, or null.
        virtual std::shared_ptr<Stream> ReadFile(const WString& path);
        // The new entry's index; -1 or 0 on failure. level 0 stores, 1-9 deflates, others default.
        // The name is a relative file path ("\\" reads as "/"); an absolute name, an empty, "."
        // or ".." part, or a trailing "/" is refused with an error line and -1. The buffer's
        // bytes are copied through its reads, so any kind of buffer will do.
        virtual int AddFile(const WString& path, const WString& sourcefile, int level);
        virtual int AddFile(const WString& path, std::shared_ptr<Buffer> buffer, int level);
        virtual void SetFileComment(int index, const WString& comment);
        virtual WString GetFileComment(int index);
        virtual void SetComment(const WString& comment);
        virtual WString GetComment();
        virtual int CountFiles();
        // Empty for an entry whose name is absolute or has a ".." part: such entries are never
        // listed, read or extracted.
        virtual WString GetFileName(int index);

        bool IsZip() const { return iszip; }
        bool IsClosed() const { return closed; }
        bool IsRestricted() const { return restricted; }
        bool HasPassword() const { return !password.empty(); }
        // True when scripts may not see the contents: restricted with a password.
        bool IsHiddenFromScripts() const { return restricted && !password.empty(); }

        static void BindClass(lua_State* L);

    private:
        friend std::shared_ptr<Package> CreatePackage(const WString& path);

        // The 8-byte key that scrambles the password, derived from this object.
        String PasswordKey() const;
        // A clear copy of the password; the caller wipes it.
        String ClearPassword() const;
        std::shared_ptr<PackageFile> FindEntry(const WString& path);
        // Throws while Close is writing the archive: libzip may not be entered again then.
        void RefuseWhileClosing(const char* operation) const;
        // Encryption and compression of a just-added entry; gives its index or -1.
        int FinishAdd(std::int64_t index, int level);
        void ForgetEntryPassword(const std::string& name);
        void DiscardArchive();

        zip* archive = nullptr;
        std::map<WString, PackageFile> rawentries;
        String password; // scrambled
        // The format and its handle of a package that a plug-in opened.
        std::shared_ptr<PackageFormat> plugin;
        void* pluginhandle = nullptr;
        void FreePluginHandle();
        void BuildNameIndex();
        std::map<WString, std::vector<WString>> nameindex;
        bool closed = false;
        std::shared_ptr<PackageFile> root;
        std::map<WString, std::shared_ptr<PackageFile>> pathindex;
        // Every folder and file by its path as spelled in the tree and as spelled by its entry.
        std::map<WString, std::shared_ptr<PackageFile>> exactindex;
        bool stale = true;
        bool iszip = true;
        bool restricted = false;
        bool closing = false; // Close is inside zip_close
        std::vector<std::shared_ptr<Object>> kept;
    };

    // Loads a package once per path through the asset cache and records it in the engine's
    // list of loaded packages; null when it cannot be opened.
    std::shared_ptr<Package> LoadPackage(const WString& path, int flags = LOAD_DEFAULT);
    // A new, empty zip archive open for writing (the path must end in ".zip"); written by Close.
    // An archive already at the path stays as it is until Close succeeds: libzip writes a
    // temporary file beside it and renames it over the old one. The package is neither cached
    // nor listed among the loaded packages.
    std::shared_ptr<Package> CreatePackage(const WString& path);
}
