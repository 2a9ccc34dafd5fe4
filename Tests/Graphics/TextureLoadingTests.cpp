// Loading textures: the cache by path, the engine's loaders, side files and plug-in replies.
#include <gmock/gmock.h>

#include <cstring>

#include "Core/Buffer.h"
#include "Engine/Plugin.h"
#include "Files/BufferStream.h"
#include "Files/FileSystem.h"
#include "Files/Stream.h"
#include "Files/Paths.h"
#include "Files/TempFolder.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureTestSupport.h"
#include "Graphics/TextureWriter.h"
#include "LuaTestSupport.h"
#include "PluginSDK/Texture.h"
#include "Scripting/VirtualMachine.h"
#include "TextureFileTestSupport.h"

using namespace Korvelund;
using Korvelund::Testing::Printed;
using ::testing::HasSubstr;

namespace
{
    // The input of the TextureReply test plug-in: a GTF2 header, mip records whose address
    // field is an offset into the payload, the payload, and the reply length it announces.
    struct Reply
    {
        PluginSDK::GTFHeader header;
        std::vector<PluginSDK::GTFMipmap> records; // data holds the payload offset
        std::string payload;
        // Stays 0 unless a case sets it. Bytes() writes it unchanged, without comparing it with
        // what the records and payload take.
        std::uint32_t announce = 0;

        // One record per image, level by level, face by face, each image filled with its index.
        static Reply Of(int w, int h, int format, int levels, int faces, int type)
        {
            Reply r;
            r.header.width = w;
            r.header.height = h;
            r.header.format = format;
            r.header.mipmaps = levels;
            r.header.layers = faces;
            r.header.type = type;
            // Each side halves on its own and stops at 1: 300 x 200 with 4 levels gives 300 x 200,
            // 150 x 100, 75 x 50 and 37 x 25.
            for (int i = 0; i < levels; ++i, w = std::max(w / 2, 1), h = std::max(h / 2, 1))
                for (int j = 0; j < faces; ++j)
                {
                    PluginSDK::GTFMipmap m;
                    m.width = w;
                    m.height = h;
                    m.size = int(GetImageDataSize(w, h, 1, format));
                    // Has to come before the append: the payload's length at this point is where
                    // this image starts. With 16 x 16 RGBA the first image starts at 0 and takes
                    // 1024 bytes, so the second starts at 1024.
                    m.data = reinterpret_cast<const void*>(std::uintptr_t(r.payload.size()));
                    // The record is pushed after this line, so size() is still the image's index
                    // and the first image is filled with 1. With 6 faces, level 1 of face 2 is
                    // image 8 and is filled with 9.
                    r.payload.append(std::size_t(m.size), char(r.records.size() + 1));
                    r.records.push_back(m);
                }
            return r;
        }
        std::string Bytes() const
        {
            // The order is tag, record count, announced length, header, records, payload. The
            // records' offsets count from the start of the payload, not of the file.
            std::string s = "GTFR";
            // Counted from the list, not from the header, so a case can put a wrong count in the
            // header while this one stays true.
            std::uint32_t count = std::uint32_t(records.size());
            s.append(reinterpret_cast<const char*>(&count), 4);
            s.append(reinterpret_cast<const char*>(&announce), 4);
            s.append(reinterpret_cast<const char*>(&header), sizeof header);
            for (const auto& m : records) s.append(reinterpret_cast<const char*>(&m), sizeof m);
            return s + payload;
        }
    };

    class TextureLoadingTest : public KorvelundTest::TempFolderTest
    {
    protected:
        static std::shared_ptr<Core::Plugin> Plugin()
        {
            // A static local: the plug-in is loaded at the first call and shared by the tests for
            // the rest of the run. A failed load is kept as null and not tried again.
            static std::shared_ptr<Core::Plugin> plugin =
                Core::LoadPlugin(WString(std::string(KORVELUND_TEST_PLUGINS) + "/TextureReply"), LOAD_QUIET);
            return plugin;
        }
        int Contexts()
        {
            auto f = reinterpret_cast<int (*)()>(Plugin()->GetFunction("TextureReplyContexts"));
            // -1 when the function is not found, so that a comparison with 0 fails instead of
            // passing without a count. Plugin() must not be null here.
            return f ? f() : -1;
        }
        std::shared_ptr<Texture> FromReply(const Reply& reply, int flags, std::string& printed, const std::string& name = "reply.gtfr")
        {
            EXPECT_NE(Plugin(), nullptr);
            Put(name, reply.Bytes());
            std::shared_ptr<Texture> texture;
            // LOAD_QUIET keeps the general loading and failure lines out of the captured text,
            // which leaves what is said about the reply itself.
            printed = Printed([&] { texture = LoadTexture(WString(name), flags | LOAD_QUIET); });
            return texture;
        }
        // A DDS file of one RGBA8 level made by the engine's writer.
        void WriteDds(const std::string& name, int w, int h, std::uint32_t colour)
        {
            auto pixmap = CreatePixmap(w, h);
            pixmap->Fill(colour);
            std::filesystem::create_directories((root / name).parent_path());
            // ASSERT returns from this helper alone; the test that called it goes on.
            ASSERT_TRUE(SaveTexture(WString(name), TEXTURE_2D, {pixmap}, 1, SAVE_QUIET));
        }
    };
}

TEST_F(TextureLoadingTest, OnePathGivesOneTextureWhateverItsCaseAndSeparators)
{
    WriteDds("Data/A.dds", 8, 8, 0xff0000ffu);
    auto first = LoadTexture(u"Data/A.dds", LOAD_QUIET);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size, iVec3(8, 8, 1));
    EXPECT_NE(first->loader, nullptr);
    // Only A.dds exists at this point, so another case and a backslash still lead to it. This has
    // to be asked before a.dds is written.
    EXPECT_EQ(LoadTexture(u"data\\a.dds", LOAD_QUIET), first);
    EXPECT_EQ(FindCachedAsset(u"DATA/A.DDS"), first);
    EXPECT_EQ(first->path, RealPath(u"Data/A.dds"));

    WriteDds("Data/a.dds", 4, 4, 0xff00ff00u);
    // Now both names exist and the exact one wins: the 4 x 4 file is loaded although the 8 x 8
    // texture is still alive. The step counts on a file system that keeps A.dds and a.dds apart.
    auto second = LoadTexture(u"Data/a.dds", LOAD_QUIET);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->size.x, 4);

    // LOAD_UNMANAGED bypasses the cache both ways: it does not return the live texture, and the
    // next plain load still gives first, so the entry was not replaced.
    auto unmanaged = LoadTexture(u"Data/A.dds", LOAD_QUIET | LOAD_UNMANAGED);
    ASSERT_NE(unmanaged, nullptr);
    EXPECT_NE(unmanaged, first);
    EXPECT_EQ(LoadTexture(u"Data/A.dds", LOAD_QUIET), first);

    // This drops the last owner, and the entry goes with it: the cache does not keep a texture
    // alive. The unmanaged one still lives but is not found.
    first.reset();
    EXPECT_EQ(FindCachedAsset(u"Data/A.dds"), nullptr);
    auto fresh = LoadTexture(u"Data/A.dds", LOAD_QUIET);
    EXPECT_NE(fresh, nullptr);
    EXPECT_NE(fresh, unmanaged);
    // A live asset of another kind under the key gives no texture.
    WriteDds("Data/other.dds", 4, 4, 0);
    // The DDS file is there and valid, so the null below comes from the pixmap registered under
    // its path. The pixmap has to stay in scope until that load.
    auto pixmap = CreatePixmap(2, 2);
    pixmap->SetPath(RealPath(u"Data/other.dds"));
    pixmap->Register();
    EXPECT_EQ(LoadTexture(u"Data/other.dds", LOAD_QUIET), nullptr);
}

TEST_F(TextureLoadingTest, MissingFilesPrintTheLoadingAndFailureLinesUnlessQuiet)
{
    EXPECT_EQ(Printed([] { EXPECT_EQ(LoadTexture(u"Data/missing.dds", LOAD_QUIET), nullptr); }), "");
    EXPECT_EQ(Printed([] { EXPECT_EQ(LoadTexture(u"Data/missing.dds"), nullptr); }),
              "Loading texture \"Data/missing.dds\"\nError: Failed to load texture \"Data/missing.dds\"\n");
    EXPECT_EQ(LoadTexture(u""), nullptr);
    Put("Data/junk.dds", std::string(100, 'j'));
    std::string out = Printed([] { EXPECT_EQ(LoadTexture(u"Data/junk.dds"), nullptr); });
    EXPECT_THAT(out, HasSubstr("Error: Failed to load texture \"Data/junk.dds\""));
    EXPECT_EQ(FindCachedAsset(u"Data/junk.dds"), nullptr);
}

TEST_F(TextureLoadingTest, TheEngineLoadersFillTheTextureWithItsLevelsAndSideFile)
{
    auto base = CreatePixmap(16, 16);
    base->Fill(0xff336699u);
    auto chain = base->BuildMipchain();
    ASSERT_EQ(chain.size(), 5u);
    ASSERT_TRUE(SaveTexture(u"chain.dds", TEXTURE_2D, chain, 1, SAVE_QUIET));
    // The side file is the texture's name with .meta added and must exist before the load. Its
    // clamp list runs U, V, W, so true, false, true gives U and W.
    Put("chain.dds.meta", R"({"metadata": {"texture": {"clamp": [true, false, true], "filter": 0}}})");
    // Made before the load, because a recorder installed afterwards would miss uploads that had
    // already run.
    Testing::RecordedCommands commands;
    auto t = LoadTexture(u"chain.dds", LOAD_QUIET | LOAD_MIPCHAIN);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->CountMipmaps(), 5);
    EXPECT_EQ(t->mipchain.size(), 5u);
    EXPECT_EQ(t->GetClampMode(), TEXTURECLAMP_U | TEXTURECLAMP_W);
    EXPECT_EQ(t->GetFilter(), TEXTUREFILTER_NEAREST);
    ASSERT_NE(t->preview, nullptr);
    EXPECT_EQ(t->preview->size.x, 1);
    auto names = commands.Names(t->GetRenderTexture().get());
    EXPECT_EQ(std::count(names.begin(), names.end(), "RenderTexture::SetPixels"), 5);
    // ".." above the root stays at the root, as POSIX reads it.
    EXPECT_EQ(LoadTexture(WString(WString(u"/../..") + RealPath(u"chain.dds")), LOAD_QUIET | LOAD_MIPCHAIN), t);

    // An image file: its halvings become the levels.
    ASSERT_TRUE(base->Save(u"image.png", 0));
    auto png = LoadTexture(u"image.png", LOAD_QUIET);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->CountMipmaps(), 5);
    EXPECT_EQ(png->format, LoadPixmap(u"image.png", LOAD_QUIET)->format);

    // From a stream: no cache entry, and the stream's path is adopted.
    auto stream = ReadFile(u"chain.dds");
    auto unnamed = LoadTexture(stream, LOAD_QUIET);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->path, stream->path);
    EXPECT_EQ(LoadTexture(std::shared_ptr<Stream>(CreateBufferStream(CreateBuffer(3))), LOAD_QUIET), nullptr);
}

TEST_F(TextureLoadingTest, PluginRepliesOfSidesThatAreNotPowersOfTwoKeepOneLevel)
{
    ASSERT_NE(Plugin(), nullptr);
    std::string out;
    // The reply carries four matching records, but neither 300 nor 200 is a power of two, so one
    // level is kept. The printed line says Error, yet a texture is returned.
    auto t = FromReply(Reply::Of(300, 200, TEXTURE_RGBA, 4, 1, 2), 0, out);
    ASSERT_NE(t, nullptr) << out;
    EXPECT_EQ(out, "Error: Plugin uses mipmaps but image is not power-of-two sized\n");
    EXPECT_EQ(t->CountMipmaps(), 1);
    EXPECT_EQ(t->size, iVec3(300, 200, 1));
    EXPECT_EQ(t->loader, nullptr);
    EXPECT_EQ(Contexts(), 0);
}

TEST_F(TextureLoadingTest, PluginRepliesInThreeChannelFormatsAreConvertedToFour)
{
    std::string out;
    // The image is 4 * 4 * 3 = 48 bytes, all 1. A converted texel is 1, 1, 1 and an alpha of 255
    // that the reply did not hold.
    auto t = FromReply(Reply::Of(4, 4, TEXTURE_RGB, 1, 1, 2), LOAD_MIPCHAIN, out);
    ASSERT_NE(t, nullptr) << out;
    EXPECT_EQ(t->format, TEXTURE_RGBA);
    ASSERT_EQ(t->mipchain.size(), 1u);
    const auto& p = t->mipchain[0];
    EXPECT_EQ(p->format, TEXTURE_RGBA);
    std::uint8_t px[4];
    p->pixels->PeekMem(0, px, 4);
    EXPECT_EQ(px[0], 1);
    EXPECT_EQ(px[1], 1);
    EXPECT_EQ(px[2], 1);
    EXPECT_EQ(px[3], 255);
}

TEST_F(TextureLoadingTest, CubeRepliesKeepEveryLevelOfFaceZeroFirst)
{
    std::string out;
    // Clamp is given twice. The expected mode has U although the nested list says false for it,
    // and lacks W although a cube created in memory starts with all three axes clamped.
    Put("cube.gtfr.meta", R"({"clamp": [true], "metadata": {"texture": {"clamp": [false, true], "filter": 1}}})");
    auto t = FromReply(Reply::Of(16, 16, TEXTURE_RGBA, 3, 6, 4), LOAD_MIPCHAIN, out, "cube.gtfr");
    ASSERT_NE(t, nullptr) << out;
    EXPECT_EQ(t->type, TEXTURE_CUBE);
    EXPECT_EQ(t->CountMipmaps(), 3);
    ASSERT_EQ(t->mipchain.size(), 18u);
    EXPECT_EQ(t->GetClampMode(), TEXTURECLAMP_U | TEXTURECLAMP_V);
    EXPECT_EQ(t->GetFilter(), TEXTUREFILTER_LINEAR);
    // Records come level by level, face by face; the chain holds face 0's levels first.
    for (int face = 0; face < 6; ++face)
        for (int level = 0; level < 3; ++level)
        {
            // Level 1 of face 2 sits at 1 + 2 * 3 = 7 here; in the reply it was image 1 * 6 + 2 =
            // 8, filled with 9. A chain left in the reply's order would hold 8 at this place and
            // fail.
            const auto& p = t->mipchain[std::size_t(level + face * 3)];
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->size.x, 16 >> level);
            std::uint8_t first = 0;
            p->pixels->PeekMem(0, &first, 1);
            EXPECT_EQ(first, level * 6 + face + 1) << face << " " << level;
        }
}

TEST_F(TextureLoadingTest, BrokenPluginRepliesFailCleanlyAndFreeTheContext)
{
    struct Case
    {
        const char* name;
        // Starts from a valid reply. The short length, 44 + 24 * 2 = 92, has room for two of the
        // three records. The huge count times 24 bytes is 6 * 2^32, which a 32-bit product would
        // turn into 0. The cube of 3 also sets mipmaps to 1, so that 1 * 3 still matches the three
        // records and the face count alone is wrong.
        std::function<void(Reply&)> spoil;
        // Empty where the text is not checked; the null result and the freed context still are.
        const char* printed;
    } cases[] = {
        {"short reply", [](Reply& r) { r.announce = 44 + 24 * 2; }, "shorter than its mip records"},
        {"header only", [](Reply& r) { r.announce = 30; }, ""},
        {"wrong size", [](Reply& r) { r.records[1].size -= 1; }, "expected mipmap to be a size of 256 but was given a size of 255"},
        {"offset outside", [](Reply& r) { r.records[2].data = reinterpret_cast<const void*>(std::uintptr_t(1) << 40); }, "without data"},
        {"huge counts", [](Reply& r) { r.header.mipmaps = 0x40000000; }, "unusable counts"},
        {"negative side", [](Reply& r) { r.header.width = -4; }, "unusable size"},
        {"unknown format", [](Reply& r) { r.header.format = 4242; }, "unknown format"},
        {"2D with faces", [](Reply& r) { r.header.layers = 2; }, ""},
        {"cube of 3", [](Reply& r) { r.header.type = 4; r.header.layers = 3; r.header.mipmaps = 1; }, "face count"},
    };
    for (const auto& c : cases)
    {
        // Built anew for each case, so damage does not carry over. The three images take 1024, 256
        // and 64 bytes, hence the 256 against 255 in the wrong size case.
        Reply r = Reply::Of(16, 16, TEXTURE_RGBA, 3, 1, 2);
        c.spoil(r);
        std::string out;
        EXPECT_EQ(FromReply(r, 0, out), nullptr) << c.name;
        if (*c.printed) { EXPECT_THAT(out, HasSubstr(c.printed)) << c.name; }
        EXPECT_EQ(Contexts(), 0) << c.name;
    }
    // Another version is not an answer.
    Reply r = Reply::Of(4, 4, TEXTURE_RGBA, 1, 1, 2);
    // The rest of the reply is valid, and no line at all is expected: it is passed over, not
    // reported as broken.
    r.header.version = 201;
    std::string out;
    EXPECT_EQ(FromReply(r, 0, out), nullptr);
    EXPECT_EQ(out, "");
}

TEST_F(TextureLoadingTest, ScriptsLoadTextures)
{
    WriteDds("Data/A.dds", 8, 8, 0xff0000ffu);
    Lua::State L;
    Core::InitLuaBindings(L);
    // LuaRun gives back the error text, so a failed assert in the script shows in this comparison.
    EXPECT_EQ(Testing::LuaRun(L, R"(
        local t = LoadTexture("Data/A.dds", LOAD_QUIET)
        assert(t and t.size.x == 8 and t.type == TEXTURE_2D)
        assert(LoadTexture("data/a.dds") == t)
        assert(FindCachedAsset("Data/A.dds") == t)
        assert(LoadTexture("Data/none.dds", LOAD_QUIET) == nil)
        assert(t:Reload(LOAD_QUIET) == true)
    )"), "");
}
