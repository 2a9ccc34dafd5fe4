/*
 * Runs the same reads and writes through streams over a file, a memory buffer and a window of
 * another stream, and expects one log and the same final bytes from each. A table of cases holds
 * the starting bytes, the operations, the log and the bytes left behind, and one test replays it
 * on the three kinds. The remaining tests cover what differs between them: permissions, closing,
 * refused disk writes, growth of buffers, mapped views of large files and the depth limit on
 * nested windows. A fixture gives file tests a folder of their own. Errors are checked by their
 * exact text, so rewording a message in the library breaks tests here.
 */
#include "ErrorSupport.h"
#include <algorithm>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Files/BufferStream.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Files/StreamBuffer.h"
#include "Platform/FileSystem.h"

using namespace Korvelund;
namespace fs = std::filesystem;
using Platform::FileMode;

namespace
{
    using Testing::ErrorOf;

    // Takes ints so that values above 0x7F can be listed without a narrowing error. The string
    // carries its own length, so zero bytes survive.
    std::string Bytes(std::initializer_list<int> b)
    {
        std::string s;
        for (int c : b) s.push_back(static_cast<char>(c));
        return s;
    }

    // Makes failed comparisons of binary content readable. The loop variable must be unsigned: a
    // negative char would widen to an int and print as FFFFFFFF instead of FF. The four chars of t
    // hold two digits, the space and the terminator.
    std::string Hex(const std::string& s)
    {
        std::string out;
        char t[4];
        for (unsigned char c : s)
        {
            std::snprintf(t, sizeof t, "%02X ", c);
            out += t;
        }
        return out;
    }

    // Gives each test a fresh folder, removed again afterwards, so that file names can repeat
    // between tests.
    class StreamTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            char pattern[] = "/tmp/korvelund-streams-XXXXXX";
            // mkdtemp replaces the X's in place, which is why the pattern is a local array and not
            // a pointer to a literal.
            dir = fs::path(mkdtemp(pattern));
        }
        void TearDown() override { fs::remove_all(dir); }

        std::string File(const std::string& name, const std::string& content)
        {
            std::string p = (dir / name).string();
            // The temporary ofstream closes at the end of this statement, so the content has left
            // its buffer before the path is handed out. An existing file of that name is
            // truncated.
            std::ofstream(p, std::ios::binary) << content;
            return p;
        }
        // Reads through a handle of its own, so it sees only what a stream has already passed on.
        // Tests therefore close the stream before they compare.
        static std::string Contents(const std::string& p)
        {
            std::ifstream in(p, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }
        // Names the files f1, f2 and so on, in the order of the calls. Some tests rebuild these
        // names to look at the content later, so an extra call placed before theirs shifts the
        // number they need.
        std::shared_ptr<Stream> Open(const std::string& content, FileMode mode = FileMode::Update)
        {
            std::string p = File("f" + std::to_string(++count), content);
            return OpenFileStream(WString(p), mode, WString(p));
        }

        fs::path dir;
        // Raised before use, so the first file is f1 and the value afterwards is the number of the
        // last file opened.
        int count = 0;
    };

    // A log of what the operations gave; the same text is expected from every kind of stream.
    using Operations = std::function<std::string(Stream&)>;

    // The log is what the operations return. The final bytes are compared with the backing store
    // afterwards, which catches a write that returns the right answer but lands in the wrong
    // place.
    struct Case
    {
        const char* name;
        std::string initial;
        Operations ops;
        std::string log;
        std::string final;
    };

    // Reads until the end and then once more, so a log ends with "[]" when a read at the end gives
    // an empty line. The limit of 8 keeps a stream that fails to advance from hanging the test; a
    // case with more lines than that would be cut short.
    std::string Line(Stream& s, String (Stream::*read)())
    {
        std::string log;
        for (int i = 0; i < 8 && !s.Eof(); ++i) log += "[" + std::string((s.*read)()) + "]";
        return log + "[" + std::string((s.*read)()) + "]";
    }

    // Expected logs run the results together without separators unless the case adds them. In the
    // case with the zero byte, the zero ends a line as CR or LF does: "a", "b", an empty line for
    // CR LF, another for the last LF, and the extra read make five pairs of brackets.
    std::vector<Case> Cases()
    {
        // Views the UTF-16 units as raw bytes in the machine's order, two for each unit. The
        // stream reads little-endian values, so the wide cases match on a little-endian machine.
        auto wide = [](std::u16string s) {
            return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
        };
        return {
            {"lines over CRLF, lone CR and LF", "a\r\nb\rc\n", [](Stream& s) { return Line(s, &Stream::ReadLine); },
             "[a][b][c][]", "a\r\nb\rc\n"},
            {"a line longer than any buffer", std::string(10000, 'q') + "\r\nz\r",
             [](Stream& s) { return Line(s, &Stream::ReadLine); }, "[" + std::string(10000, 'q') + "][z][]",
             std::string(10000, 'q') + "\r\nz\r"},
            {"a last line without an end", "one\ntwo", [](Stream& s) { return Line(s, &Stream::ReadLine); }, "[one][two][]",
             "one\ntwo"},
            {"a final CR ends the last line", "x\r", [](Stream& s) {
                 // Position 2 shows that the CR was consumed although no byte follows it to be
                 // checked for an LF, and that the extra read at the end moved nothing.
                 std::string log = Line(s, &Stream::ReadLine);
                 return log + std::to_string(s.GetPosition());
             },
             "[x][]2", "x\r"},
            {"a zero byte and empty lines", Bytes({'a', 0, 'b', '\r', '\r', '\n', '\n'}),
             [](Stream& s) { return Line(s, &Stream::ReadLine); }, "[a][b][][][]", Bytes({'a', 0, 'b', '\r', '\r', '\n', '\n'})},
            {"CR then a character leaves it unread", "a\rb", [](Stream& s) {
                 // To tell CR LF from a lone CR the reader has to know the byte after the CR. Here
                 // that byte is 'b', and it must still be unread: the position is 2 and the next
                 // ReadByte gives 'b'.
                 std::string log = s.ReadLine();
                 log += std::to_string(s.GetPosition());
                 return log + std::string(1, char(s.ReadByte()));
             },
             "a2b", "a\rb"},
            {"wide lines", wide(u"a\r\nb\rc\n\u00e9"), [](Stream& s) {
                 std::string log;
                 while (!s.Eof()) log += "[" + s.ReadWLine().ToUtf8String() + "]";
                 return log;
             },
             "[a][b][c][\xC3\xA9]", wide(u"a\r\nb\rc\n\u00e9")},
            {"a stray last byte ends the last wide line", wide(u"ab") + "z", [](Stream& s) {
                 // Five bytes are two units and one byte over. The odd byte is swallowed with the
                 // line, so the position is 5 and Eof holds. The limit ends the loop should that
                 // byte ever stay unread.
                 std::string log;
                 for (int i = 0; i < 5 && !s.Eof(); ++i) log += "[" + s.ReadWLine().ToUtf8String() + "]";
                 return log + std::to_string(s.GetPosition());
             },
             "[ab]5", wide(u"ab") + "z"},
            {"strings end at a zero or the limit", Bytes({'a', 'b', 'c', 0, 'd', 'e', 'f'}), [](Stream& s) {
                 // The zero at offset 3 is consumed but not returned, hence position 4. The limit
                 // of 2 then takes "de" and stops at 6 without looking for a zero, and "f" ends
                 // with the data. The reads stand in separate statements because the operands of
                 // one + expression have no fixed order.
                 std::string a = s.ReadString();
                 std::string p = std::to_string(s.GetPosition());
                 std::string b = s.ReadString(2);
                 std::string q = std::to_string(s.GetPosition());
                 std::string c = s.ReadString();
                 return a + p + b + q + c + std::string(s.ReadString());
             },
             "abc4de6f", Bytes({'a', 'b', 'c', 0, 'd', 'e', 'f'})},
            {"wide strings", wide(u"hi") + Bytes({0, 0}) + wide(u"\u20acx"), [](Stream& s) {
                 // The limit counts 16-bit units, not bytes: a limit of 1 yields the whole euro
                 // sign, which is three bytes once turned into UTF-8.
                 std::string log = s.ReadWString().ToUtf8String() + "|";
                 log += s.ReadWString(1).ToUtf8String() + "|";
                 return log + s.ReadWString().ToUtf8String();
             },
             "hi|\xE2\x82\xAC|x", wide(u"hi") + Bytes({0, 0}) + wide(u"\u20acx")},
            {"values that do not fit read as zero", "abc", [](Stream& s) {
                 // A value that does not fit gives zero and leaves the position alone. With three
                 // bytes, ReadInt gives 0 at position 0, ReadShort takes 'a' and 'b' as 0x6261 =
                 // 25185 and moves to 2, ReadDouble gives 0.000000, and ReadByte still finds 'c' =
                 // 99.
                 std::string log = std::to_string(s.ReadInt());
                 log += std::to_string(s.GetPosition());
                 log += std::to_string(s.ReadShort());
                 log += std::to_string(s.GetPosition());
                 log += std::to_string(s.ReadDouble());
                 log += std::to_string(s.ReadByte());
                 return log;
             },
             "002518520.00000099", "abc"},
            {"typed values are little-endian", Bytes({0x04, 0x03, 0x02, 0x01, 0x34, 0x12, 0, 0, 0xA0, 0x3F, 0, 0, 0, 0, 0, 0, 0xF8, 0xBF}),
             [](Stream& s) {
                 // Values are packed without padding: the int starts at 0, the short at 4, the
                 // float at 6 and the double at 10.
                 std::string log = std::to_string(s.ReadInt()) + " ";
                 log += std::to_string(s.ReadShort()) + " ";
                 log += std::to_string(s.ReadFloat()) + " ";
                 log += std::to_string(s.ReadDouble());
                 return log;
             },
             "16909060 4660 1.250000 -1.500000",
             Bytes({0x04, 0x03, 0x02, 0x01, 0x34, 0x12, 0, 0, 0xA0, 0x3F, 0, 0, 0, 0, 0, 0, 0xF8, 0xBF})},
            {"WriteLine ends with CR LF", "", [](Stream& s) { s.WriteLine(String("x")); return std::to_string(s.GetSize()); }, "3",
             "x\r\n"},
            {"WriteWLine writes 16-bit units and one LF unit", "", [](Stream& s) {
                 // The first line is two units, 4 bytes. The second is five, 10 bytes, because the
                 // character outside the 16-bit range takes the surrogate pair D83D DE00. That
                 // makes 14.
                 s.WriteWLine(WString(u"x"));
                 s.WriteWLine(WString(u"\u00e9\u20ac\U0001F600"));
                 return std::to_string(s.GetSize());
             },
             "14", Bytes({0x78, 0, 0x0A, 0, 0xE9, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE, 0x0A, 0})},
            {"WriteString with and without the zero", "", [](Stream& s) {
                 // The flag adds one zero byte to a narrow string and a zero unit of two bytes to
                 // a wide one: 2 + 1 + 4 + 0 = 7. An empty string without the flag writes nothing.
                 s.WriteString(String("x"), true);
                 s.WriteString(String("x"), false);
                 s.WriteWString(WString(u"y"), true);
                 s.WriteWString(WString(), false);
                 return std::to_string(s.GetPosition());
             },
             "7", Bytes({'x', 0, 'x', 'y', 0, 0, 0})},
            {"typed writes", "", [](Stream& s) {
                 // The sizes add up to 1 + 2 + 4 + 4 + 8 = 19.
                 s.WriteByte(0xFF);
                 s.WriteShort(0x1234);
                 s.WriteInt(-2);
                 s.WriteFloat(1.25f);
                 s.WriteDouble(-1.5);
                 return std::to_string(s.GetSize());
             },
             "19", Bytes({0xFF, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0xA0, 0x3F, 0, 0, 0, 0, 0, 0, 0xF8, 0xBF})},
            {"Align pads the end", "abcde", [](Stream& s) {
                 // Align works on the size, not on the position: from position 1 the five bytes
                 // are padded to 8 and the position moves to the end. A size that already fits
                 // succeeds with nothing added, and a negative alignment is refused with the size
                 // unchanged.
                 s.Seek(1);
                 bool a = s.Align(4);
                 std::string log = std::to_string(a) + std::to_string(s.GetSize()) + std::to_string(s.GetPosition());
                 log += std::to_string(s.Align(4));
                 log += std::to_string(s.Align(-1));
                 log += std::to_string(s.GetSize());
                 return log;
             },
             "188108", Bytes({'a', 'b', 'c', 'd', 'e', 0, 0, 0})},
            {"a write past the end grows the size", "abcdefghijkl", [](Stream& s) {
                 // Two of the four bytes replace 'k' and 'l' and two extend the data, so size and
                 // position both become 14.
                 s.Seek(10);
                 s.WriteInt(0x34333231);
                 return std::to_string(s.GetSize()) + std::to_string(s.GetPosition());
             },
             "1414", "abcdefghij1234"},
            {"a write inside keeps the size", "abcdefghijkl", [](Stream& s) {
                 s.WriteInt(0x34333231);
                 return std::to_string(s.GetSize()) + std::to_string(s.GetPosition());
             },
             "124", "1234efghijkl"},
            {"read after write through Seek", "abcdef", [](Stream& s) {
                 // ReadByte follows the write with no Seek between them, so the stream itself has
                 // to switch from writing to reading and go on at offset 4, where the 'e' is.
                 s.Seek(2);
                 s.WriteString(String("XY"), false);
                 std::string after(1, char(s.ReadByte()));
                 s.Seek(0);
                 return after + std::string(s.ReadString());
             },
             "eabXYef", "abXYef"},
            {"Seek to the end and the current place", "abc", [](Stream& s) {
                 // Seeking exactly to the end is allowed and sets Eof; seeking away from it clears
                 // Eof again.
                 s.Seek(3);
                 bool e = s.Eof();
                 s.Seek(3);
                 s.Seek(0);
                 return std::to_string(e) + std::to_string(s.Eof());
             },
             "10", "abc"},
        };
    }
}

TEST_F(StreamTest, EveryKindOfStreamGivesTheSameBytes)
{
    for (const Case& c : Cases())
    {
        // A file.
        {
            // The name is the same for each case; File rewrites it from scratch.
            std::string p = File("case", c.initial);
            auto s = OpenFileStream(WString(p), FileMode::Update, WString(p));
            ASSERT_TRUE(s);
            EXPECT_EQ(c.ops(*s), c.log) << "file: " << c.name;
            // Written bytes may still wait in a buffer, so the comparison has to come after the
            // close.
            s->Close();
            EXPECT_EQ(Hex(Contents(p)), Hex(c.final)) << "file: " << c.name;
        }
        // A buffer.
        {
            auto b = CreateBuffer(c.initial.size());
            // memcpy must not be given a null pointer even for zero bytes, and an empty buffer
            // need not have storage.
            if (!c.initial.empty()) std::memcpy(b->Data(), c.initial.data(), c.initial.size());
            auto s = CreateBufferStream(b);
            EXPECT_EQ(c.ops(*s), c.log) << "buffer: " << c.name;
            // The stream shares this buffer with the test, so its writes show up here. Data is
            // asked for again after the operations because growing may have moved the block.
            std::string bytes(reinterpret_cast<const char*>(b->Data()), b->GetSize());
            EXPECT_EQ(Hex(bytes), Hex(c.final)) << "buffer: " << c.name;
        }
        // A window of a file between two margins; a window cannot grow.
        if (!c.initial.empty() && c.final.size() == c.initial.size())
        {
            // The margins reveal a read or write that strays outside the window. Cases that start
            // empty are left out because a window of zero bytes cannot be created.
            std::string p = File("window", "<<" + c.initial + ">>");
            auto file = OpenFileStream(WString(p), FileMode::Update, WString(p));
            auto window = CreateStreamBuffer(file, 2, c.initial.size());
            ASSERT_TRUE(window);
            auto s = CreateBufferStream(window);
            EXPECT_EQ(c.ops(*s), c.log) << "window: " << c.name;
            // Writes through the window end up in the file stream, so that is the stream to close
            // before the content is read.
            file->Close();
            EXPECT_EQ(Hex(Contents(p)), Hex("<<" + c.final + ">>")) << "window: " << c.name;
        }
    }
}

TEST_F(StreamTest, FilePermissionsAndEnd)
{
    auto s = Open("abc", FileMode::Read);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->IsReadable());
    EXPECT_FALSE(s->IsWritable());
    // Three bytes are too few for an int, and the position stays at 0 for the single reads below.
    // Unlike the wider reads, ReadByte raises an error at the end instead of returning zero.
    EXPECT_EQ(s->ReadInt(), 0);
    EXPECT_EQ(s->GetPosition(), 0u);
    EXPECT_EQ(s->ReadByte(), 'a');
    EXPECT_EQ(s->ReadByte(), 'b');
    EXPECT_EQ(s->ReadByte(), 'c');
    EXPECT_EQ(ErrorOf([&] { s->ReadByte(); }), "End of file reached");
    EXPECT_EQ(s->GetPosition(), 3u);
    testing::internal::CaptureStdout();
    // Writing without permission is reported in two ways: WriteByte prints a message and returns
    // false, while WriteInt raises an error.
    EXPECT_FALSE(s->WriteByte(1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Stream does not have write permission\n");
    EXPECT_EQ(ErrorOf([&] { s->WriteInt(1); }), "Stream has no write permission.");
    EXPECT_EQ(ErrorOf([&] { s->Seek(4); }), "Seek position outside of file bounds.");

    auto w = Open("", FileMode::Write);
    char byte;
    EXPECT_EQ(w->Read(&byte, 0), 0u); // nothing to read and no permission: still 0
    // Puts one byte in the file, so that the read from position 0 has something to read and is
    // refused for its missing permission alone.
    w->WriteByte(1);
    w->Seek(0);
    EXPECT_EQ(ErrorOf([&] { w->Read(&byte, 1); }), "Stream has no read permission.");
}

TEST_F(StreamTest, CloseEndsTheFile)
{
    auto s = Open("abcdef");
    s->Seek(3);
    s->Close();
    EXPECT_EQ(s->GetSize(), 0u);
    EXPECT_EQ(s->GetPosition(), 0u);
    // A second Close does nothing. The closed stream counts as empty, which is why Seek(0) still
    // passes and Seek(1) is out of bounds.
    s->Close();
    s->Seek(0);
    EXPECT_EQ(ErrorOf([&] { s->Seek(1); }), "Seek position outside of file bounds.");
    EXPECT_EQ(ErrorOf([&] { s->ReadByte(); }), "End of file reached: the stream is closed");
    EXPECT_EQ(s->ReadLine(), "");
    EXPECT_FALSE(OpenFileStream(WString((dir / "missing").string()), FileMode::Read, WString()));
    EXPECT_FALSE(OpenFileStream(WString(dir.string()), FileMode::Read, WString())); // a folder
}

// These reads return their empty or zero value on a closed stream and print one line naming the
// operation, where ReadByte raises an error instead.
TEST_F(StreamTest, ReadsOnAClosedStreamSayItIsClosed)
{
    struct Case
    {
        const char* operation;
        std::function<void(Stream&)> call;
    } cases[] = {
        {"ReadLine", [](Stream& s) { EXPECT_EQ(s.ReadLine(), ""); }},
        {"ReadWLine", [](Stream& s) { EXPECT_EQ(s.ReadWLine(), WString()); }},
        {"ReadString", [](Stream& s) { EXPECT_EQ(s.ReadString(), ""); }},
        {"ReadWString", [](Stream& s) { EXPECT_EQ(s.ReadWString(), WString()); }},
        {"ReadInt", [](Stream& s) { EXPECT_EQ(s.ReadInt(), 0); }},
        {"ReadShort", [](Stream& s) { EXPECT_EQ(s.ReadShort(), 0); }},
        {"ReadFloat", [](Stream& s) { EXPECT_EQ(s.ReadFloat(), 0.0f); }},
        {"ReadDouble", [](Stream& s) { EXPECT_EQ(s.ReadDouble(), 0.0); }},
        {"Flush", [](Stream& s) { s.Flush(); }},
    };
    const std::string path = File("lines.txt", "one\ntwo\n");
    for (const auto& c : cases)
    {
        // Each operation gets freshly opened streams, since the test closes them. The buffer
        // stream has an empty path, which covers the form of the message without a quoted path.
        std::vector<std::shared_ptr<Stream>> streams = {OpenFileStream(WString(path), FileMode::Read, WString(path)),
                                                        CreateBufferStream(CreateBuffer(8), WString())};
        for (auto& s : streams)
        {
            ASSERT_TRUE(s);
            s->Close();
            EXPECT_TRUE(s->IsClosed());
            ::testing::internal::CaptureStdout();
            c.call(*s);
            const std::string printed = ::testing::internal::GetCapturedStdout();
            const std::string expected = std::string("Error: ") + c.operation + " on a closed stream" +
                                         (s->path.empty() ? std::string() : " \"" + path + "\"") + "\n";
            EXPECT_EQ(printed, expected) << c.operation;
        }
    }
    // Open, the same reads print nothing.
    auto open = OpenFileStream(WString(path), FileMode::Read, WString(path));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(open->ReadLine(), "one");
    EXPECT_FALSE(open->IsClosed());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(StreamTest, BuffersReadAndTransferThroughStreams)
{
    auto s = Open("0123456789");
    auto b = CreateBuffer(4);
    // Offset 1 plus 4 bytes would run to 5 in a buffer of 4. The refusal comes before anything is
    // read, since the next read still starts with "0123".
    EXPECT_EQ(ErrorOf([&] { s->Read(b, 1, 4); }), "Illegal stream read size.");
    EXPECT_EQ(s->Read(b, 0, 4), 4u);
    EXPECT_EQ(b->PeekString(0).substr(0, 4), "0123");
    EXPECT_EQ(ErrorOf([&] { s->Write(b, 3, 2); }), "Illegal stream write size.");
    s->Seek(8);
    // Writes bytes 1 to 3 of the buffer, "123", over the file's offsets 8 to 10, so the last two
    // digits are replaced and the size grows by one to 11.
    EXPECT_EQ(s->Write(b, 1, 3), 3u);
    EXPECT_EQ(s->GetSize(), 11u);
    s->Seek(0);
    EXPECT_EQ(std::string(s->ReadLine()), "01234567123");
}

TEST(BufferStreamTest, GrowsAndReadsShort)
{
    auto s = CreateBufferStream();
    s->WriteInt(7);
    EXPECT_EQ(s->data->GetSize(), 4u);
    EXPECT_EQ(s->GetPosition(), 4u);
    s->Seek(0);
    EXPECT_EQ(s->ReadInt(), 7);
    s->Seek(4);
    EXPECT_EQ(ErrorOf([&] { s->Seek(5); }), "BufferStream overrun error.");
    s->Seek(1);
    char out[10];
    // A raw read hands over what is left and returns the count: from 1 to the end at 4 there are
    // three bytes. ReadInt at the same place takes none of them.
    EXPECT_EQ(s->Read(out, 10), 3u);
    s->Seek(1);
    EXPECT_EQ(s->ReadInt(), 0);
    EXPECT_EQ(s->ReadByte(), 0); // the first of the three bytes that are left

    s->Seek(4);
    s->data = CreateBuffer(2); // a shorter buffer under the position
    // The position is 4 and the new buffer ends at 2. The distance to the end must not be computed
    // as an unsigned 2 - 4, which would look like a huge remainder.
    EXPECT_EQ(s->Read(out, 1), 0u);
    EXPECT_TRUE(s->Eof());
    s->Close();
    EXPECT_EQ(s->data, nullptr);
    EXPECT_EQ(s->Write(out, 1), 0u);
    EXPECT_EQ(s->GetSize(), 0u);

    std::uint8_t fixed[4] = {};
    auto onstatic = CreateBufferStream(CreateStaticBuffer(fixed, 4));
    // Exactly fills the four bytes. The next byte would need the buffer to grow, which storage
    // owned by the caller cannot do.
    onstatic->WriteInt(1);
    EXPECT_EQ(ErrorOf([&] { onstatic->WriteByte(1); }), "Cannot resize static bank.");
}

// Writing a stream's own buffer into the stream makes source and destination the same block. The
// sizes run from one byte to 300000, so that growing meets small and large blocks.
TEST(BufferStreamTest, AppendsItsOwnBuffer)
{
    // The source bytes live in the very block that the write grows (and may move).
    for (std::uint64_t n : {1ull, 100ull, 300000ull})
    {
        auto b = CreateBuffer(n);
        // Since 7 is odd, the pattern takes 256 different values before it repeats, so a copy
        // shifted by a few bytes is noticed.
        for (std::uint64_t i = 0; i < n; ++i) b->PokeByte(i, static_cast<std::uint8_t>(i * 7 + 1));
        auto s = CreateBufferStream(b);
        s->Seek(n);
        EXPECT_EQ(s->Write(b, 0, n), n);
        ASSERT_EQ(b->GetSize(), 2 * n);
        for (std::uint64_t i = 0; i < n; ++i) ASSERT_EQ(b->PeekByte(n + i), static_cast<std::uint8_t>(i * 7 + 1)) << n << " " << i;
        // Part of the bytes past the old end: the overlap is copied as it was before the write.
        s->Seek(2 * n - 1);
        // The source is n to 2n - 1 and the target starts at 2n - 1, so the first byte written
        // lands on the last byte of the source. For n = 100 that byte is 182 before the write and
        // 1 after it; the final check wants 182 at the new end.
        EXPECT_EQ(s->Write(b, n, n), n);
        EXPECT_EQ(b->GetSize(), 3 * n - 1);
        EXPECT_EQ(b->PeekByte(3 * n - 2), static_cast<std::uint8_t>((n - 1) * 7 + 1));
    }
}

TEST_F(StreamTest, StreamBufferWindows)
{
    std::string all;
    for (int i = 0; i < 100; ++i) all.push_back(static_cast<char>(i));
    auto s = Open(all);
    EXPECT_FALSE(CreateStreamBuffer(Open("")));
    EXPECT_FALSE(CreateStreamBuffer(nullptr));
    // Offset 90 plus 20 bytes ends at 110, past the 100 in the stream.
    EXPECT_FALSE(CreateStreamBuffer(s, 90, 20));
    EXPECT_FALSE(CreateStreamBuffer(s, 90, 0));
    EXPECT_FALSE(CreateStreamBuffer(s, ~0ull, 2)); // the end does not wrap round
    EXPECT_FALSE(CreateStreamBuffer(s, 101, 0));
    EXPECT_EQ(CreateStreamBuffer(s)->GetSize(), 100u);
    auto w = CreateStreamBuffer(s, 90, 10);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->GetSize(), 10u);
    // A window has no memory of its own to point to; its bytes are reached through Peek, Poke and
    // CopyTo.
    EXPECT_EQ(w->Data(), nullptr);
    EXPECT_EQ(w->PeekByte(0), 90);

    s->Seek(5);
    EXPECT_EQ(ErrorOf([&] { w->PokeInt(8, 1); }), "Illegal buffer offset.");
    EXPECT_EQ(ErrorOf([&] { w->PeekByte(10); }), "Illegal buffer offset.");
    // Offset 6 of the window is byte 96 of the stream. The window has to move the stream to write
    // there and must put it back, so the position set above is still 5.
    w->PokeInt(6, 0x41424344);
    EXPECT_EQ(s->GetPosition(), 5u);
    s->Seek(96);
    EXPECT_EQ(s->ReadInt(), 0x41424344);
    EXPECT_EQ(w->PeekInt(6), 0x41424344);

    // Asking for the present size succeeds, while growing is refused and leaves the size as it
    // was.
    EXPECT_TRUE(w->Resize(10));
    EXPECT_FALSE(w->Resize(11));
    EXPECT_EQ(w->GetSize(), 10u);

    // The first argument is the offset in the source. Bytes 0 to 3 copied onto 2 to 5 of the same
    // window overlap and are refused; copied onto 4 to 7 they do not.
    EXPECT_EQ(ErrorOf([&] { w->CopyTo(0, w, 2, 4); }), "Memory copy overlap.");
    w->CopyTo(0, w, 4, 4);
    EXPECT_EQ(w->PeekInt(4), w->PeekInt(0));
    auto other = CreateStreamBuffer(s, 0, 4);
    // Both windows read and write through one stream and share its position, so each transfer has
    // to place the stream anew.
    w->CopyTo(0, other, 0, 4);
    EXPECT_EQ(other->PeekInt(0), w->PeekInt(0));
    auto plain = CreateBuffer(4);
    w->CopyTo(6, plain, 0, 4);
    EXPECT_EQ(plain->PeekInt(0), w->PeekInt(6));
    EXPECT_EQ(ErrorOf([&] { w->CopyTo(7, plain, 0, 4); }), "Illegal buffer offset.");

    std::string saved = (dir / "window.bin").string();
    EXPECT_TRUE(w->Save(WString(saved)));
    EXPECT_EQ(Contents(saved).size(), 10u);
    EXPECT_EQ(Contents(saved)[0], 90);
    EXPECT_FALSE(w->Save(WString((dir / "missing" / "x").string())));
    w->Clear();
    // The position is still where ReadInt at 96 left it. The copies, Save and Clear in between
    // have each restored it.
    EXPECT_EQ(s->GetPosition(), 100u);
    EXPECT_EQ(w->PeekInt(0), 0);
    EXPECT_EQ(w->PeekString(0), "");
}

TEST_F(StreamTest, BufferSaveWritesTheWholeBuffer)
{
    auto b = CreateBuffer(5);
    b->PokeString(0, String("abcd"));
    std::string p = (dir / "b.bin").string();
    EXPECT_TRUE(b->Save(WString(p)));
    // The length is given because the string constructor would otherwise stop at the zero and lose
    // the fifth byte.
    EXPECT_EQ(Contents(p), std::string("abcd\0", 5));
    EXPECT_FALSE(b->Save(WString((dir / "no" / "b.bin").string())));
}

namespace
{
    // Counts the resizes that streams ask of it.
    class CountingBuffer : public Buffer
    {
    public:
        bool Resize(std::uint64_t n) override
        {
            ++resizes;
            return Buffer::Resize(n);
        }
        int resizes = 0;
    };

    // Claims more bytes than any memory holds (and has none), so that growing it cannot succeed.
    class ClaimedBuffer : public Buffer
    {
    public:
        // Sets only the recorded size and allocates nothing, so its bytes must not be read or
        // written.
        explicit ClaimedBuffer(std::uint64_t n) { size = n; }
    };

    // On Linux, /dev/full accepts being opened for writing and refuses the data with the "no space
    // left" error, which gives a full disk without filling one.
    std::shared_ptr<Stream> DiskFull()
    {
        return OpenFileStream(WString("/dev/full"), FileMode::Write, WString("/dev/full"));
    }
}

TEST(BufferStreamTest, AlignGrowsTheBufferInOneStep)
{
    auto b = std::make_shared<CountingBuffer>();
    b->Resize(1);
    b->PokeByte(0, 9);
    // The Resize above counted too; from here on the counter holds only what the stream asks for.
    b->resizes = 0;
    auto s = CreateBufferStream(b);
    EXPECT_TRUE(s->Align(100000));
    EXPECT_EQ(b->resizes, 1);
    EXPECT_EQ(s->GetSize(), 100000u);
    EXPECT_EQ(s->GetPosition(), 100000u);
    EXPECT_EQ(b->PeekByte(0), 9);
    EXPECT_TRUE(std::all_of(b->Data() + 1, b->Data() + 100000, [](std::uint8_t x) { return x == 0; }));

    // A size that cannot be had fails with the buffer's error for the whole size, and the
    // stream stays where it was.
    const std::uint64_t claimed = (1ull << 62) + 1;
    auto huge = CreateBufferStream(std::make_shared<ClaimedBuffer>(claimed));
    // Any position but the end will do: a failed Align that had already moved would show up below.
    huge->Seek(5);
    // The next multiple of 2^30 above 2^62 + 1 is 2^62 + 2^30 = 4611686019501129728, so the
    // message names the size after padding, not the one before it.
    EXPECT_EQ(ErrorOf([&] { huge->Align(1 << 30); }), "Buffer resize error (4611686019501129728)");
    EXPECT_EQ(huge->GetSize(), claimed);
    EXPECT_EQ(huge->GetPosition(), 5u);
}

TEST_F(StreamTest, AlignOfAFileWritesZerosToTheEnd)
{
    auto s = Open("abc");
    EXPECT_TRUE(s->Align(200000));
    EXPECT_EQ(s->GetSize(), 200000u);
    EXPECT_EQ(s->GetPosition(), 200000u);
    s->Close();
    std::string bytes = Contents((dir / "f1").string());
    ASSERT_EQ(bytes.size(), 200000u);
    EXPECT_EQ(bytes.substr(0, 3), "abc");
    EXPECT_EQ(bytes.find_first_not_of('\0', 3), std::string::npos);
}

TEST_F(StreamTest, AWriteTheDiskRefusesIsAFailure)
{
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // One mebibyte, meant to exceed the run time's output buffer, so that the write itself reaches
    // the device.
    const std::string big(1 << 20, 'x');
    struct Case
    {
        const char* name;
        std::function<void(Stream&)> write;
        std::function<void(Stream&)> finish;
        std::string error;
    };
    const Case cases[] = {
        // Small writes wait in the run time's buffer: the close finds them refused.
        {"close", [](Stream& s) { s.WriteString(String("abc")); }, [](Stream& s) { s.Close(); }, "Error closing file."},
        {"flush", [](Stream& s) { s.WriteLine(String("abc")); }, [](Stream& s) { s.Flush(); },
         "Stream flush error: No space left on device"},
        // More than the buffer holds fails at once.
        {"write", [](Stream&) {}, [&](Stream& s) { s.Write(big.data(), big.size()); },
         "Stream write error: No space left on device"},
    };
    for (const Case& c : cases)
    {
        auto s = DiskFull();
        ASSERT_TRUE(s);
        c.write(*s);
        // No failure is known yet: a short write has only been stored in memory. Failed becomes
        // true when finish forces the data out, and TryClose goes on reporting it after that.
        EXPECT_FALSE(s->Failed()) << c.name;
        EXPECT_EQ(ErrorOf([&] { c.finish(*s); }), c.error) << c.name;
        EXPECT_TRUE(s->Failed()) << c.name;
        EXPECT_FALSE(s->TryClose()) << c.name;
        s->Close(); // closed already: nothing more
    }

    // The quiet forms answer instead of raising.
    auto s = DiskFull();
    // True here means only that the bytes were accepted into the buffer. Whether they reached the
    // disk is known from TryClose, so a caller needs both answers.
    EXPECT_TRUE(s->TryWrite("abc", 3));
    EXPECT_FALSE(s->TryClose());
    auto t = DiskFull();
    EXPECT_FALSE(t->TryWrite(big.data(), big.size()));
    EXPECT_TRUE(t->Failed());
    auto good = Open("", FileMode::Write);
    EXPECT_TRUE(good->TryWrite("abc", 3));
    EXPECT_TRUE(good->TryClose());
    EXPECT_EQ(Contents((dir / "f1").string()), "abc");

    // Saving a buffer or a window there is no success either.
    auto b = CreateBuffer(5);
    // Five bytes fit in the output buffer and are refused at the close, while the larger buffer
    // below is refused during the write. Save has to notice both.
    EXPECT_FALSE(b->Save(WString("/dev/full")));
    EXPECT_FALSE(CreateStreamBuffer(CreateBufferStream(b))->Save(WString("/dev/full")));
    auto bigbuffer = CreateBuffer(big.size());
    EXPECT_FALSE(bigbuffer->Save(WString("/dev/full")));
    EXPECT_FALSE(CreateStreamBuffer(CreateBufferStream(bigbuffer))->Save(WString("/dev/full")));
}

TEST_F(StreamTest, FilesWithoutAReportedSizeAreReadToTheirEnd)
{
    auto s = OpenFileStream(WString("/proc/self/status"), FileMode::Read, WString("/proc/self/status"));
    ASSERT_TRUE(s);
    // Files under /proc report a size of zero although they have content, so the size has to come
    // from reading them through. The empty file at the end shows that a true zero is kept.
    ASSERT_GT(s->GetSize(), 0u);
    EXPECT_EQ(std::string(s->ReadLine()).rfind("Name:", 0), 0u);
    s->Seek(0);
    std::string all(s->GetSize(), '\0');
    EXPECT_EQ(s->Read(all.data(), all.size()), all.size());
    EXPECT_TRUE(s->Eof());
    EXPECT_NE(all.find("\nPid:"), std::string::npos);
    EXPECT_EQ(all.back(), '\n');

    // An empty file is still empty.
    auto e = Open("", FileMode::Read);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetSize(), 0u);
    EXPECT_TRUE(e->Eof());
}

TEST(StreamWindowTest, AStreamNeverReadsThroughItself)
{
    auto plain = CreateBuffer(16);
    auto s = CreateBufferStream(plain);
    auto other = CreateBufferStream(CreateStreamBuffer(s));
    const std::string loop = "A stream cannot read through a window of itself.";
    // The check follows the whole chain: a window of the stream, one of only part of it, and one
    // reached through another stream are refused alike. A refused SetData leaves the old buffer in
    // place.
    EXPECT_EQ(ErrorOf([&] { s->SetData(CreateStreamBuffer(s)); }), loop);
    EXPECT_EQ(ErrorOf([&] { s->SetData(CreateStreamBuffer(s, 2, 4)); }), loop);
    EXPECT_EQ(ErrorOf([&] { s->SetData(CreateStreamBuffer(other)); }), loop);
    EXPECT_EQ(s->data, plain);

    // A loop made behind the check fails on the read instead of exhausting the stack.
    s->data = CreateStreamBuffer(other);
    EXPECT_EQ(ErrorOf([&] { s->ReadByte(); }), "Stream windows nested more than 64 deep.");
    // The loop is made of shared pointers that keep each other alive. Taking the data away breaks
    // it, or the streams would never be released.
    s->SetData(nullptr);
}

TEST(StreamWindowTest, ChainsAreBoundedAndReleasedWithoutNesting)
{
    // Upwards: every new window is checked against all that lie below it.
    auto first = CreateBufferStream(CreateBuffer(16));
    auto s = first;
    // Builds as many windows as the limit allows. Reading through them still works, and one more
    // window on top is refused.
    for (int i = 0; i < MaxWindowDepth; ++i) s = CreateBufferStream(CreateStreamBuffer(s));
    EXPECT_EQ(s->ReadByte(), 0);
    const std::string deep = "Stream windows nested more than 64 deep.";
    EXPECT_EQ(ErrorOf([&] { CreateStreamBuffer(s); }), deep);
    // One more link under the first stream, set behind the checks: the top's buffer is now too
    // deep for a new stream, and for the data of an old one.
    first->data = CreateStreamBuffer(CreateBufferStream(CreateBuffer(16)));
    EXPECT_EQ(ErrorOf([&] { CreateBufferStream(s->data); }), deep);
    EXPECT_EQ(ErrorOf([&] { CreateBufferStream()->SetData(s->data); }), deep);
    EXPECT_EQ(ErrorOf([&] { s->ReadByte(); }), deep);

    // Downwards, each link sees only what lies below it: 200,000 links, read and let go.
    auto top = CreateBufferStream(CreateBuffer(16));
    // Plain pointers are enough to walk down, because each stream is owned by the window placed in
    // the stream above it and the first by top.
    BufferStream* bottom = top.get();
    for (int i = 0; i < 200000; ++i)
    {
        auto next = CreateBufferStream(CreateBuffer(16));
        // The new stream below has a plain buffer, so the check sees a chain of one window however
        // many links hang above. Building downwards thus gets past the limit, which then has to
        // hold when the chain is used.
        bottom->SetData(CreateStreamBuffer(next));
        bottom = next.get();
    }
    std::weak_ptr<Buffer> last = bottom->data;
    EXPECT_EQ(ErrorOf([&] { top->ReadByte(); }), deep);
    EXPECT_EQ(ErrorOf([&] { top->WriteByte(1); }), deep);
    // Releasing the links by nested destructors would go 200,000 levels deep and could exhaust the
    // stack, so they must be let go one after another. The weak pointer to the lowest buffer shows
    // that the release went all the way down.
    top.reset();
    EXPECT_TRUE(last.expired());
}

TEST_F(StreamTest, ReadBytesGivesTheNextBytesAsABufferOfTheirOwn)
{
    // Byte i is i * 13 + 1 (mod 256); a large file is mapped, the rest are read.
    auto pattern = [](std::size_t n) {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i) s[i] = char(i * 13 + 1);
        return s;
    };
    // Leaves the second ReadBytes, which starts at 104, still 3995 bytes above the minimum for
    // mapping.
    const std::size_t large = std::size_t(Stream::MapMinimum) + 4099;
    const std::string big = pattern(large), small = pattern(1000);
    auto bufferof = [](const std::string& s) {
        auto b = CreateBuffer(s.size());
        std::memcpy(b->Data(), s.data(), s.size());
        return b;
    };
    struct Case
    {
        const char* name;
        std::shared_ptr<Stream> stream;
        const std::string& bytes;
        bool mapped;
    } cases[] = {
        {"a large file read only", Open(big, FileMode::Read), big, true},
        {"a large file to update", Open(big, FileMode::Update), big, false},
        {"a small file", Open(small, FileMode::Read), small, false},
        {"a buffer", CreateBufferStream(bufferof(big)), big, false},
    };
    for (auto& c : cases)
    {
        ASSERT_TRUE(c.stream) << c.name;
        Stream& s = *c.stream;
        s.Seek(3);
        // Reads one byte before ReadBytes, so that a position kept apart from the real one, as
        // with buffered reading, would shift the result. The byte at 3 moves the stream to 4, and
        // 100 more bring it to 104.
        EXPECT_EQ(s.ReadByte(), std::uint8_t(c.bytes[3])) << c.name;
        auto first = s.ReadBytes(100);
        EXPECT_EQ(s.GetPosition(), 104u) << c.name;
        auto rest = s.ReadBytes(c.bytes.size() - 104);
        EXPECT_TRUE(s.Eof()) << c.name;
        // Asking for nothing at the end gives an empty buffer; asking for one byte there is an
        // error.
        EXPECT_EQ(s.ReadBytes(0)->GetSize(), 0u) << c.name;
        EXPECT_EQ(ErrorOf([&] { s.ReadBytes(1); }), "End of file reached") << c.name;
        // Reads after them go on from where they left.
        s.Seek(c.bytes.size() - 2);
        EXPECT_EQ(s.ReadByte(), std::uint8_t(c.bytes[c.bytes.size() - 2])) << c.name;
        // The buffers are compared after the close to prove that they do not depend on the stream.
        s.Close();
        ASSERT_EQ(first->GetSize(), 100u);
        ASSERT_EQ(rest->GetSize(), c.bytes.size() - 104);
        EXPECT_EQ(std::memcmp(first->Data(), c.bytes.data() + 4, 100), 0) << c.name;
        EXPECT_EQ(std::memcmp(rest->Data(), c.bytes.data() + 104, rest->GetSize()), 0) << c.name;
        // A mapped result reports itself as static. Of these cases only the large file opened for
        // reading gives one; a file open for update is copied, as its content may still change
        // through the stream.
        EXPECT_EQ(rest->IsStatic(), c.mapped) << c.name;
        // Written to, a view changes memory only.
        rest->PokeByte(0, 0xEE);
        EXPECT_EQ(rest->PeekByte(0), 0xEE);
    }
    // The files are as they were.
    for (int i = 1; i <= count; ++i)
    {
        const std::string p = (dir / ("f" + std::to_string(i))).string();
        // Initializers in braces run in order, so the files f1 and f2 hold the large pattern and
        // f3 the small one. The pokes above must not have reached them.
        EXPECT_TRUE(Contents(p) == (i == 3 ? small : big)) << p;
    }
    // Closed, a stream reads nothing more.
    auto closed = Open(big, FileMode::Read);
    closed->Close();
    EXPECT_EQ(ErrorOf([&] { closed->ReadBytes(1); }), "End of file reached: the stream is closed");
}

TEST_F(StreamTest, AViewOfAFileOutlivesItsNameAndReadsZerosWhereATruncationCutIt)
{
    const std::size_t n = std::size_t(Stream::MapMinimum) * 2;
    const std::string bytes(n, 'k');
    const std::string p = File("cut.bin", bytes);
    auto s = OpenFileStream(WString(p), FileMode::Read, WString(p));
    ASSERT_TRUE(s);
    s->Seek(10);
    // Starts at offset 10 on purpose: the system maps files from page boundaries only, so the view
    // has to begin inside the mapping.
    auto view = s->ReadBytes(n - 10);
    ASSERT_TRUE(view->IsStatic());
    s.reset();
    fs::remove(p);
    // Index n - 11 of the view is the last byte of the file, n - 1. It remains readable after the
    // stream is gone and the name removed, because the mapping keeps the file's data alive.
    EXPECT_EQ(view->PeekByte(n - 11), 'k');
    // Another view, of a file truncated while it lives: its first bytes stay, the rest are zero.
    const std::string q = File("cut2.bin", bytes);
    auto t = OpenFileStream(WString(q), FileMode::Read, WString(q));
    auto cut = t->ReadBytes(n);
    // Touching a mapped page that lies wholly past the new end of a file normally raises SIGBUS
    // and ends the process. The view is expected to give zeros there instead.
    ASSERT_EQ(truncate(q.c_str(), 100), 0);
    std::size_t k = 0, zeros = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::uint8_t b = cut->Data()[i];
        // Counts matches, 'k' in the first 100 bytes and zero after them, so that a failure prints
        // two totals rather than a line for each byte.
        if (i < 100 ? b == 'k' : b == 0) ++(i < 100 ? k : zeros);
    }
    EXPECT_EQ(k, 100u);
    EXPECT_EQ(zeros, n - 100);
    // A stream opened after the truncation reads what is left.
    auto after = OpenFileStream(WString(q), FileMode::Read, WString(q));
    EXPECT_EQ(after->GetSize(), 100u);
    EXPECT_EQ(ErrorOf([&] { after->ReadBytes(101); }), "End of file reached");
}
