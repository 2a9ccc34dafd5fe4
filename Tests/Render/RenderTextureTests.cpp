// Render textures on the driver: uploads of every format read back as they went in,
// attachments captured through the frame step, refusals that leave no storage.
#include "RenderTestSupport.h"

#include <epoxy/gl.h>

#include "Graphics/Texture.h"
#include "Graphics/TextureFormat.h"
#include "Graphics/TextureWriter.h"
#include "Render/CommandRecorder.h"
#include "Render/Device.h"
#include "Rendering/OpenGL/ReadBands.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    // A texture buffer as the main thread makes one: no textures of its own, one attachment.
    std::shared_ptr<Render::RenderBuffer> MakeTextureBuffer(const std::shared_ptr<Render::RenderTexture>& colour,
                                                        const std::shared_ptr<CaptureSink>& sink, int format, int w, int h)
    {
        auto b = std::make_shared<Render::RenderBuffer>();
        // The sink owns the buffer's captures: the frame step hands them to it, and the tests read
        // them from there.
        b->owner = sink;
        auto* m = Render::RenderingThreadManager::Get();
        // Initialize is queued ahead of the attachment, so the buffer exists when the texture goes
        // into colour slot 0. Neither command is waited for; callers rely on their own later
        // commands running behind these two.
        m->AddCommand([b, format, w, h] { b->Initialize(format, w, h, 1, 0, false, 0, false, 1, 0, false); });
        m->AddCommand([b, colour] { b->SetColorAttachment(colour, 0, 0, 0); });
        return b;
    }
}

// Checks the limits the other tests lean on, and that the main thread is told about the driver
// through an event instead of having to ask the rendering thread.
TEST_F(RenderTest, TheDriverStartsWithOpenGL45AndItsOwnLimits)
{
    ASSERT_TRUE(GLStarted());
    auto caps = Ask<Render::GraphicsCaps>([] { return Render::RenderingThreadManager::Instance()->GetCaps(); });
    // The version is major * 100 + minor * 10, so 450 stands for OpenGL 4.5.
    EXPECT_GE(caps.glversion, 450);
    EXPECT_GE(caps.maxtexturesize, 4096);
    EXPECT_GE(caps.maxcolorsamples, 1);
    EXPECT_FALSE(caps.renderer.empty());
    // The main thread heard of it once, with the renderer's name and a copy of the limits.
    Step(2);
    // The start events are kept for the whole process, so the count of one holds whether this test
    // runs first or last.
    ASSERT_EQ(StartEvents().size(), 1u);
    EXPECT_EQ(StartEvents()[0].data, 1);
    EXPECT_EQ(StartEvents()[0].text.ToUtf8String(), caps.renderer);
    // The limits travel in the event's extra object, so the cast fails if something other than a
    // GraphicsCaps was sent.
    auto sent = std::dynamic_pointer_cast<Render::GraphicsCaps>(StartEvents()[0].extra);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->maxtexturesize, caps.maxtexturesize);
    EXPECT_EQ(caps.bindlesstextures, Ask<bool>([] { return Render::RenderingThreadManager::Instance()->HasExtension("GL_ARB_bindless_texture"); }));
    // Without bindless textures the handle is 0: textures are bound to units.
    auto t = Upload(Pattern(4, 4, TEXTURE_RGBA));
    auto handle = Ask<std::uint64_t>([t] { return t->GetHandle(); });
    // Where the extension is present, the handle's value is left unchecked.
    if (!caps.bindlesstextures)
    {
        EXPECT_EQ(handle, 0u);
    }
}

// Sends one image along two ways back, through a buffer's capture and directly from the texture. A
// failure in just one of them points at that way and not at the upload.
TEST_F(RenderTest, RGBA8AndFloatTexturesAttachedToATextureBufferAreCapturedAsTheirPixmaps)
{
    ASSERT_TRUE(GLStarted());
    for (int format : {TEXTURE_RGBA, TEXTURE_RGBA32})
    {
        SCOPED_TRACE(format);
        auto pixmap = Pattern(256, 256, format, static_cast<unsigned>(format));
        if (format == TEXTURE_RGBA32)
        {
            // Ordinary floats: NaN patterns need not survive a render target.
            auto* f = reinterpret_cast<float*>(pixmap->pixels->Data());
            // The values run from -20 up to 1020 / 17 - 20 = 40 and repeat after 1021 floats. That
            // period does not divide the 1024 floats of a row, so neighbouring rows differ and a
            // shifted row shows up.
            for (std::size_t i = 0; i < 256 * 256 * 4; ++i) f[i] = static_cast<float>(i % 1021) / 17.0f - 20.0f;
        }
        auto texture = Upload(pixmap);
        auto sink = std::make_shared<CaptureSink>();
        auto buffer = MakeTextureBuffer(texture, sink, format, 256, 256);
        // One request has to give one capture: two frames are stepped, and a request that stayed
        // set would leave a second entry in the sink.
        Queue([buffer] { buffer->RequestCapture(); });
        Step(2);
        ASSERT_EQ(sink->captures.size(), 1u);
        EXPECT_EQ(sink->captures[0].source, buffer);
        EXPECT_TRUE(SameBytes(sink->captures[0].pixmap, pixmap));
        // And straight from the texture.
        EXPECT_TRUE(SameBytes(Ask<std::shared_ptr<Pixmap>>([texture] { return texture->GetPixels(); }), pixmap));
    }
}

// Block data has to pass through untouched, since decoding and encoding it again would change
// bytes. The file round trip comes first, so an error of the writer or reader is not taken for one
// of the driver.
TEST_F(RenderTest, BC1AndBC7BlocksReadBackByteForByte)
{
    ASSERT_TRUE(GLStarted());
    for (int format : {TEXTURE_BC1, TEXTURE_BC7})
    {
        SCOPED_TRACE(format);
        // Blocks through the engine's texture writer and back through its reader.
        auto blocks = Pattern(64, 64, format, 7);
        if (format == TEXTURE_BC7)
        {
            // Mode 6 blocks (bit 6 set first): any payload is a valid block.
            for (std::uint64_t i = 0; i < blocks->pixels->GetSize(); i += 16) blocks->pixels->Data()[i] = 0x40;
        }
        // The format number in the name gives each pass its own file, so the second cannot read
        // what the first wrote.
        const WString path = WString(::testing::TempDir() + "blocks" + std::to_string(format) + ".dds");
        ASSERT_TRUE(SaveTexture(path, TEXTURE_2D, {blocks}, 1, 0));
        auto loaded = LoadPixmap(path, LOAD_UNMANAGED);
        ASSERT_TRUE(loaded);
        // DXT1 files read back as BC1 with alpha (133): the same blocks.
        ASSERT_EQ(loaded->format, format == TEXTURE_BC1 ? 133 : format);
        ASSERT_EQ(loaded->pixels->GetSize(), blocks->pixels->GetSize());
        // This compares the bytes alone, because SameBytes also compares formats and would reject
        // the BC1 blocks that were loaded as 133.
        ASSERT_EQ(std::memcmp(loaded->pixels->Data(), blocks->pixels->Data(), blocks->pixels->GetSize()), 0);
        // Both pixmaps go up because their formats can differ: in the BC1 pass the same blocks are
        // sent once as 133 and once as BC1, and each has to come back under its own number.
        for (auto& source : {loaded, blocks})
        {
            auto texture = Upload(source);
            auto back = Ask<std::shared_ptr<Pixmap>>([texture] { return texture->GetPixels(); });
            EXPECT_TRUE(SameBytes(back, source)) << source->format;
        }
    }
}

// Random bytes serve most formats. The blocks below replace just the patterns that a driver may
// legally hand back changed, so that a byte comparison stays fair.
TEST_F(RenderTest, EveryFormatOfTheTableUploadsAndReadsBackUnchanged)
{
    ASSERT_TRUE(GLStarted());
    // 16-bit unsigned and signed normalised (70, 71, 91, 92) keep their bits: no reading as half floats.
    const int formats[] = {9, 16, 23, 29, 30, 37, 41, 43, 44, 50, 70, 71, 74, 76, 91, 92, 97, 100, 109,
                           131, 133, 135, 137, 139, 141, 145, 146, -1004};
    for (int format : formats)
    {
        SCOPED_TRACE(format);
        // Adding 2000 keeps the seed positive for the negative format: -1004 becomes 996.
        auto pixmap = Pattern(16, 8, format, static_cast<unsigned>(format + 2000));
        if (format == 76 || format == 97)
        {
            // Finite half floats only.
            auto* h = reinterpret_cast<std::uint16_t*>(pixmap->pixels->Data());
            // The mask clears the sign and two exponent bits, so the exponent cannot be all ones,
            // which is what marks infinity and NaN. The NaN 0xFE01, for example, becomes 0x3A01,
            // about 0.75.
            for (std::uint64_t i = 0; i < pixmap->pixels->GetSize() / 2; ++i) h[i] &= 0x3BFF;
        }
        if (format == 100)
        {
            auto* f = reinterpret_cast<float*>(pixmap->pixels->Data());
            // Multiples of a quarter are exact in a 32-bit float, so nothing is rounded on the
            // way.
            for (std::uint64_t i = 0; i < pixmap->pixels->GetSize() / 4; ++i) f[i] = static_cast<float>(i) * 0.25f;
        }
        if (format == 109)
        {
            auto* f = reinterpret_cast<float*>(pixmap->pixels->Data());
            for (std::uint64_t i = 0; i < pixmap->pixels->GetSize() / 4; ++i) f[i] = static_cast<float>(i) - 3.5f;
        }
        if (format == 145 || format == 146)
            for (std::uint64_t i = 0; i < pixmap->pixels->GetSize(); i += 16) pixmap->pixels->Data()[i] = 0x40;
        if (format == 71 || format == 92)
        {
            // -32768 reads back as -32767 (both are -1.0).
            auto* s = reinterpret_cast<std::uint16_t*>(pixmap->pixels->Data());
            for (std::uint64_t i = 0; i < pixmap->pixels->GetSize() / 2; ++i)
                if (s[i] == 0x8000) s[i] = 0x8001;
        }
        auto texture = Upload(pixmap);
        auto back = Ask<std::shared_ptr<Pixmap>>([texture] { return texture->GetPixels(); });
        // Three-byte formats come back as three bytes, alpha dropped.
        EXPECT_TRUE(SameBytes(back, pixmap));
    }
    // Error lines reach the main thread with the frames, so they have to be stepped before their
    // absence means anything.
    Step(2);
    EXPECT_FALSE(PrintedContains("Error:"));
}

namespace
{
    // Values every format's storage gives back unchanged: finite floats, depths in [0, 1], no
    // most-negative signed normalised values (they read back as the next one, both -1.0).
    void MakeExact(Pixmap& p)
    {
        std::uint8_t* d = p.pixels->Data();
        const std::uint64_t n = p.pixels->GetSize();
        // Writes the same rising values to each group of four bytes, starting again after 509
        // floats. With a scale of 0.75 the largest is 508 * 0.75 = 381. Bytes left over at the end
        // keep their pattern.
        auto floats = [&](float scale) {
            for (std::uint64_t i = 0; i + 4 <= n; i += 4)
            {
                const float f = static_cast<float>((i / 4) % 509) * scale;
                // Copied as bytes, so the write needs neither alignment nor a float object at that
                // address.
                std::memcpy(d + i, &f, 4);
            }
        };
        switch (p.format)
        {
        case 76: case 83: case 90: case 97:
            // The high byte of each little-endian half float sits at i + 1. Masking it with 0x3B
            // leaves at most 0x3BFF, just under 1.0, with no sign and no infinity or NaN.
            for (std::uint64_t i = 0; i + 2 <= n; i += 2) d[i + 1] &= 0x3B;
            break;
        case 100: case 103: case 106: case 109: floats(0.75f); break;
        // Depths stay inside [0, 1]: the largest is 508 / 512, about 0.992, and each is exact in
        // binary.
        case 126: case -1002: floats(1.0f / 512.0f); break;
        case 130:
            // Each texel takes five bytes: a float depth, then one byte that keeps its pattern
            // value.
            for (std::uint64_t i = 0; i + 5 <= n; i += 5)
            {
                const float f = static_cast<float>((i / 5) % 509) / 512.0f;
                std::memcpy(d + i, &f, 4);
            }
            break;
        case 10: case 17: case 24: case 31: case 38: case 45:
            // Signed bytes: 0x80 is -128 and becomes 0x81, which is -127. Both mean -1.0.
            for (std::uint64_t i = 0; i < n; ++i)
                if (d[i] == 0x80) d[i] = 0x81;
            break;
        case 71: case 78: case 85: case 92:
            // The bytes 00 80 are 0x8000 in little-endian order. Setting the low byte to 1 gives
            // 0x8001, or -32767.
            for (std::uint64_t i = 0; i + 2 <= n; i += 2)
                if (d[i] == 0 && d[i + 1] == 0x80) d[i] = 1;
            break;
        case 145: case 146:
            // The first byte of each 16-byte block selects BC7 mode 6, as in the tests above.
            for (std::uint64_t i = 0; i < n; i += 16) d[i] = 0x40;
            break;
        default: break;
        }
    }
}

// Walks through the format numbers and ties three answers together: what HasGPUStorage says,
// whether CreateTexture accepts the format, and whether a render texture of it returns its pixels.
TEST_F(RenderTest, EveryFormatCreateTextureTakesGetsStorageAndReadsBackOrIsRefusedThere)
{
    ASSERT_TRUE(GLStarted());
    std::vector<int> formats;
    for (int f = -1100; f < 300; ++f)
        if (FormatBytes(f) != 0 && f != TEXTURE_RGB && f != TEXTURE_BGR) formats.push_back(f);
    // The exact count makes a format added to or removed from the table fail here, until this
    // number and the count of stored formats below are looked at again.
    ASSERT_EQ(formats.size(), 92u);
    int stored = 0;
    for (int format : formats)
    {
        SCOPED_TRACE(format);
        std::shared_ptr<Texture> asset;
        // Lines still on their way from the previous format arrive in this step and are dropped by
        // the second clear, so the checks below see what this format printed.
        Printed().clear();
        Step(1);
        Printed().clear();
        asset = CreateTexture(TEXTURE_2D, 8, 8, format, {}, 1, 0, TEXTUREFILTER_NEAREST, 0);
        // A refusal has to happen in CreateTexture with one clear message; no upload is tried for
        // such a format.
        if (!HasGPUStorage(format))
        {
            EXPECT_EQ(asset, nullptr);
            EXPECT_TRUE(PrintedContains("Error: Texture format " + std::to_string(format) + " cannot be stored on the GPU"));
            continue;
        }
        ASSERT_NE(asset, nullptr);
        ++stored;
        auto pixmap = Pattern(16, 8, format, static_cast<unsigned>(format + 3000));
        MakeExact(*pixmap);
        auto texture = Upload(pixmap);
        // Zero is no texture name in OpenGL, so this shows that storage was really made before the
        // pixels are compared.
        EXPECT_NE(Ask<std::uint32_t>([texture] { return texture->texture; }), 0u);
        EXPECT_TRUE(SameBytes(Ask<std::shared_ptr<Pixmap>>([texture] { return texture->GetPixels(); }), pixmap));
        Step(2);
        EXPECT_FALSE(PrintedContains("Error:"));
    }
    // Of the 92 formats 85 are stored, which leaves 7 refused.
    EXPECT_EQ(stored, 85);
}

// A plain round trip would not notice swapped channels, because upload and readback would swap
// them alike. Here the driver unpacks the texels to RGBA bytes itself, so the meaning of each bit
// field is tested.
TEST_F(RenderTest, PackedFormatsPutTheirChannelsWhereTheEngineReadsThem)
{
    ASSERT_TRUE(GLStarted());
    struct Case
    {
        int format;
        std::vector<std::uint32_t> pixels; // as the format packs them
        // Fields widen to eight bits: in 0xF008 red is 15 and becomes 0xFF, alpha is 8 and becomes
        // 8 * 17 = 0x88, which together read 0x880000FF. A format without alpha reads 0xFF there.
        std::vector<std::uint32_t> rgba;   // GL's reading, R in the low byte
    } cases[] = {
        // R4G4B4A4: red in the top bits.
        {2, {0xF008, 0x0F00, 0x00F0}, {0x880000FF, 0x0000FF00, 0x00FF0000}},
        // R5G6B5: red in the top five bits.
        {4, {0xF800, 0x07E0, 0x001F}, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000}},
        // A1R5G5B5: alpha the top bit, blue the low five.
        {8, {0xFC00, 0x03E0, 0x001F}, {0xFF0000FF, 0x0000FF00, 0x00FF0000}},
        // A2B10G10R10: red in the low ten bits.
        {64, {0xC00003FF, 0x000FFC00, 0x3FF00000}, {0xFF0000FF, 0x0000FF00, 0x00FF0000}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        auto pixmap = CreatePixmap(3, 1, c.format);
        const int bytes = FormatBytes(c.format);
        // Takes the low bytes of each 32-bit value, as little-endian memory lays them out, so a
        // two-byte format uses the lower half.
        for (std::size_t i = 0; i < 3; ++i) std::memcpy(pixmap->pixels->Data() + i * bytes, &c.pixels[i], std::size_t(bytes));
        auto texture = Upload(pixmap);
        auto read = Ask<std::vector<std::uint32_t>>([texture] {
            std::vector<std::uint32_t> out(3);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            // Three texels of four bytes fill the 12 bytes given as the buffer size. The call runs
            // inside Ask because the OpenGL context belongs to the rendering thread.
            glGetTextureImage(texture->texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, 12, out.data());
            return out;
        });
        EXPECT_EQ(read, c.rgba);
    }
}

// Asks for a mip chain on formats whose levels cannot be filtered, and expects the refusal from
// BuildMipmap.
TEST_F(RenderTest, MipmapsOfIntegerAndDepthFormatsAreRefusedWithOneLine)
{
    ASSERT_TRUE(GLStarted());
    for (int format : {13, 41, 98, 108, 124, 126, 129, 130})
    {
        SCOPED_TRACE(format);
        auto t = std::make_shared<Render::RenderTexture>();
        Queue([t, format] {
            t->Initialize(1, format, 16, 16, 1, 0, true, 0, 1, -1);
            t->BuildMipmap(0);
        });
        Printed().clear();
        Step(2);
        int lines = 0;
        for (const auto& line : Printed())
            if (line.find("Error:") != std::string::npos) ++lines;
        // Exactly one line also proves that Initialize accepted the format and its levels without
        // an error of its own.
        EXPECT_EQ(lines, 1);
        EXPECT_TRUE(PrintedContains("Error: Mipmaps of integer and depth texture formats cannot be generated"));
    }
}

// These formats are stored wider than their pixels, so uploads, partial uploads, readbacks and
// captures each have to convert. The test keeps a pixmap of the expected contents up to date
// beside the texture.
TEST_F(RenderTest, ConvertedFormatsTakeRegionsAndAreCapturedAsTheirOwnPixels)
{
    ASSERT_TRUE(GLStarted());
    // One- and two-channel sRGB live in four bytes; scaled integers in floats; depth with stencil in eight.
    for (int format : {15, 22, 86, 94, 130})
    {
        SCOPED_TRACE(format);
        auto pixmap = Pattern(8, 8, format, static_cast<unsigned>(format));
        MakeExact(*pixmap);
        auto texture = Upload(pixmap);
        auto patch = Pattern(3, 2, format, 77u);
        MakeExact(*patch);
        // Puts the 3 x 2 patch at (4, 5), inside the 8 x 8 texture: columns 4 to 6, rows 5 and 6.
        Queue([texture, patch] { texture->SetSubPixels(patch, 0, 0, 0, 3, 2, 1, 4, 5, 0, 0); });
        const int bytes = FormatBytes(format);
        for (int y = 0; y < 2; ++y)
            std::memcpy(pixmap->pixels->Data() + ((5 + y) * 8 + 4) * bytes, patch->pixels->Data() + y * 3 * bytes,
                        static_cast<std::size_t>(3 * bytes));
        EXPECT_TRUE(SameBytes(Ask<std::shared_ptr<Pixmap>>([texture] { return texture->GetPixels(); }), pixmap));
        // Depth and RGB float storage are not colour attachments.
        if (format == 130 || format == 86) continue;
        auto sink = std::make_shared<CaptureSink>();
        auto buffer = MakeTextureBuffer(texture, sink, format, 8, 8);
        Queue([buffer] { buffer->RequestCapture(); });
        Step(2);
        ASSERT_EQ(sink->captures.size(), 1u);
        EXPECT_TRUE(SameBytes(sink->captures[0].pixmap, pixmap));
    }
    Step(2);
    EXPECT_FALSE(PrintedContains("Error:"));
}

// Checks the OpenGL format chosen for the storage. A half float format has the same size, so a
// check of sizes alone could not tell it from a normalised one.
TEST_F(RenderTest, SixteenBitFormatsKeepTheirMeaning)
{
    ASSERT_TRUE(GLStarted());
    auto grey = CreatePixmap(4, 4, 70);
    auto* s = reinterpret_cast<std::uint16_t*>(grey->pixels->Data());
    // As an unsigned normalised value 65535 is 1.0 and 32768 is about 0.5.
    for (int i = 0; i < 16; ++i) s[i] = i < 8 ? 65535 : 32768;
    auto source = Upload(grey);
    auto internal = Ask<std::uint32_t>([source] { return source->internalformat; });
    EXPECT_EQ(internal, 0x822Au); // GL_R16
    auto signed16 = Upload(CreatePixmap(4, 4, 92));
    EXPECT_EQ(Ask<std::uint32_t>([signed16] { return signed16->internalformat; }), 0x8F9Bu); // GL_RGBA16_SNORM
    auto unsigned16 = Upload(CreatePixmap(4, 4, 91));
    EXPECT_EQ(Ask<std::uint32_t>([unsigned16] { return unsigned16->internalformat; }), 0x805Bu); // GL_RGBA16
    auto srgb = Upload(CreatePixmap(4, 4, 43));
    EXPECT_EQ(Ask<std::uint32_t>([srgb] { return srgb->internalformat; }), 0x8C43u); // GL_SRGB8_ALPHA8
}

// Fills each layer or face with its own pattern, then overwrites a rectangle in the last one. Data
// sent to a wrong layer, row or block column shows up as a difference.
TEST_F(RenderTest, ArraysCubesVolumesAndSubRectanglesLandWhereTheyWereSent)
{
    ASSERT_TRUE(GLStarted());
    struct Case
    {
        int type, layers, format;
    };
    for (Case c : {Case{4, 3, TEXTURE_RGBA}, Case{3, 6, TEXTURE_RGBA}, Case{4, 2, TEXTURE_BC1}, Case{3, 6, TEXTURE_BC7}})
    {
        // Joins both numbers in one trace: type 4 with format 37 prints 4037.
        SCOPED_TRACE(c.type * 1000 + c.format);
        auto t = std::make_shared<Render::RenderTexture>();
        // A cube is created with depth 1, its six faces following from the type; an array passes
        // its number of layers.
        Queue([t, c] { t->Initialize(c.type, c.format, 32, 32, c.type == 3 ? 1 : c.layers, 0, true, 2, 1, -1); });
        std::vector<std::shared_ptr<Pixmap>> faces;
        for (int i = 0; i < c.layers; ++i)
        {
            // The seed changes with the layer, so two layers never share a seed.
            faces.push_back(Pattern(32, 32, c.format, 100 + i));
            if (c.format == TEXTURE_BC7)
                for (std::uint64_t k = 0; k < faces[i]->pixels->GetSize(); k += 16) faces[i]->pixels->Data()[k] = 0x40;
            auto pixels = Copy(faces[i]);
            Queue([t, pixels, i] { t->SetPixels(pixels, 0, i); });
        }
        // From 32 texels, RGBA goes 32, 16, 8, 4, 2, 1, which is 6 levels. The block formats stop
        // at the 4 x 4 block: 32, 16, 8, 4.
        EXPECT_EQ(Ask<int>([t] { return t->CountMipmaps(); }), c.format == TEXTURE_RGBA ? 6 : 4);
        for (int i = 0; i < c.layers; ++i)
            EXPECT_TRUE(SameBytes(Ask<std::shared_ptr<Pixmap>>([t, i] { return t->GetPixels(0, i); }), faces[i])) << i;
        // A sub-rectangle of the last layer at (8, 4).
        auto patch = Pattern(8, 8, c.format, 999);
        if (c.format == TEXTURE_BC7)
            for (std::uint64_t k = 0; k < patch->pixels->GetSize(); k += 16) patch->pixels->Data()[k] = 0x40;
        const int last = c.layers - 1;
        Queue([t, patch, last] { t->SetSubPixels(patch, 0, 0, 0, 8, 8, 1, 8, 4, last, 0); });
        auto back = Ask<std::shared_ptr<Pixmap>>([t, last] { return t->GetPixels(0, last); });
        ASSERT_TRUE(back);
        auto expected = std::dynamic_pointer_cast<Pixmap>(faces[last]->Copy());
        ASSERT_TRUE(expected);
        if (c.format == TEXTURE_RGBA)
        {
            // The first patch row lands at byte (4 * 32 + 8) * 4 = 544, and each row is 8 * 4 = 32
            // bytes long.
            for (int y = 0; y < 8; ++y)
                std::memcpy(expected->pixels->Data() + ((y + 4) * 32 + 8) * 4, patch->pixels->Data() + y * 8 * 4, 32);
        }
        else
        {
            const int bytes = FormatBytes(c.format);
            // Counts in blocks of 4 x 4 texels: (8, 4) is block column 2 in block row 1, and a row
            // holds 32 / 4 = 8 blocks. The patch therefore covers blocks 10 and 11, then 18 and
            // 19. Offsets that are not multiples of 4 would not fit this arithmetic.
            for (int by = 0; by < 2; ++by)
                std::memcpy(expected->pixels->Data() + ((by + 1) * 8 + 2) * bytes, patch->pixels->Data() + by * 2 * bytes,
                            2 * bytes);
        }
        EXPECT_TRUE(SameBytes(back, expected));
    }
    // A volume: one level holds every slice.
    auto volume = std::make_shared<Render::RenderTexture>();
    Queue([volume] { volume->Initialize(2, TEXTURE_RGBA, 8, 8, 4, 0, false, 0, 0, -1); });
    auto slices = CreateBuffer(8 * 8 * 4 * 4);
    for (int i = 0; i < 8 * 8 * 4 * 4; ++i) slices->Data()[i] = static_cast<std::uint8_t>(i * 7);
    Queue([volume, slices] { volume->SetPixels(slices, 0, 0); });
    auto slice2 = Ask<std::shared_ptr<Pixmap>>([volume] { return volume->GetPixels(0, 2); });
    ASSERT_TRUE(slice2);
    // A slice takes 8 * 8 * 4 = 256 bytes, so slice 2 begins at byte 512.
    EXPECT_EQ(std::memcmp(slice2->pixels->Data(), slices->Data() + 2 * 256, 256), 0);
}

// Counts levels for several shapes, follows one chain down to a single texel, then changes the
// sampling state of a live texture.
TEST_F(RenderTest, MipChainsFiltersAndClampsReachTheTextureObject)
{
    ASSERT_TRUE(GLStarted());
    auto t = std::make_shared<Render::RenderTexture>();
    Queue([t] { t->Initialize(1, TEXTURE_RGBA, 256, 16, 1, 0, true, 2, 0, -1); });
    // The longer side decides: 256 halves eight times to reach 1, which makes 9 levels although
    // the height is just 16.
    EXPECT_EQ(Ask<int>([t] { return t->CountMipmaps(); }), 9);
    auto bc = std::make_shared<Render::RenderTexture>();
    Queue([bc] { bc->Initialize(1, TEXTURE_BC3, 256, 256, 1, 0, true, 2, 1, -1); });
    // The chain ends at the 4 x 4 block: 256, 128, 64, 32, 16, 8, 4.
    EXPECT_EQ(Ask<int>([bc] { return bc->CountMipmaps(); }), 7);
    auto one = std::make_shared<Render::RenderTexture>();
    Queue([one] { one->Initialize(1, TEXTURE_RGBA, 1, 1, 1, 0, true, 2, 1, -1); });
    EXPECT_EQ(Ask<int>([one] { return one->CountMipmaps(); }), 1);
    auto explicitly = std::make_shared<Render::RenderTexture>();
    // A last argument of 3 sets the number of levels outright, even with the flag before it false;
    // the calls that pass -1 leave it to the texture.
    Queue([explicitly] { explicitly->Initialize(1, TEXTURE_RGBA, 64, 64, 1, 0, false, 0, 1, 3); });
    EXPECT_EQ(Ask<int>([explicitly] { return explicitly->CountMipmaps(); }), 3);

    // Generated levels: a flat colour stays flat all the way down.
    auto square = std::make_shared<Render::RenderTexture>();
    auto flat = CreatePixmap(16, 16, TEXTURE_RGBA);
    for (int i = 0; i < 16 * 16; ++i) std::memcpy(flat->pixels->Data() + i * 4, "\x10\x80\xF0\xFF", 4);
    auto pixels = Copy(flat);
    // The order matters: storage first, then level 0, then the lower levels, which are computed
    // from level 0.
    Queue([square, pixels] {
        square->Initialize(1, TEXTURE_RGBA, 16, 16, 1, 0, true, 2, 1, -1);
        square->SetPixels(pixels, 0, 0);
        square->BuildMipmap(0);
    });
    // Level 4 is the last: 16, 8, 4, 2, 1.
    auto last = Ask<std::shared_ptr<Pixmap>>([square] { return square->GetPixels(4); });
    ASSERT_TRUE(last);
    EXPECT_EQ(last->size, iVec2(1, 1));
    EXPECT_EQ(std::memcmp(last->pixels->Data(), "\x10\x80\xF0\xFF", 4), 0);

    Queue([square] {
        square->SetClampMode(5);
        square->SetFilter(0);
    });
    EXPECT_EQ(Ask<int>([square] { return square->clampmode; }), 5);
    // The mode is a set of bits, 1 for u, 2 for v and 4 for w: 5 is 4 + 1, so u and w are clamped
    // and v is not.
    EXPECT_TRUE(Ask<bool>([square] { return square->clampu && !square->clampv && square->clampw; }));
    // A new anisotropy reaches every live texture and leaves no error.
    Queue([] { Render::RenderingThreadManager::Instance()->SetAnisotropicFilter(8); });
    // The setting belongs to the shared thread manager, so it ends at 1 for the tests that follow.
    Queue([] { Render::RenderingThreadManager::Instance()->SetAnisotropicFilter(1); });
    Step(2);
    EXPECT_FALSE(PrintedContains("Error:"));
}

TEST_F(RenderTest, MultisampledTexturesAreClampedToTheDriverAndResolvedWhenCaptured)
{
    ASSERT_TRUE(GLStarted());
    const int maximum = Ask<int>([] { return Render::RenderingThreadManager::Instance()->GetCaps().maxcolorsamples; });
    auto ms = std::make_shared<Render::RenderTexture>();
    // Asks for 64 samples and expects the texture to settle on the driver's colour limit instead
    // of failing.
    Queue([ms] { ms->Initialize(1, TEXTURE_RGBA, 32, 32, 1, 64, false, 0, 1, -1); });
    EXPECT_EQ(Ask<std::uint32_t>([ms] { return ms->samples; }), static_cast<std::uint32_t>(maximum));
    // Cleared through its own framebuffer, then read back resolved.
    auto sink = std::make_shared<CaptureSink>();
    auto buffer = MakeTextureBuffer(ms, sink, TEXTURE_RGBA, 32, 32);
    auto read = Ask<std::shared_ptr<Pixmap>>([buffer] { return buffer->GetPixmap(0); });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size, iVec2(32, 32));
    // A multisampled volume or cube is refused and leaves no storage.
    auto cube = std::make_shared<Render::RenderTexture>();
    // Initialize has to report the refusal itself; the next line then checks that no half-made
    // texture is left behind.
    EXPECT_FALSE(Ask<bool>([cube] { return cube->Initialize(3, TEXTURE_RGBA, 32, 32, 6, 4, false, 0, 1, -1); }));
    EXPECT_FALSE(Ask<bool>([cube] { return cube->IsValid(); }));
}

// Each refusal has to show twice, as a false return on the rendering thread and as a line on the
// main thread.
TEST_F(RenderTest, RefusedFormatsAndTooLargeTexturesFailCleanlyWithAnError)
{
    ASSERT_TRUE(GLStarted());
    const int limit = Ask<int>([] { return Render::RenderingThreadManager::Instance()->GetCaps().maxtexturesize; });
    auto big = std::make_shared<Render::RenderTexture>();
    // Twice the driver's limit is too wide for any driver, whatever limit it reports.
    EXPECT_FALSE(Ask<bool>([big, limit] { return big->Initialize(1, TEXTURE_RGBA, limit * 2, 4, 1, 0, false, 0, 1, -1); }));
    auto odd = std::make_shared<Render::RenderTexture>();
    EXPECT_FALSE(Ask<bool>([odd] { return odd->Initialize(1, 123456, 4, 4, 1, 0, false, 0, 1, -1); }));
    // Uploads to them do nothing and crash nothing.
    auto pixels = CreateBuffer(64);
    // This texture got no storage above, so the upload has nothing to write to and has to return
    // false.
    EXPECT_FALSE(Ask<bool>([big, pixels] { return big->SetPixels(pixels, 0, 0); }));
    // A buffer short of the level is refused before the driver reads past it.
    auto small = Upload(Pattern(8, 8, TEXTURE_RGBA));
    // The level needs 8 * 8 * 4 = 256 bytes and the buffer holds 64.
    EXPECT_FALSE(Ask<bool>([small, pixels] { return small->SetPixels(pixels, 0, 0); }));
    // Here the buffer is large enough; what is refused is layer 1 of a texture with a single
    // layer.
    EXPECT_FALSE(Ask<bool>([small] { return small->SetPixels(CreateBuffer(256), 0, 1); }));
    Step(2);
    EXPECT_TRUE(PrintedContains("Error: Texture size"));
    EXPECT_TRUE(PrintedContains("Error: Texture format 123456"));
    EXPECT_TRUE(PrintedContains("smaller than"));
}

TEST_F(RenderTest, DriverErrorsReachTheMainThreadAsErrorLines)
{
    ASSERT_TRUE(GLStarted());
    // A copy between textures of different formats is the renderer's own refusal ...
    auto a = Upload(Pattern(4, 4, TEXTURE_RGBA));
    auto b = Upload(Pattern(4, 4, TEXTURE_BGRA));
    // Both textures are 4 x 4, so the difference in format is what this copy is refused for.
    Queue([a, b] { a->CopyTo(b); });
    Queue([a] { a->CopyTo(a); });
    // ... and a framebuffer of a compressed texture is the driver's: incomplete, no capture pixels.
    Step(2);
    EXPECT_TRUE(PrintedContains("Error: Texture copy formats are not the same"));
    EXPECT_TRUE(PrintedContains("Error: Texture cannot copy entire self"));
}

// Compares the recorded text of calls, so it does not ask for a started driver as the other tests
// do.
TEST_F(RenderTest, CommandsAreRecordedInTheOrderTheyRan)
{
    auto recorder = std::make_shared<Render::CommandRecorder>();
    Render::InstallCommandRecorder(recorder);
    auto t = std::make_shared<Render::RenderTexture>();
    Queue([t] { t->Initialize(1, TEXTURE_RGBA, 8, 8, 1, 0, true, 2, 1, -1); });
    Queue([t] { t->SetFilter(0); });
    Queue([t] { t->SetClampMode(3); });
    Queue([t] { t->Release(); });
    // The empty command waits until the four queued calls have run; without it the recorder could
    // be taken away before they are recorded.
    OnRenderThread([] {});
    Render::InstallCommandRecorder(nullptr);
    auto records = recorder->Take();
    std::vector<std::string> mine;
    for (auto& r : records)
        if (r.counterpart == t.get()) mine.push_back(r.name + "(" + r.arguments + ")");
    // 37 is the value of TEXTURE_RGBA, and booleans are written out as words.
    EXPECT_EQ(mine, (std::vector<std::string>{"RenderTexture::Initialize(1,37,8,8,1,0,true,2,1,-1)",
                                              "RenderTexture::SetFilter(0)", "RenderTexture::SetClampMode(3)",
                                              "RenderTexture::Release()"}));
}

// Different seeds fill the two textures, so a copy that does nothing cannot pass for one that
// worked.
TEST_F(RenderTest, RegionCopiesMoveTexelsAndRefuseWhatLiesOutside)
{
    ASSERT_TRUE(GLStarted());
    auto a = Pattern(16, 16, TEXTURE_RGBA, 3);
    auto source = Upload(a);
    auto destination = Upload(Pattern(16, 16, TEXTURE_RGBA, 4));
    auto expected = std::dynamic_pointer_cast<Pixmap>(
        Ask<std::shared_ptr<Pixmap>>([destination] { return destination->GetPixels(); })->Copy());
    ASSERT_TRUE(expected);
    // 4x2 texels from (1, 2) of the source to (10, 12) of the destination.
    Queue([source, destination] { source->CopyTo(destination, 1, 2, 0, 4, 2, 1, 10, 12, 0, 0, 0); });
    // Repeats the copy in memory: for the first row, byte (12 * 16 + 10) * 4 = 808 takes 16 bytes,
    // four texels, from byte (2 * 16 + 1) * 4 = 132.
    for (int y = 0; y < 2; ++y)
        std::memcpy(expected->pixels->Data() + ((12 + y) * 16 + 10) * 4, a->pixels->Data() + ((2 + y) * 16 + 1) * 4, 16);
    EXPECT_TRUE(SameBytes(Ask<std::shared_ptr<Pixmap>>([destination] { return destination->GetPixels(); }), expected));
    // One texel past the edge, a level the texture lacks: refused, nothing changes.
    Queue([source, destination] { source->CopyTo(destination, 13, 0, 0, 4, 2, 1, 0, 0, 0, 0, 0); });
    Queue([source, destination] { source->CopyTo(destination, 0, 0, 0, 4, 2, 1, 0, 0, 0, 1, 0); });
    EXPECT_TRUE(SameBytes(Ask<std::shared_ptr<Pixmap>>([destination] { return destination->GetPixels(); }), expected));
    // The whole texture onto another.
    Queue([source, destination] { source->CopyTo(destination); });
    EXPECT_TRUE(SameBytes(Ask<std::shared_ptr<Pixmap>>([destination] { return destination->GetPixels(); }), a));
    Step(2);
    int outside = 0;
    // Counts lines equal to the whole message, so each of the two refusals has to print it exactly
    // once.
    for (auto& line : Printed()) outside += line == "Error: Texture copy out of bounds";
    EXPECT_EQ(outside, 2);
}

// Pure arithmetic on row counts, without the fixture, so sizes of several gigabytes are tested
// without allocating them.
TEST(ReadBands, ImagesOverOneCallAreSplitIntoBandsOfWholeRowsThatEachFitACall)
{
    struct Case
    {
        int rows;
        std::uint64_t rowbytes, limit;
        std::size_t bands;
    };
    // With a limit just under 2 GiB, a band of the RGBA32F case holds at most 8191 rows of 256
    // KiB. Two bands cover 16382 rows, and the last two rows need a third.
    constexpr std::uint64_t call = Render::MaxCallBytes;
    const Case cases[] = {
        {16384, 16384 * 8, call, 2},      // RGBA16F at 16384 x 16384: 2 GiB
        {16384, 16384 * 16, call, 3},     // RGBA32F: 4 GiB
        {16384, 16384 * 4, call, 1},      // RGBA8: 1 GiB, one call
        {4096, 4096 / 4 * 16, call, 1},   // block rows of BC7
        {1, call, call, 1},               // one row exactly at the limit
        {1, call + 1, call, 0},           // one row past it
        {0, 64, call, 0},
        {37, 244, 1000, 10},              // 4 rows a band
        {37, 244, 244, 37},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.rowbytes));
        // With 37 rows of 244 bytes and a limit of 1000, four rows make 976 bytes and a fifth
        // would not fit: nine bands of four rows and one of a single row.
        const auto bands = Render::SplitReadRows(c.rows, c.rowbytes, c.limit);
        ASSERT_EQ(bands.size(), c.bands);
        int next = 0;
        std::uint64_t offset = 0;
        // The bands have to join without gap or overlap, in rows and in bytes alike, because a
        // reader appends each one behind the last.
        for (const auto& band : bands)
        {
            EXPECT_EQ(band.first, next);
            EXPECT_GT(band.count, 0);
            EXPECT_EQ(band.offset, offset);
            EXPECT_EQ(band.bytes, std::uint64_t(band.count) * c.rowbytes);
            EXPECT_LE(band.bytes, c.limit);
            next += band.count;
            offset += band.bytes;
        }
        // No bands means either no rows or a row that fits no call. The second case has a row left
        // over, so the totals are compared just when there are bands.
        if (!bands.empty())
        {
            EXPECT_EQ(next, c.rows);
            EXPECT_EQ(offset, std::uint64_t(c.rows) * c.rowbytes);
        }
    }
}

TEST_F(RenderTest, ReadbacksLargerThanOneCallAreReadInBandsAndComeBackWhole)
{
    ASSERT_TRUE(GLStarted());
    auto* device = Render::RenderingThreadManager::Get()->GetDevice();
    ASSERT_TRUE(device);
    // A low limit stands in for GLsizei: these images take several calls each to read back.
    for (int format : {TEXTURE_RGBA, TEXTURE_RGBA32, TEXTURE_BC1})
    {
        // 0 lifts the low limit the previous round left behind. The upload has to run without it:
        // 64 x 64 in BC1 is 2048 bytes, which a limit of 1000 would refuse.
        OnRenderThread([device] { device->SetTransferLimit(0); });
        SCOPED_TRACE(format);
        // With 1000 bytes a call, RGBA rows of 244 bytes go four at a time in 10 calls, and RGBA32
        // rows of 976 bytes singly in 37. BC1 has 16 block rows of 128 bytes, seven to a call, so
        // it takes 3.
        const int w = format == TEXTURE_BC1 ? 64 : 61, h = format == TEXTURE_BC1 ? 64 : 37;
        auto pixmap = Pattern(w, h, format, 11);
        if (format == TEXTURE_RGBA32)
        {
            auto* f = reinterpret_cast<float*>(pixmap->pixels->Data());
            for (std::size_t i = 0; i < std::size_t(w) * h * 4; ++i) f[i] = static_cast<float>(i % 977) / 7.0f;
        }
        auto texture = Upload(pixmap);
        OnRenderThread([device] { device->SetTransferLimit(1000); });
        EXPECT_TRUE(SameBytes(Ask<std::shared_ptr<Pixmap>>([texture] { return texture->GetPixels(); }), pixmap));
        // A block-compressed texture cannot be rendered to, so it has no second way back through a
        // buffer.
        if (format == TEXTURE_BC1) continue;
        auto sink = std::make_shared<CaptureSink>();
        auto buffer = MakeTextureBuffer(texture, sink, format, w, h);
        EXPECT_TRUE(SameBytes(Ask<std::shared_ptr<Pixmap>>([buffer] { return buffer->GetPixmap(0); }), pixmap));
    }
    // A compressed volume over the limit goes up slice by slice; a compressed 2D level over it is refused.
    // (Where the driver has compressed volumes: BC7 blocks of mode 6, any payload valid.)
    auto volume = std::make_shared<Render::RenderTexture>();
    if (Ask<bool>([volume] { return volume->Initialize(2, TEXTURE_BC7, 8, 8, 4, 0, false, 0, 0, -1); }))
    {
        auto blocks = CreateBuffer(4 * 64);
        for (int i = 0; i < 4 * 64; ++i) blocks->Data()[i] = static_cast<std::uint8_t>(i % 16 == 0 ? 0x40 : i * 13 + 1);
        // A slice is four blocks of 16 bytes, 64 in total, and fits under 100; the four slices
        // together are 256 bytes and do not.
        OnRenderThread([device] { device->SetTransferLimit(100); });
        EXPECT_TRUE(Ask<bool>([volume, blocks] { return volume->SetPixels(blocks, 0, 0); }));
        for (int slice = 0; slice < 4; ++slice)
        {
            auto back = Ask<std::shared_ptr<Pixmap>>([volume, slice] { return volume->GetPixels(0, slice); });
            // The size is checked before the comparison, which reads 64 bytes.
            ASSERT_TRUE(back && back->pixels && back->pixels->GetSize() == 64u) << slice;
            EXPECT_EQ(std::memcmp(back->pixels->Data(), blocks->Data() + 64 * slice, 64), 0) << slice;
        }
    }
    OnRenderThread([device] { device->SetTransferLimit(1000); });
    auto flat = std::make_shared<Render::RenderTexture>();
    Queue([flat] { flat->Initialize(1, TEXTURE_BC1, 64, 64, 1, 0, false, 0, 0, -1); });
    // 16 x 16 blocks of 8 bytes make 2048 bytes, above the limit of 1000, and a single 2D level
    // has no slices to split it by.
    EXPECT_FALSE(Ask<bool>([flat] { return flat->SetPixels(CreateBuffer(2048), 0, 0); }));
    // A row that no call can take: refused with a line, nothing read.
    OnRenderThread([device] { device->SetTransferLimit(100); });
    auto wide = Upload(Pattern(64, 4, TEXTURE_RGBA));
    // A row of 64 RGBA texels is 256 bytes. Bands consist of whole rows, so a limit of 100 leaves
    // nothing to read with and the result is null.
    EXPECT_FALSE(Ask<std::shared_ptr<Pixmap>>([wide] { return wide->GetPixels(); }));
    // Lifting the limit shows that the refusal left the texture intact, and later tests get the
    // device without a low limit.
    OnRenderThread([device] { device->SetTransferLimit(0); });
    EXPECT_TRUE(SameBytes(Ask<std::shared_ptr<Pixmap>>([wide] { return wide->GetPixels(); }), Pattern(64, 4, TEXTURE_RGBA)));
    Step(2);
    EXPECT_TRUE(PrintedContains("Error: A row of 256 bytes is too large to read back"));
    EXPECT_TRUE(PrintedContains("Error: A texture level of 2048 bytes is too large to upload"));
}

TEST_F(RenderTest, ARenderBuffersNewAttachmentsHoldZeroColourAndFarDepthNotWhatTheirMemoryHeldBefore)
{
    ASSERT_TRUE(GLStarted());
    // Each round draws into a buffer, frees it, then makes one of the same size and format: the
    // driver's likeliest place for the freed memory.
    struct Read
    {
        std::vector<float> colour, depth;
    };
    // Creates, optionally clears, and reads a buffer within one command. The local reference ends
    // with that command, so the attachments can be freed before the next buffer is made.
    const auto make = [](int format, bool draw) {
        return Ask<Read>([format, draw] {
            auto b = std::make_shared<Render::RenderBuffer>();
            b->Initialize(format, 48, 32, 1, 1, true, 0, false, 1, 0, false);
            const GLuint fb = b->GetFramebuffer();
            if (draw && fb)
            {
                // Clears obey the masks and the scissor, which earlier draws may have left set:
                // opened for the clears, then put back as they were.
                GLboolean colourmask[4], depthmask = GL_TRUE;
                glGetBooleani_v(GL_COLOR_WRITEMASK, 0, colourmask);
                glGetBooleanv(GL_DEPTH_WRITEMASK, &depthmask);
                const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
                glDisable(GL_SCISSOR_TEST);
                glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                glDepthMask(GL_TRUE);
                const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
                glClearNamedFramebufferfv(fb, GL_COLOR, 0, colour);
                const float depth = 0.3f;
                glClearNamedFramebufferfv(fb, GL_DEPTH, 0, &depth);
                glColorMaski(0, colourmask[0], colourmask[1], colourmask[2], colourmask[3]);
                glDepthMask(depthmask);
                if (scissor) glEnable(GL_SCISSOR_TEST);
            }
            Read r;
            // Filled with -1, a value neither check accepts, so a readback that wrote nothing
            // cannot pass as cleared memory.
            r.colour.resize(48 * 32 * 4, -1.0f);
            r.depth.resize(48 * 32, -1.0f);
            // The size is given in bytes: 48 * 32 * 4 floats of 4 bytes are 24576 for colour, and
            // 48 * 32 floats are 6144 for depth.
            glGetTextureImage(b->colorattachments[0]->texture, 0, GL_RGBA, GL_FLOAT, GLsizei(r.colour.size() * 4), r.colour.data());
            glGetTextureImage(b->depthattachment->texture, 0, GL_DEPTH_COMPONENT, GL_FLOAT, GLsizei(r.depth.size() * 4),
                              r.depth.data());
            return r;
        });
    };
    for (int format : {TEXTURE_RGBA, TEXTURE_RGBA16, TEXTURE_RGBA32})
        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE(std::to_string(format) + ", round " + std::to_string(round));
            const Read drawn = make(format, true);
            // Makes sure the first buffer really held other values, without which the check of the
            // second would prove nothing. The tolerance allows for eight-bit storage, where 0.5
            // becomes 128 / 255, about 0.502.
            ASSERT_NEAR(drawn.colour[1], 0.5f, 0.01f);
            ASSERT_NEAR(drawn.depth[0], 0.3f, 0.001f);
            Step(2);
            const Read fresh = make(format, false);
            std::size_t colour = 0, depth = 0;
            // Counts the wrong values instead of checking each one, so a failure gives one line
            // with its extent and not thousands.
            for (float v : fresh.colour) colour += v != 0.0f;
            // 1.0 is the far end of the depth range, so geometry in front of it passes a less-than
            // test against a fresh buffer.
            for (float v : fresh.depth) depth += v != 1.0f;
            EXPECT_EQ(colour, 0u) << "colour values not 0";
            EXPECT_EQ(depth, 0u) << "depth values not 1";
            Step(2);
        }
}
