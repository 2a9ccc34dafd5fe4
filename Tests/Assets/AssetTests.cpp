// The asset base: path, debug table and the asset cache.
#include "Assets/Asset.h"
#include "Engine/GameEngine.h"
#include "Files/EnvScope.h"
#include "Files/Paths.h"
#include "Files/TempFolder.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;

namespace
{
    class TestAsset : public Asset
    {
    public:
        // Succeeds without reading anything, so these tests need no files on disk; the flags are
        // kept to show what a caller passed.
        bool Reload(int flags) override
        {
            lastflags = flags;
            return true;
        }
        bool Load(std::shared_ptr<Stream>, int) override { return false; }
        std::shared_ptr<Asset> Copy() override { return std::make_shared<TestAsset>(); }
        // Counted because Unregister is expected to reset the asset exactly once.
        void Reset() override { ++resets; }
        int lastflags = -1;
        int resets = 0;
    };

    // The path is set before Register because the entry is found by it. The caller gets the only
    // owning pointer, so dropping it also ends the cache entry.
    std::shared_ptr<TestAsset> Registered(const WString& path)
    {
        auto a = std::make_shared<TestAsset>();
        a->SetPath(RealPath(path));
        a->Register();
        return a;
    }

    class AssetTest : public ::testing::Test
    {
    protected:
        void SetUp() override { Core::GameEngine::Get(); }
    };
}

TEST_F(AssetTest, TheCacheFindsLiveAssetsByLowerCaseRealPath)
{
    EXPECT_EQ(FindCachedAsset(u"/never/loaded.bin"), nullptr);
    auto a = Registered(u"/assets/Tex/Stone.PNG");
    // Case, backslashes, "." and "x/.." steps all reduce to the same key, whether or not such a
    // file exists.
    for (const char16_t* path : {u"/assets/Tex/Stone.PNG", u"/ASSETS/tex/stone.png", u"\\assets\\Tex\\.\\Stone.png",
                                 u"/assets/x/../Tex/Stone.png"})
        EXPECT_EQ(FindCachedAsset(path), a) << WString(path).ToUtf8String();
    a.reset();
    EXPECT_EQ(FindCachedAsset(u"/assets/Tex/Stone.PNG"), nullptr);
}

TEST_F(AssetTest, UnregisterLeavesAnotherAssetsEntryAlone)
{
    auto first = Registered(u"/assets/shared.mat");
    auto second = Registered(u"/assets/SHARED.mat"); // the same key: replaces the entry
    EXPECT_EQ(FindCachedAsset(u"/assets/shared.mat"), second);
    // The entry now belongs to the second asset. Removing by key alone would drop it, so
    // Unregister has to leave an entry that holds another asset, while still clearing its own
    // path.
    first->Unregister();
    EXPECT_EQ(FindCachedAsset(u"/assets/shared.mat"), second);
    EXPECT_TRUE(first->path.empty());
    EXPECT_EQ(first->resets, 1);
    second->Unregister();
    EXPECT_EQ(FindCachedAsset(u"/assets/shared.mat"), nullptr);
}

TEST_F(AssetTest, ScriptsSeeThePathAndTheBaseMembers)
{
    Lua::State L;
    Core::InitLuaBindings(L);
    auto a = std::make_shared<TestAsset>();
    // The accented letters check that the path reaches scripts as UTF-8, both as a member and in
    // the debug table.
    a->SetPath(u"/assets/\u00e9t\u00e9.tex", u"/assets/pack.zip");
    Lua::SetGlobal(L, "asset", std::static_pointer_cast<Asset>(a));
    auto err = Lua::DoString(L, R"(
        assert(asset.path == "/assets/été.tex")
        assert(asset:debug().path == "/assets/été.tex")
        asset.name = "stone"
        assert(asset:Reload() == true)
        assert(asset:Save("/tmp/x") == false)
        assert(asset:Copy() ~= nil)
        assert(FindCachedAsset("/nowhere") == nil)
        assert(LOAD_QUIET == 4 and LOAD_UNMANAGED == 1 and SAVE_ASCII == 16384)
        asset:SetPath("/other")
    )");
    EXPECT_FALSE(err) << *err;
    EXPECT_EQ(a->name, WString(u"stone"));
    // The script called Reload without arguments, so the flags default to 0 rather than staying at
    // -1.
    EXPECT_EQ(a->lastflags, 0);
    EXPECT_EQ(a->path, WString(u"/other"));
    // Checked after the script's SetPath, which gave a path and no package.
    EXPECT_EQ(a->GetPackage(), nullptr);
}

namespace
{
    class EngineDataTest : public KorvelundTest::TempFolderTest
    {
    };
}

TEST_F(EngineDataTest, TheEnginesOwnFilesAreFoundFromAnyFolderAfterTheCurrentOne)
{
    const std::string data = std::string(KORVELUND_SOURCE_DIR) + "/Data";
    // An empty `found` means that the engine's data folder does not supply the path.
    struct Case
    {
        const char* path;
        std::string found;
    } cases[] = {
        {"Shaders/PBR.fam", data + "/Shaders/PBR.fam"},
        {"Effects/Blur.fx", data + "/Effects/Blur.fx"},
        {"Shaders/../Shaders/2D.fam", data + "/Shaders/2D.fam"},
        // Never out of the data folder, and nothing the folder lacks.
        {"../CMakeLists.txt", ""},
        {"Shaders/none.fam", ""},
    };
    for (const auto& c : cases)
    {
        const WString real = AssetFilePath(WString(c.path));
        // For such a path AssetFilePath falls back to the real path under the current folder,
        // while EngineDataPath answers with an empty string. "Shaders/none.fam" shows both.
        EXPECT_EQ(real.ToUtf8String(), c.found.empty() ? RealPath(WString(c.path)).ToUtf8String() : c.found) << c.path;
        EXPECT_EQ(EngineDataPath(WString(c.path)).ToUtf8String(), c.found) << c.path;
    }
    EXPECT_EQ(EngineDataPath(WString(data + "/Shaders/PBR.fam")), WString()); // absolute paths are taken as they stand
    // A file of the current folder comes first.
    Put("Shaders/PBR.fam", "{}");
    // The same name was found in the engine's folder in the loop above; the new local file now
    // hides it.
    EXPECT_EQ(AssetFilePath(u"Shaders/PBR.fam"), RealPath(u"Shaders/PBR.fam"));
    // KORVELUND_DATA_DIR replaces the built-in folders.
    {
        Put("mydata/Effects/Mine.fx", "x");
        // Set only for this block. The checks after it rely on the built-in folders being back.
        KorvelundTest::EnvScope env("KORVELUND_DATA_DIR", RealPath(u"mydata").ToUtf8String());
        ASSERT_EQ(EngineDataDirs().size(), 1u);
        EXPECT_EQ(EngineDataPath(u"Effects/Mine.fx"), RealPath(u"mydata/Effects/Mine.fx"));
        // Blur.fx exists in the built-in folder, so an empty answer proves that the variable
        // replaces the list and does not add to it.
        EXPECT_EQ(EngineDataPath(u"Effects/Blur.fx"), WString());
    }
    ASSERT_FALSE(EngineDataDirs().empty());
    EXPECT_EQ(EngineDataDirs().front().ToUtf8String(), data);
}
