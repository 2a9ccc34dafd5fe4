// Pixmaps saved in formats their file type cannot hold as they are: half floats as floats in
// TIFF, deep and float pixels scaled to 8 bits in TGA and BMP, grey kept grey, integers refused
// with an error line; every file read back with its values.
#include <Imath/half.h>

#include <cmath>

#include "Files/BufferStream.h"
#include "Graphics/ImageFileSupport.h"
#include "Graphics/PixmapTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    std::shared_ptr<Pixmap> Loaded(const std::vector<std::uint8_t>& bytes)
    {
        auto buffer = CreateBuffer(bytes.size());
        if (!bytes.empty()) buffer->PokeMem(0, bytes.data(), bytes.size());
        auto pixmap = std::make_shared<Pixmap>();
        if (!pixmap->Load(CreateBufferStream(buffer), LOAD_QUIET)) return nullptr;
        return pixmap;
    }

    constexpr int W = 7, H = 5;

    // The value of channel c of pixel i in every test pixmap: from below 0 to above 1 for floats.
    float Value(int i, int c) { return float((i * 7 + c * 13) % 23) / 20.0f - 0.05f; }

    std::shared_ptr<Pixmap> Made(int format)
    {
        auto p = CreatePixmap(W, H, format);
        std::uint8_t* o = p->pixels->Data();
        for (int i = 0; i < W * H; ++i)
            switch (format)
            {
            case 70: case 74:
            {
                const auto v = std::uint16_t(i * 1871 + 9);
                std::memcpy(o + 2 * i, &v, 2);
                break;
            }
            case 98:
            {
                const auto v = std::uint32_t(i * 100003);
                std::memcpy(o + 4 * i, &v, 4);
                break;
            }
            case 90: case 97:
                for (int c = 0; c < (format == 90 ? 3 : 4); ++c)
                {
                    const std::uint16_t bits = Imath::half(Value(i, c)).bits();
                    std::memcpy(o + 2 * (i * (format == 90 ? 3 : 4) + c), &bits, 2);
                }
                break;
            default:
            {
                const int channels = FormatBytes(format) / 4;
                for (int c = 0; c < channels; ++c)
                {
                    const float v = Value(i, c);
                    std::memcpy(o + 4 * (i * channels + c), &v, 4);
                }
            }
            }
        return p;
    }

    // Channel c (R, G, B, A) of pixel i of a pixmap of any of the formats here, as a float.
    float Channel(const Pixmap& p, int i, int c)
    {
        const std::uint8_t* d = p.pixels->Data();
        switch (p.format)
        {
        case 44: return c == 3 ? d[4 * i + 3] / 255.0f : d[4 * i + 2 - c] / 255.0f;
        case 70: { std::uint16_t v; std::memcpy(&v, d + 2 * i, 2); return c == 3 ? 1.0f : v / 65535.0f; }
        case 90: case 97:
        {
            const int n = p.format == 90 ? 3 : 4;
            if (c >= n) return 1.0f;
            std::uint16_t bits;
            std::memcpy(&bits, d + 2 * (i * n + c), 2);
            Imath::half h;
            h.setBits(bits);
            return float(h);
        }
        default:
        {
            const int n = FormatBytes(p.format) / 4;
            if (c >= n) return n == 1 && c < 3 ? Channel(p, i, 0) : 1.0f;
            float v;
            std::memcpy(&v, d + 4 * (i * n + c), 4);
            return v;
        }
        }
    }

    // How far the values came back, for the channels the file keeps.
    float Farthest(const Pixmap& from, const Pixmap& back, bool clamped, bool alpha, bool positive = false)
    {
        float farthest = 0;
        for (int i = 0; i < W * H; ++i)
            for (int c = 0; c < (alpha ? 4 : 3); ++c)
            {
                float want = Channel(from, i, from.format == 70 || from.format == 100 ? 0 : c);
                if (c == 3 && (from.format == 70 || from.format == 100 || from.format == 90 || from.format == 106)) want = 1.0f;
                if (clamped) want = std::clamp(want, 0.0f, 1.0f);
                if (positive) want = std::max(want, 0.0f);
                farthest = std::max(farthest, std::fabs(Channel(back, i, c) - want));
            }
        return farthest;
    }
}

TEST_F(PixmapTest, PixmapsSavedInFilesThatCannotHoldThemComeBackWithTheirValues)
{
    ScratchFolder folder;
    struct Case
    {
        int format;
        const char16_t* extension;
        int loaded;      // the format read back
        float tolerance; // per channel, of 1
        bool alpha;      // the file keeps alpha
    } cases[] = {
        {97, u"tif", 109, 0, true},          // half floats as floats, exactly
        {90, u"tif", 106, 0, false},
        {97, u"tga", 44, 0.51f / 255, true},  // scaled to 8 bits, clamped
        {109, u"tga", 44, 0.51f / 255, true},
        {106, u"tga", 44, 0.51f / 255, false},
        {97, u"bmp", 44, 0.51f / 255, false},  // 32-bit BMP files are opaque
        {109, u"bmp", 44, 0.51f / 255, false},
        {106, u"bmp", 44, 0.51f / 255, false},
        {100, u"tga", 44, 0.51f / 255, false}, // grey stays grey
        {100, u"bmp", 44, 0.51f / 255, false},
        {70, u"tga", 44, 0.51f / 255, false},
        {70, u"bmp", 44, 0.51f / 255, false},
        {97, u"exr", 109, 0, true},
        {70, u"exr", 100, 1.0f / 2048, false}, // as half floats
        {100, u"hdr", 106, 0.01f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " as " << std::string(c.extension, c.extension + 3));
        auto source = Made(c.format);
        const auto file = Saved(*source, c.extension);
        ASSERT_FALSE(file.empty());
        // On disk too, so that valgrind sees every byte written.
        WriteBytes(folder / "saved", file);
        auto back = Loaded(file);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->format, c.loaded);
        ASSERT_EQ(back->size, iVec2(W, H));
        const bool hdr = c.extension == std::u16string(u"hdr"); // positive values only
        EXPECT_LE(Farthest(*source, *back, c.loaded == 44, c.alpha, hdr), c.tolerance);
    }
}

TEST_F(PixmapTest, IntegerPixmapsAreRefusedByEightBitAndFloatFilesWithAnErrorLine)
{
    for (int format : {74, 98})
        for (const char16_t* extension : {u"tga", u"bmp", u"exr", u"hdr"})
        {
            SCOPED_TRACE(testing::Message() << format << " " << std::string(extension, extension + 3));
            auto stream = CreateBufferStream(CreateBuffer(0));
            testing::internal::CaptureStdout();
            EXPECT_FALSE(Made(format)->Save(stream, extension));
            EXPECT_EQ(testing::internal::GetCapturedStdout(),
                      "Error: A ." + std::string(extension, extension + 3) + " file cannot hold pixel format " + std::to_string(format) + "\n");
            EXPECT_EQ(stream->GetSize(), 0u);
        }
    // TIFF holds them as they are.
    for (int format : {74, 98})
    {
        auto source = Made(format);
        auto back = Loaded(Saved(*source, u"tif"));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->format, format == 74 ? 70 : 98);
        EXPECT_EQ(std::memcmp(back->pixels->Data(), source->pixels->Data(), source->pixels->GetSize()), 0);
    }
}
