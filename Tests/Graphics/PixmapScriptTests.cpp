// Pixmaps from scripts: creation, fills, samples, pixel access, the operations, casts and errors.
#include "Graphics/PixmapTestSupport.h"
#include "LuaTestSupport.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // Runs Lua chunks against the pixmap bindings and checks both what they compute and how they
    // fail. A chunk goes to LuaRun, where an empty result means that its asserts held, or to
    // LuaFails, which returns the error text to compare. The fixture first lets the base fetch the
    // engine and then registers the bindings in a Lua state of its own. The last test goes behind
    // the pixmap's back by resizing its buffer, which the read-only properties do not prevent.
    class PixmapScriptTest : public PixmapTest
    {
    protected:
        void SetUp() override
        {
            PixmapTest::SetUp();
            Core::InitLuaBindings(L);
        }
        // GoogleTest builds a new fixture for each test, so globals set by one test's scripts do
        // not reach another. Chunks run within one test share this state.
        Lua::State L;
    };
}

TEST_F(PixmapScriptTest, CreatePixmapInAllFiveForms)
{
    // The 12-byte buffer fits 2 x 2 pixels of 3 bytes and is adopted, not copied, as p.pixels == b
    // shows. Without a format the result is TEXTURE_RGBA, number 37. A zero side, or a BC1 side of
    // 6, gives nil and raises nothing.
    EXPECT_EQ(LuaRun(L, R"(
        local b = CreateBuffer(2 * 2 * 3)
        local p = CreatePixmap(2, 2, TEXTURE_RGB, b)
        assert(p.format == 23 and p.pixels == b and p.size == iVec2(2, 2) and p.blocksize == 1)
        assert(CreatePixmap(8, 4, TEXTURE_BC1).blocksize == 4)
        assert(CreatePixmap(3, 5).format == TEXTURE_RGBA)
        local q = CreatePixmap(iVec2(4, 4), TEXTURE_BGRA)
        assert(q.format == 44 and q.pixels:GetSize() == 64)
        assert(CreatePixmap(iVec2(1, 2)).format == 37)
        assert(CreatePixmap(0, 2) == nil and CreatePixmap(6, 4, TEXTURE_BC1) == nil)
        assert(PixmapClass ~= nil and PixmapClass.new().size == iVec2(0, 0))
    )"), "");
    // A wrong buffer size raises an error, unlike a bad side: 5 bytes are given where 12 are
    // needed.
    EXPECT_EQ(LuaFails(L, "CreatePixmap(2, 2, TEXTURE_RGB, CreateBuffer(5))"), "Incorrect buffer size.");
    EXPECT_EQ(LuaFails(L, "CreatePixmap(2, 2, 12345)"), "Unknown texture format");
}

TEST_F(PixmapScriptTest, FillInItsFourFormsAndReadPixelAfterIt)
{
    // Float channels are scaled by 255 and rounded, so alpha 0.5 (127.5) reads back as 128, and an
    // omitted alpha is 1. WritePixel clamps a Vec4 first: 1.2 becomes 255 and -0.1 becomes 0. A
    // plain number is taken as the packed colour and comes back unchanged.
    EXPECT_EQ(LuaRun(L, R"(
        local p = CreatePixmap(2, 2)
        p:Fill(1, 0, 0)
        assert(p:ReadPixel(1, 1) == Rgba(255, 0, 0, 255))
        p:Fill(0, 1, 0, 0.5)
        assert(p:ReadPixel(0, 1) == Rgba(0, 255, 0, 128))
        p:Fill(Vec4(0, 0, 1, 1))
        assert(p:ReadPixel(0, 0) == Rgba(0, 0, 255, 255))
        p:Fill(Rgba(1, 2, 3, 4))
        local c = p:ReadPixel(1, 0)
        assert(Red(c) == 1 and Green(c) == 2 and Blue(c) == 3 and Alpha(c) == 4)
        p:WritePixel(0, 0, Vec4(1.2, -0.1, 0.5, 1))
        assert(p:ReadPixel(0, 0) == Rgba(255, 0, 128, 255))
        p:WritePixel(1, 1, 0xFF00FF00)
        assert(p:ReadPixel(1, 1) == 0xFF00FF00)
    )"), "");
}

TEST_F(PixmapScriptTest, SampleInItsThreeForms)
{
    // Float coordinates span the image from 0 to 1 and blend: 0.5 lies midway between the pixel
    // centres at 0.25 and 0.75, so black and white give 0.5. The iVec2 form takes whole pixels and
    // clamps them to the edges, so (-9, 9) reads pixel (0, 0).
    EXPECT_EQ(LuaRun(L, R"(
        local p = CreatePixmap(2, 1)
        p:WritePixel(0, 0, Rgba(0, 0, 0, 255))
        p:WritePixel(1, 0, Rgba(255, 255, 255, 255))
        assert(p:Sample(0.5, 0.5) == Vec4(0.5, 0.5, 0.5, 1))
        assert(p:Sample(Vec2(0.5, 0.5)) == Vec4(0.5, 0.5, 0.5, 1))
        assert(p:Sample(iVec2(1, 0)) == Vec4(1, 1, 1, 1))
        assert(p:Sample(iVec2(-9, 9)) == Vec4(0, 0, 0, 1))
    )"), "");
}

TEST_F(PixmapScriptTest, TheOperationsAndTheCast)
{
    // The mip chain of a 4 x 4 image has the sides 4, 2 and 1, and its first entry is the pixmap
    // itself. CopyRect to (2, 2) fills columns and rows 2 to 3 and leaves (0, 0) zero. Scripts
    // count channels from 1, so CopyChannel(1, d, 4) puts the red value 10 into alpha. Casting an
    // object of another type gives nil.
    EXPECT_EQ(LuaRun(L, R"(
        local p = CreatePixmap(4, 4)
        p:Fill(Rgba(10, 20, 30, 255))
        local chain = p:BuildMipchain()
        assert(#chain == 3 and chain[1] == p and chain[3].size == iVec2(1, 1))
        assert(p:Resize(2, 2).size == iVec2(2, 2) and p:Resize(3, 3, 0).size == iVec2(3, 3))
        assert(p:Flip():ReadPixel(0, 3) == Rgba(10, 20, 30, 255))
        local part = p:Extract(1, 1, 2, 2)
        assert(part.size == iVec2(2, 2))
        local d = CreatePixmap(4, 4)
        assert(p:CopyRect(0, 0, 2, 2, d, 2, 2) and d:ReadPixel(3, 3) == Rgba(10, 20, 30, 255) and d:ReadPixel(0, 0) == 0)
        p:Blit(0, 0, 4, 4, d, 0, 0, 2, 2)
        p:Blit(0, 0, 4, 4, d, 0, 0, 2, 2, 0)
        assert(d:ReadPixel(1, 1) == Rgba(10, 20, 30, 255))
        assert(p:CopyChannel(1, d, 4) and Alpha(d:ReadPixel(0, 0)) == 10)
        assert(p:LinearTosRgb() ~= nil and p:sRgbToLinear() ~= nil)
        assert(p:Convert(TEXTURE_RGBA) ~= p and p:Convert(TEXTURE_RGBA, CreatePixmap(4, 4)).size == p.size)
        assert(Pixmap(p) == p and Pixmap(CreateBuffer(1)) == nil)
        local o = p:debug()
        assert(o.format == 37 and o.blocks == iVec2(4, 4) and o.pixels == p.pixels)
        assert(TEXTURE_DXT5 == 137 and TEXTURE_BC6H == 143 and TEXTURE_DEPTH == -1002 and TEXTURE_CUBE == 3)
    )"), "");
    // Valid channels run from 1 to 4; this and the next line step just past each end.
    EXPECT_EQ(LuaFails(L, "local p = CreatePixmap(2, 2) p:CopyChannel(5, CreatePixmap(2, 2), 1)"), "Index out of range.");
    EXPECT_EQ(LuaFails(L, "local p = CreatePixmap(2, 2) p:CopyChannel(0, CreatePixmap(2, 2), 1)"), "Index out of range.");
    // The int minimum as a channel (UBSan caught the overflow of counting it from 1).
    EXPECT_EQ(LuaFails(L, "local p = CreatePixmap(2, 2) p:CopyChannel(-2147483648, CreatePixmap(2, 2), 1)"), "Index out of range.");
    // The destination channel needs the same guard as the source channel.
    EXPECT_EQ(LuaFails(L, "local p = CreatePixmap(2, 2) p:CopyChannel(1, CreatePixmap(2, 2), -2147483648)"), "Index out of range.");
    // Columns run from 0 to 1 here, so x = 2 is the first one outside.
    EXPECT_EQ(LuaFails(L, "CreatePixmap(2, 2):ReadPixel(2, 0)"), "Read pixel out of bounds.");
    // ReadPixel returns one packed 32-bit colour, which cannot hold a 16-byte BC3 block.
    EXPECT_EQ(LuaFails(L, "CreatePixmap(8, 8, TEXTURE_BC3):ReadPixel(0, 0)"), "Bytes per block must be four or less.");
    // Assignment must raise an error, or a script could change the format or size without the
    // buffer that has to match them.
    for (const char* property : {"format", "blocksize", "size", "pixels"})
        EXPECT_EQ(LuaFails(L, std::string("CreatePixmap(2, 2).") + property + " = nil"),
                  std::string("sol: cannot write to a readonly property (PixmapClass.") + property + ")");
}

TEST_F(PixmapScriptTest, AScriptThatShrinksTheBufferGetsErrors)
{
    // Only the property is read-only; the buffer object behind it can still be resized by a
    // script. Each operation here touches bytes beyond the three that are left, so it has to check
    // the buffer's real size before it reads or writes. One CopyRect has the same pixmap as source
    // and destination.
    const char* operations[] = {
        "p:ReadPixel(3, 3)", "p:WritePixel(3, 3, 1)", "p:Fill(1, 1, 1)", "p:Resize(3, 3)", "p:BuildMipchain()",
        "p:Flip()",          "p:Extract(0, 0, 4, 4)", "p:Blit(0, 0, 4, 4, p, 1, 1, 3, 3)", "p:Sample(0.9, 0.9)",
        "p:CopyRect(0, 0, 4, 4, CreatePixmap(4, 4), 0, 0)", "p:CopyRect(0, 0, 2, 2, p, 1, 1)",
    };
    for (const char* op : operations)
    {
        // Every operation gets a new pixmap, whose 64 bytes are cut to 3 first.
        std::string error = LuaFails(L, std::string("local p = CreatePixmap(4, 4) p.pixels:Resize(3) ") + op);
        // Tested apart from the message text, so that an operation that went through is reported
        // as such.
        EXPECT_NE(error, "no error") << op;
        EXPECT_NE(error.find("buffer"), std::string::npos) << op << ": " << error;
    }
}
