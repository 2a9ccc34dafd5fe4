// The TEX loader: format codes, targets, cube faces inside their level records, one image for
// pixmaps, and forged records.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "Files/BufferStream.h"
#include "Files/TempFolder.h"
#include "Graphics/PixmapTestSupport.h"
#include "Graphics/TextureFileTestSupport.h"
#include "Graphics/TextureLoaders/TEXTextureLoader.h"
#include "Graphics/TextureLoaders/TextureData.h"
#include "Graphics/Texture.h"
#include "Render/FrameStep.h"
#include "Render/RenderTexture.h"
#include "Render/RenderingThreadManager.h"
#include "Math/MathFunctions.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // Adds nothing of its own; it gives the tests the temp folder, which the one that saves a file
    // needs.
    class TEXLoaderTest : public KorvelundTest::TempFolderTest
    {
    };

    // One record of the file. The faces must be of equal size, because TexFile writes a single
    // byte count, taken from the first.
    struct Level
    {
        int w, h;
        std::vector<Bytes> faces;
    };

    // A TEX file: the header, then per level its size, byte count and faces.
    std::shared_ptr<Buffer> TexFile(int code, int target, const std::vector<Level>& levels, std::vector<int> clamp = {0, 0, 0})
    {
        // The header is 13 integers, 52 bytes. The tests below change it by offset: version at 4,
        // width at 16, height at 20 and level count at 48.
        auto stream = CreateBufferStream(CreateBuffer(0));
        for (int v : {0x00584554, 1, code, target, levels.empty() ? 0 : levels[0].w, levels.empty() ? 0 : levels[0].h, 1, 0,
                      clamp[0], clamp[1], clamp[2], 0, int(levels.size())})
            stream->WriteInt(v);
        for (const auto& level : levels)
        {
            stream->WriteInt(level.w);
            stream->WriteInt(level.h);
            // This is the size of one face, not of the level. A cube's six faces follow each other
            // behind this one count.
            stream->WriteInt(level.faces.empty() ? 0 : int(level.faces[0].size()));
            for (const auto& face : level.faces) stream->Write(face.data(), face.size());
        }
        return stream->data;
    }

    // Fills n bytes that depend on position and seed: seed 1 starts 31, 38, 45. Different seeds
    // let a test see when two images have been swapped.
    Bytes Pattern(std::size_t n, int seed)
    {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 7 + std::size_t(seed) * 31);
        return b;
    }

    // Calls the loader directly, without the public load functions, and turns a failed load into
    // null.
    std::shared_ptr<Core::TextureData> AsTexture(const std::shared_ptr<Buffer>& file, int flags = 0)
    {
        auto data = std::make_shared<Core::TextureData>();
        Core::TEXTextureLoader loader;
        if (!loader.Load(CreateBufferStream(file), data, flags)) return nullptr;
        return data;
    }

    std::shared_ptr<Pixmap> AsPixmap(const std::shared_ptr<Buffer>& file, int level = 0, int layer = 0)
    {
        auto pixmap = std::make_shared<Pixmap>();
        Core::TEXTextureLoader loader;
        // Level and layer are set before Load, as they select the one image that the pixmap
        // receives.
        loader.miplevel = level;
        loader.layer = layer;
        if (!loader.Load(CreateBufferStream(file), pixmap, 0)) return nullptr;
        return pixmap;
    }


    // Sides 4, 2 and 1 with six faces each, four bytes per pixel. The seed 10 * k + face differs
    // for each of the 18 images.
    std::vector<Level> CubeLevels()
    {
        std::vector<Level> levels;
        for (int side = 4, k = 0; side >= 1; side /= 2, ++k)
        {
            Level level{side, side, {}};
            for (int face = 0; face < 6; ++face) level.faces.push_back(Pattern(std::size_t(side * side * 4), 10 * k + face));
            levels.push_back(level);
        }
        return levels;
    }
}

TEST_F(TEXLoaderTest, ACubeOfThreeLevelsLoadsWithItsFacesInOrder)
{
    auto levels = CubeLevels();
    auto file = TexFile(1, 4, levels, {1, 0, 1});
    auto texture = AsTexture(file, LOAD_MIPCHAIN);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->type, TEXTURE_CUBE);
    EXPECT_EQ(texture->layers, 6);
    EXPECT_EQ(texture->mipcount, 3);
    EXPECT_EQ(texture->format, 37);
    // The clamp flags 1, 0, 1 become bits 0 and 2, so 1 + 4 = 5.
    EXPECT_EQ(texture->clamp, 5);
    // Three levels of six faces, stored level by level: level 1 of face 2 is image 1 * 6 + 2 = 8.
    ASSERT_EQ(texture->images.size(), 18u);
    EXPECT_EQ(texture->mipchain.size(), 18u);
    for (int k = 0; k < 3; ++k)
        for (int face = 0; face < 6; ++face)
        {
            const auto& image = texture->images[std::size_t(k * 6 + face)];
            EXPECT_EQ(image.level, k);
            EXPECT_EQ(image.layer, face);
            EXPECT_EQ(BytesOf(image.pixmap), levels[std::size_t(k)].faces[std::size_t(face)]);
        }
    // A pixmap takes exactly level 1 of face 2.
    auto face = AsPixmap(file, 1, 2);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->size, iVec2(2, 2));
    EXPECT_EQ(BytesOf(face), levels[1].faces[2]);
    // The levels are 0 to 2, so asking for level 3 fails instead of giving the nearest one.
    EXPECT_EQ(AsPixmap(file, 3, 0), nullptr);
}

TEST_F(TEXLoaderTest, FormatCodesGiveTheirFormats)
{
    // BC1 down to 1 x 1: the small records are read and dropped.
    std::vector<Level> bc1;
    // Sides 16, 8, 4, 2 and 1. A BC1 block covers 4 x 4 pixels, so the last two are smaller than a
    // block and three levels remain.
    for (int side = 16; side >= 1; side /= 2) bc1.push_back({side, side, {Pattern(GetImageDataSize(side, side, 1, 133), side)}});
    auto texture = AsTexture(TexFile(4, 1, bc1));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->format, 133);
    EXPECT_EQ(texture->mipcount, 3);
    EXPECT_EQ(texture->images.size(), 3u);
    EXPECT_EQ(texture->blocksize, 4);
    // Code 7: three bytes per pixel, uploaded as RGBA8.
    auto rgb = AsTexture(TexFile(7, 2, {{2, 1, {{10, 20, 30, 40, 50, 60}}}}));
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb->format, 37);
    EXPECT_EQ(rgb->images[0].pixmap->format, 37);
    // The second pixel is made of bytes 3 to 5, and its missing alpha is filled with 255.
    EXPECT_EQ(rgb->images[0].pixmap->ReadPixel(1, 0), Rgba(40, 50, 60, 255));
    // Code 20: BC3 whose alpha becomes the first channel of BC5.
    auto rgba = CreatePixmap(4, 4, 37);
    // Green and alpha are the channels that survive: alpha 200 must arrive as red and green 128 as
    // green.
    rgba->Fill(Rgba(0, 128, 0, 200));
    auto bc3 = rgba->Convert(137);
    ASSERT_NE(bc3, nullptr);
    auto bc5 = AsTexture(TexFile(20, 1, {{4, 4, {BytesOf(bc3)}}}));
    ASSERT_NE(bc5, nullptr);
    EXPECT_EQ(bc5->format, 141);
    auto back = bc5->images[0].pixmap->Convert(37);
    ASSERT_NE(back, nullptr);
    // Block compression loses precision, so a difference of 2 is allowed.
    EXPECT_NEAR(Red(back->ReadPixel(0, 0)), 200, 2);
    EXPECT_NEAR(Green(back->ReadPixel(0, 0)), 128, 2);
}

TEST_F(TEXLoaderTest, UnknownCodesAndTargetsPrintTheirLines)
{
    // The whole output is compared, so a second error line would fail the test as well.
    EXPECT_EQ(Printed([] { EXPECT_EQ(AsTexture(TexFile(1, 5, CubeLevels())), nullptr); }), "Error: Unknown texture target\n");
    EXPECT_EQ(Printed([] { EXPECT_EQ(AsPixmap(TexFile(1, 0, CubeLevels())), nullptr); }), "Error: Unknown texture target\n");
    EXPECT_EQ(Printed([] { EXPECT_EQ(AsTexture(TexFile(9, 1, CubeLevels())), nullptr); }), "Error: Unknown texture format\n");
    // Not TEX data: refused without a line.
    auto wrongversion = TexFile(1, 1, {{1, 1, {Pattern(4, 1)}}});
    // Offset 4 holds the version; the file is otherwise complete.
    wrongversion->PokeInt(4, 2);
    EXPECT_EQ(Printed([&] {
                  EXPECT_EQ(AsTexture(wrongversion), nullptr);
                  // Seven bytes are not even two whole integers of the header.
                  EXPECT_EQ(AsTexture(CreateBuffer(7)), nullptr);
                  // A plain Object is neither texture data nor a pixmap, so there is nothing to
                  // load into.
                  EXPECT_FALSE(Core::TEXTextureLoader().Load(CreateBufferStream(TexFile(1, 1, {})), std::make_shared<Object>(), 0));
              }),
              "");
}

TEST_F(TEXLoaderTest, ForgedRecordsFailWithALine)
{
    // The first record starts at 52: width, height, byte size.
    const ForgedField cases[] = {
        {"mip count", 48, 0x7FFFFFFF},
        {"negative mip count", 48, 0xFFFFFFFF},
        {"byte size", 60, 0x7FFFFFF0},
        {"larger than the image", 60, 65},
        {"width", 52, 1 << 30},
        {"zero height", 56, 0},
    };
    auto valid = TexFile(1, 1, {{4, 4, {Pattern(64, 1)}}, {2, 2, {Pattern(16, 2)}}});
    for (const auto& c : cases)
        ExpectForgedFieldFails(valid, c, [](const std::shared_ptr<Buffer>& file) {
            // Either kind of load succeeding counts as a success, so both must refuse the file.
            return AsTexture(file) != nullptr || AsPixmap(file) != nullptr;
        });
    ExpectEveryCutFails(valid, 8, 1, [](const std::shared_ptr<Buffer>& file) {
        // Asks for level 1, the last record. The bytes of level 0 end at 128, so a pixmap of that
        // level could still be whole in a file cut later.
        return AsTexture(file) != nullptr || AsPixmap(file, 1) != nullptr;
    });
}

TEST_F(TEXLoaderTest, LevelCountsAreCheckedAgainstTheSizeBeforeAnyRecordIsRead)
{
    // Records without pixel bytes are only 12 bytes each, so a file can really contain 400,000 of
    // them, and just the check against the image size can refuse it.
    const std::vector<Level> empties(400000, Level{1, 1, {}});
    auto header = [](int w, int h, int mips) {
        // Builds one complete record and then changes the level count in the header. A size of 0
        // is raised to 1 for the pixel bytes, so a 0 x 4 file still carries 16 bytes.
        auto file = TexFile(1, 1, {{w, h, {Pattern(std::size_t(std::max(w, 1) * std::max(h, 1) * 4), 1)}}});
        file->PokeInt(48, mips);
        return file;
    };
    struct Case
    {
        const char* name;
        std::shared_ptr<Buffer> file;
        const char* line;
    };
    auto many = TexFile(1, 1, empties);
    // TexFile took the size 1 x 1 from the first record. The header is set to 4 x 4, which allows
    // three levels: 4, 2 and 1.
    many->PokeInt(16, 4);
    many->PokeInt(20, 4);
    const Case cases[] = {
        {"400,000 empty records", many, "Error: TEX file declares 400000 levels where 4 x 4 has at most 3"},
        {"a level past 1 x 1", header(4, 4, 4), "Error: TEX file declares 4 levels where 4 x 4 has at most 3"},
        {"no levels", header(4, 4, 0), "Error: TEX file declares 0 levels where 4 x 4 has at least 1"},
        {"no width", header(0, 4, 1), "Error: TEX file has an image size of 0 x 4"},
    };
    // Each file goes into texture data, a pixmap and a finished texture, and each must fail with
    // exactly this one line.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Printed([&] { EXPECT_EQ(AsTexture(c.file), nullptr); }), std::string(c.line) + "\n");
        EXPECT_EQ(Printed([&] { EXPECT_EQ(AsPixmap(c.file), nullptr); }), std::string(c.line) + "\n");
        auto target = CreateTexture(TEXTURE_2D, 1, 1);
        EXPECT_EQ(Printed([&] { EXPECT_FALSE(Core::TEXTextureLoader().Load(CreateBufferStream(c.file), target, 0)); }),
                  std::string(c.line) + "\n");
    }
    // Three levels of 4 x 4 down to 1 x 1 load.
    auto full = TexFile(1, 1, {{4, 4, {Pattern(64, 1)}}, {2, 2, {Pattern(16, 2)}}, {1, 1, {Pattern(4, 3)}}});
    // Exactly the largest count allowed, so the limit does not refuse a full chain.
    auto texture = AsTexture(full);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->mipcount, 3);
}

TEST_F(TEXLoaderTest, LoadPixmapReadsTexFiles)
{
    auto file = TexFile(1, 1, {{2, 2, {Pattern(16, 3)}}});
    // Saved by a relative name, for loading by path first. The second load below passes a stream
    // and no path, so the bytes have to identify the format.
    ASSERT_TRUE(file->Save(u"old.tex"));
    auto pixmap = LoadPixmap(u"old.tex", LOAD_QUIET);
    ASSERT_NE(pixmap, nullptr);
    EXPECT_EQ(pixmap->format, 37);
    EXPECT_EQ(BytesOf(pixmap), Pattern(16, 3));
    auto fromstream = LoadPixmap(CreateBufferStream(file), 0);
    ASSERT_NE(fromstream, nullptr);
    EXPECT_EQ(BytesOf(fromstream), Pattern(16, 3));
}

TEST_F(TEXLoaderTest, ATextureTakesEveryLevelOfEveryFaceUpToTheGPU)
{
    auto levels = CubeLevels();
    auto file = TexFile(1, 4, levels, {1, 0, 1});
    // LOAD_MIPCHAIN is what the check for 18 kept images further down depends on.
    auto texture = LoadTexture(std::shared_ptr<Stream>(CreateBufferStream(file)), LOAD_QUIET | LOAD_MIPCHAIN);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->type, TEXTURE_CUBE);
    EXPECT_EQ(texture->CountMipmaps(), 3);
    EXPECT_EQ(texture->CountFaces(0), 6);
    EXPECT_EQ(texture->GetClampMode(), 5);
    EXPECT_EQ(texture->mipchain.size(), 18u);
    EXPECT_NE(std::dynamic_pointer_cast<Core::TEXTextureLoader>(texture->loader), nullptr);
    // What the rendering thread holds: level 1 of face 2, read back from the GL texture.
    std::shared_ptr<Pixmap> back;
    // A frame is stepped before the read-back, so that the rendering thread has had the texture
    // handed to it.
    Render::StepFrame();
    auto* manager = Render::RenderingThreadManager::Get();
    ASSERT_NE(manager, nullptr);
    // The command runs later on the rendering thread and writes to back by reference. The
    // counterpart is fetched here on the main thread and held by the command itself.
    manager->AddCommand([&back, counterpart = texture->GetRenderTexture()] { back = counterpart->GetPixels(1, 2); });
    // Waits for the command. Without it, back could be read too early, or be gone by the time the
    // command writes to it.
    manager->Sync();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(BytesOf(back), levels[1].faces[2]);
}
