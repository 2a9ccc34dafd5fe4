/*
 * Checks that JSON text turns into tables and json values, and back, the same way whether it comes
 * from a string, a disk file, a stream or a Lua script. The fixture gives a test its own temporary
 * folder, and small helpers put exact bytes into files or memory streams. Loads are then compared
 * with expected values, with a second reader of the same bytes, or with what a save followed by a
 * load gives. The Lua fixture adds a script state on top and runs checks written as script
 * assertions. The last tests need no files and cover depth limits and shortened texts.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "Files/BufferStream.h"
#include "Files/FileSystem.h"
#include "Files/IOSystem.h"
#include "Files/TableFiles.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "TableTestSupport.h"

using namespace Korvelund;
using lumetra::table;
using nlohmann::json;
using Korvelund::Testing::SameTable;
namespace fs = std::filesystem;

namespace
{
    // Binary mode and the raw buffer copy keep 0 bytes and line ends as they are. A file that
    // cannot be opened gives an empty string, the same as an empty file, so a test that must tell
    // them apart checks existence itself.
    std::string FileBytes(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // GoogleTest builds a new fixture object for each test, so the folder made in the constructor
    // is never shared between two tests and names such as bad.json can be reused freely.
    class TableFiles : public ::testing::Test
    {
    protected:
        TableFiles()
        {
            // mkdtemp writes the final name over the X characters, so the pattern has to be a
            // writable array and not a pointer to a literal.
            char pattern[] = "/tmp/korvelund-tables-XXXXXX";
            dir = fs::path(mkdtemp(pattern));
        }
        ~TableFiles() override { fs::remove_all(dir); }

        std::string Path(const std::string& name) const { return (dir / name).string(); }
        void Write(const std::string& name, const std::string& bytes) const
        {
            // The unnamed stream is destroyed at the end of the statement, which flushes and
            // closes the file before a test loads it.
            std::ofstream(Path(name), std::ios::binary) << bytes;
        }
        std::string Read(const std::string& name) const { return FileBytes(Path(name)); }
        static std::shared_ptr<Stream> StreamOf(const std::string& bytes)
        {
            auto s = CreateBufferStream();
            s->Write(bytes.data(), bytes.size());
            // Writing leaves the position at the end, so without the seek a reader would start
            // after the bytes and find nothing.
            s->Seek(0);
            return s;
        }
        // Owned by the fixture: the destructor removes it with everything saved below it.
        fs::path dir;
    };
}

TEST_F(TableFiles, LoadJsonOfStreams)
{
    // Two kinds of failure are told apart. When the first byte after blanks opens neither an
    // object nor an array, or there is none, the answer is false; when a document starts but
    // cannot be parsed, the answer is null. So "x{}" gives false and "[1," gives null.
    struct Case
    {
        std::string bytes;
        json expected;
    } cases[] = {
        {"  \n{\"a\": 1}", json{{"a", 1}}},
        {"[1, 2]\0trailing", json{1, 2}},
        {"x{}", json(false)},
        {"", json(false)},
        {" \t\r\n", json(false)},
        {"{ garbage", json(nullptr)},
        {"[1,", json(nullptr)},
        {"{\"a\": \"\xff\"}", json(nullptr)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(LoadJson(StreamOf(c.bytes)), c.expected);
    }
    auto s = StreamOf("x1");
    EXPECT_EQ(LoadJson(s), json(false));
    EXPECT_EQ(s->GetPosition(), 1u); // just past the deciding byte
    // The length of 3 is spelled out because a string built from the bare literal would stop
    // before the 0 byte.
    EXPECT_EQ(LoadJson(StreamOf(std::string("{}\0", 3))), json::object()); // a string's terminator ends it
    EXPECT_TRUE(LoadJson(std::shared_ptr<Stream>()).is_null());
}

TEST_F(TableFiles, ParseJson)
{
    EXPECT_TRUE(ParseJson("").is_null());
    EXPECT_TRUE(ParseJson("[1, 2").is_null());
    EXPECT_EQ(ParseJson("{}"), json::object());
    EXPECT_EQ(ParseJson(" \n[1]\t"), json{1});
    // A number is valid JSON, but only objects and arrays count as documents here, so a lone 42
    // gives null just as broken text does.
    EXPECT_TRUE(ParseJson("42").is_null());
    EXPECT_TRUE(ParseJson("{\"a\": }").is_null());
    EXPECT_TRUE(ParseJson(String(std::string("{\"a\":\0}", 7))).is_null());
}

TEST_F(TableFiles, SaveJsonLayoutAndFailures)
{
    ASSERT_TRUE(SaveJson(json{{"a", {1, 2}}}, WString(Path("a.json"))));
    // The layout is compared byte for byte: one tab a level, one element a line, and no line break
    // after the last bracket.
    EXPECT_EQ(Read("a.json"), "{\n\t\"a\": [\n\t\t1,\n\t\t2\n\t]\n}");
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(LoadJson(WString(Path("a.json"))), (json{{"a", {1, 2}}}));
    EXPECT_TRUE(LoadJson(WString(Path("missing.json"))).is_null());
    EXPECT_FALSE(SaveJson(json::object(), WString(Path("no/such/dir.json"))));

    Write("keep.json", "{\"old\": 1}");
    // A lone 0xFF byte is not UTF-8, so the json library throws while making the text. The old
    // content must survive that, which means the target may not be emptied before the text is
    // complete.
    EXPECT_THROW(SaveJson(json("\xff"), WString(Path("keep.json"))), json::exception);
    EXPECT_EQ(Read("keep.json"), "{\"old\": 1}");
}

TEST_F(TableFiles, LoadTableOfTextsPathsAndStreams)
{
    // One function takes both texts and paths. Blanks around the document do not stop it from
    // being read as text.
    table t = LoadTable(WString("  {\"a\": 1}  "));
    EXPECT_TRUE(t["a"].is_integer() && t["a"].integer == 1);
    EXPECT_TRUE(LoadTable(WString("  {\"a\": 1  ")).is_null()); // neither a document nor a file

    Write("array.json", "[1, 2]");
    table a = LoadTable(WString(Path("array.json")));
    EXPECT_EQ(a.size(), 2u);
    // Elements count from 0 on the C++ side, so a[1] is the second one. The script tests further
    // down see the same element as a[2].
    EXPECT_EQ(a[1].integer, 2);

    // Scalars, broken text, nothing at all and unclosed brackets must all give a null table, and a
    // file and a memory stream must agree on it.
    for (const char* bytes : {"42", "\"text\"", "{broken", "", "[[[["})
    {
        Write("bad.json", bytes);
        EXPECT_TRUE(LoadTable(WString(Path("bad.json"))).is_null()) << bytes;
        EXPECT_TRUE(LoadTable(StreamOf(bytes)).is_null()) << bytes;
    }
    EXPECT_TRUE(LoadTable(WString(Path("missing.json"))).is_null());
    EXPECT_TRUE(LoadTable(std::shared_ptr<Stream>()).is_null());
    EXPECT_EQ(LoadTable(StreamOf(" {\"k\": [true]}"))["k"][0].boolean, true);

    EXPECT_TRUE(ParseTable("7").is_null());
    EXPECT_EQ(ParseTable("[\"x\"]")[0].text, "x");
}

TEST_F(TableFiles, DamagedDocumentsLoadOrFailWithoutHarm)
{
    const std::string doc = R"({"a": [1, 2.5, "x\n", null, true, {"b": {}}], "c": "\u00e9", "d": -1e5})";
    for (std::size_t n = 0; n <= doc.size(); ++n)
    {
        const std::string prefix = doc.substr(0, n);
        table t;
        EXPECT_NO_THROW(t = LoadTable(StreamOf(prefix)));
        // The closing brace is the last byte, so every shorter prefix is incomplete and must give
        // null; only n equal to the full size loads.
        EXPECT_EQ(t.is_null(), n < doc.size()) << prefix;
        EXPECT_NO_THROW(ParseJson(prefix));
        // Each position is overwritten in turn with bytes that matter to a parser, among them
        // 0xC3, which starts a two-byte character that then lacks its second byte. Only the
        // absence of exceptions is checked, since some damage still leaves a valid document, such
        // as 'e' written over the x in the string.
        for (char c : {'\0', '"', '{', ']', '\\', '\xc3', ',', 'e'})
        {
            std::string damaged = doc;
            // At n equal to the size there is no byte to replace, and the intact document is
            // loaded.
            if (n < damaged.size()) damaged[n] = c;
            EXPECT_NO_THROW(LoadTable(StreamOf(damaged)));
            EXPECT_NO_THROW(ParseTable(damaged));
            EXPECT_NO_THROW(LoadJson(StreamOf(damaged)));
        }
    }
}

TEST_F(TableFiles, SaveTableAndLoadAgain)
{
    table empty;
    // The only member is null and the table writer drops it, so an object with nothing to write
    // remains. That is saved as "{}" with a line break, while a filled object ends at its brace.
    empty["n"] = table(nullptr);
    ASSERT_TRUE(SaveTable(empty, WString(Path("empty.json"))));
    EXPECT_EQ(Read("empty.json"), "{}\n");

    table t;
    // A whole number held as a float has to come back as a float, so the saved text must still
    // show that it is one.
    t["f"] = 5.0;
    t["g"] = 0.123456789;
    t["n"] = table(nullptr);
    t["list"][0] = 1;
    // An empty table inside a list keeps its place and returns as an empty object. A null member
    // of an object, by contrast, disappears, as the find("n") check shows.
    t["list"][1] = table();
    t["list"][2] = "s";
    // The cast comes before the shift because 1 << 40 does not fit an int. The value,
    // 1099511627776, shows that integers are not cut to 32 bits.
    t["big"] = static_cast<long long>(1) << 40;
    ASSERT_TRUE(SaveTable(t, WString(Path("t.json"))));
    table back = LoadTable(WString(Path("t.json")));
    EXPECT_TRUE(back["f"].is_float() && back["f"].number == 5.0);
    EXPECT_EQ(back["g"].number, 0.123456789);
    EXPECT_EQ(back.find("n"), back.end());
    EXPECT_EQ(back["list"].size(), 3u);
    EXPECT_TRUE(back["list"][1].is_object() && back["list"][1].empty());
    EXPECT_EQ(back["list"][2].text, "s");
    EXPECT_EQ(back["big"].integer, static_cast<long long>(1) << 40);
    EXPECT_FALSE(SaveTable(t, WString(Path("no/such/t.json"))));
}

TEST_F(TableFiles, ZeroBytesAndTrailingTextFailTheLoad)
{
    // The lengths are given so that the 0 bytes stay in the strings. The rows put a 0 byte between
    // text, twice at the end, between tokens and inside a string, and the last two have text after
    // a complete document.
    const std::string bad[] = {std::string("[1]\0x]", 6), std::string("[1]\0\0", 5), std::string("[1\0]", 4),
                               std::string("{\"a\": \"x\0y\"}", 13), "[1] x", "{} {}"};
    for (const std::string& bytes : bad)
    {
        SCOPED_TRACE(bytes);
        Write("bad.json", bytes);
        EXPECT_TRUE(LoadTable(WString(Path("bad.json"))).is_null());
        EXPECT_TRUE(LoadTable(StreamOf(bytes)).is_null());
        EXPECT_TRUE(ParseTable(String(bytes)).is_null());
        EXPECT_TRUE(LoadJson(WString(Path("bad.json"))).is_null());
        EXPECT_TRUE(LoadJson(StreamOf(bytes)).is_null());
        EXPECT_TRUE(ParseJson(String(bytes)).is_null());
    }
    // One 0 byte at the very end of a file is the terminator a string is written with.
    auto s = WriteFile(WString(Path("terminated.json")));
    // The second argument makes WriteString add the terminating 0 byte, so the file holds "[1, 2]"
    // and one 0. Files with two such bytes were refused above.
    s->WriteString(String("[1, 2]"), true);
    s->Close();
    EXPECT_EQ(LoadTable(WString(Path("terminated.json")))[1].integer, 2);
    EXPECT_EQ(LoadJson(WString(Path("terminated.json"))), json({1, 2}));
}

// Large disk files are parsed where their pages are mapped; every answer must be the one a
// memory stream of the same bytes gives, whatever the file's end is near a page's end.
TEST_F(TableFiles, LargeFilesLoadAsTheirBytesDo)
{
    // The array is left open on purpose so that the cases can add a last element, or leave the
    // bracket out, before closing it. It grows past Stream::MapMinimum by at least 1000 bytes, so
    // that the files made from it are large enough to be mapped.
    std::string body = "[";
    for (int i = 0; body.size() < Stream::MapMinimum + 1000; ++i)
        body += (i ? ",\n" : "") + std::string("{\"id\": ") + std::to_string(i) + ", \"name\": \"item \\u00e9" +
                std::to_string(i) + "\", \"v\": [1.5e3, true, null, -7]}";
    const std::string doc = body + "]";
    const std::string cases[] = {
        doc,                                                   // plain
        "  \n\t" + doc,                                        // leading blanks
        doc + std::string(1, '\0'),                            // a string's terminator
        doc + std::string(2, '\0'),                            // two 0 bytes
        doc + " x",                                            // trailing text
        body + ", 123456789012345678901234567890]",           // past 64 bits: the event reader
        body + ", 1e999]",                                     // out of range
        body + std::string(", \"a\0b\"]", 8),                  // a 0 byte inside
        body,                                                  // cut short
        "\xEF\xBB\xBF" + doc,                                  // a byte order mark
        "x" + doc,                                             // not a document
    };
    for (const std::string& base : cases)
        for (const std::size_t end : {std::size_t(0), std::size_t(1), std::size_t(100), std::size_t(4096 - 64),
                                      std::size_t(4096 - 63), std::size_t(4095)})
        {
            // Blanks before the document move its end to `end` bytes into a page.
            const std::size_t pad = (end + 4096 - base.size() % 4096) % 4096;
            const std::string bytes = std::string(pad, ' ') + base;
            // Only the last 40 bytes are shown, because that is where most of the cases differ and
            // the whole text would flood the output.
            SCOPED_TRACE(testing::Message() << base.substr(base.size() - 40) << " size " << bytes.size());
            Write("big.json", bytes);
            // The memory stream is the reference: the file must agree with it on failure as well
            // as on the values.
            const table memory = LoadTable(StreamOf(bytes));
            const table file = LoadTable(WString(Path("big.json")));
            EXPECT_EQ(file.is_null(), memory.is_null());
            EXPECT_TRUE(SameTable(file, memory, true));
            // From a position past the start, as a stream of the rest.
            auto stream = ReadFile(WString(Path("big.json")));
            ASSERT_TRUE(stream);
            // With little padding, three bytes in is already past the opening bracket, so the rest
            // is no document. Both readers must then fail alike, without the file reader going
            // back to the start.
            stream->Seek(3);
            const table rest = LoadTable(stream);
            const table restMemory = LoadTable(StreamOf(bytes.substr(3)));
            EXPECT_EQ(rest.is_null(), restMemory.is_null());
            EXPECT_TRUE(SameTable(rest, restMemory, true));
        }
    Write("big.json", doc);
    // The literal is split before the 5 because a hex escape takes in every hex digit that follows
    // it.
    EXPECT_EQ(LoadTable(WString(Path("big.json")))[5]["name"].text, "item \xC3\xA9" "5");
}

TEST_F(TableFiles, SavesThatCannotBeWrittenFail)
{
    // Opening /dev/full works and writing to it reports a full disk, which gives a real write
    // error without filling anything.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    // A small text stays in the stream's buffer until the close flushes it.
    table t;
    t["a"] = 1;
    // The save may report success only after the file is closed, since for a text this short the
    // error first shows up there.
    EXPECT_FALSE(SaveTable(t, WString("/dev/full")));
    EXPECT_FALSE(SaveJson(json{{"a", 1}}, WString("/dev/full")));
    // Larger than the stream's buffer: the write itself fails.
    table big;
    big["text"] = std::string(1 << 20, 'x');
    EXPECT_FALSE(SaveTable(big, WString("/dev/full")));
    EXPECT_FALSE(SaveJson(big.to_json(), WString("/dev/full")));
    auto full = WriteFile(WString("/dev/full"));
    ASSERT_TRUE(full);
    EXPECT_FALSE(SaveJson(big.to_json(), full)); // the caller's stream is left open to the caller
    // The failure stays readable on the stream after the save has returned, so the caller can
    // still ask for it.
    EXPECT_TRUE(full->Failed());

    Write("readonly.json", "{}");
    // A stream opened for reading cannot take the text, and the save reports that with false.
    EXPECT_FALSE(SaveJson(json::object(), ReadFile(WString(Path("readonly.json")), false)));
    EXPECT_TRUE(SaveJson(json{{"a", 1}}, WriteFile(WString(Path("ok.json")))));
    EXPECT_TRUE(SaveTable(t, WString(Path("ok.json"))));
    // The table save came last, so this is its output and not that of the json save before it.
    EXPECT_EQ(Read("ok.json"), "{\n\t\"a\": 1\n}");
}

namespace
{
    // Directory order is unspecified, so the paths are sorted to make runs repeat in the same
    // order. A missing folder makes the iterator throw, which is why the optional suite is tested
    // for existence before it is listed.
    std::vector<fs::path> JsonFiles(const fs::path& dir)
    {
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    const fs::path FixtureDir = fs::path(KORVELUND_FIXTURES) / "json";
    // A public suite of JSON documents (the Debian package json-schema-test-suite).
    const fs::path OutsideSuiteDir = "/usr/share/json-schema-test-suite";
}

// Saved with SaveTable and SaveJson and loaded again, a document gives the same values (the
// table writer leaves null members of objects out).
static void ExpectSaveAndLoadKeep(const table& t, const json& value, const std::string& path)
{
    // A failed ASSERT leaves only this helper, so the calling loop still goes on to its next
    // document.
    ASSERT_TRUE(SaveTable(t, WString(path)));
    EXPECT_TRUE(SameTable(t, LoadTable(WString(path)), true)) << t.to_json_string();
    // The second save reuses the path, so each load has to follow its own save directly.
    ASSERT_TRUE(SaveJson(value, WString(path)));
    EXPECT_EQ(LoadJson(WString(path)), value);
}

// The first letter of a file name sets what is expected: y must load as an object and n must fail.
// Others may do either, but one that loads as an object must survive saving.
TEST_F(TableFiles, FixtureDocuments)
{
    int counts[3] = {};
    for (const fs::path& file : JsonFiles(FixtureDir))
    {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        const std::string bytes = FileBytes(file);
        const table loaded = LoadTable(WString(file.string()));
        switch (name[0])
        {
        case 'y':
        {
            ++counts[0];
            ASSERT_TRUE(loaded.is_object());
            // The json library's own parser serves as the independent reference for the values.
            const json value = json::parse(bytes);
            EXPECT_TRUE(SameTable(loaded, table(value)));
            EXPECT_TRUE(SameTable(loaded, ParseTable(String(bytes))));
            EXPECT_TRUE(SameTable(loaded, LoadTable(StreamOf(bytes))));
            EXPECT_EQ(LoadJson(WString(file.string())), value);
            ExpectSaveAndLoadKeep(loaded, value, Path("trip.json"));
            break;
        }
        case 'n':
        {
            ++counts[1];
            EXPECT_TRUE(loaded.is_null());
            EXPECT_TRUE(LoadTable(StreamOf(bytes)).is_null());
            EXPECT_TRUE(ParseTable(String(bytes)).is_null());
            const json j = LoadJson(WString(file.string()));
            // Both failure answers are allowed, since the fixture may start with something other
            // than a bracket (false) or break later on (null).
            EXPECT_TRUE(j.is_null() || j == json(false)) << j;
            EXPECT_TRUE(ParseJson(String(bytes)).is_null());
            break;
        }
        default:
            ++counts[2];
            if (loaded.is_object()) ExpectSaveAndLoadKeep(loaded, json::parse(bytes), Path("trip.json"));
        }
    }
    // Minimum counts keep the test from passing when the folder is empty or the files are named
    // differently.
    EXPECT_GE(counts[0], 10);
    EXPECT_GE(counts[1], 10);
    EXPECT_GE(counts[2], 2);
}

TEST_F(TableFiles, OutsideSuiteDocumentsRoundTrip)
{
    if (!fs::is_directory(OutsideSuiteDir)) GTEST_SKIP() << OutsideSuiteDir << " is missing (Scripts/setup installs it)";
    const std::vector<fs::path> files = JsonFiles(OutsideSuiteDir);
    EXPECT_GE(files.size(), 100u);
    for (const fs::path& file : files)
    {
        SCOPED_TRACE(file.string());
        const table loaded = LoadTable(WString(file.string()));
        ASSERT_TRUE(loaded.is_object());
        ExpectSaveAndLoadKeep(loaded, LoadJson(WString(file.string())), Path("trip.json"));
    }
}

namespace
{
    class LuaTableFiles : public TableFiles
    {
    protected:
        // L is a member of the derived class, so it exists before this body runs and is destroyed
        // before the base destructor removes the folder.
        LuaTableFiles() { Core::InitLuaBindings(L); }
        // Gives an empty string on success and the error message otherwise, so comparing with ""
        // prints the failed script assertion.
        std::string Run(const std::string& code)
        {
            auto error = Lua::DoString(L, code);
            return error ? *error : std::string();
        }
        Lua::State L;
    };
}

TEST_F(LuaTableFiles, ScriptGlobals)
{
    Write("array.json", "[1, 2]");
    Write("num.json", "42");
    Write("obj.json", "{\"a\": {\"b\": [1.5, null, \"x\"]}, \"n\": null}");
    lua_pushstring(L, dir.c_str());
    lua_setglobal(L, "dir");
    // Scripts get an empty table where C++ gets null, hence the next(...) == nil checks. Indices
    // move up by one: the first element is a[1] here and a[0] in C++.
    EXPECT_EQ(Run(R"(
        local a = LoadTable(dir .. '/array.json')
        assert(#a == 2 and a[1] == 1 and math.type(a[1]) == 'integer' and getmetatable(a) == nil)
        local n = LoadTable(dir .. '/num.json')
        assert(type(n) == 'table' and next(n) == nil)
        assert(next(LoadTable(dir .. '/missing.json')) == nil)
        local o = LoadTable(dir .. '/obj.json')
        assert(o.a.b[1] == 1.5 and o.a.b[2] == nil and o.a.b[3] == 'x' and o.n == nil)
        local p = ParseTable(' {"k": "v"} ')
        assert(p.k == 'v')
        assert(next(ParseTable('nope')) == nil)
        local s = LoadTable(' [3] ')
        assert(s[1] == 3)
        assert(SaveTable({x = {y = 'z', 1}, f = print}, dir .. '/saved.json') == true)
        assert(SaveTable({1, 2, x = 'kept beside the array part'}, dir .. '/list.json') == true)
        assert(SaveTable(5, dir .. '/five.json') == true)
        assert(SaveTable({}, dir .. '/no/such.json') == false)
        local c = {} c.c = c
        local ok, e = pcall(SaveTable, c, dir .. '/cycle.json')
        assert(not ok and e:find('nested too deeply'))
        assert(not pcall(SaveTable, {}))
    )"), "");
    // The inner table has a named key, so it is saved as an object and Lua key 1 becomes "0". Its
    // number is written as a float, and the member holding a function is left out.
    EXPECT_EQ(Read("saved.json"), "{\n\t\"x\":\n\t{\n\t\t\"0\": 1.0,\n\t\t\"y\": \"z\"\n\t}\n}");
    EXPECT_EQ(Read("list.json"), "{\n\t\"0\": 1.0,\n\t\"1\": 2.0,\n\t\"x\": \"kept beside the array part\"\n}");
    // A value that is no table is saved as an empty object, and the call still returns true.
    EXPECT_EQ(Read("five.json"), "{}\n");
    // The table that contains itself is refused before a file is created.
    EXPECT_FALSE(fs::exists(dir / "cycle.json"));

    table held;
    held["k"] = 1;
    Lua::Push(L, held);
    lua_setglobal(L, "held");
    EXPECT_EQ(Run("assert(SaveTable(held, dir .. '/held.json'))"), "");
    // An integer in a table pushed from C++ is saved as 1, whereas numbers in tables built by a
    // script come out as 1.0.
    EXPECT_EQ(Read("held.json"), "{\n\t\"k\": 1\n}");
}

TEST_F(LuaTableFiles, LoadTableOfAStream)
{
    auto s = CreateBufferStream();
    const std::string text = "{\"from\": \"stream\"}";
    s->Write(text.data(), text.size());
    s->Seek(0);
    // The explicit base pointer pushes the object as a Stream, whatever type CreateBufferStream
    // returns.
    Lua::Push(L, std::shared_ptr<Stream>(s));
    lua_setglobal(L, "stream");
    EXPECT_EQ(Run("assert(LoadTable(stream).from == 'stream')"), "");
}

namespace
{
    // Answers nothing; notes whether reads of its marker name came from a script's call.
    class AccessRecorder : public IOSystem
    {
    public:
        std::vector<bool> seen;
        std::shared_ptr<Stream> ReadFile(const WString& path) override
        {
            // The marker name filters out unrelated reads, so the recorded list holds just the two
            // loads the test makes. Returning null afterwards lets the lookup go on to the real
            // file.
            if (path.ToUtf8String().find("access-marker") != std::string::npos) seen.push_back(ScriptFileAccess());
            return nullptr;
        }
    };
}

TEST_F(LuaTableFiles, ScriptLoadsAreMarkedAsScriptFileAccess)
{
    auto recorder = std::make_shared<AccessRecorder>();
    AddIOSystem(recorder, true);
    Write("access-marker.json", "{\"a\": 1}");
    lua_pushstring(L, Path("access-marker.json").c_str());
    lua_setglobal(L, "marker");
    EXPECT_EQ(Run("assert(LoadTable(marker).a == 1)"), "");
    EXPECT_EQ(LoadTable(WString(Path("access-marker.json")))["a"].integer, 1);
    // The script's load comes first and is marked, the direct C++ load is not, and each asks the
    // recorder once.
    EXPECT_EQ(recorder->seen, (std::vector<bool>{true, false}));
    EXPECT_FALSE(ScriptFileAccess());
}

TEST_F(LuaTableFiles, DocumentsRoundTripThroughLua)
{
    // Every document, loaded into a plain Lua table, saved and loaded again, gives the same
    // Lua values; an integer may come back as the float nearest to it.
    std::string list = "files = {";
    std::vector<fs::path> files = JsonFiles(FixtureDir);
    // Only fixtures that must load are kept, because the script asserts that each file gives a
    // table that is not empty.
    files.erase(std::remove_if(files.begin(), files.end(), [](const fs::path& f) { return f.filename().string()[0] != 'y'; }),
                files.end());
    if (fs::is_directory(OutsideSuiteDir))
        for (const fs::path& f : JsonFiles(OutsideSuiteDir)) files.push_back(f);
    // The paths go into Lua source between single quotes, so they may not contain quotes or
    // backslashes. Lua accepts the comma left after the last entry.
    for (const fs::path& f : files) list += "'" + f.string() + "',";
    ASSERT_EQ(Run(list + "}"), "");
    lua_pushstring(L, Path("trip.json").c_str());
    lua_setglobal(L, "out");
    // The comparison walks both tables so that extra keys on either side count. Key 13 beside key
    // 1 is too sparse for an array and is saved as "12", while {1, nil, nil, nil, 2} stays an
    // array with gaps. maxinteger returns as the nearest float.
    EXPECT_EQ(Run(R"(
        local function same(a, b)
            if type(a) ~= type(b) then return false end
            if math.type(a) == 'integer' then return a + 0.0 == b end
            if type(a) ~= 'table' then return a == b end
            for k, v in pairs(a) do if not same(v, b[k]) then return false end end
            for k in pairs(b) do if a[k] == nil then return false end end
            return true
        end
        for _, file in ipairs(files) do
            local t = LoadTable(file)
            assert(next(t) ~= nil, file)
            assert(SaveTable(t, out), file)
            assert(same(t, LoadTable(out)), file)
        end
        -- Too sparse to be an array: an object with the keys' digits.
        assert(SaveTable({1, [13] = 2}, out))
        local sparse = LoadTable(out)
        assert(sparse['0'] == 1 and sparse['12'] == 2 and sparse[1] == nil)
        assert(SaveTable({1, nil, nil, nil, 2}, out))
        local gaps = LoadTable(out)
        assert(gaps[1] == 1 and gaps[2] == nil and gaps[5] == 2)
        assert(SaveTable({math.maxinteger, 123.456789, 0.1}, out))
        local floats = LoadTable(out)
        assert(floats[1] == math.maxinteger + 0.0 and floats[2] == 123.456789 and floats[3] == 0.1)
        assert(next(ParseTable('[1]\0x]')) == nil)
    )"), "");
    if (fs::exists("/dev/full"))
    {
        EXPECT_EQ(Run("assert(SaveTable({1}, '/dev/full') == false)"), "");
    }
}

namespace
{
    // "[[[...]]]" nested n deep, parsed by nlohmann's own (non-recursive) parser.
    json Nested(std::size_t n, const std::string& inner = "1")
    {
        // Depth grows with n while the value stays trivial: Nested(2) parses "[[1]]".
        return json::parse(std::string(n, '[') + inner + std::string(n, ']'));
    }
}

TEST(JsonBounds, DepthIsCheckedWithoutRecursion)
{
    struct Case
    {
        json value;
        int limit;
        bool within;
    };
    // A scalar has depth 0 and an empty array depth 1, and the limit itself is still allowed. The
    // mixed document nests object, object, array, object, array, so 5 passes and 4 does not.
    const Case cases[] = {
        {json(3), 0, true},
        {json::array(), 0, false},
        {json::array(), 1, true},
        {json::parse(R"({"a": {"b": [1, {"c": []}]}})"), 5, true},
        {json::parse(R"({"a": {"b": [1, {"c": []}]}})"), 4, false},
        {Nested(64), 64, true},
        {Nested(65), 64, false},
        {Nested(200000), 64, false},
        {Nested(200000), 1000000, true},
    };
    // Taken by reference, because copying a json value goes down through its levels recursively,
    // and one of these has 200000.
    for (const Case& c : cases) EXPECT_EQ(JsonDepthWithin(c.value, c.limit), c.within) << c.limit;
}

TEST(JsonBounds, ExcerptsAreTheCompactTextCutAtTheLimit)
{
    // Short values read as dump() writes them.
    for (const char* text : {R"({"a":[1,2.5,"x\"y",null,true],"b":{}})", "[]", "\"text\"", "-7", R"([[],[[]],{"k":[]}])"})
        EXPECT_EQ(JsonExcerpt(json::parse(text)), json::parse(text).dump()) << text;
    std::vector<int> many(100000, 12345);
    const std::string wide = JsonExcerpt(json(many), 100);
    // The limit counts the text before the dots: 100 bytes and "..." make 103.
    EXPECT_EQ(wide.size(), 103u);
    EXPECT_EQ(wide.substr(0, 13), "[12345,12345,");
    EXPECT_TRUE(wide.ends_with("..."));
    // A deep value and a long string: bounded, without recursion.
    const std::string deep = JsonExcerpt(Nested(200000), 300);
    EXPECT_EQ(deep, std::string(300, '[') + "...");
    const std::string longtext = JsonExcerpt(json(std::string(1 << 20, 'q')), 50);
    // The opening quote uses one of the 50 bytes, which leaves room for 49 letters.
    EXPECT_EQ(longtext, "\"" + std::string(49, 'q') + "...");
    // A cut never splits a character: "é" is two bytes.
    std::string accents;
    for (int i = 0; i < 40; ++i) accents += "\xC3\xA9";
    const std::string cut = JsonExcerpt(json(accents), 10);
    // The quote and four characters take 9 bytes; a fifth would need 11, so the cut falls back to
    // 9 and not to the limit of 10.
    EXPECT_EQ(cut, "\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9...");
    EXPECT_EQ(TextExcerpt(accents, 5), "\xC3\xA9\xC3\xA9...");
    // A text exactly as long as the limit is returned whole, without dots.
    EXPECT_EQ(TextExcerpt("short", 5), "short");
}
