// The file-system watcher: events for created, changed, renamed and deleted entries with
// full paths, subfolders, sharing of watches, batches, lost changes and scripts.
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/inotify.h>
#include <unistd.h>

#include "EventSupport.h"
#include "Files/FileSystemWatcher.h"
#include "Files/FileWatchSystem.h"
#include "Files/Paths.h"
#include "LuaTestSupport.h"
#include "Platform/Pump.h"
#include "Scripting/VirtualMachine.h"
#include "TempFolder.h"
#include "WatchRecords.h"

using namespace Korvelund;
using KorvelundTest::PumpFootprint;
using KorvelundTest::RunEnd;
using KorvelundTest::TakeEvents;
using KorvelundTest::WatchRecord;

namespace
{
    // A plain copy of what a test compares from an event. It leaves out the source, so a kept list
    // does not hold on to the watcher, and the defaulted == lets whole lists be compared at once,
    // order included.
    struct Seen
    {
        int id;
        std::string text;
        int data;
        bool operator==(const Seen&) const = default;
    };

    // Lets a failed check print the events in readable form, both inside lists and where a test
    // streams one itself.
    std::ostream& operator<<(std::ostream& os, const Seen& s) { return os << s.id << " " << s.text << " " << s.data; }

    class Watcher : public KorvelundTest::TempFolderTest
    {
    protected:
        void SetUp() override
        {
            // The base class comes first because root is read below. The flush then drops events
            // left in the queue by earlier tests.
            TempFolderTest::SetUp();
            FlushEvents();
            Platform::PumpWait(0);
            // Expected texts are built from base and compared character for character with the
            // events' paths, so it has to be the resolved path, as the watcher reports it.
            base = RealPath(WString(root.string())).ToUtf8String();
        }
        void TearDown() override
        {
            // Flushed while the folder still exists, so that no event of this test stays queued
            // for the next one.
            FlushEvents();
            TempFolderTest::TearDown();
        }

        // The events from the watcher until the one for the path with that id came (a
        // failure when it does not come).
        std::vector<Seen> Until(const std::shared_ptr<FileSystemWatcher>& w, int id, const std::string& relative,
                                int milliseconds = 5000)
        {
            // A rename's text is the new path directly followed by the old one, so callers pass
            // "sub2" + base + "/sub" as the relative part to match it.
            const std::string full = base + "/" + relative;
            std::vector<Seen> seen;
            // The first function copies the watcher's events and returns false, so TakeEvents
            // keeps none itself; the stop condition therefore ignores its argument and looks at
            // seen. Events of other sources are taken off the queue and lost.
            TakeEvents(
                [&](const Event& e) {
                    if (e.source.get() == w.get()) seen.push_back(Seen{e.id, e.text.ToUtf8String(), e.data});
                    return false;
                },
                [&](const std::vector<Event>&) { return !seen.empty() && seen.back().id == id && seen.back().text == full; },
                milliseconds);
            // Repeats the stop condition, because TakeEvents also returns when the time runs out.
            // The failure does not end the test: the caller still gets what was collected.
            if (seen.empty() || seen.back().id != id || seen.back().text != full)
                ADD_FAILURE() << "no event " << id << " for " << full;
            return seen;
        }

        // The events from the watcher already queued.
        std::vector<Seen> Queued(const std::shared_ptr<Object>& w)
        {
            std::vector<Seen> seen;
            // The count is checked before each WaitEvent, so an empty queue ends the loop instead
            // of waiting. Events of other sources are removed too, but not returned.
            while (CountEvents() > 0)
            {
                Event e = WaitEvent();
                if (e.source.get() == w.get()) seen.push_back(Seen{e.id, e.text.ToUtf8String(), e.data});
            }
            return seen;
        }

        // A plain substring search over the whole text, both halves of a rename included. Callers
        // add separators where a name begins another: "/sub/" is not found in "/sub2/x.txt", while
        // "/sub" would be.
        static bool Mentions(const std::vector<Seen>& seen, const std::string& part)
        {
            for (const auto& s : seen)
                if (s.text.find(part) != std::string::npos) return true;
            return false;
        }

        // GetFolders pairs each watch number with a path relative to the watched folder, whose own
        // entry is the empty path. The result is -1 when there is none, as after Stop, and inotify
        // never hands out a negative number.
        int RootWatch(const std::shared_ptr<FileSystemWatcher>& w)
        {
            for (const auto& [watch, relative] : w->GetFolders())
                if (relative.empty()) return watch;
            return -1;
        }

        std::string base;
    };
}

TEST_F(Watcher, CreatingAFileGivesCreateThenChangeWithItsFullPath)
{
    auto w = CreateFileSystemWatcher(WString(base));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->GetPath().ToUtf8String(), base);
    Put("a.txt", "hello");
    auto seen = Until(w, EVENT_FILECHANGE, "a.txt");
    // Until returns once the change is the last event seen, so a count of two shows that nothing
    // but the creation came before it.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (Seen{EVENT_FILECREATE, base + "/a.txt", 0}));
    EXPECT_EQ(seen[1], (Seen{EVENT_FILECHANGE, base + "/a.txt", 0}));

    std::filesystem::remove(root / "a.txt");
    // Comparing the whole list also shows that no further change of the file was reported ahead of
    // the delete.
    EXPECT_EQ(Until(w, EVENT_FILEDELETE, "a.txt"), (std::vector<Seen>{{EVENT_FILEDELETE, base + "/a.txt", 0}}));
}

TEST_F(Watcher, ARenameGivesOneEventWithTheNewPathThenTheOld)
{
    for (bool folder : {false, true})
    {
        SCOPED_TRACE(folder);
        // Both passes use the same folder, so what the previous pass left in the queue goes first.
        FlushEvents();
        auto w = CreateFileSystemWatcher(WString(base));
        ASSERT_TRUE(w);
        const std::string from = folder ? "old folder" : "old.txt", to = folder ? "new folder" : "renamed.txt";
        if (folder)
        {
            std::filesystem::create_directory(root / from);
            // Waits for the creation before renaming, so that the rename is alone in the next
            // list. A new file also gives a change, hence the wait for that one in the other
            // branch.
            Until(w, EVENT_FILECREATE, from);
        }
        else
        {
            Put(from);
            Until(w, EVENT_FILECHANGE, from);
        }
        std::filesystem::rename(root / from, root / to);
        const std::string newpath = base + "/" + to, oldpath = base + "/" + from;
        auto seen = Until(w, EVENT_FILERENAME, to + base + "/" + from);
        ASSERT_EQ(seen.size(), 1u);
        // The data is the length of the new path, which is where the old one starts. With a base
        // of "/tmp/t", "/tmp/t/renamed.txt" gives 18, and the text from 18 on is "/tmp/t/old.txt".
        // It is counted in WString units, not in UTF-8 bytes.
        EXPECT_EQ(seen[0], (Seen{EVENT_FILERENAME, newpath + oldpath, static_cast<int>(WString(newpath).size())}));
        // Leaves the folder empty for the next pass, and the wait uses up the delete event.
        std::filesystem::remove(root / to);
        Until(w, EVENT_FILEDELETE, to);
    }
}

TEST_F(Watcher, AFileInANewSubfolderIsSeenOnlyWhenWatchingRecursively)
{
    for (bool recursive : {true, false})
    {
        SCOPED_TRACE(recursive);
        FlushEvents();
        // The passes share one root and the first one's folders stay, so each needs names of its
        // own to get creation events.
        const std::string sub = recursive ? "deep" : "flat";
        auto w = CreateFileSystemWatcher(WString(base), recursive);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->IsRecursive(), recursive);
        // Made at once: the file may come before the folder's watch (a scan then finds it).
        std::filesystem::create_directories(root / sub / "inner");
        Put(sub + "/inner/n.txt", "x");
        // A marker at the top level, made last. Once its creation is seen, a missing event for the
        // inner file means that it was not reported, with no need to wait out a timeout.
        Put(sub + "-done.txt");
        auto seen = Until(w, EVENT_FILECREATE, sub + "-done.txt");
        EXPECT_TRUE(Mentions(seen, "/" + sub)) << "the folder itself is at the top";
        EXPECT_EQ(Mentions(seen, sub + "/inner/n.txt"), recursive);
        if (!recursive) continue;
        // Its watch came: later changes there are reported too.
        Put(sub + "/inner/later.txt");
        Until(w, EVENT_FILECREATE, sub + "/inner/later.txt");
        // The watched folder itself, "deep" and "deep/inner".
        EXPECT_EQ(w->GetFolders().size(), 3u);
    }
}

TEST_F(Watcher, SubfoldersRenamedOrMovedAwayKeepTheirWatchesRight)
{
    auto w = CreateFileSystemWatcher(WString(base));
    ASSERT_TRUE(w);
    std::filesystem::create_directory(root / "sub");
    // Waiting here makes sure the watcher has handled the new folder before it is renamed;
    // otherwise both steps could be handled together.
    Until(w, EVENT_FILECREATE, "sub");
    ASSERT_EQ(w->GetFolders().size(), 2u);
    std::filesystem::rename(root / "sub", root / "sub2");
    Until(w, EVENT_FILERENAME, "sub2" + base + "/sub");
    Put("sub2/x.txt");
    // An inotify watch stays with the folder when it is renamed, so the watcher has to change the
    // path it stores for that watch. With a stale one, this file would be reported under "/sub/".
    EXPECT_FALSE(Mentions(Until(w, EVENT_FILECREATE, "sub2/x.txt"), "/sub/"));

    // Out of the watched folder: a delete, and its watch goes.
    char outside[] = "/tmp/Korvelund-Outside-XXXXXX";
    // mkdtemp writes the final name into its argument, which is why outside is an array and not a
    // pointer to a literal.
    ASSERT_TRUE(mkdtemp(outside));
    // A rename works only within one file system, so the temporary folder and /tmp have to be on
    // the same one; otherwise this call throws.
    std::filesystem::rename(root / "sub2", std::filesystem::path(outside) / "sub2");
    Until(w, EVENT_FILEDELETE, "sub2");
    // Only the root is left. The system's watch would follow the folder to its new place, so
    // unless it is removed, gone.txt below would still be reported.
    EXPECT_EQ(w->GetFolders().size(), 1u);
    std::ofstream(std::string(outside) + "/sub2/gone.txt") << "x";
    Put("after.txt");
    EXPECT_FALSE(Mentions(Until(w, EVENT_FILECREATE, "after.txt"), "gone.txt"));
    // This folder is not under root, so the test removes it itself.
    std::filesystem::remove_all(outside);
}

TEST_F(Watcher, OnlyFoldersThatExistCanBeWatched)
{
    Put("file.txt");
    std::filesystem::create_directory(root / "here");
    // A missing relative path, a missing absolute one, a file and a URL: each gives a null
    // pointer.
    for (const char* path : {"missing", "/no/such/folder", "file.txt", "http://example.com/x"})
        EXPECT_FALSE(CreateFileSystemWatcher(WString(path))) << path;
    // A relative path is taken from the current folder.
    auto w = CreateFileSystemWatcher(WString("here"));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->GetPath().ToUtf8String(), base + "/here");
    std::shared_ptr<FileSystemWatcher> off;
    // Creating a watcher on a second thread gives null as well. The join comes before off is read,
    // so the two threads never use it at the same time.
    std::thread([&] { off = CreateFileSystemWatcher(WString(base)); }).join();
    EXPECT_FALSE(off);
}

// Stopping or dropping the last watcher ends its events at once and leaves no pump source
// and no descriptor; dropping works while one of its events (which names it) still lives.
TEST_F(Watcher, AStoppedOrDroppedWatcherReportsNothingAndLeavesNothingInThePump)
{
    for (RunEnd end : KorvelundTest::RunEnds)
    {
        SCOPED_TRACE(static_cast<int>(end));
        FlushEvents();
        // Taken before the watcher exists. One watcher adds one to it, and each way of ending must
        // bring back exactly this state.
        const auto before = PumpFootprint::Now();
        auto w = CreateFileSystemWatcher(WString(base));
        ASSERT_TRUE(w);
        EXPECT_EQ(PumpFootprint::Now(), before.Plus(1));
        // A name for each pass, so that Put makes a new file every time.
        const std::string name = "one" + std::to_string(static_cast<int>(end));
        Put(name);
        // Returning true keeps the events themselves, source included, unlike the copies in Seen.
        // The test needs a live event that still names the watcher.
        std::vector<Event> held = TakeEvents([&](const Event& e) { return e.source.get() == w.get(); },
                                             [](const std::vector<Event>& k) { return !k.empty(); }, 5000);
        ASSERT_FALSE(held.empty());
        // Weak, so that watching the object's lifetime does not extend it.
        std::weak_ptr<Object> object = held[0].source;
        if (end == RunEnd::Stop)
        {
            w->Stop();
            // A second Stop must do no harm.
            w->Stop();
            EXPECT_FALSE(w->IsRunning());
            EXPECT_TRUE(w->GetFolders().empty());
        }
        else
        {
            // With Drop the events go before the watcher does. In the remaining case held still
            // names the object while w is reset, and the pump must be left as it was all the same.
            if (end == RunEnd::Drop) held.clear();
            w.reset();
        }
        EXPECT_EQ(PumpFootprint::Now(), before);
        FlushEvents(); // those sent before it ended
        // Another watcher's event for a later change shows that nothing came before it.
        auto other = CreateFileSystemWatcher(WString(base));
        Put(name + "-later");
        std::vector<Seen> late;
        TakeEvents(
            [&](const Event& e) {
                // The expired check is needed: lock() on a dead object gives null, which would
                // match any event without a source.
                if (!object.expired() && e.source == object.lock()) late.push_back(Seen{e.id, e.text.ToUtf8String(), e.data});
                return e.source.get() == other.get() && e.text.ToUtf8String() == base + "/" + name + "-later";
            },
            [](const std::vector<Event>& k) { return !k.empty(); }, 5000);
        // late[0] is evaluated only when the check fails, so it is never read from an empty list.
        EXPECT_TRUE(late.empty()) << late[0];
        held.clear();
        // After Stop, w itself still owns the object, so only the other endings can expect it to
        // be gone once held is cleared.
        if (end != RunEnd::Stop)
        {
            EXPECT_TRUE(object.expired());
        }
    }
}

TEST_F(Watcher, WatchersOfOneFolderShareItsWatchAndDroppingOneKeepsTheOther)
{
    auto a = CreateFileSystemWatcher(WString(base));
    auto b = CreateFileSystemWatcher(WString(base), false);
    ASSERT_TRUE(a && b);
    // inotify returns the same number when a folder is added again to one instance, so both
    // watchers depend on a single system watch although only one is recursive.
    EXPECT_EQ(RootWatch(a), RootWatch(b));
    Put("both.txt");
    Until(a, EVENT_FILECREATE, "both.txt");
    // Until also takes the events of other sources, so b's event for the first file may be gone by
    // now. A second file gives b one of its own.
    Put("both2.txt");
    Until(b, EVENT_FILECREATE, "both2.txt");
    // The shared watch may be removed only with its last user, or b would go silent here.
    a.reset();
    Put("b-only.txt");
    Until(b, EVENT_FILECREATE, "b-only.txt");
}

// Batches as the system gives them: renames paired by cookie, unpaired halves, repeated
// events, lost changes and records that do not parse.
TEST_F(Watcher, BatchesOfRecords)
{
    auto w = CreateFileSystemWatcher(WString(base));
    ASSERT_TRUE(w);
    Platform::PumpDispatch();
    Queued(w);
    // Hides the fixture's root path within this test: from here on root is the number of the
    // folder's watch.
    const int root = RootWatch(w);
    ASSERT_GE(root, 0);
    const std::string a = base + "/a.txt", b = base + "/b.txt";
    // Counted in UTF-8 bytes, which equals the WString length the event carries as long as the
    // path is ASCII.
    const int blen = static_cast<int>(b.size());
    std::string truncated = WatchRecord(root, IN_MODIFY, 0, "c.txt");
    // Cuts the end off the name, so the length given in the record's header runs past the end of
    // the buffer.
    truncated.resize(truncated.size() - 4);
    struct Case
    {
        const char* name;
        std::vector<std::string> records;
        std::vector<Seen> expected;
    };
    // A pair is reported where its second half stands, so a change between the halves comes first.
    // A half without a partner becomes a delete or a create in its own place. Only neighbouring
    // repeats are merged: a, a gives one event, but a, b, a gives three.
    const Case cases[] = {
        {"pair",
         {WatchRecord(root, IN_MOVED_FROM, 7, "a.txt"), WatchRecord(root, IN_MOVED_TO, 7, "b.txt")},
         {{EVENT_FILERENAME, b + a, blen}}},
        {"pair with a change between",
         {WatchRecord(root, IN_MOVED_FROM, 8, "a.txt"), WatchRecord(root, IN_MODIFY, 0, "c.txt"), WatchRecord(root, IN_MOVED_TO, 8, "b.txt")},
         {{EVENT_FILECHANGE, base + "/c.txt", 0}, {EVENT_FILERENAME, b + a, blen}}},
        {"first half alone", {WatchRecord(root, IN_MOVED_FROM, 9, "a.txt")}, {{EVENT_FILEDELETE, a, 0}}},
        {"second half alone", {WatchRecord(root, IN_MOVED_TO, 10, "b.txt")}, {{EVENT_FILECREATE, b, 0}}},
        {"halves out of order",
         {WatchRecord(root, IN_MOVED_TO, 11, "b.txt"), WatchRecord(root, IN_MOVED_FROM, 11, "a.txt")},
         {{EVENT_FILECREATE, b, 0}, {EVENT_FILEDELETE, a, 0}}},
        {"halves with other cookies",
         {WatchRecord(root, IN_MOVED_FROM, 12, "a.txt"), WatchRecord(root, IN_MOVED_TO, 13, "b.txt")},
         {{EVENT_FILEDELETE, a, 0}, {EVENT_FILECREATE, b, 0}}},
        {"repeats", {WatchRecord(root, IN_MODIFY, 0, "a.txt"), WatchRecord(root, IN_MODIFY, 0, "a.txt")}, {{EVENT_FILECHANGE, a, 0}}},
        {"repeats apart",
         {WatchRecord(root, IN_MODIFY, 0, "a.txt"), WatchRecord(root, IN_MODIFY, 0, "b.txt"), WatchRecord(root, IN_MODIFY, 0, "a.txt")},
         {{EVENT_FILECHANGE, a, 0}, {EVENT_FILECHANGE, b, 0}, {EVENT_FILECHANGE, a, 0}}},
        {"overflow", {WatchRecord(root, IN_CREATE, 0, "a.txt"), WatchRecord(-1, IN_Q_OVERFLOW)}, {}},
        {"truncated", {WatchRecord(root, IN_CREATE, 0, "a.txt"), truncated}, {}},
        {"climbing name", {WatchRecord(root, IN_CREATE | IN_ISDIR, 0, "..")}, {}},
        {"name with a separator", {WatchRecord(root, IN_CREATE, 0, "x/y")}, {}},
        {"another watch", {WatchRecord(root + 1000, IN_CREATE, 0, "a.txt")}, {}},
        {"no name", {WatchRecord(root, IN_CREATE)}, {}},
    };
    for (const auto& c : cases)
    {
        std::string bytes;
        // All records of a case go into a single Deliver call, since one call is one batch and
        // pairing and merging are judged within it.
        for (const auto& r : c.records) bytes += r;
        Core::FileWatchSystem::Get().Deliver(bytes.data(), bytes.size());
        // For an overflow or a cut record the whole batch counts as lost, so even the valid
        // creation before it is expected to give nothing.
        EXPECT_EQ(Queued(w), c.expected) << c.name;
        EXPECT_TRUE(w->IsRunning()) << c.name;
        // Still just the root: a folder record named ".." must not lead to a watch outside the
        // watched folder.
        EXPECT_EQ(w->GetFolders().size(), 1u) << c.name;
    }
    // The same change in two batches is two events.
    const std::string change = WatchRecord(root, IN_MODIFY, 0, "a.txt");
    Core::FileWatchSystem::Get().Deliver(change.data(), change.size());
    Core::FileWatchSystem::Get().Deliver(change.data(), change.size());
    EXPECT_EQ(Queued(w).size(), 2u);
    // The watched folder itself going away stops the watcher.
    const std::string gone = WatchRecord(root, IN_DELETE_SELF) + WatchRecord(root, IN_IGNORED);
    Core::FileWatchSystem::Get().Deliver(gone.data(), gone.size());
    // The watcher ends without an event, so a program learns of it only through IsRunning.
    EXPECT_TRUE(Queued(w).empty());
    EXPECT_FALSE(w->IsRunning());
}

// More changes than the system's queue holds: the batch is lost, nothing reports it, and the
// watcher goes on, with a watch on the folder made meanwhile.
TEST_F(Watcher, AnOverflowLosesTheBatchAndTheWatcherGoesOn)
{
    std::ifstream limitfile("/proc/sys/fs/inotify/max_queued_events");
    long limit = 0;
    limitfile >> limit;
    // An unreadable file leaves limit at 0, and a very large limit would need too many writes, so
    // the test is skipped in both cases.
    if (limit <= 0 || limit > 200000) GTEST_SKIP() << "queue limit " << limit;
    auto w = CreateFileSystemWatcher(WString(base));
    ASSERT_TRUE(w);
    // No events are taken between here and the end of the writes, so the records pile up in the
    // system's queue and the one for this folder is lost with the rest.
    std::filesystem::create_directory(root / "made-meanwhile");
    {
        // Two files in turn, so that no two records are alike (the system merges those).
        const int fa = ::open((root / "a.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const int fb = ::open((root / "b.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fa, 0);
        ASSERT_GE(fb, 0);
        // Even turns write to a.bin and odd ones to b.bin. With a limit of 16384 this makes 17384
        // writes, which is more than the queue takes.
        for (long i = 0; i < limit + 1000; ++i) ASSERT_EQ(::write(i % 2 ? fb : fa, "x", 1), 1);
        ::close(fa);
        ::close(fb);
    }
    Put("after.txt");
    std::vector<Seen> seen;
    // The stop condition is never true, so this listens for the full 300 milliseconds; that is how
    // the absence of events is shown.
    TakeEvents(
        [&](const Event& e) {
            if (e.source.get() == w.get()) seen.push_back(Seen{e.id, e.text.ToUtf8String(), e.data});
            return false;
        },
        [](const std::vector<Event>&) { return false; }, 300);
    EXPECT_TRUE(seen.empty()) << seen.size() << " events, the first " << seen[0];
    EXPECT_TRUE(w->IsRunning());
    // The root and made-meanwhile, whose creation record was lost: the watcher has to look through
    // the folder again to find it.
    EXPECT_EQ(w->GetFolders().size(), 2u);
    Put("made-meanwhile/seen.txt");
    Until(w, EVENT_FILECREATE, "made-meanwhile/seen.txt");
}

TEST_F(Watcher, ScriptsCreateWatchersAndListenToThem)
{
    lua_State* L = GetLuaState();
    // Passed as a global, so the path needs no quoting inside the script text.
    lua_pushstring(L, base.c_str());
    lua_setglobal(L, "__base");
    // The note set on w is read back through e.source, which shows that the event hands the script
    // the same object and not a new wrapper. The second watcher is never stored, so it is garbage
    // at once.
    EXPECT_EQ(Testing::LuaRun(L, R"(
        assert(CreateFileSystemWatcher(__base .. '/missing') == nil)
        assert(CreateFileSystemWatcher(__base, false) ~= nil)
        local w = CreateFileSystemWatcher(__base)
        assert(type(w) == 'userdata' and type(FileSystemWatcherClass) == 'table' and w.Stop == nil)
        w.note = 'mine'
        local seen
        ListenEvent(EVENT_FILECREATE, w, function(e)
            assert(e.source == w and e.source.note == 'mine')
            seen = e.text
        end)
        local f = io.open(__base .. '/lua.txt', 'w') f:write('x') f:close()
        local deadline = Millisecs() + 5000
        while not seen and Millisecs() < deadline do WaitEvent() end
        assert(seen == __base .. '/lua.txt', tostring(seen))
        assert(EVENT_FILECREATE == 40 and EVENT_FILEDELETE == 41 and EVENT_FILECHANGE == 43)
    )"), "");
    // The script's locals are gone, and a full collection frees unreferenced userdata now instead
    // of at some later point in another test.
    lua_gc(L, LUA_GCCOLLECT, 0);
}

// A new folder's entries made before its watch are found by a scan and reported as created;
// the system's own record of one of them, coming late, is not reported again.
TEST_F(Watcher, EntriesFoundInANewFolderAreReportedOnce)
{
    auto w = CreateFileSystemWatcher(WString(base));
    ASSERT_TRUE(w);
    // Nothing is awaited between these steps, so all entries exist before the watcher handles the
    // first record and can add a watch for "new".
    std::filesystem::create_directories(root / "new" / "deeper");
    Put("new/f.txt");
    Put("new/deeper/g.txt");
    Put("marker.txt");
    auto seen = Until(w, EVENT_FILECREATE, "marker.txt");
    // The order is checked too: the entries directly in "new" come before those in "deeper", and
    // the marker, known from the system's own record, comes last.
    const std::vector<Seen> expected = {{EVENT_FILECREATE, base + "/new", 0},
                                        {EVENT_FILECREATE, base + "/new/deeper", 0},
                                        {EVENT_FILECREATE, base + "/new/f.txt", 0},
                                        {EVENT_FILECREATE, base + "/new/deeper/g.txt", 0},
                                        {EVENT_FILECREATE, base + "/marker.txt", 0}};
    // Until also collects the change events of the written files, which do not matter here.
    std::vector<Seen> creates;
    for (const auto& s : seen)
        if (s.id == EVENT_FILECREATE) creates.push_back(s);
    EXPECT_EQ(creates, expected);
    FlushEvents();
    int sub = -1, deeper = -1;
    for (const auto& [watch, relative] : w->GetFolders())
    {
        // The records made by hand below need the watch numbers of the two subfolders.
        if (relative == "new") sub = watch;
        if (relative == "new/deeper") deeper = watch;
    }
    ASSERT_GE(sub, 0);
    ASSERT_GE(deeper, 0);
    auto deliver = [](const std::string& bytes) { Core::FileWatchSystem::Get().Deliver(bytes.data(), bytes.size()); };
    // The late record of f.txt is dropped; g.txt deleted and made again is new.
    deliver(WatchRecord(sub, IN_CREATE, 0, "f.txt") + WatchRecord(deeper, IN_DELETE, 0, "g.txt") +
            WatchRecord(deeper, IN_CREATE, 0, "g.txt"));
    // The delete ends the suppression for g.txt, so its new creation is reported, while f.txt,
    // already reported by the scan, is missing from the list.
    EXPECT_EQ(Queued(w), (std::vector<Seen>{{EVENT_FILEDELETE, base + "/new/deeper/g.txt", 0},
                                            {EVENT_FILECREATE, base + "/new/deeper/g.txt", 0}}));
    // A batch later the scan is forgotten.
    deliver(WatchRecord(sub, IN_CREATE, 0, "f.txt"));
    // The same record that was dropped a moment ago now counts. Remembering the scan any longer
    // would hide a file that really was made again.
    EXPECT_EQ(Queued(w), (std::vector<Seen>{{EVENT_FILECREATE, base + "/new/f.txt", 0}}));
}
