#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Files/BufferStream.h"
#include "Files/FileSystem.h"
#include "Files/IOSystem.h"
#include "Files/TableFiles.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using lumetra::table;
using nlohmann::json;
namespace fs = std::filesystem;

namespace
{
    class TableFiles : public ::testing::Test
    {
    protected:
        TableFiles()
        {
            char pattern[] = "/tmp/korvelund-tables-XXXXXX";
            dir = fs::path(mkdtemp(pattern));
        }
        ~TableFiles() override { fs::remove_all(dir); }

        std::string Path(const std::string& name) const { return (dir / name).string(); }
        void Write(const std::string& name, const std::string& bytes) const
        {
            std::ofstream(Path(name), std::ios::binary) << bytes;
        }
        std::string Read(const std::string& name) const
        {
            std::ifstream in(Path(name), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            return s.str();
        }
        static std::shared_ptr<Stream> StreamOf(const std::string& bytes)
        {
            auto s = CreateBufferStream();
            s->Write(bytes.data(), bytes.size());
            s->Seek(0);
            return s;
        }
        fs::path dir;
    };
}

TEST_F(TableFiles, LoadJsonOfStreams)
{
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
    auto z = StreamOf(std::string("{}\0rest", 7));
    EXPECT_EQ(LoadJson(z), json::object());
    EXPECT_EQ(z->GetPosition(), 3u); // the 0 byte is consumed
    EXPECT_TRUE(LoadJson(std::shared_ptr<Stream>()).is_null());
}

TEST_F(TableFiles, ParseJson)
{
    EXPECT_TRUE(ParseJson("").is_null());
    EXPECT_TRUE(ParseJson("[1, 2").is_null());
    EXPECT_EQ(ParseJson("{}"), json::object());
    EXPECT_EQ(ParseJson(" \n[1]\t"), json{1});
    EXPECT_TRUE(ParseJson("42").is_null());
    EXPECT_TRUE(ParseJson("{\"a\": }").is_null());
    EXPECT_TRUE(ParseJson(String(std::string("{\"a\":\0}", 7))).is_null()); // cut at the 0 byte
}

TEST_F(TableFiles, SaveJsonLayoutAndFailures)
{
    ASSERT_TRUE(SaveJson(json{{"a", {1, 2}}}, WString(Path("a.json"))));
    EXPECT_EQ(Read("a.json"), "{\n\t\"a\": [\n\t\t1,\n\t\t2\n\t]\n}");
    EXPECT_EQ(LoadJson(WString(Path("a.json"))), (json{{"a", {1, 2}}}));
    EXPECT_TRUE(LoadJson(WString(Path("missing.json"))).is_null());
    EXPECT_FALSE(SaveJson(json::object(), WString(Path("no/such/dir.json"))));

    Write("keep.json", "{\"old\": 1}");
    EXPECT_THROW(SaveJson(json("\xff"), WString(Path("keep.json"))), json::exception);
    EXPECT_EQ(Read("keep.json"), "{\"old\": 1}");
}

TEST_F(TableFiles, LoadTableOfTextsPathsAndStreams)
{
    table t = LoadTable(WString("  {\"a\": 1}  "));
    EXPECT_TRUE(t["a"].is_integer() && t["a"].integer == 1);
    EXPECT_TRUE(LoadTable(WString("  {\"a\": 1  ")).is_null()); // neither a document nor a file

    Write("array.json", "[1, 2]");
    table a = LoadTable(WString(Path("array.json")));
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(a[1].integer, 2);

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
        EXPECT_EQ(t.is_null(), n < doc.size()) << prefix;
        EXPECT_NO_THROW(ParseJson(prefix));
        for (char c : {'\0', '"', '{', ']', '\\', '\xc3', ',', 'e'})
        {
            std::string damaged = doc;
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
    empty["n"] = table(nullptr);
    ASSERT_TRUE(SaveTable(empty, WString(Path("empty.json"))));
    EXPECT_EQ(Read("empty.json"), "{}\n");

    table t;
    t["f"] = 5.0;
    t["g"] = 0.123456789;
    t["n"] = table(nullptr);
    t["list"][0] = 1;
    t["list"][1] = table();
    t["list"][2] = "s";
    t["big"] = static_cast<long long>(1) << 40;
    ASSERT_TRUE(SaveTable(t, WString(Path("t.json"))));
    table back = LoadTable(WString(Path("t.json")));
    EXPECT_TRUE(back["f"].is_float() && back["f"].number == 5.0);
    EXPECT_DOUBLE_EQ(back["g"].number, 0.123457);
    EXPECT_EQ(back.find("n"), back.end());
    EXPECT_EQ(back["list"].size(), 2u);
    EXPECT_EQ(back["list"][1].text, "s");
    EXPECT_EQ(back["big"].integer, static_cast<long long>(1) << 40);
    EXPECT_FALSE(SaveTable(t, WString(Path("no/such/t.json"))));
}

namespace
{
    class LuaTableFiles : public TableFiles
    {
    protected:
        LuaTableFiles() { Core::InitLuaBindings(L); }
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
        assert(SaveTable({1, 2, x = 'dropped by the array layout'}, dir .. '/list.json') == true)
        assert(SaveTable(5, dir .. '/five.json') == true)
        assert(SaveTable({}, dir .. '/no/such.json') == false)
        local c = {} c.c = c
        local ok, e = pcall(SaveTable, c, dir .. '/cycle.json')
        assert(not ok and e:find('nested too deeply'))
        assert(not pcall(SaveTable, {}))
    )"), "");
    EXPECT_EQ(Read("saved.json"), "{\n\t\"x\":\n\t[\n\t\t1.0\n\t]\n}");
    EXPECT_EQ(Read("list.json"), "[\n\t1.0,\n\t2.0\n]");
    EXPECT_EQ(Read("five.json"), "{}\n");
    EXPECT_FALSE(fs::exists(dir / "cycle.json"));

    table held;
    held["k"] = 1;
    Lua::Push(L, held);
    lua_setglobal(L, "held");
    EXPECT_EQ(Run("assert(SaveTable(held, dir .. '/held.json'))"), "");
    EXPECT_EQ(Read("held.json"), "{\n\t\"k\": 1\n}");
}

TEST_F(LuaTableFiles, LoadTableOfAStream)
{
    auto s = CreateBufferStream();
    const std::string text = "{\"from\": \"stream\"}";
    s->Write(text.data(), text.size());
    s->Seek(0);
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
    EXPECT_EQ(recorder->seen, (std::vector<bool>{true, false}));
    EXPECT_FALSE(ScriptFileAccess());
}
