// The parser of watch records: every length checked before use.
#include <cstring>
#include <string>
#include <sys/inotify.h>
#include <vector>

#include "Platform/FileWatch.h"
#include "WatchRecords.h"

using namespace Korvelund::Platform;
using KorvelundTest::WatchRecord;

namespace
{
    // Owns a copy of one record's fields, so that whole lists can be compared with == after the
    // records themselves are gone.
    struct Parsed
    {
        int watch;
        std::uint32_t flags;
        std::uint32_t cookie;
        std::string name;
        bool operator==(const Parsed&) const = default;
    };
    std::ostream& operator<<(std::ostream& os, const Parsed& p)
    {
        return os << p.watch << "/" << p.flags << "/" << p.cookie << "/" << p.name;
    }

    std::vector<Parsed> Parse(const std::string& bytes)
    {
        std::vector<FileWatchRecord> records;
        FileWatchParse(bytes.data(), bytes.size(), records);
        std::vector<Parsed> out;
        for (const auto& r : records) out.push_back(Parsed{r.watch, r.flags, r.cookie, r.name});
        return out;
    }

    // The same record stands for a full kernel queue and for bytes that cannot be parsed: in both
    // cases events may have been missed and no watch can be named.
    const Parsed Lost{-1, FileWatchOverflow, 0, ""};
}

TEST(FileWatchParse, RecordsAndTheirLengths)
{
    const std::string good = WatchRecord(3, IN_CREATE, 0, "a.txt");
    std::string longer = WatchRecord(4, IN_MODIFY, 0, "name", 64); // zero padding beyond the name
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<Parsed> expected;
    };
    // A bad record ends the parse: those before it are kept, one Lost follows and the rest is
    // dropped. 15 bytes is one short of the 16-byte inotify header. A length of 0xffffffff could
    // wrap if added to an offset in 32 bits, so it must be measured against the bytes that remain.
    // ".", ".." and names with a slash are refused because, joined to a folder's path, they would
    // not name an entry directly in it.
    const Case cases[] = {
        {"empty", "", {}},
        {"one", good, {{3, FileWatchCreated, 0, "a.txt"}}},
        {"two",
         WatchRecord(1, IN_MOVED_FROM | IN_ISDIR, 5, "d") + WatchRecord(1, IN_MOVED_TO | IN_ISDIR, 5, "e"),
         {{1, FileWatchMovedFrom | FileWatchFolder, 5, "d"}, {1, FileWatchMovedTo | FileWatchFolder, 5, "e"}}},
        {"padding", longer, {{4, FileWatchModified, 0, "name"}}},
        {"self", WatchRecord(2, IN_DELETE_SELF) + WatchRecord(2, IN_IGNORED), {{2, FileWatchSelfGone, 0, ""}, {2, FileWatchEnded, 0, ""}}},
        {"overflow", WatchRecord(-1, IN_Q_OVERFLOW), {Lost}},
        {"delete", WatchRecord(3, IN_DELETE, 0, "x"), {{3, FileWatchDeleted, 0, "x"}}},
        {"unmount", WatchRecord(3, IN_UNMOUNT), {{3, FileWatchEnded, 0, ""}}},
        {"short header", good + std::string(15, '\0'), {{3, FileWatchCreated, 0, "a.txt"}, Lost}},
        {"name past the end", good.substr(0, good.size() - 1), {Lost}},
        {"length past the end", WatchRecord(3, IN_CREATE, 0, "a", 0xffffffffu), {Lost}},
        {"name that climbs", WatchRecord(3, IN_CREATE | IN_ISDIR, 0, ".."), {Lost}},
        {"dot", WatchRecord(3, IN_CREATE, 0, "."), {Lost}},
        {"separator", WatchRecord(3, IN_CREATE, 0, "a/b"), {Lost}},
        {"no name where one is needed", WatchRecord(3, IN_CREATE), {Lost}},
        {"stops at the bad one", good + WatchRecord(3, IN_CREATE, 0, "..") + good, {{3, FileWatchCreated, 0, "a.txt"}, Lost}},
    };
    for (const auto& c : cases) EXPECT_EQ(Parse(c.bytes), c.expected) << c.name;
}

TEST(FileWatchParse, UnalignedBuffersParseToo)
{
    // One byte in front moves the record off its usual 4-byte alignment, so the parser cannot rely
    // on reading the fields through a cast pointer and has to copy them out.
    const std::string bytes = " " + WatchRecord(7, IN_CREATE, 0, "u");
    std::vector<FileWatchRecord> records;
    FileWatchParse(bytes.data() + 1, bytes.size() - 1, records);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].watch, 7);
    EXPECT_EQ(records[0].name, "u");
}
