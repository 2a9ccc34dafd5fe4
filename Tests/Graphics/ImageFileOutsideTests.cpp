// The image-file readers against outside decoders of the same files: PNG, GIF, TGA and JPEG 2000
// within 2 per RGBA8 channel of Pillow, JPEG equal to djpeg's default decoding, EXIF orientation
// as Pillow applies it; files made by ImageMagick, Pillow and cjpeg, or written byte by byte
// where no tool writes them. Cut and forged files fail with a reason.
#include <cstring>
#include <fstream>
#include <sstream>

#include "Files/BufferStream.h"
#include "Graphics/Codecs/ImageFailure.h"
#include "Graphics/Codecs/ImageFile.h"
#include "Graphics/ImageFileSupport.h"
#include "Graphics/OutsideTools.h"
#include "Graphics/PixmapTestSupport.h"
#include "Graphics/TextureFormat.h"

using namespace Korvelund;
using namespace Korvelund::Testing;
using Codecs::DecodedImage;

namespace
{
    // The common form for every decoder's result: four bytes a pixel with no row padding.
    // Default-constructed it is 0x0 without pixels, which is what Decode returns for a refused
    // file.
    struct Rgba8
    {
        int width = 0, height = 0;
        std::vector<std::uint8_t> pixels; // R, G, B, A
    };

    // The decoded image in 8-bit RGBA: 16-bit channels by their high byte.
    Rgba8 ToRgba8(const DecodedImage& image)
    {
        Rgba8 out{image.width, image.height, {}};
        const std::size_t n = std::size_t(image.width) * std::size_t(image.height);
        out.pixels.resize(n * 4);
        const std::uint8_t* p = image.pixels->Data();
        for (std::size_t i = 0; i < n; ++i)
        {
            std::uint8_t* o = &out.pixels[i * 4];
            switch (image.format)
            {
            case TEXTURE_BGRA: o[0] = p[i * 4 + 2]; o[1] = p[i * 4 + 1]; o[2] = p[i * 4]; o[3] = p[i * 4 + 3]; break;
            // Samples are stored low byte first, so the high byte is the second one: 0x1234 lies
            // as 34 12 and gives 0x12. The Pillow script's `v >> 8` cuts the same way, so both
            // sides drop the low byte alike.
            case 70: o[0] = o[1] = o[2] = p[i * 2 + 1]; o[3] = 255; break;
            // Eight bytes a pixel, two a channel: the high byte of channel c is at offset 2c + 1,
            // so alpha's is at 7.
            case 91: for (int c = 0; c < 4; ++c) o[c] = p[i * 8 + std::size_t(c) * 2 + 1]; break;
            // The format is the same for the whole image, so this stops at the first pixel with
            // one failure and hands back pixels that are still all zero.
            default: ADD_FAILURE() << "format " << image.format; return out;
            }
        }
        return out;
    }

    // Pillow's first frame of the file in 8-bit RGBA (16-bit grey by its high byte, a tRNS key
    // on it as alpha), with the EXIF orientation applied when asked.
    const char* const pillowscript = R"(
import sys
from PIL import Image, ImageOps
im = Image.open(sys.argv[1])
im.seek(0)
if sys.argv[3] == '1':
    im = ImageOps.exif_transpose(im)
if im.mode in ('I', 'I;16', 'I;16B', 'I;16L'):
    key = im.info.get('transparency')
    out = bytearray()
    for v in im.getdata():
        g = max(0, min(255, v >> 8))
        out += bytes((g, g, g, 0 if key is not None and v == key else 255))
    data = bytes(out)
else:
    data = im.convert('RGBA').tobytes()
with open(sys.argv[2], 'wb') as f:
    f.write(data)
print(im.size[0], im.size[1])
)";

    // Each test writes its files into one scratch folder, then reads them twice: Decode uses our
    // reader, Pillow or Djpeg an outside one, and ExpectNear compares the two results. The helpers
    // that use ASSERT return void, as GoogleTest requires, and a failure in them ends the helper
    // but not the test that called it.
    class ImageFileOutside : public PixmapTest
    {
    protected:
        void SetUp() override
        {
            PixmapTest::SetUp();
            python = PillowPython();
            // A skip in SetUp keeps GoogleTest from running the test body, so the bodies may take
            // `python` as set. It applies to the tests against djpeg too, as they share this
            // fixture.
            if (python.empty()) GTEST_SKIP() << "Pillow is missing (Scripts/setup installs python3-pil)";
            // The temporary stream closes at the end of the statement, so the script is complete
            // on disk before a command runs it.
            std::ofstream(folder / "pillow.py") << pillowscript;
        }

        // The pixels travel through a file beside the image and the size through standard output.
        // False means that `out` must not be used: the script failed, printed no line, or wrote a
        // byte count that does not fit its size.
        bool Pillow(const std::string& path, Rgba8& out, bool orient = false)
        {
            const std::string raw = path + ".rgba";
            // `/` binds tighter than `+`, so each `folder / name` is joined to a path first and
            // then set between the quotes.
            const std::string command = python + " '" + folder / "pillow.py" + "' '" + path + "' '" + raw + "' " +
                                        (orient ? "1" : "0") + " 2>/dev/null";
            FILE* pipe = popen(command.c_str(), "r");
            if (!pipe) return false;
            char text[64] = {};
            const bool read = std::fgets(text, sizeof text, pipe) != nullptr;
            // pclose stands first in the condition, so that the pipe is closed and the exit status
            // taken even when no line was read.
            if (pclose(pipe) != 0 || !read) return false;
            std::istringstream(text) >> out.width >> out.height;
            // Read only after pclose has waited for the script, when the raw file is finished.
            out.pixels = FileBytes(raw);
            return out.pixels.size() == std::size_t(out.width) * std::size_t(out.height) * 4;
        }

        // djpeg's default decoding (PPM or PGM) in RGBA.
        bool Djpeg(const std::string& path, Rgba8& out)
        {
            const std::string pnm = path + ".pnm";
            if (std::system(("djpeg -outfile '" + pnm + "' '" + path + "' 2>/dev/null").c_str()) != 0) return false;
            auto bytes = FileBytes(pnm);
            std::string magic;
            int maximum = 0;
            // Only the start of the file is parsed as text, as the rest is pixels; the minimum
            // keeps the end iterator inside a file shorter than 64 bytes.
            std::istringstream header(std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min<std::size_t>(bytes.size(), 64))));
            header >> magic >> out.width >> out.height >> maximum;
            // After the last number the stream stands just past its digits, and exactly one
            // whitespace byte separates it from the pixels. For "P6\n131 77\n255\n" tellg gives 13
            // and the pixels start at 14. Skipping more whitespace would eat pixels that happen to
            // have the value of a space or newline.
            const std::size_t start = std::size_t(header.tellg()) + 1;
            const int channels = magic == "P6" ? 3 : 1;
            const std::size_t n = std::size_t(out.width) * std::size_t(out.height);
            // With a maximum of 255 a sample is one byte, which the copy below relies on; the size
            // check keeps its indices inside the file.
            if (maximum != 255 || bytes.size() < start + n * std::size_t(channels)) return false;
            out.pixels.resize(n * 4);
            for (std::size_t i = 0; i < n; ++i)
                for (int c = 0; c < 3; ++c)
                {
                    // For a grey file the source offset stays 0 for all three channels, which
                    // repeats the one sample as red, green and blue.
                    out.pixels[i * 4 + std::size_t(c)] = bytes[start + i * std::size_t(channels) + std::size_t(channels == 3 ? c : 0)];
                    out.pixels[i * 4 + 3] = 255;
                }
            return true;
        }

        // Looks for the largest difference and reports that one pixel, instead of one failure per
        // differing byte. The asserts on the sizes return before the loop could index past the
        // shorter vector. A tolerance of 0 asks for equality.
        static void ExpectNear(const Rgba8& mine, const Rgba8& theirs, int tolerance)
        {
            ASSERT_EQ(mine.width, theirs.width);
            ASSERT_EQ(mine.height, theirs.height);
            ASSERT_EQ(mine.pixels.size(), theirs.pixels.size());
            int worst = 0;
            std::size_t at = 0;
            for (std::size_t i = 0; i < mine.pixels.size(); ++i)
            {
                const int d = std::abs(int(mine.pixels[i]) - int(theirs.pixels[i]));
                if (d > worst)
                {
                    worst = d;
                    at = i;
                }
            }
            // The operators run from left to right: in an image 37 wide, byte 601 is pixel 150,
            // thus column 2 of row 4, channel 1.
            EXPECT_LE(worst, tolerance) << "pixel " << at / 4 % std::size_t(mine.width) << "," << at / 4 / std::size_t(mine.width)
                                        << " channel " << at % 4 << ": " << int(mine.pixels[at]) << " against "
                                        << int(theirs.pixels[at]);
        }

        // A refused file is recorded as a failure and gives an empty image, so a comparison after
        // it also fails on the size. Tests that index the pixels check the size first.
        Rgba8 Decode(const std::string& path)
        {
            DecodedImage image;
            auto bytes = FileBytes(path);
            // Taken and dropped before decoding, so that a reason left by an earlier decode is not
            // reported as this file's.
            Codecs::TakeImageFailure();
            if (!Codecs::DecodeImageFile({bytes.data(), bytes.size()}, image))
            {
                ADD_FAILURE() << "refused: " << Codecs::TakeImageFailure();
                return {};
            }
            return ToRgba8(image);
        }

        // The default tolerance of 2 leaves room for rounding where samples are scaled or colours
        // converted; the callers pass 0 where both decoders must give the same bytes.
        void ExpectAsPillow(const std::string& path, int tolerance = 2)
        {
            SCOPED_TRACE(path);
            Rgba8 theirs;
            ASSERT_TRUE(Pillow(path, theirs)) << "Pillow does not read it";
            ExpectNear(Decode(path), theirs, tolerance);
        }

        // Each named file of the folder cut at a few places and with bytes past its header
        // forged: refused with a reason or read with its image's bytes, never more.
        void ExpectCutFilesRefused(const std::string& name)
        {
            SCOPED_TRACE(name);
            const auto whole = FileBytes(folder / name);
            ASSERT_GT(whole.size(), 20u);
            // The fixed cuts fall near the start of the file, the relative ones deeper in its
            // data. Each has to be refused with a reason: a partly filled image returned as
            // success fails the test.
            for (std::size_t keep : {std::size_t(10), std::size_t(30), whole.size() / 3, whole.size() / 2})
            {
                std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(keep));
                DecodedImage image;
                Codecs::TakeImageFailure();
                EXPECT_FALSE(Codecs::DecodeImageFile({cut.data(), cut.size()}, image)) << keep;
                EXPECT_NE(Codecs::TakeImageFailure(), "") << keep;
            }
            // The fixed seed and the standard's exactly defined generator give the same forgeries
            // on every run, so a failing round can be repeated.
            std::mt19937 random(7);
            for (int round = 0; round < 40; ++round)
            {
                auto forged = whole;
                // The first 16 bytes stay as they are, so the file is still recognised by its
                // signature and the damage reaches the reader behind it. In a PNG they are the
                // signature and the length and type of IHDR. Taking the remainder needs a file
                // longer than 16 bytes, which the assert on the size above ensures.
                for (int k = 0; k < 4; ++k) forged[16 + random() % (forged.size() - 16)] = std::uint8_t(random());
                DecodedImage image;
                Codecs::TakeImageFailure();
                // Both outcomes are right, since a changed palette entry or sample can still be a
                // valid file. A success must come with a buffer of exactly the size that its sides
                // and format call for, and a refusal with a reason.
                if (Codecs::DecodeImageFile({forged.data(), forged.size()}, image))
                    EXPECT_EQ(image.pixels->GetSize(), GetImageDataSize(image.width, image.height, 1, image.format));
                else
                    EXPECT_NE(Codecs::TakeImageFailure(), "");
            }
        }

        // An assert here returns from Make alone. The test goes on and then fails again at the
        // file that was not made.
        void Make(const std::string& arguments, const std::string& output)
        {
            ASSERT_TRUE(MakeImage(arguments, output)) << output;
        }

        // The script gets the scratch folder as its first argument and writes its files there.
        // Each call overwrites make.py, so a test may run several scripts one after another.
        void RunPython(const std::string& script)
        {
            std::ofstream(folder / "make.py") << script;
            ASSERT_EQ(std::system((python + " '" + folder / "make.py" + "' '" + folder.path + "'").c_str()), 0);
        }

        ScratchFolder folder;
        std::string python;
    };

    // The seed fixes the picture between runs. The odd width leaves the end of a row inside a byte
    // at low depths: 37 pixels of 4 bits take 18 and a half bytes.
    const std::string picture = "-seed 5 -size 37x23 plasma:red-blue";
    // A ramp over the columns, from 0 at the left to 36/37 at the right of a 37-pixel row, so that
    // a swapped or lost alpha shows. The leading space lets it follow `picture` directly.
    const std::string alpha = " -alpha set -channel A -fx 'i/w' +channel";

    // The CRC-32 that ends each PNG chunk, computed bit by bit over `n` bytes from `from`; the
    // caller keeps that range inside the vector. The start value of all ones and the final
    // inversion belong to the definition.
    std::uint32_t Crc(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t n)
    {
        std::uint32_t crc = 0xFFFFFFFF;
        for (std::size_t i = from; i < from + n; ++i)
        {
            crc ^= bytes[i];
            // `0u - (crc & 1)` is all ones when the low bit is set and 0 otherwise, so the
            // polynomial is applied only when a 1 is shifted out, without a branch.
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
        return ~crc;
    }

    // A zlib stream of one stored block.
    std::vector<std::uint8_t> Stored(const std::vector<std::uint8_t>& raw)
    {
        // The two zlib header bytes, a byte marking a final stored block, then the length and its
        // complement, each low byte first. Five bytes of data give 05 00 FA FF. Two length bytes
        // limit `raw` to 65535 bytes.
        std::vector<std::uint8_t> out = {0x78, 0x01, 0x01, std::uint8_t(raw.size()), std::uint8_t(raw.size() >> 8),
                                         std::uint8_t(~raw.size()), std::uint8_t(~raw.size() >> 8)};
        out.insert(out.end(), raw.begin(), raw.end());
        // Adler-32 over the uncompressed bytes, with both sums modulo 65521. For 0, 0, 1, 2, 3 the
        // sum `a` ends at 7 and `b` at 15, so the stream closes with 00 0F 00 07: high byte first,
        // unlike the length above.
        std::uint32_t a = 1, b = 0;
        for (std::uint8_t v : raw)
        {
            a = (a + v) % 65521;
            b = (b + a) % 65521;
        }
        const std::uint32_t adler = b << 16 | a;
        for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(adler >> s));
        return out;
    }

    // Appends one whole chunk to `png`, so the calls must come in file order.
    void Chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data)
    {
        const std::uint32_t n = std::uint32_t(data.size());
        for (int s = 24; s >= 0; s -= 8) png.push_back(std::uint8_t(n >> s));
        // Marked after the length has been written: a chunk's CRC covers its type and data but not
        // the length, and the length in turn counts the data alone.
        const std::size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        const std::uint32_t crc = Crc(png, start, png.size() - start);
        for (int s = 24; s >= 0; s -= 8) png.push_back(std::uint8_t(crc >> s));
    }
}

TEST_F(ImageFileOutside, PngOfEveryKindLoadsAsPillowReadsIt)
{
    SKIP_WITHOUT_MAGICK();
    auto cases = PngKinds(picture);
    // A gamma of 1/1.5: no reader brightens it.
    cases.push_back({"gamma.png", picture + " -define png:color-type=4 -colorspace Gray -alpha set -set gamma 0.66667"});
    for (const auto& [output, arguments] : cases)
    {
        // Some outputs carry a format prefix up to a colon. Without a colon, find returns npos,
        // and npos + 1 wraps to 0, so the whole output is the name.
        const std::string name = output.substr(output.find(':') + 1);
        // The prefix has to stay in front of the full path, as ImageMagick reads it only there:
        // "PNG8:a.png" becomes "PNG8:" followed by the path of a.png in the folder.
        const std::string target = output.find(':') == std::string::npos ? folder / name : output.substr(0, output.find(':') + 1) + folder / name;
        Make(arguments, target);
        ExpectAsPillow(folder / name);
    }
    // The transparent grey of an 8-bit key is alpha 0.
    auto key = Decode(folder / "grey-key.png");
    bool transparent = false;
    // Walks the alpha bytes only. The comparison with Pillow would also pass if no pixel had the
    // key's grey, so this makes sure that the key was put to use.
    for (std::size_t i = 3; i < key.pixels.size(); i += 4) transparent |= key.pixels[i] == 0;
    EXPECT_TRUE(transparent);
    for (const char* name : {"rgba.png", "palette.png", "grey-key16.png", "interlaced.png"}) ExpectCutFilesRefused(name);
}

// A palette of 2 entries with pixels indexing 0 to 3: libpng gives black for the entries past
// the palette, opaque.
TEST_F(ImageFileOutside, PaletteIndicesPastThePaletteAreBlack)
{
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Width 4, height 1, 8 bits a sample, colour type 3 for a palette; the last three bytes choose
    // the standard compression and filtering and no interlacing.
    Chunk(png, "IHDR", {0, 0, 0, 4, 0, 0, 0, 1, 8, 3, 0, 0, 0});
    Chunk(png, "PLTE", {255, 0, 0, 0, 255, 0});
    // The first 0 is the row's filter type, none; the indices 0, 1, 2 and 3 follow. A stored block
    // needs no compressor, and it keeps indices that a tool would not write.
    Chunk(png, "IDAT", Stored({0, 0, 1, 2, 3}));
    Chunk(png, "IEND", {});
    WriteBytes(folder / "past.png", png);
    auto mine = Decode(folder / "past.png");
    // Red and green from the palette, then black for indices 2 and 3, each with alpha 255.
    const std::vector<std::uint8_t> expected = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    EXPECT_EQ(mine.pixels, expected);
}

// The tolerance is 0, so the inverse transform, the chroma upsampling and the colour conversion
// must all round as djpeg's defaults do. A decoder that is merely close fails here.
TEST_F(ImageFileOutside, JpegEqualsDjpegsDefaultDecoding)
{
    SKIP_WITHOUT_MAGICK();
    // Skips only if both probes fail: the version call may end with an error status although the
    // program is there. Its input is /dev/null so that it cannot wait for a file on standard
    // input.
    if (std::system("djpeg -version </dev/null >/dev/null 2>&1") != 0 && std::system("command -v djpeg >/dev/null") != 0)
        GTEST_SKIP() << "djpeg is missing (Scripts/setup installs libjpeg-turbo-progs)";
    // Neither side is a multiple of 8 or 16, so the last blocks are only partly inside the image.
    // With 2x2 sampling the blocks of 16 cover 144x80 for a picture of 131x77, and the reader has
    // to crop them.
    const std::string photo = "-seed 9 -size 131x77 plasma: -blur 0x1";
    const std::pair<std::string, std::string> cases[] = {
        {"yuv420.jpg", photo + " -sampling-factor 2x2 -quality 85"},
        {"yuv422.jpg", photo + " -sampling-factor 2x1 -quality 85"},
        {"yuv440.jpg", photo + " -sampling-factor 1x2 -quality 75"},
        {"yuv444.jpg", photo + " -sampling-factor 1x1 -quality 95"},
        {"grey.jpg", photo + " -colorspace Gray"},
        {"progressive.jpg", photo + " -interlace JPEG -quality 60"},
        {"restarts.jpg", photo + " -define jpeg:restart-interval=2"},
        {"cmyk.jpg", photo + " -colorspace CMYK"},
    };
    for (const auto& [name, arguments] : cases) Make(arguments, folder / name);
    // cjpeg's own files from a PPM.
    Make(photo, "PPM:" + folder / "photo.ppm");
    ASSERT_EQ(std::system(("cjpeg -quality 80 -outfile '" + folder / "cjpeg.jpg" + "' '" + folder / "photo.ppm" + "'").c_str()), 0);
    ASSERT_EQ(std::system(("cjpeg -progressive -sample 2x2 -outfile '" + folder / "cjpeg-p.jpg" + "' '" + folder / "photo.ppm" + "'").c_str()), 0);
    for (const char* name : {"yuv420.jpg", "yuv422.jpg", "yuv440.jpg", "yuv444.jpg", "grey.jpg", "progressive.jpg",
                             "restarts.jpg", "cmyk.jpg", "cjpeg.jpg", "cjpeg-p.jpg"})
    {
        SCOPED_TRACE(name);
        Rgba8 theirs;
        ASSERT_TRUE(Djpeg(folder / name, theirs));
        ExpectNear(Decode(folder / name), theirs, 0);
    }
    for (const char* name : {"yuv420.jpg", "progressive.jpg"}) ExpectCutFilesRefused(name);
}

namespace
{
    // The JPEG with an EXIF block holding the orientation right after its SOI marker.
    std::vector<std::uint8_t> WithOrientation(const std::vector<std::uint8_t>& jpeg, int orientation, bool bigendian)
    {
        std::vector<std::uint8_t> tiff;
        // Both writers follow the byte order under test. u32(8) comes out as 00 00 00 08 after
        // "MM" and as 08 00 00 00 after "II".
        auto u16 = [&](unsigned v) {
            if (bigendian) tiff.insert(tiff.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
            else tiff.insert(tiff.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
        };
        auto u32 = [&](std::uint32_t v) {
            if (bigendian) { u16(v >> 16); u16(v & 0xFFFF); }
            else { u16(v & 0xFFFF); u16(v >> 16); }
        };
        tiff.insert(tiff.end(), bigendian ? std::initializer_list<std::uint8_t>{'M', 'M'} : std::initializer_list<std::uint8_t>{'I', 'I'});
        // The fixed 42 of a TIFF header, then the offset of the first directory, counted from the
        // byte-order mark: 8, right behind the header. Next comes the number of entries, which
        // must match the two written below.
        u16(42);
        u32(8);
        u16(2);
        // An unrelated tag first (ImageWidth), then the orientation.
        u16(0x0100); u16(3); u32(1); u16(7); u16(0);
        // Tag, type SHORT, count 1, then a value field of four bytes. A SHORT fills the first two
        // in either byte order, so the zero comes after the value.
        u16(0x0112); u16(3); u32(1); u16(unsigned(orientation)); u16(0);
        // The offset of the next directory; 0 means that there is none.
        u32(0);
        std::vector<std::uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
        app1.insert(app1.end(), tiff.begin(), tiff.end());
        // The segment length counts its own two bytes but not the marker before it. The TIFF block
        // takes 8 + 2 + 12 + 12 + 4 = 38 bytes, with the "Exif" prefix 44, so 46 is written as 00
        // 2E.
        std::vector<std::uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE1, std::uint8_t((app1.size() + 2) >> 8), std::uint8_t(app1.size() + 2)};
        out.insert(out.end(), app1.begin(), app1.end());
        // The first two bytes of the source are its SOI marker, which is already in `out`; a
        // second one would stand in the middle of the headers.
        out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
        return out;
    }
}

TEST_F(ImageFileOutside, JpegExifOrientationIsAppliedAsPillowAppliesIt)
{
    SKIP_WITHOUT_MAGICK();
    Make("-seed 3 -size 29x13 plasma: -sampling-factor 1x1 -quality 95", folder / "plain.jpg");
    const auto plain = FileBytes(folder / "plain.jpg");
    // All eight orientations in both byte orders. From 5 on the sides are exchanged, so the 29x13
    // picture must come out as 13x29, and ExpectNear's size check fails for one that was not
    // turned.
    for (int orientation = 1; orientation <= 8; ++orientation)
        for (bool big : {false, true})
        {
            const std::string name = "turned" + std::to_string(orientation) + (big ? "m" : "i") + ".jpg";
            SCOPED_TRACE(name);
            WriteBytes(folder / name, WithOrientation(plain, orientation, big));
            Rgba8 theirs;
            // The last argument makes the script apply the orientation; without it Pillow would
            // return the pixels as stored.
            ASSERT_TRUE(Pillow(folder / name, theirs, true));
            ExpectNear(Decode(folder / name), theirs, 0);
        }
}

namespace
{
    // GIF files written byte by byte (frame positions, no colour table, code size 11), with an
    // LZW coder that sends a clear code before every index so that the code width never grows.
    const char* const gifscript = R"(
import struct, sys, os
folder = sys.argv[1]
def lzw(indices, n):
    clear = 1 << n; width = n + 1
    codes = []
    for p in indices: codes += [clear, p]
    codes.append(clear + 1)
    bits = 0; nb = 0; out = bytearray()
    for c in codes:
        bits |= c << nb; nb += width
        while nb >= 8: out.append(bits & 255); bits >>= 8; nb -= 8
    if nb: out.append(bits & 255)
    data = bytearray([n])
    for i in range(0, len(out), 255):
        chunk = out[i:i+255]; data += bytes([len(chunk)]) + chunk
    return bytes(data + b'\0')
def table(colours):
    size = max(0, (len(colours) - 1).bit_length() - 1)
    colours = colours + [(0, 0, 0)] * ((2 << size) - len(colours))
    return size, b''.join(bytes(c) for c in colours)
def gif(sw, sh, gct, bg, frames, codesize=None, interlace=False):
    flags = 0; g = b''
    if gct:
        size, g = table(gct); flags = 0x80 | size
    b = b'GIF89a' + struct.pack('<HHBBB', sw, sh, flags, bg, 0) + g
    for (x, y, w, h, ind, lct, tr) in frames:
        if tr is not None: b += bytes([0x21, 0xF9, 4, 1, 0, 0, tr, 0])
        lf = 0x40 if interlace else 0; l = b''
        if lct:
            size, l = table(lct); lf |= 0x80 | size
        b += b',' + struct.pack('<HHHHB', x, y, w, h, lf) + l
        b += lzw(ind, codesize or max(2, max(ind).bit_length()))
    return b + b';'
pal = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]
def write(name, data): open(os.path.join(folder, name), 'wb').write(data)
write('placed.gif', gif(8, 6, pal, 2, [(2, 1, 3, 2, [1, 2, 3, 1, 2, 3], None, None)]))
write('placed-key.gif', gif(8, 6, pal, 2, [(2, 1, 3, 2, [1, 3, 3, 1, 1, 1], None, 3)]))
write('past-screen.gif', gif(4, 3, pal, 0, [(2, 1, 5, 4, [i % 4 for i in range(20)], None, None)]))
write('local.gif', gif(6, 4, pal, 0, [(1, 1, 2, 2, [0, 1, 1, 0], [(9, 9, 9), (200, 100, 50)], None)]))
write('no-table.gif', gif(4, 2, None, 0, [(0, 0, 4, 2, [0, 1, 100, 255, 7, 8, 9, 200], None, None)], codesize=8))
write('code11.gif', gif(4, 2, pal, 0, [(0, 0, 4, 2, [0, 1, 2, 3, 3, 2, 1, 0], None, None)], codesize=11))
write('interlaced.gif', gif(3, 9, pal, 0, [(0, 0, 3, 9, [(i // 3) % 4 for i in range(27)], None, None)], interlace=True))
write('two-frames.gif', gif(4, 4, pal, 0, [(1, 1, 2, 2, [1, 1, 1, 1], None, None), (0, 0, 4, 4, [2] * 16, None, None)]))
)";
}

TEST_F(ImageFileOutside, GifFirstFrameOnTheLogicalScreenAsPillowReadsIt)
{
    SKIP_WITHOUT_MAGICK();
    // The frames differ from the screen on purpose: placed.gif sets 3x2 pixels at (2, 1) of an 8x6
    // screen, while the 5x4 frame of past-screen.gif reaches 7x5 on a screen of 4x3. No size is
    // written here; Pillow's reading decides it.
    RunPython(gifscript);
    for (const char* name : {"placed.gif", "placed-key.gif", "past-screen.gif", "local.gif", "no-table.gif", "code11.gif",
                             "interlaced.gif", "two-frames.gif"})
        ExpectAsPillow(folder / name, 0);
    Make(picture + " -colors 200", "GIF:" + folder / "p.gif");
    // The first ten columns are transparent, so the frame has a transparent index beside its 60
    // colours.
    Make(picture + " -colors 60 -alpha set -channel A -fx 'i<10?0:1' +channel", "GIF:" + folder / "p-key.gif");
    Make(picture + " -colors 100 -interlace GIF", "GIF:" + folder / "p-interlaced.gif");
    // The first frame is plain white and the second a blue patch at (3, 2), so any blue in the
    // result shows that the reader went past the first frame.
    Make("-size 20x10 xc:white '(' -size 6x4 xc:blue -repage +3+2 ')'", "GIF:" + folder / "frames.gif");
    Make(picture + " -colors 4", "GIF:" + folder / "p-small.gif");
    for (const char* name : {"p.gif", "p-key.gif", "p-interlaced.gif", "frames.gif", "p-small.gif"}) ExpectAsPillow(folder / name, 0);
    for (const char* name : {"p.gif", "p-interlaced.gif", "code11.gif"}) ExpectCutFilesRefused(name);
}

TEST_F(ImageFileOutside, TgaOfEveryKindLoadsAsPillowReadsIt)
{
    SKIP_WITHOUT_MAGICK();
    const std::pair<std::string, std::string> cases[] = {
        {"rgb.tga", picture + " -compress None"},
        {"rgba.tga", picture + alpha + " -compress None"},
        {"rle.tga", picture + " -compress RLE"},
        {"rle-rgba.tga", picture + alpha + " -compress RLE"},
        {"grey.tga", picture + " -colorspace Gray -compress None"},
        {"grey-rle.tga", picture + " -colorspace Gray -compress RLE"},
        {"palette.tga", picture + " -colors 50 -type Palette -compress None"},
    };
    for (const auto& [name, arguments] : cases)
    {
        // The prefix names the format outright, so it does not depend on how ImageMagick reads the
        // file's extension.
        Make(arguments, "TGA:" + folder / name);
        ExpectAsPillow(folder / name);
    }
    // Grey with alpha, which ImageMagick does not write: Pillow's, plain and run-length.
    RunPython(R"(
import sys, os
from PIL import Image
im = Image.new('LA', (23, 11))
im.putdata([((x * 11 + y * 5) % 256, (x * 7 + y * 30) % 256) for y in range(11) for x in range(23)])
im.save(os.path.join(sys.argv[1], 'grey-alpha.tga'))
im.save(os.path.join(sys.argv[1], 'grey-alpha-rle.tga'), compression='tga_rle')
)");
    for (const char* name : {"grey-alpha.tga", "grey-alpha-rle.tga"})
    {
        ExpectAsPillow(folder / name, 0);
        DecodedImage image;
        auto bytes = FileBytes(folder / name);
        ASSERT_TRUE(Codecs::DecodeImageFile({bytes.data(), bytes.size()}, image));
        // Grey with alpha has to arrive as four channels, the grey repeated in three of them. The
        // comparison above goes through ToRgba8, which would accept other formats too, so the
        // format is checked by itself.
        EXPECT_EQ(image.format, TEXTURE_BGRA);
    }
    for (const char* name : {"rle-rgba.tga", "grey-alpha-rle.tga"}) ExpectCutFilesRefused(name);
}

// Samples of 9, 12 and 4 bits fill the range of the format they decode into.
TEST_F(ImageFileOutside, Jpeg2000SamplesOfOtherDepthsAreScaledToTheFullRange)
{
    SKIP_WITHOUT_MAGICK();
    // Short of full white and black: ImageMagick stores a 12-bit full white as 4096, which
    // Pillow wraps to black.
    const std::string inner = picture + " +level 3%,97%";
    // "JP2:" wraps the codestream in the file format's boxes and "J2K:" writes it bare, so both
    // ways into the reader are covered.
    const std::pair<std::string, std::string> cases[] = {
        {"JP2:grey9.jp2", inner + " -colorspace Gray -depth 9"},
        {"JP2:grey12.jp2", inner + " -colorspace Gray -depth 12"},
        {"J2K:rgb12.j2k", inner + " -depth 12"},
        {"JP2:rgba10.jp2", inner + alpha + " -depth 10"},
        {"JP2:rgb8.jp2", inner + " -depth 8"},
        {"JP2:grey16.jp2", inner + " -colorspace Gray -depth 16"},
    };
    for (const auto& [output, arguments] : cases)
    {
        // Every output here has a prefix, so the colon is always found.
        const std::string name = output.substr(output.find(':') + 1);
        Make(arguments, output.substr(0, output.find(':') + 1) + folder / name);
        ExpectAsPillow(folder / name);
    }
    // White of a 9-bit grey is white.
    Make("-size 8x8 xc:white -colorspace Gray -depth 9", "JP2:" + folder / "white9.jp2");
    DecodedImage image;
    auto bytes = FileBytes(folder / "white9.jp2");
    ASSERT_TRUE(Codecs::DecodeImageFile({bytes.data(), bytes.size()}, image));
    ASSERT_EQ(image.format, 70);
    std::uint16_t v = 0;
    std::memcpy(&v, image.pixels->Data(), 2);
    // Checked on all 16 bits because the 8-bit comparison cannot see the difference: shifting the
    // 9-bit 511 up by 7 gives 65408, whose high byte is 255 as well. Only true scaling reaches
    // 65535.
    EXPECT_EQ(v, 65535);
}

// Pillow writes luminance DDS files with 24 or 32 bits counted and the masks spread over red,
// green and blue: they load with Pillow's bytes, luminance as R8, luminance and alpha as
// R8G8B8A8 of grey and alpha.
TEST_F(ImageFileOutside, PillowsLuminanceDdsFilesLoadWithItsBytes)
{
    // The .raw file holds what Pillow reads back from its own DDS file, not the values that were
    // put in, so the test follows Pillow's reader as well as its writer.
    RunPython(R"(
import sys, os
from PIL import Image
for mode in ('L', 'LA'):
    im = Image.new(mode, (8, 4))
    im.putdata([((x * 31 + y * 7) % 256, (x * 5 + y * 60) % 256)[0] if mode == 'L' else ((x * 31 + y * 7) % 256, (x * 5 + y * 60) % 256) for y in range(4) for x in range(8)])
    im.save(os.path.join(sys.argv[1], mode + '.dds'))
    back = Image.open(os.path.join(sys.argv[1], mode + '.dds'))
    open(os.path.join(sys.argv[1], mode + '.raw'), 'wb').write(back.tobytes())
)");
    const std::pair<const char*, int> cases[] = {{"L", 9}, {"LA", 37}};
    for (auto [mode, format] : cases)
    {
        SCOPED_TRACE(mode);
        auto bytes = FileBytes(folder / (std::string(mode) + ".dds"));
        auto buffer = CreateBuffer(bytes.size());
        buffer->PokeMem(0, bytes.data(), bytes.size());
        auto pixmap = std::make_shared<Pixmap>();
        ASSERT_TRUE(pixmap->Load(CreateBufferStream(buffer), LOAD_QUIET));
        EXPECT_EQ(pixmap->format, format);
        auto expected = FileBytes(folder / (std::string(mode) + ".raw"));
        // Pillow's LA bytes come in pairs of grey and alpha, while the pixmap has four channels:
        // the pair 31, 5 is expected as 31, 31, 31, 5.
        if (format == 37)
        {
            std::vector<std::uint8_t> rgba;
            for (std::size_t i = 0; i + 1 < expected.size(); i += 2)
                rgba.insert(rgba.end(), {expected[i], expected[i], expected[i], expected[i + 1]});
            expected = rgba;
        }
        EXPECT_EQ(BytesOf(pixmap), expected);
    }
}

// Legacy DDS pixel formats by their masks: luminance with or without alpha whatever masks its
// writer set, 16-bit X1R5G5B5, masks no DXGI format has (zero ones among them), and a DX10
// R8G8B8A8_UNORM_SRGB file, each against the pixels it was written from; Pillow's decoding too
// where it reads the file.
TEST_F(ImageFileOutside, DdsPixelFormatsByTheirMasksGiveTheirPixels)
{
    // Expected values are built by `field`, which shifts a channel down and scales it with
    // truncation: a 5-bit 16 gives 16 * 255 // 31 = 131, where rounding would give 132. A zero
    // colour mask gives 0. Alpha is read only if both the flag and the mask are set, and is 255
    // otherwise.
    RunPython(R"(
import sys, os, struct
def dds(name, w, h, pfflags, fourcc, bits, masks, data, expected, dx10=None):
    header = struct.pack('<7I', 124, 0x100F, h, w, 0, 0, 0) + bytes(44)
    header += struct.pack('<2I4s5I', 32, pfflags, fourcc, bits, *masks) + struct.pack('<5I', 0x1000, 0, 0, 0, 0)
    extra = struct.pack('<5I', dx10, 3, 0, 1, 0) if dx10 is not None else b''
    open(os.path.join(sys.argv[1], name + '.dds'), 'wb').write(b'DDS ' + header + extra + bytes(data))
    open(os.path.join(sys.argv[1], name + '.rgba'), 'wb').write(bytes(expected))
def field(v, mask):
    if mask == 0: return 0
    shift = (mask & -mask).bit_length() - 1
    return ((v & mask) >> shift) * 255 // (mask >> shift)
w, h = 8, 4
n = w * h
grey = [(i * 37) % 256 for i in range(n)]
alpha = [(255 - i * 7) % 256 for i in range(n)]
rgba = [(i * 30) % 256 if c == 0 else (255 - i * 20) % 256 if c == 1 else (i * 7) % 256 if c == 2 else (100 + i) % 256 for i in range(n) for c in range(4)]
L, LA, RGB, A = 0x20000, 0x20001, 0x40, 0x41
for name, masks in (('l', (0xFF, 0, 0, 0)), ('l-spread', (0xFF000000, 0xFF000000, 0xFF000000, 0))):
    dds(name, w, h, L, bytes(4), 8, masks, grey, [v for g in grey for v in (g, g, g, 255)])
for name, masks in (('la', (0xFF, 0, 0, 0xFF00)), ('la-spread', (0xFF, 0xFF, 0xFF, 0xFF00))):
    dds(name, w, h, LA, bytes(4), 16, masks, [v for i in range(n) for v in (grey[i], alpha[i])],
        [v for i in range(n) for v in (grey[i], grey[i], grey[i], alpha[i])])
# 16-bit values with every 5-bit level in each channel and the unused bit both ways.
words = [((i % 32) << 10) | (((i * 7) % 32) << 5) | ((31 - i) % 32) | ((i & 1) << 15) for i in range(n)]
masked = lambda words, bits, m, alpha: ([b for v in words for b in v.to_bytes(bits // 8, 'little')],
    [c for v in words for c in (field(v, m[0]), field(v, m[1]), field(v, m[2]), field(v, m[3]) if alpha else 255)])
for name, flags, bits, m, values in (
        ('x1r5g5b5', RGB, 16, (0x7C00, 0x3E0, 0x1F, 0), words),
        ('r3g3b2', RGB, 8, (0xE0, 0x1C, 0x3, 0), [(i * 11) % 256 for i in range(n)]),
        ('a4r4g4b4-alpha-flag-no-alpha-mask', A, 16, (0xF00, 0xF0, 0xF, 0), words),
        ('rg-zero-blue-32', RGB, 32, (0xFF0000, 0xFF00, 0, 0), [i * 0x010203 + 0x40000000 for i in range(n)]),
        ('zero-masks-24', RGB, 24, (0, 0, 0, 0), [i * 0x030201 for i in range(n)]),
        ('g-b-10-10-alpha-12', A, 32, (0, 0x3FF, 0xFFC00, 0xFFF00000), [i * 0x1234567 % 2**32 for i in range(n)])):
    data, expected = masked(values, bits, m, flags & 1 and m[3])
    dds(name, w, h, flags, bytes(4), bits, m, data, expected)
dds('srgb', w, h, 4, b'DX10', 0, (0, 0, 0, 0), rgba, rgba, 29)
bgra = [rgba[i - i % 4 + (2 - i % 4 if i % 4 < 3 else 3)] for i in range(len(rgba))]
dds('bgra-srgb', w, h, 4, b'DX10', 0, (0, 0, 0, 0), bgra, rgba, 91)
)");
    // These must match the names the script writes; a case added there is checked only once it is
    // listed here.
    const char* names[] = {"l", "l-spread", "la", "la-spread", "x1r5g5b5", "r3g3b2", "a4r4g4b4-alpha-flag-no-alpha-mask",
                           "rg-zero-blue-32", "zero-masks-24", "g-b-10-10-alpha-12", "srgb", "bgra-srgb"};
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        const std::string path = folder / (std::string(name) + ".dds");
        auto pixmap = LoadPixmap(WString(path), LOAD_QUIET);
        // Everything is brought to RGBA8, so one comparison serves all the formats. A null result
        // means either a failed load or a failed conversion, which the message below tells apart.
        auto rgba = pixmap ? pixmap->Convert(37) : nullptr;
        if (!rgba)
        {
            ADD_FAILURE() << (pixmap ? "no RGBA8 of format " + std::to_string(pixmap->format) : std::string("not loaded"));
            continue;
        }
        const auto expected = FileBytes(folder / (std::string(name) + ".rgba"));
        const auto ours = BytesOf(rgba);
        EXPECT_EQ(ours.size(), expected.size());
        // Runs to the shorter length, since the size check above records a failure without
        // stopping.
        for (std::size_t i = 0; i < std::min(ours.size(), expected.size()); ++i)
            if (ours[i] != expected[i])
            {
                ADD_FAILURE() << "pixel " << i / 4 << " channel " << i % 4 << " of format " << pixmap->format << ": "
                              << int(ours[i]) << " against " << int(expected[i]);
                // One report per file is enough; a wrong mask would otherwise fail at nearly every
                // pixel.
                break;
            }
        Rgba8 theirs;
        // This tests the script's expected bytes, not our pixels: where Pillow can read the file,
        // it must agree with them. A file that Pillow refuses is no failure.
        if (Pillow(path, theirs)) EXPECT_EQ(theirs.pixels, expected) << "Pillow";
    }
}

// JPEG 2000 files of one pixel's width (at a grid offset too), grey with alpha and colour with
// alpha (Pillow's), components on a coarser grid, and 9-bit grey with its top value
// (opj_compress's, against opj_decompress: Pillow 9.4 wraps 511 to black) decode with every
// pixel and channel they hold.
TEST_F(ImageFileOutside, Jpeg2000OfOnePixelsWidthWithAlphaAndOfNineBitsDecodesWhole)
{
    // Pillow saves JPEG 2000 without loss unless told otherwise, which is why the comparisons
    // below can ask for equality. In nine.pgm the top value of 511 makes each sample two bytes,
    // high byte first, and the first two pixels are forced to 511 and 0 so that both ends of the
    // range occur.
    RunPython(R"(
import sys, os
from PIL import Image
out = lambda name: os.path.join(sys.argv[1], name)
grey = Image.new('L', (1, 9)); grey.putdata([i * 28 for i in range(9)]); grey.save(out('grey-1-wide.jp2'))
la = Image.new('LA', (5, 4)); la.putdata([(i * 12, 255 - i * 10) for i in range(20)]); la.save(out('grey-alpha.jp2'))
la.save(out('grey-alpha.j2k'))
rgba = Image.new('RGBA', (3, 5)); rgba.putdata([(i * 17, 255 - i * 9, i * 5, 40 + i * 13) for i in range(15)]); rgba.save(out('rgba.jp2'))
values = [(i * 37) % 512 for i in range(30)]; values[0] = 511; values[1] = 0
open(out('nine.pgm'), 'wb').write(b'P5\n6 5\n511\n' + b''.join(v.to_bytes(2, 'big') for v in values))
)");
    for (const char* name : {"grey-1-wide.jp2", "grey-alpha.jp2", "grey-alpha.j2k", "rgba.jp2"}) ExpectAsPillow(folder / name, 0);

    {
        const Rgba8 ours = Decode(folder / "grey-1-wide.jp2");
        EXPECT_EQ(ours.width, 1);
        EXPECT_EQ(ours.height, 9);
    }
    // The skip leaves the test here, after the checks that need Pillow alone, so those have run
    // even without OpenJPEG's tools.
    if (std::system("which opj_compress opj_decompress >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "OpenJPEG's tools are missing (Scripts/setup installs libopenjp2-tools)";
    // One pixel's width at an image offset of 5: the grid is 6 wide, the image 1.
    std::ofstream(folder / "grey-1-wide.pgm", std::ios::binary) << "P5\n1 9\n255\n" << std::string("\x00\x1c\x38\x54\x70\x8c\xa8\xc4\xe0", 9);
    // `-n 1` asks for a single resolution, so a one-pixel width is not split further, and `-d 5,0`
    // sets the image's offset on the grid. A reader that took the grid's extent for the width
    // would return 6 instead of 1.
    ASSERT_EQ(std::system(("opj_compress -n 1 -d 5,0 -i '" + folder / "grey-1-wide.pgm" + "' -o '" + folder / "offset.jp2" + "' >/dev/null 2>&1").c_str()), 0);
    ExpectAsPillow(folder / "offset.jp2", 0);
    // Every component on a grid of twice the image's spacing (ImageMagick's sampling factor):
    // the image is the components' size, as opj_decompress writes it (Pillow reads the grid's
    // size with garbage, ImageMagick half the components').
    if (!Magick().empty())
    {
        Make(picture + " -sampling-factor 2x2", folder / "sampled.jp2");
        ASSERT_EQ(std::system(("opj_decompress -i '" + folder / "sampled.jp2" + "' -o '" + folder / "sampled.ppm" + "' >/dev/null 2>&1").c_str()), 0);
        const auto ppm = FileBytes(folder / "sampled.ppm");
        // "P6", opj_decompress's comment line, then the sides and the top value.
        std::istringstream header(std::string(ppm.begin(), ppm.begin() + std::ptrdiff_t(std::min<std::size_t>(ppm.size(), 64))));
        std::string magic, comment;
        int w = 0, h = 0, top = 0;
        // The newline after the magic has to be skipped first, or peek would see it instead of the
        // '#' that opens a comment line.
        header >> magic >> std::ws;
        if (header.peek() == '#') std::getline(header, comment);
        header >> w >> h >> top;
        const Rgba8 ours = Decode(folder / "sampled.jp2");
        ASSERT_EQ(ours.width, w);
        ASSERT_EQ(ours.height, h);
        // A top value above 255 means two bytes a sample in a PPM.
        const std::size_t samples = std::size_t(w) * std::size_t(h) * 3, wide = top > 255 ? 2 : 1;
        ASSERT_EQ(magic, "P6");
        ASSERT_GE(ppm.size(), samples * wide);
        // Counted back from the end of the file, because the length of the header depends on the
        // comment line.
        const std::size_t start = ppm.size() - samples * wide;
        int worst = 0;
        for (std::size_t i = 0; i < samples; ++i)
        {
            const unsigned v = wide == 2 ? unsigned(ppm[start + 2 * i]) << 8 | ppm[start + 2 * i + 1] : ppm[start + i];
            // Scales to 8 bits with rounding to the nearest: with a top value of 255 each sample
            // stays as it is, and 512 of 1023 gives 128.
            const int theirs = int((v * 255 + unsigned(top) / 2) / unsigned(top));
            // The PPM has three samples a pixel and ours four bytes: sample 7 is pixel 2, channel
            // 1, thus byte 9. Our alpha is never looked at.
            worst = std::max(worst, std::abs(theirs - int(ours.pixels[i / 3 * 4 + i % 3])));
        }
        EXPECT_LE(worst, 1);
    }
    const std::string nine = folder / "nine.j2k", back = folder / "nine-back.pgm";
    ASSERT_EQ(std::system(("opj_compress -n 2 -i '" + folder / "nine.pgm" + "' -o '" + nine + "' >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system(("opj_decompress -i '" + nine + "' -o '" + back + "' >/dev/null 2>&1").c_str()), 0);
    DecodedImage image;
    const auto bytes = FileBytes(nine);
    // Decoded here rather than through Decode, which keeps only the high byte and would hide an
    // error in the lower bits.
    ASSERT_TRUE(Codecs::DecodeImageFile({bytes.data(), bytes.size()}, image));
    ASSERT_EQ(image.format, 70);
    const auto pgm = FileBytes(back);
    ASSERT_GE(pgm.size(), 60u);
    // Thirty samples of two bytes, taken from the end so that the header may have any length.
    const std::size_t start = pgm.size() - 60;
    for (int i = 0; i < 30; ++i)
    {
        const unsigned theirs = unsigned(pgm[start + 2 * std::size_t(i)]) << 8 | pgm[start + 2 * std::size_t(i) + 1];
        std::uint16_t v;
        std::memcpy(&v, image.pixels->Data() + 2 * i, 2);
        // The nearest 16-bit value, 255 being half of 511 rounded down: 511 becomes 65535 and 37
        // becomes 4745. `theirs` was put together high byte first, while `v` is in the machine's
        // own order.
        EXPECT_EQ(v, (theirs * 65535 + 255) / 511) << "pixel " << i;
    }
}

// A JPEG followed by a second image (a gain map, as phones write them, or a thumbnail) reads
// as its first image, as djpeg reads it.
TEST_F(ImageFileOutside, JpegFollowedByASecondImageReadsTheFirst)
{
    // The second image is appended right behind the first one's end. At 6x4 against 24x16 it
    // cannot pass for the first. The progressive file has several scans of its own, so the reader
    // must go on after the first scan and still stop where the first image ends.
    RunPython(R"(
import sys, os
from PIL import Image
out = lambda name: os.path.join(sys.argv[1], name)
first = Image.new('RGB', (24, 16))
first.putdata([(x * 10, y * 15, 200 - x * 5) for y in range(16) for x in range(24)])
first.save(out('first.jpg'), quality=92)
Image.new('L', (6, 4), 77).save(out('map.jpg'))
progressive = first.save(out('progressive.jpg'), quality=92, progressive=True)
both = open(out('first.jpg'), 'rb').read() + open(out('map.jpg'), 'rb').read()
open(out('gain-map.jpg'), 'wb').write(both)
open(out('progressive-gain-map.jpg'), 'wb').write(open(out('progressive.jpg'), 'rb').read() + open(out('map.jpg'), 'rb').read())
)");
    for (const char* name : {"gain-map.jpg", "progressive-gain-map.jpg"})
    {
        SCOPED_TRACE(name);
        Rgba8 theirs;
        ASSERT_TRUE(Djpeg(folder / name, theirs));
        ExpectNear(Decode(folder / name), theirs, 0);
    }
}
