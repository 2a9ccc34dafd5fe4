// Pixmap::Convert through the conversion routes: which routes write a given destination and
// which make a new pixmap, buffers shared between pixmaps, the per-pixel reference path, and
// the script form.
#include <cmath>
#include <limits>

#include "Graphics/PixmapTestSupport.h"
#include "LuaTestSupport.h"
#include "Math/MathFunctions.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    using CodecPixmapConvert = PixmapTest;

    // Copies the values' object bytes in the machine's own order, so a test can state pixels as
    // floats or 16-bit words and still compare them with a pixmap's raw buffer. T has to be
    // trivially copyable for the memcpy.
    template <class T> Bytes Raw(std::initializer_list<T> values)
    {
        Bytes v(values.size() * sizeof(T));
        std::memcpy(v.data(), values.begin(), v.size());
        return v;
    }
}

TEST_F(CodecPixmapConvert, RgbaToBC1AndBack)
{
    auto p = RandomPixmap(8, 8, 37, 1);
    auto bc1 = p->Convert(TEXTURE_BC1);
    ASSERT_NE(bc1, nullptr);
    EXPECT_EQ(bc1->format, 131);
    // 8 x 8 pixels make 2 x 2 blocks of 4 x 4, and a BC1 block takes 8 bytes: 4 * 8 = 32.
    EXPECT_EQ(bc1->pixels->GetSize(), 32u);
    EXPECT_EQ(bc1->blocks, iVec2(2, 2));
    auto back = bc1->Convert(TEXTURE_BGRA);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->size, iVec2(8, 8));
    EXPECT_EQ(Alpha(int(back->ReadPixel(3, 5))), 255);

    // A width of 6 is no whole number of blocks, and a format 44 source is refused even at 8 x 8.
    // The lines after it keep the good source p and vary the destination format instead.
    EXPECT_EQ(RandomPixmap(6, 8, 37, 2)->Convert(TEXTURE_BC1), nullptr);
    EXPECT_EQ(RandomPixmap(8, 8, 44, 3)->Convert(TEXTURE_BC1), nullptr);
    EXPECT_EQ(p->Convert(TEXTURE_BC7), nullptr);
    EXPECT_EQ(p->Convert(135), nullptr);
    EXPECT_EQ(p->Convert(TEXTURE_BC6H), nullptr);
}

TEST_F(CodecPixmapConvert, FloatsToRgbaRoundAndClamp)
{
    // One value for each edge: below the range, a half, above the range, and not a number. 0.5 *
    // 255 = 127.5 has to round up to 128, and NaN has to end as 0. The single channel spreads to
    // red, green and blue, with alpha 255.
    auto p = PixmapOf(4, 1, 100, Raw<float>({-0.5f, 0.5f, 2.0f, std::numeric_limits<float>::quiet_NaN()}));
    for (bool direct : {true, false})
    {
        std::unique_ptr<PixelByPixel> reference;
        // The reference path is in force while this object lives, so it is held by a pointer that
        // outlasts the if and ends with the loop pass.
        if (!direct) reference = std::make_unique<PixelByPixel>();
        auto rgba = p->Convert(TEXTURE_RGBA);
        ASSERT_NE(rgba, nullptr);
        EXPECT_EQ(rgba->ReadPixel(0, 0), Rgba(0, 0, 0, 255));
        EXPECT_EQ(rgba->ReadPixel(1, 0), Rgba(128, 128, 128, 255));
        EXPECT_EQ(rgba->ReadPixel(2, 0), Rgba(255, 255, 255, 255));
        EXPECT_EQ(rgba->ReadPixel(3, 0), Rgba(0, 0, 0, 255));
    }
}

TEST_F(CodecPixmapConvert, WrittenRoutesFillTheDestination)
{
    auto p = PixmapOf(2, 1, 37, {1, 2, 3, 4, 5, 6, 7, 8});
    auto destination = CreatePixmap(2, 1, 44);
    // Another pixmap over the destination's buffer sees the write.
    auto sharer = CreatePixmap(2, 1, 44, destination->pixels);
    auto result = p->Convert(44, destination);
    EXPECT_EQ(result, destination);
    EXPECT_EQ(BytesOf(destination), (Bytes{3, 2, 1, 4, 7, 6, 5, 8}));
    EXPECT_EQ(BytesOf(sharer), BytesOf(destination));
    // The stored bytes differ in order, but ReadPixel gives the same colour for both formats.
    EXPECT_EQ(p->ReadPixel(0, 0), destination->ReadPixel(0, 0));

    // The routes to R8G8B8 give the destination a buffer of its own.
    auto rgb = CreatePixmap(2, 1, 23);
    auto rgbsharer = CreatePixmap(2, 1, 23, rgb->pixels);
    EXPECT_EQ(PixmapOf(2, 1, 16, {10, 20, 30, 40})->Convert(23, rgb), rgb);
    EXPECT_EQ(BytesOf(rgb), (Bytes{0, 10, 20, 0, 30, 40}));
    // The sharer keeps the old buffer with its six zero bytes, the opposite of the 37 to 44 route
    // above.
    EXPECT_NE(rgb->pixels, rgbsharer->pixels);
    EXPECT_EQ(BytesOf(rgbsharer), Bytes(6, 0));

    // Routes that make a new pixmap leave a destination alone.
    auto halves = CreatePixmap(1, 1, 97);
    auto made = PixmapOf(1, 1, 100, Raw<float>({0.5f}))->Convert(97, halves);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, halves);
    // As half floats 0x3800 is 0.5 and 0x3C00 is 1. Here the single channel fills red alone and
    // leaves green and blue at 0, unlike the grey that RGBA8 gets from the same source format.
    EXPECT_EQ(BytesOf(made), Raw<std::uint16_t>({0x3800, 0, 0, 0x3C00}));
    EXPECT_EQ(BytesOf(halves), Bytes(8, 0));

    // A block source decoded, then written into the destination.
    auto bc1 = RandomPixmap(8, 8, 37, 4)->Convert(TEXTURE_BC1);
    auto bgra = CreatePixmap(8, 8, 44);
    EXPECT_EQ(bc1->Convert(44, bgra), bgra);
    EXPECT_EQ(BytesOf(bgra), BytesOf(bc1->Convert(44)));
}

TEST_F(CodecPixmapConvert, ADestinationOverTheSourceBufferGetsTheWholeConversion)
{
    auto p = PixmapOf(2, 1, 37, {1, 2, 3, 4, 5, 6, 7, 8});
    // Source and destination are one buffer. A byte-by-byte swap in place would put 3 over the 1
    // before reading it and leave 3, 2, 3, 4 for the first pixel.
    auto destination = CreatePixmap(2, 1, 44, p->pixels);
    EXPECT_EQ(p->Convert(44, destination), destination);
    EXPECT_EQ(BytesOf(destination), (Bytes{3, 2, 1, 4, 7, 6, 5, 8}));
}

TEST_F(CodecPixmapConvert, APixmapWhoseBufferDoesNotHoldItsImageHasNoRoute)
{
    auto p = CreatePixmap(4, 4, 37);
    p->pixels->Resize(10);
    EXPECT_EQ(p->Convert(44), nullptr);
    auto q = CreatePixmap(4, 4, 37);
    // The buffer still has its full 64 bytes; only the bytes per block disagree with the format's
    // four.
    q->bytesperblock = 3;
    EXPECT_EQ(q->Convert(44), nullptr);
}

TEST_F(CodecPixmapConvert, ThePerPixelPathGivesTheSameBytes)
{
    for (int from : {37, 44, 100, 131, 137, 141})
    {
        auto source = RandomPixmap(8, 8, 37, 10 + from);
        if (from == 44) source = source->Convert(44);
        if (from == 100)
        {
            Bytes floats(256);
            for (int i = 0; i < 64; ++i)
            {
                // Runs from -0.1 to 63 / 50 - 0.1 = 1.16, so both paths have to clamp at either
                // end as well as round in between.
                const float f = float(i) / 50.0f - 0.1f;
                std::memcpy(floats.data() + 4 * i, &f, 4);
            }
            source = PixmapOf(8, 8, 100, floats);
        }
        if (from >= 131) source = source->Convert(from);
        ASSERT_NE(source, nullptr) << from;
        for (int to : {9, 37, 44, 97})
        {
            auto fast = source->Convert(to);
            // Declared after the fast conversion and before the slow one: it acts until the end of
            // this loop body, so moving it up would compare the reference path with itself.
            PixelByPixel reference;
            auto slow = source->Convert(to);
            // A pair without a route passes when both paths return null; a route in just one of
            // them fails.
            ASSERT_EQ(fast == nullptr, slow == nullptr) << from << " -> " << to;
            if (fast)
            {
                EXPECT_EQ(BytesOf(fast), BytesOf(slow)) << from << " -> " << to;
            }
        }
    }
}

TEST_F(CodecPixmapConvert, FromScripts)
{
    Lua::State L;
    Core::InitLuaBindings(L);
    // Pure red survives BC1 exactly, as full 5-bit red expands to 255, so the script can compare
    // for equality. Its two reads fall in different blocks.
    EXPECT_EQ(LuaRun(L, R"(
        local p = CreatePixmap(8, 8)
        p:Fill(1, 0, 0)
        local bc1 = p:Convert(TEXTURE_BC1)
        assert(bc1.format == TEXTURE_BC1 and bc1.pixels:GetSize() == 32)
        local back = bc1:Convert(TEXTURE_RGBA)
        assert(back:ReadPixel(2, 2) == Rgba(255, 0, 0, 255))
        local d = CreatePixmap(8, 8, TEXTURE_BGRA)
        assert(bc1:Convert(TEXTURE_BGRA, d) == d and d:ReadPixel(7, 7) == Rgba(255, 0, 0, 255))
        assert(CreatePixmap(6, 8):Convert(TEXTURE_BC1) == nil)
    )"), "");
}
