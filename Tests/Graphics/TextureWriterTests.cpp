// SaveTexture: the DDS layout, mip building, the checks of the list and the height dumps.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>

#include "Files/BufferStream.h"
#include "Files/FileSystem.h"
#include "Files/Stream.h"
#include "Files/TempFolder.h"
#include "Graphics/PixmapTestSupport.h"
#include "Graphics/TextureFileTestSupport.h"
#include "Graphics/TextureWriter.h"
#include "Math/MathFunctions.h"
#include "LuaTestSupport.h"
#include "Scripting/VirtualMachine.h"
#include "Platform/FileSystem.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    class TextureWriterTest : public KorvelundTest::TempFolderTest
    {
    };

    using List = std::vector<std::shared_ptr<Pixmap>>;

    // The stream form into memory; the file's bytes, empty when the save failed.
    Bytes Saved(TextureType type, const List& images, int layers, int flags = 0, const char16_t* path = u"t.dds")
    {
        // The buffer starts empty and the path only travels with the stream. Its extension still
        // picks the writer, which is how the height tests get a raw dump out of this same helper
        // by passing u"h.r16".
        auto buffer = CreateBuffer(0);
        // A refused save comes back as an empty vector, so callers test empty() before they look
        // at any offset.
        if (!SaveTexture(CreateBufferStream(buffer, path), type, images, layers, flags)) return {};
        Bytes bytes(buffer->GetSize());
        if (!bytes.empty()) buffer->PeekMem(0, bytes.data(), bytes.size());
        return bytes;
    }

    std::uint32_t Word(const Bytes& file, std::size_t offset)
    {
        // Copies four bytes as they lie, so the expected constants assume a little-endian host.
        // There is no bounds check: the caller has to make sure that offset + 4 lies within the
        // file.
        std::uint32_t v = 0;
        std::memcpy(&v, file.data() + offset, 4);
        return v;
    }


    List Chain(int w, int h, int format, int levels)
    {
        List list;
        // The halving sits in the loop header and runs after the push, so the first image keeps
        // the full size. Sides stop at 1: Chain(4, 4, 37, 5) gives 4, 2, 1, 1, 1, and nine levels
        // from 256 end exactly at 1 x 1.
        for (int k = 0; k < levels; ++k, w = std::max(1, w / 2), h = std::max(1, h / 2)) list.push_back(CreatePixmap(w, h, format));
        return list;
    }
}

TEST_F(TextureWriterTest, AnRgbaImageGivesTheHeaderAndItsBytes)
{
    auto image = RandomPixmap(256, 256, 37, 5);
    ASSERT_TRUE(image->Save(u"rgba.dds", SAVE_QUIET));
    auto stream = ReadFile(u"rgba.dds");
    ASSERT_NE(stream, nullptr);
    // 128 bytes of header plus 256 * 256 * 4 bytes of pixels make 262272. This has to be fatal,
    // because the read below asks for exactly that many bytes.
    ASSERT_EQ(stream->GetSize(), 262272u);
    Bytes file(262272);
    stream->Read(file.data(), file.size());
    // Pairs of byte offset and expected word. The value at 20 is one row, 256 * 4 = 1024, and the
    // four masks from 92 to 104 take one byte each, lowest byte first.
    const std::pair<std::size_t, std::uint32_t> fields[] = {
        {0, 0x20534444}, {4, 124}, {8, 0x00020000}, {12, 256}, {16, 256}, {20, 1024}, {24, 1}, {28, 1},
        {76, 32}, {80, 0x41}, {84, 0}, {88, 32}, {92, 0xFF}, {96, 0xFF00}, {100, 0xFF0000}, {104, 0xFF000000},
        {108, 0x00401008}, {112, 0}, {116, 0}, {120, 0}, {124, 0}};
    for (auto [offset, value] : fields) EXPECT_EQ(Word(file, offset), value) << "offset " << offset;
    // Pixels start right behind the 128 header bytes and match the image byte for byte, with no
    // reordering or padding between rows.
    EXPECT_EQ(Bytes(file.begin() + 128, file.end()), BytesOf(image));
}

TEST_F(TextureWriterTest, TheFormatsWithAFourCCOrADX10Header)
{
    struct Case
    {
        // An empty dx10 list means that no extra header is expected. Otherwise its five words take
        // 20 bytes and push the pixels from 128 to 148.
        int format;
        std::uint32_t flags, fourcc, pitch;
        std::vector<std::uint32_t> dx10;
    };
    // The pitch is kept as factors because its meaning changes with the format: 16 * 3 is one row
    // of a three-byte format, while 16 * 16 * 8 covers the whole 16 x 16 image.
    const Case cases[] = {
        {145, 0x4, 0x30315844, 16 * 16, {98, 3, 0, 1, 0}},
        {131, 0x4, 0x31545844, 8 * 16, {}},
        {133, 0x5, 0x31545844, 8 * 16, {}},
        {137, 0x4, 0x35545844, 16 * 16, {}},
        {141, 0x4, 0x30315844, 16 * 16, {83, 3, 0, 1, 0}},
        {97, 0x4, 113, 16 * 16 * 8, {}},
        {83, 0x4, 0x30315844, 16 * 16 * 4, {34, 3, 0, 1, 0}},
        {41, 0x41, 0x30315844, 16 * 4, {30, 3, 0, 1, 0}},
        {99, 0x20000, 0x30315844, 16 * 16 * 4, {43, 3, 0, 1, 0}},
        {-1004, 0x2, 0, 16, {}},
        // Three bytes per pixel, described as RGB.
        {23, 0x40, 0, 16 * 3, {}},
    };
    for (const auto& c : cases)
    {
        // One level and one layer, so the pitch and the file size depend on the format alone.
        auto file = Saved(TEXTURE_2D, {CreatePixmap(16, 16, c.format)}, 1);
        ASSERT_FALSE(file.empty()) << c.format;
        EXPECT_EQ(Word(file, 80), c.flags) << c.format;
        EXPECT_EQ(Word(file, 84), c.fourcc) << c.format;
        EXPECT_EQ(Word(file, 20), c.pitch) << c.format;
        std::size_t data = c.dx10.empty() ? 128 : 148;
        for (std::size_t i = 0; i < c.dx10.size(); ++i) EXPECT_EQ(Word(file, 128 + 4 * i), c.dx10[i]) << c.format;
        // The size is compared exactly, so a missing extra header or any trailing bytes would show
        // up here even if the words above matched.
        EXPECT_EQ(file.size(), data + GetImageDataSize(16, 16, 1, c.format)) << c.format;
    }
    // The table does not look at bit counts or masks, so the RGB case is checked again: 3 bytes
    // are 24 bits, the colour masks cover the three low bytes and the fourth mask stays 0.
    auto rgb = Saved(TEXTURE_2D, {CreatePixmap(4, 4, 23)}, 1);
    EXPECT_EQ(Word(rgb, 88), 24u);
    EXPECT_EQ(Word(rgb, 92), 0xFFu);
    EXPECT_EQ(Word(rgb, 100), 0xFF0000u);
    EXPECT_EQ(Word(rgb, 104), 0u);
    // A format with no DDS form fails the save and names its number. HasSubstr leaves room for
    // other output around the message.
    EXPECT_THAT(Printed([] { EXPECT_TRUE(Saved(TEXTURE_2D, {CreatePixmap(4, 4, 30)}, 1).empty()); }),
                ::testing::HasSubstr("Error: Unsupported pixel format 30 can't be saved to DDS."));
}

TEST_F(TextureWriterTest, CubesArraysAndVolumesSetTheirCapsAndDepth)
{
    List cube;
    // Images go in face by face, with all nine levels of one face before the next face begins, 54
    // in total. Volumes are ordered the other way, level by level with the slices of a level
    // together.
    for (int face = 0; face < 6; ++face)
        for (auto& level : Chain(256, 256, 37, 9)) cube.push_back(level);
    auto file = Saved(TEXTURE_CUBE, cube, 6);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(Word(file, 112), 0xFE00u);
    EXPECT_EQ(Word(file, 24), 6u);
    // The level count is not passed in; it follows from the list: 54 images over 6 layers give 9.
    EXPECT_EQ(Word(file, 28), 9u);
    // The same valid list is refused for its layer argument alone, so it is the number passed, not
    // the number of images, that decides here.
    EXPECT_EQ(Printed([&] { EXPECT_TRUE(Saved(TEXTURE_CUBE, cube, 5).empty()); }),
              "SaveTexture with type TEXTURE_CUBE requires layers be set to 6\n");
    EXPECT_EQ(Printed([&] { EXPECT_TRUE(Saved(TEXTURE_2D, {cube[0]}, 2).empty()); }),
              "SaveTexture with type TEXTURE_2D requires layers be set to 1\n");
    // Three images with three layers leave one level each. The layer count goes into the fourth
    // extra word, at 128 + 12, which is 1 for the single images in the format table.
    auto array = Saved(TEXTURE_2D_ARRAY, {CreatePixmap(8, 8, 145), CreatePixmap(8, 8, 145), CreatePixmap(8, 8, 145)}, 3);
    ASSERT_FALSE(array.empty());
    EXPECT_EQ(Word(array, 128 + 12), 3u);
    auto volume = Saved(TEXTURE_3D, {CreatePixmap(4, 4, 37), CreatePixmap(4, 4, 37)}, 2);
    ASSERT_FALSE(volume.empty());
    EXPECT_EQ(Word(volume, 8), 0x00820000u);
    EXPECT_EQ(Word(volume, 112), 0x200000u);
    // The two images are slices of one level, not a chain of two, so the level count stays 1.
    EXPECT_EQ(Word(volume, 28), 1u);
}

TEST_F(TextureWriterTest, BuildingMipmapsHalvesUntilASideIsOne)
{
    // A side of 1 ends the chain, even though the other side could still be halved: 256 x 64, 128
    // x 32, 64 x 16, 32 x 8, 16 x 4, 8 x 2, 4 x 1, which is seven levels.
    auto file = Saved(TEXTURE_2D, {RandomPixmap(256, 64, 37, 1)}, 1, SAVE_BUILD_MIPMAPS);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(Word(file, 28), 7u);
    std::uint64_t bytes = 0;
    // Repeats the seven sizes independently of the writer. After 4 x 1 the height becomes 0 and
    // the loop ends, with 21844 pixels of four bytes counted.
    for (int w = 256, h = 64; h >= 1 && w >= 4; w /= 2, h /= 2) bytes += std::uint64_t(w) * std::uint64_t(h) * 4;
    EXPECT_EQ(file.size(), 128 + bytes);
    // 200 is not a power of two, so building is refused outright rather than rounding the sides.
    EXPECT_EQ(Printed([] { EXPECT_TRUE(Saved(TEXTURE_2D, {RandomPixmap(200, 200, 37, 1)}, 1, SAVE_BUILD_MIPMAPS).empty()); }),
              "Error: SAVE_GENMIPMAPS requires power-of-two sized images\n");
    List faces;
    // A different seed per face keeps the six images from being equal.
    for (int face = 0; face < 6; ++face) faces.push_back(RandomPixmap(16, 16, 37, unsigned(face)));
    auto cube = Saved(TEXTURE_CUBE, faces, 6, SAVE_BUILD_MIPMAPS);
    ASSERT_FALSE(cube.empty());
    EXPECT_EQ(Word(cube, 28), 5u);
    // Each face gets its own chain of 16, 8, 4, 2 and 1, which is 341 pixels, or 1364 bytes, and
    // 8184 for the six.
    EXPECT_EQ(cube.size(), 128 + 6 * 4 * (256 + 64 + 16 + 4 + 1));
    // One face is taken away and two are added, which makes seven images. With building switched
    // on the list holds just the base level, so a cube takes exactly six.
    faces.pop_back();
    faces.push_back(CreatePixmap(16, 16, 37));
    faces.push_back(CreatePixmap(16, 16, 37));
    EXPECT_EQ(Printed([&] { EXPECT_TRUE(Saved(TEXTURE_CUBE, faces, 6, SAVE_BUILD_MIPMAPS).empty()); }),
              "Error: SaveTexture with SAVE_GENMIPMAPS expects 6 images in mipchain\n");
}

TEST_F(TextureWriterTest, AVolumeBuildsItsSlicesByAveragingPairs)
{
    List slices;
    for (int i = 0; i < 4; ++i)
    {
        auto slice = CreatePixmap(4, 4, 37);
        // The slices get the reds 0, 10, 20 and 30, so the red byte of a built slice shows which
        // two slices went into it.
        slice->Fill(Rgba(std::uint8_t(10 * i), 0, 255, 255));
        slices.push_back(slice);
    }
    auto file = Saved(TEXTURE_3D, slices, 4, SAVE_BUILD_MIPMAPS);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(Word(file, 28), 3u);
    // The depth halves along with the sides: four slices of 4 x 4 at 64 bytes, two of 2 x 2 at 16
    // bytes and one of 1 x 1 at 4 bytes, three levels in all.
    ASSERT_EQ(file.size(), 128u + 4 * 64 + 2 * 16 + 4);
    // The first slice of level 1 averages slices 0 and 1: red (0 + 10) / 2.
    EXPECT_EQ(file[128 + 4 * 64], 5);
    // One 2 x 2 slice further on lies the average of slices 2 and 3: (20 + 30) / 2 = 25.
    EXPECT_EQ(file[128 + 4 * 64 + 16], 25);
    // The sides are still 4 x 4; it is the depth of three that is not a power of two.
    EXPECT_EQ(Printed([&] { EXPECT_TRUE(Saved(TEXTURE_3D, {slices[0], slices[1], slices[2]}, 3, SAVE_BUILD_MIPMAPS).empty()); }),
              "Error: SAVE_GENMIPMAPS requires power-of-two sized images\n");
}

TEST_F(TextureWriterTest, TheListIsCheckedBeforeAnythingIsWritten)
{
    struct Case
    {
        const char* name;
        TextureType type;
        List images;
        int layers;
        const char* printed;
    };
    // Nine levels run from 256 down to 1, eight stop at 2. Joined they make 17 images, which
    // cannot be split evenly over the two layers of the "layers" case.
    auto nine = Chain(256, 256, 37, 9), eight = Chain(256, 256, 37, 8);
    List seventeen = nine;
    seventeen.insert(seventeen.end(), eight.begin(), eight.end());
    List wrongsize = Chain(64, 64, 37, 3);
    // Level 2 of a 64 x 64 chain has to be 16 x 16. The 8 x 8 image put in its place is a
    // plausible level, just not this one.
    wrongsize[2] = CreatePixmap(8, 8, 37);
    // Each list breaks one rule, so the single message names it. In "formats" the sizes 4 and 2 do
    // form a chain; in "blocks" the levels are 8, 4 and 2, and the last is smaller than a block;
    // in "volume" five images fit neither 4 slices nor 4 + 2. A null pointer is reported just like
    // a pixmap without pixels.
    const Case cases[] = {
        {"empty", TEXTURE_2D, {}, 1, "Error: Mipchain must contain at least one pixmap.\n"},
        {"virtual", TEXTURE_2D, {CreatePixmap(4, 4), std::make_shared<Pixmap>()}, 1, "Error: Cannot save virtual pixmap\n"},
        {"null", TEXTURE_2D, {nullptr}, 1, "Error: Cannot save virtual pixmap\n"},
        {"formats", TEXTURE_2D, {CreatePixmap(4, 4, 37), CreatePixmap(2, 2, 44)}, 1,
         "Error: All pixmaps in mipchain must use the same pixel format\n"},
        {"layers", TEXTURE_2D_ARRAY, seventeen, 2, "Error: Each layer must have the same number of mipmaps.\n"},
        {"sizes", TEXTURE_2D, wrongsize, 1, "Error: Incorrect mipmap size at layer 0, level 2\n"},
        {"blocks", TEXTURE_2D, Chain(8, 8, 131, 3), 1,
         "Error: Mipchain contains mipmaps with dimensoins smaller than the format's block size.\n"},
        {"volume", TEXTURE_3D, Chain(4, 4, 37, 5), 4, "Error: Incorrect numbers of images in mipchain\n"},
        {"no layers", TEXTURE_2D_ARRAY, {CreatePixmap(4, 4)}, 0, "Error: SaveTexture requires at least one layer\n"},
        {"type", TextureType(7), {CreatePixmap(4, 4)}, 1, "Error: Unknown texture type 7\n"},
    };
    for (const auto& c : cases)
    {
        auto buffer = CreateBuffer(0);
        std::string printed = Printed([&] { EXPECT_FALSE(SaveTexture(CreateBufferStream(buffer, u"x.dds"), c.type, c.images, c.layers, 0)) << c.name; });
        EXPECT_EQ(printed, c.printed) << c.name;
        // An untouched buffer proves that the refusal came before the header went out, and not
        // halfway through the file.
        EXPECT_EQ(buffer->GetSize(), 0u) << c.name;
    }
}

TEST_F(TextureWriterTest, ThePathFormPrintsAndWritesNothingOnFailure)
{
    auto image = CreatePixmap(4, 4, 37);
    EXPECT_EQ(Printed([&] { EXPECT_TRUE(SaveTexture(u"sub.dds", TEXTURE_2D, {image}, 1, 0)); }), "Saving texture \"sub.dds\"\n");
    EXPECT_EQ(Printed([&] { EXPECT_TRUE(SaveTexture(u"quiet.dds", TEXTURE_2D, {image}, 1, SAVE_QUIET)); }), "");
    // Two lines follow the announcement: the reason from the check, then the general failure that
    // names the path.
    EXPECT_EQ(Printed([&] { EXPECT_FALSE(SaveTexture(u"bad.dds", TEXTURE_2D, {image}, 2, 0)); }),
              "Saving texture \"bad.dds\"\nSaveTexture with type TEXTURE_2D requires layers be set to 1\n"
              "Error: Failed to save texture \"bad.dds\".\n");
    // The refused save must not leave an empty or partial file behind under that name.
    EXPECT_EQ(FileType(u"bad.dds"), 0);
    // An extension that nothing writes fails without a line of its own.
    EXPECT_EQ(Printed([&] { EXPECT_FALSE(SaveTexture(u"x.xyz", TEXTURE_2D, {image}, 1, SAVE_QUIET)); }), "");
    EXPECT_FALSE(std::make_shared<Pixmap>()->Save(u"empty.dds", 0));
}

TEST_F(TextureWriterTest, HeightDumpsScaleTheRedChannel)
{
    auto image = CreatePixmap(4, 2, 37);
    // Red runs from 50 to 120 in steps of 10, while green and blue stay at 7, so using another
    // channel would give a flat result.
    for (int i = 0; i < 8; ++i) image->WritePixel(i % 4, i / 4, Rgba(std::uint8_t(50 + 10 * i), 7, 7, 255));
    auto r16 = Saved(TEXTURE_2D, {image}, 1, 0, u"h.r16");
    ASSERT_EQ(r16.size(), 16u);
    // Puts a sample together from its low byte first. A dump has no header, so sample i starts at
    // byte 2 * i.
    auto at16 = [&r16](int i) { return int(r16[2 * i]) | int(r16[2 * i + 1]) << 8; };
    // The lowest red in the image maps to 0 and the highest to the top of the range, whatever
    // their absolute values: 50 becomes 0 and 120 becomes 65535.
    EXPECT_EQ(at16(0), 0);
    EXPECT_EQ(at16(7), 65535);
    EXPECT_EQ(at16(1), 9362); // 10 / 70 of 65535, rounded
    auto r32 = Saved(TEXTURE_2D, {image}, 1, 0, u"h.r32");
    ASSERT_EQ(r32.size(), 32u);
    // The last of eight four-byte samples starts at byte 28 and reaches the full 32-bit range, so
    // it is not just a widened 16-bit value.
    EXPECT_EQ(Word(r32, 28), 4294967295u);
    EXPECT_EQ(Word(r32, 0), 0u);
    auto r32f = Saved(TEXTURE_2D, {image}, 1, 0, u"h.r32f");
    ASSERT_EQ(r32f.size(), 32u);
    float first = 0;
    std::memcpy(&first, r32f.data(), 4);
    // The float dump is not stretched between lowest and highest: the first pixel stays 50 / 255
    // instead of becoming 0.
    EXPECT_FLOAT_EQ(first, 50.0f / 255.0f);
    EXPECT_EQ(Saved(TEXTURE_2D, {image}, 1, 0, u"h.r16f").size(), 16u);
    // A flat image writes zeros.
    auto flat = CreatePixmap(3, 3, 37);
    // Lowest and highest are equal here, so there is no range to scale by. The result is 9 pixels
    // of zeros, two bytes each for r16 and four for raw.
    flat->Fill(Rgba(9, 9, 9, 255));
    EXPECT_EQ(Saved(TEXTURE_2D, {flat}, 1, 0, u"f.r16"), Bytes(18, 0));
    EXPECT_EQ(Saved(TEXTURE_2D, {flat}, 1, 0, u"f.raw"), Bytes(36, 0));
    // Any format gives its red channel, block formats included.
    for (int format : {9, 23, 44, 76, 100, 109, 131, 137, 145, -1004})
        EXPECT_EQ(Saved(TEXTURE_2D, {CreatePixmap(4, 4, format)}, 1, 0, u"any.r32").size(), 64u) << format;
    // Formats of the dump itself are written unchanged.
    auto same = PixmapOf(2, 2, 74, {1, 2, 3, 4, 5, 6, 7, 8});
    // Stretching would have moved the smallest sample to 0, so equal bytes show that the scaling
    // step was skipped.
    EXPECT_EQ(Saved(TEXTURE_2D, {same}, 1, 0, u"s.r16"), BytesOf(same));
}

TEST_F(TextureWriterTest, AFailedWriteFailsTheSave)
{
    // On Linux this device accepts an open but fails writes as if the disk were full. Systems
    // without it skip the test.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    auto image = RandomPixmap(256, 256, 37, 2);
    for (const char16_t* name : {u"full.dds", u"full.r16"})
    {
        // The device is what gets opened, while the third argument supplies the name whose
        // extension picks the writer. That sends both the DDS writer and the height dump into the
        // failing write.
        auto stream = OpenFileStream(u"/dev/full", Platform::FileMode::Write, name);
        ASSERT_NE(stream, nullptr);
        EXPECT_FALSE(SaveTexture(stream, TEXTURE_2D, {image}, 1, 0)) << std::string(WString(name).ToUtf8String());
    }
}

TEST_F(TextureWriterTest, ScriptsSaveAListOrAnyTable)
{
    Lua::State L;
    Core::InitLuaBindings(L);
    std::string error;
    auto printed = Printed([&] {
        // The first call leaves out the layer count and still saves a 2D texture. A table with
        // named keys works as a list, and values that are not pixmaps are passed over, so {y = 3}
        // ends up empty. A failed assert comes back as the error text.
        error = LuaRun(L, R"(
            local p = CreatePixmap(4, 4)
            assert(SaveTexture("a.dds", TEXTURE_2D, {p}) == true)
            assert(SaveTexture("b.dds", TEXTURE_2D, {p}, 1, SAVE_QUIET) == true)
            assert(SaveTexture("c.dds", TEXTURE_2D, {x = p, y = 3}, 1, SAVE_QUIET) == true)
            assert(SaveTexture("d.dds", TEXTURE_2D, {y = 3}) == false)
            assert(SaveTexture("e.dds", TEXTURE_CUBE, {p}, 5) == false)
            assert(p:Save("f.dds") == true)
            assert(p:Save("g.dds", SAVE_QUIET) == true)
        )");
    });
    EXPECT_EQ(error, "");
    // The calls for b, c and g pass SAVE_QUIET and add no lines, which leaves a, d, e and f.
    EXPECT_EQ(printed, "Saving texture \"a.dds\"\n"
                       "Saving texture \"d.dds\"\nError: Mipchain is empty\nError: Failed to save texture \"d.dds\".\n"
                       "Saving texture \"e.dds\"\nSaveTexture with type TEXTURE_CUBE requires layers be set to 6\n"
                       "Error: Failed to save texture \"e.dds\".\n"
                       "Saving texture \"f.dds\"\n");
    for (const char16_t* name : {u"a.dds", u"b.dds", u"c.dds", u"f.dds", u"g.dds"}) EXPECT_EQ(FileSize(name), 128 + 64);
}

// Lists whose images do not describe the file the header would claim are refused before a byte
// is written: volume slices of the wrong size and buffers smaller than their image.
TEST_F(TextureWriterTest, ListsThatWouldWriteAnInconsistentFileAreRefused)
{
    auto shrunk = CreatePixmap(8, 8, 37);
    // An 8 x 8 image needs 256 bytes here. Resizing the pixel buffer leaves the pixmap's width and
    // height as they were, so the two no longer agree.
    ASSERT_TRUE(shrunk->pixels->Resize(10));
    struct Case
    {
        const char* name;
        TextureType type;
        List images;
        int layers;
        const char* line;
    };
    // Slices halve with each level, so two slices of 4 x 4 are followed by one of 2 x 2 and one of
    // 1 x 1, four images in all. The second case has that count but a 1 x 1 where 2 x 2 belongs;
    // the third keeps two slices per level, and its six images do not add up.
    const Case cases[] = {
        {"slices of two sizes", TEXTURE_3D, {CreatePixmap(4, 4, 37), CreatePixmap(8, 8, 37)}, 2,
         "Error: Incorrect slice size at level 0, slice 1\n"},
        {"a small slice in the second level", TEXTURE_3D,
         {CreatePixmap(4, 4, 37), CreatePixmap(4, 4, 37), CreatePixmap(1, 1, 37), CreatePixmap(1, 1, 37)}, 2,
         "Error: Incorrect slice size at level 1, slice 0\n"},
        {"every level with every slice", TEXTURE_3D,
         {CreatePixmap(4, 4, 37), CreatePixmap(4, 4, 37), CreatePixmap(2, 2, 37), CreatePixmap(2, 2, 37), CreatePixmap(1, 1, 37),
          CreatePixmap(1, 1, 37)},
         2, "Error: Incorrect numbers of images in mipchain\n"},
        {"a shrunk buffer", TEXTURE_2D, {shrunk}, 1, "Error: Pixmap buffer of 10 bytes is too small for a 8 x 8 image\n"},
        {"a shrunk buffer in a chain", TEXTURE_2D_ARRAY, {CreatePixmap(8, 8, 37), shrunk}, 2,
         "Error: Pixmap buffer of 10 bytes is too small for a 8 x 8 image\n"},
    };
    for (const auto& c : cases)
        for (const char16_t* path : {u"t.dds", u"t.r16", u"t.png"})
        {
            // The height dumps and image files read the buffer too; the volume and block checks are the DDS writer's.
            const bool buffer = std::string(c.line).find("buffer") != std::string::npos;
            if (!buffer && std::u16string_view(path) != u"t.dds") continue;
            auto out = CreateBuffer(0);
            std::string printed = Printed([&] {
                EXPECT_FALSE(SaveTexture(CreateBufferStream(out, path), c.type, c.images, c.layers, 0)) << c.name;
            });
            EXPECT_EQ(printed, c.line) << c.name;
            // This holds for the bad image in second place too: the whole list is checked before
            // the good first image is written.
            EXPECT_EQ(out->GetSize(), 0u) << c.name;
        }
    // Scripts shrink a pixmap's buffer through its pixels; the save is refused with the same line.
    Lua::State L;
    Core::InitLuaBindings(L);
    std::string error;
    auto printed = Printed([&] {
        error = LuaRun(L, R"(
            local p = CreatePixmap(8, 8)
            p.pixels:Resize(3)
            assert(SaveTexture("shrunk.dds", TEXTURE_2D, {p}, 1, SAVE_QUIET) == false)
            assert(p:Save("shrunk.r16", SAVE_QUIET) == false)
        )");
    });
    EXPECT_EQ(error, "");
    // SAVE_QUIET drops the "Saving" and "Failed to save" lines but not the reason, so each of the
    // two calls leaves one line.
    EXPECT_EQ(printed, "Error: Pixmap buffer of 3 bytes is too small for a 8 x 8 image\n"
                       "Error: Pixmap buffer of 3 bytes is too small for a 8 x 8 image\n");
    EXPECT_FALSE(std::filesystem::exists("shrunk.dds"));
    // A buffer larger than its image writes the image alone.
    auto larger = CreatePixmap(4, 4, 37);
    ASSERT_TRUE(larger->pixels->Resize(100));
    // The size comes from the image, 4 * 4 * 4 = 64 bytes, and not from the 100 bytes in the
    // buffer.
    EXPECT_EQ(Saved(TEXTURE_2D, {larger}, 1).size(), 128u + 64u);
}
