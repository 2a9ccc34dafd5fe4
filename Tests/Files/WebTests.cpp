// Downloads, fetches and the web cache against a loopback server of the test's own.
#include <cstdlib>
#include <filesystem>
#include <list>
#include <optional>

#include "Files/FileOperations.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Files/Web.h"
#include "Files/WebCache.h"
#include "EnvScope.h"
#include "LoopbackServer.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "TempFolder.h"
#include "Events/Event.h"

using namespace Korvelund;
namespace fs = std::filesystem;
using KorvelundTest::EnvScope;
using KorvelundTest::LoopbackServer;

namespace
{
    // Repeatable test data in which a lost, repeated or misplaced block shows up. The first term
    // alone would repeat every 256 bytes; i / 977 shifts the sequence as it goes on, so byte 977
    // is 244 and not 243.
    std::string Pattern(std::size_t n)
    {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
        return s;
    }

    // Adds a loopback server and a private environment to the temporary folder. The cache is
    // placed below root/data, so tests can count what was written there and never touch the user's
    // own cache.
    class WebTest : public KorvelundTest::TempFolderTest
    {
    protected:
        void SetUp() override
        {
            // The base has to run first, because it creates the root that the folders and
            // variables below refer to.
            TempFolderTest::SetUp();
            fs::create_directories(root / "data");
            fs::create_directories(root / "home");
            env.emplace_back("XDG_DATA_HOME", (root / "data").string());
            env.emplace_back("HOME", (root / "home").string());
            // A proxy from the environment must not take loopback requests.
            env.emplace_back("no_proxy", "127.0.0.1,localhost");
            env.emplace_back("NO_PROXY", "127.0.0.1,localhost");
        }
        void TearDown() override
        {
            // The environment scopes end before the base leaves and deletes the folders their
            // values point to.
            env.clear();
            TempFolderTest::TearDown();
        }

        std::string Url(const std::string& target) const { return server.Base() + target; }
        // Files below a folder, for checking that nothing was left behind.
        std::vector<std::string> Listing(const fs::path& folder) const
        {
            std::vector<std::string> out;
            std::error_code ec;
            for (auto& e : fs::recursive_directory_iterator(folder, ec)) out.push_back(e.path().string());
            return out;
        }

        // A list leaves each scope where it was constructed; a growing vector would have to move
        // or copy them.
        std::list<EnvScope> env;
        LoopbackServer server;
    };

    // The callbacks are plain functions and cannot capture anything, so their results go into
    // these two variables. A test has to reset the one it uses before it starts, or it sees what
    // an earlier test left.
    int callbacks = 0;
    std::vector<std::uint64_t> seen;
    // Returning false tells the download to stop at the first report.
    bool Cancel(std::uint64_t bytes, std::shared_ptr<Object>)
    {
        ++callbacks;
        return false;
    }
    // Keeps the reported counts in order and returns true so that the transfer goes on.
    bool Record(std::uint64_t bytes, std::shared_ptr<Object>)
    {
        seen.push_back(bytes);
        return true;
    }
}

TEST_F(WebTest, DownloadSendsTheFixedUpUrlAndFetchSendsItUnchanged)
{
    // The server is given the path a download should ask for, so a wrongly fixed URL would miss
    // the body as well. A space becomes %20, a plus %2B, and one backslash two slashes.
    struct Case
    {
        std::string written;
        std::string download;
        std::string fetch;
    };
    const Case cases[] = {
        {"/a b+c.txt", "/a%20b%2Bc.txt", "/a b+c.txt"},
        {"/dir\\file", "/dir//file", "/dir\\file"},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.written);
        server.Set(c.download, "body");
        EXPECT_TRUE(DownloadFile(WString(Url(c.written)), WString(Abs("out.txt"))));
        EXPECT_EQ(Slurp(Abs("out.txt")), "body");
        EXPECT_EQ(server.Requests().back(), c.download);
        // Spaces separate the parts of an HTTP request line, so a raw space could not be read back
        // as one target. That row checks the download only.
        if (c.fetch.find(' ') == std::string::npos)
        {
            FetchUrl(String(Url(c.fetch)));
            EXPECT_EQ(server.Requests().back(), c.fetch);
        }
    }
}

TEST_F(WebTest, EmptyBodyGivesAnEmptyFileAndSuccess)
{
    // The old content makes the difference visible: an empty reply has to replace the file with
    // one of 0 bytes, not leave it as it was.
    Put("out.txt", "old");
    server.Set("/empty", "");
    EXPECT_TRUE(DownloadFile(WString(Url("/empty")), WString(Abs("out.txt"))));
    EXPECT_TRUE(fs::exists(Abs("out.txt")));
    EXPECT_EQ(fs::file_size(Abs("out.txt")), 0u);
    EXPECT_EQ(std::string(FetchUrl(String(Url("/empty")))), "");
}

TEST_F(WebTest, LongestFileNamesCanBeDownloaded)
{
    // The temporary file beside the target must fit the name length limit too.
    server.Set("/long", "body");
    // 255 bytes is the usual limit for one file name on Linux. A temporary name made by adding to
    // such a target name would be too long to create.
    for (std::size_t n : {200u, 240u, 255u})
    {
        std::string name(n, 'n');
        EXPECT_TRUE(DownloadFile(WString(Url("/long")), WString(Abs(name)))) << n;
        EXPECT_EQ(Slurp(Abs(name)), "body") << n;
        // Removed so that the second half proves the asynchronous download wrote the file itself.
        fs::remove(Abs(name));
        auto info = AsyncDownloadFile(WString(Url("/long")), WString(Abs(name)));
        ASSERT_TRUE(info) << n;
        while (info->GetStatus() == DOWNLOAD_INPROGRESS) PumpNextMessage(true);
        EXPECT_EQ(info->GetStatus(), DOWNLOAD_FINISHED) << n;
        EXPECT_EQ(Slurp(Abs(name)), "body") << n;
    }
}

TEST_F(WebTest, ErrorStatusFailsAndLeavesTheOldFile)
{
    for (int status : {404, 500})
    {
        SCOPED_TRACE(status);
        LoopbackServer::Reply r;
        r.status = status;
        r.body = "error page";
        server.Set("/bad", r);
        // Written again on each pass, so the second status also starts with the known old file.
        Put("keep/out.txt", "old");
        EXPECT_FALSE(DownloadFile(WString(Url("/bad")), WString(Abs("keep/out.txt"))));
        EXPECT_EQ(Slurp(Abs("keep/out.txt")), "old");
        // One entry means that only the old file is there and no temporary file stayed beside it.
        EXPECT_EQ(Listing(root / "keep").size(), 1u);
        // A fetch keeps the error reply's body (web services answer errors in it).
        EXPECT_EQ(std::string(FetchUrl(String(Url("/bad")))), "error page");
    }
}

TEST_F(WebTest, TruncatedTransferFails)
{
    LoopbackServer::Reply r;
    r.body = std::string(100, 'x');
    // 100 bytes arrive and 900 are held to be missing, so the connection ends before the body is
    // complete.
    r.missing = 900;
    server.Set("/short", r);
    Put("keep/out.txt", "old");
    EXPECT_FALSE(DownloadFile(WString(Url("/short")), WString(Abs("keep/out.txt"))));
    EXPECT_EQ(Slurp(Abs("keep/out.txt")), "old");
    EXPECT_EQ(Listing(root / "keep").size(), 1u);
    auto s = WriteFile(WString(Abs("stream.bin")));
    // The stream form has to report the short transfer too, even though it has no old file to
    // protect.
    EXPECT_FALSE(DownloadFile(WString(Url("/short")), s, nullptr, nullptr));
}

TEST_F(WebTest, RedirectIsFollowedAndALoopFails)
{
    LoopbackServer::Reply moved;
    moved.status = 302;
    // The target is a path without a host, so the client has to resolve it against the address it
    // asked first.
    moved.location = "/new";
    server.Set("/old", moved);
    server.Set("/new", "moved here");
    EXPECT_TRUE(DownloadFile(WString(Url("/old")), WString(Abs("out.txt"))));
    EXPECT_EQ(Slurp(Abs("out.txt")), "moved here");

    LoopbackServer::Reply loop;
    loop.status = 301;
    loop.location = "/loop";
    server.Set("/loop", loop);
    EXPECT_FALSE(DownloadFile(WString(Url("/loop")), WString(Abs("loop.txt"))));
    EXPECT_FALSE(fs::exists(Abs("loop.txt")));
    // The first download takes two requests. The remaining twelve bound how often the loop may be
    // followed before the client gives up.
    EXPECT_LE(server.Requests().size(), 2u + 12u);
}

TEST_F(WebTest, CancellingAtTheFirstCallbackWritesNothing)
{
    server.Set("/big", Pattern(2'000'000));
    Put("keep/out.txt", "old");
    callbacks = 0;
    EXPECT_FALSE(DownloadFile(WString(Url("/big")), WString(Abs("keep/out.txt")), &Cancel));
    // Exactly one call: after a refusal the callback is not asked again.
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(Slurp(Abs("keep/out.txt")), "old");
    EXPECT_EQ(Listing(root / "keep").size(), 1u);
    EXPECT_FALSE(DownloadFile(WString(Url("/big")), WString(Abs("keep/new.txt")), &Cancel));
    EXPECT_FALSE(fs::exists(Abs("keep/new.txt")));

    // The stream form keeps what it had written.
    auto s = WriteFile(WString(Abs("stream.bin")));
    s->WriteString("head", false);
    EXPECT_FALSE(DownloadFile(WString(Url("/big")), s, &Cancel, nullptr));
    // More than the 4 bytes of "head" shows that some of the body had been written when the
    // callback refused. A caller that cancels has to discard the stream's content itself.
    EXPECT_GT(s->GetSize(), 4u);
}

TEST_F(WebTest, ProgressCountsEveryByte)
{
    // The odd size makes it unlikely that the last block is a full one, so a lost remainder would
    // show.
    std::string body = Pattern(1'000'003);
    server.Set("/big", body);
    seen.clear();
    EXPECT_TRUE(DownloadFile(WString(Url("/big")), WString(Abs("out.bin")), &Record));
    EXPECT_EQ(Slurp(Abs("out.bin")), body);
    ASSERT_GE(seen.size(), 2u);
    // The counts are running totals, so they may stand still but never fall, and the last one
    // equals the body size.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), body.size());

    seen.clear();
    auto s = WriteFile(WString(Abs("stream.bin")));
    s->WriteString("head", false);
    EXPECT_TRUE(DownloadFile(WString(Url("/big")), s, &Record, nullptr));
    // The count covers downloaded bytes only; the 4 bytes written to the stream beforehand are not
    // in it.
    EXPECT_EQ(seen.back(), body.size());
    // Closing flushes what the stream still buffers, so the file is complete before it is read
    // back.
    s->Close();
    EXPECT_EQ(Slurp(Abs("stream.bin")), "head" + body);
}

TEST_F(WebTest, UnreachableServerFails)
{
    std::string url;
    {
        // The server lives only inside this block. Afterwards the URL names a port where it no
        // longer listens, and a connection there fails.
        LoopbackServer gone;
        url = gone.Base() + "/x";
    }
    EXPECT_FALSE(DownloadFile(WString(url), WString(Abs("out.txt"))));
    EXPECT_FALSE(fs::exists(Abs("out.txt")));
    // A failed fetch gives an empty string, just as an empty reply does, so the result alone does
    // not tell the two apart.
    EXPECT_EQ(std::string(FetchUrl(String(url))), "");
}

TEST_F(WebTest, OtherSchemesAreRefused)
{
    Put("secret.txt", "local");
    // The path is absolute, so the URL gets its three slashes. Following it would copy a local
    // file as if it had been downloaded.
    std::string url = "file://" + Abs("secret.txt");
    EXPECT_EQ(std::string(FetchUrl(String(url))), "");
    EXPECT_FALSE(DownloadFile(WString(url), WString(Abs("out.txt"))));
    EXPECT_FALSE(fs::exists(Abs("out.txt")));
}

TEST_F(WebTest, ReplacedFileKeepsItsPermissions)
{
    server.Set("/a.txt", "new");
    Put("out.txt", "old");
    // The execute bit is the telling one, since a newly created file does not normally have it.
    // Its presence afterwards shows that the mode was carried over to the new content.
    fs::permissions(Abs("out.txt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
    EXPECT_TRUE(DownloadFile(WString(Url("/a.txt")), WString(Abs("out.txt"))));
    EXPECT_EQ(Slurp(Abs("out.txt")), "new");
    EXPECT_EQ(fs::status(Abs("out.txt")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
}

TEST_F(WebTest, AsyncDownloadReportsProgressAndResultOnTheEventThread)
{
    std::string body = Pattern(3'000'000);
    server.Set("/big", body);
    Put("out.bin", "old");
    auto info = AsyncDownloadFile(WString(Url("/big")), WString(Abs("out.bin")));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetRemotePath().ToUtf8String(), Url("/big"));
    EXPECT_EQ(info->GetLocalPath().ToUtf8String(), Abs("out.bin"));
    std::uint64_t last = 0;
    // The worker wakes this thread at each step and at the end.
    while (info->GetStatus() == DOWNLOAD_INPROGRESS)
    {
        PumpNextMessage(true);
        std::uint64_t p = info->GetProgress();
        // Progress is read while the worker runs, so it may repeat a value but must not go back.
        EXPECT_GE(p, last);
        last = p;
    }
    EXPECT_EQ(info->GetStatus(), DOWNLOAD_FINISHED);
    EXPECT_EQ(info->GetProgress(), body.size());
    EXPECT_EQ(Slurp(Abs("out.bin")), body);
    EXPECT_EQ(Listing(root).size(), 3u); // data, home, out.bin
}

TEST_F(WebTest, AsyncCancelAndFailuresLeaveNoFile)
{
    LoopbackServer::Reply gated;
    gated.body = Pattern(2'000'000);
    gated.gated = true;
    server.Set("/gated", gated);
    auto info = AsyncDownloadFile(WString(Url("/gated")), WString(Abs("out.bin")));
    ASSERT_TRUE(info);
    // The cancel has to come before the release. The other way round the whole body could arrive
    // first and the download could finish.
    info->Cancel();
    server.Release();
    while (info->GetStatus() == DOWNLOAD_INPROGRESS) PumpNextMessage(true);
    EXPECT_EQ(info->GetStatus(), DOWNLOAD_FAILED);
    EXPECT_FALSE(fs::exists(Abs("out.bin")));

    // No reply was set for this target, so the failure comes from the server's answer and is
    // reported through the status, after an info object was returned.
    auto missing = AsyncDownloadFile(WString(Url("/nothing")), WString(Abs("out.bin")));
    ASSERT_TRUE(missing);
    while (missing->GetStatus() == DOWNLOAD_INPROGRESS) PumpNextMessage(true);
    EXPECT_EQ(missing->GetStatus(), DOWNLOAD_FAILED);
    EXPECT_EQ(Listing(root).size(), 2u); // data, home

    // A target folder that does not exist is noticed at once: the call gives null and there is no
    // status to wait for.
    EXPECT_EQ(AsyncDownloadFile(WString(Url("/gated")), WString(Abs("no/such/folder/out.bin"))), nullptr);
}

TEST_F(WebTest, AsyncDownloadKeepsTheOldFileUntilTheNewOneIsComplete)
{
    LoopbackServer::Reply gated;
    gated.body = Pattern(2'000'000);
    gated.gated = true;
    server.Set("/gated", gated);
    Put("out.bin", "old");
    // Pumps events until the download has left the in-progress state and gives the final status.
    auto wait = [](const std::shared_ptr<AsyncDownloadFileInfo>& info) {
        while (info->GetStatus() == DOWNLOAD_INPROGRESS) PumpNextMessage(true);
        return info->GetStatus();
    };

    // Half the body has arrived and the server holds the rest back: the old file is untouched.
    auto info = AsyncDownloadFile(WString(Url("/gated")), WString(Abs("out.bin")));
    ASSERT_TRUE(info);
    while (info->GetProgress() == 0 && info->GetStatus() == DOWNLOAD_INPROGRESS) PumpNextMessage(true);
    EXPECT_EQ(Slurp(Abs("out.bin")), "old");
    info->Cancel();
    // Lets the server go on after the cancel, so that the held reply does not stay blocked.
    server.Release();
    EXPECT_EQ(wait(info), DOWNLOAD_FAILED);
    EXPECT_EQ(Slurp(Abs("out.bin")), "old");

    auto missing = AsyncDownloadFile(WString(Url("/nothing")), WString(Abs("out.bin")));
    ASSERT_TRUE(missing);
    EXPECT_EQ(wait(missing), DOWNLOAD_FAILED);
    EXPECT_EQ(Slurp(Abs("out.bin")), "old");
    EXPECT_EQ(Listing(root).size(), 3u); // data, home, out.bin: no temporary file is left

    server.Set("/new", "new body");
    auto done = AsyncDownloadFile(WString(Url("/new")), WString(Abs("out.bin")));
    ASSERT_TRUE(done);
    EXPECT_EQ(wait(done), DOWNLOAD_FINISHED);
    EXPECT_EQ(Slurp(Abs("out.bin")), "new body");

    // A folder is never replaced by a download.
    fs::create_directory(root / "folder");
    // Refused at the start with null, like a missing folder, and the folder itself is left in
    // place.
    EXPECT_EQ(AsyncDownloadFile(WString(Url("/new")), WString(Abs("folder"))), nullptr);
    EXPECT_TRUE(fs::is_directory(root / "folder"));
}

TEST_F(WebTest, CacheDownloadsOnceAndReadsTheCopy)
{
    server.Set("/a.txt", "first");
    WString url(Url("/a.txt"));
    EXPECT_EQ(FileType(url, false), 1);
    WString copy = WebCachePath(url);
    // The copy's path is built from the scheme, the host with its port and the path of the URL.
    // The colon before the port is written as %3A.
    EXPECT_EQ(copy.ToUtf8String(),
              (root / "data/Korvelund/WebCache/http").string() + "/127.0.0.1%3A" + std::to_string(server.port) + "/a.txt");
    EXPECT_EQ(Slurp(copy.ToUtf8String()), "first");

    server.Set("/a.txt", "second");
    // The server's text has changed by now. An unchanged request count proves that the next two
    // calls answer from the copy alone.
    auto count = server.Requests().size();
    EXPECT_EQ(FileType(url), 1);
    auto cached = ReadFile(url, true);
    ASSERT_TRUE(cached);
    // The stream carries the URL as its path, so callers do not see where the copy lies.
    EXPECT_EQ(cached->path, url);
    EXPECT_EQ(std::string(cached->ReadLine()), "first");
    EXPECT_EQ(server.Requests().size(), count);

    // Passing false asks the server again although a copy exists.
    auto fresh = ReadFile(url, false);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->path, url);
    EXPECT_EQ(std::string(fresh->ReadLine()), "second");

    // Another scheme is another copy; an upper-case scheme is no URL.
    EXPECT_NE(WebCachePath(WString("https://h/a.txt")), WebCachePath(WString("http://h/a.txt")));
    EXPECT_TRUE(WebCachePath(WString("HTTP://h/a.txt")).empty());
}

TEST_F(WebTest, CacheKeepsNoErrorPagesAndKeepsAnOldCopy)
{
    WString url(Url("/gone.txt"));
    EXPECT_EQ(FileType(url), 0);
    EXPECT_EQ(ReadFile(url), nullptr);
    // The 404 page must not be stored, or later calls would take it for the file.
    EXPECT_FALSE(fs::exists(WebCachePath(url).ToUtf8String()));

    server.Set("/b.txt", "kept");
    WString b(Url("/b.txt"));
    EXPECT_EQ(FileType(b), 1);
    LoopbackServer::Reply r;
    r.status = 404;
    server.Set("/b.txt", r);
    // A failed refresh gives null and does not fall back to the old copy, but that copy stays on
    // disk for later cached reads.
    EXPECT_EQ(ReadFile(b, false), nullptr);
    EXPECT_EQ(Slurp(WebCachePath(b).ToUtf8String()), "kept");
}

TEST_F(WebTest, CachePathsStayInsideTheCacheFolder)
{
    // The closing slash matters for the prefix check: without it a sibling folder whose name
    // merely starts with WebCache would pass.
    std::string folder = (root / "data/Korvelund/WebCache").string() + "/";
    const char* rests[] = {"/../../x", "/./a", "/a/..", "/..\\..\\y", "/get?id=1|*<>\"", "/%2e%2e/z", "/a//b/"};
    for (auto* rest : rests)
    {
        SCOPED_TRACE(rest);
        std::string path = WebCachePath(WString(std::string("http://h") + rest)).ToUtf8String();
        ASSERT_EQ(path.compare(0, folder.size(), folder), 0) << path;
        EXPECT_EQ(path.find("/../"), std::string::npos);
        EXPECT_EQ(path.find("/./"), std::string::npos);
    }

    // Whatever target the request carries, the copy lands in the folder.
    server.Set("/x", "escaped?");
    server.Set("/../../x", "escaped?");
    WString url(Url("/../../x"));
    EXPECT_EQ(FileType(url), 1);
    // The two extra entries are the folders Korvelund and WebCache themselves. One more would be a
    // file written outside the cache.
    EXPECT_EQ(Listing(root / "data").size(), Listing(root / "data/Korvelund/WebCache").size() + 2);
    EXPECT_FALSE(fs::exists(root / "x"));
    EXPECT_FALSE(fs::exists(root / "data/x"));
    EXPECT_FALSE(fs::exists(root / "data/Korvelund/x"));
    EXPECT_TRUE(fs::exists(WebCachePath(url).ToUtf8String()));
}

TEST_F(WebTest, ClearWebCacheRemovesTheFolder)
{
    // Clearing a cache that was never made counts as success.
    EXPECT_TRUE(ClearWebCache());
    server.Set("/a.txt", "a");
    WString url(Url("/a.txt"));
    EXPECT_EQ(FileType(url), 1);
    EXPECT_TRUE(fs::exists(root / "data/Korvelund/WebCache"));
    EXPECT_TRUE(ClearWebCache());
    EXPECT_FALSE(fs::exists(root / "data/Korvelund/WebCache"));
    auto count = server.Requests().size();
    EXPECT_EQ(FileType(url), 1);
    // Exactly one more request: with the copy gone, the same call has to download again.
    EXPECT_EQ(server.Requests().size(), count + 1);
}

TEST_F(WebTest, CacheFolderBlockedByAFileFails)
{
    server.Set("/d/a.txt", "a");
    WString url(Url("/d/a.txt"));
    std::string dir = ExtractDir(WebCachePath(url)).ToUtf8String();
    // Only the parent is created, so that a plain file can take the place where the cache needs a
    // folder. The server would answer, yet the call reports no file because the copy cannot be
    // stored.
    fs::create_directories(fs::path(dir).parent_path());
    std::ofstream(dir) << "in the way";
    EXPECT_EQ(FileType(url), 0);
    EXPECT_EQ(ReadFile(url), nullptr);
}

TEST_F(WebTest, CopyFileFromAUrl)
{
    server.Set("/c.txt", "copied");
    EXPECT_TRUE(CopyFile(WString(Url("/c.txt")), WString(Abs("c.txt"))));
    EXPECT_EQ(Slurp(Abs("c.txt")), "copied");
    // A URL is accepted as the source only, not as the target.
    EXPECT_FALSE(CopyFile(WString(Url("/c.txt")), WString(Url("/d.txt"))));
}

TEST_F(WebTest, InternetConnectedFollowsTheOverride)
{
    {
        // The scope ends with the block, so the second value is set after the first one is gone.
        EnvScope on("KORVELUND_ONLINE", "1");
        EXPECT_TRUE(InternetConnected());
    }
    EnvScope off("KORVELUND_ONLINE", "0");
    EXPECT_FALSE(InternetConnected());
}

TEST_F(WebTest, ScriptsDownloadFetchAndPoll)
{
    server.Set("/s.txt", "script body");
    lua_State* L = GetLuaState();
    Lua::SetGlobal(L, "url", Url("/s.txt"));
    Lua::SetGlobal(L, "out", Abs("s.txt"));
    // The waiting loop pumps no events, so the status has to change without the script's help. The
    // final progress of 11 is the length of "script body".
    auto error = Lua::DoString(L, R"(
        assert(FetchUrl(url) == "script body")
        assert(DownloadFile(url, out) == true)
        assert(DownloadFile(url .. "x", out .. "x") == false)
        assert(DOWNLOAD_FAILED == -1 and DOWNLOAD_INPROGRESS == 0 and DOWNLOAD_FINISHED == 1)
        assert(type(AsyncDownloadFile) == "function" and type(ASyncDownloadFile) == "function")
        local info = ASyncDownloadFile(url, out .. "2")
        assert(info.remotepath == url and info.localpath == out .. "2")
        while info:GetStatus() == DOWNLOAD_INPROGRESS do end
        assert(info:GetStatus() == DOWNLOAD_FINISHED)
        assert(info:GetProgress() == 11)
    )");
    // The message is read only when the check fails, so the empty optional of a successful run is
    // never dereferenced.
    EXPECT_FALSE(error) << *error;
    EXPECT_EQ(Slurp(Abs("s.txt2")), "script body");
    // The finished worker is joined when its info goes.
    EXPECT_FALSE(Lua::DoString(L, "collectgarbage()"));
}

TEST_F(WebTest, DownloadingIntoAFullDiskFails)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Two million bytes are meant to be more than the stream buffers, so the error appears during
    // the transfer and the download can report it.
    server.Set("/big", Pattern(2'000'000));
    auto full = WriteFile(WString("/dev/full"));
    ASSERT_TRUE(full);
    EXPECT_FALSE(DownloadFile(WString(Url("/big")), full, nullptr, nullptr));
    EXPECT_TRUE(full->Failed());
}
