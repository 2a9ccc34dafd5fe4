// The TIFF reader: files of every kind ImageMagick, Pillow and libtiff's tools write, against
// Pillow's decoding (ImageMagick's where Pillow reads no such file), turned by their
// orientation; integer images keep their values; truncated and forged files fail with a reason.
#include <cstdlib>

#include "Graphics/Codecs/ImageFileDirect.h"
#include "Graphics/ImageFileOutsideSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;
using Codecs::DecodedImage;
using Codecs::DirectResult;

namespace
{
    // True only for DirectResult::Decoded, so any other result counts as a failure, and the caller
    // finds the cause in the reason.
    bool Decode(const std::vector<std::uint8_t>& file, DecodedImage& image, std::string& reason)
    {
        return Codecs::DecodeTiffDirect({file.data(), file.size()}, image, reason) == DirectResult::Decoded;
    }

    // Success is an exit status of 0. The redirection binds to the last command of the string, so
    // in a step like "tiffcp ... && mv ..." only the output of mv is silenced.
    bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

    // Neither side is a multiple of 16: 37 is two 16-wide tiles and 5 pixels, 23 is one tile and
    // 7, so tiled files have part-filled tiles at the right and bottom. At 1 bit, a row takes 5
    // bytes with 3 bits unused. As the sides differ, a quarter turn that does not swap width and
    // height shows up.
    const std::string Source = "-size 37x23 'gradient:#ff8000-#2040c0' -fill '#20e0a0' -draw 'rectangle 5,3 20,12' -alpha off";
    // Alpha grows from 0.1 in the left column to 0.1 + 0.9 * 36/37, about 0.98, in the right one.
    // It never reaches 0, so colour multiplied by alpha can still be divided back.
    const std::string Alpha = " -alpha set -channel A -fx '0.1+0.9*i/w' +channel";

    enum Reference
    {
        ByPillow, ByMagick
    };

    struct Kind
    {
        // More than a label: the test searches it for "2 to 5" and "2 to 8" to choose the
        // orientation steps, so rewording those rows changes what gets decoded.
        const char* name;
        std::string magick;     // ImageMagick's arguments after the source image
        int format;             // the format we give
        Reference reference = ByPillow;
        // Only the 12-bit row needs it: 4095 is 2^12 - 1, its largest sample. It is passed on to
        // the Pillow reference alone.
        std::string top = "";   // the value Pillow's deep grey scales from
        // Each "%" becomes the path in single quotes. That serves both as a shell word, where
        // "%.t" turns into 'path'.t, and as a Python string literal inside the double-quoted -c
        // script. When empty, no command runs.
        std::string then = "";  // a command on the file ("%" is its path)
    };

    std::vector<Kind> Kinds()
    {
        // ImageMagick writes floats only compressed (its uncompressed float files set a tag libtiff refuses).
        const std::string floats = " -define quantum:format=floating-point -compress zip";
        // A row that stops after the format compares with Pillow and decodes the file just as
        // ImageMagick wrote it. The tiffcp steps write a second file and move it over the first,
        // while tiffset changes the tag in place.
        return {
            {"RGB 8", " -depth 8", 44},
            {"RGBA 8, unassociated alpha", Alpha + " -depth 8 -define tiff:alpha=unassociated", 44},
            {"RGBA 8, associated alpha", Alpha + " -depth 8 -define tiff:alpha=associated", 44},
            // Pillow undoes associated alpha after cutting 16 bits to 8, levels off where alpha is low.
            {"RGBA 16, associated alpha", Alpha + " -depth 16 -define tiff:alpha=associated", 91, ByMagick},
            {"grey 8", " -colorspace Gray -depth 8", 44},
            {"grey 16", " -colorspace Gray -depth 16", 70},
            {"grey 12", " -colorspace Gray -depth 12", 70, ByPillow, "4095"},
            {"grey 2", " -colorspace Gray -depth 2", 44},
            {"grey 1", " -monochrome -depth 1", 44},
            {"palette", " -type Palette -colors 40", 44},
            {"CMYK 8", " -colorspace CMYK -depth 8", 44},
            {"CMYK 16", " -colorspace CMYK -depth 16", 91},
            {"Lab 8", " -colorspace Lab -depth 8", 44},
            {"RGB 16", " -depth 16", 91},
            {"grey float", " -colorspace Gray" + floats + " -depth 32", 100},
            {"RGB float", floats + " -depth 32", 106, ByMagick},
            {"RGBA float", Alpha + floats + " -depth 32", 109, ByMagick},
            {"RGB half", floats + " -depth 16", 106, ByMagick},
            {"RGB 8, LZW, tiles", " -depth 8", 44, ByPillow, "", "tiffcp -c lzw -t -w 16 -l 16 % %.t && mv %.t %"},
            {"RGBA 16, Deflate, separate planes", Alpha + " -depth 16 -compress zip -interlace plane", 91},
            {"RGBA 8, separate planes", Alpha + " -depth 8", 44, ByPillow, "", "tiffcp -p separate % %.t && mv %.t %"},
            {"RGB 8, JPEG (YCbCr)", " -depth 8 -compress JPEG -quality 95", 44},
            {"RGB 8, orientation 6", " -depth 8", 44, ByPillow, "", "tiffset -s 274 6 %"},
            {"RGB 8, orientation 8", " -depth 8", 44, ByPillow, "", "tiffset -s 274 8 %"},
            {"grey 16, orientation 6", " -colorspace Gray -depth 16", 70, ByPillow, "", "tiffset -s 274 6 %"},
            {"palette, orientation 8", " -type Palette -colors 40", 44, ByPillow, "", "tiffset -s 274 8 %"},
            {"RGB 8, orientations 2 to 5 and 7", " -depth 8", 44, ByPillow, "", ""},
            {"grey 1, G4, orientations 2 to 8", " -monochrome -depth 1 -compress Group4", 44, ByPillow, "", ""},
            // Pillow (9.4) shows 16-bit min-is-white grey as if it were min-is-black.
            {"grey 16, min-is-white", " -colorspace Gray -depth 16", 70, ByMagick, "", "tiffset -s 262 0 %"},
            {"grey 16, fill order 2", " -colorspace Gray -depth 16", 70, ByPillow, "", "tiffset -s 266 2 %"},
            {"RGBA 16, associated alpha, separate planes", Alpha + " -depth 16 -define tiff:alpha=associated -interlace plane", 91, ByMagick},
            // Pillow's own L*a*b* files, through littlecms.
            {"Lab 8 by Pillow", " -depth 8", 44, ByPillow, "",
             "/usr/bin/python3 -c \"from PIL import Image, ImageCms; im = Image.open(%).convert('RGB'); "
             "t = ImageCms.buildTransform(ImageCms.createProfile('sRGB'), ImageCms.createProfile('LAB'), 'RGB', 'LAB'); "
             "ImageCms.applyTransform(im, t).save(%)\""},
            {"RGBA 16, associated alpha, tiles of separate planes",
             Alpha + " -depth 16 -define tiff:alpha=associated -interlace plane -define tiff:tile-geometry=16x16", 91, ByMagick},
        };
    }
}

// Writes each kind with ImageMagick, applies its steps one by one, and after each step decodes the
// file and compares the result with the reference decoder reading the same file. An ASSERT that
// fails ends the whole test, so later kinds are then not tried.
TEST(ImageFileTiff, EveryKindDecodesAsPillowOrImageMagickDoes)
{
    if (Magick().empty() || PillowPython().empty() || !Shell("which tiffcp tiffset"))
        GTEST_SKIP() << "ImageMagick, Pillow or libtiff's tools are missing";
    ScratchFolder folder;
    for (const auto& k : Kinds())
    {
        SCOPED_TRACE(k.name);
        const std::string path = folder / "kind.tif";
        ASSERT_TRUE(MakeImage(Source + k.magick, path)) << k.magick;
        // One step by default, which may be empty: the loop below still runs once and checks the
        // unchanged file.
        std::vector<std::string> steps = {k.then};
        // These replace the empty step, so the untouched file is not decoded in this row. Each
        // command sets tag 274 to a value of its own, so the steps do not add up. Orientations 6
        // and 8 have their own rows.
        if (std::string(k.name).find("2 to 5") != std::string::npos)
            steps = {"tiffset -s 274 2 %", "tiffset -s 274 3 %", "tiffset -s 274 4 %", "tiffset -s 274 5 %", "tiffset -s 274 7 %"};
        // Added after the empty step, so this row makes eight passes: the file as written, then
        // orientations 2 to 8.
        if (std::string(k.name).find("2 to 8") != std::string::npos)
            for (int o = 2; o <= 8; ++o) steps.push_back("tiffset -s 274 " + std::to_string(o) + " %");
        for (const auto& step : steps)
        {
            SCOPED_TRACE(step);
            if (!step.empty())
            {
                std::string command = step;
                // The search starts again from the front after each replacement and ends when no
                // "%" is left, so the path itself must not contain one.
                for (std::size_t at; (at = command.find('%')) != std::string::npos;) command.replace(at, 1, "'" + path + "'");
                ASSERT_TRUE(Shell(command)) << command;
            }
            const auto file = FileBytes(path);
            DecodedImage image;
            std::string reason;
            ASSERT_TRUE(Decode(file, image, reason)) << reason;
            EXPECT_EQ(image.format, k.format);
            // Both sides are brought to 8-bit RGBA first, so deep and float kinds are compared at
            // 8 bits; their stored format is checked by the line above.
            const Rgba8 ours = OursRgba8(image);
            const Rgba8 theirs = k.reference == ByPillow ? PillowRgba8(path, k.top) : MagickRgba8(path, image.width, image.height);
            // A reference that could not read the file would otherwise look like a decoding
            // difference of ours.
            ASSERT_GT(theirs.width, 0) << "the reference does not read it";
            EXPECT_EQ(Differs(ours, theirs), "");
            // The loader reaches the same reader.
            DecodedImage loaded;
            // Goes through the general entry point, which has to recognise the bytes as TIFF by
            // itself. Only the format is compared, since the pixels were checked above.
            ASSERT_TRUE(Codecs::DecodeImageFile({file.data(), file.size()}, loaded));
            EXPECT_EQ(loaded.format, image.format);
        }
    }
}

TEST(ImageFileTiff, IntegerImagesKeepTheirValues)
{
    if (PillowPython().empty()) GTEST_SKIP() << "Pillow is missing";
    ScratchFolder folder;
    // Pillow writes 32-bit signed integers; libtiff's tools turn them into unsigned ones.
    const std::string path = folder / "int.tif";
    // The values run from -700000 to 699874 and change sign between v = 7 (-63) and v = 8 (99928),
    // so a reader that drops the sign or scales the samples is caught.
    const std::string command = PillowPython() + " -c \"from PIL import Image; im = Image.new('I', (5, 3)); im.putdata([v * 99991 - 700000 for v in range(15)]); im.save('" + path + "')\"";
    // Called directly instead of through Shell, so Python's own error text stays visible when this
    // fails.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto file = FileBytes(path);
    DecodedImage image;
    std::string reason;
    ASSERT_TRUE(Decode(file, image, reason)) << reason;
    ASSERT_EQ(image.format, 99);
    ASSERT_EQ(image.width, 5);
    for (int v = 0; v < 15; ++v)
    {
        std::int32_t value;
        // Copied out byte by byte, as the buffer promises no alignment for an int32. The offset 4
        // * v counts across rows, so the three rows of five must follow each other without
        // padding.
        std::memcpy(&value, image.pixels->Data() + 4 * v, 4);
        EXPECT_EQ(value, v * 99991 - 700000);
    }
    // The signed half has already been checked, so the test ends as passed, not skipped.
    if (Magick().empty()) return;
    const std::string unsigned32 = folder / "uint.tif";
    ASSERT_TRUE(MakeImage("-size 4x1 xc:gray50 -colorspace Gray -depth 32", unsigned32));
    ASSERT_TRUE(Decode(FileBytes(unsigned32), image, reason)) << reason;
    ASSERT_EQ(image.format, 98);
    std::uint32_t value;
    std::memcpy(&value, image.pixels->Data(), 4);
    // 4294967295 is 2^32 - 1, the full range of the sample. The tolerance leaves room for how
    // gray50 is rounded.
    EXPECT_NEAR(double(value) / 4294967295.0, 0.5, 0.01);
}

namespace
{
    // A baseline TIFF: 8-bit RGB, one strip, with its tags changed or added.
    std::vector<std::uint8_t> Tiff(std::vector<std::array<std::uint32_t, 3>> changes, int width = 4, int height = 3)
    {
        // The 0 given for tag 273 is a placeholder that the writing loop replaces with the real
        // offset of the pixels.
        std::vector<std::array<std::uint32_t, 3>> tags = {// tag, type (3 short, 4 long), value
                                                          {256, 4, std::uint32_t(width)}, {257, 4, std::uint32_t(height)}, {258, 3, 8},
                                                          {259, 3, 1}, {262, 3, 2}, {273, 4, 0}, {277, 3, 3}, {278, 4, std::uint32_t(height)},
                                                          {279, 4, std::uint32_t(width * height * 3)}};
        for (const auto& c : changes)
        {
            // Matched by tag number alone, so a change replaces type and value together; a tag not
            // in the list is added.
            auto at = std::find_if(tags.begin(), tags.end(), [&](const auto& t) { return t[0] == c[0]; });
            if (at != tags.end()) *at = c;
            else tags.push_back(c);
        }
        // TIFF wants directory entries in ascending tag order. Arrays compare by their first
        // element first, which is the tag.
        std::sort(tags.begin(), tags.end());
        std::vector<std::uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
        auto put16 = [&](std::uint32_t v) { f.push_back(std::uint8_t(v)), f.push_back(std::uint8_t(v >> 8)); };
        auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
        // Header, entry count, 12 bytes per entry and the link to the next directory. With the
        // nine default tags that is 8 + 2 + 108 + 4 = 122, and the 4 x 3 image adds 36 bytes for a
        // file of 158.
        const std::uint32_t data = std::uint32_t(8 + 2 + 12 * tags.size() + 4);
        put16(std::uint32_t(tags.size()));
        for (const auto& t : tags)
        {
            put16(t[0]), put16(t[1]), put32(1);
            // Only a 0 is replaced, so the forged strip offset of 100000 is written as given.
            const std::uint32_t v = t[0] == 273 && t[2] == 0 ? data : t[2];
            // A short fills the first two bytes of the four-byte value field; the other two are
            // padding.
            if (t[1] == 3) put16(v), put16(0);
            else put32(v);
        }
        put32(0);
        // The amount of data follows the width and height arguments, not the changed tags, so a
        // forged size does not bring matching pixels with it.
        for (int i = 0; i < width * height * 3; ++i) f.push_back(std::uint8_t(i * 7));
        return f;
    }
}

TEST(ImageFileTiff, TruncatedAndForgedFilesFailWithAReason)
{
    DecodedImage image;
    std::string reason;
    const auto good = Tiff({});
    // The unchanged file has to decode, or the failures below would prove nothing about the cuts
    // and changes.
    ASSERT_TRUE(Decode(good, image, reason)) << reason;
    // The first pixel is stored as 0, 7, 14. Without the swap to B, G, R, byte 2 would be 14.
    EXPECT_EQ(image.pixels->Data()[2], 0); // red of the first pixel, as B, G, R, A
    // Runs from an empty file to one lacking only its last pixel byte, so a complete directory
    // with a short strip must fail as well.
    for (std::size_t cut = 0; cut < good.size(); ++cut)
    {
        std::vector<std::uint8_t> part(good.begin(), good.begin() + std::ptrdiff_t(cut));
        // Cleared so that the reason of the previous cut cannot pass for this one's.
        reason.clear();
        EXPECT_FALSE(Decode(part, image, reason)) << "cut at " << cut;
        EXPECT_FALSE(reason.empty()) << "cut at " << cut;
    }
    struct Forged
    {
        const char* name;
        std::vector<std::array<std::uint32_t, 3>> changes;
        const char* reason; // the start of it
    } forged[] = {
        {"sides past the pixel limit", {{256, 4, 100000}, {257, 4, 100000}}, "TIFF image too large"},
        {"no width", {{256, 4, 0}}, "TIFF"},
        {"64-bit integers", {{258, 3, 64}}, "unsupported TIFF integer of 64 bits"},
        {"40 samples", {{277, 3, 40}}, "unsupported TIFF with 40 samples"},
        {"an unknown compression", {{259, 3, 12345}}, "unsupported TIFF compression 12345"},
        {"24-bit floats", {{258, 3, 24}, {339, 3, 3}}, "unsupported TIFF float of 24 bits"},
        {"complex samples", {{339, 3, 6}}, "unsupported TIFF sample format 6"},
        {"a strip past the end", {{273, 4, 100000}}, "TIFF"},
        {"LZW data that does not decode", {{259, 3, 5}}, "TIFF"},
        {"LogLuv", {{262, 3, 32844}}, "unsupported TIFF"},
    };
    for (const auto& f : forged)
    {
        SCOPED_TRACE(f.name);
        reason.clear();
        EXPECT_FALSE(Decode(Tiff(f.changes), image, reason));
        // Searching backwards from position 0 can match only there, so this tests for a prefix.
        // Rows that give just "TIFF" leave the rest of the wording open.
        EXPECT_EQ(reason.rfind(f.reason, 0), 0u) << reason;
    }
}
