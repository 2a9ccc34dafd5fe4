// Creating, deleting, renaming and copying, the hidden attribute, times and modes.
#include <fcntl.h>
#include <sys/stat.h>

#include "Files/FileOperations.h"
#include "Files/FileSystem.h"
#include "Files/Package.h"
#include "Core/Buffer.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "TempFolder.h"

using namespace Korvelund;
namespace fs = std::filesystem;

namespace
{
    // Only names the suite. The folder and its helpers come from TempFolderTest.
    class FileOperationTest : public KorvelundTest::TempFolderTest
    {
    };

    // stat follows links, so a link gives the mode of its target. The mask drops the file type and
    // keeps the permission, set-id and sticky bits. 0 also stands for a file that cannot be
    // examined.
    unsigned Mode(const fs::path& p)
    {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
}

TEST_F(FileOperationTest, CreateDir)
{
    Put("file");
    fs::create_directory(root / "exists");
    struct Case
    {
        std::string path;
        bool recursive;
        bool result;
        bool folder;
    };
    // The cases run in order on one tree. a/b/c fails first because a is missing, then succeeds
    // with recursive set. A folder that already exists counts as success, but a file in the way is
    // a failure even with recursive set.
    const Case cases[] = {
        {"exists", false, true, true},
        {"one", false, true, true},
        {"a/b/c", false, false, false},
        {"a/b/c", true, true, true},
        {Abs("x/y/z/"), true, true, true},
        {"x\\w", true, true, true},
        {"file/sub", true, false, false},
        {"file", true, false, false},
    };
    for (auto& c : cases)
    {
        EXPECT_EQ(CreateDir(WString(c.path), c.recursive), c.result) << c.path;
        EXPECT_EQ(FileType(WString(c.path)) == 2, c.folder) << c.path;
    }
}

TEST_F(FileOperationTest, DeleteDirRecursesOnlyWhenAsked)
{
    Put("tree/a.txt");
    Put("tree/sub/b.txt");
    // A recursive delete that passed over hidden entries would find the folder not empty at the
    // end and fail.
    Put("tree/sub/.hidden");
    // Without the flag a folder that holds something is refused, and nothing inside it is touched.
    EXPECT_FALSE(DeleteDir(u"tree"));
    EXPECT_TRUE(fs::exists(root / "tree/sub/b.txt"));
    EXPECT_FALSE(DeleteDir(u"missing", true));
    EXPECT_TRUE(DeleteDir(u"tree", true));
    EXPECT_FALSE(fs::exists(root / "tree"));

    Put("lua/x.txt");
    Lua::State L;
    Core::InitLuaBindings(L);
    // The true does not make the call recursive when it comes from a script: the folder stays and
    // the result is false. DoString itself returning false means the script ran without an error,
    // so the result travels in a global.
    ASSERT_FALSE(Lua::DoString(L, "__r = DeleteDir('lua', true)"));
    lua_getglobal(L, "__r");
    EXPECT_FALSE(lua_toboolean(L, -1));
    EXPECT_TRUE(fs::exists(root / "lua/x.txt"));
}

TEST_F(FileOperationTest, TheScriptsDeleteDirSaysWhyItFailed)
{
    Put("full/x.txt");
    Put("file.txt");
    fs::create_directory(root / "empty");
    fs::create_directory(root / "pack");
    // A package's entries lie in the folder it was loaded from.
    {
        // The package has to be written and closed before it can be loaded from the disk below.
        auto package = CreatePackage(WString(Abs("pack/data.zip")));
        ASSERT_TRUE(package);
        package->AddFile(u"Scripts/hello.txt", CreateBuffer(4), 0);
        ASSERT_TRUE(package->Close());
    }
    // While it is loaded, pack/Scripts exists as a folder of the package only; on the disk, pack
    // holds nothing but data.zip.
    auto loaded = LoadPackage(WString(Abs("pack/data.zip")), LOAD_QUIET);
    ASSERT_TRUE(loaded);
    struct Case
    {
        const char* path;
        bool result;
        // Null for a call that succeeds, which must print nothing.
        const char* reason; // after "Error: DeleteDir failed for "<path>": "
    } cases[] = {
        {"empty", true, nullptr},
        {"full", false, "the folder is not empty (delete what it holds first)"},
        {"missing", false, "there is no such folder"},
        {"file.txt", false, "it is a file"},
        {"pack/Scripts", false, "it is a folder of a loaded package (close the package first)"},
    };
    Lua::State L;
    Core::InitLuaBindings(L);
    for (const auto& c : cases)
    {
        ::testing::internal::CaptureStdout();
        ASSERT_FALSE(Lua::DoString(L, std::string("__r = DeleteDir('") + c.path + "')"));
        // The output is captured for each case on its own, so a message cannot be taken for that
        // of another path.
        const std::string printed = ::testing::internal::GetCapturedStdout();
        lua_getglobal(L, "__r");
        EXPECT_EQ(bool(lua_toboolean(L, -1)), c.result) << c.path;
        // Takes the result off again, so the Lua stack does not grow with each case.
        lua_pop(L, 1);
        // The whole output must match. For "missing" it is: Error: DeleteDir failed for "missing":
        // there is no such folder, and a line end.
        EXPECT_EQ(printed, c.reason ? std::string("Error: DeleteDir failed for \"") + c.path + "\": " + c.reason + "\n" : "")
            << c.path;
    }
    // Closed, the package lends the folder nothing.
    loaded->Close();
    // The zip has to go first, since DeleteDir without recursion refuses a folder that holds a
    // file. After that pack is empty.
    ASSERT_TRUE(DeleteFile(WString(Abs("pack/data.zip"))));
    EXPECT_TRUE(DeleteDir(u"pack"));
}

TEST_F(FileOperationTest, RecursiveDeleteLeavesLinkedFoldersAlone)
{
    Put("outside/keep.txt", "keep");
    Put("outside/deeper/keep2.txt", "keep");
    Put("tree/own.txt");
    fs::create_symlink(root / "outside", root / "tree/link");
    fs::create_symlink(root / "outside/keep.txt", root / "tree/filelink");
    // The link leads back to the folder being deleted, so following it would not come to an end.
    fs::create_symlink(root / "tree", root / "tree/loop");
    fs::create_symlink(root / "nowhere", root / "tree/dangling");
    EXPECT_TRUE(DeleteDir(u"tree", true));
    // symlink_status looks at the entry itself. A plain exists would follow a link and report a
    // dangling one as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "tree")));
    EXPECT_EQ(Slurp(Abs("outside/keep.txt")), "keep");
    EXPECT_TRUE(fs::exists(root / "outside/deeper/keep2.txt"));
    // A link named as the folder itself is not followed either.
    fs::create_symlink(root / "outside", root / "toplink");
    EXPECT_FALSE(DeleteDir(u"toplink", true));
    EXPECT_TRUE(fs::exists(root / "outside/keep.txt"));
}

TEST_F(FileOperationTest, DeleteFileNeverTakesAFolder)
{
    Put("f.txt");
    fs::create_directory(root / "empty");
    EXPECT_TRUE(DeleteFile(u"f.txt"));
    EXPECT_FALSE(fs::exists(root / "f.txt"));
    EXPECT_FALSE(DeleteFile(u"f.txt"));
    // The C function remove would take an empty folder, so the refusal has to come from
    // DeleteFile.
    EXPECT_FALSE(DeleteFile(u"empty"));
    EXPECT_TRUE(fs::is_directory(root / "empty"));
}

TEST_F(FileOperationTest, RenameNeverReplaces)
{
    Put("a.txt", "a");
    Put("b.txt", "b");
    fs::create_directory(root / "dir");
    // The system's rename replaces an existing file without a word, so both files are checked to
    // be unchanged after the refusal.
    EXPECT_FALSE(RenameFile(u"a.txt", u"b.txt"));
    EXPECT_EQ(Slurp(Abs("a.txt")), "a");
    EXPECT_EQ(Slurp(Abs("b.txt")), "b");
    // A folder as the target is refused too; the file is not moved into it. To move it, the new
    // name has to be spelled out, as in dir/moved.txt.
    EXPECT_FALSE(RenameFile(u"a.txt", u"dir"));
    EXPECT_FALSE(RenamePath(u"b.txt", u"a.txt"));
    EXPECT_TRUE(RenameFile(u"a.txt", u"dir/moved.txt"));
    EXPECT_EQ(Slurp(Abs("dir/moved.txt")), "a");
    EXPECT_TRUE(RenamePath(u"dir", u"dir2"));
    EXPECT_TRUE(fs::exists(root / "dir2/moved.txt"));
    EXPECT_FALSE(RenameFile(u"missing", u"other"));
}

TEST_F(FileOperationTest, CopyFileKeepsBytesAndMode)
{
    std::string bytes;
    // 7 shares no factor with 256, so the bytes run through all 256 values, NUL and the line end
    // bytes among them: i = 37 gives 259, stored as 3. A copy that treated the data as text would
    // show.
    for (int i = 0; i < 2500; ++i) bytes.push_back(static_cast<char>(i * 7));
    Put("src.bin", bytes);
    // The source has no write permission, and the copy must end up with the same 0440 although it
    // had to be written first.
    fs::permissions(root / "src.bin", fs::perms::owner_read | fs::perms::group_read);
    EXPECT_TRUE(CopyFile(u"src.bin", u"dst.bin"));
    EXPECT_EQ(Slurp(Abs("dst.bin")), bytes);
    EXPECT_EQ(Mode(root / "dst.bin"), 0440u);

    Put("empty.bin", "");
    EXPECT_TRUE(CopyFile(u"empty.bin", u"empty2.bin"));
    EXPECT_EQ(fs::file_size(root / "empty2.bin"), 0u);

    EXPECT_FALSE(CopyFile(u"missing.bin", u"x.bin"));
    // A failed copy must not leave an empty destination behind.
    EXPECT_FALSE(fs::exists(root / "x.bin"));
    EXPECT_FALSE(CopyFile(u"empty.bin", u"nowhere/x.bin"));
    EXPECT_FALSE(CopyFile(u"http://a/b", u"ftp://c/d"));
}

TEST_F(FileOperationTest, CopyFileOntoItselfIsAnError)
{
    Put("dir/x.txt", "data");
    fs::create_symlink(root / "dir/x.txt", root / "alias.txt");
    // A second name for the same file, with no link to resolve. Comparing paths cannot find this
    // out; the identity of the file has to be compared.
    fs::create_hard_link(root / "dir/x.txt", root / "hard.txt");
    const std::pair<std::string, std::string> cases[] = {
        {"dir/x.txt", "dir/x.txt"},
        {Abs("dir/x.txt"), Abs("dir\\x.txt")},
        {"dir/x.txt", "dir/../dir/x.txt"},
        {"dir/x.txt", "alias.txt"},
        {"hard.txt", "dir/x.txt"},
    };
    for (auto& [a, b] : cases)
    {
        try
        {
            CopyFile(WString(a), WString(b));
            // Reached only if nothing was thrown, which is the failure this test looks for.
            ADD_FAILURE() << a << " -> " << b;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "CopyFile source and destination are the same.");
        }
        // Opening the destination for writing would have emptied the source, so the refusal must
        // come before that.
        EXPECT_EQ(Slurp(Abs("dir/x.txt")), "data");
    }
}

TEST_F(FileOperationTest, CopyDir)
{
    Put("src/a.txt", "a");
    Put("src/sub/b.txt", "b");
    Put("src/sub/deep/c.txt", "c");
    Put("outside/o.txt", "o");
    fs::create_symlink(root / "outside", root / "src/link");

    // Without the flag only the files directly in src are copied; sub is not even made as an empty
    // folder.
    EXPECT_TRUE(CopyDir(u"src", u"flat"));
    EXPECT_EQ(Slurp(Abs("flat/a.txt")), "a");
    EXPECT_FALSE(fs::exists(root / "flat/sub"));

    EXPECT_TRUE(CopyDir(u"src", u"full", true));
    EXPECT_EQ(Slurp(Abs("full/sub/deep/c.txt")), "c");
    // The link to a folder is left out, so nothing from outside comes along.
    EXPECT_FALSE(fs::exists(root / "full/link"));

    // Into a folder inside itself: the copy is not copied again.
    EXPECT_TRUE(CopyDir(u"src", u"src/sub/backup", true));
    // The rest of sub is copied even though the destination lies within it.
    EXPECT_EQ(Slurp(Abs("src/sub/backup/sub/b.txt")), "b");
    EXPECT_FALSE(fs::exists(root / "src/sub/backup/sub/backup"));

    // The recursive flag is about the source. Missing parents of the destination are not made.
    EXPECT_FALSE(CopyDir(u"src", u"missing/parent/dst", true));
}

// A NUL inside a path is refused: cut short at the system it named another file ("src\0sub" is
// "src", "\0" the current folder), and CopyDir of "\0" into a folder inside it recursed until
// the stack overflowed.
TEST_F(FileOperationTest, PathsHoldingANulAreRefused)
{
    Put("src/a.txt", "a");
    // The view carries its length, so the NUL survives on the way into the WString. The counts
    // include it: "src\0sub" is 3 + 1 + 3 = 7.
    auto nul = [](std::u16string_view text) { return WString(std::u16string(text)); };
    // A source that names no folder copies nothing (the destination is made, as for any
    // missing source).
    CopyDir(nul(std::u16string_view(u"\0", 1)), u"copy", true);
    CopyDir(nul(std::u16string_view(u"src\0sub", 7)), u"copy", true);
    // copy/src would appear if "\0" were taken for the current folder, and copy/a.txt if
    // "src\0sub" were cut to "src".
    EXPECT_FALSE(fs::exists(root / "copy/src"));
    EXPECT_FALSE(fs::exists(root / "copy/a.txt"));
    EXPECT_EQ(FileType(nul(std::u16string_view(u"src\0x", 5))), 0);
    EXPECT_FALSE(CreateDir(nul(std::u16string_view(u"src\0x", 5))));
    EXPECT_FALSE(DeleteFile(nul(std::u16string_view(u"src/a.txt\0x", 11))));
    EXPECT_EQ(Slurp(Abs("src/a.txt")), "a");
}

TEST_F(FileOperationTest, HiddenAttribute)
{
    Put("dir/plain.txt");
    Put("dir/.dot");
    // A missing file counts as hidden, so hiding it succeeds and showing it fails.
    EXPECT_TRUE(FileHidden(u"dir/missing"));
    EXPECT_TRUE(HideFile(u"dir/missing"));
    EXPECT_FALSE(ShowFile(u"dir/missing"));

    EXPECT_FALSE(FileHidden(u"dir/plain.txt"));
    // The result says whether the file is now as asked, not whether something changed: showing a
    // visible file succeeds.
    EXPECT_TRUE(ShowFile(u"dir/plain.txt"));
    EXPECT_TRUE(HideFile(u"dir/plain.txt"));
    EXPECT_TRUE(FileHidden(u"dir/plain.txt"));
    // Hiding keeps the file's name and adds it as a line to the .hidden file of its folder.
    EXPECT_EQ(Slurp(Abs("dir/.hidden")), "plain.txt\n");
    EXPECT_TRUE(ShowFile(u"dir/plain.txt"));
    EXPECT_FALSE(FileHidden(u"dir/plain.txt"));

    EXPECT_TRUE(FileHidden(u"dir/.dot"));
    EXPECT_TRUE(HideFile(u"dir/.dot"));
    EXPECT_FALSE(ShowFile(u"dir/.dot")); // only a rename could show it
}

TEST_F(FileOperationTest, TimesAndModes)
{
    std::string p = Put("t.txt");
    struct timespec times[2] = {{1000000000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    EXPECT_TRUE(SetFileTime(u"t.txt", 1500000000));
    struct stat st;
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    // Only the modification time is set; the access time keeps the value given above.
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(FileTime(u"t.txt"), 1500000000);
    EXPECT_FALSE(SetFileTime(u"missing", 1));

    EXPECT_TRUE(SetFileMode(u"t.txt", 0604));
    // The mode that comes back includes the file type: S_IFREG is 0100000, so the result is
    // 0100604. SetFileMode was given the permission bits alone.
    EXPECT_EQ(GetFileMode(u"t.txt"), static_cast<int>(S_IFREG | 0604));
    EXPECT_EQ(GetFileMode(u"missing"), -1);
    EXPECT_FALSE(SetFileMode(u"missing", 0644));
}

TEST_F(FileOperationTest, ScriptGlobals)
{
    Put("s/a.txt", "a");
    Lua::State L;
    Core::InitLuaBindings(L);
    // A failed assert raises a Lua error and DoString reports it, so one check covers the whole
    // script. The order matters: b.txt is copied before CopyDir, so it arrives in t as well.
    ASSERT_FALSE(Lua::DoString(L, R"(
        assert(CreateDir('s/x/y', true))
        assert(not CreateDir('s/q/r'))
        assert(CopyFile('s/a.txt', 's/x/y/b.txt'))
        assert(CopyDir('s', 't', true))
        assert(RenameFile('t/a.txt', 't/c.txt'))
        assert(not RenameFile('t/c.txt', 't/x/y/b.txt'))
        assert(DeleteFile('t/c.txt'))
        assert(HideFile('t/x'))
        assert(FileHidden('t/x'))
        assert(ShowFile('t/x'))
    )"));
    EXPECT_EQ(Slurp(Abs("t/x/y/b.txt")), "a");
    EXPECT_FALSE(fs::exists(root / "t/c.txt"));
}

TEST_F(FileOperationTest, CopyingToAFullDiskFails)
{
    // Writing to this device fails as if the disk were full. Not every system has it.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    Put("big.bin", std::string(200000, 'b'));
    // The bytes of the last block sit in the stream's buffer until the close, which fails.
    EXPECT_FALSE(CopyFile(WString("big.bin"), WString("/dev/full")));
    // A single byte fits in the buffer, so the copy can only learn of the failure at the close and
    // must not drop its result.
    Put("small.bin", "s");
    EXPECT_FALSE(CopyFile(WString("small.bin"), WString("/dev/full")));
}
