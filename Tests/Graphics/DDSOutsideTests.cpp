// DDS files against outside programs: Pillow (python3-pil) opens what our writer makes and
// decodes it as we do; we read what ImageMagick's DDS writer makes. Skipped, with a message,
// where the program is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "Files/TempFolder.h"
#include "Graphics/OutsideTools.h"
#include "Graphics/PixmapTestSupport.h"
#include "Graphics/TextureLoaders/DDSTextureLoader.h"
#include "Graphics/TextureLoaders/TextureData.h"
#include "Files/FileSystem.h"
#include "Files/BufferStream.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // Saves pictures with the engine and has Pillow decode the files, then has ImageMagick write
    // files that the engine's loaders read. In both directions the two decodings are brought to
    // raw RGBA bytes and compared through Worst. The engine and the shell commands use the same
    // bare file names, so both must resolve them in the same folder. Each test asks for its
    // program first and skips before writing anything when the answer is empty.
    class DDSOutsideTest : public KorvelundTest::TempFolderTest
    {
    };

    // A file that cannot be opened gives empty bytes, which Worst then reports as 256 because the
    // lengths differ.
    Bytes FileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // A smooth picture with some detail: what block encoders meet in textures.
    std::shared_ptr<Pixmap> Picture(int w, int h)
    {
        auto p = CreatePixmap(w, h, 37);
        // Red grows with x, green with y, blue flips between 40 and 200 in 8-pixel squares, and
        // alpha halves at the middle column. At width 64 the pixel (8, 0) has red 8 * 255 / 64 =
        // 31 and blue 200.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p->WritePixel(x, y, std::uint32_t(x * 255 / w) | std::uint32_t((y * 255 / h)) << 8 |
                                        std::uint32_t(((x ^ y) & 8) ? 200 : 40) << 16 | std::uint32_t(x < w / 2 ? 255 : 128) << 24);
        return p;
    }

    // The largest difference of two byte strings of one length, or 256 when the lengths differ.
    int Worst(const Bytes& a, const Bytes& b)
    {
        // Two bytes differ by at most 255, so 256 fails every tolerance used here.
        if (a.size() != b.size()) return 256;
        int worst = 0;
        for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
        return worst;
    }
}

TEST_F(DDSOutsideTest, PillowOpensOurFilesAndDecodesThemAsWeDo)
{
    const std::string python = PillowPython();
    if (python.empty()) GTEST_SKIP() << "Pillow (python3-pil) is missing: our DDS files were not checked against it";
    auto picture = Picture(64, 32);
    // The fixed seed gives the same blocks on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    auto bc7 = CreatePixmap(64, 32, 145);
    // Random blocks reach modes and field values that one encoder might not choose. The lowest set
    // bit of a block's first byte names its mode: a first byte of 0 with a draw of 3 becomes 8,
    // mode 3.
    for (std::uint64_t i = 0; i < bc7->pixels->GetSize(); ++i) bc7->pixels->PokeByte(i, std::uint8_t(rng()));
    // A mode in every block (a first byte of 0 is reserved).
    for (std::uint64_t i = 0; i < bc7->pixels->GetSize(); i += 16)
        bc7->pixels->PokeByte(i, std::uint8_t(bc7->pixels->PeekByte(i) | (1u << (rng() % 8))));
    const std::pair<const char*, std::shared_ptr<Pixmap>> cases[] = {
        {"dxt1", picture->Convert(131)}, {"dxt5", picture->Convert(137)}, {"bc7", bc7}};
    // The temporary stream is destroyed at the end of this statement, so the script is flushed and
    // closed before Python runs it.
    std::ofstream("decode.py") << "import sys\nfrom PIL import Image\n"
                                  "im = Image.open(sys.argv[1])\n"
                                  "open(sys.argv[2], 'wb').write(im.convert('RGBA').tobytes())\n";
    for (auto& [name, image] : cases)
    {
        ASSERT_NE(image, nullptr) << name;
        const std::string file = std::string(name) + ".dds";
        ASSERT_TRUE(image->Save(WString(file), SAVE_QUIET)) << name;
        ASSERT_EQ(std::system((python + " decode.py " + file + " " + file + ".rgba").c_str()), 0) << name;
        // Our side decodes the saved file too, not the pixmap in memory, so both decoders start
        // from the same bytes.
        auto loaded = LoadPixmap(WString(file), LOAD_QUIET);
        ASSERT_NE(loaded, nullptr) << name;
        auto ours = loaded->Convert(37);
        ASSERT_NE(ours, nullptr) << name;
        // One step is allowed because decoders may round interpolated block colours differently.
        EXPECT_LE(Worst(BytesOf(ours), FileBytes(file + ".rgba")), 1) << name;
    }
}

TEST_F(DDSOutsideTest, WeReadWhatImageMagickWrites)
{
    const std::string convert = ImageMagickConvert();
    if (convert.empty()) GTEST_SKIP() << "ImageMagick (imagemagick) is missing: its DDS files were not read";
    auto picture = Picture(32, 32);
    {
        // The block closes the stream, so the whole file is on disk before ImageMagick opens it.
        std::ofstream in("in.rgba", std::ios::binary);
        auto bytes = BytesOf(picture);
        in.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Compression, our texture format, the largest difference to ImageMagick's own decoding.
    const std::tuple<const char*, int, int> cases[] = {{"none", 44, 0}, {"dxt1", 133, 1}, {"dxt5", 137, 1}};
    for (auto [compression, format, tolerance] : cases)
    {
        const std::string file = std::string(compression) + ".dds";
        // Raw RGBA has no header, so size and depth must be given on the command line.
        const std::string write = convert + " -size 32x32 -depth 8 rgba:in.rgba -define dds:compression=" + compression +
                                  " -define dds:mipmaps=5 dds:" + file;
        ASSERT_EQ(std::system(write.c_str()), 0) << compression;
        // ImageMagick decodes its own file back to raw bytes, the reference for the comparison
        // below.
        ASSERT_EQ(std::system((convert + " dds:" + file + " -depth 8 rgba:" + file + ".rgba").c_str()), 0) << compression;
        auto texture = std::make_shared<Core::TextureData>();
        auto stream = ReadFile(WString(file));
        ASSERT_NE(stream, nullptr);
        ASSERT_TRUE(Core::DDSTextureLoader().Load(stream, texture, 0)) << compression;
        EXPECT_EQ(texture->format, format) << compression;
        EXPECT_EQ(texture->width, 32);
        // Five mipmaps below 32 give six levels, 32 down to 1. For the block formats four are
        // expected, 32, 16, 8 and 4, the last being a single 4x4 block.
        EXPECT_EQ(texture->mipcount, format == 44 ? 6 : 4) << compression;
        auto loaded = LoadPixmap(WString(file), LOAD_QUIET);
        ASSERT_NE(loaded, nullptr) << compression;
        EXPECT_EQ(loaded->format, format);
        auto ours = loaded->Convert(37);
        ASSERT_NE(ours, nullptr);
        auto theirs = FileBytes(file + ".rgba");
        EXPECT_LE(Worst(BytesOf(ours), theirs), tolerance) << compression;
        // Without compression nothing may be lost, so the result must also equal the source
        // picture.
        if (format == 44) EXPECT_EQ(BytesOf(ours), BytesOf(picture));
    }
}
