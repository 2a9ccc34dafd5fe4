// The SDK's memory reader and writer, and the GTF2 texture record.
#include <cstring>

#include "PluginSDK/Memory.h"
#include "PluginSDK/Texture.h"

using namespace Korvelund::PluginSDK;

namespace
{
    // Catches just const char*, the type the SDK throws here; another exception escapes and fails
    // the test by itself.
    template <class F> std::string Thrown(F f)
    {
        try
        {
            f();
        }
        catch (const char* e)
        {
            return e;
        }
        // An empty result means that nothing was thrown, so comparing with the expected message
        // also checks that there was a throw.
        return "";
    }
}

TEST(SdkReader, NeverReadsPastItsBlock)
{
    const char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    MemReader r(bytes, 8);
    char out[9] = {};
    r.Read(out, 8);
    EXPECT_EQ(r.GetPosition(), 8u);
    // The message goes to standard output as well as into the exception. Capturing it lets the
    // test compare both.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Thrown([&] { r.Read(out, 1); }), "Memory accessed outside of bounds.");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Memory accessed outside of bounds.");
    // A refused read leaves the position where it was.
    EXPECT_EQ(r.GetPosition(), 8u);
    // A count that would wrap the position around is refused too.
    r.Seek(4);
    // From position 4, adding 2^64 - 1 wraps to 3, which would pass a plain check of the end
    // against 8.
    EXPECT_EQ(Thrown([&] { r.Read(out, ~std::uint64_t(0)); }), "Memory accessed outside of bounds.");
    // Seeking beyond the block is accepted; the error comes with the next read, even one of 0
    // bytes.
    r.Seek(100);
    EXPECT_EQ(Thrown([&] { r.Read(out, 0); }), "Memory accessed outside of bounds.");
}

TEST(SdkReader, StringsAndLines)
{
    {
        // The length of 2 leaves out the literal's own 0 byte, so the string has to end with the
        // block.
        MemReader r("ab", 2);
        EXPECT_EQ(r.ReadString(0), "ab");
    }
    {
        const char b[] = {'a', 0, 'b'};
        MemReader r(b, 3);
        EXPECT_EQ(r.ReadString(0), "a");
        // The terminator is consumed too: one letter and the 0 byte make 2.
        EXPECT_EQ(r.GetPosition(), 2u);
    }
    {
        MemReader r("x\r\ny", 4);
        // Carriage return and line feed each end a line, so "\r\n" yields an empty line between
        // "x" and "y".
        EXPECT_EQ(r.ReadLine(0), "x");
        EXPECT_EQ(r.ReadLine(0), "");
        EXPECT_EQ(r.ReadLine(0), "y");
        EXPECT_THROW(r.ReadLine(0), const char*);
    }
    {
        const char16_t w[] = {0x41, 0};
        MemReader r(w, 4);
        EXPECT_EQ(r.ReadWString(0), u"A");
        EXPECT_EQ(r.GetPosition(), 4u);
    }
    {
        // An odd byte at the end is not half a unit.
        const char b[] = {0x41, 0, 0x42};
        // The first string ends after 2 bytes because one byte is too few for another unit. That
        // byte remains, and the second read throws.
        MemReader r(b, 3);
        EXPECT_EQ(r.ReadWString(0), u"A");
        EXPECT_THROW(r.ReadWString(0), const char*);
    }
}

TEST(SdkWriter, GrowsByAThirdAndRefusesToGrowAFixedBlock)
{
    MemWriter w;
    char ten[10] = {};
    w.Write(ten, 10);
    // Ten bytes plus a third, rounded down, is 13.
    EXPECT_EQ(w.GetCapacity(), 13u);
    w.Write(ten, 3);
    EXPECT_EQ(w.GetSize(), 13u);
    // The second write fills the 13 bytes exactly, and reaching the capacity is already enough to
    // raise it.
    EXPECT_EQ(w.GetCapacity(), 16u);

    MemWriter gap;
    gap.Seek(100);
    // Writing past the end extends the size over the gap: 100 + 4 = 104.
    gap.Write("abcd", 4);
    EXPECT_EQ(gap.GetSize(), 104u);
    EXPECT_EQ(std::memcmp(static_cast<char*>(gap.Data()) + 100, "abcd", 4), 0);

    char block[16];
    MemWriter fixed(block, sizeof block);
    fixed.Write(ten, 10);
    // A fixed block can be filled to its last byte, 10 + 6 = 16. One byte more is refused, and so
    // is a Resize to a smaller size.
    fixed.Write(ten, 6);
    EXPECT_EQ(Thrown([&] { fixed.Write("x", 1); }), "This writer cannot be resized");
    EXPECT_EQ(Thrown([&] { fixed.Resize(4); }), "This writer cannot be resized");

    MemWriter released;
    released.WriteWString(u"hi", true);
    // Two letters and the terminator are 3 units of 2 bytes.
    EXPECT_EQ(released.GetSize(), 6u);
    void* kept = released.Data();
    // Release hands the block to the caller, which is why the pointer is taken first and passed to
    // free at the end.
    released.Release();
    EXPECT_EQ(released.Data(), nullptr);
    EXPECT_EQ(std::memcmp(kept, u"hi", 6), 0);
    std::free(kept);
}

TEST(SdkTexture, ANewRecordIsTheFortyFourHeaderBytes)
{
    GTFTexture t;
    MemWriter w;
    t.Write(w);
    const unsigned char expected[44] = {0x47, 0x54, 0x46, 0x32, 0xCA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                        1,    0,    0,    0,    1,    0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    // The size is asserted first, since the comparison reads 44 bytes whatever was written.
    ASSERT_EQ(w.GetSize(), 44u);
    EXPECT_EQ(std::memcmp(w.Data(), expected, 44), 0);
    GTFMipmap m;
    // The combined value is 0 only when each of the four fields is 0.
    EXPECT_EQ(m.width | m.height | m.reserved | m.size, 0);
    EXPECT_EQ(m.data, nullptr);
}

TEST(SdkTexture, ReadingChecksCountsAndKeepsAddressesOnlyWhenTrusted)
{
    static const std::uint8_t pixels[16] = {};
    GTFTexture t;
    t.width = t.height = 2;
    t.mipmaps = 2;
    t.mipmaplist.resize(2);
    // The record stores the pointer itself, which means something only inside the process that
    // wrote it. The second argument of Read decides whether it is kept or comes back as null.
    t.mipmaplist[0].data = pixels;
    MemWriter w;
    t.Write(w);
    {
        MemReader r(w.Data(), w.GetSize());
        GTFTexture back;
        ASSERT_TRUE(back.Read(r, true));
        EXPECT_EQ(back.mipmaplist[0].data, pixels);
    }
    {
        MemReader r(w.Data(), w.GetSize());
        GTFTexture back;
        ASSERT_TRUE(back.Read(r, false));
        EXPECT_EQ(back.mipmaplist[0].data, nullptr);
    }
    // More entries claimed than there are bytes, or none at all.
    for (std::int32_t mipmaps : {3, 0x7fffffff, 0, -1})
    {
        // The list keeps its two entries while the count changes, so a claim of 3 runs out of
        // bytes after the second.
        GTFTexture bad = t;
        bad.mipmaps = mipmaps;
        MemWriter bw;
        bad.Write(bw);
        MemReader r(bw.Data(), bw.GetSize());
        GTFTexture back;
        EXPECT_FALSE(back.Read(r, true)) << mipmaps;
    }
}
