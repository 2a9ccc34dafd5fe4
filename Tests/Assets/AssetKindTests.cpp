// Loading by path and from a stream through one kind description.
#include <filesystem>
#include <fstream>

#include "Assets/Asset.h"
#include "Assets/AssetKind.h"
#include "Engine/GameEngine.h"
#include "Files/BufferStream.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;

namespace
{
    // Reads the whole file (or the loading stream) as its text; fails on empty files.
    class TextAsset : public Asset
    {
    public:
        // Counts the attempt before anything can fail, so failed loads count too. A null stream or
        // an empty text gives false.
        bool Reload(int flags) override
        {
            ++reloads;
            lastflags = flags;
            // A running stream load comes first: an asset loaded that way has an empty path, so
            // there would be no file to fall back on.
            auto stream = LoadingStream() ? LoadingStream() : ReadFile(path);
            return stream && Load(stream, flags);
        }
        bool Load(std::shared_ptr<Stream> stream, int) override
        {
            // The length is passed because the data need not end in a zero byte, as with the
            // five-byte "bytes" buffer below.
            text = std::string(stream->ReadString(int(stream->GetSize())));
            return !text.empty();
        }
        // The copy is blank: neither text nor counters are carried over.
        std::shared_ptr<Asset> Copy() override { return std::make_shared<TextAsset>(); }
        std::string text;
        int reloads = 0;
        // Starts at -1 so that an asset never reloaded differs from one reloaded with flags 0.
        int lastflags = -1;
    };

    // Loads just as TextAsset does but has its own dynamic type. It still casts to TextAsset, so
    // telling kinds apart needs a class outside its line of descent.
    class OtherAsset : public TextAsset
    {
    };

    class AssetKindTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Core::GameEngine::Get();
            // Process id and test name keep test processes that run side by side out of each
            // other's folders.
            dir = std::filesystem::temp_directory_path() /
                  ("korvelund-assetkind-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
            std::filesystem::create_directories(dir / "Data");
            // Must be read before the change of folder, since TearDown goes back to it.
            previous = CurrentDir();
            ASSERT_TRUE(ChangeDir(WString(dir.string())));
            kind = AssetKind::Of<TextAsset>(u"text");
            // Failure lines then show paths relative to the test folder, such as "Data/empty.txt".
            // Tests may alter the kind freely, as each one gets a new fixture.
            kind.shownbase = [] { return CurrentDir(); };
        }
        void TearDown() override
        {
            // Leaves the folder before deleting it, so the process is never left in a folder that
            // is gone.
            ChangeDir(previous);
            std::filesystem::remove_all(dir);
        }
        void Write(const std::string& name, const std::string& text)
        {
            // The temporary stream closes at the end of the statement, so the bytes are on disk
            // before a test loads them.
            std::ofstream(dir / name, std::ios::binary) << text;
        }
        std::shared_ptr<TextAsset> Load(const WString& path, int flags = 0)
        {
            return LoadAssetAs<TextAsset>(path, flags, kind);
        }
        // Google Test allows one stdout capture at a time, so calls must not be nested.
        std::string Printed(const std::function<void()>& f)
        {
            ::testing::internal::CaptureStdout();
            f();
            return ::testing::internal::GetCapturedStdout();
        }

        std::filesystem::path dir;
        WString previous;
        AssetKind kind;
    };
}

TEST_F(AssetKindTest, OnePathInAnyCaseOrSeparatorGivesOneObject)
{
    Write("Data/A.dds", "upper");
    auto first = Load(u"Data/A.dds");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text, "upper");
    EXPECT_EQ(first->path, RealPath(u"Data/A.dds"));
    // The file was written as "A.dds". The same object and a reload count still at 1 show that
    // this spelling was answered from the cache without a second read.
    auto second = Load(u"data\\a.dds");
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->reloads, 1);
    EXPECT_EQ(FindCachedAsset(u"DATA/a.DDS"), first);
}

TEST_F(AssetKindTest, PathsClimbingAboveTheRootStopThereAsPosixReadsThem)
{
    Write("Data/A.txt", "text");
    auto direct = Load(u"Data/A.txt");
    ASSERT_NE(direct, nullptr);
    const WString real = RealPath(u"Data/A.txt");
    WString climb = u"../";
    // Seven steps up in all. That passes the root from a folder such as /tmp/x, but a temp folder
    // eight or more levels deep would need more steps.
    for (int i = 0; i < 6; ++i) climb += u"../";
    // The third path mixes both separators and puts a "." step before the real path. The last is
    // relative, so the leading slash of the real path is cut because the climb already ends in
    // one.
    for (const WString& path : {WString(u"/..") + real, WString(u"/../..") + real, WString(u"\\..\\..\\.") + real,
                                climb + WString(real.substr(1))})
    {
        SCOPED_TRACE(path.ToUtf8String());
        std::shared_ptr<TextAsset> loaded;
        EXPECT_EQ(Printed([&] { loaded = Load(path); }), "");
        EXPECT_EQ(loaded, direct);
        EXPECT_EQ(FindCachedAsset(path), direct);
    }
    // Nothing there: the kind's failure line, as for any missing file.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(Load(u"/../../nowhere/at/all.txt"), nullptr); }),
              "Error: Failed to load text \"/nowhere/at/all.txt\"\n");
}

// Needs a file system that tells case apart. On another, the second write would replace the first
// file and both loads would read "lower".
TEST_F(AssetKindTest, FilesDifferingOnlyInCaseStayTwoObjects)
{
    Write("Data/A.dds", "upper");
    Write("Data/a.dds", "lower");
    auto upper = Load(u"Data/A.dds");
    auto lower = Load(u"Data/a.dds");
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_NE(upper, lower);
    EXPECT_EQ(upper->text, "upper");
    EXPECT_EQ(lower->text, "lower");
    // With both loaded, an exact spelling still reaches its own object, even through a backslash
    // or a "./" step.
    EXPECT_EQ(Load(u"Data\\A.dds"), upper);
    EXPECT_EQ(Load(u"./Data/a.dds"), lower);
}

TEST_F(AssetKindTest, UnmanagedLoadsArePrivateAndTheLastReleaseEmptiesTheEntry)
{
    Write("Data/A.dds", "upper");
    auto privateone = Load(u"Data/A.dds", LOAD_UNMANAGED);
    auto privatetwo = Load(u"Data/A.dds", LOAD_UNMANAGED);
    ASSERT_NE(privateone, nullptr);
    EXPECT_NE(privateone, privatetwo);
    // Two live unmanaged assets of this path exist here, yet neither was entered in the cache.
    EXPECT_EQ(FindCachedAsset(u"Data/A.dds"), nullptr);
    auto cached = Load(u"Data/A.dds");
    EXPECT_NE(cached, privateone);
    EXPECT_NE(cached, privatetwo);
    EXPECT_EQ(FindCachedAsset(u"Data/A.dds"), cached);
    // This was the only owning pointer. The cache does not keep the asset alive, so the lookup
    // after it finds nothing.
    cached.reset();
    EXPECT_EQ(FindCachedAsset(u"Data/A.dds"), nullptr);
    auto fresh = Load(u"Data/A.dds");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->reloads, 1);
}

TEST_F(AssetKindTest, FailuresPrintTheKindsLineUnlessQuietAndEnterNothing)
{
    Write("Data/empty.txt", "");
    std::string out = Printed([&] { EXPECT_EQ(Load(u"Data/empty.txt"), nullptr); });
    EXPECT_EQ(out, "Error: Failed to load text \"Data/empty.txt\"\n");
    // The same kind of failure with LOAD_QUIET prints nothing at all.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(Load(u"Data/missing.txt", LOAD_QUIET), nullptr); }), "");
    EXPECT_EQ(FindCachedAsset(u"Data/empty.txt"), nullptr);
    EXPECT_EQ(Load(u""), nullptr);

    // Answering true for any flags overrides LOAD_QUIET, so the line is printed below although the
    // load asks for quiet.
    kind.reportsfailure = [](const WString&, int) { return true; };
    // Without a base folder the line shows the full real path instead of the relative one.
    kind.shownbase = nullptr;
    out = Printed([&] { EXPECT_EQ(Load(u"Data/missing.txt", LOAD_QUIET), nullptr); });
    EXPECT_EQ(out, "Error: Failed to load text \"" + RealPath(u"Data/missing.txt").ToUtf8String() + "\"\n");
}

TEST_F(AssetKindTest, ACachedAssetOfAnotherKindGivesNullOrAFreshInstance)
{
    Write("Data/A.dds", "upper");
    // Holding this pointer keeps the entry alive, which both loads below depend on.
    auto other = LoadAssetAs<OtherAsset>(u"Data/A.dds", 0, AssetKind::Of<OtherAsset>(u"other"));
    ASSERT_NE(other, nullptr);
    // A kind that the cached OtherAsset is not.
    class Unrelated : public TextAsset
    {
    };
    AssetKind unrelated = AssetKind::Of<Unrelated>(u"unrelated");
    // The entry is live but of the wrong type. By default the load gives null rather than a second
    // object for the same path.
    EXPECT_EQ(LoadAsset(u"Data/A.dds", 0, unrelated), nullptr);
    unrelated.replacesOtherKinds = true;
    auto fresh = LoadAsset(u"Data/A.dds", 0, unrelated);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, other);
    // LoadAsset returns the base type, so the cast proves that the kind's own class was created.
    EXPECT_NE(dynamic_cast<Unrelated*>(fresh.get()), nullptr);
}

TEST_F(AssetKindTest, TheKindMayFixTheReloadFlags)
{
    Write("Data/A.dds", "upper");
    // The result of this function is what reaches Reload: LOAD_QUIET from the caller stays and
    // LOAD_SKIP_SCRIPTS is added.
    kind.reloadflags = [](int flags) { return flags | LOAD_SKIP_SCRIPTS; };
    auto a = Load(u"Data/A.dds", LOAD_QUIET);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->lastflags, LOAD_QUIET | LOAD_SKIP_SCRIPTS);
}

TEST_F(AssetKindTest, StreamLoadsLeaveTheCacheAndLetTheStreamGo)
{
    auto buffer = CreateBuffer(5);
    buffer->PokeMem(0, "bytes", 5);
    auto stream = CreateBufferStream(buffer, RealPath(u"Data/stream.txt"));
    // Watches the stream without owning it. Once the test's own pointer is reset, it expires only
    // if neither the loader nor the asset kept a reference.
    std::weak_ptr<Stream> watch = stream;
    auto a = LoadAssetAs<TextAsset>(std::shared_ptr<Stream>(stream), 0, kind);
    stream.reset();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text, "bytes");
    EXPECT_EQ(a->LoadingStream(), nullptr);
    EXPECT_TRUE(watch.expired());
    // The stream had a path, but the asset does not take it over and so cannot be found by it.
    EXPECT_TRUE(a->path.empty());
    EXPECT_EQ(FindCachedAsset(u"Data/stream.txt"), nullptr);
    // Zero bytes give an empty text, so the load itself fails. The next line covers a null stream.
    EXPECT_EQ(LoadAssetAs<TextAsset>(CreateBufferStream(CreateBuffer(0)), 0, kind), nullptr);
    EXPECT_EQ(LoadAsset(std::shared_ptr<Stream>(), 0, kind), nullptr);
}

TEST_F(AssetKindTest, ScriptsReadACopyOfThePropertiesAndAssignNewOnes)
{
    Lua::State L;
    Core::InitLuaBindings(L);
    auto a = std::make_shared<TextAsset>();
    a->properties["kept"] = 1;
    Lua::SetGlobal(L, "asset", std::static_pointer_cast<Asset>(a));
    // Reading properties gives a copy, so p.kept = 2 leaves the asset at 1 until p is assigned
    // back. Assigning replaces the whole table. A table that contains itself raises an error and
    // leaves the old properties, so kept is still 2 at the end.
    auto err = Lua::DoString(L, R"(
        local p = asset.properties
        assert(p.kept == 1)
        p.kept = 2
        assert(asset.properties.kept == 1)
        asset.properties = {speed = 3, nested = {deep = "yes"}}
        assert(asset.properties.speed == 3)
        assert(asset.properties.nested.deep == "yes")
        asset.properties = p
        assert(asset.properties.kept == 2)
        local cyclic = {} cyclic.self = cyclic
        assert(not pcall(function() asset.properties = cyclic end))
        assert(asset.properties.kept == 2)
    )");
    EXPECT_FALSE(err) << *err;
    // The native side sees the script's last successful assignment, not the 1 it started with.
    EXPECT_EQ(double(a->properties["kept"]), 2.0);
}
