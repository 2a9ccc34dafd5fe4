// Textures made in memory: creation rules, mip geometry, uploads and the commands queued.
#include <gmock/gmock.h>

#include "Core/Buffer.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureTestSupport.h"
#include "LuaTestSupport.h"
#include "Render/RenderTexture.h"
#include "Scripting/VirtualMachine.h"
#include "TextureFileTestSupport.h"

using namespace Korvelund;
using Korvelund::Testing::Printed;
using Korvelund::Testing::RecordedCommands;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace
{
    class TextureTest : public ::testing::Test
    {
    protected:
        // The engine has to exist before a test makes its first texture, since creation queues
        // commands for the renderer.
        void SetUp() override { Core::GameEngine::Get(); }

        // Lists the pixmaps layer by layer, each layer from its largest level down; the sides
        // start again at full size for every layer. Levels(64, 64, format, 3, 1) is three 64 x 64
        // pixmaps, and with 1 layer and 7 levels it is one chain from 64 down to 1.
        static std::vector<std::shared_ptr<Pixmap>> Levels(int w, int h, int format, int layers, int levels)
        {
            std::vector<std::shared_ptr<Pixmap>> list;
            for (int i = 0; i < layers; ++i)
                for (int j = 0, lw = w, lh = h; j < levels; ++j, lw = std::max(lw / 2, 1), lh = std::max(lh / 2, 1))
                    list.push_back(CreatePixmap(lw, lh, format));
            return list;
        }
    };
}

TEST_F(TextureTest, CreationRefusesBadArgumentsWithALineThatSaysWhy)
{
    struct Case
    {
        int type, w, h, format, layers;
        // The start of the expected output, not always the whole of it. rfind with position 0 can
        // match at the very beginning or not at all, so a line printed ahead of this one fails the
        // case.
        const char* line;
    } cases[] = {
        // The arguments out of order: the width where the type belongs.
        {256, 128, TEXTURE_RGBA, TEXTURE_RGBA, 1,
         "Error: Texture type 256 is not TEXTURE_2D, TEXTURE_3D, TEXTURE_CUBE or TEXTURE_2D_ARRAY (1 to 4); the type comes "
         "first, then width, height and format\n"},
        {0, 16, 16, TEXTURE_RGBA, 1, "Error: Texture type 0 is not TEXTURE_2D"},
        {TEXTURE_2D, 16, 16, TEXTURE_RGB, 1, "Error: Texture format 23 (three channels) cannot be stored in a texture; use TEXTURE_RGBA\n"},
        {TEXTURE_2D, 16, 16, TEXTURE_BGR, 1, "Error: Texture format 30 (three channels)"},
        {TEXTURE_CUBE, 16, 16, TEXTURE_RGBA, 5, "Error: Texture type TEXTURE_CUBE must have 6 layers\n"},
        {TEXTURE_2D, 0, 16, TEXTURE_RGBA, 1, "Error: Texture size 0 x 16 must be at least 1 x 1\n"},
        {TEXTURE_2D, 16, 16, 12345, 1, "Error: Texture format 12345 is not a TEXTURE_ format\n"},
        {TEXTURE_2D_ARRAY, 16, 16, TEXTURE_RGBA, 0x7fffffff, "Error: Texture layer count 2147483647 is out of range (1 to 2048)\n"},
        {TEXTURE_2D_ARRAY, 16, 16, TEXTURE_RGBA, 0, "Error: Texture layer count 0 is out of range (1 to 2048)\n"},
    };
    for (const auto& c : cases)
    {
        std::shared_ptr<Texture> t;
        const std::string printed = Printed([&] { t = CreateTexture(c.type, c.w, c.h, c.format, {}, c.layers); });
        EXPECT_EQ(t, nullptr) << c.line;
        EXPECT_EQ(printed.rfind(c.line, 0), 0u) << printed;
    }
}

TEST_F(TextureTest, MipLevelsFollowTheSizeTheBlocksAndTheFlags)
{
    struct Case
    {
        // The longer side sets the count. 256 halves down to 1 in 9 levels, and 300 does too: 300,
        // 150, 75, 37, 18, 9, 4, 2, 1. Block formats stop when the longer side reaches 4, the
        // width of a block: 256 gives 7 levels and 2048 gives 10, although the other side of that
        // texture is just 8.
        int w, h, format, flags, levels;
    } cases[] = {
        {256, 256, TEXTURE_BC1, TEXTURE_MIPMAPS, 7}, {256, 256, TEXTURE_RGBA, TEXTURE_MIPMAPS, 9},
        {256, 256, TEXTURE_RGBA, 0, 1},              {300, 200, TEXTURE_RGBA, TEXTURE_MIPMAPS, 9},
        {1, 1, TEXTURE_RGBA, TEXTURE_MIPMAPS, 1},    {8, 2048, TEXTURE_BC7, TEXTURE_MIPMAPS, 10},
    };
    for (const auto& c : cases)
    {
        // TEXTURE_GENMIPMAPS is added because the calls pass no pixels, and TEXTURE_MIPMAPS alone
        // would then be refused. By itself it adds no levels, as the case with flags 0 shows.
        auto t = CreateTexture(TEXTURE_2D, c.w, c.h, c.format, {}, 1, c.flags | TEXTURE_GENMIPMAPS);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->CountMipmaps(), c.levels) << c.w << "x" << c.h << " " << c.format;
    }
    auto bc = CreateTexture(TEXTURE_2D, 256, 256, TEXTURE_BC1, {}, 1, TEXTURE_MIPMAPS | TEXTURE_GENMIPMAPS);
    // 256 halved six times is 4, so the last level is a single BC1 block of 8 bytes.
    EXPECT_EQ(bc->GetMipmapSize(6), iVec3(4, 4, 1));
    EXPECT_EQ(bc->GetMipmapDataSize(6), 8u);
    EXPECT_EQ(bc->blocksize, 4);
    auto volume = CreateTexture(TEXTURE_3D, 32, 16, TEXTURE_RGBA, {}, 8, TEXTURE_MIPMAPS | TEXTURE_GENMIPMAPS);
    EXPECT_EQ(volume->size, iVec3(32, 16, 8));
    // For a volume the layer argument is the depth, and CountFaces gives the depth at a level: 8
    // at level 0, 8 >> 3 = 1 at level 3. The levels run from 0 to 5 (32 down to 1), so level 6 has
    // none. Level 1 is 16 x 8 x 4 texels of 4 bytes, 2048 in all.
    EXPECT_EQ(volume->CountFaces(0), 8);
    EXPECT_EQ(volume->CountFaces(3), 1);
    EXPECT_EQ(volume->CountFaces(6), 0);
    EXPECT_EQ(volume->GetMipmapDataSize(1), 16u * 8 * 4 * 4);
    EXPECT_EQ(volume->GetFilter(), TEXTUREFILTER_LINEAR);
}

TEST_F(TextureTest, AMipChainOfTheWrongLengthNeedsGeneratedMipmaps)
{
    RecordedCommands commands;
    std::string out = Printed([&] {
        // A 64 x 64 texture with mipmaps needs 7 pixmaps and gets 1. Without TEXTURE_GENMIPMAPS
        // nothing may fill in the other 6, so creation prints the line and returns null instead of
        // raising.
        EXPECT_EQ(CreateTexture(TEXTURE_2D, 64, 64, TEXTURE_RGBA, Levels(64, 64, TEXTURE_RGBA, 1, 1), 1, TEXTURE_MIPMAPS), nullptr);
    });
    EXPECT_EQ(out, "Error: Mipmap chain is incorrect size and TEXTURE_GENMIPMAPS is not included in texture flags.\n");
    commands.Take();
    // One pixmap per layer and no lower levels: the chain keeps the 3 it was given while the
    // texture has 7 levels. Each layer then takes one upload and one build, and Initialize has to
    // run before them.
    auto layered = CreateTexture(TEXTURE_2D_ARRAY, 64, 64, TEXTURE_RGBA, Levels(64, 64, TEXTURE_RGBA, 3, 1), 3,
                                 TEXTURE_MIPMAPS | TEXTURE_GENMIPMAPS);
    ASSERT_NE(layered, nullptr);
    EXPECT_EQ(layered->mipchain.size(), 3u);
    EXPECT_EQ(layered->CountMipmaps(), 7);
    auto names = commands.Names(layered->GetRenderTexture().get());
    EXPECT_EQ(std::count(names.begin(), names.end(), "RenderTexture::BuildMipmap"), 3);
    EXPECT_EQ(std::count(names.begin(), names.end(), "RenderTexture::SetPixels"), 3);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "RenderTexture::Initialize");
    // Sides that are not powers of two get no mipmap build.
    auto odd = CreateTexture(TEXTURE_2D, 60, 64, TEXTURE_RGBA, Levels(60, 64, TEXTURE_RGBA, 1, 1), 1,
                             TEXTURE_MIPMAPS | TEXTURE_GENMIPMAPS);
    ASSERT_NE(odd, nullptr);
    names = commands.Names(odd->GetRenderTexture().get());
    EXPECT_EQ(std::count(names.begin(), names.end(), "RenderTexture::BuildMipmap"), 0);
    // A whole chain needs no build flag; a level of the wrong size raises.
    EXPECT_NE(CreateTexture(TEXTURE_2D, 64, 64, TEXTURE_RGBA, Levels(64, 64, TEXTURE_RGBA, 1, 7), 1, TEXTURE_MIPMAPS), nullptr);
    // Level 2 should be 64 >> 2 = 16 wide and gets 8. The chain's length is right, so the length
    // check lets it through and the size check has to raise.
    auto wrong = Levels(64, 64, TEXTURE_RGBA, 1, 7);
    wrong[2] = CreatePixmap(8, 8);
    EXPECT_THROW(CreateTexture(TEXTURE_2D, 64, 64, TEXTURE_RGBA, wrong, 1, TEXTURE_MIPMAPS), std::exception);
}

TEST_F(TextureTest, VolumesAndCubesClampOnEveryAxisAndSettingsQueueOnlyChanges)
{
    RecordedCommands commands;
    // 7 is U, V and W together: 1 + 2 + 4.
    EXPECT_EQ(CreateTexture(TEXTURE_3D, 8, 8, TEXTURE_RGBA, {}, 4)->GetClampMode(), 7);
    EXPECT_EQ(CreateTexture(TEXTURE_CUBE, 8, 8, TEXTURE_RGBA, {}, 6)->GetClampMode(), 7);
    auto flat = CreateTexture(TEXTURE_2D, 8, 8);
    EXPECT_EQ(flat->GetClampMode(), 0);
    // Nearest is what this C++ call gives with its defaults. The script test below expects linear
    // from CreateTexture(TEXTURE_2D, 16, 8), so the two defaults have to be changed with care.
    EXPECT_EQ(flat->GetFilter(), TEXTUREFILTER_NEAREST);
    commands.Take();
    // Both values are already set, so nothing may be queued. The Take() before this removed the
    // commands of the creation, which would otherwise show up here. Of the three calls that
    // follow, the last repeats the filter, which leaves two commands in call order.
    flat->SetFilter(TEXTUREFILTER_NEAREST);
    flat->SetClampMode(0);
    EXPECT_THAT(commands.Take(flat->GetRenderTexture().get()), ElementsAre());
    flat->SetFilter(TEXTUREFILTER_LINEAR);
    flat->SetClampMode(TEXTURECLAMP_U);
    flat->SetFilter(TEXTUREFILTER_LINEAR);
    EXPECT_THAT(commands.Take(flat->GetRenderTexture().get()),
                ElementsAre("RenderTexture::SetFilter(1)", "RenderTexture::SetClampMode(1)"));
    SetAnisotropicFilter(0.5f);
    EXPECT_EQ(GetAnisotropicFilter(), 1.0f);
    SetAnisotropicFilter(8.0f);
    EXPECT_EQ(GetAnisotropicFilter(), 8.0f);
    // The setting belongs to no texture and outlasts the test, so it is put back to 1 for those
    // that run later.
    SetAnisotropicFilter(1.0f);
}

TEST_F(TextureTest, PixelUploadsCheckTheLevelTheFaceTheFormatAndTheSize)
{
    auto flat = CreateTexture(TEXTURE_2D, 16, 16, TEXTURE_RGBA, {}, 1, TEXTURE_MIPMAPS | TEXTURE_GENMIPMAPS);
    auto cube = CreateTexture(TEXTURE_CUBE, 16, 16, TEXTURE_RGBA, {}, 6);
    auto array = CreateTexture(TEXTURE_2D_ARRAY, 16, 16, TEXTURE_RGBA, {}, 3);
    auto level0 = CreatePixmap(16, 16);
    auto level1 = CreatePixmap(8, 8);
    // ADD_FAILURE records the failure and, by default, does not throw, so the catch below sees
    // just what f() raised. An exception not derived from std::exception would leave the helper
    // and fail the test.
    auto expectRaise = [](const std::function<void()>& f, const std::string& message) {
        try
        {
            f();
            ADD_FAILURE() << "no error, expected " << message;
        }
        catch (const std::exception& e)
        {
            EXPECT_THAT(e.what(), HasSubstr(message));
        }
    };
    // The 16 x 16 texture has 5 levels, 0 to 4, so 5 is the first one past the end. The number 545
    // is part of the compared text; if the message in the texture code changes, these two lines
    // have to follow.
    expectRaise([&] { flat->SetPixels(level0->pixels, 5, 0); }, "Texture line 545: mipmap level 5 is out of range (0 to 4)");
    expectRaise([&] { flat->SetPixels(level0->pixels, -1, 0); }, "Texture line 545: mipmap level -1 is out of range (0 to 4)");
    // A flat texture takes face 0 alone, and a cube 0 to 5. For an array the face argument is the
    // layer, so 3 layers accept 0 to 2.
    expectRaise([&] { flat->SetPixels(level0, 0, 1); }, "Texture face out of range.");
    expectRaise([&] { cube->SetPixels(level0, 0, 6); }, "Texture face out of range.");
    expectRaise([&] { array->SetPixels(level0, 0, 3); }, "Texture face out of range.");
    expectRaise([&] { flat->SetPixels(level0, 1, 0); }, "Pixmap size does not match mipmap size");
    expectRaise([&] { flat->SetPixels(CreatePixmap(16, 16, TEXTURE_BGRA), 0, 0); }, "Pixmap format does not match texture format");
    // A bare buffer has no width or format to compare, so its length is checked: 10 bytes against
    // the 16 * 16 * 4 = 1024 of level 0.
    expectRaise([&] { flat->SetPixels(CreateBuffer(10), 0, 0); }, "smaller than the mipmap");
    auto bc = CreateTexture(TEXTURE_2D, 16, 16, TEXTURE_BC1, {}, 1, TEXTURE_MIPMAPS | TEXTURE_GENMIPMAPS);
    // The pixmap is made inside the lambda as well, so an error with this text passes whether it
    // comes from CreatePixmap or from SetPixels.
    expectRaise([&] { bc->SetPixels(CreatePixmap(2, 2, TEXTURE_BC1), 3, 0); }, "Compressed image formats cannot be smaller than 4x4");
    EXPECT_NO_THROW(flat->SetPixels(level1, 1, 0));
    EXPECT_NO_THROW(cube->SetPixels(level0, 0, 5));
    EXPECT_NO_THROW(array->SetPixels(level0, 0, 2));
    // The layers of an array are not counted as faces, although SetPixels addresses them through
    // the face argument.
    EXPECT_EQ(array->CountFaces(0), 1);
    EXPECT_EQ(array->CountLayers(0), 3);
}

TEST_F(TextureTest, PendingPixelsWaitForTheFrameStepAndTravelAsOneMipChain)
{
    RecordedCommands commands;
    auto t = CreateTexture(TEXTURE_2D, 8, 8, TEXTURE_RGBA, {}, 1, TEXTURE_MIPMAPS | TEXTURE_GENMIPMAPS);
    // A raw pointer that serves to pick this texture's commands out of the record; it must not be
    // used after t is reset below.
    auto* counterpart = t->GetRenderTexture().get();
    commands.Take();
    auto pixmap = CreatePixmap(8, 8);
    pixmap->Fill(0xff0000ffu);
    t->SetPixels(pixmap, 0, 0);
    pixmap->Fill(0xff00ff00u); // the texture keeps its own copy
    t->SetPixels(CreatePixmap(4, 4), 1, 0);
    // Names() steps a frame before it reads the record, and that step sends the two waiting
    // levels, followed by one SetMipchain for both. The second call steps again and finds nothing
    // left to send.
    auto names = commands.Names(counterpart); // the frame step flushes the pending levels
    EXPECT_THAT(names, ElementsAre("RenderTexture::SetPixels", "RenderTexture::SetPixels", "RenderTexture::SetMipchain"));
    EXPECT_THAT(commands.Names(counterpart), ElementsAre());
    // A texture dropped before the frame step is not kept for it.
    std::weak_ptr<Texture> dropped = t;
    t->SetPixels(CreatePixmap(8, 8), 0, 0);
    t.reset();
    EXPECT_TRUE(dropped.expired());
    // The dropped texture had pixels waiting, so the flush meets an upload whose texture is gone
    // and has to get past it.
    FlushPendingTexturePixels();
}

TEST_F(TextureTest, SubPixelsCheckBlocksAndFormatAndClipToBothImages)
{
    RecordedCommands commands;
    auto bc = CreateTexture(TEXTURE_2D, 16, 16, TEXTURE_BC1);
    auto blocks = CreatePixmap(16, 16, TEXTURE_BC1);
    // Each of these four calls breaks one rule and keeps the others: source x is 2, destination y
    // is 6, the width is 3, and the last pixmap is not BC1. They print a line and do not raise,
    // unlike the errors of SetPixels.
    EXPECT_EQ(Printed([&] { bc->SetSubPixels(blocks, 2, 0, 4, 4, 0, 0, 0, 0); }),
              "Error: Texture::SetSubPixels source position must be evenly divisible by 4\n");
    EXPECT_EQ(Printed([&] { bc->SetSubPixels(blocks, 0, 0, 4, 4, 0, 6, 0, 0); }),
              "Error: Texture::SetSubPixels destination position must be evenly divisible by 4\n");
    EXPECT_EQ(Printed([&] { bc->SetSubPixels(blocks, 0, 0, 3, 4, 0, 0, 0, 0); }),
              "Error: Texture::SetSubPixels dimensions must be evenly divisible by 4\n");
    EXPECT_EQ(Printed([&] { bc->SetSubPixels(CreatePixmap(16, 16), 0, 0, 4, 4, 0, 0, 0, 0); }),
              "Error: Pixmap format in Texture::SetSubPixels() must match texture.\n");
    auto t = CreateTexture(TEXTURE_2D, 16, 16);
    auto* counterpart = t->GetRenderTexture().get();
    commands.Take();
    auto source = CreatePixmap(8, 8);
    // Columns -4 to 3 leave 0 to 3 inside the texture, and rows 12 to 19 leave 12 to 15, hence the
    // recorded size 4, 4 and the destination 0, 12.
    t->SetSubPixels(source, 0, 0, 8, 8, -4, 12, 0, 0);      // 4 x 4 of it lands at (0, 12)
    t->SetSubPixels(source, 0, 0, 8, 8, 16, 0, 0, 0);       // outside: nothing
    t->SetSubPixels(source, 0, 0, 0x7fffffff, 8, 0, 0, 0, 0); // huge: clipped to the source
    t->SetSubPixels(CreatePixmap(16, 16), 0, 0, 16, 16, 0, 0, 0, 0); // the whole texture: SetPixels
    auto recorded = commands.Take(counterpart);
    // The four calls give one command, none, one and two: the last covers the whole texture and
    // goes the way of SetPixels, which adds a SetMipchain.
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_EQ(recorded[0], "RenderTexture::SetSubPixels(object,0,0,0,4,4,1,0,12,0,0)");
    EXPECT_EQ(recorded[1], "RenderTexture::SetSubPixels(object,0,0,0,8,8,1,0,0,0,0)");
    EXPECT_THAT(recorded[2], HasSubstr("RenderTexture::SetPixels("));
    EXPECT_THAT(recorded[3], HasSubstr("RenderTexture::SetMipchain("));
}

TEST_F(TextureTest, CopiesDescribeTheSameTextureWithoutPixels)
{
    // The filter is passed as -1, and the copy is expected to report linear, so -1 is not handed
    // on as a filter value.
    auto cube = CreateTexture(TEXTURE_CUBE, 32, 32, TEXTURE_BC7, {}, 6, TEXTURE_MIPMAPS | TEXTURE_GENMIPMAPS, -1);
    auto copy = std::dynamic_pointer_cast<Texture>(cube->Copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->type, TEXTURE_CUBE);
    EXPECT_EQ(copy->format, TEXTURE_BC7);
    EXPECT_EQ(copy->CountMipmaps(), cube->CountMipmaps());
    EXPECT_EQ(copy->CountFaces(0), 6);
    EXPECT_EQ(copy->GetFilter(), TEXTUREFILTER_LINEAR);
    // The counterpart of the flags used above: mipmaps asked for, no pixels given and no leave to
    // generate them, so there is no texture.
    auto strict = CreateTexture(TEXTURE_2D, 8, 8, TEXTURE_RGBA, {}, 1, TEXTURE_MIPMAPS);
    EXPECT_EQ(strict, nullptr);
}

TEST_F(TextureTest, APixmapHasOneTexturePerFilterHeldWeakly)
{
    auto pixmap = CreatePixmap(8, 8);
    auto nearest = pixmap->GetTexture(TEXTUREFILTER_NEAREST);
    auto linear = pixmap->GetTexture(TEXTUREFILTER_LINEAR);
    ASSERT_NE(nearest, nullptr);
    ASSERT_NE(linear, nullptr);
    EXPECT_NE(nearest, linear);
    EXPECT_EQ(pixmap->GetTexture(TEXTUREFILTER_NEAREST), nearest);
    // U and V only, unlike the 0 of a flat texture made directly.
    EXPECT_EQ(nearest->GetClampMode(), TEXTURECLAMP_U | TEXTURECLAMP_V);
    EXPECT_EQ(nearest->GetFilter(), TEXTUREFILTER_NEAREST);
    EXPECT_EQ(nearest->size, iVec3(8, 8, 1));
    std::weak_ptr<Texture> watch = nearest;
    // The test held the last reference, so the texture must be gone at once; if the pixmap owned
    // it, watch would still be alive. Asking again then makes a new one.
    nearest.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_NE(pixmap->GetTexture(TEXTUREFILTER_NEAREST), nullptr);
    // Three-channel formats cannot be stored in a texture, so such a pixmap gives null here.
    EXPECT_EQ(CreatePixmap(8, 8, TEXTURE_RGB)->GetTexture(0), nullptr);
}

TEST_F(TextureTest, ScriptsCreateCastAndUploadWithOneBasedLevels)
{
    Lua::State L;
    Core::InitLuaBindings(L);
    // Levels and faces count from 1 in scripts: SetPixels(pixmap, 2) fills the 8 x 8 level that
    // C++ calls 1, and (pixmap, 1, 1) is level 0 of face 0. That is why a 16 x 16 pixmap fails at
    // level 2. The pcall lines expect errors, among them the one for writing flags, which must
    // also leave the value as it was.
    auto err = Testing::LuaRun(L, R"(
        local a = CreateTexture(TEXTURE_2D, 16, 8)
        assert(a.size.x == 16 and a.size.y == 8 and a.format == TEXTURE_RGBA and a.type == TEXTURE_2D)
        assert(a:GetFilter() == TEXTUREFILTER_LINEAR)
        local b = CreateTexture(TEXTURE_2D, 16, 16, TEXTURE_BC1)
        assert(b.format == TEXTURE_BC1 and b.blocksize == 4)
        local c = CreateTexture(TEXTURE_2D, 16, 16, TEXTURE_RGBA, {CreatePixmap(16, 16)})
        assert(#c.mipchain == 1)
        local d = CreateTexture(TEXTURE_CUBE, 16, 16, TEXTURE_RGBA, {}, 6)
        assert(d.type == TEXTURE_CUBE and d:GetClampMode() == 7)
        local e = CreateTexture(TEXTURE_2D, 16, 16, TEXTURE_RGBA, {}, 1, TEXTURE_MIPMAPS + TEXTURE_GENMIPMAPS)
        assert(e.flags == TEXTURE_MIPMAPS + TEXTURE_GENMIPMAPS and a.flags == TEXTURE_DEFAULT)
        assert(not pcall(function() e.flags = 0 end) and e.flags == TEXTURE_MIPMAPS + TEXTURE_GENMIPMAPS)
        e:SetPixels(CreatePixmap(8, 8), 2)
        e:SetPixels(CreatePixmap(16, 16), 1, 1)
        assert(not pcall(function() e:SetPixels(CreatePixmap(16, 16), 2) end))
        e:SetSubPixels(CreatePixmap(4, 4), 0, 0, 4, 4, 2, 2)
        e:BuildMipmaps() e:BuildMipmaps(1)
        assert(CreateTexture(TEXTURE_2D, 16, 16, TEXTURE_RGB) == nil)
        assert(Texture(e) == e and Texture(CreatePixmap(2, 2)) == nil)
        assert(e:debug().size.x == 16 and e:debug().faces == 1)
        local bare = TextureClass.new()
        assert(bare.size.x == 0)
        SetAnisotropicFilter(0.25) assert(GetAnisotropicFilter() == 1)
        assert(TEXTURE_GENMIPMAPS == 128 and TEXTUREFILTER_CUBIC == 1000015000 and TEXTURECLAMP_W == 4)
        assert(LoadTexture("Nowhere/missing.dds", LOAD_QUIET) == nil)
    )");
    EXPECT_EQ(err, "");
}
