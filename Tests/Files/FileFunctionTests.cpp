// File facts, reading and writing, folder listings, letter case and the file index.
#include "LuaTestSupport.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

#include "Core/Buffer.h"
#include "Files/BufferStream.h"
#include "Files/FileSystem.h"
#include "Files/IOSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "TempFolder.h"

using namespace Korvelund;
namespace fs = std::filesystem;

namespace
{
    // Adds nothing to TempFolderTest but a suite name of its own. The tests mix Abs paths with
    // plain relative names, so they count on root being the current directory when each one
    // starts.
    class FileFunctionTest : public KorvelundTest::TempFolderTest
    {
    };

    // Keeps the order of the list, so a comparison with the result also checks the sorting. Plain
    // UTF-8 strings compare directly with the literals of the tests.
    std::vector<std::string> Names(const std::vector<WString>& list)
    {
        std::vector<std::string> out;
        for (auto& n : list) out.push_back(n.ToUtf8String());
        return out;
    }
}

TEST_F(FileFunctionTest, FileTypeOfFilesFoldersAndMissingPaths)
{
    Put("dir/file.txt");
    // A relative link target is resolved from the folder the link lies in, so this one means
    // dir/file.txt and not a file.txt in root.
    fs::create_symlink("file.txt", root / "dir/link.txt");
    fs::create_symlink(root / "dir", root / "dirlink");
    struct Case
    {
        std::string path;
        int kind;
    };
    // 0 is nothing there, 1 a file, 2 a folder. A link takes the kind of what it points at:
    // dir/link.txt gives 1 and dirlink gives 2.
    const Case cases[] = {
        {"dir", 2},
        {"dir/", 2},
        {"dir/file.txt", 1},
        {"dir\\file.txt", 1},
        {Abs("dir/file.txt"), 1},
        {"dir/link.txt", 1},
        {"dirlink", 2},
        {"dir/missing.txt", 0},
        {"", 0},
    };
    // This test loads no package, so the flag must not change an answer.
    for (auto& c : cases)
        for (bool packages : {true, false})
            EXPECT_EQ(FileType(WString(c.path), packages), c.kind) << c.path << " " << packages;
}

TEST_F(FileFunctionTest, FileSizeIsSixtyFourBit)
{
    Put("small.bin", std::string(2500, 'a'));
    std::string big = Abs("big.bin");
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 5 * 2^30 is 5368709120, more than 32 bits can hold: a size cut to 32 bits would come back as
    // 1073741824. The LL suffix makes the product 64 bits wide; in int it would overflow.
    const off_t five = 5LL * 1024 * 1024 * 1024;
    ASSERT_EQ(::ftruncate(fd, five), 0); // sparse: no space used
    ::close(fd);
    fs::create_directory(root / "folder");

    EXPECT_EQ(FileSize(u"small.bin"), 2500);
    EXPECT_EQ(FileSize(WString(big)), five);
    // A folder and a missing path both give 0, so a size of 0 does not prove that an empty file
    // exists.
    EXPECT_EQ(FileSize(u"folder"), 0);
    EXPECT_EQ(FileSize(u"missing"), 0);
}

TEST_F(FileFunctionTest, FileTimeIsTheModificationTime)
{
    std::string p = Put("t.txt");
    // The first entry is the access time, the second the modification time. They differ, so an
    // answer of 1000 would show that the wrong one was read.
    struct timespec times[2] = {{1000, 0}, {1234567890, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    EXPECT_EQ(FileTime(u"t.txt"), 1234567890);
    EXPECT_EQ(FileTime(u"missing.txt"), 0);
    EXPECT_EQ(FileTime(WString(root.string())), 0); // a folder has no file time
}

namespace
{
    // Serves one name from memory, ahead of the disk.
    class MemoryFile : public IOSystem
    {
    public:
        explicit MemoryFile(std::string name) : name(std::move(name)) {}
        // The match is on what StripDir leaves of the path. Null for any other name means no
        // answer, and the next source is asked.
        std::shared_ptr<Stream> ReadFile(const WString& path) override
        {
            if (StripDir(path) != WString(name)) return nullptr;
            // Two bytes, where the disk file of the same name holds the four of "disk": the size
            // tells which of them was opened.
            auto bytes = CreateBuffer(2);
            return CreateBufferStream(bytes, path);
        }
        std::string name;
    };
}

TEST_F(FileFunctionTest, ReadFileGivesTheFileTimeOfWhatItOpened)
{
    std::string p = Put("t.txt", "abc");
    struct timespec times[2] = {{1000, 0}, {1234567890, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    // Starts at a value the file does not have, so the check below passes only if ReadFile wrote
    // to it.
    std::int64_t time = -1;
    auto stream = ReadFile(u"t.txt", time);
    ASSERT_TRUE(stream);
    EXPECT_EQ(time, 1234567890);
    EXPECT_EQ(stream->GetFileTime(), 1234567890);
    EXPECT_EQ(stream->GetSize(), 3u);
    // chmod is not subject to the umask, so the expected mode is exact. The file is opened anew to
    // read it, as the first stream was opened before the change.
    ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
    EXPECT_EQ(ReadFile(u"t.txt")->GetFilePermissions(), 0640);
    EXPECT_EQ(stream->ReadLine(), String("abc"));

    // Nothing read: the time is left as it was.
    time = 7;
    // A missing file and a folder both give a null stream, and neither may touch the caller's
    // variable.
    EXPECT_FALSE(ReadFile(u"missing.txt", time));
    EXPECT_FALSE(ReadFile(u".", time));
    EXPECT_EQ(time, 7);

    // A stream that is no disk file has no time of its own: FileTime answers, as for any path.
    std::string shadowed = Put("served.txt", "disk");
    // Another time than that of t.txt, so a value left over from the first read cannot pass for
    // the right one.
    struct timespec older[2] = {{1000, 0}, {1100000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, shadowed.c_str(), older, 0), 0);
    AddIOSystem(std::make_shared<MemoryFile>("served.txt"), true);
    stream = ReadFile(u"served.txt", time);
    ASSERT_TRUE(stream);
    // With no disk file behind it the stream reports 0 as its time and -1 as its permissions. The
    // time handed to the caller still comes out as 1100000000, the time of the disk file of that
    // name.
    EXPECT_EQ(stream->GetFileTime(), 0);
    EXPECT_EQ(stream->GetFilePermissions(), -1);
    EXPECT_EQ(stream->GetSize(), 2u);
    EXPECT_EQ(time, FileTime(u"served.txt"));
    EXPECT_EQ(time, 1100000000);

    // A written file reports the size it has after the truncation, and reads back what it got.
    Put("w.txt", "0123456789");
    auto written = WriteFile(u"w.txt");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->GetSize(), 0u);
    written->WriteLine("hi");
    // Closed before the file is opened again, so that the line has reached the disk.
    EXPECT_TRUE(written->TryClose());
    auto both = OpenFile(u"w.txt");
    ASSERT_TRUE(both);
    // WriteLine ends the line with CR LF: two letters and two end bytes make 4. ReadLine takes the
    // line end off again.
    EXPECT_EQ(both->GetSize(), 4u);
    EXPECT_EQ(both->ReadLine(), String("hi"));
}

TEST_F(FileFunctionTest, ReadFileKeepsThePathTextAndRefusesFolders)
{
    Put("data/level.json", "{}");
    auto s = ReadFile(u"data/level.json");
    ASSERT_TRUE(s);
    // The text stays as the caller wrote it, relative. WriteFile differs: its stream carries the
    // real path.
    EXPECT_EQ(s->path, WString(u"data/level.json"));
    EXPECT_TRUE(s->IsReadable());
    EXPECT_FALSE(s->IsWritable());
    EXPECT_EQ(s->GetSize(), 2u);
    EXPECT_FALSE(ReadFile(u"data"));
    EXPECT_FALSE(ReadFile(u"data/missing.json"));
    // A script file on disk is still found when no package holds it.
    Put("scripts/main.lua", "return 1");
    EXPECT_TRUE(ReadFile(u"scripts/main.lua", true));
    EXPECT_TRUE(ReadFile(u"scripts/main.lua", false));
}

TEST_F(FileFunctionTest, LoadDirListsHiddenEntriesInCaseFoldedOrder)
{
    // b and B must be able to lie side by side, so the temp folder has to be on a file system that
    // tells letter case apart.
    for (const char* n : {"c", "b", "B", ".hidden", "_u", "a10", "a9"}) Put(std::string("d/") + n);
    fs::create_directory(root / "d/Folder");
    // Names compare character by character, so a10 comes before a9 because '1' is less than '9'.
    // Folding is to lower case: '_' sorts before 'a', but would follow 'A'. B and b are equal once
    // folded, and the capital goes first. Folders are sorted in among the files.
    std::vector<std::string> expected = {".hidden", "_u", "a10", "a9", "B", "b", "c", "Folder"};
    EXPECT_EQ(Names(LoadDir(u"d")), expected);
    EXPECT_EQ(LoadDirUtf8(WString(Abs("d")), false), expected);
    EXPECT_TRUE(LoadDir(u"missing").empty());
    EXPECT_TRUE(LoadDir(u"d/c").empty()); // a file is no folder
}

TEST_F(FileFunctionTest, WritingFunctions)
{
    // The parent has to be there: the write functions make no folders, as the "nowhere" cases
    // below show.
    fs::create_directory(root / "dir");
    // WriteFile: created, write only, the real path as its text.
    auto w = WriteFile(u"dir/new.bin");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->path, WString(Abs("dir/new.bin")));
    EXPECT_FALSE(w->IsReadable());
    // An int takes 4 bytes. The size on the disk is checked only after Close, since written bytes
    // may wait in the stream's buffer until then.
    w->WriteInt(7);
    w->Close();
    EXPECT_EQ(fs::file_size(root / "dir/new.bin"), 4u);
    EXPECT_FALSE(WriteFile(u"nowhere/new.bin"));
    EXPECT_FALSE(CreateFile(u"nowhere/new.bin"));
    EXPECT_FALSE(WriteFile(u"http://example.com/x"));

    // CreateFile truncates.
    EXPECT_TRUE(CreateFile(u"dir/new.bin"));
    EXPECT_EQ(fs::file_size(root / "dir/new.bin"), 0u);

    // OpenFile of a missing file creates it empty, readable and writable, with no path text.
    auto o = OpenFile(u"dir/open.bin");
    ASSERT_TRUE(o);
    EXPECT_TRUE(fs::exists(root / "dir/open.bin"));
    EXPECT_TRUE(o->IsReadable());
    EXPECT_TRUE(o->IsWritable());
    EXPECT_TRUE(o->path.empty());
    EXPECT_EQ(o->GetSize(), 0u);
    o->Close();
    Put("dir/keep.txt", "keep");
    auto k = OpenFile(u"dir/keep.txt");
    ASSERT_TRUE(k);
    EXPECT_EQ(k->GetSize(), 4u); // an existing file is not truncated
    k->Close();
    EXPECT_FALSE(OpenFile(u"dir"));
    EXPECT_FALSE(OpenFile(u"nowhere/open.bin"));
}

TEST_F(FileFunctionTest, LoadStringAndLoadWString)
{
    // The explicit length keeps the NULs, as a string built from the literal alone would end after
    // "a". LoadString must return all 4 bytes and not stop at the first NUL.
    Put("nul.bin", std::string("a\0b\0", 4));
    EXPECT_EQ(LoadString(u"nul.bin"), std::string("a\0b\0", 4));
    EXPECT_EQ(LoadString(u"missing"), std::string());

    // The literal is split after \x9F because "e" is a hex digit too and would be read as part of
    // the escape. C3 BC is ü and C3 9F is ß.
    Put("utf8.txt", "gr\xC3\xBC\xC3\x9F" "e\0tail");
    EXPECT_EQ(LoadWString(u"utf8.txt"), WString(u"grüße"));
    // FF FE is the byte order mark of little-endian UTF-16. It selects the decoding and is not
    // part of the text: 6 bytes give 2 characters.
    Put("utf16.txt", std::string("\xFF\xFE" "h\0i\0", 6));
    EXPECT_EQ(LoadWString(u"utf16.txt"), WString(u"hi"));
    // A lone FF is only half a byte order mark and not valid UTF-8 either. It must still give one
    // character, without a read past the end.
    Put("one.txt", "\xFF");
    EXPECT_EQ(LoadWString(u"one.txt").size(), 1u);
    EXPECT_TRUE(LoadWString(u"missing").empty());
}

TEST_F(FileFunctionTest, CasedPathSpellsComponentsAsListed)
{
    Put("Data/Sub/File.TXT");
    Put("Both/readme");
    // Differs from the file before it in letter case only. Asked for "Readme", which is neither
    // spelling, CasedPath gives README.
    Put("Both/README");
    struct Case
    {
        std::string in;
        std::string out;
    };
    // An empty result means there is no such path. Dot components are kept as written, with only
    // the names around them respelled, and a URL comes back untouched.
    const Case cases[] = {
        {"data/sub/file.txt", "Data/Sub/File.TXT"},
        {"DATA\\SUB\\FILE.txt", "Data/Sub/File.TXT"},
        {Abs("data/SUB"), Abs("Data/Sub")},
        {"./data/../data/sub", "./Data/../Data/Sub"},
        {"both/README", "Both/README"}, // the exact spelling wins over an earlier listed one
        {"both/Readme", "Both/README"},
        {"data/nothing/file.txt", ""},
        {"", ""},
        {"http://Example.com/A", "http://Example.com/A"},
        // Spelled as on the disk: taken whole, doubled and trailing separators dropped.
        {"Data/Sub/File.TXT", "Data/Sub/File.TXT"},
        {Abs("Data/Sub/File.TXT"), Abs("Data/Sub/File.TXT")},
        {"Data//Sub/", "Data/Sub"},
        {"link/File.TXT", "link/File.TXT"},
        {"dangling", "dangling"},
        // A component that is missing makes the whole path missing, also before "..".
        {"missing/../Data", ""},
        {"Data/./missing", ""},
    };
    // The result keeps the name of the link and does not turn into Data/Sub. The dangling link
    // counts as present although its target does not exist: its own name in the folder is enough.
    std::filesystem::create_directory_symlink(root / "Data/Sub", root / "link");
    std::filesystem::create_symlink(root / "nowhere", root / "dangling");
    for (auto& c : cases) EXPECT_EQ(CasedPath(WString(c.in)).ToUtf8String(), c.out) << c.in;
}

TEST_F(FileFunctionTest, FindFileSearchesBelowTheCurrentDirectory)
{
    Put("game/a/b/stone.dds");
    Put("game/other.txt");
    Put("outside/secret.dds");
    fs::create_symlink(root / "outside", root / "game/a/out");
    // Points back at a folder above itself, so a search that followed links would go round in
    // circles.
    fs::create_symlink(root / "game", root / "game/a/loop");
    ASSERT_TRUE(ChangeDir(WString(Abs("game"))));
    // The index is kept between calls, so one built earlier must not answer for this tree.
    ClearFileIndex();
    // The name alone is enough, in any letter case. The answer is the absolute path, spelled as on
    // the disk.
    EXPECT_EQ(FindFile(u"Stone.DDS").ToUtf8String(), Abs("game/a/b/stone.dds"));
    // Links to folders are not followed: nothing outside, and the loop ends.
    EXPECT_TRUE(FindFile(u"secret.dds").empty());
    EXPECT_TRUE(FindFile(u"missing.dds").empty());
    // A removed file is caught by the final test.
    fs::remove(root / "game/other.txt");
    EXPECT_TRUE(FindFile(u"other.txt").empty());
    // Another current directory: rebuilt.
    ASSERT_TRUE(ChangeDir(WString(Abs("outside"))));
    EXPECT_EQ(FindFile(u"secret.dds").ToUtf8String(), Abs("outside/secret.dds"));
    EXPECT_TRUE(FindFile(u"stone.dds").empty());
    EXPECT_TRUE(RebuildFileIndex());
    // Leaves no paths of this temp folder in the index for the tests that follow.
    ClearFileIndex();
}

TEST_F(FileFunctionTest, LoadBufferAndSave)
{
    Put("b.bin", std::string("\x01\x02\x03", 3));
    auto b = LoadBuffer(u"b.bin");
    ASSERT_TRUE(b);
    ASSERT_EQ(b->GetSize(), 3u);
    EXPECT_EQ(b->PeekByte(2), 3);
    EXPECT_FALSE(LoadBuffer(u"missing.bin"));
    Put("empty.bin", "");
    auto e = LoadBuffer(u"empty.bin");
    // An empty file gives a buffer of size 0 and a missing one gives null, so callers can tell the
    // two apart.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetSize(), 0u);
    EXPECT_TRUE(b->Save(u"copy.bin"));
    EXPECT_EQ(Slurp(Abs("copy.bin")), std::string("\x01\x02\x03", 3));
}

namespace
{
    // Records whether the reads it sees come from a script.
    class AccessProbe : public IOSystem
    {
    public:
        // The flag is read during the call, on the thread that reads. Null sends the question on
        // to the next source, so the probe does not change the outcome.
        std::shared_ptr<Stream> ReadFile(const WString&) override
        {
            seen.push_back(ScriptFileAccess());
            return nullptr;
        }
        std::vector<bool> seen;
    };
}

TEST_F(FileFunctionTest, ScriptAccessIsPerThreadAndRestored)
{
    EXPECT_FALSE(ScriptFileAccess());
    {
        ScriptFileAccessScope outer;
        EXPECT_TRUE(ScriptFileAccess());
        bool other = true;
        // Starts as true, so only the answer of the new thread can make it false. The join comes
        // before the check, which makes the capture by reference sound.
        std::thread([&] { other = ScriptFileAccess(); }).join();
        EXPECT_FALSE(other);
        {
            ScriptFileAccessScope inner;
        }
        EXPECT_TRUE(ScriptFileAccess()); // the inner scope gave back what it found
    }
    EXPECT_FALSE(ScriptFileAccess());
    try
    {
        // The exception leaves the block early, so the flag can only be given back by the
        // destructor.
        ScriptFileAccessScope scope;
        throw std::runtime_error("x");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_FALSE(ScriptFileAccess());

    auto probe = std::make_shared<AccessProbe>();
    AddIOSystem(probe, true);
    Lua::State L;
    Core::InitLuaBindings(L);
    // One read from C++ gives the false, and the three script calls give a true each. The name
    // must not end in .lua: such a read asks the first IO systems twice, which would add entries.
    ReadFile(u"none.txt");
    ASSERT_FALSE(Lua::DoString(L, "ReadFile('none.txt') LoadString('none.txt') LoadBuffer('none.txt')"));
    EXPECT_EQ(probe->seen, (std::vector<bool>{false, true, true, true}));
    EXPECT_FALSE(ScriptFileAccess());
}

TEST_F(FileFunctionTest, ScriptGlobals)
{
    Put("dir/b.txt", "bee");
    Put("dir/A.txt", "a");
    Lua::State L;
    Core::InitLuaBindings(L);
    // Results come back as text, so numbers, booleans and nil are compared as strings.
    auto eval = [&](const std::string& code) { return Testing::LuaEval(L, code); };
    EXPECT_EQ(eval("return FileType('dir')"), "2");
    EXPECT_EQ(eval("return FileType('dir/b.txt', false)"), "1");
    EXPECT_EQ(eval("return FileSize('dir/b.txt')"), "3");
    // Lua has integers and floats, and a float would lose exactness for very large sizes.
    EXPECT_EQ(eval("return math.type(FileSize('dir/b.txt'))"), "integer");
    EXPECT_EQ(eval("return table.concat(LoadDir('dir'), ',')"), "A.txt,b.txt");
    EXPECT_EQ(eval("return ReadFile('dir/b.txt'):ReadLine()"), "bee");
    EXPECT_EQ(eval("return ReadFile('dir/none')"), "nil");
    EXPECT_EQ(eval("return LoadString('dir/b.txt')"), "bee");
    EXPECT_EQ(eval("return CasedPath('DIR/a.TXT')"), "dir/A.txt");
    // The script closes the stream before it loads the file, so that the line is on the disk by
    // then.
    EXPECT_EQ(eval("local s = WriteFile('dir/w.txt') s:WriteLine('hi') s:Close() return LoadString('dir/w.txt')"), "hi\r\n");
    EXPECT_EQ(eval("return CreateFile('dir/c.txt')"), "true");
    EXPECT_EQ(eval("return OpenFile('dir/c.txt') ~= nil"), "true");
    EXPECT_EQ(eval("return LoadBuffer('dir/b.txt', 1):GetSize()"), "3");
}
