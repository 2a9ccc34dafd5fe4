// Zip packages: the entry tree, reading, writing, passwords, comments and Close.
#include "ErrorSupport.h"
#include "LuaTestSupport.h"
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "Core/Buffer.h"
#include "Engine/GameEngine.h"
#include "Files/BufferStream.h"
#include "Files/FileSystem.h"
#include "Files/Package.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Files/StreamBuffer.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
namespace fs = std::filesystem;

namespace
{
    // One entry for MakeZip, which adds them in the order given. That order can matter: in
    // mixed.zip the file "b" stands ahead of "b/x.txt" and so keeps the name.
    struct Entry
    {
        std::string name;    // ending in "/" makes a folder entry
        std::string content;
    };

    // Writes a zip with raw libzip.
    void MakeZip(const fs::path& path, const std::vector<Entry>& entries)
    {
        int error = 0;
        // ZIP_TRUNCATE starts from an empty archive even if the path already exists.
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(z, nullptr);
        for (const auto& e : entries)
        {
            if (!e.name.empty() && e.name.back() == '/')
                ASSERT_GE(zip_dir_add(z, e.name.substr(0, e.name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8), 0);
            else
            {
                // The source only points at the bytes in the entry; they are read in zip_close, so
                // the entries must live until then.
                zip_source_t* s = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
                ASSERT_GE(zip_file_add(z, e.name.c_str(), s, ZIP_FL_ENC_UTF_8), 0) << e.name;
            }
        }
        // The file is written here, which makes this the place where a bad source or path shows
        // up.
        ASSERT_EQ(zip_close(z), 0);
    }

    // Gives "<null>" for a missing stream, which keeps it apart from an empty entry. It reads as
    // many bytes as the whole stream has, so the stream should still be at its start.
    std::string ReadAll(const std::shared_ptr<Stream>& s)
    {
        if (!s) return "<null>";
        std::string out(s->GetSize(), '\0');
        if (!out.empty()) s->Read(out.data(), out.size());
        return out;
    }

    // A file that cannot be opened gives an empty string, not an error.
    std::string FileBytes(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    void WriteBytes(const fs::path& p, const std::string& bytes)
    {
        std::ofstream out(p, std::ios::binary);
        out << bytes;
    }

    std::shared_ptr<Buffer> BufferOf(const std::string& text)
    {
        auto b = CreateBuffer(text.size());
        // An empty text skips the copy, since a buffer of size zero need not have a block to copy
        // into.
        if (!text.empty()) std::memcpy(b->Data(), text.data(), text.size());
        return b;
    }

    // The result is the raw status of system, so callers only compare it with zero. Output is
    // thrown away to keep the test log readable.
    int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

    // Each test gets a new folder of its own, so archives of the same name in different tests do
    // not meet on disk or under one cached path.
    class PackageTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Core::GameEngine::Get();
            // mkdtemp writes the chosen name over the X's, so it needs a writable array and not a
            // string literal.
            char pattern[] = "/tmp/packagetestXXXXXX";
            dir = fs::path(mkdtemp(pattern));
        }
        void TearDown() override
        {
            std::error_code ec;
            // The overload with an error code does not throw, so a failed cleanup cannot end
            // TearDown with an exception.
            fs::remove_all(dir, ec);
        }
        WString W(const fs::path& p) const { return WString(p.string()); }

        // Loads quietly so that tests do not depend on the loading line.
        std::shared_ptr<Package> Load(const fs::path& p) { return LoadPackage(W(p), LOAD_QUIET); }

        fs::path dir;
    };
}

TEST_F(PackageTest, FolderEntriesAreFoundWithoutRegardToCase)
{
    MakeZip(dir / "data.zip", {{"A/", ""}, {"A/B.txt", "hello"}});
    auto p = Load(dir / "data.zip");
    ASSERT_TRUE(p);
    struct Case
    {
        const char16_t* path;
        int type;
    };
    // Slash, backslash and the yen sign all separate folders, and a separator at the end is
    // ignored even after a file name.
    const Case cases[] = {{u"a", 2},         {u"A/", 2},          {u"a/b.TXT", 1}, {u"A\\B.txt", 1},
                          {u"A\u00A5b.txt", 1}, {u"a/b.txt/", 1}, {u"A/C.txt", 0}, {u"B.txt", 0}};
    for (const auto& c : cases) EXPECT_EQ(p->FileType(c.path), c.type) << WString(c.path).ToUtf8String();
    for (const char16_t* folder : {u"a/", u"A"})
        EXPECT_EQ(p->LoadDir(folder), std::vector<WString>{WString(u"B.txt")});
    // The empty path is the root of the archive.
    EXPECT_EQ(p->LoadDir(u""), std::vector<WString>{WString(u"A")});
    // A file has nothing to list, and a folder has size 0; neither is an error.
    EXPECT_TRUE(p->LoadDir(u"a/b.txt").empty());
    EXPECT_EQ(p->FileSize(u"a/B.TXT"), 5u);
    EXPECT_EQ(p->FileSize(u"a"), 0u);
    EXPECT_GT(p->FileTime(u"a/b.txt"), 0);
    EXPECT_EQ(p->FileTime(u"nothing"), 0);
}

TEST_F(PackageTest, NamesDifferingOnlyInCaseAreFoundBySpellingFirst)
{
    // Three spellings of one folder, each holding one file, next to two root files that differ in
    // a single letter's case.
    MakeZip(dir / "case.zip", {{"Data.txt", "upper"}, {"data.txt", "lower"}, {"Dir/One.txt", "1"},
                               {"DIR/two.txt", "22"}, {"dir/one.TXT", "333"}});
    auto p = Load(dir / "case.zip");
    ASSERT_TRUE(p);
    // Both files are listed; folders of such names are one folder, named by the first in code
    // unit order ("DIR/...").
    EXPECT_EQ(p->LoadDir(u""), (std::vector<WString>{WString(u"Data.txt"), WString(u"data.txt"), WString(u"DIR")}));
    EXPECT_EQ(p->LoadDir(u"dir"),
              (std::vector<WString>{WString(u"One.txt"), WString(u"one.TXT"), WString(u"two.txt")}));
    struct Case
    {
        const char16_t* path;
        std::string content; // the first in code unit order answers a spelling of no entry
    };
    // An exact spelling wins: "DIR/one.TXT" gives "333" although that entry was stored under
    // "dir/". "DIR/ONE.TXT" is spelled like no entry, so "One.txt" answers with "1", since "O"
    // comes before "o".
    const Case cases[] = {{u"data.txt", "lower"},   {u"Data.txt", "upper"},    {u"DATA.TXT", "upper"},
                          {u"dAtA.txt", "upper"},   {u"DIR/one.TXT", "333"},   {u"dir/one.TXT", "333"},
                          {u"Dir\\one.TXT", "333"}, {u"dir/One.txt", "1"},     {u"DIR/ONE.TXT", "1"},
                          {u"dir/one.txt", "1"},    {u"Dir/two.txt", "22"},    {u"DIR/TWO.TXT", "22"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(WString(c.path).ToUtf8String());
        EXPECT_EQ(ReadAll(p->ReadFile(c.path)), c.content);
        EXPECT_EQ(p->FileSize(c.path), c.content.size());
        EXPECT_EQ(p->FileType(c.path), 1);
    }
    // Extraction picks the entry by the same rule as reading.
    EXPECT_TRUE(p->ExtractFile(u"data.txt", W(dir / "out.txt")));
    EXPECT_EQ(FileBytes(dir / "out.txt"), "lower");
}

TEST_F(PackageTest, FilesAndFoldersOfOneNameInTwoSpellingsAreBothListed)
{
    // No entry stands for the folder "A" itself; it exists only because "A/inner.txt" needs it.
    MakeZip(dir / "mixed.zip", {{"A/inner.txt", "in"}, {"a", "file"}, {"b", "first"}, {"b/x.txt", "x"}});
    auto p = Load(dir / "mixed.zip");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->LoadDir(u""), (std::vector<WString>{WString(u"A"), WString(u"a"), WString(u"b")}));
    EXPECT_EQ(p->FileType(u"A"), 2);
    EXPECT_EQ(p->FileType(u"a"), 1);
    EXPECT_EQ(ReadAll(p->ReadFile(u"a")), "file");
    // The file "a" matches the first part exactly but has no children, so the lookup has to go on
    // to the folder "A".
    EXPECT_EQ(ReadAll(p->ReadFile(u"a/INNER.txt")), "in");
    // One spelling is one node: the file "b" came first and keeps the name.
    EXPECT_EQ(p->FileType(u"b"), 1);
    EXPECT_EQ(ReadAll(p->ReadFile(u"b")), "first");
}

TEST_F(PackageTest, AnEntryReadsAsAStreamBesideTheArchive)
{
    MakeZip(dir / "data.zip", {{"Sub/Text.txt", "some text"}, {"empty.bin", ""}});
    auto p = Load(dir / "data.zip");
    ASSERT_TRUE(p);
    auto s = p->ReadFile(u"sub\\text.txt");
    ASSERT_TRUE(s);
    EXPECT_EQ(ReadAll(s), "some text");
    // The path is made of the archive's folder and the name as asked for, with its letter case
    // kept and its separators turned into slashes. origin names the archive itself.
    EXPECT_EQ(s->path, W(dir / "sub/text.txt"));
    EXPECT_EQ(s->origin, W(dir / "data.zip"));
    EXPECT_EQ(s->GetPackage(), p);
    auto empty = p->ReadFile(u"empty.bin");
    ASSERT_TRUE(empty);
    // An empty entry is a stream of size zero, while a folder or a missing name gives null.
    EXPECT_EQ(empty->GetSize(), 0u);
    EXPECT_EQ(p->ReadFile(u"sub"), nullptr);
    EXPECT_EQ(p->ReadFile(u"missing.txt"), nullptr);
}

TEST_F(PackageTest, LoadingGoesThroughTheCacheAndTheLoadedList)
{
    MakeZip(dir / "once.zip", {{"x.txt", "x"}});
    ::testing::internal::CaptureStdout();
    auto first = LoadPackage(W(dir / "once.zip"));
    // An extra ".", another letter case and backslashes must all lead to the same cached package.
    auto second = LoadPackage(W(dir / "." / "ONCE.zip").Replace(u"/", u"\\"));
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    // A single line for two calls shows that the second was answered from the cache.
    EXPECT_EQ(out, "Loading package \"" + (dir / "once.zip").string() + "\"\n");
    EXPECT_EQ(FindCachedAsset(W(dir / "once.zip")), first);
    EXPECT_EQ(first->path, W(dir / "once.zip"));
    EXPECT_GT(first->time, 0);

    {
        // The list holds owning pointers. It lives in a block of its own so that it is gone before
        // the resets below; otherwise the package would stay loaded.
        auto listed = Core::GameEngine::Get()->GetPackages();
        EXPECT_NE(std::find(listed.begin(), listed.end(), first), listed.end());
    }
    // Kept only to compare addresses after the package is gone; it must not be dereferenced.
    Package* raw = first.get();
    ::testing::internal::CaptureStdout();
    first.reset();
    // This drops the last reference, and with it the package is unloaded and its line printed.
    second.reset();
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Unloading package \"" + (dir / "once.zip").string() + "\"\n");
    for (const auto& alive : Core::GameEngine::Get()->GetPackages()) EXPECT_NE(alive.get(), raw);
    EXPECT_EQ(FindCachedAsset(W(dir / "once.zip")), nullptr);
}

TEST_F(PackageTest, PackagesLoadedAndDroppedDoNotPileUpInTheLoadedList)
{
    MakeZip(dir / "again.zip", {{"x.txt", "x"}});
    auto* engine = Core::GameEngine::Get();
    ::testing::internal::CaptureStdout();
    // Each result is a temporary, so the package is unloaded again before the next round.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Load(dir / "again.zip"));
    auto kept = Load(dir / "again.zip");
    ::testing::internal::GetCapturedStdout();
    std::size_t expired = 0;
    // The engine's own list holds weak pointers. Without pruning, the twenty dropped packages
    // would be counted here.
    for (const auto& weak : engine->packages) expired += weak.expired();
    EXPECT_EQ(expired, 0u);
    auto listed = engine->GetPackages();
    EXPECT_NE(std::find(listed.begin(), listed.end(), kept), listed.end());
}

TEST_F(PackageTest, InputThatIsNoZipArchiveFailsQuietlyOrWithItsLine)
{
    // The signature alone is no archive: fewer than five bytes.
    WriteBytes(dir / "sig.zip", std::string("PK\x03\x04", 4));
    WriteBytes(dir / "text.zip", "just some text, no archive");
    // The signature is right and only what follows is nonsense, so looking at the first four bytes
    // would not be enough to turn it down.
    std::string header = std::string("PK\x03\x04", 4) + std::string(40, '\xff');
    WriteBytes(dir / "broken.zip", header);
    // The last name was not written at all: a missing file is reported the same way as a bad one,
    // and LOAD_QUIET silences both.
    for (const char* name : {"sig.zip", "text.zip", "broken.zip", "absent.zip"})
    {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(LoadPackage(W(dir / name)), nullptr) << name;
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Error: Failed to load package \""), std::string::npos) << name << ": " << out;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(LoadPackage(W(dir / name), LOAD_QUIET), nullptr) << name;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << name;
    }
}

TEST_F(PackageTest, DamagedEntriesReadAsNothing)
{
    const std::string content(4000, 'k');
    MakeZip(dir / "good.zip", {{"a.txt", content}, {"b.txt", "bee"}});
    std::string bytes = FileBytes(dir / "good.zip");

    // Flip bytes inside the first entry's compressed data (after its 30-byte header and name).
    std::string crc = bytes;
    // The header and the name "a.txt" take 30 + 5 = 35 bytes, so changing offsets 40 to 47 leaves
    // both whole.
    for (int i = 0; i < 8; ++i) crc[40 + i] ^= 0x55;
    WriteBytes(dir / "crc.zip", crc);
    // Truncated in the middle of the data: the central directory is gone.
    WriteBytes(dir / "cut.zip", bytes.substr(0, bytes.size() / 2));

    auto damaged = Load(dir / "crc.zip");
    ASSERT_TRUE(damaged);
    // The directory at the end of the archive is intact, so the archive loads and only the damaged
    // entry is lost.
    EXPECT_EQ(damaged->ReadFile(u"a.txt"), nullptr);
    EXPECT_EQ(ReadAll(damaged->ReadFile(u"b.txt")), "bee");
    EXPECT_EQ(Load(dir / "cut.zip"), nullptr);
}

TEST_F(PackageTest, ForgedSizesNeverGiveGarbage)
{
    MakeZip(dir / "good.zip", {{"a.txt", "twelve bytes"}});
    std::string bytes = FileBytes(dir / "good.zip");
    // The central directory's uncompressed size of the entry (offset 24 in its record).
    std::size_t central = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    struct Case
    {
        const char* name;
        std::uint32_t size;
    };
    // The entry really has 12 bytes; the forged sizes lie above it, far above it and below it.
    for (const Case c : {Case{"bigger.zip", 1000}, Case{"huge.zip", 0xFFFFFFF0u}, Case{"smaller.zip", 3}})
    {
        std::string forged = bytes;
        // Zip numbers are little-endian: 1000 is 0x3E8 and is written as E8 03 00 00.
        for (int i = 0; i < 4; ++i) forged[central + 24 + i] = static_cast<char>(c.size >> (8 * i));
        WriteBytes(dir / c.name, forged);
        auto p = Load(dir / c.name);
        if (!p) continue; // refusing the archive is as good
        // Neither a shortened nor a padded result will do: a size that does not fit the data must
        // give no stream at all.
        EXPECT_EQ(p->ReadFile(u"a.txt"), nullptr) << c.name;
    }
}

TEST_F(PackageTest, EveryDamagedByteIsSurvived)
{
    MakeZip(dir / "good.zip", {{"Dir/", ""}, {"Dir/a.txt", std::string(300, 'a')}, {"b.txt", "bee"}});
    const std::string bytes = FileBytes(dir / "good.zip");
    // One byte at a time is changed, from the first to the last. The mask is not zero, so the byte
    // really differs each time.
    for (std::size_t at = 0; at < bytes.size(); ++at)
    {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0xA5);
        WriteBytes(dir / "damaged.zip", damaged);
        auto p = Load(dir / "damaged.zip");
        // Refusing the archive is a valid outcome. What does load has to be listed and read
        // without a crash, and a stream must be as long as FileSize says.
        if (!p) continue;
        for (const auto& folder : {WString(), WString(u"dir")})
            for (const auto& name : p->LoadDir(folder))
            {
                // Names from the root carry no folder, so they must not get a leading slash.
                WString entry = folder.empty() ? name : folder + u"/" + name;
                if (auto s = p->ReadFile(entry))
                {
                    EXPECT_EQ(s->GetSize(), p->FileSize(entry)) << at;
                }
            }
    }
}

TEST_F(PackageTest, StoredNamesWithBackslashesOrYenSignsAreFolders)
{
    // Stored separators read as lookups read them: every listed name can be found again.
    MakeZip(dir / "win.zip", {{"ok\\back.txt", "b"}, {"yen\u00a5file.txt", "y"}, {"dir\\", ""}, {"..\u00a5up.txt", "u"}});
    auto p = Load(dir / "win.zip");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->LoadDir(u""), (std::vector<WString>{WString(u"dir"), WString(u"ok"), WString(u"yen")}));
    EXPECT_EQ(p->LoadDir(u"ok"), std::vector<WString>{WString(u"back.txt")});
    // MakeZip stored this as an ordinary empty entry, because the name does not end in "/". The
    // backslash at its end is what makes it a folder.
    EXPECT_EQ(p->FileType(u"dir"), 2);
    EXPECT_EQ(p->FileType(u"ok/back.txt"), 1);
    EXPECT_EQ(p->FileType(u"yen/file.txt"), 1);
    // The stored name reads as "../up.txt" once the yen sign counts as a separator, so it is left
    // out here and in the listing above.
    EXPECT_EQ(p->FileType(u"up.txt"), 0);
    auto stream = p->ReadFile(u"OK\\BACK.TXT");
    ASSERT_TRUE(stream);
    EXPECT_EQ(std::string(stream->ReadLine()), "b");
}

TEST_F(PackageTest, EntriesCannotReachOutsideTheArchive)
{
    MakeZip(dir / "evil.zip", {{"../evil.txt", "1"}, {"/abs.txt", "2"}, {"a/../../up.txt", "3"},
                               {"ok/../../x.txt", "4"}, {"./fine.txt", "6"}});
    auto p = Load(dir / "evil.zip");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->LoadDir(u""), std::vector<WString>{WString(u"fine.txt")});
    // The folders "a" and "ok" are missing as well: an entry that climbs out leaves no part of its
    // path in the tree.
    for (const char16_t* name : {u"../evil.txt", u"..", u"abs.txt", u"/abs.txt", u"a", u"up.txt", u"ok"})
    {
        EXPECT_EQ(p->FileType(name), 0) << WString(name).ToUtf8String();
        EXPECT_EQ(p->ReadFile(name), nullptr) << WString(name).ToUtf8String();
        EXPECT_FALSE(p->ExtractFile(name, W(dir / "out.txt"))) << WString(name).ToUtf8String();
    }
    // A refused extraction must not leave even an empty target file.
    EXPECT_FALSE(fs::exists(dir / "out.txt"));
    EXPECT_FALSE(fs::exists(dir.parent_path() / "evil.txt"));
    EXPECT_TRUE(p->ExtractFile(u"fine.txt", W(dir / "out.txt")));
    EXPECT_EQ(FileBytes(dir / "out.txt"), "6");
    // Nor are they listed by index; the indexes of the others stay those of the archive.
    ASSERT_EQ(p->CountFiles(), 5);
    std::vector<WString> names;
    for (int i = 0; i < p->CountFiles(); ++i) names.push_back(p->GetFileName(i));
    // An entry that was turned down keeps its index but has an empty name. The last one shows its
    // stored name with "./", although the tree lists it without.
    EXPECT_EQ(names, (std::vector<WString>{WString(), WString(), WString(), WString(), WString(u"./fine.txt")}));
}

TEST_F(PackageTest, AddFileTakesOnlyRelativeFileNames)
{
    auto p = CreatePackage(W(dir / "new.zip"));
    ASSERT_TRUE(p);
    WriteBytes(dir / "source.txt", "s");
    // Covers empty names, "." and ".." as a part, empty parts, and separators at the start or end,
    // with all three kinds of separator. "a/../x" is refused too, although it would stay inside
    // the archive.
    const char16_t* refused[] = {u"",       u".",         u"..",      u"/",      u"./",      u"a/",
                                 u"a\\",    u"a/.",       u"./a",     u"a/./b",  u"a//b",    u"/x.txt",
                                 u"../x.txt", u"a/../x",  u"a\\..\\..\\x.txt", u"\\x", u"a\u00A5", u"..\u00A5x"};
    for (const char16_t* name : refused)
    {
        SCOPED_TRACE(WString(name).ToUtf8String());
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(p->AddFile(name, BufferOf("x"), -1), -1);
        // The source file exists, so only the entry name can be the reason for the refusal.
        EXPECT_EQ(p->AddFile(name, W(dir / "source.txt"), -1), -1);
        std::string out = ::testing::internal::GetCapturedStdout();
        // rfind with position 0 looks only at the start, so this asks whether the output begins
        // with the line.
        EXPECT_EQ(out.rfind("Error: Invalid package entry name", 0), 0u) << out;
    }
    EXPECT_EQ(p->CountFiles(), 0);
    ::testing::internal::CaptureStdout();
    // A zip record stores the length of a name in 16 bits, so 70000 bytes cannot be represented.
    EXPECT_EQ(p->AddFile(WString(std::string(70000, 'n')), BufferOf("x"), -1), -1);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("longer than 65,535 bytes"), std::string::npos) << out.substr(0, 300);
    EXPECT_LT(out.size(), 400u); // the name is shortened in the line

    struct Case
    {
        const char16_t* name;
        const char16_t* stored;
    };
    // Dots are fine as part of a longer name, as in "..a" or ".hidden". Other separators are
    // stored as slashes.
    const Case accepted[] = {{u"a.txt", u"a.txt"},         {u"..a", u"..a"},
                             {u"a.", u"a."},               {u"sub\\b.txt", u"sub/b.txt"},
                             {u"sub\u00A5c.txt", u"sub/c.txt"}, {u"x/.hidden", u"x/.hidden"}};
    for (const auto& c : accepted)
    {
        int index = p->AddFile(c.name, BufferOf("y"), -1);
        ASSERT_GE(index, 0) << WString(c.name).ToUtf8String();
        EXPECT_EQ(p->GetFileName(index), WString(c.stored));
    }
    ASSERT_TRUE(p->Close());
    // Read back from disk, so the names are checked as they were written and not as the open
    // package remembers them.
    auto loaded = Load(dir / "new.zip");
    ASSERT_TRUE(loaded);
    for (const auto& c : accepted) EXPECT_EQ(ReadAll(loaded->ReadFile(c.stored)), "y") << WString(c.stored).ToUtf8String();
}

TEST_F(PackageTest, AddFileCopiesAnyKindOfBuffer)
{
    std::string bytes;
    // Byte i is i * 7 modulo 256. That runs through all 256 values before it repeats, so a window
    // read from a slightly wrong offset does not match.
    for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>(i * 7));
    WriteBytes(dir / "window.bin", bytes);
    auto file = ReadFile(W(dir / "window.bin"), false);
    ASSERT_TRUE(file);
    auto memory = CreateBufferStream(BufferOf(bytes));
    {
        auto p = CreatePackage(W(dir / "w.zip"));
        ASSERT_TRUE(p);
        // Windows of a file stream and of a memory stream: no memory block of their own.
        auto window = CreateStreamBuffer(file, 100, 3000);
        ASSERT_TRUE(window);
        // Without a block there is no pointer to copy from, so AddFile has to read the bytes
        // through the stream.
        ASSERT_EQ(window->Data(), nullptr);
        EXPECT_EQ(p->AddFile(u"file.bin", window, -1), 0);
        EXPECT_EQ(p->AddFile(u"memory.bin", CreateStreamBuffer(memory), 0), 1);
        // Moves the stream between AddFile and Close; the entry must still hold the window's
        // bytes.
        file->Seek(0);
        // A window whose stream is closed cannot be read: an error, and no entry.
        auto closed = CreateStreamBuffer(CreateBufferStream(BufferOf("gone")));
        closed->GetStream()->Close();
        // Unlike a bad name, which returns -1, this throws. The count below shows that no
        // half-made entry stays behind.
        EXPECT_THROW(p->AddFile(u"closed.bin", closed, -1), std::runtime_error);
        EXPECT_EQ(p->CountFiles(), 2);
        ASSERT_TRUE(p->Close());
    }
    auto p = Load(dir / "w.zip");
    ASSERT_TRUE(p);
    // The window began at 100 and was 3000 bytes long, so bytes 100 to 3099 are expected.
    EXPECT_EQ(ReadAll(p->ReadFile(u"file.bin")), bytes.substr(100, 3000));
    EXPECT_EQ(ReadAll(p->ReadFile(u"memory.bin")), bytes);
}

TEST_F(PackageTest, CreatePackageNeedsAZipPath)
{
    WriteBytes(dir / "keep.txt", "keep");
    // The extension is checked before the file is touched, so existing contents stay as they are.
    EXPECT_EQ(CreatePackage(W(dir / "keep.txt")), nullptr);
    EXPECT_EQ(FileBytes(dir / "keep.txt"), "keep");

    WriteBytes(dir / "old.ZIP", "old bytes");
    auto p = CreatePackage(W(dir / "old.ZIP"));
    // The extension is compared without regard to case.
    ASSERT_TRUE(p);
    EXPECT_EQ(FileBytes(dir / "old.ZIP"), "old bytes"); // until Close commits the new archive
    EXPECT_EQ(p->CountFiles(), 0);
    // A package still being built is not found in the cache.
    EXPECT_EQ(FindCachedAsset(W(dir / "old.ZIP")), nullptr);
    fs::create_directory(dir / "folder.zip");
    EXPECT_EQ(CreatePackage(W(dir / "folder.zip")), nullptr);
}

TEST_F(PackageTest, AnArchiveBeingReplacedStaysUntilCloseSucceeds)
{
    MakeZip(dir / "game.zip", {{"old.txt", "old"}});
    const std::string before = FileBytes(dir / "game.zip");
    WriteBytes(dir / "source.txt", "from disk");
    // Directory order is unspecified, hence the sort. Comparing the whole list also catches a
    // temporary file left beside the archive.
    auto onlyTheArchive = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names == std::vector<std::string>{"game.zip", "source.txt"};
    };
    {
        // Cancelled.
        auto p = CreatePackage(W(dir / "game.zip"));
        ASSERT_TRUE(p);
        // The index proves that the entry was accepted; even so, the old archive on disk must not
        // have changed yet.
        ASSERT_EQ(p->AddFile(u"new.txt", BufferOf(std::string(100000, 'n')), -1), 0);
        EXPECT_EQ(FileBytes(dir / "game.zip"), before);
        ::testing::internal::CaptureStdout();
        // The callback returns false, which cancels the writing.
        EXPECT_FALSE(p->Close([](float, std::shared_ptr<Object>) { return false; }));
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(FileBytes(dir / "game.zip"), before);
        EXPECT_TRUE(onlyTheArchive());
    }
    {
        // Failed: the source file of an entry is gone when the archive is written.
        auto p = CreatePackage(W(dir / "game.zip"));
        ASSERT_TRUE(p);
        WriteBytes(dir / "gone.txt", "soon gone");
        ASSERT_EQ(p->AddFile(u"gone.txt", W(dir / "gone.txt"), -1), 0);
        // AddFile with a path does not read the file yet, so its loss is noticed only when Close
        // writes the archive.
        fs::remove(dir / "gone.txt");
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(p->Close());
        EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("Error: ", 0), 0u);
        EXPECT_EQ(FileBytes(dir / "game.zip"), before);
        EXPECT_TRUE(onlyTheArchive());
    }
    {
        // Never closed.
        auto p = CreatePackage(W(dir / "game.zip"));
        ASSERT_TRUE(p);
        // The package goes out of scope without Close, and the pending entry goes with it.
        p->AddFile(u"new.txt", BufferOf("n"), -1);
    }
    EXPECT_EQ(FileBytes(dir / "game.zip"), before);
    EXPECT_TRUE(onlyTheArchive());
    {
        auto p = CreatePackage(W(dir / "game.zip"));
        ASSERT_TRUE(p);
        ASSERT_EQ(p->AddFile(u"new.txt", W(dir / "source.txt"), -1), 0);
        EXPECT_TRUE(p->Close());
    }
    EXPECT_TRUE(onlyTheArchive());
    auto p = Load(dir / "game.zip");
    ASSERT_TRUE(p);
    // The new archive takes the place of the old one and does not add to it: "old.txt" is gone.
    EXPECT_EQ(p->LoadDir(u""), std::vector<WString>{WString(u"new.txt")});
    EXPECT_EQ(ReadAll(p->ReadFile(u"new.txt")), "from disk");
}

TEST_F(PackageTest, AddFileChoosesCompressionAndReplacesByName)
{
    WriteBytes(dir / "source.txt", std::string(3000, 's'));
    {
        auto p = CreatePackage(W(dir / "out.zip"));
        ASSERT_TRUE(p);
        std::string text(3000, 'a');
        // The last argument is the compression: 0 stores the bytes, -1 takes the default. The
        // result is the entry's index.
        EXPECT_EQ(p->AddFile(u"stored.txt", BufferOf(text), 0), 0);
        EXPECT_EQ(p->AddFile(u"default.txt", BufferOf(text), -1), 1);
        EXPECT_EQ(p->AddFile(u"Dir\\fromdisk.txt", W(dir / "source.txt"), 9), 2);
        // A missing source file is noticed at once and uses up no index: the next entry gets 3.
        EXPECT_EQ(p->AddFile(u"x.txt", W(dir / "absent.txt"), 9), -1);
        auto replaced = BufferOf("first");
        EXPECT_EQ(p->AddFile(u"twice.txt", replaced, 5), 3);
        // The same name gives the same index, so the entry is replaced and the count stays at 4.
        EXPECT_EQ(p->AddFile(u"twice.txt", BufferOf("second"), 5), 3);
        replaced->Resize(1 << 20); // the archive keeps bytes of its own
        EXPECT_EQ(p->CountFiles(), 4);
        EXPECT_EQ(p->GetFileName(2), WString(u"Dir/fromdisk.txt"));
        // Indexes outside the range give an empty name.
        EXPECT_EQ(p->GetFileName(-1), WString());
        EXPECT_EQ(p->GetFileName(99), WString());
        ASSERT_TRUE(p->Close());
        // After Close the object no longer has an archive, so counts, types and reads all come
        // back empty. The file has to be loaded again.
        EXPECT_EQ(p->CountFiles(), 0);
        EXPECT_EQ(p->FileType(u"stored.txt"), 0);
        EXPECT_EQ(p->ReadFile(u"stored.txt"), nullptr);
    }
    int error = 0;
    // Opened with libzip directly, so the methods and the count do not depend on how Package reads
    // its own output.
    zip_t* z = zip_open((dir / "out.zip").c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(z, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat(z, "stored.txt", 0, &st), 0);
    EXPECT_EQ(st.comp_method, ZIP_CM_STORE);
    ASSERT_EQ(zip_stat(z, "default.txt", 0, &st), 0);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    EXPECT_EQ(zip_get_num_entries(z, 0), 4);
    // zip_discard closes the archive without writing anything.
    zip_discard(z);

    auto p = Load(dir / "out.zip");
    ASSERT_TRUE(p);
    EXPECT_EQ(ReadAll(p->ReadFile(u"twice.txt")), "second");
    EXPECT_EQ(ReadAll(p->ReadFile(u"dir/FROMDISK.txt")), std::string(3000, 's'));
    EXPECT_EQ(p->LoadDir(u""), (std::vector<WString>{WString(u"default.txt"), WString(u"Dir"), WString(u"stored.txt"),
                                                      WString(u"twice.txt")}));
}

TEST_F(PackageTest, ChangesWithoutCloseAreLost)
{
    MakeZip(dir / "keep.zip", {{"a.txt", "a"}});
    std::string before = FileBytes(dir / "keep.zip");
    {
        auto p = CreatePackage(W(dir / "fresh.zip"));
        ASSERT_TRUE(p);
        p->AddFile(u"x.txt", BufferOf("x"), -1);
    }
    // CreatePackage alone puts no file on disk; only a successful Close does.
    EXPECT_FALSE(fs::exists(dir / "fresh.zip"));
    {
        // A loaded archive is opened read-only: nothing can be deleted from it.
        auto p = Load(dir / "keep.zip");
        ASSERT_TRUE(p);
        EXPECT_FALSE(p->DeleteFile(u"A.TXT"));
        EXPECT_EQ(p->FileType(u"a.txt"), 1);
        EXPECT_FALSE(p->DeleteFile(u"missing"));
        // Adding is refused for the same reason as deleting.
        EXPECT_EQ(p->AddFile(u"b.txt", BufferOf("b"), -1), -1);
        // With nothing to write, Close still succeeds, and the bytes compared below are unchanged.
        EXPECT_TRUE(p->Close());
    }
    EXPECT_EQ(FileBytes(dir / "keep.zip"), before);
}

TEST_F(PackageTest, CloseReportsProgressAndCanBeCancelled)
{
    std::vector<float> seen;
    {
        auto p = CreatePackage(W(dir / "done.zip"));
        ASSERT_TRUE(p);
        p->AddFile(u"a.txt", BufferOf(std::string(100000, 'a')), -1);
        EXPECT_TRUE(p->Close([&](float progress, std::shared_ptr<Object> o) {
            seen.push_back(progress);
            // Close was given a callback and nothing else, so the object argument is null.
            EXPECT_EQ(o, nullptr);
            return true;
        }));
        EXPECT_TRUE(p->IsClosed());
    }
    ASSERT_FALSE(seen.empty());
    // The last report must be the full 1, not a value just short of it.
    EXPECT_FLOAT_EQ(seen.back(), 1.0f);
    EXPECT_TRUE(fs::exists(dir / "done.zip"));

    auto p = CreatePackage(W(dir / "cancelled.zip"));
    ASSERT_TRUE(p);
    p->AddFile(u"a.txt", BufferOf(std::string(100000, 'a')), -1);
    int calls = 0;
    ::testing::internal::CaptureStdout();
    bool result = p->Close([&](float, std::shared_ptr<Object>) {
        ++calls;
        return false;
    });
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(result);
    // After the first false the callback is not asked again.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(out.rfind("Error: ", 0), 0u) << out;
    EXPECT_FALSE(fs::exists(dir / "cancelled.zip"));
    // A cancelled Close still closes the package, so it cannot be tried a second time. BuildTable
    // below throws for that reason.
    EXPECT_TRUE(p->IsClosed());
    EXPECT_THROW(p->BuildTable(), std::runtime_error);
}

TEST_F(PackageTest, ACloseCallbackCannotEnterTheArchiveAgain)
{
    auto p = CreatePackage(W(dir / "r.zip"));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->AddFile(u"a.txt", BufferOf(std::string(100000, 'a')), -1), 0);
    // The callback resets p, so the calls below need a pointer that does not depend on it. Once
    // Close has returned, raw must not be used.
    Package* raw = p.get();
    std::weak_ptr<Package> watch = p;
    // Each of these enters the package while Close is writing, and each has to throw before it
    // reaches the archive.
    std::vector<std::function<void()>> calls = {
        [&] { raw->Close(); },
        [&] { raw->Reload(LOAD_QUIET); },
        [&] { raw->Reset(); },
        [&] { raw->BuildTable(); },
        [&] { raw->AddFile(u"b.txt", BufferOf("b"), -1); },
        [&] { raw->AddFile(u"c.txt", W(dir / "r.zip"), -1); },
        [&] { raw->DeleteFile(u"a.txt"); },
        [&] { raw->ReadFile(u"a.txt"); },
        [&] { raw->ExtractFile(u"a.txt", W(dir / "x.txt")); },
        [&] { raw->FileType(u"a.txt"); },
        [&] { raw->FileSize(u"a.txt"); },
        [&] { raw->FileTime(u"a.txt"); },
        [&] { raw->LoadDir(u""); },
        [&] { raw->SetComment(u"c"); },
        [&] { raw->GetComment(); },
        [&] { raw->SetFileComment(0, u"c"); },
        [&] { raw->GetFileComment(0); },
        [&] { raw->CountFiles(); },
        [&] { raw->GetFileName(0); },
    };
    std::vector<std::string> errors;
    bool released = false;
    // Called through raw because p is reset inside the callback. Close has to keep the package
    // alive by itself until it has returned.
    EXPECT_TRUE(raw->Close([&](float, std::shared_ptr<Object>) {
        // The list is still empty on the first report only, so the calls run once however often
        // progress is reported.
        if (errors.empty())
            for (auto& call : calls)
            {
                try
                {
                    call();
                    // A call that goes through is noted as well. It then fails the comparison of
                    // messages below instead of shifting the list.
                    errors.push_back("no error");
                }
                catch (const std::runtime_error& e)
                {
                    errors.push_back(e.what());
                }
            }
        // The last other reference goes while libzip is still writing.
        if (!released) p.reset();
        released = true;
        return true;
    }));
    ASSERT_EQ(errors.size(), calls.size());
    for (const auto& e : errors) EXPECT_NE(e.find("cannot be called while Close is writing the archive"), std::string::npos) << e;
    EXPECT_TRUE(watch.expired()); // gone once Close returned
    auto loaded = Load(dir / "r.zip");
    ASSERT_TRUE(loaded);
    // The refused calls did not disturb the writing: the entry has its full size.
    EXPECT_EQ(loaded->FileSize(u"a.txt"), 100000u);
}

TEST_F(PackageTest, AnExceptionFromTheCloseCallbackCancelsAndComesBack)
{
    auto p = CreatePackage(W(dir / "e.zip"));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->AddFile(u"a.txt", BufferOf(std::string(100000, 'a')), -1), 0);
    ::testing::internal::CaptureStdout();
    try
    {
        // The inner Close throws and the callback does not catch it. The outer Close has to give
        // up the archive and pass the same exception on to its caller.
        p->Close([&](float, std::shared_ptr<Object>) -> bool {
            p->Close();
            return true;
        });
        // Reached only if the outer Close swallowed the exception.
        ADD_FAILURE() << "Close returned";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_NE(std::string(e.what()).find("Package:Close cannot be called"), std::string::npos) << e.what();
    }
    ::testing::internal::GetCapturedStdout();
    // The exception closes the package just as returning false does, and no file appears.
    EXPECT_TRUE(p->IsClosed());
    EXPECT_FALSE(fs::exists(dir / "e.zip"));
    EXPECT_TRUE(p->Close()); // closed: nothing more to do
}

TEST_F(PackageTest, CommentsSurviveTheRoundTrip)
{
    {
        auto p = CreatePackage(W(dir / "c.zip"));
        ASSERT_TRUE(p);
        ASSERT_EQ(p->AddFile(u"a.txt", BufferOf("a"), -1), 0);
        // The accented letters show whether the text keeps its encoding on the way to disk and
        // back.
        p->SetComment(u"archive \u00e9t\u00e9");
        p->SetFileComment(0, u"entry note");
        // A zip comment has a 16-bit length as well. The note set before must survive the ignored
        // call.
        p->SetFileComment(0, WString(std::string(70000, 'x'))); // too long for the format: ignored
        ASSERT_TRUE(p->Close());
    }
    auto p = Load(dir / "c.zip");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetComment(), WString(u"archive \u00e9t\u00e9"));
    EXPECT_EQ(p->GetFileComment(0), WString(u"entry note"));
    // Indexes outside the range give an empty comment.
    EXPECT_EQ(p->GetFileComment(5), WString());
    EXPECT_EQ(p->GetFileComment(-1), WString());
}

TEST_F(PackageTest, ThePasswordIsNotHeldInTheClear)
{
    auto p = CreatePackage(W(dir / "p.zip"));
    ASSERT_TRUE(p);
    const std::string secret = "hunter2"; // short enough to live inside the object
    p->SetPassword(secret);
    EXPECT_TRUE(p->HasPassword());
    const auto* bytes = reinterpret_cast<const char*>(p.get());
    // Looks at the bytes of the object itself, which is where a short std::string keeps its
    // characters. Memory that the object merely points to is not covered.
    std::string image(bytes, sizeof(Package));
    EXPECT_EQ(image.find(secret), std::string::npos);
    p->SetPassword("");
    EXPECT_FALSE(p->HasPassword());
}

TEST_F(PackageTest, Aes256ArchivesAreReadAndWrittenLikeOtherTools)
{
    // The other tool is optional, so without it the test is skipped and not failed.
    if (Shell("command -v 7z") != 0) GTEST_SKIP() << "7z is not installed";
    {
        auto p = CreatePackage(W(dir / "ours.zip"));
        ASSERT_TRUE(p);
        // The password is set before AddFile, so that the entry is encrypted.
        p->SetPassword("S3cret pass");
        EXPECT_EQ(p->AddFile(u"hidden/data.txt", BufferOf("classified"), -1), 0);
        ASSERT_TRUE(p->Close());
    }
    EXPECT_EQ(Shell("7z t -p'S3cret pass' " + (dir / "ours.zip").string()), 0);
    // The wrong password must be turned down; otherwise the success above would prove nothing
    // about encryption.
    EXPECT_NE(Shell("7z t -pwrong " + (dir / "ours.zip").string()), 0);
    int error = 0;
    zip_t* z = zip_open((dir / "ours.zip").c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(z, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(z, 0, 0, &st), 0);
    // libzip itself names the encryption method, so the strength does not have to be taken from
    // Package.
    EXPECT_EQ(st.encryption_method, ZIP_EM_AES_256);
    zip_discard(z);

    WriteBytes(dir / "theirs.txt", "from the other tool");
    ASSERT_EQ(Shell("cd " + dir.string() + " && 7z a -tzip -mem=AES256 -ppw4theirs theirs.zip theirs.txt"), 0);
    auto p = Load(dir / "theirs.zip");
    ASSERT_TRUE(p);
    // With no password or a wrong one the entry gives null. The right one then works on the same
    // package, without loading it again.
    EXPECT_EQ(p->ReadFile(u"theirs.txt"), nullptr);
    p->SetPassword("wrong");
    EXPECT_EQ(p->ReadFile(u"theirs.txt"), nullptr);
    p->SetPassword("pw4theirs");
    EXPECT_EQ(ReadAll(p->ReadFile(u"THEIRS.txt")), "from the other tool");
}

// An encrypted entry added again under its name, and an empty entry: libzip leaked the first
// one's password copy and the empty one's block (LeakSanitizer finds both).
TEST_F(PackageTest, ReAddedEncryptedAndEmptyEntriesKeepNothingBehind)
{
    {
        auto p = CreatePackage(W(dir / "again.zip"));
        ASSERT_TRUE(p);
        p->SetPassword("pw");
        EXPECT_EQ(p->AddFile(u"a.txt", BufferOf("first"), -1), 0);
        // Adding under the same name keeps index 0 and puts the second buffer in place of the
        // first.
        EXPECT_EQ(p->AddFile(u"a.txt", BufferOf("second"), -1), 0);
        WriteBytes(dir / "source.txt", "third");
        EXPECT_EQ(p->AddFile(u"b.txt", W(dir / "source.txt"), -1), 1);
        // The same replacement for an entry whose source is a file on disk.
        EXPECT_EQ(p->AddFile(u"b.txt", W(dir / "source.txt"), -1), 1);
        EXPECT_EQ(p->AddFile(u"empty.txt", BufferOf(""), -1), 2);
        ASSERT_TRUE(p->Close());
    }
    auto p = Load(dir / "again.zip");
    ASSERT_TRUE(p);
    // The entries added again are encrypted too: without the password nothing can be read.
    EXPECT_EQ(p->ReadFile(u"a.txt"), nullptr);
    p->SetPassword("pw");
    EXPECT_EQ(ReadAll(p->ReadFile(u"a.txt")), "second");
    EXPECT_EQ(ReadAll(p->ReadFile(u"b.txt")), "third");
    // An empty entry comes back as an empty stream, since a null one would give the marker text.
    EXPECT_EQ(ReadAll(p->ReadFile(u"empty.txt")), "");
}

namespace
{
    // Adds a Lua state with the engine's bindings to the package fixture, so tests can drive one
    // package from C++ and from scripts.
    class PackageScriptTest : public PackageTest
    {
    protected:
        void SetUp() override
        {
            PackageTest::SetUp();
            Core::InitLuaBindings(L);
        }
        std::string Eval(const std::string& code) { return Testing::LuaEval(L, code); }
        // A member is destroyed only after TearDown has run, so packages that scripts still hold
        // are released when the folder is already gone.
        Lua::State L;
    };
}

TEST_F(PackageScriptTest, RestrictedPasswordPackagesAreHiddenFromScripts)
{
    MakeZip(dir / "r.zip", {{"Folder/", ""}, {"Folder/a.txt", "alpha"}});
    auto p = Load(dir / "r.zip");
    ASSERT_TRUE(p);
    // The script gets the same object that the test holds, so a password set from C++ takes effect
    // for both.
    Lua::SetGlobal(L, "pkg", p);
    // Turns a nil stream into the text 'nil', so one snippet serves for the visible and the hidden
    // state.
    const std::string read = "local s = pkg:ReadFile('folder/A.TXT') return s and s:ReadLine() or 'nil'";
    EXPECT_EQ(Eval(read), "alpha");
    EXPECT_EQ(Eval("pkg:Restrict() return 1"), "1");
    EXPECT_EQ(Eval(read), "alpha"); // restricted without a password: nothing changes
    p->SetPassword("pw");
    // Hiding takes both the restriction and a password; either alone leaves the entries readable.
    EXPECT_TRUE(p->IsHiddenFromScripts());
    EXPECT_EQ(Eval(read), "nil");
    EXPECT_EQ(Eval("return pkg:ExtractFile('folder/a.txt', '" + (dir / "x.txt").string() + "')"), "false");
    EXPECT_EQ(ReadAll(p->ReadFile(u"folder/a.txt")), "alpha"); // native callers still read it
    // Hiding covers contents only: types are still answered.
    EXPECT_EQ(Eval("return pkg:FileType('folder')"), "2");
    // A script cannot lift the restriction by clearing the password.
    EXPECT_EQ(Eval("return pkg:SetPassword('')"), "false");
    EXPECT_EQ(Eval(read), "nil");
}

TEST_F(PackageScriptTest, ScriptsListWriteAndDowncast)
{
    const std::string path = (dir / "s.zip").string();
    struct Case
    {
        std::string code;
        std::string expected;
    };
    // The cases run in order and share one file: the first writes the archive that the later ones
    // load. "0true" is the index 0 followed by the result of Close; "note1Docs/Read.me" is the
    // comment, the count and the first name.
    const Case cases[] = {
        {"local p = CreatePackage('" + path + "') local b = CreateBuffer(3) b:PokeString(0, 'hi')"
         " local i = p:AddFile('Docs/Read.me', b) p:SetComment('note') return tostring(i) .. tostring(p:Close(nil))",
         "0true"},
        {"local p = LoadPackage('" + path + "', LOAD_QUIET) return table.concat(p:LoadDir('docs'), ',')", "Read.me"},
        {"local p = LoadPackage('" + path + "') return p:GetComment() .. p:CountFiles() .. p:GetFileName(0)",
         "note1Docs/Read.me"},
        {"local p = LoadPackage('" + path + "') return p:debug().path == '" + path + "'", "true"},
        {"local p = LoadPackage('" + path + "') return Package(p) == p and Package(CreateBuffer(1)) == nil", "true"},
        {"local p = LoadPackage('" + path + "') return p:FileSize('docs/read.me')", "3"},
        {"return CreatePackage('" + (dir / "no.txt").string() + "')", "nil"},
        {"return LoadPackage('" + (dir / "missing.zip").string() + "', LOAD_QUIET)", "nil"},
        {"local p = LoadPackage('" + path + "') return p:Reload(LOAD_QUIET) and p:FileType('DOCS/read.me')", "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.code), c.expected) << c.code;
}

TEST_F(PackageScriptTest, CloseCallbacksThatCallThePackageGetAnError)
{
    // Snippets that are pasted into the callback below. Each has to raise an error while the
    // archive is being written.
    const char* calls[] = {"p:Close(nil)", "p:Close(function() return true end)", "p:Reload()", "p:Reload(LOAD_QUIET)",
                           "p:AddFile('b.txt', CreateBuffer(1))", "p:DeleteFile('a.txt')", "p:ReadFile('a.txt')",
                           "p:ExtractFile('a.txt', 'x.txt')", "p:FileType('a.txt')", "p:FileSize('a.txt')",
                           "p:LoadDir('')", "p:SetComment('x')", "p:GetComment()", "p:GetFileComment(0)",
                           "p:GetFileName(0)", "p:CountFiles()"};
    int n = 0;
    for (const char* call : calls)
    {
        SCOPED_TRACE(call);
        // Every call gets a file name of its own, so no round meets the archive or the cached
        // package of an earlier one.
        const std::string path = (dir / ("s" + std::to_string(n++) + ".zip")).string();
        // Caught inside the callback, the error lets the archive be written.
        const std::string code = "local p = CreatePackage('" + path + "') local b = CreateBuffer(50000) "
                                 "p:AddFile('a.txt', b) local err "
                                 "local ok = p:Close(function() if not err then local r, e = pcall(function() " +
                                 call + " end) err = r and 'no error' or e end return true end) "
                                 "return tostring(ok) .. ' ' .. tostring(err)";
        // The script sets err on the first report and skips the call on later ones. A call that
        // succeeded would leave 'no error' there and fail the check of the message.
        std::string result = Eval(code);
        EXPECT_EQ(result.rfind("true ", 0), 0u) << result;
        EXPECT_NE(result.find("cannot be called while Close is writing the archive"), std::string::npos) << result;
        auto loaded = Load(path);
        ASSERT_TRUE(loaded);
        // Since the callback went on to return true, the archive is complete in spite of the error
        // inside it.
        EXPECT_EQ(loaded->FileSize(u"a.txt"), 50000u);
    }
    // Not caught, it cancels the Close and comes out of it.
    const std::string path = (dir / "uncaught.zip").string();
    std::string result = Eval("local p = CreatePackage('" + path + "') p:AddFile('a.txt', CreateBuffer(50000)) "
                              "local ok, e = pcall(p.Close, p, function() p:Close() return true end) "
                              "return tostring(ok) .. ' ' .. tostring(e) .. ' ' .. tostring(p:FileType('a.txt'))");
    // The script's pcall gives false, then the message that came out of the outer Close, then the
    // file type.
    EXPECT_EQ(result.rfind("false ", 0), 0u) << result;
    EXPECT_NE(result.find("Package:Close cannot be called while Close is writing the archive"), std::string::npos) << result;
    // The package is closed by now, so the entry that was added is no longer found and its type is
    // 0.
    EXPECT_EQ(result.substr(result.size() - 2), " 0") << result;
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(PackageScriptTest, AddFileTakesAWindowOfAMemoryStream)
{
    const std::string path = (dir / "w.zip").string();
    // The text is exactly as long as the buffer, 16 bytes. Writing it leaves the stream at its
    // end, yet the window has to cover the whole stream and not just what is left.
    EXPECT_EQ(Eval("local bs = CreateBufferStream(CreateBuffer(16)) bs:WriteString('sixteen bytes!!!', false) "
                   "local sb = CreateStreamBuffer(bs) local p = CreatePackage('" + path + "') "
                   "return tostring(p:AddFile('x.bin', sb)) .. tostring(p:Close(nil))"),
              "0true");
    auto p = Load(path);
    ASSERT_TRUE(p);
    // The full text shows that the bytes came through a buffer that only refers to a stream.
    EXPECT_EQ(ReadAll(p->ReadFile(u"x.bin")), "sixteen bytes!!!");
}

TEST_F(PackageTest, ExtractingToAFullDiskFails)
{
    // This device accepts being opened but fails every write for lack of space, so the error can
    // come only from writing the data.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    MakeZip(dir / "a.zip", {{"big.bin", std::string(200000, 'b')}});
    auto p = Load(dir / "a.zip");
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->ExtractFile(u"big.bin", u"/dev/full"));
    // The same entry goes to an ordinary file without trouble, so the failure above was the
    // target's and not the archive's.
    EXPECT_TRUE(p->ExtractFile(u"big.bin", W(dir / "out.bin")));
}

TEST_F(PackageScriptTest, CallsOnAClosedPackageSayItIsClosed)
{
    MakeZip(dir / "c.zip", {{"a.txt", "alpha"}});
    auto p = Load(dir / "c.zip");
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->Close());
    Lua::SetGlobal(L, "pkg", p);
    // operation is the name expected in the error line, and result is the text of the value that
    // the script gets back.
    struct Case
    {
        const char* operation;
        std::string code;
        const char* result;
    } cases[] = {
        {"ReadFile", "return tostring(pkg:ReadFile('a.txt'))", "nil"},
        {"ExtractFile", "return pkg:ExtractFile('a.txt', '" + (dir / "x.txt").string() + "')", "false"},
        {"FileType", "return pkg:FileType('a.txt')", "0"},
        {"FileSize", "return pkg:FileSize('a.txt')", "0"},
        {"LoadDir", "return #pkg:LoadDir('')", "0"},
        {"DeleteFile", "return pkg:DeleteFile('a.txt')", "false"},
        {"AddFile", "return pkg:AddFile('b.txt', CreateBuffer(1))", "0"},
        {"CountFiles", "return pkg:CountFiles()", "0"},
        {"GetFileName", "return pkg:GetFileName(0)", ""},
        {"GetComment", "return pkg:GetComment()", ""},
    };
    for (const auto& c : cases)
    {
        ::testing::internal::CaptureStdout();
        const std::string result = Eval(c.code);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result) << c.operation;
        // The whole output is compared, so a second line or a different path would fail as well.
        EXPECT_EQ(printed, std::string("Error: ") + c.operation + " on a closed package \"" + (dir / "c.zip").string() + "\"\n")
            << c.operation;
    }
    // Closing again says nothing.
    ::testing::internal::CaptureStdout();
    // Closing twice is allowed from scripts too: it succeeds and prints nothing.
    EXPECT_EQ(Eval("return pkg:Close(nil)"), "true");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(PackageTest, ListingAClosedPackageSaysItIsClosed)
{
    MakeZip(dir / "t.zip", {{"a.txt", "alpha"}});
    auto p = Load(dir / "t.zip");
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->Close());
    // BuildTable has no empty result to fall back on, so it throws where the operations above
    // print a line. The text is compared in full, with the path of the archive in it.
    EXPECT_EQ(Testing::ErrorOf([&] { p->BuildTable(); }),
              "Package line 185: the package \"" + (dir / "t.zip").string() + "\" is closed");
}
