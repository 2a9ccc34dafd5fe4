// IO systems before and after the disk, the hook guard, and mod folders.
#include <atomic>
#include <condition_variable>
#include <thread>

#include "Files/FileSystem.h"
#include "Files/IOSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Files/BufferStream.h"
#include "TempFolder.h"

using namespace Korvelund;
namespace fs = std::filesystem;

namespace
{
    class IOSystemTest : public KorvelundTest::TempFolderTest
    {
    protected:
        void SetUp() override
        {
            TempFolderTest::SetUp();
            Put("game/data/a.txt", "game");
            Put("game/data/shared.txt", "game-shared");
            Put("game/data/g.txt", "g");
            Put("mod/data/a.txt", "mod!");
            Put("mod/data/shared.txt", "");
            Put("mod/data/m.txt", "m");
            Put("mod/only.txt", "only");
            ASSERT_TRUE(ChangeDir(WString(Abs("game"))));
        }
        std::string Read(const WString& path)
        {
            auto s = ReadFile(path);
            if (!s) return "<null>";
            std::string bytes(s->GetSize(), '\0');
            s->Read(bytes.data(), bytes.size());
            return bytes;
        }
    };

    // Answers one path with a fixed kind and size, and a stream of its own; counts its calls.
    class FixedSystem : public IOSystem
    {
    public:
        explicit FixedSystem(WString path, int kind = 1) : path(std::move(path)), kind(kind) {}
        int FileType(const WString& p) override
        {
            ++calls;
            return p == path ? kind : 0;
        }
        std::int64_t FileSize(const WString& p) override { return p == path ? 42 : 0; }
        std::shared_ptr<Stream> ReadFile(const WString& p) override
        {
            if (p != path) return nullptr;
            auto s = CreateBufferStream();
            s->SetPath(u"hook-made");
            return s;
        }
        std::vector<WString> LoadDir(const WString&) override { return {u"zz-hook"}; }
        WString path;
        int kind;
        std::atomic<int> calls{0};
    };
}

TEST_F(IOSystemTest, MountOnlyExistingFolders)
{
    EXPECT_FALSE(MountModFolder(WString(Abs("missing"))));
    EXPECT_FALSE(MountModFolder(WString(Abs("mod/only.txt"))));
    EXPECT_TRUE(Core::GameEngine::Get()->firstiosystems.empty());
    // With nothing registered the lists change nothing.
    EXPECT_EQ(Read(u"data/a.txt"), "game");
    EXPECT_EQ(FileType(u"data/m.txt"), 0);
}

TEST_F(IOSystemTest, ModFolderAnswersBeforeTheDisk)
{
    ASSERT_TRUE(MountModFolder(WString(Abs("mod"))));
    EXPECT_EQ(Read(u"data/a.txt"), "mod!");
    EXPECT_EQ(ReadFile(u"data/a.txt")->path, WString(Abs("game/data/a.txt")));
    EXPECT_EQ(FileType(u"data/m.txt"), 1);
    EXPECT_EQ(FileType(u"data/g.txt"), 1);
    EXPECT_EQ(FileSize(u"data/a.txt"), 4);
    // An empty mod file does not hide the game's size, but does answer reads.
    EXPECT_EQ(FileSize(u"data/shared.txt"), 11);
    EXPECT_EQ(Read(u"data/shared.txt"), "");
    // Both listings, sorted, the shared names twice.
    std::vector<WString> expected = {u"a.txt", u"a.txt", u"g.txt", u"m.txt", u"shared.txt", u"shared.txt"};
    EXPECT_EQ(LoadDir(u"data"), expected);
    EXPECT_EQ(FileType(u"only.txt"), 1);
}

TEST_F(IOSystemTest, ModFolderIgnoresPathsOutsideTheCurrentDirectory)
{
    Put("gamex/only.txt", "sibling");
    ASSERT_TRUE(MountModFolder(WString(Abs("mod"))));
    // Neither an outside path nor a sibling folder whose name begins like the current one.
    EXPECT_EQ(FileType(WString(Abs("only.txt"))), 0);
    EXPECT_EQ(Read(WString(Abs("gamex/only.txt"))), "sibling");
    EXPECT_EQ(FileType(WString(Abs("gamex/data/m.txt"))), 0);
}

TEST_F(IOSystemTest, FirstAndLastListsAroundTheDisk)
{
    auto first = std::make_shared<FixedSystem>(u"data/g.txt", 2);
    auto last = std::make_shared<FixedSystem>(u"virtual.txt");
    AddIOSystem(first, true);
    AddIOSystem(last, false);
    EXPECT_EQ(FileType(u"data/g.txt"), 2); // the first list wins over the disk
    EXPECT_EQ(FileType(u"virtual.txt"), 1); // the last list after the disk
    EXPECT_EQ(FileSize(u"virtual.txt"), 42);
    EXPECT_EQ(ReadFile(u"data/g.txt")->path, WString(Abs("game/data/g.txt")));
    EXPECT_EQ(ReadFile(u"virtual.txt")->path, WString(u"hook-made"));
    EXPECT_EQ(Read(u"data/a.txt"), "game");
    auto names = LoadDir(u"data");
    EXPECT_EQ(std::count(names.begin(), names.end(), WString(u"zz-hook")), 2);
    EXPECT_EQ(names.back(), WString(u"zz-hook"));
}

namespace
{
    // A hook that asks the file functions itself, or throws.
    class ReentrantSystem : public IOSystem
    {
    public:
        int FileType(const WString& p) override
        {
            if (p == u"throw") throw std::runtime_error("hook failed");
            if (p != u"ask") return 0;
            inner = Korvelund::FileType(u"virtual.txt");
            return 0;
        }
        int inner = -1;
    };

    class BlockingSystem : public IOSystem
    {
    public:
        int FileType(const WString& p) override
        {
            if (p != u"block") return 0;
            std::unique_lock lock(m);
            entered = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
            return 1;
        }
        std::mutex m;
        std::condition_variable cv;
        bool entered = false;
        bool release = false;
    };
}

TEST_F(IOSystemTest, HooksDoNotReachIOSystemsAgain)
{
    auto reentrant = std::make_shared<ReentrantSystem>();
    auto last = std::make_shared<FixedSystem>(u"virtual.txt");
    AddIOSystem(reentrant, true);
    AddIOSystem(last, false);
    EXPECT_EQ(FileType(u"ask"), 0);
    EXPECT_EQ(reentrant->inner, 0); // the disk only: the last list was skipped
    // The guard is cleared when a hook throws.
    EXPECT_THROW(FileType(u"throw"), std::runtime_error);
    EXPECT_EQ(FileType(u"virtual.txt"), 1);
}

TEST_F(IOSystemTest, TheHookGuardBelongsToTheThreadRunningTheHook)
{
    auto blocking = std::make_shared<BlockingSystem>();
    auto fixed = std::make_shared<FixedSystem>(u"virtual.txt");
    AddIOSystem(blocking, true);
    AddIOSystem(fixed, true);
    std::thread t([&] { EXPECT_EQ(FileType(u"block"), 1); });
    {
        std::unique_lock lock(blocking->m);
        blocking->cv.wait(lock, [&] { return blocking->entered; });
    }
    // While a hook runs on the other thread, this one still asks the IO systems.
    EXPECT_EQ(FileType(u"virtual.txt"), 1);
    {
        std::lock_guard lock(blocking->m);
        blocking->release = true;
    }
    blocking->cv.notify_all();
    t.join();
}
