// Loaded packages in the lookup order of the file functions.
#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include "Files/FileOperations.h"
#include "Files/FileSystem.h"
#include "Files/IOSystem.h"
#include "Files/Package.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "TempFolder.h"

using namespace Korvelund;
namespace fs = std::filesystem;

namespace
{
    // Entries ending in "/" are folder entries.
    void MakeZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        int error = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(z, nullptr);
        for (const auto& [name, content] : entries)
        {
            // The slash is cut off here because zip_dir_add puts it back itself.
            if (name.back() == '/')
                ASSERT_GE(zip_dir_add(z, name.substr(0, name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8), 0);
            else
            {
                // The last argument 0 leaves the bytes with the caller: libzip reads them only in
                // zip_close, so entries has to outlive that call.
                zip_source_t* s = zip_source_buffer(z, content.data(), content.size(), 0);
                ASSERT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8), 0);
            }
        }
        ASSERT_EQ(zip_close(z), 0);
    }

    // A null stream gives a marker text, so a failed lookup shows up as a readable mismatch and
    // differs from an empty file.
    std::string ReadAll(const std::shared_ptr<Stream>& s)
    {
        if (!s) return "<null>";
        std::string out(s->GetSize(), '\0');
        if (!out.empty()) s->Read(out.data(), out.size());
        return out;
    }

    // Sets up a folder "game" whose files partly overlap the entries of pak.zip. The spellings
    // differ in case, and "c" is stored ahead of "b", so that listings have to be sorted to match.
    class PackageLookupTest : public KorvelundTest::TempFolderTest
    {
    protected:
        void SetUp() override
        {
            TempFolderTest::SetUp();
            fs::create_directory(root / "game");
            MakeZip(root / "game/pak.zip", {
                                               {"Textures/", ""},
                                               {"Textures/Wall.DDS", "wall-in-package"},
                                               {"Scripts/", ""},
                                               {"Scripts/main.lua", "return 'package'"},
                                               {"data/", ""},
                                               {"data/level.json", "package-level"},
                                               {"data/c", "c"},
                                               {"data/b", "b"},
                                           });
            // The access time is left alone; the modification time gets a fixed value that
            // FileTime can be compared with.
            struct timespec times[2] = {{0, UTIME_OMIT}, {1300000000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (root / "game/pak.zip").c_str(), times, 0), 0);
            Put("game/scripts/main.lua", "return 'disk'");
            Put("game/data/level.json", "disk-level");
            Put("game/data/B", "B");
            Put("game/data/b", "b");
            // From here on relative names such as "pak.zip" resolve against the "game" folder.
            ASSERT_TRUE(ChangeDir(WString(Abs("game"))));
            package = LoadPackage(u"pak.zip");
            ASSERT_TRUE(package);
        }
        // The package is let go first, so it is no longer loaded when the base fixture tears down.
        void TearDown() override
        {
            package.reset();
            TempFolderTest::TearDown();
        }
        std::shared_ptr<Package> package;
    };
}

TEST_F(PackageLookupTest, FolderEntriesAreFoundWithoutRegardToCase)
{
    // The expected FileType with packages searched and with the disk alone: 0 is nothing, 1 a
    // file, 2 a folder.
    struct Case
    {
        std::string path;
        int with;
        int without;
    };
    const Case cases[] = {
        {"textures/wall.dds", 1, 0},
        {"TEXTURES/WALL.dds", 1, 0},
        {"Textures", 2, 0},
        {"textures/", 2, 0},
        {Abs("game/textures/Wall.DDS"), 1, 0},
        {"data", 2, 2},
        {"data/level.json", 1, 1},
        {"textures/missing.dds", 0, 0},
        {Abs("textures/wall.dds"), 0, 0},       // not inside the package's folder
        {Abs("gamex/textures/wall.dds"), 0, 0}, // nor a folder whose name merely begins with it
    };
    for (auto& c : cases)
    {
        EXPECT_EQ(FileType(WString(c.path), true), c.with) << c.path;
        EXPECT_EQ(FileType(WString(c.path), false), c.without) << c.path;
    }
    EXPECT_EQ(FileSize(u"textures/wall.dds"), 15);
    EXPECT_EQ(FileSize(u"textures/wall.dds", false), 0);
    EXPECT_EQ(FileTime(u"textures/wall.dds"), 1300000000); // the archive's own time
    EXPECT_EQ(ReadAll(ReadFile(u"TEXTURES/wall.dds")), "wall-in-package");
    EXPECT_FALSE(ReadFile(u"textures/wall.dds", false));
    // The answer has the spelling stored in the archive, for the folder as well as the file.
    EXPECT_EQ(CasedPath(u"textures/WALL.dds"), WString(u"Textures/Wall.DDS"));
}

TEST_F(PackageLookupTest, ScriptsComeFromPackagesFirstOtherFilesFromTheDisk)
{
    // Both places have this script and data/level.json: the package wins for the script, the disk
    // for the other file. Passing false leaves packages out.
    EXPECT_EQ(ReadAll(ReadFile(u"scripts/main.lua")), "return 'package'");
    EXPECT_EQ(ReadAll(ReadFile(u"scripts/main.lua", false)), "return 'disk'");
    EXPECT_EQ(ReadAll(ReadFile(u"data/level.json")), "disk-level");
    package.reset(); // a package that is gone drops out
    // Dropping the test's pointer is enough to unload the package, so the lookup cannot be holding
    // a reference that keeps it alive.
    EXPECT_EQ(ReadAll(ReadFile(u"scripts/main.lua")), "return 'disk'");
    EXPECT_EQ(FileType(u"textures/wall.dds"), 0);
}

TEST_F(PackageLookupTest, ListingsMergeDiskAndPackage)
{
    // The disk gives B, b and level.json, the package b, c and level.json. Names found in both are
    // kept twice.
    std::vector<WString> expected = {u"B", u"b", u"b", u"c", u"level.json", u"level.json"};
    EXPECT_EQ(LoadDir(u"data"), expected);
    std::vector<WString> disk = {u"B", u"b", u"level.json"};
    EXPECT_EQ(LoadDir(u"data", false), disk);
    EXPECT_EQ(LoadDir(u"TEXTURES"), std::vector<WString>{u"Wall.DDS"});
}

TEST_F(PackageLookupTest, ListingsOfASiblingFolderLeaveThePackageOut)
{
    // Cutting the text "game" off "gamex" would leave "x", which is a folder in this archive, so a
    // lookup that ignored the separator would list "inside" below.
    MakeZip(root / "game/sibling.zip", {{"x/", ""}, {"x/inside", "i"}});
    auto sibling = LoadPackage(u"sibling.zip");
    ASSERT_TRUE(sibling);
    Put("gamex/disk");
    // "gamex" merely begins with the package's folder "game": its "x" is not the package's.
    EXPECT_EQ(LoadDir(WString(Abs("gamex"))), std::vector<WString>{u"disk"});
    // The same folder is found under its proper path, so its absence above is not for want of the
    // entry.
    EXPECT_EQ(LoadDir(u"x"), std::vector<WString>{u"inside"});
}

TEST_F(PackageLookupTest, RestrictedPasswordPackagesAreHiddenFromScripts)
{
    package->SetPassword("secret");
    package->Restrict();
    Lua::State L;
    Core::InitLuaBindings(L);
    ASSERT_FALSE(Lua::DoString(L, "__a = ReadFile('textures/wall.dds') __b = LoadString('textures/wall.dds') __c = FileType('textures/wall.dds')"));
    lua_getglobal(L, "__a");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_getglobal(L, "__b");
    EXPECT_STREQ(lua_tostring(L, -1), "");
    lua_getglobal(L, "__c");
    // Only the contents are hidden: the script still learns that the file exists.
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_pop(L, 3);
    // Native callers are not affected by the restriction.
    EXPECT_EQ(ReadAll(ReadFile(u"textures/wall.dds")), "wall-in-package");
    // Without a password, restricting changes nothing.
    package->SetPassword("");
    ASSERT_FALSE(Lua::DoString(L, "assert(ReadFile('textures/wall.dds'))"));
}

TEST_F(PackageLookupTest, ModFolderWithAPackageAnswersFirst)
{
    fs::create_directory(root / "mod");
    MakeZip(root / "mod/modpak.zip", {{"Textures/", ""}, {"Textures/Wall.DDS", "wall-in-mod"}});
    auto modpackage = LoadPackage(WString(Abs("mod/modpak.zip")));
    ASSERT_TRUE(modpackage);
    ASSERT_TRUE(MountModFolder(WString(Abs("mod"))));
    auto s = ReadFile(u"textures/wall.dds");
    EXPECT_EQ(ReadAll(s), "wall-in-mod");
    // The bytes come from the mod's archive, but the stream reports the path under "game" that was
    // asked for.
    EXPECT_EQ(s->path, WString(Abs("game/textures/wall.dds")));
}

TEST_F(PackageLookupTest, RecursiveDeleteFailsOnPackageEntries)
{
    // The disk folder "data" also lies in the package's folder: its entries are listed too.
    EXPECT_FALSE(DeleteDir(u"data", true));
    // "B" and the disk's "b" went first; the package's "b" cannot go, and the walk stops there.
    EXPECT_EQ(FileType(u"data/B", false), 0);
    EXPECT_EQ(FileType(u"data/b", false), 0);
    // It sorts after the entry where the walk stopped, so it was not reached.
    EXPECT_EQ(FileType(u"data/level.json", false), 1);
}

TEST_F(PackageLookupTest, NamesDifferingOnlyInCaseAreBothFound)
{
    fs::create_directory(root / "game/case");
    MakeZip(root / "game/case/c.zip", {{"Data.txt", "upper"}, {"data.txt", "lower"}});
    auto cased = LoadPackage(WString(Abs("game/case/c.zip")), LOAD_QUIET);
    ASSERT_TRUE(cased);
    EXPECT_EQ(ReadAll(ReadFile(u"case/data.txt")), "lower");
    EXPECT_EQ(FileSize(u"case/data.txt"), 5);
    // The spelling as written is found first, another letter case after it.
    EXPECT_EQ(ReadAll(ReadFile(u"case/Data.txt")), "upper");
    EXPECT_EQ(FileSize(u"case/Data.txt"), 5);
    // No entry has this spelling, so the first in code unit order answers: "D" comes before "d".
    EXPECT_EQ(ReadAll(ReadFile(u"case/DATA.TXT")), "upper");
    EXPECT_EQ(ReadAll(ReadFile(u"Case/data.txt")), "lower");
    // The order ignores case, which puts "c.zip", a disk file, ahead of "Data.txt"; code units
    // decide between names that are otherwise equal.
    EXPECT_EQ(LoadDir(u"case"), (std::vector<WString>{u"c.zip", u"Data.txt", u"data.txt"}));
}
