/*
 * Turns the system's change records into events for the watchers. ReadReady or Deliver brings in a
 * batch, Dispatch hands it to the live watchers in turn, and Update picks out the records whose
 * watch id is in its own folders map and sends events through a Batch. The watchers share one
 * descriptor, and users counts how many of them hold a watch id, so a successful Acquire has to be
 * matched by a Release. Listeners run in the middle of this and may stop a watcher or pump again,
 * which is why running is tested between events and nested records wait in backlog.
 */
#include "Files/FileSystemWatcher.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>

#include "Core/Handle.h"
#include "Core/ModuleState.h"
#include "Events/Event.h"
#include "Files/FileSystem.h"
#include "Files/FileWatchSystem.h"
#include "Files/Paths.h"
#include "Platform/FileSystem.h"
#include "Platform/FileWatch.h"
#include "Platform/Pump.h"

namespace Korvelund
{
    namespace
    {
        // The empty folder stands for the watched path itself, so "" and "a" give "a", while "a"
        // and "b" give "a/b".
        std::string Join(const std::string& folder, const std::string& name)
        {
            return folder.empty() ? name : folder + "/" + name;
        }

        // True when the relative path is the folder or lies below it.
        bool IsWithin(const std::string& relative, const std::string& folder)
        {
            // The slash test keeps out siblings that merely share a prefix: "ab/c" begins with "a"
            // but is not within it, while "a" and "a/c" are.
            return relative.size() >= folder.size() && relative.compare(0, folder.size(), folder) == 0 &&
                   (relative.size() == folder.size() || relative[folder.size()] == '/');
        }
    }

    // The events of one batch of one watcher, each sent unless it equals the one sent before.
    class FileSystemWatcher::Batch
    {
    public:
        explicit Batch(FileSystemWatcher& watcher) : watcher(watcher) {}

        void Emit(EventId id, const std::string& relative) { Send(id, watcher.FullPath(relative), 0); }

        void EmitRename(const std::string& to, const std::string& from)
        {
            WString text = watcher.FullPath(to);
            // Taken before the old path is appended, as nothing separates the two. With "/w"
            // watched, renaming "a" to "bc" gives the text "/w/bc/w/a" and the length 5.
            const int length = static_cast<int>(text.size());
            text += watcher.FullPath(from);
            Send(EVENT_FILERENAME, std::move(text), length);
        }

    private:
        void Send(EventId id, WString text, int data)
        {
            // A listener of an earlier event of the batch may have stopped the watcher.
            if (!watcher.running) return;
            // Only the last event sent is compared, so changes to A, B and A again give three
            // events, while A, A and B give two.
            if (sent && id == lastid && data == lastdata && text == lasttext) return;
            sent = true;
            lastid = id;
            lastdata = data;
            lasttext = text;
            EmitEvent(Event(id, watcher.SharedFromThis(), data, iVec2(), iVec2(), nullptr, std::move(text)), true);
        }

        FileSystemWatcher& watcher;
        bool sent = false;
        EventId lastid = EVENT_NONE;
        int lastdata = 0;
        WString lasttext;
    };

    FileSystemWatcher::~FileSystemWatcher()
    {
        if (!running) return;
        // Its last pointer went on another thread before its stop got to the event thread.
        std::vector<int> watches;
        for (const auto& f : folders) watches.push_back(f.first);
        // Captures a copy of the ids and not the watcher, which no longer exists when the posted
        // call runs.
        auto release = [watches] {
            auto& system = Core::FileWatchSystem::Get();
            for (int w : watches) system.Release(w, false);
            system.CloseWhenIdle();
        };
        if (IsEventThread())
            release();
        else
            Detail::PostToEventThread(release);
    }

    void FileSystemWatcher::Stop()
    {
        if (!running) return;
        if (!IsEventThread())
        {
            // The posted call must not keep the watcher alive. If the watcher dies first, its
            // destructor finds it still running and gives the watches back itself.
            std::weak_ptr<Object> weak = weak_from_this();
            Detail::PostToEventThread([weak] {
                if (auto o = weak.lock()) static_cast<FileSystemWatcher&>(*o).Stop();
            });
            return;
        }
        // Cleared before CloseWhenIdle, which would otherwise count this watcher as running and
        // keep the descriptor open.
        running = false;
        auto& system = Core::FileWatchSystem::Get();
        for (const auto& f : folders) system.Release(f.first, false);
        folders.clear();
        scanned.clear();
        scannedbefore.clear();
        system.CloseWhenIdle();
    }

    std::string FileSystemWatcher::NativePath(const std::string& relative) const
    {
        if (relative.empty()) return nativepath;
        // A root path such as "/" already ends with the separator, so "a" gives "/a" and not
        // "//a".
        return nativepath.ends_with('/') ? nativepath + relative : nativepath + "/" + relative;
    }

    WString FileSystemWatcher::FullPath(const std::string& relative) const
    {
        WString full = path;
        if (!full.ends_with(u'/')) full += u'/';
        full += WString(relative);
        return full;
    }

    // False when the id is already present; the first relative path is then kept, and the caller
    // has to give back the extra use it acquired.
    bool FileSystemWatcher::AddFolder(int watch, const std::string& relative)
    {
        // Watched already: the same folder reached twice (a bind mount looping back).
        return folders.emplace(watch, relative).second;
    }

    bool FileSystemWatcher::Start()
    {
        // Set before the scan because AddTree's loop ends at once when running is false.
        running = true;
        AddTree(std::string(), nullptr);
        if (folders.empty()) running = false;
        return running;
    }

    // Goes through the folders breadth first and watches each one before listing it, so an entry
    // made in between still leaves a record. Such an entry can turn up both in the listing and as
    // a record; the scanned set lets Update tell.
    void FileSystemWatcher::AddTree(const std::string& relative, Batch* report)
    {
        auto& system = Core::FileWatchSystem::Get();
        std::deque<std::string> pending{relative};
        while (!pending.empty() && running)
        {
            const std::string folder = std::move(pending.front());
            pending.pop_front();
            // The watched path may be a link to its folder; links below it are not followed.
            const int watch = system.Acquire(NativePath(folder), folder.empty());
            // A folder that cannot be watched is passed over together with all below it; the rest
            // of the tree goes on.
            if (watch < 0) continue;
            if (!AddFolder(watch, folder))
            {
                // Undoes the use Acquire has just counted. Going no further here also ends a loop
                // of folders.
                system.Release(watch, false);
                continue;
            }
            if (!recursive) continue;
            std::vector<std::string> names;
            if (!Platform::ListFolder(NativePath(folder), names)) continue;
            // Makes the order of the create events follow the names and not the order of the
            // listing.
            std::sort(names.begin(), names.end());
            for (const auto& name : names)
            {
                const std::string child = Join(folder, name);
                if (report)
                {
                    scanned.insert(child);
                    report->Emit(EVENT_FILECREATE, child);
                    // Stop has emptied the folders by now; going on would only look at entries
                    // nobody watches.
                    if (!running) return;
                }
                auto status = Platform::StatPath(NativePath(child), false);
                if (status && status->kind == Platform::PathKind::Folder) pending.push_back(child);
            }
        }
    }

    // The entry with the empty path, the watched folder itself, is never dropped here; its loss is
    // handled by Stop.
    void FileSystemWatcher::DropTree(const std::string& relative)
    {
        auto& system = Core::FileWatchSystem::Get();
        for (auto it = folders.begin(); it != folders.end();)
        {
            if (!it->second.empty() && IsWithin(it->second, relative))
            {
                system.Release(it->first, false);
                it = folders.erase(it);
            }
            else
                ++it;
        }
    }

    // The watch ids stay valid when a folder moves, so only the stored names change. From "a" to
    // "b", "a" becomes "b" and "a/c" becomes "b/c"; without this, later events would carry the old
    // path.
    void FileSystemWatcher::MoveTree(const std::string& from, const std::string& to)
    {
        for (auto& f : folders)
            if (!f.second.empty() && IsWithin(f.second, from)) f.second = to + f.second.substr(from.size());
    }

    void FileSystemWatcher::Resync()
    {
        auto& system = Core::FileWatchSystem::Get();
        std::map<int, std::string> old = std::move(folders);
        // A moved-from map has no guaranteed content, and AddFolder must start from an empty one.
        folders.clear();
        scanned.clear();
        scannedbefore.clear();
        // The new watches first, so that those still needed are never removed in between.
        AddTree(std::string(), nullptr);
        // A folder that is still there went from one use to two in AddTree and now returns to one;
        // a folder that is gone drops to zero and loses its watch.
        for (const auto& f : old) system.Release(f.first, false);
        // Not even the watched path could be watched again.
        if (folders.empty()) Stop();
    }

    void FileSystemWatcher::Update(const std::vector<Platform::FileWatchRecord>& records)
    {
        if (!running) return;
        // Names found by a scan are remembered for this batch and the next, then forgotten, so
        // that a later real creation of the same name is not swallowed.
        scannedbefore = std::move(scanned);
        scanned.clear();
        if (std::any_of(records.begin(), records.end(),
                        [](const auto& r) { return (r.flags & Platform::FileWatchOverflow) != 0; }))
        {
            // The changes of this batch are lost and none is reported; folders made meanwhile
            // get their watches.
            Resync();
            return;
        }

        auto& system = Core::FileWatchSystem::Get();
        // Renames whose second half this watcher sees in the batch.
        std::set<std::uint32_t> arriving;
        // The batch holds the records of all watchers. A move into a folder that only another
        // watcher has is not counted here, so this watcher sees a plain delete.
        for (const auto& r : records)
            if ((r.flags & Platform::FileWatchMovedTo) && r.cookie != 0 && folders.count(r.watch))
                arriving.insert(r.cookie);
        struct Leaving
        {
            std::string relative;
            bool folder;
        };
        std::map<std::uint32_t, Leaving> leaving;

        Batch batch(*this);
        for (const auto& r : records)
        {
            if (!running) return;
            auto f = folders.find(r.watch);
            // The record belongs to another watcher, or to a folder dropped earlier in this batch.
            if (f == folders.end()) continue;
            if (r.flags & Platform::FileWatchEnded)
            {
                // Read before the erase, which invalidates the iterator.
                const bool root = f->second.empty();
                folders.erase(f);
                // The system has already taken the watch away, so true keeps Release from removing
                // it once more.
                system.Release(r.watch, true);
                if (root)
                {
                    Stop();
                    return;
                }
                continue;
            }
            if (r.flags & Platform::FileWatchSelfGone)
            {
                // The watched folder itself was deleted or moved away: nothing more can be named.
                if (f->second.empty())
                {
                    Stop();
                    return;
                }
                continue;
            }
            if (r.name.empty()) continue;
            const std::string relative = Join(f->second, r.name);
            const bool folder = (r.flags & Platform::FileWatchFolder) != 0;
            if (r.flags & Platform::FileWatchCreated)
            {
                // A name that a scan has already reported is struck from its set and not sent
                // again. If "a" appears with "a/b" in it, the scan reports "a/b" and the record
                // for it that follows is used up here.
                if (!scannedbefore.erase(relative) && !scanned.erase(relative)) batch.Emit(EVENT_FILECREATE, relative);
                // Entries may have been put into the new folder before it had a watch; the scan
                // reports them as created.
                if (folder && recursive) AddTree(relative, &batch);
            }
            if (r.flags & Platform::FileWatchDeleted)
            {
                // Forgotten so that creating the same name again is reported.
                scanned.erase(relative);
                scannedbefore.erase(relative);
                batch.Emit(EVENT_FILEDELETE, relative);
            }
            if (r.flags & Platform::FileWatchModified) batch.Emit(EVENT_FILECHANGE, relative);
            if (r.flags & Platform::FileWatchMovedFrom)
            {
                // Held back until the second half with the same cookie turns the pair into one
                // rename.
                if (r.cookie != 0 && arriving.count(r.cookie))
                    leaving[r.cookie] = Leaving{relative, folder};
                else
                {
                    batch.Emit(EVENT_FILEDELETE, relative);
                    // The folder has left the watched tree but its watches would go with it, and
                    // changes there would be reported under the old path.
                    if (folder) DropTree(relative);
                }
            }
            if (r.flags & Platform::FileWatchMovedTo)
            {
                // A zero cookie pairs with nothing, so such a move counts as an arrival from
                // outside.
                auto l = r.cookie != 0 ? leaving.find(r.cookie) : leaving.end();
                if (l != leaving.end())
                {
                    const std::string from = std::move(l->second.relative);
                    leaving.erase(l);
                    batch.EmitRename(relative, from);
                    if (folder)
                    {
                        // If the rename's listener stopped the watcher, folders is empty and this
                        // call and the next do nothing.
                        MoveTree(from, relative);
                        // For a folder that has its watch already, AddTree gets the same id again,
                        // gives the extra use back and goes no deeper. The scan matters when the
                        // folder had no watch before.
                        if (recursive) AddTree(relative, nullptr);
                    }
                }
                else
                {
                    batch.Emit(EVENT_FILECREATE, relative);
                    // A folder moved in is reported as one creation; its contents get watches but
                    // no events, unlike those of a newly created folder.
                    if (folder && recursive) AddTree(relative, nullptr);
                }
            }
        }
        // First halves whose second half came before them: a delete after all.
        for (const auto& l : leaving)
        {
            // Checked for each one, as the delete just sent may have led to a stop.
            if (!running) return;
            batch.Emit(EVENT_FILEDELETE, l.second.relative);
            if (l.second.folder) DropTree(l.second.relative);
        }
    }

    std::shared_ptr<FileSystemWatcher> CreateFileSystemWatcher(const WString& path, bool recursive)
    {
        if (!IsEventThread()) return nullptr;
        const WString full = RealPath(path);
        if (full.empty() || IsUrl(full) || FileType(full) == 0) return nullptr;
        auto& system = Core::FileWatchSystem::Get();
        // Must come before Start, since Acquire adds its watches to the open descriptor.
        if (!system.Open()) return nullptr;
        auto watcher = std::make_shared<FileSystemWatcher>();
        watcher->path = full;
        watcher->nativepath = ToNativePath(full);
        watcher->recursive = recursive;
        if (!watcher->Start())
        {
            // Closes the descriptor again if it was opened just for this attempt; other running
            // watchers keep it open.
            system.CloseWhenIdle();
            return nullptr;
        }
        system.watchers.push_back(watcher);
        return Core::MakeHandle(watcher, [](FileSystemWatcher& w) { w.Stop(); });
    }
}

namespace Korvelund::Core
{
    FileWatchSystem::FileWatchSystem() = default;
    FileWatchSystem::~FileWatchSystem() = default;

    FileWatchSystem& FileWatchSystem::Get() { return *ModuleState<FileWatchSystem>(); }
    const std::shared_ptr<FileWatchSystem>& FileWatchSystem::Shared() { return ModuleState<FileWatchSystem>(); }

    bool FileWatchSystem::Open()
    {
        if (descriptor >= 0) return true;
        descriptor = Platform::FileWatchOpen();
        if (descriptor < 0) return false;
        source = Platform::PumpAddSource(descriptor, [] { FileWatchSystem::Get().ReadReady(); });
        return true;
    }

    // Drops the entries of dead and stopped watchers first, so it has to be called after a watcher
    // has cleared running.
    void FileWatchSystem::CloseWhenIdle()
    {
        std::erase_if(watchers, [](const std::weak_ptr<FileSystemWatcher>& w) {
            auto watcher = w.lock();
            return !watcher || !watcher->IsRunning();
        });
        if (!watchers.empty() || descriptor < 0) return;
        Platform::PumpRemoveSource(source);
        Platform::FileWatchClose(descriptor);
        descriptor = -1;
        source = 0;
        // Watch ids belong to the descriptor just closed, so neither the counts nor the waiting
        // records mean anything to the next one.
        users.clear();
        backlog.clear();
    }

    // Two watchers on the same folder share one id with a count of two; a failed add counts
    // nothing.
    int FileWatchSystem::Acquire(const std::string& folder, bool followlink)
    {
        const int watch = Platform::FileWatchAdd(descriptor, folder, followlink);
        if (watch >= 0) ++users[watch];
        return watch;
    }

    void FileWatchSystem::Release(int watch, bool ended)
    {
        auto it = users.find(watch);
        // The id may be gone already, for example when CloseWhenIdle has cleared the counts.
        if (it == users.end()) return;
        if (--it->second > 0) return;
        users.erase(it);
        if (!ended) Platform::FileWatchRemove(descriptor, watch);
    }

    void FileWatchSystem::ReadReady()
    {
        std::vector<Platform::FileWatchRecord> records;
        if (Platform::FileWatchRead(descriptor, records)) Dispatch(std::move(records));
    }

    void FileWatchSystem::Deliver(const void* bytes, std::size_t size)
    {
        std::vector<Platform::FileWatchRecord> records;
        Platform::FileWatchParse(bytes, size, records);
        if (!records.empty()) Dispatch(std::move(records));
    }

    void FileWatchSystem::Dispatch(std::vector<Platform::FileWatchRecord> records)
    {
        // Handling these at once would run Update inside an Update of the same watcher and change
        // its folders and scan sets under it.
        if (dispatching)
        {
            // A listener pumped: these wait for the batch being handled.
            backlog.insert(backlog.end(), std::make_move_iterator(records.begin()),
                           std::make_move_iterator(records.end()));
            return;
        }
        if (!backlog.empty())
        {
            // Left by a listener's exception: older than these.
            backlog.insert(backlog.end(), std::make_move_iterator(records.begin()),
                           std::make_move_iterator(records.end()));
            records = std::move(backlog);
            backlog.clear();
        }
        dispatching = true;
        // Clears the flag also when a listener throws; left set, it would send all later records
        // to the backlog with nobody to handle them.
        struct Reset
        {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{dispatching};
        for (;;)
        {
            // These pointers keep the watchers alive through the round and leave the loop unharmed
            // when a stop shortens the watchers list. They are gathered anew each round, so a
            // watcher made by a listener gets the next batch.
            std::vector<std::shared_ptr<FileSystemWatcher>> running;
            for (const auto& w : watchers)
                if (auto watcher = w.lock()) running.push_back(std::move(watcher));
            for (const auto& watcher : running) watcher->Update(records);
            if (backlog.empty()) break;
            records = std::move(backlog);
            backlog.clear();
        }
    }
}
