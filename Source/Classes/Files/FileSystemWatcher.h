// Watches a folder (and by default its subfolders) and reports each change as an event with
// the watcher as source, on the event thread while it waits for or peeks at events:
// EVENT_FILECREATE, EVENT_FILEDELETE and EVENT_FILECHANGE with the full path as text, and
// EVENT_FILERENAME with the new full path followed directly by the old one as text and the
// length of the new one as data. Full paths are the watched path, "/" and the name below it.
// Identical consecutive events of one batch are reported once; when the system lost changes
// (its queue overflowed), that batch reports nothing. A watcher whose own folder is deleted
// or moved away stops.
#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Core/Object.h"
#include "Core/WString.h"

struct lua_State;

namespace Korvelund::Platform
{
    struct FileWatchRecord;
}

namespace Korvelund::Core
{
    class FileWatchSystem;
}

namespace Korvelund
{
    class FileSystemWatcher : public Object
    {
    public:
        FileSystemWatcher() = default;
        FileSystemWatcher(const FileSystemWatcher&) = delete;
        FileSystemWatcher& operator=(const FileSystemWatcher&) = delete;
        ~FileSystemWatcher() override;

        // Reports nothing more and gives its watches back; it does not start again.
        void Stop();
        bool IsRunning() const { return running; }

        // Absolute, with "/" separators.
        const WString& GetPath() const { return path; }
        bool IsRecursive() const { return recursive; }
        // The watched folders by watch id, relative to the path ("" for the path itself);
        // for tests and diagnostics.
        const std::map<int, std::string>& GetFolders() const { return folders; }

        // "FileSystemWatcherClass" and the global CreateFileSystemWatcher.
        static void BindClass(lua_State* L);

    private:
        friend class Core::FileWatchSystem;
        friend std::shared_ptr<FileSystemWatcher> CreateFileSystemWatcher(const WString& path, bool recursive);
        class Batch;

        // Watches the path and, when recursive, the folders below it.
        bool Start();
        void Update(const std::vector<Platform::FileWatchRecord>& records);
        // Watches the folder at the relative path and the folders below it (when recursive);
        // with a batch, reports what it finds there as created.
        void AddTree(const std::string& relative, Batch* report);
        // Gives back the watches of the folder and those below it.
        void DropTree(const std::string& relative);
        void MoveTree(const std::string& from, const std::string& to);
        // After lost changes: watches exactly the folders there are now.
        void Resync();
        bool AddFolder(int watch, const std::string& relative);
        std::string NativePath(const std::string& relative) const;
        WString FullPath(const std::string& relative) const;

        WString path;
        std::string nativepath;
        bool recursive = true;
        bool running = false;
        std::map<int, std::string> folders;
        // Entries reported as created by a scan of a new folder, this batch and the one
        // before: the system's own record of one of them comes late and is not reported again.
        std::set<std::string> scanned, scannedbefore;
    };

    // A running watcher of the folder; null when it does not exist, is no folder, cannot be
    // watched, or off the event thread. It runs while a copy of the pointer returned here exists: the events
    // that name it as source, or pointers made from the object itself, do not keep it running.
    std::shared_ptr<FileSystemWatcher> CreateFileSystemWatcher(const WString& path, bool recursive = true);
}
