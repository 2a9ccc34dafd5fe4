#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Files/Paths.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
namespace fs = std::filesystem;

namespace
{
    std::string U(const WString& w) { return w.ToUtf8String(); }

    // Runs in a fresh folder "<tmp>/w" as the working directory, with HOME and the XDG
    // variables pointing into the temporary tree; everything is put back afterwards.
    class PathTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            char pattern[] = "/tmp/korvelund-paths-XXXXXX";
            root = fs::path(mkdtemp(pattern));
            fs::create_directories(root / "w" / "Sub");
            saved = fs::current_path();
            fs::current_path(root / "w");
            for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
            {
                const char* v = std::getenv(name);
                env.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            }
            setenv("HOME", (root / "home").c_str(), 1);
            unsetenv("XDG_DATA_HOME");
            unsetenv("XDG_STATE_HOME");
            unsetenv("XDG_CONFIG_HOME");
        }
        void TearDown() override
        {
            ChangeDir(WString(saved.string()));
            for (auto& [name, v] : env)
                if (v)
                    setenv(name.c_str(), v->c_str(), 1);
                else
                    unsetenv(name.c_str());
            fs::remove_all(root);
        }
        std::string W() const { return (root / "w").string(); }

        fs::path root, saved;
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
    };
}

TEST_F(PathTest, RealPathResolvesAgainstTheWorkingDirectory)
{
    struct Case
    {
        const char* path;
        std::string expected;
    };
    const std::string w = W();
    const std::string parent = root.string();
    const Case cases[] = {
        {"x", w + "/x"},
        {"./x", w + "/x"},
        {"../x", parent + "/x"},
        {"", w},
        {".", w},
        {"Sub/", w + "/Sub"},
        {"\\\\server\\share\\f", "/server/share/f"}, // "\\" is "/": absolute
        {"a\\.\\b\\..\\c\\", w + "/a/c"},
        {"C:/x", w + "/C:/x"}, // a drive letter is an ordinary name here
        {"HTTP://host/a/../b", w + "/HTTP:/host/b"}, // not a URL: the scheme is case-sensitive
    };
    for (const Case& c : cases) EXPECT_EQ(U(RealPath(WString(c.path))), c.expected) << c.path;
}

TEST_F(PathTest, RealPathOfAbsolutePaths)
{
    struct Case
    {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"\\a\\.\\b\\..\\c\\", "/a/c"},
        {"/a//b///c", "/a/b/c"},
        {"/a/b/../../c/./d/", "/c/d"},
        {"/..", ""},
        {"/a/../..", ""},
        {"/", "/"},
        {"//", "/"},
        {"/a/..", "/"},
        {"/.../x", "/.../x"},
        {"http://host/a/../b", "http://host/a/../b"},
        {"https://host//x", "https://host//x"},
        {"ftp://h/./y", "ftp://h/./y"},
    };
    for (const Case& c : cases) EXPECT_EQ(U(RealPath(WString(c.path))), c.expected) << c.path;
    EXPECT_FALSE(IsUrl(WString("HTTP://host")));
    EXPECT_TRUE(IsUrl(WString("ftp://h")));
}

TEST_F(PathTest, AtTheRootCurrentDirIsASlash)
{
    ASSERT_TRUE(ChangeDir(WString("/")));
    EXPECT_EQ(U(CurrentDir()), "/");
    EXPECT_EQ(U(RealPath(WString(""))), "/");
    EXPECT_EQ(U(RealPath(WString("x"))), "/x");
    EXPECT_EQ(U(RealPath(WString(".."))), "");
}

TEST_F(PathTest, ChangeDirKeepsUrlsAsAnOverride)
{
    EXPECT_TRUE(ChangeDir(WString("http://host/dir")));
    EXPECT_EQ(U(CurrentDir()), "http://host/dir");
    EXPECT_EQ(fs::current_path().string(), W()); // the process's folder is untouched
    EXPECT_EQ(U(RealPath(WString("x"))), "http://host/dir/x");
    EXPECT_TRUE(ChangeDir(WString("Sub")));
    EXPECT_EQ(U(CurrentDir()), W() + "/Sub");
    EXPECT_FALSE(ChangeDir(WString("missing")));
    EXPECT_EQ(U(CurrentDir()), W() + "/Sub");
}

TEST_F(PathTest, RelativePathStripsTheBase)
{
    struct Case
    {
        const char* path;
        const char* base;
        const char* expected;
    };
    const Case cases[] = {
        {"/w/Sub/File.txt", "/w", "Sub/File.txt"},
        {"/w/Sub/File.txt", "/W", "Sub/File.txt"}, // exact first, then ignoring the letter case
        {"/wx/y", "/w", "x/y"},                    // a text prefix, not a folder test
        {"/d/y", "/w", "/d/y"},                    // outside the base: the absolute form
        {"/w", "/w", ""},
        {"/w/a/../b", "/w/", "b"},
        {"/a", "/", "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(U(RelativePath(WString(c.path), WString(c.base))), c.expected) << c.path;
    EXPECT_EQ(U(RelativePath(WString("Sub/f"))), "Sub/f");
    EXPECT_EQ(U(RelativePath(WString("../f"))), root.string() + "/f");
}

TEST_F(PathTest, FixPathChangesSeparatorsOnly)
{
    EXPECT_EQ(U(FixPath(WString("C:\\a\\"))), "C:/a");
    EXPECT_EQ(U(FixPath(WString("/"))), "/");
    EXPECT_EQ(U(FixPath(WString("a//b"))), "a//b");
    EXPECT_EQ(U(FixPath(WString("../a/"))), "../a");
    EXPECT_EQ(U(FixPath(WString(""))), "");
    EXPECT_EQ(U(FixPath(WString(u"a\u00a5b"))), "a\u00a5b"); // a real character of a name
    EXPECT_EQ(FixPath(String("x\\y\\")), "x/y");
}

TEST_F(PathTest, NameParts)
{
    struct Case
    {
        const char* path;
        const char* dir;
        const char* ext;
        const char* file;
        const char* stripext;
        const char* all;
    };
    const Case cases[] = {
        {"a/b/c.tar.gz", "a/b", "gz", "c.tar.gz", "a/b/c.tar", "c.tar"},
        {"a\\b\\c.txt", "a/b", "txt", "c.txt", "a\\b\\c", "c"},
        {"a/b.c/d", "a/b.c", "", "d", "a/b.c/d", "d"},
        {"a.b\\c", "a.b", "", "c", "a.b\\c", "c"},
        {"file", "", "", "file", "file", "file"},
        {"file.", "", "", "file.", "file", "file"},
        {".cfg", "", "cfg", ".cfg", "", ""},
        {"/file", "", "", "file", "/file", "file"},
        {"/a/b", "/a", "", "b", "/a/b", "b"},
        {"", "", "", "", "", ""},
    };
    for (const Case& c : cases)
    {
        WString p(c.path);
        EXPECT_EQ(U(ExtractDir(p)), c.dir) << c.path;
        EXPECT_EQ(U(ExtractExt(p)), c.ext) << c.path;
        EXPECT_EQ(U(StripDir(p)), c.file) << c.path;
        EXPECT_EQ(U(StripExt(p)), c.stripext) << c.path;
        EXPECT_EQ(U(StripAll(p)), c.all) << c.path;
        std::string n(c.path);
        EXPECT_EQ(std::string(ExtractDir(n)), c.dir) << c.path;
        EXPECT_EQ(std::string(StripDir(n)), c.file) << c.path;
        EXPECT_EQ(StripExt(n), c.stripext) << c.path;
        EXPECT_EQ(std::string(StripAll(n)), c.all) << c.path;
    }
    // The narrow form has no folder test.
    EXPECT_EQ(std::string(ExtractExt(std::string("a/b.c/d"))), "c/d");
}

TEST_F(PathTest, ProgramLocationComesFromTheExecutable)
{
    EXPECT_EQ(U(AppPath()), fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(U(AppDir()), fs::read_symlink("/proc/self/exe").parent_path().string());
}

TEST_F(PathTest, SpecialFoldersFollowXdg)
{
    const std::string home = (root / "home").string();
    EXPECT_EQ(U(GetPath(PATH_PROGRAMDATA)), home + "/.local/share");
    EXPECT_TRUE(fs::is_directory(home + "/.local/share"));
    EXPECT_EQ(U(GetPath(PATH_LOCALAPPDATA)), home + "/.local/state");
    EXPECT_EQ(U(GetPath(PATH_DESKTOP)), home + "/Desktop");
    EXPECT_EQ(U(GetPath(PATH_DOCUMENTS)), home + "/Documents");
    EXPECT_EQ(U(GetPath(7)), "");
    EXPECT_EQ(U(GetPath(-1)), "");

    setenv("XDG_DATA_HOME", (root / "data" / "deep").c_str(), 1);
    EXPECT_EQ(U(GetPath(PATH_PROGRAMDATA)), (root / "data" / "deep").string());
    EXPECT_TRUE(fs::is_directory(root / "data" / "deep"));
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(U(GetPath(PATH_PROGRAMDATA)), home + "/.local/share");

    fs::create_directories(home + "/.config");
    std::ofstream(home + "/.config/user-dirs.dirs") << "# comment\n"
                                                      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                                      "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n";
    EXPECT_EQ(U(GetPath(PATH_DESKTOP)), home + "/Schreibtisch");
    EXPECT_EQ(U(GetPath(PATH_DOCUMENTS)), "/srv/docs");
}

TEST_F(PathTest, ScriptGlobals)
{
    Lua::State L;
    Core::InitLuaBindings(L);
    const std::string home = (root / "home").string();
    struct Case
    {
        const char* expr;
        std::string expected;
    };
    const Case cases[] = {
        {"RealPath('x/../y')", W() + "/y"},
        {"RelativePath(RealPath('Sub/f'))", "Sub/f"},
        {"RelativePath('/w/a', '/w')", "a"},
        {"CurrentDir()", W()},
        {"GetPath(1.5)", home + "/.local/share"},
        {"GetPath(PATH_DESKTOP)", home + "/Desktop"},
        {"tostring(PATH_PROGRAMDATA)", "2"},
        {"ExtractExt('a/b.c/d')", ""}, // the wide form replaced the narrow one
        {"StripExt('a.b/c')", "a.b/c"},
        {"StripDir('a\\\\b')", "b"},
        {"StripAll('a/b/c.tar.gz')", "c.tar"},
        {"ExtractDir('/a/b')", "/a"},
        {"tostring(ChangeDir('Sub'))", "true"},
    };
    for (const Case& c : cases)
    {
        auto err = Lua::DoString(L, std::string("__r = ") + c.expr);
        ASSERT_FALSE(err) << *err;
        lua_getglobal(L, "__r");
        EXPECT_EQ(std::string(lua_tostring(L, -1)), c.expected) << c.expr;
        lua_pop(L, 1);
    }
}
