// The image-file loader and writer: formats by bit depth, row order, the direct PNG and JPEG
// readers against FreeImage, refusals of bad and forged data, and files written and read back.
#include <Imath/half.h>

#include <cmath>
#include <cstring>

#include "Core/Buffer.h"
#include "Graphics/TextureLoaders/TextureLoaderRegistry.h"
#include "Files/BufferStream.h"
#include "Graphics/Codecs/ImageFile.h"
#include "Graphics/ImageFileSupport.h"
#include "Graphics/PixmapTestSupport.h"
#include "Graphics/TextureLoaders/FITextureLoader.h"
#include "RunnerSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;
using Codecs::DecodedImage;
using Codecs::ImageFilePath;

namespace
{
    // The span borrows the vector's memory, so it holds only while the vector lives and keeps its
    // size. A temporary, as in Span(FileBytes(path)), lasts to the end of the full expression,
    // which covers the decode call it is passed to.
    std::span<const std::uint8_t> Span(const std::vector<std::uint8_t>& bytes) { return {bytes.data(), bytes.size()}; }

    // Goes the whole way a stream load goes, through Pixmap::Load, where Codecs::DecodeImageFile
    // tests one decoder alone. No file name is passed, so the kind has to come from the bytes. A
    // refused load gives null, which tests check with ASSERT_TRUE or EXPECT_FALSE; offset is where
    // the stream stands when the load begins.
    std::shared_ptr<Pixmap> LoadBytes(const std::vector<std::uint8_t>& bytes, std::uint64_t offset = 0)
    {
        auto buffer = CreateBuffer(bytes.size());
        // An empty vector may have a null data(), so nothing is copied for it.
        if (!bytes.empty()) buffer->PokeMem(0, bytes.data(), bytes.size());
        auto stream = CreateBufferStream(buffer);
        stream->Seek(offset);
        auto pixmap = std::make_shared<Pixmap>();
        if (!pixmap->Load(stream, LOAD_DEFAULT)) return nullptr;
        return pixmap;
    }

    // Cuts each UTF-16 unit down to a char, which keeps ASCII text only; the file extensions put
    // into trace messages are ASCII.
    std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

    // Needs a format of four bytes a pixel and rows without padding. Pixel (7, 7) of an 8 x 8
    // pixmap is index 7 * 8 + 7 = 63, read from byte 252.
    std::uint32_t Pixel32(const std::shared_ptr<Pixmap>& p, int x, int y)
    {
        std::uint32_t v = 0;
        p->pixels->PeekMem(std::uint64_t(y * p->size.x + x) * 4, &v, 4);
        return v;
    }

    // The index counts 16-bit values, not pixels: with four channels, channel c of pixel n is at n
    // * 4 + c.
    std::uint16_t Value16(const std::shared_ptr<Pixmap>& p, std::uint64_t index)
    {
        std::uint16_t v = 0;
        p->pixels->PeekMem(index * 2, &v, 2);
        return v;
    }

    // BGRA bytes as one little-endian word: blue lowest.
    constexpr std::uint32_t Bgra(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
    {
        // Opaque red, Bgra(255, 0, 0, 255), is 0xFFFF0000, and opaque blue is 0xFF0000FF.
        return b | g << 8 | r << 16 | a << 24;
    }

    // The engine's decode and FreeImage's alone give one format, size and bytes.
    void ExpectSameAsFreeImage(const std::vector<std::uint8_t>& bytes, DecodedImage& fast)
    {
        // A failed ASSERT leaves this helper but not the test that called it, so the caller's loop
        // goes on with its next file. The fast result is handed back through the parameter for
        // further checks by the caller.
        DecodedImage reference;
        ASSERT_TRUE(Codecs::DecodeImageFile(Span(bytes), reference, ImageFilePath::FreeImage));
        ASSERT_TRUE(Codecs::DecodeImageFile(Span(bytes), fast, ImageFilePath::Fast));
        EXPECT_EQ(fast.format, reference.format);
        EXPECT_EQ(fast.width, reference.width);
        EXPECT_EQ(fast.height, reference.height);
        // Must stop here on a difference: the memcmp below reads the fast image's size from both
        // buffers.
        ASSERT_EQ(fast.pixels->GetSize(), reference.pixels->GetSize());
        EXPECT_EQ(std::memcmp(fast.pixels->Data(), reference.pixels->Data(), fast.pixels->GetSize()), 0);
    }

    // GoogleTest builds a new fixture object for each test, so each test has its own scratch
    // folder, removed when the test ends. Names such as a.png can therefore be used again in other
    // tests.
    class ImageFile : public PixmapTest
    {
    protected:
        ScratchFolder folder;
    };
}

// Each case is drawn by ImageMagick, loaded from its bytes and checked first for format, size and
// layout, then for a few pixels that tell the channel order and the row order.
TEST_F(ImageFile, FormatsFollowTheDecodedBitDepthWithTheTopRowFirst)
{
    // Has to come before the first MakeImage, which returns false without ImageMagick and would
    // turn a missing tool into a failure. GTEST_SKIP returns from the function it stands in, so
    // the macro belongs in the test body itself.
    SKIP_WITHOUT_MAGICK();
    // Red on top of blue, so that the first row tells the order.
    const std::string halves = "-size 8x4 xc:red -size 8x4 xc:blue -append";
    // The expected format follows the bits of a channel and not the number of channels alone:
    // 8-bit grey, palette, RGB and RGBA files all become TEXTURE_BGRA, 16-bit grey becomes 70,
    // 16-bit colour becomes 91 with or without alpha, and HDR becomes 106.
    struct Case
    {
        // May begin with an ImageMagick format and a colon, which picks the kind of file to write
        // where the extension alone does not.
        const char* name;
        std::string arguments;
        int format;
    } cases[] = {
        {"rgba.png", halves + " -alpha set -channel A -evaluate set 50% +channel", TEXTURE_BGRA},
        {"PNG24:rgb.png", halves, TEXTURE_BGRA},
        {"grey8.png", "-size 8x8 gradient:white-black -colorspace Gray -depth 8", TEXTURE_BGRA},
        {"PNG8:palette.png", halves, TEXTURE_BGRA},
        {"grey16.png", "-size 8x8 gradient:white-black -colorspace Gray -depth 16", 70},
        {"PNG48:rgb48.png", halves + " -depth 16", 91},
        {"PNG64:rgba64.png", halves + " -alpha set -depth 16", 91},
        {"rgb.jpg", halves + " -quality 95", TEXTURE_BGRA},
        {"BMP3:rgb.bmp", halves, TEXTURE_BGRA},
        {"rgb.gif", halves, TEXTURE_BGRA},
        {"rgb48.tif", halves + " -depth 16 -type TrueColor", 91},
        {"rgb8.tif", halves + " -depth 8", TEXTURE_BGRA},
        {"rgb.hdr", halves, 106},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        // A name without a colon makes find return npos, and npos + 1 wraps to 0, so substr keeps
        // the whole name.
        const std::string file = folder / name.substr(name.find(':') + 1);
        // The format prefix must stand before the full path: "PNG24:rgb.png" is written as
        // "PNG24:<folder>/rgb.png" and read back from "<folder>/rgb.png".
        const std::string output = name.find(':') == std::string::npos ? file : name.substr(0, name.find(':') + 1) + file;
        ASSERT_TRUE(MakeImage(c.arguments, output));
        auto p = LoadBytes(FileBytes(file));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->format, c.format);
        EXPECT_EQ(p->size, iVec2(8, 8));
        EXPECT_EQ(p->blocksize, 1);
        EXPECT_EQ(p->bytesperblock, GetFormatBlockBytes(c.format));
        EXPECT_EQ(p->pixels->GetSize(), GetImageDataSize(8, 8, 1, c.format));
        // The grey case is left out because its picture runs from white to black and has no red
        // and blue halves.
        if (c.format == TEXTURE_BGRA && name.find("grey") == std::string::npos)
        {
            // Red first, blue last (JPEG within its loss).
            std::uint32_t top = Pixel32(p, 0, 0), bottom = Pixel32(p, 7, 7);
            // Red is in bits 16 to 23 of the word and blue in bits 0 to 7. A lossless file gives
            // 255 and 0 here; the wide bounds are there for the JPEG case.
            EXPECT_GT((top >> 16) & 255, 200u) << std::hex << top;
            EXPECT_LT(top & 255, 60u) << std::hex << top;
            EXPECT_GT(bottom & 255, 200u) << std::hex << bottom;
            EXPECT_LT((bottom >> 16) & 255, 60u) << std::hex << bottom;
        }
        if (c.format == 91)
        {
            // Red, green, blue, alpha of 16 bits each; red on top.
            EXPECT_EQ(Value16(p, 0), 65535);
            EXPECT_EQ(Value16(p, 2), 0);
            // Index 3 is the first pixel's alpha. The rgb48 files store none, so the reader has to
            // fill in full opacity.
            EXPECT_EQ(Value16(p, 3), 65535);
            // Value 63 * 4 + 2 = 254 is the blue of the last pixel, (7, 7).
            EXPECT_EQ(Value16(p, 63 * 4 + 2), 65535);
        }
        if (c.format == 70)
        {
            // The gradient starts white at the top, so a high first value and a zero last one show
            // both the row order and that white is the high end.
            EXPECT_EQ(Value16(p, 0), 65535);
            EXPECT_EQ(Value16(p, 63), 0);
        }
        if (c.format == 106)
        {
            float top[3], bottom[3];
            // Three floats make 12 bytes a pixel, so the last of the 64 pixels starts at byte 63 *
            // 12 = 756.
            p->pixels->PeekMem(0, top, 12);
            p->pixels->PeekMem(63 * 12, bottom, 12);
            // HDR keeps eight bits of mantissa, which puts neighbouring values near 1 at 1/128
            // apart; the tolerance of 0.01 is just over one such step.
            EXPECT_NEAR(top[0], 1.0f, 0.01f);
            EXPECT_NEAR(top[2], 0.0f, 0.01f);
            EXPECT_NEAR(bottom[2], 1.0f, 0.01f);
        }
    }
}

// TGA rows run from the bottom unless the descriptor's bit 5 says they start at the top.
TEST_F(ImageFile, TargaRowsFollowTheirOrigin)
{
    // Both values declare eight alpha bits in their low four bits, and 0x28 adds 0x20, which is
    // bit 5. The pixel bytes stay the same, so a change in the result can come from the origin
    // alone.
    for (std::uint8_t descriptor : {std::uint8_t(0x08), std::uint8_t(0x28)})
    {
        SCOPED_TRACE(int(descriptor));
        // Uncompressed true colour, 1 x 2, 32 bits; stored rows: red (B, G, R, A) then blue.
        std::vector<std::uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 32, descriptor,
                                         0, 0, 255, 255, 255, 0, 0, 255};
        auto p = LoadBytes(tga);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->format, TEXTURE_BGRA);
        const std::uint32_t red = Bgra(255, 0, 0, 255), blue = Bgra(0, 0, 255, 255);
        // With 0x08 the first stored row, red, is the bottom one, so row 0 of the pixmap is blue.
        // With 0x28 the stored order is kept.
        EXPECT_EQ(Pixel32(p, 0, 0), descriptor == 0x28 ? red : blue);
        EXPECT_EQ(Pixel32(p, 0, 1), descriptor == 0x28 ? blue : red);
    }
}

// 16-bit colour (5:5:5) is colour: eight bits a channel, not one 16-bit grey channel.
TEST_F(ImageFile, SixteenBitColourLoadsAsEightBitColour)
{
    // 2 x 1, top-left origin: red 0x7C00, then green 0x03E0.
    std::vector<std::uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 16, 0x20, 0x00, 0x7C, 0xE0, 0x03};
    auto p = LoadBytes(tga);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->format, TEXTURE_BGRA);
    // The five red bits are all set, and 31 of 31 has to become 255; a plain shift by three would
    // stop at 248. Alpha is 255 although the top bit of 0x7C00 is clear, since the descriptor 0x20
    // declares no alpha bits.
    EXPECT_EQ(Pixel32(p, 0, 0), Bgra(255, 0, 0, 255));
    EXPECT_EQ(Pixel32(p, 1, 0), Bgra(0, 255, 0, 255));
}

// Only the kinds of file the loader declares reach a decoder: FreeImage's other readers (PPM
// here) never see the data.
TEST_F(ImageFile, KindsOutsideTheDeclaredOnesAreRefused)
{
    const std::string ppm = "P3\n2 1\n255\n255 0 0 0 255 0\n";
    const std::vector<std::uint8_t> bytes(ppm.begin(), ppm.end());
    EXPECT_EQ(Codecs::IdentifyImageFile(Span(bytes)), Codecs::IMAGEFILE_UNKNOWN);
    DecodedImage image;
    // The FreeImage path is asked for by name, so the refusal has to hold there too and not just
    // on the fast path.
    EXPECT_FALSE(Codecs::DecodeImageFile(Span(bytes), image, ImageFilePath::FreeImage));
    EXPECT_FALSE(LoadBytes(bytes));
}

// FreeImage's PSD, ICO and PCX readers crash on forged files (a blind mutation run of a minute
// finds dozens); no maintained reader stands in for them, so they are not decoded.
TEST_F(ImageFile, PsdIcoAndPcxFilesAreNotDecoded)
{
    SKIP_WITHOUT_MAGICK();
    ASSERT_TRUE(MakeImage("-size 16x16 xc:red -depth 8", folder / "a.psd"));
    ASSERT_TRUE(MakeImage("-size 16x16 xc:red", folder / "a.ico"));
    ASSERT_TRUE(MakeImage("-size 16x16 xc:red", folder / "a.pcx"));
    for (const char* name : {"a.psd", "a.ico", "a.pcx"})
    {
        SCOPED_TRACE(name);
        auto bytes = FileBytes(folder / name);
        // These are sound files, fresh from ImageMagick, so the refusal rests on their kind and
        // not on damage.
        EXPECT_EQ(Codecs::IdentifyImageFile(Span(bytes)), Codecs::IMAGEFILE_UNKNOWN);
        EXPECT_FALSE(LoadBytes(bytes));
    }
}

// Files on which FreeImage's readers crash (TGA, HDR, PSD) or never return (PCX), found by
// mutating small valid files: each is refused or read within its bytes.
TEST_F(ImageFile, FilesThatBreakFreeImagesReadersAreRefusedOrReadSafely)
{
    for (const char* name : {"rle-overrun.tga", "rgb555-overrun.tga", "bad-free.hdr", "overrun.psd", "endless.pcx"})
    {
        SCOPED_TRACE(name);
        auto bytes = FileBytes(std::string(KORVELUND_FIXTURES "/images/forged/") + name);
        // FileBytes gives an empty vector for a file it cannot open. Without this check a missing
        // fixture would be refused like a broken one, and the test would pass without testing the
        // reader.
        ASSERT_FALSE(bytes.empty());
        DecodedImage image;
        // Either answer is accepted. When the decoder does accept the data, the buffer must have
        // the full size that the image's own width, height and format call for.
        if (Codecs::DecodeImageFile(Span(bytes), image))
            EXPECT_EQ(image.pixels->GetSize(), GetImageDataSize(image.width, image.height, 1, image.format));
        auto p = LoadBytes(bytes);
        // The PSD and PCX kinds are not decoded at all, so for them a load is a failure; the TGA
        // and HDR files may go either way. The text ".ps" finds the ".psd" name.
        if (std::string(name).find(".ps") != std::string::npos || std::string(name).find(".pcx") != std::string::npos)
            EXPECT_FALSE(p);
    }
}

TEST_F(ImageFile, AFloatExrLoadsAsFourFloatsWithItsValues)
{
    // The fixture is a stored file, so this test needs no ImageMagick and does not skip.
    auto p = LoadBytes(FileBytes(KORVELUND_FIXTURES "/images/float-rgba.exr"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->format, TEXTURE_RGBA32);
    EXPECT_EQ(p->size, iVec2(4, 2));
    // The fixture's pixel (x, y): (x / 4, y ? 2.5 : -1, 1/3, (x + 1) / 8).
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
        {
            float v[4];
            // Four floats make 16 bytes a pixel, and a row has four pixels: pixel (1, 1) is index
            // 5, at byte 80.
            p->pixels->PeekMem(std::uint64_t(y * 4 + x) * 16, v, 16);
            EXPECT_FLOAT_EQ(v[0], 0.25f * float(x));
            // The values -1 and 2.5 lie outside 0 to 1, so a reader that clamps would fail here.
            EXPECT_FLOAT_EQ(v[1], y ? 2.5f : -1.0f);
            // One third tells floats from halves: the nearest half is about 0.33325, far outside
            // what EXPECT_FLOAT_EQ allows.
            EXPECT_FLOAT_EQ(v[2], 1.0f / 3.0f);
            EXPECT_FLOAT_EQ(v[3], 0.125f * float(x + 1));
        }
}

// FreeImage's EXR reader never returns on this file: its stream lets the channel list read on
// past the end of the file. OpenEXR over the file's own bytes stops there.
TEST_F(ImageFile, AnExrWhoseChannelListRunsPastTheEndIsRefused)
{
    auto bytes = FileBytes(KORVELUND_FIXTURES "/images/endless-channels.exr");
    ASSERT_FALSE(bytes.empty());
    // The file still counts as EXR, so the refusals below come from the reader that meets the
    // channel list and not from the check of the kind.
    EXPECT_EQ(Codecs::IdentifyImageFile(Span(bytes)), Codecs::IMAGEFILE_EXR);
    DecodedImage image;
    EXPECT_FALSE(Codecs::DecodeImageFile(Span(bytes), image));
    EXPECT_FALSE(LoadBytes(bytes));
}

// EXR read through OpenEXR gives FreeImage's formats and values: four, three and one channel.
TEST_F(ImageFile, ExrReadDirectlyGivesFreeImagesFormatsAndValues)
{
    // The fixture comes first and the three files saved below follow it, in the order of the
    // formats array further down. A change to one list needs the same change in the other.
    std::vector<std::vector<std::uint8_t>> files = {FileBytes(KORVELUND_FIXTURES "/images/float-rgba.exr")};
    for (int format : {int(TEXTURE_RGBA32), 106, 100})
    {
        auto p = CreatePixmap(7, 5, format);
        // The size in bytes over four gives the number of floats: 7 * 5 * 4 = 140 for
        // TEXTURE_RGBA32 and 7 * 5 * 3 = 105 for 106.
        std::vector<float> values(std::size_t(p->pixels->GetSize() / 4));
        // The ramp starts at -2 and passes 1, so negative values and values over 1 are compared as
        // well.
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = float(i) * 0.3f - 2.0f;
        p->pixels->PokeMem(0, values.data(), p->pixels->GetSize());
        files.push_back(Saved(*p, u"exr"));
        ASSERT_FALSE(files.back().empty()) << format;
    }
    const int formats[] = {TEXTURE_RGBA32, TEXTURE_RGBA32, 106, 100};
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE(i);
        DecodedImage fast;
        ExpectSameAsFreeImage(files[i], fast);
        // Agreement with FreeImage alone would let both be wrong in the same way, so the format is
        // also held to a fixed list.
        EXPECT_EQ(fast.format, formats[i]);
    }
}

// BuildImageFileLevels is run on two loaded images: one with sides that are powers of two, which
// gets a full chain, and one of 300 x 200, which stays a single level.
TEST_F(ImageFile, A256By128PngGivesNineLevelsWithMipmapsAndAnUnevenOneLevel)
{
    SKIP_WITHOUT_MAGICK();
    ASSERT_TRUE(MakeImage("-size 256x128 gradient:red-blue -alpha set -channel A -evaluate set 50% +channel", "PNG32:" + folder / "a.png"));
    ASSERT_TRUE(MakeImage("-size 300x200 gradient:red-blue", folder / "b.png"));
    auto a = LoadBytes(FileBytes(folder / "a.png"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->format, TEXTURE_BGRA);
    // The top byte is alpha: half of 255 is 127.5, rounded up to 128.
    EXPECT_EQ(Pixel32(a, 0, 0) >> 24, 128u);
    auto levels = Core::BuildImageFileLevels(a);
    EXPECT_EQ(levels.flags, 2);
    // The longer side sets the count: 256, 128, 64, 32, 16, 8, 4, 2, 1 are nine levels. The height
    // reaches 1 one level earlier and stays there.
    ASSERT_EQ(levels.levels.size(), 9u);
    EXPECT_EQ(levels.levels.front()->size, iVec2(256, 128));
    EXPECT_EQ(levels.levels[1]->size, iVec2(128, 64));
    EXPECT_EQ(levels.levels.back()->size, iVec2(1, 1));
    auto b = LoadBytes(FileBytes(folder / "b.png"));
    ASSERT_TRUE(b);
    auto one = Core::BuildImageFileLevels(b);
    EXPECT_EQ(one.flags, 0);
    ASSERT_EQ(one.levels.size(), 1u);
    // This compares pointers: the single level is the loaded pixmap itself and not a copy.
    EXPECT_EQ(one.levels[0], b);
}

// The engine's readers give FreeImage's format and bytes where FreeImage reads the file right
// (PNG without a gamma to apply, TGA, GIF frames that fill their screen, HDR). JPEG decodes as
// djpeg does instead (ImageFileOutsideTests).
TEST_F(ImageFile, DirectReadersGiveFreeImagesFormatsAndBytes)
{
    SKIP_WITHOUT_MAGICK();
    // The seed comes before the plasma so that the same picture is drawn on each run. The odd
    // width makes rows of small pixels end inside a byte: 37 pixels of one bit take five bytes,
    // with three bits left over.
    const std::string picture = "-seed 5 -size 37x23 plasma:red-blue";
    struct Case
    {
        // Holds the output in the "FORMAT:file" form and the arguments that draw it. The list
        // pairs plain with run-length rows, opaque with keyed or alpha pixels, and normal with
        // interlaced order, since a reader takes different steps for each.
        std::string output, arguments;
    } cases[] = {
        {"TGA:rgb.tga", picture + " -compress None"},
        {"TGA:rgba.tga", picture + " -alpha set -channel A -fx 'i/w' +channel -compress None"},
        {"TGA:rle.tga", picture + " -compress RLE"},
        {"TGA:rle-rgba.tga", picture + " -alpha set -channel A -fx 'i/w' +channel -compress RLE"},
        {"TGA:grey.tga", picture + " -colorspace Gray -compress None"},
        {"TGA:grey-rle.tga", picture + " -colorspace Gray -compress RLE"},
        {"TGA:palette.tga", picture + " -colors 50 -type Palette -compress None"},
        {"TGA:palette-rle.tga", picture + " -colors 50 -type Palette -compress RLE"},
        {"GIF:p.gif", picture + " -colors 200"},
        {"GIF:p-key.gif", picture + " -colors 60 -alpha set -channel A -fx 'i<10?0:1' +channel"},
        {"GIF:p-interlaced.gif", picture + " -colors 100 -interlace GIF"},
        {"GIF:p-small.gif", picture + " -colors 4"},
        {"GIF:frames.gif", "-seed 2 -size 9x7 plasma: -seed 3 -size 9x7 plasma: -colors 30"},
        {"HDR:p.hdr", picture},
        {"HDR:narrow.hdr", "-seed 4 -size 5x9 plasma:"},
    };
    // The PNG kinds come from a function at run time, so the fixed cases are copied into a vector
    // to which they can be added; one loop then serves both.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (const auto& [output, arguments] : PngKinds(picture)) all.push_back({output, arguments});
    for (const auto& c : all)
    {
        SCOPED_TRACE(c.output);
        const std::string file = folder / c.output.substr(c.output.find(':') + 1);
        const std::string output = c.output.find(':') == std::string::npos ? file : c.output.substr(0, c.output.find(':') + 1) + file;
        ASSERT_TRUE(MakeImage(c.arguments, output));
        DecodedImage fast;
        ExpectSameAsFreeImage(FileBytes(file), fast);
    }
}

// Three sorts of input go in: DDS data, which is recognised but belongs to another loader, bytes
// of no known kind, and valid files cut short.
TEST_F(ImageFile, DdsDataUnknownDataAndCutFilesAreRefused)
{
    SKIP_WITHOUT_MAGICK();
    ASSERT_TRUE(MakeImage("-size 64x64 plasma: -seed 3", folder / "a.png"));
    ASSERT_TRUE(MakeImage("-size 64x64 plasma: -seed 3", folder / "a.jpg"));
    ASSERT_TRUE(MakeImage("-size 64x64 plasma: -seed 3", folder / "a.tif"));
    ASSERT_TRUE(MakeImage("-size 64x64 plasma: -seed 3", folder / "a.gif"));
    ASSERT_TRUE(MakeImage("-size 64x64 plasma: -seed 3 -depth 12", folder / "a.jp2"));
    // A DDS header of a 4x4 A8R8G8B8 image.
    std::vector<std::uint8_t> dds(128 + 64, 0);
    const std::uint32_t header[] = {0x20534444, 124, 0x100F, 4, 4, 16, 0, 0};
    std::memcpy(dds.data(), header, sizeof header);
    const std::uint32_t pixelformat[] = {32, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    // The pixel format starts at byte 76, after the 4-byte magic and 72 bytes of header. The words
    // above fill bytes 0 to 31, and those between keep the vector's zeros. The 64 bytes past the
    // 128 of the header are the 4 x 4 pixels of four bytes.
    std::memcpy(dds.data() + 76, pixelformat, sizeof pixelformat);
    // The answer is IMAGEFILE_DDS and not IMAGEFILE_UNKNOWN, yet decoding below still fails: being
    // recognised does not mean being decoded here.
    EXPECT_EQ(Codecs::IdentifyImageFile(Span(dds)), Codecs::IMAGEFILE_DDS);
    DecodedImage image;
    EXPECT_FALSE(Codecs::DecodeImageFile(Span(dds), image));
    // DDS data is the DDS loader's: the image-file loader leaves it.
    auto buffer = CreateBuffer(dds.size());
    buffer->PokeMem(0, dds.data(), dds.size());
    // The loader is called directly because a load through the pixmap could pass the data on to
    // the DDS loader, whose success would hide this loader's answer.
    EXPECT_FALSE(std::make_shared<Core::FITextureLoader>()->Load(CreateBufferStream(buffer), std::make_shared<Pixmap>(), 0));
    EXPECT_FALSE(LoadBytes(std::vector<std::uint8_t>(300, 0x5A)));
    for (const char* name : {"a.png", "a.jpg", "a.tif", "a.gif", "a.jp2"})
    {
        SCOPED_TRACE(name);
        auto whole = FileBytes(folder / name);
        // The whole file must load first; otherwise a refusal of the cut pieces would say nothing
        // about the cut.
        ASSERT_TRUE(LoadBytes(whole));
        // Cut at a few places: refused or read as far as it goes, never more.
        for (std::size_t keep : {std::size_t(8), std::size_t(40), whole.size() / 3, whole.size() / 2, whole.size() - 5})
        {
            // The lengths stop at different stages: 8 bytes are just the PNG signature, a third
            // and a half end inside the body, and five bytes short of the end loses only the tail,
            // which for a PNG is part of its closing chunk.
            std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(keep));
            for (auto path : {ImageFilePath::Fast, ImageFilePath::FreeImage})
            {
                DecodedImage partial;
                if (Codecs::DecodeImageFile(Span(cut), partial, path))
                {
                    // A partly read image still has to own the full buffer for the size it
                    // reports, or later readers of its pixels would run past the end.
                    EXPECT_EQ(partial.pixels->GetSize(), GetImageDataSize(partial.width, partial.height, 1, partial.format));
                }
            }
        }
    }
}

namespace
{
    // The CRC-32 that PNG chunks carry, worked out bit by bit without a table. It lets a test
    // change a chunk and still give it a matching checksum.
    std::uint32_t Crc(const std::uint8_t* data, std::size_t n)
    {
        std::uint32_t crc = 0xFFFFFFFF;
        for (std::size_t i = 0; i < n; ++i)
        {
            crc ^= data[i];
            // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is mixed in just for a set bit, without a branch.
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
        return ~crc;
    }

    // Writes four bytes over existing ones, highest first, and does not grow the vector, so at + 3
    // must lie inside it. 60000 is 0xEA60 and becomes 00 00 EA 60.
    void PutBig(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v)
    {
        bytes[at] = std::uint8_t(v >> 24);
        bytes[at + 1] = std::uint8_t(v >> 16);
        bytes[at + 2] = std::uint8_t(v >> 8);
        bytes[at + 3] = std::uint8_t(v);
    }
}

// Headers that claim more pixels than the limit are refused before any pixel memory is taken
// (a 60000 x 60000 RGBA image would need 14 GB).
TEST_F(ImageFile, HeadersClaimingHugeImagesAreRefusedBeforeDecoding)
{
    SKIP_WITHOUT_MAGICK();
    ASSERT_TRUE(MakeImage("-size 16x16 xc:red", "PNG32:" + folder / "a.png"));
    ASSERT_TRUE(MakeImage("-size 16x16 xc:red", folder / "a.gif"));
    ASSERT_TRUE(MakeImage("-size 16x16 xc:red", folder / "a.jpg"));
    auto png = FileBytes(folder / "a.png");
    // IHDR: length, "IHDR", width, height at 16 and 20; its CRC over type and data at 29.
    PutBig(png, 16, 60000);
    PutBig(png, 20, 60000);
    // The CRC must be redone after both sides are written. With the old one a reader could refuse
    // the file for its checksum, and the pixel limit would go untested. The 17 bytes from 12 are
    // the 4 of the type and 13 of data, ending just before the CRC at 29.
    PutBig(png, 29, Crc(png.data() + 12, 17));
    // The first frame's width and height (the logical screen keeps 16 x 16).
    auto gif = FileBytes(folder / "a.gif");
    // The signature and screen descriptor take 13 bytes. If bit 7 of byte 10 is set, a colour
    // table follows with 2 << n entries of three bytes, n being the low three bits: n = 0 gives 6
    // bytes, n = 7 gives 768.
    std::size_t frame = 13 + ((gif[10] & 0x80) ? 3 * (std::size_t(2) << (gif[10] & 7)) : 0);
    // Extension blocks, marked 0x21, may stand before the first frame and vary in length, so they
    // have to be walked over to find the frame.
    while (frame < gif.size() && gif[frame] == 0x21)
    {
        // Steps over the marker and the label. The sub-blocks that follow each begin with their
        // length, and a zero length ends them.
        frame += 2;
        while (frame < gif.size() && gif[frame] != 0) frame += std::size_t(gif[frame]) + 1;
        // Steps over that closing zero to the next block.
        ++frame;
    }
    ASSERT_LT(frame + 9, gif.size());
    // 0x2C opens a frame. Had the walk ended elsewhere, the bytes set below would not be the
    // frame's size.
    ASSERT_EQ(gif[frame], 0x2C);
    // Offsets 5 to 8 hold width and height, two bytes each, after the left and top positions. All
    // ones make 65535 x 65535, over four thousand million pixels.
    gif[frame + 5] = gif[frame + 6] = gif[frame + 7] = gif[frame + 8] = 0xFF;
    auto jpg = FileBytes(folder / "a.jpg");
    // The frame header's height and width.
    for (std::size_t i = 2; i + 9 < jpg.size(); ++i)
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0)
        {
            // After the two marker bytes come two of length and one of precision, so height is at
            // 5 and 6 and width at 7 and 8, high byte first. 0xEA60 makes both 60000. If no such
            // marker were found, the file would stay a valid 16 x 16 image and the refusal
            // expected below would fail.
            jpg[i + 5] = jpg[i + 7] = 0xEA;
            jpg[i + 6] = jpg[i + 8] = 0x60;
            break;
        }
    for (auto* bytes : {&png, &gif, &jpg})
        for (auto path : {ImageFilePath::Fast, ImageFilePath::FreeImage})
        {
            DecodedImage image;
            EXPECT_FALSE(Codecs::DecodeImageFile(Span(*bytes), image, path));
        }
    // Within a lower limit the same files without the forgery load; past it they are refused.
    const std::uint64_t before = Codecs::ImageFilePixelLimit();
    // Each file has 16 * 16 = 256 pixels, so 255 is one too few and 256 just enough: the limit
    // itself is still allowed.
    Codecs::SetImageFilePixelLimit(255);
    DecodedImage small;
    EXPECT_FALSE(Codecs::DecodeImageFile(Span(FileBytes(folder / "a.png")), small));
    EXPECT_FALSE(Codecs::DecodeImageFile(Span(FileBytes(folder / "a.gif")), small));
    EXPECT_FALSE(Codecs::DecodeImageFile(Span(FileBytes(folder / "a.jpg")), small));
    Codecs::SetImageFilePixelLimit(256);
    EXPECT_TRUE(Codecs::DecodeImageFile(Span(FileBytes(folder / "a.gif")), small));
    EXPECT_TRUE(Codecs::DecodeImageFile(Span(FileBytes(folder / "a.png")), small));
    // The limit is shared by the whole process, so the old value is put back for later tests. The
    // checks in between are EXPECTs, which go on after a failure and so do not return before this
    // line.
    Codecs::SetImageFilePixelLimit(before);
}

// A JPEG 2000 file gets the same two checks as the other kinds: the pixel limit holds for the size
// it declares, and a box length that does not fit the file is refused.
TEST_F(ImageFile, JpegTwoThousandSidesComeFromItsBoxesWithinTheFile)
{
    SKIP_WITHOUT_MAGICK();
    // ImageMagick may be present and yet lack JPEG 2000, so a file that cannot be made skips the
    // test here instead of failing it.
    if (!MakeImage("-size 16x8 xc:red", folder / "a.jp2")) GTEST_SKIP() << "ImageMagick writes no JPEG 2000 here";
    auto jp2 = FileBytes(folder / "a.jp2");
    auto p = LoadBytes(jp2);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->size, iVec2(16, 8));
    const std::uint64_t before = Codecs::ImageFilePixelLimit();
    // 16 * 8 = 128 pixels, so this limit is one short.
    Codecs::SetImageFilePixelLimit(127);
    EXPECT_FALSE(LoadBytes(jp2));
    Codecs::SetImageFilePixelLimit(before);
    // A box longer than the file.
    auto forged = jp2;
    // The first four bytes are the length of the first box, high byte first; the new value is
    // close to 2 GB, far past the few bytes the file has.
    PutBig(forged, 0, 0x7FFFFFF0);
    DecodedImage image;
    EXPECT_FALSE(Codecs::DecodeImageFile(Span(forged), image));
}

TEST_F(ImageFile, LoadsFromTheStreamPositionAndFromTheLoaderList)
{
    SKIP_WITHOUT_MAGICK();
    ASSERT_TRUE(MakeImage("-size 4x2 xc:lime", "PNG24:" + folder / "a.png"));
    auto png = FileBytes(folder / "a.png");
    // The 100 bytes in front belong to no image. The load can succeed only if the kind is looked
    // up and the file read from the stream's position and not from the buffer's start.
    std::vector<std::uint8_t> prefixed(100, 0xEE);
    prefixed.insert(prefixed.end(), png.begin(), png.end());
    auto p = LoadBytes(prefixed, 100);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->size, iVec2(4, 2));
    // Pixel (3, 1) is the last of the 4 x 2 image, so the data was read through to its end; lime
    // is full green.
    EXPECT_EQ(Pixel32(p, 3, 1), Bgra(0, 255, 0, 255));

    // The third texture loader of the list.
    auto loaders = Core::GetTextureLoaders();
    ASSERT_GE(loaders.size(), 3u);
    // The cast gives null if another loader holds this place, so the test also fixes the order of
    // the list.
    auto loader = std::dynamic_pointer_cast<Core::FITextureLoader>(loaders[2]);
    ASSERT_TRUE(loader);
    // The vectors are compared whole, so order counts as well. The list names pcx, ico and psd
    // although data of those kinds is refused: an extension here does not promise a decode.
    const std::vector<WString> extensions = {u"tga", u"png", u"bmp", u"gif", u"jpg", u"jpeg", u"pcx",
                                             u"exr", u"ico", u"hdr", u"psd", u"tif", u"jp2"};
    EXPECT_EQ(loader->extensions, extensions);
    auto buffer = CreateBuffer(png.size());
    buffer->PokeMem(0, png.data(), png.size());
    auto target = std::make_shared<Pixmap>();
    EXPECT_TRUE(loader->Load(CreateBufferStream(buffer), target, 0));
    EXPECT_EQ(target->size, iVec2(4, 2));
    // Only pixmaps are targets here.
    EXPECT_FALSE(loader->Load(CreateBufferStream(buffer), std::make_shared<Object>(), 0));
}

TEST_F(ImageFile, TwoPathsDifferingInLetterCaseGiveOnePixmap)
{
    SKIP_WITHOUT_MAGICK();
    // Only this spelling is made on disk. The pointer comparisons below ask for the very same
    // pixmap under the other spellings, and first keeps it alive meanwhile.
    ASSERT_TRUE(MakeImage("-size 4x4 xc:red", folder / "Image.png"));
    auto first = LoadPixmap(WString(folder / "Image.png"), LOAD_QUIET);
    ASSERT_TRUE(first);
    EXPECT_EQ(LoadPixmap(WString(folder / "IMAGE.PNG"), LOAD_QUIET), first);
    EXPECT_EQ(LoadPixmap(WString(folder / "image.png"), LOAD_QUIET), first);
}

// The reader that knew the file as its own gives its reason on the error line, the image-file
// loader its own for data it does not know.
TEST_F(ImageFile, TheErrorLineCarriesTheReadersReason)
{
    SKIP_WITHOUT_MAGICK();
    ASSERT_TRUE(MakeImage("-size 64x64 plasma: -seed 3", folder / "whole.png"));
    ASSERT_TRUE(MakeImage("-size 64x64 plasma: -seed 3", folder / "whole.jpg"));
    auto png = FileBytes(folder / "whole.png");
    auto jpg = FileBytes(folder / "whole.jpg");
    // Written before the byte of png is changed below, so cut.png has a sound header and fails for
    // its length alone.
    WriteBytes(folder / "cut.png", std::vector<std::uint8_t>(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2)));
    WriteBytes(folder / "cut.jpg", std::vector<std::uint8_t>(jpg.begin(), jpg.begin() + std::ptrdiff_t(jpg.size() / 2)));
    // Byte 17 is the second highest of the width's four, so 64 becomes 65600.
    png[17] ^= 1; // the width changes: the IHDR chunk's CRC no longer holds
    WriteBytes(folder / "crc.png", png);
    // The name says PNG but the bytes do not, and the expected reason follows the bytes.
    WriteBytes(folder / "noise.png", std::vector<std::uint8_t>(300, 0x5A));
    // Each tail is what follows the file name and its closing quote, up to the end of the line, so
    // extra words after the reason would fail too.
    const std::pair<const char*, const char*> cases[] = {
        {"cut.png", ": truncated PNG data\n"},
        {"cut.jpg", ": truncated JPEG data\n"},
        {"crc.png", ": bad PNG data: IHDR: CRC error\n"},
        {"noise.png", ": not an image file of a kind the loader reads\n"},
    };
    for (auto [name, tail] : cases)
    {
        SCOPED_TRACE(name);
        ::testing::internal::CaptureStdout();
        // An EXPECT and not an ASSERT: a return here would leave the output capture running, as
        // the next call is what ends it.
        EXPECT_EQ(LoadPixmap(WString(folder / name), LOAD_UNMANAGED), nullptr);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_THAT(printed, ::testing::HasSubstr("Error: Failed to load pixmap \""));
        // For the first case this looks for cut.png": truncated PNG data and the line's end, which
        // ties the reason to the right file.
        EXPECT_THAT(printed, ::testing::HasSubstr(std::string(name) + "\"" + tail));
    }
}

// The loads run as a script through RunInRunner, since a warning given once per process may
// already have been used up by an earlier test in this one. Three kinds are loaded, the last of
// them twice.
TEST_F(ImageFile, TheSlowFormatWarningIsPrintedOncePerProcess)
{
    SKIP_WITHOUT_MAGICK();
    ASSERT_TRUE(MakeImage("-size 4x4 xc:red", folder / "a.png"));
    ASSERT_TRUE(MakeImage("-size 4x4 xc:red", folder / "b.jpg"));
    ASSERT_TRUE(MakeImage("-size 4x4 xc:red", folder / "c.tga"));
    std::string out;
    const std::string script = "assert(LoadPixmap('" + folder / "a.png" + "'))\n" + "assert(LoadPixmap('" + folder / "b.jpg" +
                               "'))\n" + "assert(LoadPixmap('" + folder / "c.tga" + "', 1))\n" + "assert(LoadPixmap('" +
                               folder / "c.tga" + "', 1))\n";
    // A load that gives nothing trips the script's assert, which shows here as a result other than
    // 0.
    ASSERT_EQ(RunInRunner(script, &out), 0) << out;
    const std::string warning = "Warning: Loading textures from image file formats can be very slow. Loading time will be "
                                "much faster if you use the DDS file format.\n";
    const auto first = out.find(warning);
    // Has to stop the test when nothing is found: npos + 1 wraps to 0, and the second search would
    // start from the beginning.
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(warning, first + 1), std::string::npos) << out;
    // Printed after the first load, not before.
    EXPECT_LT(out.find("Loading pixmap"), first);
}

// Writer.

TEST_F(ImageFile, LosslessFilesReadBackExactly)
{
    // With 13 pixels a row, three-byte pixels take 39 bytes, which BMP pads to 40; a writer or
    // reader that forgets the padding would shift the rows after the first.
    auto rgba = RandomPixmap(13, 7, TEXTURE_RGBA, 11);
    auto bgra = rgba->Convert(TEXTURE_BGRA);
    // The loader gives BGRA whatever the source order was, so one set of BGRA bytes serves as
    // reference for both sources.
    auto bgra8 = BytesOf(bgra);
    struct Case
    {
        const char16_t* extension;
        // Whether this extension brings the alpha back; for bmp the fourth byte is not compared.
        bool alpha;
    } cases[] = {{u"png", true}, {u"tga", true}, {u"tif", true}, {u"tiff", true}, {u"bmp", false}};
    for (const auto& c : cases)
        for (auto& source : {rgba, bgra})
        {
            SCOPED_TRACE(Narrow(c.extension) + " from " + std::to_string(source->format));
            auto file = Saved(*source, c.extension);
            ASSERT_FALSE(file.empty());
            auto back = LoadBytes(file);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->format, TEXTURE_BGRA);
            ASSERT_EQ(back->size, source->size);
            auto bytes = BytesOf(back);
            for (std::size_t i = 0; i < bytes.size(); ++i)
            {
                // Byte 3 of each pixel is alpha. The ASSERT ends at the first wrong byte, whose
                // index is printed, instead of listing up to 364 of them.
                if (i % 4 != 3 || c.alpha) ASSERT_EQ(bytes[i], bgra8[i]) << i;
            }
        }
    // Three-byte pixels in both orders.
    auto rgb = rgba->Convert(TEXTURE_RGB);
    auto bgr = rgba->Convert(TEXTURE_BGR);
    for (const char16_t* extension : {u"bmp", u"tga", u"tif", u"png"})
        for (auto& source : {rgb, bgr})
        {
            SCOPED_TRACE(Narrow(extension) + " from " + std::to_string(source->format));
            auto back = LoadBytes(Saved(*source, extension));
            ASSERT_TRUE(back);
            EXPECT_EQ(back->format, TEXTURE_BGRA);
            auto bytes = BytesOf(back);
            // The sources have no alpha, so the loader must fill in 255, while the colours still
            // match those of the RGBA original.
            for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], i % 4 == 3 ? 255 : bgra8[i]) << i;
        }
    // 16-bit values.
    auto grey = PixmapOf(12, 8, 70, BytesOf(RandomPixmap(6, 8, TEXTURE_RGBA, 3)));
    // The 6 x 8 pixmap of four bytes a pixel has 192 bytes, just what 12 x 8 values of 16 bits
    // need, so random bytes fill both halves of each value.
    auto back = LoadBytes(Saved(*grey, u"tif"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->format, 70);
    EXPECT_EQ(BytesOf(back), BytesOf(grey));
    auto png16 = LoadBytes(Saved(*grey, u"png"));
    ASSERT_TRUE(png16);
    // The loader turns a 16-bit grey PNG into format 70, so getting TEXTURE_BGRA shows that the
    // PNG was written with eight bits a channel. TIFF is the one that keeps the 16 bits here.
    EXPECT_EQ(png16->format, TEXTURE_BGRA);
}

// Writing and reading back with the engine alone would miss an error that both sides share, such
// as swapped channels, so ImageMagick reads these files instead.
TEST_F(ImageFile, WrittenFilesHoldTheirColoursForOtherReaders)
{
    SKIP_WITHOUT_MAGICK();
    // Blocks of red, green, blue and half-transparent white (16 x 16 each, so that JPEG's
    // chroma subsampling keeps them), as R8G8B8A8 and as R8G8B8.
    const int expected[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 128}};
    auto rgba = CreatePixmap(64, 16, TEXTURE_RGBA);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const int* c = expected[x / 16];
            // The word is in the pixmap's own order, red lowest, unlike that of Bgra. Alpha is
            // made unsigned before the shift because 255 << 24 does not fit a signed int.
            rgba->WritePixel(x, y, std::uint32_t(c[0] | c[1] << 8 | c[2] << 16) | std::uint32_t(c[3]) << 24);
        }
    auto rgb = rgba->Convert(TEXTURE_RGB);
    for (const char* extension : {"png", "tga", "tif", "bmp", "jpg"})
        for (auto& source : {rgba, rgb})
        {
            SCOPED_TRACE(std::string(extension) + " from " + std::to_string(source->format));
            const std::string path = folder / (std::string("out.") + extension);
            auto file = Saved(*source, WString(extension));
            ASSERT_FALSE(file.empty());
            WriteBytes(path, file);
            const bool jpeg = std::string(extension) == "jpg";
            // Alpha is compared only where the source has it and the file keeps it, so not for the
            // RGB source, jpg or bmp.
            const bool alpha = source->format == TEXTURE_RGBA && !jpeg && std::string(extension) != "bmp";
            for (int block = 0; block < 4; ++block)
            {
                int r = -1, g = -1, b = -1, a = -1;
                // Samples the middle of each block, x = 8, 24, 40 and 56, away from the edges
                // where JPEG blends colours. MagickPixel returns an empty string when it cannot
                // run the command, and sscanf then does not give 4.
                ASSERT_EQ(std::sscanf(MagickPixel(path, block * 16 + 8, 8).c_str(), "%d,%d,%d,%d", &r, &g, &b, &a), 4);
                EXPECT_NEAR(r, expected[block][0], jpeg ? 8 : 0) << block;
                EXPECT_NEAR(g, expected[block][1], jpeg ? 8 : 0) << block;
                EXPECT_NEAR(b, expected[block][2], jpeg ? 8 : 0) << block;
                if (alpha) EXPECT_EQ(a, expected[block][3]) << block;
            }
        }
}

// Quality is tested from two sides: the decoded pixels stay close to the source, and the quantiser
// stored in the file is the one that quality 90 gives.
TEST_F(ImageFile, JpegIsWrittenAtQualityNinetyFromAnyColourPixmap)
{
    auto source = RandomPixmap(32, 16, TEXTURE_RGBA, 5);
    // Smooth content, so that the loss is small.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) source->WritePixel(x, y, std::uint32_t(x * 8 | (y * 16) << 8 | 128 << 16 | 255u << 24));
    auto file = Saved(*source, u"jpg");
    ASSERT_GT(file.size(), 3u);
    // 0xFF 0xD8 is the marker that starts a JPEG file.
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);
    auto back = LoadBytes(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->format, TEXTURE_BGRA);
    auto expected = BytesOf(source->Convert(TEXTURE_BGRA));
    auto bytes = BytesOf(back);
    int worst = 0;
    // All four bytes of each pixel count, so an alpha other than 255 would show up here too.
    for (std::size_t i = 0; i < bytes.size(); ++i) worst = std::max(worst, std::abs(int(bytes[i]) - int(expected[i])));
    EXPECT_LE(worst, 12);
    // Both spellings must give the same bytes, which also needs the writer to give the same result
    // each time.
    EXPECT_EQ(Saved(*source, u"jpeg"), file);
    // Quality 90 scales the first luminance quantiser (16) to 3; the default 75 would give 8.
    std::size_t dqt = 2;
    while (dqt + 5 < file.size() && !(file[dqt] == 0xFF && file[dqt + 1] == 0xDB)) ++dqt;
    ASSERT_LT(dqt + 5, file.size());
    // The table's first byte holds its precision in the high four bits. Zero means one byte a
    // value, without which the next byte would not be a whole quantiser.
    EXPECT_EQ(file[dqt + 4] & 0xF0, 0);
    // The usual JPEG scaling takes 200 - 2 * 90 = 20 per cent of 16, and (16 * 20 + 50) / 100 is 3
    // in whole numbers. Quality 75 scales by 50 per cent and gives 8.
    EXPECT_EQ(file[dqt + 5], 3);
}

// Neither format keeps full floats, so each result is held to what its file can store: the nearest
// half for EXR, a tolerance for HDR.
TEST_F(ImageFile, FloatFilesReadBackWithinTheirPrecision)
{
    // Four floats to EXR (half by default), three to HDR (shared-exponent bytes).
    auto rgba32 = CreatePixmap(5, 3, TEXTURE_RGBA32);
    auto rgb32 = CreatePixmap(5, 3, 106);
    // 5 * 3 pixels need 60 floats at four channels and 45 at three, which are the 240 and 180
    // bytes copied below.
    std::vector<float> four(60), three(45);
    for (int i = 0; i < 60; ++i) four[std::size_t(i)] = float(i) * 0.37f - 3.0f;
    // Starts above zero because HDR's shared-exponent pixels have no sign.
    for (int i = 0; i < 45; ++i) three[std::size_t(i)] = float(i + 1) * 0.21f;
    rgba32->pixels->PokeMem(0, four.data(), 240);
    rgb32->pixels->PokeMem(0, three.data(), 180);
    auto exr = LoadBytes(Saved(*rgba32, u"exr"));
    ASSERT_TRUE(exr);
    EXPECT_EQ(exr->format, TEXTURE_RGBA32);
    EXPECT_EQ(exr->size, iVec2(5, 3));
    std::vector<float> back(60);
    exr->pixels->PeekMem(0, back.data(), 240);
    // Equality is exact, as rounding to half is the one loss allowed. For i = 1 the value -2.63
    // lies where halves are 1/512 apart and comes back as -2.630859375.
    for (int i = 0; i < 60; ++i) EXPECT_EQ(back[std::size_t(i)], float(Imath::half(four[std::size_t(i)]))) << i;
    auto hdr = LoadBytes(Saved(*rgb32, u"hdr"));
    ASSERT_TRUE(hdr);
    EXPECT_EQ(hdr->format, 106);
    std::vector<float> backhdr(45);
    hdr->pixels->PeekMem(0, backhdr.data(), 180);
    // The three channels share the exponent of the largest, so a small channel's error depends on
    // its neighbours and not on its own size. The fixed 0.05 covers that, and the part of 1/64
    // grows with the value.
    for (int i = 0; i < 45; ++i) EXPECT_NEAR(backhdr[std::size_t(i)], three[std::size_t(i)], three[std::size_t(i)] / 64 + 0.05f) << i;
}

// The refusals have different grounds: extensions the writer does not take, pixel formats that a
// kind cannot hold, and a pixmap without an image. The extension is matched by letter case, as
// u"PNG" is refused where u"png" is written.
TEST_F(ImageFile, TheWriterRefusesWithoutWriting)
{
    auto rgba = RandomPixmap(4, 4, TEXTURE_RGBA, 2);
    auto bc1 = CreatePixmap(4, 4, TEXTURE_BC1);
    struct Case
    {
        std::shared_ptr<Pixmap> pixmap;
        const char16_t* extension;
    } cases[] = {
        {rgba, u"psd"}, {rgba, u"PNG"}, {rgba, u""}, {rgba, u"dds"}, {bc1, u"bmp"}, {bc1, u"tga"},
        {CreatePixmap(4, 4, TEXTURE_LUMINANCE), u"bmp"}, {std::make_shared<Pixmap>(), u"png"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(Narrow(c.extension));
        // The stream starts empty, so its size shows whether part of a header went out before the
        // refusal.
        auto stream = CreateBufferStream(CreateBuffer(0));
        EXPECT_FALSE(c.pixmap->Save(stream, c.extension));
        EXPECT_EQ(stream->GetSize(), 0u);
    }
    // The pixmap and the extension are both good ones, so the missing stream is what is refused,
    // with false and not a crash.
    EXPECT_FALSE(rgba->Save(nullptr, u"png"));
}
