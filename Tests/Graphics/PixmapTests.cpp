// Pixmap formats and sizes, creation, copies, the cache by path and loading from streams.
#include <filesystem>
#include <fstream>

#include "ErrorSupport.h"
#include "Files/BufferStream.h"
#include "Files/Paths.h"
#include "Files/TempFolder.h"
#include "Graphics/PixmapTestSupport.h"
#include "Graphics/TextureLoaders/TextureLoader.h"
#include "Graphics/TextureLoaders/TextureLoaderRegistry.h"
#include "Math/MathFunctions.h"
#include "Scripting/Binding/Binding.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // Checks pixmaps from the C++ side: size arithmetic, creation, copying, conversion, and
    // loading by path or from a stream. Refusals come in two kinds, a null or false result and a
    // raised error whose text ErrorOf returns, and the tests pin down which one applies. File
    // tests write patterned dumps into a temporary folder, while stream tests build their data in
    // memory and give the stream a path whose extension selects the raw format. The loaders that
    // one test registers are not removed afterwards, so they refuse data that is not theirs.
    struct SizeCase
    {
        int w, h, d, format;
        std::uint64_t bytes;
    };
}

TEST_F(PixmapTest, ImageSizesFollowTheSizeTable)
{
    // Block formats round each side up to whole blocks: 5 x 5 in format 137 takes 2 x 2 blocks of
    // 16 bytes, which is 64, and 7 x 7 in format 131 takes 2 x 2 blocks of 8, which is 32. Depth
    // multiplies the result, so six 8-byte slices are 48. A zero side gives 0 bytes, not an error.
    const SizeCase cases[] = {
        {5, 5, 1, 137, 64},   {4, 4, 6, 131, 48},     {3, 3, 1, 131, 8},   {2, 2, 1, 37, 16},   {1, 1, 1, 9, 1},
        {3, 2, 1, -1004, 6},  {2, 1, 1, 70, 4},       {2, 1, 1, 23, 6},    {1, 1, 1, -1002, 4}, {1, 1, 1, 130, 5},
        {1, 1, 1, 87, 6},     {1, 1, 1, 102, 8},      {1, 1, 1, 105, 12},  {1, 1, 1, 109, 16},  {1, 1, 1, 117, 24},
        {1, 1, 1, 120, 32},   {8, 4, 1, 140, 16},     {8, 8, 2, 145, 128}, {7, 7, 1, 131, 32},  {0, 5, 1, 37, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetImageDataSize(c.w, c.h, c.d, c.format), c.bytes) << c.format << " " << c.w << "x" << c.h;
    EXPECT_EQ(GetFormatBlockBytes(131), 8);
    // Unlike GetImageDataSize, this lookup answers 4 for an unknown format and does not raise.
    EXPECT_EQ(GetFormatBlockBytes(12345), 4);
    EXPECT_EQ(GetFormatBlockSize(146), 4);
    // A block side of 1 does not limit the bytes per pixel: the table above gives format 130 five
    // bytes.
    EXPECT_EQ(GetFormatBlockSize(130), 1);
}

TEST_F(PixmapTest, AFormatOutsideTheTableIsRefused)
{
    // These numbers lie in gaps between known formats or just past them; 147, for instance,
    // follows 146. Creation must refuse them as well as the size function.
    for (int format : {0, 11, 39, 110, 147, -1003})
    {
        EXPECT_EQ(ErrorOf([&] { GetImageDataSize(1, 1, 1, format); }), "Unknown texture format") << format;
        EXPECT_EQ(ErrorOf([&] { CreatePixmap(4, 4, format); }), "Unknown texture format") << format;
    }
}

TEST_F(PixmapTest, SizesBeyondSixtyFourBitsDoNotWrap)
{
    // 2^30 x 2^30 pixels of 16 bytes are 2^64 bytes, which would wrap to an empty buffer.
    EXPECT_EQ(GetImageDataSize(1 << 30, 1 << 30, 1, 109), UINT64_MAX);
    // Depth and pixel size can overflow too: 2^60 pixels times 64 slices times 4 bytes is 2^68, so
    // the result stays at the maximum.
    EXPECT_EQ(GetImageDataSize(1 << 30, 1 << 30, 64, 37), UINT64_MAX);
    // A negative side also gives the maximum, so it cannot pass for a small size.
    EXPECT_EQ(GetImageDataSize(-4, 4, 1, 37), UINT64_MAX);
    // The saturated size is handed on to the buffer, whose resize then fails with that number in
    // its message.
    EXPECT_EQ(ErrorOf([] { CreatePixmap(1 << 30, 1 << 30, 109); }), "Buffer resize error (18446744073709551615)");
    // A size wrapped to 0 would match this empty buffer and be accepted; the saturated one does
    // not.
    EXPECT_EQ(ErrorOf([] { CreatePixmap(1 << 30, 1 << 30, 109, CreateBuffer(0)); }), "Incorrect buffer size.");
}

TEST_F(PixmapTest, BlockFormatSidesAreOneTwoThreeOrMultiplesOfFour)
{
    // A 3 x 3 image still occupies one full 4 x 4 block, hence 8 bytes.
    auto p = CreatePixmap(3, 3, 131);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->blocks, iVec2(1, 1));
    EXPECT_EQ(p->blocksize, 4);
    EXPECT_EQ(p->bytesperblock, 8);
    EXPECT_EQ(p->pixels->GetSize(), 8u);
    // Sides of 6 and 5 are above 4 and not multiples of it; the answer is null, without an error.
    EXPECT_EQ(CreatePixmap(6, 4, 131), nullptr);
    EXPECT_EQ(CreatePixmap(4, 5, 137), nullptr);
    // 8 x 12 pixels are 2 x 3 blocks, and six blocks of 16 bytes are 96.
    auto q = CreatePixmap(8, 12, 137);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->blocks, iVec2(2, 3));
    EXPECT_EQ(q->pixels->GetSize(), 96u);
}

TEST_F(PixmapTest, CreationMakesAZeroedBufferOrAdoptsTheGivenOne)
{
    auto p = CreatePixmap(2, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->format, 37);
    EXPECT_EQ(p->bytesperblock, 4);
    EXPECT_EQ(p->blocks, iVec2(2, 2));
    EXPECT_EQ(BytesOf(p), Bytes(16, 0));
    // Zero and negative sides give null, so callers have to test the result.
    for (auto bad : {iVec2(0, 1), iVec2(1, 0), iVec2(-3, 4)}) EXPECT_EQ(CreatePixmap(bad), nullptr);

    auto buffer = CreateBuffer(12);
    auto q = CreatePixmap(iVec2(2, 2), 23, buffer);
    ASSERT_NE(q, nullptr);
    // The same buffer object is shared, so later changes to it show in the pixmap.
    EXPECT_EQ(q->pixels, buffer);
    EXPECT_EQ(q->bytesperblock, 3);
    // The size must match exactly: 13 bytes are refused although 12 would be enough.
    EXPECT_EQ(ErrorOf([] { CreatePixmap(2, 2, 23, CreateBuffer(13)); }), "Incorrect buffer size.");
}

TEST_F(PixmapTest, ACopyHasItsOwnBytesAndNoPath)
{
    auto p = PixmapOf(2, 1, 37, {1, 2, 3, 4, 5, 6, 7, 8});
    p->SetPath(u"/somewhere/p.png");
    auto copy = std::dynamic_pointer_cast<Pixmap>(p->Copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->pixels, p->pixels);
    EXPECT_EQ(BytesOf(copy), BytesOf(p));
    EXPECT_TRUE(copy->path.empty());
    // A pixmap that was never given pixels has nothing to copy and returns null.
    EXPECT_EQ(std::make_shared<Pixmap>()->Copy(), nullptr);
    // A buffer shrunk behind the pixmap's back is an internal-check failure, not a short copy.
    p->pixels->Resize(3);
    // The size is checked before copying: the layout asks for 8 bytes and the buffer now has 3.
    // Only the start and end of the message are compared, so the line number in it may change.
    const std::string error = ErrorOf([&] { p->Copy(); });
    EXPECT_THAT(error, ::testing::StartsWith("Pixmap.cpp: line "));
    EXPECT_THAT(error, ::testing::EndsWith(" bytes where the pixmap has 3"));
}

TEST_F(PixmapTest, TheDebugTableShowsTheLayout)
{
    Lua::State L;
    auto p = CreatePixmap(8, 4, 131);
    Lua::Table t = p->debug(Lua::ThisState{L});
    EXPECT_EQ(t.Get<int>("format"), 131);
    EXPECT_EQ(t.Get<int>("blocksize"), 4);
    EXPECT_EQ(t.Get<iVec2>("blocks"), iVec2(2, 1));
    EXPECT_EQ(t.Get<iVec2>("size"), iVec2(8, 4));
    EXPECT_EQ(t.Get<std::shared_ptr<Buffer>>("pixels"), p->pixels);
    // An empty pixmap still returns a table, with no buffer under "pixels".
    Lua::Table empty = std::make_shared<Pixmap>()->debug(Lua::ThisState{L});
    EXPECT_EQ(empty.Get<std::shared_ptr<Buffer>>("pixels"), nullptr);
}

namespace
{
    class PixmapFileTest : public KorvelundTest::TempFolderTest
    {
    protected:
        // Writes a file whose byte i is i * 7 modulo 256, so a test can tell from one byte that
        // the contents arrived in order.
        std::string Raw(const std::string& name, std::size_t bytes)
        {
            std::string data(bytes, '\0');
            for (std::size_t i = 0; i < bytes; ++i) data[i] = char(i * 7);
            return Put(name, data);
        }
    };
}

TEST_F(PixmapFileTest, TheCacheKeepsOnePixmapPerPathKey)
{
    // 131072 bytes at 2 bytes per height are 65536 heights, a square of side 256.
    Raw("maps/Height.r16", 256 * 256 * 2);
    auto p = LoadPixmap(u"maps/Height.r16");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->size, iVec2(256, 256));
    EXPECT_EQ(p->format, 70);
    EXPECT_EQ(p->bytesperblock, 2);
    // Byte 3 of the pattern is 3 * 7 = 21.
    EXPECT_EQ(p->pixels->PeekByte(3), 21);
    EXPECT_EQ(p->path, RealPath(u"maps/Height.r16"));
    // Other spellings of the same key: letter case, relative or absolute, dotted parts.
    for (const WString& other : {WString(u"MAPS/height.R16"), RealPath(u"maps/Height.r16"), WString(u"./maps/x/../Height.r16")})
        EXPECT_EQ(LoadPixmap(other), p) << other.ToUtf8String();
    // An unmanaged load bypasses the cache both ways: it does not return the cached pixmap, and
    // the check after it shows that it does not replace it either.
    auto unmanaged = LoadPixmap(u"maps/Height.r16", LOAD_UNMANAGED);
    ASSERT_NE(unmanaged, nullptr);
    EXPECT_NE(unmanaged, p);
    EXPECT_EQ(LoadPixmap(u"maps/Height.r16"), p);
    // A dead entry gives way to a new load.
    std::weak_ptr<Pixmap> gone = p;
    // This was the last owner. The cache must not keep the pixmap alive itself, or the weak
    // pointer would not expire.
    p.reset();
    EXPECT_TRUE(gone.expired());
    auto again = LoadPixmap(u"maps/Height.r16");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->size, iVec2(256, 256));
}

TEST_F(PixmapFileTest, ASpellingInAnotherLetterCaseFindsTheFileAndItsPixmap)
{
    Raw("maps/Height.r16", 256 * 256 * 2);
    auto first = LoadPixmap(u"MAPS/height.R16", LOAD_QUIET);
    ASSERT_NE(first, nullptr);
    // The stored path has the file's real spelling, not the one asked for, so both spellings lead
    // to one cache entry.
    EXPECT_EQ(first->path, RealPath(u"maps/Height.r16"));
    EXPECT_EQ(LoadPixmap(u"maps/Height.r16", LOAD_QUIET), first);
    EXPECT_EQ(LoadPixmap(u"maps/HEIGHT.r16", LOAD_QUIET), first);
    // Two files whose names differ only in letter case are two pixmaps.
    Raw("maps/height.r16", 128 * 128 * 2);
    // An exact spelling wins over a match that ignores case. The two files can only exist side by
    // side on a file system that tells letter case apart; the side of 128 shows which one was
    // read.
    auto other = LoadPixmap(u"maps/height.r16", LOAD_QUIET);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(other->size, iVec2(128, 128));
    EXPECT_EQ(LoadPixmap(u"maps/Height.r16", LOAD_QUIET), first);
}

TEST_F(PixmapFileTest, RawHeightDumpsNeedASquareOfAPowerOfTwo)
{
    Raw("a.r16f", 4 * 4 * 2);
    Raw("b.r32", 8 * 8 * 4);
    Raw("c.raw", 2 * 2 * 4);
    Raw("d.r32f", 16 * 16 * 4);
    // 300 x 300 is a square, but its side is not a power of two, so the 180000 bytes are refused.
    Raw("bad.r16", 2 * 300 * 300);
    // 66 bytes are not a whole number of 4-byte values.
    Raw("odd.r32", 4 * 4 * 4 + 2);
    // The size would do here; the extension is not one of the raw kinds.
    Raw("other.bin", 4 * 4 * 4);
    // The extension selects the format, and ".r32" and ".raw" share one.
    const std::pair<const char16_t*, int> good[] = {{u"a.r16f", 76}, {u"b.r32", 98}, {u"c.raw", 98}, {u"d.r32f", 100}};
    for (auto [name, format] : good)
    {
        auto p = LoadPixmap(name, LOAD_QUIET);
        ASSERT_NE(p, nullptr) << WString(name).ToUtf8String();
        EXPECT_EQ(p->format, format);
        EXPECT_EQ(p->pixels->GetSize(), GetImageDataSize(p->size.x, p->size.y, 1, format));
    }
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(LoadPixmap(u"bad.r16"), nullptr);
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(printed, ::testing::HasSubstr("Loading pixmap \"bad.r16\""));
    EXPECT_THAT(printed, ::testing::HasSubstr("Error: Failed to load pixmap \"bad.r16\": 180000 bytes of 2-byte heights "
                                              "are no square of a power of two\n"));
    // The quiet flag changes what is printed, not the outcome: each of these still returns null.
    for (const char16_t* name : {u"odd.r32", u"other.bin", u"missing.r16"}) EXPECT_EQ(LoadPixmap(name, LOAD_QUIET), nullptr);
    ::testing::internal::CaptureStdout();
    LoadPixmap(u"missing.r16", LOAD_QUIET);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // Aloud, a file that is not there says so and where it was looked for; a folder says it is one.
    std::filesystem::create_directory("folder.png");
    // The messages quote the full path, so the expected text is built from the resolved current
    // folder.
    const std::string here = RealPath(CurrentDir()).ToUtf8String();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(LoadPixmap(u"missing.r16"), nullptr);
    EXPECT_EQ(LoadPixmap(u"folder.png"), nullptr);
    printed = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(printed, ::testing::HasSubstr("Error: Failed to load pixmap \"missing.r16\": the file does not exist (looked for \"" +
                                              here + "/missing.r16\" on disk and in the loaded packages)\n"));
    EXPECT_THAT(printed, ::testing::HasSubstr("Error: Failed to load pixmap \"folder.png\": \"" + here + "/folder.png\" is a folder\n"));
}

TEST_F(PixmapTest, TheStreamFormNeedsOnlyASquare)
{
    // 19 bytes hold nine 2-byte heights and one spare byte, which the stream form ignores. It also
    // accepts the side 3, which is no power of two.
    auto buffer = CreateBuffer(3 * 3 * 2 + 1);
    auto stream = CreateBufferStream(buffer, u"/x/h.r16");
    auto p = LoadPixmap(stream, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->size, iVec2(3, 3));
    EXPECT_EQ(p->format, 70);
    // The extension does not select the raw reader here, and the ten bytes are no image.
    EXPECT_EQ(LoadPixmap(CreateBufferStream(CreateBuffer(10), u"/x/h.png"), 0), nullptr);
    EXPECT_EQ(LoadPixmap(CreateBufferStream(CreateBuffer(0), u"/x/h.r16"), 0), nullptr);
    auto empty = std::make_shared<Pixmap>();
    // Load on an existing pixmap reports failure as false, for an empty stream and for a null one
    // alike.
    EXPECT_FALSE(empty->Load(CreateBufferStream(CreateBuffer(0), u"/x/h.r16"), 0));
    EXPECT_FALSE(empty->Load(nullptr, 0));
}

namespace
{
    // A texture loader for files that begin with "PXM1": a 1x1 pixmap of its next byte.
    class TestFormatLoader : public Core::TextureLoader
    {
    public:
        TestFormatLoader() { forstreams = true; }
        // Returns false for another kind of asset or other leading bytes; by then up to four bytes
        // may have been read. On success the pixels are built in a separate pixmap and handed over
        // with Adopt, so the caller's object stays the same one.
        bool Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int) override
        {
            auto pixmap = std::dynamic_pointer_cast<Pixmap>(asset);
            if (!pixmap || stream->ReadString(4) != "PXM1") return false;
            auto made = CreatePixmap(1, 1, 9);
            // Format 9 has a single byte per pixel, which ReadPixel later returns as grey: 77
            // becomes (77, 77, 77, 255).
            made->WritePixel(0, 0, std::uint32_t(stream->ReadByte()));
            pixmap->Adopt(*made);
            return true;
        }
    };
    // A plain loader that takes bytes and then refuses: the chain must seek back for the next one.
    class RefusingLoader : public Core::Loader
    {
    public:
        // Counts only requests for pixmaps, so that loads of other assets do not disturb the
        // count. Taking one byte moves the stream, which makes a missing seek show up in the next
        // loader.
        bool Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int) override
        {
            if (std::dynamic_pointer_cast<Pixmap>(asset)) ++calls;
            if (!stream->Eof()) stream->ReadByte();
            return false;
        }
        int calls = 0;
    };
    // Kept at file level so that the test can read the count of the same object it registers.
    auto refuser = std::make_shared<RefusingLoader>();
}

TEST_F(PixmapTest, TheTextureLoadersComeFirstFromTheSamePosition)
{
    // The static initializer runs once per process. If the test is repeated, a second registration
    // would make the refuser count twice for one load.
    static bool added = [] {
        Core::AddTextureLoader(refuser);
        Core::AddTextureLoader(std::make_shared<TestFormatLoader>());
        return true;
    }();
    (void)added;
    auto buffer = CreateBuffer(0);
    auto stream = CreateBufferStream(buffer, u"/x/t.r16");
    stream->WriteByte(9);
    stream->WriteString("PXM1", false);
    stream->WriteByte(77);
    stream->WriteByte(0); // 5 bytes from position 1: no raw dump either
    // Loading starts at position 1, past the leading 9. Seeking back to 0 after a refusal would
    // make the next loader miss its mark.
    stream->Seek(1);
    auto p = std::make_shared<Pixmap>();
    p->SetPath(u"/x/t.r16");
    // The count carries over between loads, so only the difference is meaningful.
    int before = refuser->calls;
    ASSERT_TRUE(p->Load(stream, 0));
    EXPECT_EQ(refuser->calls, before + 1);
    EXPECT_EQ(p->format, 9);
    EXPECT_EQ(p->ReadPixel(0, 0), Rgba(77, 77, 77, 255));
    // The free function must go through the same loaders as the member function.
    stream->Seek(1);
    auto q = LoadPixmap(stream, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->ReadPixel(0, 0), Rgba(77, 77, 77, 255));
}

TEST_F(PixmapTest, ConvertChecksItsDestinationAndCopiesToTheSameFormat)
{
    auto p = PixmapOf(2, 1, 37, {1, 2, 3, 4, 5, 6, 7, 8});
    auto destination = CreatePixmap(2, 1, 37);
    // With an unchanged format the result is a new copy; the destination passed in is neither
    // returned nor written, so its bytes stay zero.
    auto same = p->Convert(37, destination);
    ASSERT_NE(same, nullptr);
    EXPECT_NE(same, destination);
    EXPECT_NE(same->pixels, p->pixels);
    EXPECT_EQ(BytesOf(same), BytesOf(p));
    EXPECT_EQ(BytesOf(destination), Bytes(8, 0));
    const char* mismatch = "Destination pixmap does not match source pixmap size or destination format.";
    EXPECT_EQ(ErrorOf([&] { p->Convert(44, CreatePixmap(2, 1, 37)); }), mismatch);
    // 1 x 2 has as many pixels as 2 x 1, so the check must compare the sides and not the total.
    EXPECT_EQ(ErrorOf([&] { p->Convert(44, CreatePixmap(1, 2, 44)); }), mismatch);
    EXPECT_EQ(std::make_shared<Pixmap>()->Convert(37), nullptr);
}
