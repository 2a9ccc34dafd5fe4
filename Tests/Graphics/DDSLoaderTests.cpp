// The DDS loader: files of our writer and hand-made headers (legacy and DX10 formats, cubes,
// arrays, volumes), the side file, one image for pixmaps and forged files.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "Files/BufferStream.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Files/TempFolder.h"
#include "Graphics/PixmapTestSupport.h"
#include "Graphics/TextureFileTestSupport.h"
#include "Graphics/TextureLoaders/DDSFormat.h"
#include "Graphics/TextureLoaders/DDSTextureLoader.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureLoaders/TextureData.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureWriter.h"
#include "Math/MathFunctions.h"
#include "Render/FrameStep.h"
#include "Render/RenderTexture.h"
#include "Render/RenderingThreadManager.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // The tests name files by bare relative paths such as big.dds, through the engine's calls and
    // std::filesystem alike, so both have to resolve them against the same folder.
    class DDSLoaderTest : public KorvelundTest::TempFolderTest
    {
    };

    using List = std::vector<std::shared_ptr<Pixmap>>;

    // Saves into a buffer in memory that starts empty and grows with the writing. The check is an
    // EXPECT because ASSERT cannot be used in a function that returns a value; after a failed save
    // the caller still gets the buffer, and its own load check has to catch it.
    std::shared_ptr<Buffer> Written(TextureType type, const List& images, int layers)
    {
        auto buffer = CreateBuffer(0);
        EXPECT_TRUE(SaveTexture(CreateBufferStream(buffer, u"t.dds"), type, images, layers, 0));
        return buffer;
    }

    // Makes the levels of one image, each side halved and held at 1 or more: 8 x 2 gives 8 x 2, 4
    // x 1, 2 x 1, 1 x 1. Level k is filled from seed + k, so the levels differ from each other and
    // repeat from run to run. The bytes are arbitrary even for float formats, which is why tests
    // compare bytes and not values.
    List Chain(int w, int h, int format, int levels, unsigned seed)
    {
        List list;
        for (int k = 0; k < levels; ++k, w = std::max(1, w / 2), h = std::max(1, h / 2))
        {
            auto p = CreatePixmap(w, h, format);
            std::mt19937 g(seed + unsigned(k));
            for (std::uint64_t i = 0; i < p->pixels->GetSize(); ++i) p->pixels->PokeByte(i, std::uint8_t(g()));
            list.push_back(p);
        }
        return list;
    }

    // Runs the loader in its texture form and turns a refusal into null, so a test can tell the
    // two outcomes apart by the pointer. The path matters to tests of the side file, which is
    // looked up by it.
    std::shared_ptr<Core::TextureData> AsTexture(const std::shared_ptr<Buffer>& file, const char16_t* path = u"t.dds",
                                                 int flags = 0)
    {
        auto data = std::make_shared<Core::TextureData>();
        Core::DDSTextureLoader loader;
        if (!loader.Load(CreateBufferStream(file, path), data, flags)) return nullptr;
        return data;
    }

    std::shared_ptr<Pixmap> AsPixmap(const std::shared_ptr<Buffer>& file, int level = 0, int layer = 0, int minsize = 0)
    {
        auto pixmap = std::make_shared<Pixmap>();
        Core::DDSTextureLoader loader;
        // The loader takes its choice of image from these fields, so they have to be set before
        // Load. A minsize of 0 asks for no minimum.
        loader.miplevel = level;
        loader.layer = layer;
        loader.minsize = minsize;
        if (!loader.Load(CreateBufferStream(file, u"t.dds"), pixmap, 0)) return nullptr;
        return pixmap;
    }

    // A header of our own making: the fields as given, then the data bytes (zero).
    std::shared_ptr<Buffer> HandMade(DDS::Header h, std::uint64_t databytes, const DDS::HeaderDX10* dx10 = nullptr)
    {
        // A header built from zeros gets the regular size of 124; a caller that sets another size
        // keeps it.
        h.size = h.size ? h.size : 124;
        h.pfsize = 32;
        // The magic takes 4 bytes and the header 124, so the data begins at 128, or at 148 when
        // the 20-byte DX10 header follows. Tests that poke pixels use these two offsets.
        auto buffer = CreateBuffer(4 + sizeof h + (dx10 ? sizeof *dx10 : 0) + databytes);
        buffer->PokeInt(0, std::int32_t(DDS::Magic));
        buffer->PokeMem(4, &h, sizeof h);
        if (dx10) buffer->PokeMem(4 + sizeof h, dx10, sizeof *dx10);
        return buffer;
    }

    // Describes pixels by bit count and channel masks. Flags, mip count, depth and caps stay zero,
    // so a test that needs one of them sets it on the returned header.
    DDS::Header Legacy(int w, int h, std::uint32_t pfflags, std::uint32_t bits, std::uint32_t r, std::uint32_t g,
                       std::uint32_t b, std::uint32_t a)
    {
        DDS::Header header{};
        header.width = std::uint32_t(w);
        header.height = std::uint32_t(h);
        header.pfflags = pfflags;
        header.bits = bits;
        header.red = r;
        header.green = g;
        header.blue = b;
        header.alpha = a;
        return header;
    }

    // The code is either four characters or a plain number such as 113 or 116. With DDS::DX10 as
    // the code, the caller has to pass a DX10 header to HandMade too, since the format then stands
    // there.
    DDS::Header FourCC(int w, int h, std::uint32_t code, int mips = 1)
    {
        DDS::Header header = Legacy(w, h, DDS::PixelFourCC, 0, 0, 0, 0, 0);
        header.fourcc = code;
        header.flags = DDS::FlagMipCount;
        header.mipcount = std::uint32_t(mips);
        return header;
    }

}

TEST_F(DDSLoaderTest, AnRgbaFileOfOurWriterLoadsAsItWasSaved)
{
    auto image = Chain(32, 16, 37, 1, 4)[0];
    auto file = Written(TEXTURE_2D, {image}, 1);
    auto texture = AsTexture(file);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->type, TEXTURE_2D);
    EXPECT_EQ(texture->format, 37);
    EXPECT_EQ(texture->mipcount, 1);
    // No side file exists in this test, so filter 1 and clamp 0 are the loader's defaults.
    EXPECT_EQ(texture->filter, 1);
    EXPECT_EQ(texture->clamp, 0);
    EXPECT_EQ(texture->flags, 0);
    ASSERT_EQ(texture->images.size(), 1u);
    EXPECT_EQ(BytesOf(texture->images[0].pixmap), BytesOf(image));
    auto pixmap = AsPixmap(file);
    ASSERT_NE(pixmap, nullptr);
    EXPECT_EQ(pixmap->size, iVec2(32, 16));
    EXPECT_EQ(pixmap->format, 37);
    EXPECT_EQ(pixmap->bytesperblock, 4);
    EXPECT_EQ(BytesOf(pixmap), BytesOf(image));
}

TEST_F(DDSLoaderTest, EveryWrittenFormatComesBackAsTheTableSays)
{
    // Written format, format of the texture and of the pixmap.
    const std::tuple<int, int, int> cases[] = {
        {9, 9, 9}, {23, 37, 23}, {37, 37, 37}, {41, 41, 41}, {44, 44, 44}, {70, 70, 70}, {74, 74, 74},
        {76, 76, 76}, {83, 83, 83}, {97, 97, 97}, {99, 99, 99}, {100, 100, 100}, {106, 106, 106}, {109, 109, 109},
        {131, 133, 133}, {133, 133, 133}, {135, 135, 135}, {136, 136, 136}, {137, 137, 137}, {139, 139, 139},
        {140, 140, 140}, {141, 141, 141}, {142, 142, 142}, {143, 143, 143}, {144, 144, 144}, {145, 145, 145},
        {146, 146, 146}, {-1004, -1004, -1004}};
    // Two rows change format on the way. 23 is widened to 37 for a texture while the pixmap keeps
    // it, so bytes are compared on the pixmap. 131 comes back as 133 in both forms with its bytes
    // unchanged. The 8 x 8 size gives the block formats whole blocks.
    for (auto [written, textureformat, pixmapformat] : cases)
    {
        auto image = Chain(8, 8, written, 1, 9)[0];
        auto file = Written(TEXTURE_2D, {image}, 1);
        auto texture = AsTexture(file);
        ASSERT_NE(texture, nullptr) << written;
        EXPECT_EQ(texture->format, textureformat) << written;
        auto pixmap = AsPixmap(file);
        ASSERT_NE(pixmap, nullptr) << written;
        EXPECT_EQ(pixmap->format, pixmapformat) << written;
        EXPECT_EQ(BytesOf(pixmap), BytesOf(image)) << written;
    }
}

TEST_F(DDSLoaderTest, TheSideFileSetsClampAndFilter)
{
    auto file = Written(TEXTURE_2D, {CreatePixmap(4, 4)}, 1);
    // The clamp list becomes bits, x = 1, y = 2, z = 4, so true, false, true is 5. A clampmode
    // wins over the list, and metadata.texture wins over the outer level: 1 and not 2 in the
    // fourth row. Entries of the wrong type count as absent, which leaves 4 from the third entry
    // and the default filter. A root that is no object, or no JSON, leaves both defaults.
    const std::pair<const char*, std::pair<int, int>> cases[] = {
        {R"({"clamp": [true, false, true]})", {5, 1}},
        {R"({"clampmode": 3, "clamp": [false, false, true]})", {3, 1}},
        {R"({"metadata": {"texture": {"filter": 0}}})", {0, 0}},
        {R"({"metadata": {"texture": {"clamp": [true]}}, "clamp": [false, true]})", {1, 1}},
        {R"({"clamp": [1, "x", true], "filter": "nearest"})", {4, 1}},
        {R"([1, 2])", {0, 1}},
        {R"(not json)", {0, 1}},
    };
    for (auto& [text, expected] : cases)
    {
        // The side file is the texture's path with .meta added. Each pass replaces the text of the
        // one before, and the same file buffer is loaded again.
        Put("t.dds.meta", text);
        auto texture = AsTexture(file, u"t.dds");
        ASSERT_NE(texture, nullptr) << text;
        EXPECT_EQ(texture->clamp, expected.first) << text;
        EXPECT_EQ(texture->filter, expected.second) << text;
    }
    // Without a path there is no side file.
    EXPECT_EQ(AsTexture(file, u"")->clamp, 0);
}

TEST_F(DDSLoaderTest, ACubeHasItsFacesAndClampsEveryAxis)
{
    List cube;
    // Images go face by face, each with its whole chain, so level l of face f is at f * 5 + l.
    // Seeds ten apart keep the five seeds of one face clear of the next face's.
    for (int face = 0; face < 6; ++face)
        for (auto& level : Chain(16, 16, 37, 5, unsigned(10 * face))) cube.push_back(level);
    auto file = Written(TEXTURE_CUBE, cube, 6);
    auto texture = AsTexture(file, u"cube.dds");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->type, TEXTURE_CUBE);
    EXPECT_EQ(texture->layers, 6);
    EXPECT_EQ(texture->mipcount, 5);
    // 7 is 1 + 2 + 4, the bits of all three axes, set without a side file.
    EXPECT_EQ(texture->clamp, 7);
    EXPECT_EQ(texture->flags, Core::TEXTURE_MIPMAPS);
    ASSERT_EQ(texture->images.size(), 30u);
    EXPECT_EQ(texture->preview, nullptr);
    // Level 1 of face 2, and the smallest level by a minimum size.
    auto face = AsPixmap(file, 1, 2);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(BytesOf(face), BytesOf(cube[2 * 5 + 1]));
    // Of the sides 16, 8, 4, 2 and 1, a minimum of 4 picks the 4 x 4 level, the smallest that does
    // not fall below it.
    auto small = AsPixmap(file, 0, 0, 4);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->size, iVec2(4, 4));
    // Levels run from 0 to 4 and faces from 0 to 5, so both calls ask for one past the end and
    // have to get null, not the nearest image.
    EXPECT_EQ(AsPixmap(file, 5, 0), nullptr);
    EXPECT_EQ(AsPixmap(file, 0, 6), nullptr);
}

TEST_F(DDSLoaderTest, CompressedLevelsBelowFourAreSkipped)
{
    // A BC3 cube of nine levels down to 1 x 1, as other tools write them.
    List cube;
    std::uint64_t bytes = 0;
    for (int face = 0; face < 6; ++face)
        for (auto& level : Chain(256, 256, 137, 9, unsigned(face)))
        {
            cube.push_back(level);
            bytes += level->pixels->GetSize();
        }
    auto header = FourCC(256, 256, DDS::Code("DXT5"), 9);
    header.caps = 0x00401008;
    header.caps2 = 0xFE00;
    auto file = HandMade(header, bytes);
    // The levels are copied in behind the 128 header bytes without gaps, in the order of the list.
    std::uint64_t at = 128;
    for (auto& level : cube)
    {
        level->pixels->CopyTo(0, file, at, level->pixels->GetSize());
        at += level->pixels->GetSize();
    }
    auto texture = AsTexture(file);
    ASSERT_NE(texture, nullptr);
    // The 2 x 2 and 1 x 1 levels drop out of nine, which leaves 7 for each face and 6 * 7 = 42
    // images.
    EXPECT_EQ(texture->mipcount, 7);
    EXPECT_EQ(texture->type, TEXTURE_CUBE);
    ASSERT_EQ(texture->images.size(), 42u);
    EXPECT_EQ(texture->images[7].layer, 1);
    EXPECT_EQ(texture->images[7].level, 0);
    // Image 7 is the first of face 1, which was entry 9 in the file. The loader has to step over
    // the two dropped levels, 16 bytes each; otherwise this face would start 32 bytes early.
    EXPECT_EQ(BytesOf(texture->images[7].pixmap), BytesOf(cube[9]));
    EXPECT_EQ(texture->blocksize, 4);
    // A flat texture has a preview, while the cube in the test before has none. Its 16 x 16 is the
    // size of level 4 of the 256 chain.
    auto single = AsTexture(Written(TEXTURE_2D, Chain(256, 256, 137, 7, 3), 1));
    ASSERT_NE(single, nullptr);
    ASSERT_NE(single->preview, nullptr);
    EXPECT_EQ(single->preview->size, iVec2(16, 16));
}

TEST_F(DDSLoaderTest, LegacyPixelFormatsMapToTheirTextureFormats)
{
    struct Case
    {
        DDS::Header header;
        int texture, pixmap;
        // Serves twice: as the length of the file's data and as the expected size of the pixmap.
        // For the 16-bit rows read into RGBA8 it is the pixmap's 64, so their files hold more than
        // the 32 bytes the pixels take.
        std::uint64_t bytes;
    };
    // The first two rows differ only in the order of their masks, and the pixmap format follows
    // it, 23 or 30. The texture form turns either into 37.
    const Case cases[] = {
        {Legacy(4, 4, 0x40, 24, 0xFF, 0xFF00, 0xFF0000, 0), 37, 23, 48},
        {Legacy(4, 4, 0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0), 37, 30, 48},
        {Legacy(4, 4, 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 44, 44, 64},
        // 16-bit colour and grey with alpha are read through their masks into RGBA8.
        {Legacy(4, 4, 0x40, 16, 0xF800, 0x7E0, 0x1F, 0), 37, 37, 64},
        {Legacy(4, 4, 0x20000, 8, 0xFF, 0, 0, 0), 9, 9, 16},
        {Legacy(4, 4, 0x20000, 16, 0xFF, 0, 0, 0xFF00), 37, 37, 64},
        {Legacy(4, 4, 0x2, 8, 0, 0, 0, 0xFF), -1004, -1004, 16},
        {FourCC(4, 4, DDS::Code("ATI2")), 141, 141, 16},
        {FourCC(4, 4, DDS::Code("BC4S")), 140, 140, 8},
        {FourCC(4, 4, 116), 109, 109, 256},
    };
    for (const auto& c : cases)
    {
        auto file = HandMade(c.header, c.bytes);
        auto texture = AsTexture(file);
        ASSERT_NE(texture, nullptr) << c.texture;
        EXPECT_EQ(texture->format, c.texture);
        auto pixmap = AsPixmap(file);
        ASSERT_NE(pixmap, nullptr) << c.texture;
        EXPECT_EQ(pixmap->format, c.pixmap);
        EXPECT_EQ(pixmap->pixels->GetSize(), c.bytes);
    }
    // Three-byte data reaches the texture as RGBA8.
    auto rgb = HandMade(Legacy(4, 4, 0x40, 24, 0xFF, 0xFF00, 0xFF0000, 0), 48);
    // Byte 128 is the first of the data, and the red mask 0xFF is the low byte of a pixel, so 200
    // has to arrive as red. The alpha that the file lacks becomes 255.
    rgb->PokeByte(128, 200);
    auto texture = AsTexture(rgb);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->images[0].pixmap->format, 37);
    EXPECT_EQ(texture->images[0].pixmap->ReadPixel(0, 0), Rgba(200, 0, 0, 255));
}

// The sRGB forms of the 8-bit DXGI formats, X1R5G5B5 opaque whatever its unused bit holds,
// and luminance files whose writers fill more masks than the luminance's (Pillow's: 24 or 32
// bits counted for one byte of luminance and one of alpha).
TEST_F(DDSLoaderTest, SrgbFormsX1R5G5B5AndLuminanceWithOtherMasksLoad)
{
    const std::pair<std::uint32_t, int> srgb[] = {{29, 43}, {91, 50}, {93, 50}};
    for (auto [dxgi, format] : srgb)
    {
        SCOPED_TRACE(dxgi);
        DDS::HeaderDX10 x{dxgi, 3, 0, 1, 0};
        auto file = HandMade(FourCC(4, 4, DDS::DX10), 64, &x);
        // Byte i of the data is i * 16 + 1, so byte 5 is 81. Finding it there shows that the data
        // was taken from behind both headers and that the sRGB values were not converted.
        for (int i = 0; i < 16; ++i) file->PokeByte(4 + 124 + 20 + std::uint64_t(i), std::uint8_t(i * 16 + 1));
        auto pixmap = AsPixmap(file);
        ASSERT_NE(pixmap, nullptr);
        EXPECT_EQ(pixmap->format, format);
        EXPECT_EQ(pixmap->pixels->PeekByte(5), 81);
        auto texture = AsTexture(file);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->format, format);
    }
    auto x1 = HandMade(Legacy(2, 1, 0x40, 16, 0x7C00, 0x3E0, 0x1F, 0), 4);
    x1->PokeShort(128, 0x7C00); // red, the unused bit clear
    x1->PokeShort(130, 0x801F); // blue, the unused bit set
    auto pixmap = AsPixmap(x1);
    ASSERT_NE(pixmap, nullptr);
    EXPECT_EQ(pixmap->format, 37);
    // 0x7C00 has all five red bits set, and 31 has to widen to 255, not to 248.
    EXPECT_EQ(pixmap->ReadPixel(0, 0), Rgba(255, 0, 0, 255));
    EXPECT_EQ(pixmap->ReadPixel(1, 0), Rgba(0, 0, 255, 255));
    struct Case
    {
        DDS::Header header;
        int format;
        std::uint64_t bytes;
    };
    // The bit count alone does not decide. The row that claims 24 bits loads from 8 bytes for 8
    // pixels, so one byte per pixel is read. Luminance with alpha becomes RGBA8, 8 * 4 = 32 bytes,
    // also when both share one byte through the masks 0x0F and 0xF0. The data is zero, so these
    // rows check format and size, not values.
    const Case luminance[] = {
        {Legacy(4, 2, 0x20000, 8, 0xFF, 0xFF, 0xFF, 0), 9, 8},
        {Legacy(4, 2, 0x20001, 16, 0xFF, 0xFF, 0xFF, 0xFF00), 37, 32},
        {Legacy(4, 2, 0x20000, 16, 0xFFFF, 0xFFFF, 0xFFFF, 0), 70, 16},
        {Legacy(4, 2, 0x20000, 24, 0xFF0000, 0xFF00, 0xFF, 0), 9, 8},
        {Legacy(4, 2, 0x20001, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 37, 32},
        {Legacy(4, 2, 0x20000, 8, 0xFF000000, 0xFF000000, 0xFF000000, 0), 9, 8},
        {Legacy(4, 2, 0x20001, 8, 0x0F, 0, 0, 0xF0), 37, 32},
    };
    for (const auto& c : luminance)
    {
        SCOPED_TRACE(c.format);
        auto file = HandMade(c.header, c.bytes);
        auto loaded = AsPixmap(file);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->format, c.format);
        EXPECT_EQ(loaded->pixels->GetSize(), c.bytes);
    }
}

TEST_F(DDSLoaderTest, FormatsThatCannotLoad)
{
    // The same 6 x 6 size loads when the pixels are not in blocks, so the refusals below come from
    // the block format.
    EXPECT_EQ(AsPixmap(Written(TEXTURE_2D, {CreatePixmap(6, 6, 37)}, 1)) != nullptr, true);
    // A 6 x 6 BC1 file. A 2 x 2 float file written with a four-character code holds no blocks and loads.
    EXPECT_EQ(AsTexture(HandMade(FourCC(6, 6, DDS::Code("DXT1")), 32)), nullptr);
    // 32 bytes is what 2 x 2 blocks of 8 take, the size rounded up to blocks. The file is
    // therefore not too short, and its dimensions are the reason for the refusal.
    EXPECT_EQ(AsPixmap(HandMade(FourCC(6, 6, DDS::Code("DXT1")), 32)), nullptr);
    EXPECT_NE(AsTexture(HandMade(FourCC(2, 2, 113), 32)), nullptr);
    DDS::HeaderDX10 x{100, 3, 0, 1, 0};
    // The check inside the lambda runs while the output is captured, so one expression tests both
    // the null result and the exact text.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(AsTexture(HandMade(FourCC(4, 4, DDS::DX10), 64, &x)), nullptr); }),
              "Unknown texture format 100\n");
    for (std::uint32_t code : {DDS::Code("RGBG"), DDS::Code("GRGB"), DDS::Code("YUY2")})
        EXPECT_THAT(Printed([&] { EXPECT_EQ(AsTexture(HandMade(FourCC(4, 4, code), 64)), nullptr); }),
                    ::testing::StartsWith("Unknown texture format "));
    // Format 98 loads in a later test with dimension 3, so the 2 here is what gets this file
    // refused, and without any output.
    DDS::HeaderDX10 line{98, 2, 0, 1, 0};
    EXPECT_EQ(Printed([&] { EXPECT_EQ(AsTexture(HandMade(FourCC(4, 4, DDS::DX10), 16, &line)), nullptr); }), "");
    // Not a DDS file at all: refused without a line.
    EXPECT_EQ(Printed([] { EXPECT_EQ(AsPixmap(CreateBuffer(3)), nullptr); }), "");
}

TEST_F(DDSLoaderTest, ArraysTakeTheirSizeFromTheDX10Header)
{
    // Each layer has a seed of its own, and the format is one of blocks, 2 x 2 of them per layer.
    auto file = Written(TEXTURE_2D_ARRAY, {Chain(8, 8, 145, 1, 1)[0], Chain(8, 8, 145, 1, 2)[0], Chain(8, 8, 145, 1, 3)[0]}, 3);
    auto texture = AsTexture(file);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->type, TEXTURE_2D_ARRAY);
    EXPECT_EQ(texture->layers, 3);
    ASSERT_EQ(texture->images.size(), 3u);
    EXPECT_EQ(texture->images[2].layer, 2);
    // A volume of two slices and its levels of one: a pixmap takes a slice of a level.
    List slices = {Chain(4, 4, 37, 1, 5)[0], Chain(4, 4, 37, 1, 6)[0], Chain(2, 2, 37, 1, 7)[0], Chain(1, 1, 37, 1, 8)[0]};
    auto volumefile = Written(TEXTURE_3D, slices, 2);
    auto volume = AsTexture(volumefile);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->type, TEXTURE_3D);
    EXPECT_EQ(volume->depth, 2);
    EXPECT_EQ(volume->mipcount, 3);
    ASSERT_EQ(volume->images.size(), 4u);
    EXPECT_EQ(BytesOf(volume->images[1].pixmap), BytesOf(slices[1]));
    // For a volume the pixmap's layer is a slice of the chosen level. Slice 1 exists at level 0
    // but not at level 1, where the depth is down to 1, so the last request of this test gives
    // null.
    auto second = AsPixmap(volumefile, 0, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(BytesOf(second), BytesOf(slices[1]));
    auto small = AsPixmap(volumefile, 1, 0);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(BytesOf(small), BytesOf(slices[2]));
    EXPECT_EQ(AsPixmap(volumefile, 1, 1), nullptr);
}

TEST_F(DDSLoaderTest, ForgedCountsAndSizesFailWithALine)
{
    auto valid = Written(TEXTURE_2D, Chain(8, 8, 37, 4, 1), 1);
    // Each row names a field, its offset from the start of the file with the magic counted, and
    // the value put there. The header size is thus at 4, height at 12, width at 16, depth at 24
    // and mip count at 28.
    const ForgedField cases[] = {
        {"header size", 4, 200},
        {"mip count", 28, 0xFFFFFFFF},
        {"depth", 24, 0x7FFFFFFF},
        {"width", 16, 0xFFFFFFFF},
        {"height", 12, 1 << 30},
        {"zero width", 16, 0},
    };
    // True when either form accepts the file, so a forged field passes the test only if texture
    // and pixmap both refuse it.
    auto loads = [](const std::shared_ptr<Buffer>& file) { return AsTexture(file) != nullptr || AsPixmap(file) != nullptr; };
    for (const auto& c : cases) ExpectForgedFieldFails(valid, c, loads);
    // Arrays of four billion layers.
    DDS::HeaderDX10 x{28, 3, 0, 0xFFFFFFFF, 0};
    EXPECT_THAT(Printed([&] { EXPECT_EQ(AsTexture(HandMade(FourCC(4, 4, DDS::DX10), 64, &x)), nullptr); }),
                ::testing::HasSubstr("Error: "));
    // Every cut of a valid file fails; none raises.
    ExpectEveryCutFails(valid, 0, 7, [](const std::shared_ptr<Buffer>& file) {
        // Level 3 is the 1 x 1 level, the last four bytes of the file. Asking for it makes sure
        // that a cut which spares the larger levels is noticed in the pixmap form too.
        return AsTexture(file) != nullptr || AsPixmap(file, 3) != nullptr;
    });
}

TEST_F(DDSLoaderTest, LayerDepthAndLevelCountsAreCheckedBeforeAnythingIsRead)
{
    auto rgba = [](int w, int h) {
        return Legacy(w, h, DDS::PixelRGB | DDS::PixelAlphaPixels, 32, 0xff, 0xff00, 0xff0000, 0xff000000);
    };
    struct Case
    {
        const char* name;
        std::shared_ptr<Buffer> file;
        const char* line;  // null: the file loads
    };
    // One pixel per layer keeps the file small enough to hold all it declares, 500000 * 4 bytes.
    // The limit on layers has to refuse it, as the length gives no reason to.
    DDS::HeaderDX10 array{28, 3, 0, 500000, 0};
    DDS::Header deep = rgba(1, 1);
    deep.flags = DDS::FlagDepth;
    // Without the volume caps a depth counts layers, so this value is one above the limit of 2048.
    // The next header does set them, and its depth counts slices, with a limit of 16384.
    deep.depth = 2049;
    DDS::Header volume = rgba(1, 1);
    volume.flags = DDS::FlagDepth;
    volume.caps = DDS::CapsComplex;
    volume.caps2 = DDS::Caps2Volume;
    volume.depth = 100000;
    DDS::Header tall = rgba(4, 4);
    tall.flags = DDS::FlagMipCount;
    // 4 x 4 has the levels 4, 2 and 1, so five are two too many.
    tall.mipcount = 5;
    DDS::Header chain = rgba(8, 2);
    chain.flags = DDS::FlagMipCount;
    // 8 x 2 goes on halving its longer side after the shorter reaches 1: 16 + 4 + 2 + 1 = 23
    // pixels, 92 bytes. Four levels is the exact maximum and has to load.
    chain.mipcount = 4;
    DDS::Header thin = volume;
    // Depth counts towards the number of levels: 1 x 1 x 8 has slices 8, 4, 2 and 1, so four
    // levels are allowed and five are not.
    thin.depth = 8;
    thin.flags |= DDS::FlagMipCount;
    thin.mipcount = 5;
    // The same header as the valid chain, with 91 bytes of data instead of 92; a single missing
    // byte has to be enough.
    DDS::Header short2 = chain;
    const Case cases[] = {
        {"half a million layers", HandMade(FourCC(1, 1, DDS::DX10), 500000 * 4, &array),
         "Error: DDS file has 500000 layers, more than 2048"},
        {"2049 layers", HandMade(deep, 2049 * 4), "Error: DDS file has 2049 layers, more than 2048"},
        {"a deep volume", HandMade(volume, 100000 * 4), "Error: DDS file has 100000 slices, more than 16384"},
        {"levels past 1 x 1", HandMade(tall, 4096), "Error: DDS file declares 5 mip levels where 4 x 4 has at most 3"},
        {"volume levels past 1 x 1 x 1", HandMade(thin, 4096),
         "Error: DDS file declares 5 mip levels where 1 x 1 x 8 has at most 4"},
        {"a chain short of its bytes", HandMade(short2, (16 + 4 + 2 + 1) * 4 - 1), "Error: DDS file is too short for its levels"},
        {"8 x 2 down to 1 x 1", HandMade(chain, (16 + 4 + 2 + 1) * 4), nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Core::TextureData> texture;
        const std::string printed = Printed([&] { texture = AsTexture(c.file); });
        if (!c.line)
        {
            ASSERT_NE(texture, nullptr) << printed;
            // The one row without an expected line is the 8 x 2 chain, so its four levels can be
            // stated here.
            EXPECT_EQ(texture->mipcount, 4);
            continue;
        }
        EXPECT_EQ(texture, nullptr);
        // Equality, not a substring: the refusal prints this one line and nothing else. The two
        // checks below allow further output around it.
        EXPECT_EQ(printed, std::string(c.line) + "\n");
        // A texture asks the same; so does a pixmap of the file.
        auto target = CreateTexture(TEXTURE_2D, 1, 1);
        EXPECT_THAT(Printed([&] { EXPECT_FALSE(Core::DDSTextureLoader().Load(CreateBufferStream(c.file, u"t.dds"), target, 0)); }),
                    ::testing::HasSubstr(c.line));
        EXPECT_THAT(Printed([&] { EXPECT_EQ(AsPixmap(c.file), nullptr); }), ::testing::HasSubstr(c.line));
    }
}

TEST_F(DDSLoaderTest, LoadPixmapReadsDDSFilesByPathAndFromStreams)
{
    auto image = Chain(16, 8, 131, 1, 8)[0];
    ASSERT_TRUE(image->Save(u"bc1.dds", SAVE_QUIET));
    auto loaded = LoadPixmap(u"bc1.dds", LOAD_QUIET);
    ASSERT_NE(loaded, nullptr);
    // The file form shows the same change from 131 to 133 as a load from memory, with the bytes
    // kept.
    EXPECT_EQ(loaded->format, 133);
    EXPECT_EQ(loaded->blocks, iVec2(4, 2));
    // The block size is the side of a block in pixels, not its 8 bytes. 16 x 8 therefore gives 4 x
    // 2 blocks.
    EXPECT_EQ(loaded->blocksize, 4);
    EXPECT_EQ(BytesOf(loaded), BytesOf(image));
    auto stream = ReadFile(u"bc1.dds");
    auto fromstream = LoadPixmap(stream, 0);
    ASSERT_NE(fromstream, nullptr);
    EXPECT_EQ(BytesOf(fromstream), BytesOf(image));
    // The pixmap's layer and level choose the image.
    List faces;
    for (int face = 0; face < 6; ++face)
        for (auto& level : Chain(8, 8, 37, 4, unsigned(face))) faces.push_back(level);
    ASSERT_TRUE(SaveTexture(u"cube.dds", TEXTURE_CUBE, faces, 6, SAVE_QUIET));
    auto face = std::make_shared<Pixmap>();
    // The pixmap starts empty. Path, layer and level have to be in place before Reload, which
    // reads the file by them.
    face->SetPath(RealPath(u"cube.dds"));
    face->loadlayer = 3;
    face->loadmiplevel = 2;
    ASSERT_TRUE(face->Reload(LOAD_QUIET));
    // Four levels per face, so level 2 of face 3 is entry 3 * 4 + 2 = 14.
    EXPECT_EQ(BytesOf(face), BytesOf(faces[3 * 4 + 2]));
    face->loadlayer = 6;
    EXPECT_FALSE(face->Reload(LOAD_QUIET));
}

// Whatever the writer saves reads back as it was: the type, the layers, the levels and every
// image's bytes, for each texture type and layer count, in formats with and without a DX10
// header, block data and float data with a four-character code.
TEST_F(DDSLoaderTest, EveryTextureTheWriterSavesLoadsBackTheSame)
{
    struct Case
    {
        TextureType type;
        int layers;
        int levels;
    };
    // Layer counts are picked where types could be confused: an array of one must not become a
    // plain 2D texture, nor an array of six a cube. For TEXTURE_3D the count is the depth of level
    // 0.
    const Case shapes[] = {
        {TEXTURE_2D, 1, 1}, {TEXTURE_2D, 1, 3}, {TEXTURE_CUBE, 6, 1}, {TEXTURE_CUBE, 6, 3},
        {TEXTURE_2D_ARRAY, 1, 1}, {TEXTURE_2D_ARRAY, 1, 3}, {TEXTURE_2D_ARRAY, 2, 1}, {TEXTURE_2D_ARRAY, 5, 2},
        {TEXTURE_2D_ARRAY, 6, 1}, {TEXTURE_2D_ARRAY, 6, 3}, {TEXTURE_2D_ARRAY, 7, 1},
        {TEXTURE_3D, 1, 1}, {TEXTURE_3D, 2, 1}, {TEXTURE_3D, 4, 3}, {TEXTURE_3D, 5, 1}, {TEXTURE_3D, 6, 3},
    };
    for (int format : {37, 23, 145, 97, 83, 76, 137})
        for (const auto& c : shapes)
        {
            const bool blocks = IsBlockFormat(format);
            // Block formats keep levels of whole blocks, down to 4.
            const int side = blocks ? 32 : 6;
            if (c.type == TEXTURE_3D && blocks) continue;
            const std::string name = std::to_string(format) + " type " + std::to_string(int(c.type)) + " layers " +
                                     std::to_string(c.layers) + " levels " + std::to_string(c.levels);
            // The list as the writer takes it: layer by layer, or a volume's levels of halving depth.
            List images;
            std::vector<std::pair<int, int>> where;  // (level, layer) of each image
            unsigned seed = 1;
            if (c.type == TEXTURE_3D)
            {
                // A volume is listed level by level with all slices of a level together. Four
                // slices and three levels give 4 + 2 + 1 = 7 images, and six slices give 6 + 3 + 1
                // = 10.
                for (int k = 0, w = side, d = c.layers; k < c.levels; ++k, w = std::max(1, w / 2), d = std::max(1, d / 2))
                    for (int s = 0; s < d; ++s)
                    {
                        images.push_back(Chain(w, w, format, 1, seed++)[0]);
                        where.emplace_back(k, s);
                    }
            }
            else
                for (int layer = 0; layer < c.layers; ++layer)
                {
                    auto chain = Chain(side, side, format, c.levels, seed);
                    // Chain uses one seed per level, so a step of ten keeps the layers' contents
                    // apart. A loader that mixed up two layers would show in the byte comparison.
                    seed += 10;
                    for (int k = 0; k < c.levels; ++k)
                    {
                        images.push_back(chain[std::size_t(k)]);
                        where.emplace_back(k, layer);
                    }
                }
            auto file = Written(c.type, images, c.layers);
            auto texture = AsTexture(file, u"t.dds", LOAD_MIPCHAIN);
            ASSERT_NE(texture, nullptr) << name;
            EXPECT_EQ(texture->type, c.type) << name;
            EXPECT_EQ(texture->format, format == 23 ? 37 : format) << name;
            EXPECT_EQ(texture->mipcount, c.levels) << name;
            if (c.type == TEXTURE_3D)
                EXPECT_EQ(texture->depth, c.layers) << name;
            else
                EXPECT_EQ(texture->layers, c.layers) << name;
            ASSERT_EQ(texture->images.size(), images.size()) << name;
            for (std::size_t i = 0; i < images.size(); ++i)
            {
                const auto& read = texture->images[i];
                // Checks the order of the images as well as their labels: entry i has to carry the
                // level and layer that were written at i.
                EXPECT_EQ(std::make_pair(read.level, read.layer), where[i]) << name << " image " << i;
                // Three-byte pixels come back as RGBA; the pixmap form keeps them as they were.
                if (format != 23) EXPECT_EQ(BytesOf(read.pixmap), BytesOf(images[i])) << name << " image " << i;
                // The recorded pair is fed back as the loader's choice, so each image is also
                // reached alone, not just as part of the whole texture.
                auto pixmap = AsPixmap(file, where[i].first, where[i].second);
                ASSERT_NE(pixmap, nullptr) << name << " image " << i;
                EXPECT_EQ(pixmap->format, format) << name;
                EXPECT_EQ(BytesOf(pixmap), BytesOf(images[i])) << name << " image " << i;
            }
            // The texture itself takes every layer the file has.
            auto loaded = LoadTexture(CreateBufferStream(file, u"t.dds"), LOAD_QUIET);
            ASSERT_NE(loaded, nullptr) << name;
            EXPECT_EQ(loaded->type, c.type) << name;
            // Level 0 is asked for because a volume has its full depth only there.
            EXPECT_EQ(loaded->CountLayers(0), c.layers) << name;
        }
}

// DX10 files as other tools write them: no depth, the array size in the DX10 header, and a
// cube given by the misc flag alone.
TEST_F(DDSLoaderTest, DX10ArraysAndCubesReadTheirSizeAndMiscFlag)
{
    auto header = [](int w, int h) {
        DDS::Header d = FourCC(w, h, DDS::DX10);
        // Replaces the flags that FourCC set, so the mip count field is no longer announced. The
        // loader has to take the file as one level.
        d.flags = 0x1007;  // caps, height, width, pixel format
        d.caps = 0x1000;   // a texture, nothing more
        return d;
    };
    for (std::uint32_t size : {2u, 5u, 6u})
    {
        DDS::HeaderDX10 x{28, 3, 0, size, 0};
        auto file = HandMade(header(4, 2), 32 * size, &x);
        for (std::uint32_t layer = 0; layer < size; ++layer)
            for (int i = 0; i < 32; ++i) file->PokeByte(148 + 32 * layer + std::uint64_t(i), std::uint8_t(layer * 40 + std::uint32_t(i)));
        auto texture = AsTexture(file);
        ASSERT_NE(texture, nullptr) << size;
        // Holds for size 6 as well: without the misc flag six layers stay an array.
        EXPECT_EQ(texture->type, TEXTURE_2D_ARRAY) << size;
        EXPECT_EQ(texture->layers, int(size));
        ASSERT_EQ(texture->images.size(), size);
        for (std::uint32_t layer = 0; layer < size; ++layer)
        {
            EXPECT_EQ(texture->images[layer].layer, int(layer));
            EXPECT_EQ(texture->images[layer].pixmap->pixels->PeekByte(1), std::uint8_t(layer * 40 + 1)) << size;
            auto pixmap = AsPixmap(file, 0, int(layer));
            ASSERT_NE(pixmap, nullptr);
            EXPECT_EQ(pixmap->pixels->PeekByte(0), std::uint8_t(layer * 40));
        }
    }
    // A cube by its misc flag: six faces, clamped on every axis.
    DDS::HeaderDX10 cube{98, 3, DDS::MiscCube, 1, 0};
    auto file = HandMade(header(4, 4), 6 * 16, &cube);
    for (int face = 0; face < 6; ++face) file->PokeByte(148 + 16 * std::uint64_t(face), std::uint8_t(0x40 + face));
    auto texture = AsTexture(file);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->type, TEXTURE_CUBE);
    EXPECT_EQ(texture->layers, 6);
    EXPECT_EQ(texture->clamp, 7);
    ASSERT_EQ(texture->images.size(), 6u);
    EXPECT_EQ(texture->images[5].pixmap->pixels->PeekByte(0), 0x45);
    // An array of two cubes: the engine has no cube arrays.
    DDS::HeaderDX10 cubes{98, 3, DDS::MiscCube, 2, 0};
    // The data holds all twelve faces, so the count of cubes is the reason for the refusal, not
    // the length.
    EXPECT_THAT(Printed([&] { EXPECT_EQ(AsTexture(HandMade(header(4, 4), 12 * 16, &cubes)), nullptr); }),
                ::testing::HasSubstr("Error: DDS file holds an array of 2 cubes"));
    // Six layers of a legacy file without the cube bit are an array, not a cube.
    DDS::Header six = Legacy(2, 2, DDS::PixelRGB | DDS::PixelAlphaPixels, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
    // The flags are zero, without FlagDepth, and the depth still gives the number of layers.
    six.depth = 6;
    auto array = AsTexture(HandMade(six, 6 * 16));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->type, TEXTURE_2D_ARRAY);
    EXPECT_EQ(array->layers, 6);
}

namespace
{
    // A level of a face as the rendering thread's texture holds it, once every queued command ran.
    std::shared_ptr<Pixmap> Uploaded(const std::shared_ptr<Texture>& texture, int level)
    {
        // The command writes here through a reference, so it has to have run before this function
        // returns. The second frame step and the Sync stand before the return for that; without
        // them the command could write to a variable that is gone.
        std::shared_ptr<Pixmap> back;
        // Steps a frame first, so that work queued by the load goes ahead of the read.
        Render::StepFrame();
        auto* manager = Render::RenderingThreadManager::Get();
        // Null also means that there is no rendering thread, and the callers' ASSERT_NE then fails
        // the test.
        if (!manager) return nullptr;
        manager->AddCommand([&back, counterpart = texture->GetRenderTexture(), level] { back = counterpart->GetPixels(level, 0); });
        Render::StepFrame();
        manager->Sync();
        return back;
    }
}

TEST_F(DDSLoaderTest, ALargeFileReachesTheGPUFromItsPagesEvenWhenItIsGoneOrCutShort)
{
    // Large enough to be mapped: a 512 x 512 RGBA8 chain of nine levels.
    const auto chain = Chain(512, 512, 37, 10, 11);
    ASSERT_TRUE(SaveTexture(u"big.dds", TEXTURE_2D, chain, 1, SAVE_QUIET));
    std::uint64_t levels = 0;
    for (const auto& p : chain) levels += p->pixels->GetSize();
    // The header's size is found as what remains after the levels, so the test holds whether the
    // writer added a DX10 header, 148 bytes, or not, 128.
    const std::uint64_t size = std::filesystem::file_size("big.dds"), header = size - levels;
    ASSERT_GE(size, Stream::MapMinimum);
    ASSERT_TRUE(header == 128 || header == 148) << header;
    // Removed before the rendering thread took the levels: they are all there.
    auto texture = LoadTexture(u"big.dds", LOAD_QUIET | LOAD_UNMANAGED);
    ASSERT_NE(texture, nullptr);
    // 512 halves nine times before it reaches 1, which with the full size makes ten levels.
    ASSERT_EQ(texture->CountMipmaps(), 10);
    // Has to come before the first Uploaded call, as that is what steps the frames that take the
    // levels.
    std::filesystem::remove("big.dds");
    // The first level, one in the middle and the last, 1 x 1, so that offsets are checked at both
    // ends of the file.
    for (const int level : {0, 4, 9})
    {
        auto back = Uploaded(texture, level);
        ASSERT_NE(back, nullptr) << level;
        EXPECT_EQ(BytesOf(back), BytesOf(chain[std::size_t(level)])) << level;
    }
    // Cut short before the upload: what the file still holds, zeros after it, and no fault.
    ASSERT_TRUE(SaveTexture(u"cut.dds", TEXTURE_2D, chain, 1, SAVE_QUIET));
    auto cut = LoadTexture(u"cut.dds", LOAD_QUIET | LOAD_UNMANAGED);
    ASSERT_NE(cut, nullptr);
    // Keeps the header and the first 1000 bytes of level 0, which is 250 pixels of its first row.
    // The load had already checked the size while the file was whole, so the shortage first shows
    // at the upload.
    std::filesystem::resize_file("cut.dds", header + 1000);
    auto level0 = Uploaded(cut, 0);
    ASSERT_NE(level0, nullptr);
    Bytes expected = BytesOf(chain[0]);
    std::fill(expected.begin() + 1000, expected.end(), 0);
    EXPECT_EQ(BytesOf(level0), expected);
    auto level9 = Uploaded(cut, 9);
    ASSERT_NE(level9, nullptr);
    // The 1 x 1 level lies wholly past the cut, so its four bytes are all zero. It still has to
    // arrive as a pixmap and not as null.
    EXPECT_EQ(BytesOf(level9), Bytes(4, 0));
    // The same file read again is refused for its size.
    EXPECT_EQ(LoadTexture(u"cut.dds", LOAD_QUIET | LOAD_UNMANAGED), nullptr);
}
