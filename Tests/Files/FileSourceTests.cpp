// The sources each file function asks, in order, and the path forms of a lookup.
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

#include "EnvScope.h"
#include "Files/FileSource.h"
#include "Files/FileSystem.h"
#include "Files/IOSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "LoopbackServer.h"
#include "TempFolder.h"

using namespace Korvelund;
namespace fs = std::filesystem;
using KorvelundTest::EnvScope;

namespace
{
    // Notes every question as "<list> <function> <path>" and answers none. Asked about
    // "outer", it asks the same file function about "inner" itself.
    class Recorder : public IOSystem
    {
    public:
        // The log is held by reference and belongs to the fixture, so a recorder must not be asked
        // once that is gone.
        Recorder(std::string list, std::vector<std::string>& log) : list(std::move(list)), log(log) {}
        int FileType(const WString& p) override
        {
            // The qualifier is needed: inside the class the plain name means this member, which
            // would call itself and not the file function.
            if (Note("FileType", p)) Korvelund::FileType(u"inner");
            return 0;
        }
        std::int64_t FileSize(const WString& p) override
        {
            if (Note("FileSize", p)) Korvelund::FileSize(u"inner");
            return 0;
        }
        std::shared_ptr<Stream> ReadFile(const WString& p) override
        {
            if (Note("ReadFile", p)) Korvelund::ReadFile(u"inner");
            return nullptr;
        }
        std::vector<WString> LoadDir(const WString& p) override
        {
            if (Note("LoadDir", p)) Korvelund::LoadDir(u"inner");
            return {};
        }

    private:
        // The question is logged before the nested call is made. True is returned for "outer"
        // alone, so the call about "inner" cannot start another one.
        bool Note(const char* function, const WString& p)
        {
            log.push_back(list + " " + function + " " + p.ToUtf8String());
            return p == u"outer";
        }
        std::string list;
        std::vector<std::string>& log;
    };

    class FileSourceTest : public KorvelundTest::TempFolderTest
    {
    protected:
        // The base class comes first, as it prepares the folder. The flag chooses the list: true
        // is asked before the built-in sources, false after them.
        void SetUp() override
        {
            TempFolderTest::SetUp();
            AddIOSystem(std::make_shared<Recorder>("first", log), true);
            AddIOSystem(std::make_shared<Recorder>("last", log), false);
        }
        // The questions about one path, in the order they were asked.
        std::vector<std::string> About(const std::string& path) const
        {
            std::vector<std::string> out;
            // The space in front of the path must match as well, so an entry about
            // /tmp/nothing.txt does not count for nothing.txt. From "first FileType nothing.txt",
            // 26 characters, 11 and the space are cut off, leaving "first FileType". The size test
            // comes first because the subtraction is unsigned and would wrap on a shorter entry.
            for (auto& entry : log)
                if (entry.size() > path.size() && entry.compare(entry.size() - path.size() - 1, std::string::npos, " " + path) == 0)
                    out.push_back(entry.substr(0, entry.size() - path.size() - 1));
            return out;
        }
        std::vector<std::string> log;
    };
}

TEST_F(FileSourceTest, EachFunctionAsksTheIOSystemsItsStepsName)
{
    using Run = std::function<void()>;
    const std::string real = Abs("nothing.txt");
    struct Case
    {
        const char* call;
        Run run;
        std::string path;
        std::vector<std::string> asked;
    };
    // An empty list means that no recorder was asked about that path. One call can appear twice
    // under different paths, as FileSize does, since a step may ask about the real path.
    const Case cases[] = {
        {"FileType", [] { FileType(u"nothing.txt"); }, "nothing.txt", {"first FileType", "last FileType"}},
        {"FileType without packages", [] { FileType(u"nothing.txt", false); }, "nothing.txt", {"first FileType", "last FileType"}},
        // The disk step asks FileType of the real path, IO systems included.
        {"FileSize", [] { FileSize(u"nothing.txt"); }, "nothing.txt", {"first FileSize", "last FileSize"}},
        {"FileSize's file test", [] { FileSize(u"nothing.txt"); }, real, {"first FileType", "last FileType"}},
        // No hook of its own: only the FileType of its first step.
        {"FileTime", [] { FileTime(u"nothing.txt"); }, "nothing.txt", {"first FileType", "last FileType"}},
        {"ReadFile", [] { ReadFile(u"nothing.txt"); }, "nothing.txt", {"first ReadFile", "last ReadFile"}},
        // A script no package holds is read again without packages, first IO systems included.
        {"ReadFile of a script", [] { ReadFile(u"nothing.lua"); }, "nothing.lua", {"first ReadFile", "first ReadFile", "last ReadFile"}},
        {"ReadFile of a script without packages", [] { ReadFile(u"nothing.lua", false); }, "nothing.lua", {"first ReadFile", "last ReadFile"}},
        {"LoadDir", [] { LoadDir(u"nothing"); }, "nothing", {"first LoadDir", "last LoadDir"}},
        // A hook's own file calls reach no IO system.
        {"FileType in a hook", [] { FileType(u"outer"); }, "inner", {}},
        {"FileSize in a hook", [] { FileSize(u"outer"); }, "inner", {}},
        {"ReadFile in a hook", [] { ReadFile(u"outer"); }, "inner", {}},
        {"LoadDir in a hook", [] { LoadDir(u"outer"); }, "inner", {}},
    };
    for (auto& c : cases)
    {
        // Cleared for each case, as several of them ask about the same path.
        log.clear();
        c.run();
        EXPECT_EQ(About(c.path), c.asked) << c.call;
    }
}

TEST_F(FileSourceTest, TheWebCacheAnswersUrlsWhole)
{
    fs::create_directories(root / "data");
    // Points the user's data folder into the temp folder, so the test neither finds nor leaves web
    // files in the real one.
    EnvScope data("XDG_DATA_HOME", (root / "data").string());
    // Keeps requests to the local server away from a proxy set in the environment. Both spellings
    // are set because programs differ in which one they read.
    EnvScope noproxy("no_proxy", "127.0.0.1,localhost");
    EnvScope noproxyupper("NO_PROXY", "127.0.0.1,localhost");
    KorvelundTest::LoopbackServer server;
    server.Set("/here", "web");
    const std::string here = server.Base() + "/here";
    const std::string missing = server.Base() + "/missing";
    // The packages flag is off and the URL is still answered: it concerns packages, not the web.
    EXPECT_EQ(FileType(WString(here), false), 1);
    EXPECT_EQ(About(here), std::vector<std::string>{"first FileType"});
    // Nothing there is the whole answer too: the last IO systems are not asked.
    log.clear();
    EXPECT_EQ(FileType(WString(missing)), 0);
    EXPECT_FALSE(ReadFile(WString(missing)));
    EXPECT_EQ(About(missing), (std::vector<std::string>{"first FileType", "first ReadFile"}));
    log.clear();
    auto stream = ReadFile(WString(here));
    ASSERT_TRUE(stream);
    // The stream carries the URL it was asked for, not the name of a local copy.
    EXPECT_EQ(stream->path, WString(here));
    EXPECT_EQ(About(here), std::vector<std::string>{"first ReadFile"});
}

TEST_F(FileSourceTest, BackslashesAndATrailingSlashGiveTheSameFacts)
{
    Put("dir/file.txt", "12345");
    // UTIME_OMIT leaves the access time alone; only the modification time is set.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1200000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root / "dir/file.txt").c_str(), times, 0), 0);
    for (const char* path : {"dir/file.txt", "dir\\file.txt", ".\\dir\\file.txt"})
    {
        EXPECT_EQ(FileType(WString(path)), 1) << path;
        EXPECT_EQ(FileSize(WString(path)), 5) << path;
        EXPECT_EQ(FileTime(WString(path)), 1200000000) << path;
        auto stream = ReadFile(WString(path));
        ASSERT_TRUE(stream) << path;
        // The separators are changed for the lookup only. The stream keeps the caller's spelling,
        // backslashes included.
        EXPECT_EQ(stream->path, WString(path));
    }
    // A folder is no file: no size and no time, with or without the trailing separator.
    for (const char* path : {"dir", "dir/", "dir\\"})
    {
        EXPECT_EQ(FileType(WString(path)), 2) << path;
        EXPECT_EQ(FileSize(WString(path)), 0) << path;
        EXPECT_EQ(FileTime(WString(path)), 0) << path;
    }
    // A trailing backslash is accepted here too, and entries come back as bare names without the
    // folder.
    EXPECT_EQ(LoadDir(u"dir\\"), std::vector<WString>{u"file.txt"});
}

TEST_F(FileSourceTest, QueryFormsAreThoseOfThePathFunctions)
{
    // Covers the empty path, bare and doubled separators, trailing ones, dot components, a capital
    // outside ASCII for the lower-case form, and a URL that holds a backslash.
    for (const char* text : {"", "/", "a", "a/", "a\\b\\", "\\", "//", "./x/../Y.TXT", "/Tmp/\xC3\x84rger/", "http://Host/A\\b/"})
    {
        WString path(text);
        // The query refers to the caller's path and makes no copy, as the address check below
        // shows, so path has to outlive it.
        Core::FileQuery query(path);
        WString slashed = path;
        for (auto& c : slashed)
            if (c == u'\\') c = u'/';
        EXPECT_EQ(&query.Path(), &path);
        EXPECT_EQ(query.Slashed(), slashed) << text;
        EXPECT_EQ(query.Fixed(), FixPath(path)) << text;
        // Native starts from the slashed text, FixedNative from the result of FixPath. They are
        // separate forms and must not be swapped.
        EXPECT_EQ(query.Native(), ToNativePath(slashed)) << text;
        EXPECT_EQ(query.FixedNative(), ToNativePath(FixPath(path))) << text;
        EXPECT_EQ(query.Real(), RealPath(path)) << text;
        EXPECT_EQ(query.LowerReal(), RealPath(path).Lower()) << text;
        EXPECT_EQ(query.IsUrl(), IsUrl(path)) << text;
        // Each form is made once.
        EXPECT_EQ(&query.Real(), &query.Real());
        EXPECT_EQ(&query.Native(), &query.Native());
    }
}
