// Replacing a file through a new one beside it: the whole bytes or the old file, its
// permissions kept, nothing left behind.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/FileSystem.h"

using namespace Korvelund::Platform;
namespace fs = std::filesystem;

namespace
{
    class ReplaceFileTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            char pattern[] = "/tmp/Korvelund-Replace-XXXXXX";
            root = mkdtemp(pattern);
        }
        void TearDown() override
        {
            std::error_code ec;
            // A test may have taken the write permission from the folder and ended early, and then
            // its files could not be removed.
            fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(root, ec);
        }
        std::string At(const std::string& name) const { return (root / name).string(); }
        static std::string Slurp(const std::string& path)
        {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }
        static void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
        // Counts what is in the folder, which shows whether a replace left a temporary file
        // behind.
        long Entries() const { return long(std::distance(fs::directory_iterator(root), {})); }
        bool Replace(const std::string& name, std::initializer_list<std::string_view> parts)
        {
            std::vector<Bytes> pieces;
            // A piece only points at the caller's bytes, which must live until ReplaceFile
            // returns.
            for (auto p : parts) pieces.push_back({p.data(), p.size()});
            return ReplaceFile(At(name), pieces.data(), pieces.size());
        }

        fs::path root;
    };
}

TEST_F(ReplaceFileTest, ThePiecesReplaceTheFileOrMakeANewOne)
{
    // An empty piece adds nothing and a NUL is an ordinary byte: 4 + 0 + 4 gives the 8 bytes
    // expected.
    ASSERT_TRUE(Replace("new.txt", {"one ", "", std::string_view("\0two", 4)}));
    EXPECT_EQ(Slurp(At("new.txt")), std::string("one \0two", 8));
    Put(At("old.txt"), "old bytes that are longer");
    ASSERT_TRUE(Replace("old.txt", {"short"}));
    EXPECT_EQ(Slurp(At("old.txt")), "short");
    // No pieces at all is a valid call that leaves an empty file.
    ASSERT_TRUE(Replace("old.txt", {}));
    EXPECT_EQ(Slurp(At("old.txt")), "");
    // Many pieces, more than one write takes.
    std::vector<std::string> many(3000, "ab");
    std::vector<Bytes> pieces;
    for (const auto& m : many) pieces.push_back({m.data(), m.size()});
    ASSERT_TRUE(ReplaceFile(At("many.txt"), pieces.data(), pieces.size()));
    EXPECT_EQ(Slurp(At("many.txt")).size(), 6000u);
    // The three files written above and no temporary one.
    EXPECT_EQ(Entries(), 3);
}

TEST_F(ReplaceFileTest, TheReplacedFileKeepsItsPermissions)
{
    // The mask is fixed so that the results do not depend on the user's own. It would also turn
    // 0664 into 0644 in a newly created file, so those rounds pass only if the old mode is put
    // back explicitly.
    const mode_t old = umask(022);
    for (const unsigned mode : {0600u, 0644u, 0664u, 0666u, 0400u, 04700u})
    {
        Put(At("kept"), "x");
        ASSERT_EQ(chmod(At("kept").c_str(), mode), 0);
        ASSERT_TRUE(Replace("kept", {"y"})) << mode;
        struct stat st;
        ASSERT_EQ(stat(At("kept").c_str(), &st), 0);
        // The mask 07777 takes in the set-user-id bit, which 04700 needs.
        EXPECT_EQ(st.st_mode & 07777u, mode) << std::oct << mode;
    }
    fs::remove(At("kept"));
    ASSERT_TRUE(Replace("fresh", {"z"}));
    struct stat st;
    ASSERT_EQ(stat(At("fresh").c_str(), &st), 0);
    // With no old file to copy from, the mode is the usual one under the mask: 0666 without 022 is
    // 0644.
    EXPECT_EQ(st.st_mode & 07777u, 0644u);
    umask(old);
}

TEST_F(ReplaceFileTest, AFailureLeavesTheOldFileAndNothingElse)
{
    Put(At("keep"), "the old bytes");
    // A folder is never replaced.
    fs::create_directory(root / "folder");
    EXPECT_FALSE(Replace("folder", {"x"}));
    EXPECT_TRUE(fs::is_directory(root / "folder"));
    // A name with a NUL, a missing folder.
    EXPECT_FALSE(ReplaceFile(std::string("a\0b", 3), nullptr, 0));
    EXPECT_FALSE(Replace("missing/keep", {"x"}));
    // A write cut short by the file size limit.
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error instead.
    auto* const previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = limit;
    // Only the soft limit goes down, since an ordinary user could not raise the hard one again.
    // Four of the 20 bytes fit.
    small.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit is back, because a failure message written to
    // a file would run into the limit as well.
    const bool written = Replace("keep", {"more than four bytes"});
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(Slurp(At("keep")), "the old bytes");
    // A folder that cannot be written, when the test's user is held to that.
    fs::permissions(root, fs::perms::owner_read | fs::perms::owner_exec);
    // Root passes this check whatever the mode says, and the replace would then succeed.
    if (access(root.c_str(), W_OK) != 0)
    {
        EXPECT_FALSE(Replace("keep", {"x"}));
        EXPECT_EQ(Slurp(At("keep")), "the old bytes");
    }
    fs::permissions(root, fs::perms::owner_all);
    // Just the kept file and the folder: none of the failures left a temporary file.
    EXPECT_EQ(Entries(), 2);
}

TEST_F(ReplaceFileTest, ANameLeftBehindIsSkipped)
{
    // The names this process would pick first are taken: the replace moves past them.
    Put(At(".stale.") + std::to_string(getpid()) + ".tmp", "left");
    for (unsigned n = 0; n < 50; ++n) Put(At(".stale.") + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp", "left");
    // Counted after the names are taken, so the one extra entry below can only be the new file.
    const long before = Entries();
    ASSERT_TRUE(Replace("stale", {"new"}));
    EXPECT_EQ(Slurp(At("stale")), "new");
    EXPECT_EQ(Entries(), before + 1);
}
