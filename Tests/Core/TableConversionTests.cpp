/*
 * Tests lumetra::table, a scalar or a map with number and string keys, on its ways in and out of
 * JSON and Lua. Text comes in through table::parse_json or an nlohmann json value, which serves as
 * the reference; it goes out through to_json_string, to_json or a table_json_writer. Copying a
 * table shares its map, and a parsed document's maps lie in a storage that lives while a part of
 * it is held, so many tests take parts out, drop the document and check the parts again. The
 * TableLua fixture runs Lua code on tables that C++ still holds.
 */
#include "LuaTestSupport.h"
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Core/Table.h"
#include "Core/TableJsonWriter.h"
#include "Core/TableStorage.h"
#include "Core/TableLua.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "TableTestSupport.h"

using lumetra::table;
using lumetra::tablekey;
using Korvelund::Testing::SameTable;
using nlohmann::json;
using namespace Korvelund;

TEST(TableJson, FromJsonValue)
{
    // An array becomes a table keyed 0 to 5, so is_object holds for it as well; whether it is
    // written as an array again is decided from its keys.
    table t(json::parse(R"([1, 2.5, "a", null, true, {}])"));
    ASSERT_TRUE(t.is_object());
    EXPECT_EQ(t.size(), 6u);
    EXPECT_TRUE(t[0].is_integer() && t[0].integer == 1);
    EXPECT_TRUE(t[1].is_float() && t[1].number == 2.5);
    EXPECT_TRUE(t[2].is_string() && t[2].text == "a");
    EXPECT_TRUE(t[3].is_null());
    EXPECT_TRUE(t[4].is_boolean() && t[4].boolean);
    EXPECT_TRUE(t[5].is_object() && t[5].empty());
    EXPECT_EQ(t.to_json_string(), "[\n\t1,\n\t2.5,\n\t\"a\",\n\tnull,\n\ttrue,\n\t{}\n]");

    table o(json::parse(R"({"n": 18446744073709551615, "s": "x", "o": {"k": []}})"));
    // 18446744073709551615 does not fit a signed 64-bit integer, so it is stored as a float, and
    // the nearest double is 2^64. The expected literal rounds the same way.
    EXPECT_TRUE(o["n"].is_float());
    EXPECT_EQ(o["n"].number, 18446744073709551615.0);
    // An empty array and an empty object both become an empty table. The difference is lost here,
    // which is why such a table is written as {} wherever it came from.
    EXPECT_TRUE(o["o"]["k"].is_object() && o["o"]["k"].empty());
    EXPECT_TRUE(table(json(nullptr)).is_null());
    EXPECT_TRUE(table(json(7)).is_integer());
}

TEST(TableJson, WriterLayout)
{
    table t;
    t["a"] = 1;
    t["b"]["c"] = "x";
    // A container that is not empty starts on a line of its own below its key, while a scalar
    // follows its key on the same line.
    EXPECT_EQ(t.to_json_string(), "{\n\t\"a\": 1,\n\t\"b\":\n\t{\n\t\t\"c\": \"x\"\n\t}\n}");

    table nested;
    nested["list"][0] = 1.0;
    nested["list"][1]["k"] = false;
    nested["list"][2] = table(); // an empty object in an array stands where it is, without a line end of its own
    EXPECT_EQ(nested.to_json_string(),
              "{\n\t\"list\":\n\t[\n\t\t1.0,\n\t\t{\n\t\t\t\"k\": false\n\t\t},\n\t\t{}\n\t]\n}");

    table onlyNull;
    onlyNull["n"] = table(nullptr);
    // By default null members are left out. Here nothing remains, and the text is {} with a line
    // end; passing false as the second argument keeps the null.
    EXPECT_EQ(onlyNull.to_json_string(), "{}\n");
    EXPECT_EQ(onlyNull.to_json_string("", false), "{\n\t\"n\": null\n}");

    table gap;
    gap[1] = 1;
    gap[2] = 2;
    // Keys 1 and 2 without a 0 still make an array, with null standing in for the missing first
    // element. One string key, added next, turns the whole into an object whose number keys are
    // written as text.
    EXPECT_EQ(gap.to_json_string(), "[\n\tnull,\n\t1,\n\t2\n]");
    gap["s"] = "x";
    EXPECT_EQ(gap.to_json_string(), "{\n\t\"1\": 1,\n\t\"2\": 2,\n\t\"s\": \"x\"\n}");

    table esc;
    esc["k\"ey"] = "q\" b\\ t\t n\n r\r c\x01";
    EXPECT_EQ(esc.to_json_string(), "{\n\t\"k\\\"ey\": \"q\\\" b\\\\ t\\t n\\n r\\r c\\u0001\"\n}");
    // to_json holds the plain characters, not the escapes of the written form: the key is k"ey and
    // the last byte of the value is 1.
    EXPECT_EQ(esc.to_json()["k\"ey"], "q\" b\\ t\t n\n r\r c\x01");

    EXPECT_EQ(table(nullptr).to_json_string(), "null");
    // The first argument is a lead placed before each line, and a scalar at the top gets it too.
    EXPECT_EQ(table("s").to_json_string("\t"), "\t\"s\"");
}

TEST(TableJson, ToJsonKeepsKindsAndEveryDigit)
{
    table t;
    t["f"] = 0.123456789;
    t["i"] = 5;
    t["w"] = 5.0;
    t["n"] = table(nullptr);
    json j = t.to_json();
    EXPECT_EQ(j["f"].get<double>(), 0.123456789);
    EXPECT_TRUE(j["i"].is_number_integer());
    EXPECT_TRUE(j["w"].is_number_float());
    // to_json leaves null members out of an object, as to_json_string does by default.
    EXPECT_FALSE(j.contains("n"));
}

namespace
{
    // The same kinds (an unsigned number is not a signed one) and the same values, all the way down.
    bool SameJson(const json& a, const json& b)
    {
        // nlohmann's == treats a signed 5, an unsigned 5 and 5.0 as equal, so the type has to be
        // compared before any value is.
        if (a.type() != b.type()) return false;
        if (a.is_object())
        {
            if (a.size() != b.size()) return false;
            // With equal sizes, finding each key of a in b is enough: b then has no room for a key
            // that a lacks.
            for (auto it = a.begin(); it != a.end(); ++it)
                if (!b.contains(it.key()) || !SameJson(it.value(), b[it.key()])) return false;
            return true;
        }
        if (a.is_array())
        {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!SameJson(a[i], b[i])) return false;
            return true;
        }
        // Comparing bits tells -0.0 from 0.0, which == would call equal, and lets a NaN match
        // itself.
        if (a.is_number_float()) return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
        return a == b;
    }
}

// The value is what its text reads back as, built without the text.
TEST(TableJson, ToJsonIsWhatTheWrittenTextReadsBackAs)
{
    std::vector<table> cases;
    table kinds;
    kinds["f"] = 0.1;
    kinds["whole"] = 5.0;
    kinds["negzero"] = -0.0;
    kinds["inf"] = std::numeric_limits<double>::infinity();
    kinds["nan"] = std::nan("");
    // A whole number too large for a signed 64-bit integer. It has to stay a float on both ways,
    // or SameJson fails on the type.
    kinds["big"] = 12345678901234567168.0;
    kinds["i"] = 7;
    kinds["neg"] = -7;
    kinds["min"] = std::numeric_limits<long long>::min();
    kinds["max"] = std::numeric_limits<long long>::max();
    kinds["b"] = false;
    kinds["s"] = "q\" b\\ t\t \x01 \xc3\xa9 \xf0\x9f\x98\x80";
    kinds["n"] = table(nullptr);
    kinds["empty"] = table();
    cases.push_back(kinds);
    table gap;
    // Index 2 is missing and index 3 holds null; in the array both stand as null, between the 1
    // and the "x".
    gap[1] = 1;
    gap[3] = table(nullptr);
    gap[4] = "x";
    cases.push_back(gap); // an array with holes
    table sparse;
    sparse[0] = 1;
    // A length of 51 for two keys is too sparse for an array, so the keys become "0" and "50".
    sparse[50] = 2;
    cases.push_back(sparse); // an object with number keys
    table negative;
    // A key below 0 has no place in an array, so this one is an object although its keys follow
    // each other.
    negative[-1] = 1;
    negative[0] = 2;
    cases.push_back(negative);
    table both;
    // The number 1 and the string "1" are two keys in a table but one name in JSON. The value
    // built directly must settle on the same one of the two as a reader of the text does.
    both[1] = "number key";
    both["1"] = "string key";
    both["nested"] = gap;
    cases.push_back(both);
    table nullkeyed;
    nullkeyed[0] = 1;
    nullkeyed["gone"] = table(nullptr);
    cases.push_back(nullkeyed); // the null is skipped: an array
    table cycle;
    cycle["v"] = 1;
    // The member shares the map it lies in, so the nesting has no end of its own; both ways out
    // have to stop by themselves, and at the same depth, for the results to match.
    cycle["self"] = cycle;
    cases.push_back(cycle);
    cases.push_back(table("top"));
    cases.push_back(table(2.5));
    cases.push_back(table(nullptr));
    cases.push_back(table());
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        // The reference is the written text, parsed by nlohmann. The true stands for leaving nulls
        // out, which is what to_json does as well.
        const json expected = json::parse(cases[i].to_json_string("", true));
        EXPECT_TRUE(SameJson(cases[i].to_json(), expected)) << cases[i].to_json().dump() << " against " << expected.dump();
    }
    // A map that holds itself keeps its own reference count above zero. Clearing it through the
    // member empties the shared map and lets it be freed.
    cycle["self"].clear();

    // Bytes that are not UTF-8 have no JSON form, in a value or in a key.
    for (const char* bad : {"\xff", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"})
    {
        // The check is stricter than String::IsUtf8: the overlong C0 80 and F4 90 80 80, which is
        // above U+10FFFF, are refused here too.
        table value;
        value["k"] = bad;
        EXPECT_THROW(value.to_json(), json::exception) << bad;
        table key;
        key[bad] = 1;
        EXPECT_THROW(key.to_json(), json::exception) << bad;
    }
}

TEST(TableJson, NonFiniteFloatsAndCyclesStillGiveReadableJson)
{
    table t;
    t["inf"] = std::numeric_limits<double>::infinity();
    t["self"] = t; // shares its own map
    // That this returns at all is part of the test: the table contains itself, so the writer has
    // to end the walk on its own.
    std::string text = t.to_json_string();
    EXPECT_NO_THROW(json::parse(text));
    t["self"].clear(); // break the cycle
}

TEST(TableJson, DirectParserMatchesTheJsonValue)
{
    const char* texts[] = {R"({"a": [1, 2, {"b": null}], "c": -3.5, "d": "x", "a2": {}, "u": 18446744073709551615})",
                           R"([[], [[1]], {"k": true}])", R"({"dup": 1, "dup": 2})"};
    for (const char* text : texts)
    {
        table direct;
        ASSERT_TRUE(table::parse_json(text, direct)) << text;
        // Both texts are written with nulls kept, so a null that only one of the two readers
        // dropped would show. For the repeated key the later value, 2, has to win in both.
        EXPECT_EQ(direct.to_json_string("", false), table(json::parse(text)).to_json_string("", false)) << text;
    }
    // Starts as an empty object, not as null, so the first failed parse must really set it to
    // null. A caller therefore never sees a half-read document after a failure.
    table bad;
    for (const char* text : {"{", "[1,]", "{\"a\" 1}", "{} x", "", "\xff"})
    {
        EXPECT_FALSE(table::parse_json(text, bad)) << text;
        EXPECT_TRUE(bad.is_null());
    }
    std::string deep(100000, '[');
    // A text nested this deeply has to be refused by a limit; a reader that simply called itself
    // per level could run out of stack first.
    EXPECT_FALSE(table::parse_json(deep + std::string(100000, ']'), bad));
}

TEST(TableJson, FloatsAreWrittenInTheShortestTextThatReadsBack)
{
    struct Case
    {
        double value;
        const char* text;
    } cases[] = {
        {123.456789, "123.456789"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {0.30000000000000004, "0.30000000000000004"},
        {9223372036854775807.0, "9223372036854775808.0"}, // math.maxinteger as a float is 2^63
        {-9223372036854775808.0, "-9223372036854775808.0"},
        {1e15, "1000000000000000.0"},
        {5.0, "5.0"},
        {-0.0, "-0.0"},
        {1e300, "1e+300"},
        {1.5e-7, "1.5e-07"},
        {5e-324, "5e-324"},
        {-1.7976931348623157e308, "-1.7976931348623157e+308"},
        {12345678901234567168.0, "12345678901234567168.0"}, // whole, beyond 64 bits, written in full
    };
    // Whole floats are written with .0 at the end, so that 5.0 does not read back as the integer
    // 5. 1.0 / 3 needs sixteen digits to come back exactly, and 0.1 only one.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        table t;
        t[0] = c.value;
        const std::string text = t.to_json_string();
        EXPECT_EQ(text, std::string("[\n\t") + c.text + "\n]");
        table back;
        ASSERT_TRUE(table::parse_json(text, back));
        EXPECT_TRUE(back[0].is_float());
        // The bits are compared because -0.0 and 0.0 are equal as numbers, and the sign must
        // survive the trip.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back[0].number), std::bit_cast<std::uint64_t>(c.value));
        json j = t.to_json();
        EXPECT_TRUE(j[0].is_number_float());
        EXPECT_EQ(std::bit_cast<std::uint64_t>(j[0].get<double>()), std::bit_cast<std::uint64_t>(c.value));
    }
    // The text form used for printing keeps its six digits.
    EXPECT_EQ(std::string(table(123.456789)), "123.457");
    // Conversion to std::string rounds to six significant digits, so this text does not read back
    // as the same number; only the JSON text promises that.
    EXPECT_EQ(std::string(table(9223372036854775807.0)), "9.22337e+18");

    // Any finite double comes back bit for bit.
    std::mt19937_64 random(11);
    table many;
    // i moves on only when a value is stored. Infinities and NaNs are passed over without leaving
    // a gap, and the keys run from 0 to 19999, which keeps the table an array.
    for (int i = 0; i < 20000;)
    {
        double d = std::bit_cast<double>(random());
        if (std::isfinite(d)) many[i++] = d;
    }
    table back;
    ASSERT_TRUE(table::parse_json(many.to_json_string(), back));
    ASSERT_EQ(back.size(), many.size());
    EXPECT_TRUE(SameTable(many, back));
}

TEST(TableJson, NothingIsDroppedOnWrite)
{
    auto entries = [](std::initializer_list<std::pair<tablekey, table>> list) {
        table t;
        // Keys and values go straight into the map, so a null can be stored under a key like any
        // other value, and a repeated key keeps its last value.
        for (const auto& [k, v] : list) t.get_map()->insert_or_assign(k, v);
        return t;
    };
    const table empty;
    // The length of an array is its highest key plus one. Key 9 alone gives 10 and stays an array;
    // key 10 alone gives 11, above both 10 and twice one key, and becomes an object. Seven keys up
    // to 13 give 14, exactly twice seven, and stay an array; up to 14 they give 15 and do not. For
    // the highest 64-bit key, that plus one no longer fits a signed integer, and the result must
    // still be an object.
    struct Case
    {
        table value;
        const char* json;
    } cases[] = {
        {entries({{0, 1}, {4, 2}}), "[1, null, null, null, 2]"},
        {entries({{1, 1}, {2, "1"}, {3, table()}}), R"([null, 1, "1", {}])"},
        {entries({{0, table()}, {1, 1}}), "[{}, 1]"},
        {entries({{0, entries({{0, table()}})}, {1, table()}}), "[[{}], {}]"},
        {entries({{0, 1}, {1, 2}, {"x", "s"}}), R"({"0": 1, "1": 2, "x": "s"})"},
        {entries({{-1, 5}, {0, 1}}), R"({"-1": 5, "0": 1})"},
        {entries({{0, 1}, {"n", nullptr}}), "[1]"}, // a null member is left out, so the array stays one
        {entries({{"o", empty}, {"a", entries({{0, table()}})}}), R"({"a": [{}], "o": {}})"},
        // Too sparse: above 10 long and above twice the count of keys.
        {entries({{9, 1}}), "[null, null, null, null, null, null, null, null, null, 1]"},
        {entries({{10, 1}}), R"({"10": 1})"},
        {entries({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {13, 13}}),
         "[0, 1, 2, 3, 4, 5, null, null, null, null, null, null, null, 13]"},
        {entries({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {14, 14}}),
         R"({"0": 0, "1": 1, "2": 2, "3": 3, "4": 4, "5": 5, "14": 14})"},
        {entries({{std::int64_t(1) << 40, "far"}}), R"({"1099511627776": "far"})"},
        {entries({{std::numeric_limits<std::int64_t>::max(), 1}}), R"({"9223372036854775807": 1})"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        const std::string text = c.value.to_json_string();
        // Both sides are parsed before they are compared, so line ends and tabs do not matter
        // here; the exact layout is checked separately.
        EXPECT_EQ(json::parse(text), json::parse(c.json)) << text;
    }
    table withNull = entries({{0, 1}, {"n", nullptr}});
    // With nulls kept, "n" is a member that gets written, and a string key makes the whole an
    // object. With nulls left out, the same table is the array [1].
    EXPECT_EQ(json::parse(withNull.to_json_string("", false)), json::parse(R"({"0": 1, "n": null})"));
    EXPECT_EQ(entries({{0, table()}, {1, 1}}).to_json_string(), "[\n\t{},\n\t1\n]");
}

TEST(TableJson, IntegersAboveTheSigned64BitMaximumReadAsFloats)
{
    struct Case
    {
        const char* text;
        bool integer;
        double number;
    } cases[] = {
        {"[9223372036854775807]", true, 9223372036854775807.0},
        {"[-9223372036854775808]", true, -9223372036854775808.0},
        {"[9223372036854775808]", false, 9223372036854775808.0},
        {"[18446744073709551615]", false, 18446744073709551615.0},
        {"[18446744073709551616]", false, 18446744073709551616.0},
        {"[-9223372036854775809]", false, -9223372036854775809.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        table direct;
        ASSERT_TRUE(table::parse_json(c.text, direct));
        const table fromValue(json::parse(c.text));
        // The direct parser and the way through an nlohmann value must choose the same kind, so
        // both results go through the same checks.
        for (const table& t : {direct, fromValue})
        {
            const table& v = t.map->at(tablekey(0));
            EXPECT_EQ(v.is_integer(), c.integer);
            // A double cannot tell 9223372036854775807 from 9223372036854775808, so for integers
            // the digits are compared as well.
            EXPECT_EQ(double(v), c.number);
            if (c.integer)
            {
                // Cutting the first and last character strips the brackets:
                // "[9223372036854775807]" leaves the nineteen digits.
                EXPECT_EQ(std::to_string(v.integer), std::string(c.text).substr(1, std::strlen(c.text) - 2));
            }
        }
    }
}

TEST(TableJson, TheWholeTextIsParsed)
{
    using namespace std::string_literals;
    table t;
    // The s suffix keeps the zero bytes and what follows them in the string; a plain literal would
    // end at the first one. A reader that stopped at a zero byte would accept "[1]\0x]".
    for (const std::string& text : {"[1]\0x]"s, "[1]\0"s, "[1\0]"s, "[\"a\0b\"]"s, "\0[1]"s, "[1] x"s, "[1][2]"s})
    {
        EXPECT_FALSE(table::parse_json(text, t)) << text;
        EXPECT_TRUE(t.is_null());
    }
    ASSERT_TRUE(table::parse_json(" [\"a\\u0000b\"] \n", t)); // an escaped 0 is a character like any other
    EXPECT_EQ(t[0].text, "a\0b"s);
    EXPECT_EQ(t.to_json_string(), "[\n\t\"a\\u0000b\"\n]");
}

namespace
{
    // How deeply a JSON value nests: 0 for a scalar, one more than its deepest member for a container.
    int Depth(const json& value)
    {
        int deepest = 0;
        // A list of nodes still to visit replaces recursion, so that a deeply nested value costs
        // heap and not call stack. For [[1]] the outer array sets deepest to 1, the inner one to
        // 2, and the scalar changes nothing.
        std::vector<std::pair<const json*, int>> pending{{&value, 0}};
        while (!pending.empty())
        {
            // The pair is copied, not referenced, because pop_back on the next line destroys it.
            const auto [node, depth] = pending.back();
            pending.pop_back();
            if (!node->is_structured()) continue;
            deepest = std::max(deepest, depth + 1);
            for (const auto& member : *node) pending.emplace_back(&member, depth + 1);
        }
        return deepest;
    }

    // What the table parser answers: nlohmann json's strict reading of a text without a 0 byte
    // that nests no deeper than max_table_depth.
    void ExpectTheJsonValuesAnswer(const std::string& text)
    {
        table parsed;
        const bool ok = table::parse_json(text, parsed);
        // The false asks for a discarded value in place of an exception when the text is not JSON,
        // so one expression can judge both outcomes.
        json value = json::parse(text, nullptr, false);
        const bool expected =
            text.find('\0') == std::string::npos && !value.is_discarded() && Depth(value) <= lumetra::max_table_depth;
        // The text may hold bytes that are not UTF-8, on which dump would throw by default.
        // Replacing them and escaping the rest as ASCII keeps the message printable.
        ASSERT_EQ(ok, expected) << json(text).dump(-1, ' ', true, json::error_handler_t::replace);
        // A failed ASSERT leaves only this function, so callers go on with their next text.
        if (ok)
            ASSERT_TRUE(SameTable(parsed, table(value))) << text;
        else
            ASSERT_TRUE(parsed.is_null());
    }
}

// The fast reader and the event reader behind it (for what the first refuses) give the answers
// the event reader alone gave.
TEST(TableJson, EdgeAndMutatedTextsGiveTheJsonValuesAnswer)
{
    using namespace std::string_literals;
    // No answers are listed, because nlohmann supplies them. [1e400] overflows a double and is
    // refused, while 1e-400 underflows to 0 and is read. A byte order mark is skipped at the start
    // of the text but is an error inside an array.
    const std::string cases[] = {
        // Numbers: kinds, limits, forms that are not JSON.
        "0", "-0", "[-0]", "[-0.0]", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
        "-9223372036854775809", "9223372036854775808", "[123456789012345678901234567890]", "1e-400", "-1e-400",
        "[1e400]", "-1e400", "2.5e-324", "1.7976931348623157e308", "0.30000000000000004", "01", "[1.]", "[.5]", "1e",
        "+1", "[0x10]", "NaN", "[Infinity]",
        // Strings: escapes, surrogates, UTF-8, control bytes.
        R"(["\"\\\/\b\f\n\r\t"])", R"(["\u0041\u00e9\u20AC"])", R"(["\ud83d\ude00"])", R"(["\ud83d"])", R"(["\ude00"])",
        R"(["\ud83d\u0041"])", R"(["\u00zz"])", R"(["\x"])", R"(["\u0000"])", "[\"\xc3\xa9\"]", "[\"\xf4\x8f\xbf\xbf\"]",
        "[\"\xc0\x80\"]", "[\"\xed\xa0\x80\"]", "[\"\xf4\x90\x80\x80\"]", "[\"\xff\"]", "[\"\xe2\x82\"]", "[\"tab\there\"]",
        "[\"\x7f\"]", "[\"unterminated", "{\"\xff\":1}",
        // Structure, duplicate keys, byte order marks, 0 bytes.
        "{}", "[]", " \t\r\n{}\n ", R"({"a":1,})", R"({"a" 1})", R"([1,])", "[1]x", "{} {}", "", " ", "\xef\xbb\xbf{}",
        "\xef\xbb\xbf[1, {\"a\": []}]", "\xef\xbb\xbf", R"({"dup":1,"dup":2})", R"({"a":{"b":[1]},"a":2})",
        R"({"a":[1],"a":{"c":[2]},"b":[{"a":{},"a":[]}]})", R"({"a":1,"a":[3]})", "[1]\0"s, "[1\0]"s, "\0[1]"s,
        "[\"a\0b\"]"s, "{\"a\0\":1}"s, "\v[1]", "[1]\f", "[\xef\xbb\xbf]",
    };
    for (const std::string& text : cases) ExpectTheJsonValuesAnswer(text);

    // Around max_table_depth, and around the fast reader's own limit above it.
    for (const int depth : {999, 1000, 1001, 1023, 1024, 1025, 1100})
    {
        SCOPED_TRACE(depth);
        // This many brackets nest exactly that deep, since an empty array counts as one level.
        ExpectTheJsonValuesAnswer(std::string(depth, '[') + std::string(depth, ']'));
        std::string objects;
        for (int i = 0; i < depth; ++i) objects += "{\"k\":";
        objects += "[]";
        objects += std::string(depth, '}');
        // The innermost value is [], one level more than the objects around it: 999 objects make a
        // depth of 1000.
        ExpectTheJsonValuesAnswer(objects);
    }

    const std::string seeds[] = {
        R"({"material": {"alphacutoff": 0.5, "color": [1.0, 0.5, 0.25, 1.0], "texture0": "./a.dds", "extras": {"n": -12, "u": 12, "s": "\u00e9\ud83d\ude00\n", "long": "a string longer than fifteen bytes"}}})",
        R"([0, -0.0, 1e10, 18446744073709551616, "a\"b", [], {}, [[{"k": null}]], true, false, {"d": 1, "d": [2]}])",
    };
    // Mostly bytes that mean something to a JSON reader, along with pieces of UTF-8 sequences, so
    // that a single edit often changes the structure, a number or an escape and not just a letter.
    const std::string alphabet = "{}[]\":,.-+eE0123456789\\u tfnrl\xc3\xa9\xed\xa0\x80\xff\n\xef\xbb\xbf";
    // The fixed seed repeats the same edits on each run, so a failing text can be found again.
    std::mt19937 random(7);
    for (const auto& seed : seeds)
        for (int round = 0; round < 3000; ++round)
        {
            std::string text = seed;
            const int edits = 1 + int(random() % 3);
            // A cut at position 0 leaves nothing, and the next edit would then take a remainder by
            // zero, hence the check for an empty text.
            for (int e = 0; e < edits && !text.empty(); ++e)
            {
                const std::size_t at = random() % text.size();
                switch (random() % 4)
                {
                case 0: text[at] = alphabet[random() % alphabet.size()]; break;
                case 1: text.erase(at, 1); break;
                case 2: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
                // The text is cut at this place, which gives the documents that end in the middle
                // of a value.
                default: text.resize(at); break;
                }
            }
            ExpectTheJsonValuesAnswer(text);
        }
}

// Objects of every size from empty to well past a few dozen members, their keys in any order
// and repeated (short and long, sharing first bytes, bytes above 0x7f), nested inside each
// other: read as the JSON value reads them, a later member of a key replacing an earlier one.
TEST(TableJson, ObjectsOfAnyOrderAndSizeReadAsTheJsonValue)
{
    std::mt19937 random(11);
    const std::string pieces[] = {"a", "b", "ab", "\u00e9", "\u00e8", "Z", "_", "0", "a long key part"};
    auto key = [&] {
        // None to three pieces are joined, so the empty key occurs, and "a" followed by "b" gives
        // the same key as the single piece "ab". Large objects thus repeat keys often.
        std::string k;
        const int parts = int(random() % 4);
        for (int i = 0; i < parts; ++i) k += pieces[random() % std::size(pieces)];
        return "\"" + k + "\"";
    };
    // std::function gives the lambda a name it can call itself by, which auto does not allow here.
    std::function<std::string(int)> value = [&](int depth) -> std::string {
        // Containers are kinds 4 and 5, possible only at depth 0 and 1. From depth 2 on only
        // scalars remain, and that ends the recursion.
        const unsigned kind = random() % (depth < 2 ? 6 : 4);
        switch (kind)
        {
        case 0: return std::to_string(int(random() % 2000) - 1000);
        case 1: return "\"text " + std::string(random() % 30, 'x') + "\"";
        case 2: return random() % 2 ? "true" : "null";
        case 3: return std::to_string(random() % 1000) + ".25";
        case 4:
        {
            std::string a = "[";
            for (unsigned i = 0, n = random() % 4; i < n; ++i) a += (i ? ", " : "") + value(depth + 1);
            return a + "]";
        }
        default:
        {
            // Sizes around where the members are sorted one way or another.
            static const int sizes[] = {0, 1, 2, 3, 5, 8, 16, 23, 24, 25, 26, 40, 70};
            const int n = sizes[random() % std::size(sizes)];
            std::string o = "{";
            for (int i = 0; i < n; ++i) o += (i ? ", " : "") + key() + ": " + value(depth + 1);
            return o + "}";
        }
        }
    };
    for (int round = 0; round < 400; ++round)
    {
        std::string text = "{";
        const int n = int(random() % 80);
        for (int i = 0; i < n; ++i) text += (i ? ", " : "") + key() + ": " + value(0);
        text += "}";
        table parsed;
        ASSERT_TRUE(table::parse_json(text, parsed)) << text;
        ASSERT_TRUE(SameTable(parsed, table(json::parse(text)))) << text;
    }
}

// Keys that share a prefix of every length around where keys stop being compared in place
// and differ in their last bytes (bytes over 0x7f, one key the prefix of another), in shuffled
// order and repeated: each object is sorted and keeps the last of each key, as the JSON value.
TEST(TableJson, KeysSharingPrefixesOfAnyLengthSortAndReplaceAsTheJsonValue)
{
    const std::string tails[] = {"", "a", "b", "ab", "A", "\u00e9", "\u00e8", "\u00e9a", "~", "a\u00e9"};
    std::mt19937 random(5);
    for (const std::size_t length : {0, 1, 7, 8, 13, 14, 15, 16, 17, 18, 31, 32, 40})
    {
        SCOPED_TRACE(length);
        std::string prefix;
        // The prefix runs klmklm and so on, so a comparison that starts at a wrong offset meets a
        // different letter.
        for (std::size_t i = 0; i < length; ++i) prefix += char('k' + i % 3);
        std::vector<std::string> keys;
        for (const std::string& tail : tails)
        {
            // Each key goes in twice, so that the full list always has something to replace.
            keys.push_back(prefix + tail);
            keys.push_back(prefix + tail);
            // A prefix one byte shorter, differing there.
            if (length) keys.push_back(prefix.substr(0, length - 1) + "z" + tail);
        }
        for (int round = 0; round < 20; ++round)
        {
            // Odd rounds use the whole list, 20 keys for length 0 and 30 otherwise; even rounds
            // take the first 1, 3, 5 and so on up to 19 of the shuffled keys.
            std::shuffle(keys.begin(), keys.end(), random);
            // Sizes on both sides of the in-place sort.
            const std::size_t n = round % 2 ? keys.size() : std::min<std::size_t>(keys.size(), 1 + round % 24);
            std::string text = "{";
            // The value is the member's position, so the number found under a key tells which of
            // its repeats was kept.
            for (std::size_t i = 0; i < n; ++i) text += (i ? ", \"" : "\"") + keys[i] + "\": " + std::to_string(i);
            text += "}";
            table parsed;
            ASSERT_TRUE(table::parse_json(text, parsed)) << text;
            const json value = json::parse(text);
            ASSERT_TRUE(SameTable(parsed, table(value))) << text;
            for (auto it = value.begin(); it != value.end(); ++it)
            {
                // Looking a key up in the table depends on the map's own order. An object sorted
                // wrongly could hold the right members and still fail to find one.
                const auto found = parsed.map->find(it.key());
                ASSERT_NE(found, parsed.map->end()) << it.key();
                EXPECT_EQ(found->second.integer, it.value().get<std::int64_t>()) << it.key();
            }
        }
    }
}

// A parsed document's maps share one storage: any part of it, taken out, moved or changed,
// stays whole after the rest is gone.
TEST(TableJson, PartsOfAParsedDocumentOutliveIt)
{
    const std::string longText = "a string well past the fifteen bytes kept inside";
    table list, object;
    table::map_type moved, swapped;
    table::map_type copied;
    {
        table doc;
        ASSERT_TRUE(table::parse_json(R"({"list": [1, ")" + longText + R"(", {"k": true}], "o": {"x": 1, "y": {"z": [2]}},
                                        "m": {"moved": ")" + longText + R"("}, "s": {"swapped": 3}, "c": {"copied": 4}})",
                                      doc));
        // list and object share their maps with the document, while moved and swapped take over
        // the contents and copied gets entries of its own. These ways of holding on are checked
        // once doc is gone.
        list = doc["list"];
        object = doc["o"];
        moved = std::move(*doc["m"].map);
        swapped.swap(*doc["s"].map);
        copied = *doc["c"].map;
        // A copy of a parsed map is the heap's own.
        EXPECT_EQ(table::map_type(*doc.map).get_allocator().storage, nullptr);
        ASSERT_NE(doc.map->get_allocator().storage, nullptr);
        // Handed out finished, so that other threads may share it.
        EXPECT_FALSE(doc.map->get_allocator().storage->building);
        // Clearing the source after the copy shows that copied does not depend on it.
        doc["c"].map->clear();
    }
    EXPECT_EQ(list[0].integer, 1);
    EXPECT_EQ(list[1].text, longText);
    EXPECT_TRUE(list[2]["k"].boolean);
    EXPECT_EQ(moved.at(tablekey("moved")).text, longText);
    EXPECT_EQ(swapped.at(tablekey("swapped")).integer, 3);
    EXPECT_EQ(copied.at(tablekey("copied")).integer, 4);

    // Changed after the parse: new entries, erased ones, replaced containers.
    for (int i = 3; i < 2000; ++i) list[i] = longText + std::to_string(i);
    // The odd keys go and the even ones stay, which is why key 1998 is the one looked at below.
    for (int i = 3; i < 2000; i += 2) list.map->erase(tablekey(i));
    list[2] = table();
    list[2]["new"] = longText;
    // push_back takes the next free index: z held one element at 0, and the 3 goes to 1.
    object["y"]["z"].push_back(table(3));
    object.map->erase(tablekey("x"));
    EXPECT_EQ(list[1998].text, longText + "1998");
    EXPECT_EQ(list[2]["new"].text, longText);
    EXPECT_EQ(object["y"]["z"].size(), 2u);
    EXPECT_EQ(object.map->count(tablekey("x")), 0u);

    // Parts of one document changed and let go on threads of their own.
    table doc;
    ASSERT_TRUE(table::parse_json(R"({"a": {"n": [1, 2, 3]}, "b": {"n": [4, 5, 6]}})", doc));
    std::vector<std::thread> threads;
    for (const char* key : {"a", "b"})
        threads.emplace_back([part = doc[key], longText]() mutable {
            // Elements 0 to 2 come from the parse, so writing from index 3 makes the map grow
            // while its older entries still lie in the shared storage.
            for (int i = 0; i < 500; ++i) part["n"][i + 3] = longText;
            part["n"].map->clear();
            part = table(nullptr);
        });
    // The document is let go while both threads may still be changing their parts, so the count of
    // references to the storage has to stand use from several threads.
    doc = table(nullptr);
    for (auto& t : threads) t.join();
}

// Documents holding maps and long texts of one another, let go one after the other (on this
// thread and others) while new documents reuse the freed memory: every part still held keeps
// its entries and bytes, whichever storage a free gives references back to first.
TEST(TableJson, DocumentsHoldingPartsOfEachOtherLetGoInAnyOrder)
{
    // The document number is part of the text, so bytes from another document show up as a
    // mismatch. The indexes -1, -2 and -3 mark the long value, the long key and the second long
    // value.
    auto longText = [](int d, int i) { return "document " + std::to_string(d) + " text " + std::to_string(i) + " well past inline"; };
    auto text = [&](int d) {
        std::string t = "{\"inner\": {\"list\": [";
        for (int i = 0; i < 40; ++i) t += (i ? ", {\"s\": \"" : "{\"s\": \"") + longText(d, i) + "\", \"n\": " + std::to_string(i) + "}";
        return t + "]}, \"long\": \"" + longText(d, -1) + "\", \"long2\": \"" + longText(d, -3) + "\", \"k\": {\"" + longText(d, -2) +
               "\": [1, 2]}}";
    };
    auto expectPart = [&](const table& inner, int d) {
        ASSERT_EQ(inner.map->size(), 1u);
        const table& list = inner.map->begin()->second;
        ASSERT_EQ(list.size(), 40u);
        for (int i = 0; i < 40; ++i)
        {
            // find is used because the table is const and a check must not add an entry, as []
            // could for a key that is missing.
            const table& e = list.map->find(i)->second;
            ASSERT_EQ(e.map->find("s")->second.text, longText(d, i)) << d << " " << i;
            ASSERT_EQ(e.map->find("n")->second.integer, i);
        }
    };
    constexpr int Count = 5;
    for (int order = 0; order < 6; ++order)
    {
        SCOPED_TRACE(order);
        std::vector<table> docs(Count);
        for (int d = 0; d < Count; ++d) ASSERT_TRUE(table::parse_json(text(d), docs[d]));
        // Each document holds the next one's inner map, its long text and one of its long keys,
        // and a long text of the one after it.
        for (int d = 0; d < Count; ++d)
        {
            // The documents form a ring, in which document 4 holds parts of document 0, so there
            // is no order of release in which nobody depends on a document already gone.
            table& next = docs[(d + 1) % Count];
            // The copy shares the next document's map, whereas the moves below take texts out of
            // their documents altogether.
            docs[d]["other"] = next["inner"];
            docs[d]["moved"] = std::move(next["long"]);
            docs[d]["moved2"] = std::move(docs[(d + 2) % Count]["long2"]);
            table::map_type& k = *next["k"].map;
            // The key's text is moved out while its entry stays in the map. Nothing looks that map
            // up by key afterwards; it is only let go.
            docs[d]["keys"][0] = table(std::move(k.begin()->first.text));
        }
        std::vector<int> ids(Count);
        std::iota(ids.begin(), ids.end(), 0);
        std::mt19937 random(static_cast<unsigned>(order));
        std::shuffle(ids.begin(), ids.end(), random);
        std::vector<bool> gone(Count, false);
        for (int step = 0; step < Count; ++step)
        {
            const int d = ids[step];
            // Odd steps let go on another thread and join at once, so the order given by ids still
            // holds.
            if (step % 2)
                std::thread([doc = std::move(docs[d])]() mutable { doc = table(nullptr); }).join();
            else
                docs[d] = table(nullptr);
            gone[d] = true;
            // New documents take the freed blocks.
            for (int again = 0; again < 3; ++again)
            {
                table fresh;
                // Number 9 belongs to none of the five documents, so if a block still in use were
                // handed out again, a held text would now read "document 9".
                ASSERT_TRUE(table::parse_json(text(9), fresh));
            }
            for (int e = 0; e < Count; ++e)
            {
                if (gone[e]) continue;
                const int n = (e + 1) % Count;
                expectPart(docs[e]["other"], n);
                EXPECT_EQ(docs[e]["moved"].text, longText(n, -1));
                EXPECT_EQ(docs[e]["moved2"].text, longText((e + 2) % Count, -3));
                EXPECT_EQ(docs[e]["keys"][0].text, longText(n, -2));
                // The inner map is held by two documents. While its own document lives it must
                // read the same from there as through the one that borrowed it.
                if (!gone[n]) expectPart(docs[n]["inner"], n);
            }
        }
    }
}

// A document far larger than its storage's first block (thousands of small containers for
// few bytes of text), changed after the parse so that its maps and texts lie in every block
// and on the heap, then let go part by part: each part keeps its entries, and (under valgrind)
// nothing is lost or freed twice, whichever block or heap a free comes from.
TEST(TableJson, ADocumentOverManyBlocksLetsGoOfEveryPart)
{
    constexpr int Count = 3000;
    std::string text = "[";
    // Three shapes take turns: an empty array, an object holding an empty array, and an object
    // with a text too long to be kept inline.
    for (int i = 0; i < Count; ++i) text += i % 3 == 0 ? "[]," : i % 3 == 1 ? "{\"k\":[]}," : "{\"s\":\"a text past the inline bytes\"},";
    // The last comma becomes the closing bracket.
    text.back() = ']';
    table doc;
    ASSERT_TRUE(table::parse_json(text, doc));
    ASSERT_EQ(doc.size(), std::size_t(Count));
    const std::string longText = "a text made after the parse, past the inline bytes";
    std::vector<table> kept;
    for (int i = 0; i < Count; ++i)
    {
        // Two remainders choose the change. Element 1 loses its key k, element 2 gets a new text,
        // element 3 stays as parsed, and element 4 grows by six long texts.
        table& e = doc[i];
        // Grown from the heap, shrunk, replaced, or kept as parsed; every seventh taken out.
        if (i % 4 == 0)
            for (int k = 0; k < 6; ++k) e[k] = longText;
        else if (i % 4 == 1 && i % 3 == 1)
            e.map->erase(tablekey("k"));
        else if (i % 4 == 2 && i % 3 == 2)
            e["s"] = longText + std::to_string(i);
        // This copy shares the element's map, so the entry in kept and the one in doc are two
        // holders of one map until the document goes.
        if (i % 7 == 0) kept.push_back(e);
    }
    // The branches repeat the choices made above, so a change to either place needs the same
    // change in the other. Elements that were empty arrays and did not grow have nothing to check.
    auto expect = [&](const table& e, int i) {
        if (i % 4 == 0)
        {
            ASSERT_EQ(e.map->find(5)->second.text, longText) << i;
        }
        else if (i % 3 == 1)
            EXPECT_EQ(e.map->count(tablekey("k")), i % 4 == 1 ? 0u : 1u) << i;
        else if (i % 3 == 2)
            EXPECT_EQ(e.map->find("s")->second.text, i % 4 == 2 ? longText + std::to_string(i) : "a text past the inline bytes") << i;
    };
    for (int i = 0; i < Count; ++i) expect(doc[i], i);
    // The first half of the document, then the document, then the parts taken out.
    for (int i = 0; i < Count / 2; ++i) doc[i] = table(nullptr);
    doc = table(nullptr);
    for (std::size_t j = 0; j < kept.size(); ++j)
    {
        // Every seventh element was kept, from 0 on, so entry j came from index 7 * j.
        expect(kept[j], int(j) * 7);
        // Letting go one part at a time leaves the later ones to be checked after the earlier
        // frees.
        kept[j] = table(nullptr);
    }
}

// Maps of a parsed document that hold no containers (objects and arrays of scalars, short and
// long texts, long keys), changed or taken out after the parse in every way a caller can: each
// part kept still reads as parsed while later documents reuse the freed blocks, what was
// added reads back, and once everything is gone the storage holds only the reference the test
// took (a map let go with a wrong count of its texts' references leaves it above or frees it early).
TEST(TableJson, ContainerFreeMapsChangedOrKeptAfterTheParseGiveBackEveryReference)
{
    auto longText = [](int round, const char* what) { return std::string(what) + " of round " + std::to_string(round) + ", past the inline bytes"; };
    // The long value appears several times and the long key twice, so that one document has many
    // texts lying in its storage, in an object, in an array and as keys.
    auto text = [&](int round) {
        const std::string l = longText(round, "value"), k = longText(round, "key");
        return R"({"leaf": {"a": 1, "doc": ")" + l + R"(", "short": "s", ")" + k + R"(": ")" + l + R"(", "z": null},
                   "list": [")" + l + R"(", "t", 2.5, true, ")" + l + R"("], "empty": {}, "keys": {")" + k + R"(": 0},
                   "outer": {"inner": {"x": ")" + l + R"("}}})";
    };
    const std::string added = "a text made after the parse, from the heap and past the inline bytes";
    using Change = std::function<void(table& doc, std::vector<table>& kept, std::vector<tablekey>& keys)>;
    // change acts on the living document and puts what it wants to keep into kept and keys. check
    // runs after the document is gone and may be null when nothing was kept.
    struct Case
    {
        const char* name;
        Change change;
        // What is left to check after the document is gone (kept[0] is the leaf when kept).
        std::function<void(const std::vector<table>& kept, const std::vector<tablekey>& keys, int round)> check;
    };
    auto leafAsParsed = [&](const table& leaf, int round) {
        // The five are a, doc, short, z and the long key.
        ASSERT_EQ(leaf.map->size(), 5u);
        EXPECT_EQ(leaf.map->find("doc")->second.text, longText(round, "value"));
        EXPECT_EQ(leaf.map->find(longText(round, "key"))->second.text, longText(round, "value"));
        EXPECT_EQ(leaf.map->find("short")->second.text, "s");
    };
    const std::vector<Case> cases = {
        {"nothing kept", [](table&, std::vector<table>&, std::vector<tablekey>&) {}, nullptr},
        {"leaf kept", [](table& doc, std::vector<table>& kept, std::vector<tablekey>&) { kept.push_back(doc["leaf"]); },
         [&](const std::vector<table>& kept, const std::vector<tablekey>&, int round) { leafAsParsed(kept[0], round); }},
        {"long value moved out", [](table& doc, std::vector<table>& kept, std::vector<tablekey>&) { kept.push_back(std::move(doc["leaf"]["doc"])); },
         [&](const std::vector<table>& kept, const std::vector<tablekey>&, int round) { EXPECT_EQ(kept[0].text, longText(round, "value")); }},
        {"long array element moved out",
         [](table& doc, std::vector<table>& kept, std::vector<tablekey>&) { kept.push_back(std::move(doc["list"][4])); },
         [&](const std::vector<table>& kept, const std::vector<tablekey>&, int round) { EXPECT_EQ(kept[0].text, longText(round, "value")); }},
        {"long key moved out by an iterator",
         [](table& doc, std::vector<table>&, std::vector<tablekey>& keys) {
             table::map_type& m = *doc["keys"].map;
             keys.push_back(std::move(m.begin()->first));
         },
         [&](const std::vector<table>&, const std::vector<tablekey>& keys, int round) { EXPECT_EQ(keys[0].text, longText(round, "key")); }},
        {"heap texts written through an iterator",
         [&](table& doc, std::vector<table>& kept, std::vector<tablekey>&) {
             // k and v refer to the entry itself, so each value is replaced in place, and a text
             // from the storage gives way to one from the heap.
             for (auto& [k, v] : *doc["leaf"].map) v = table(added);
             kept.push_back(doc["leaf"]);
         },
         [&](const std::vector<table>& kept, const std::vector<tablekey>&, int) {
             for (const auto& [k, v] : *kept[0].map) EXPECT_EQ(v.text, added);
         }},
        {"a map and a heap text added", [&](table& doc, std::vector<table>& kept, std::vector<tablekey>&) {
             doc["leaf"]["new"]["inner"] = added;
             doc["list"][9] = added;
             doc["empty"]["x"] = added;
             kept.push_back(doc["list"]);
         },
         [&](const std::vector<table>& kept, const std::vector<tablekey>&, int round) {
             // Key 9 was added behind the five parsed elements, while key 0 must still hold its
             // parsed text after the map has grown.
             EXPECT_EQ(kept[0].map->find(9)->second.text, added);
             EXPECT_EQ(kept[0].map->find(0)->second.text, longText(round, "value"));
         }},
        {"entries erased and the rest kept", [&](table& doc, std::vector<table>& kept, std::vector<tablekey>&) {
             doc["leaf"].map->erase(tablekey("doc"));
             // Erasing key 0 does not renumber the rest, so the last element is still found under
             // 4.
             doc["list"].map->erase(doc["list"].map->begin());
             kept.push_back(doc["leaf"]);
             kept.push_back(doc["list"]);
         },
         [&](const std::vector<table>& kept, const std::vector<tablekey>&, int round) {
             EXPECT_EQ(kept[0].map->size(), 4u);
             EXPECT_EQ(kept[0].map->find(longText(round, "key"))->second.text, longText(round, "value"));
             EXPECT_EQ(kept[1].map->find(4)->second.text, longText(round, "value"));
         }},
        {"cleared, and emptied by a move assignment", [](table& doc, std::vector<table>&, std::vector<tablekey>&) {
             doc["leaf"].map->clear();
             *doc["list"].map = table::map_type();
             doc["outer"]["inner"].map->clear();
         },
         nullptr},
        {"moved into a map of its own and into another table", [](table& doc, std::vector<table>& kept, std::vector<tablekey>&) {
             table own;
             *own.map = std::move(*doc["leaf"].map);
             kept.push_back(own);
             table other;
             other["taken"] = doc["outer"]["inner"];
             kept.push_back(other);
             // The outer map goes while inner lives on under "taken", which holds a reference of
             // its own.
             doc["outer"] = table(nullptr);
         },
         [&](const std::vector<table>& kept, const std::vector<tablekey>&, int round) {
             leafAsParsed(kept[0], round);
             EXPECT_EQ(kept[1].map->find("taken")->second.map->find("x")->second.text, longText(round, "value"));
         }},
        {"swapped with a heap map and copied", [&](table& doc, std::vector<table>& kept, std::vector<tablekey>&) {
             table own;
             own[0] = added;
             // After the swap own has the parsed entries, and the document's leaf has the heap
             // text, which it must free when the document goes.
             own.map->swap(*doc["leaf"].map);
             kept.push_back(own);
             table copy;
             *copy.map = *doc["keys"].map;
             kept.push_back(copy);
         },
         [&](const std::vector<table>& kept, const std::vector<tablekey>&, int round) {
             leafAsParsed(kept[0], round);
             EXPECT_EQ(kept[1].map->find(longText(round, "key"))->second.integer, 0);
         }},
        {"kept on another thread", [](table& doc, std::vector<table>& kept, std::vector<tablekey>&) { kept.push_back(doc["leaf"]); },
         [&](const std::vector<table>& kept, const std::vector<tablekey>&, int round) {
             // The thread gets a copy of the leaf and drops it there, while kept[0] holds the same
             // map until the check is over.
             std::thread([leaf = kept[0], round, &leafAsParsed]() mutable {
                 leafAsParsed(leaf, round);
                 leaf = table(nullptr);
             }).join();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 3; ++round)
        {
            std::vector<table> kept;
            std::vector<tablekey> keys;
            table doc;
            ASSERT_TRUE(table::parse_json(text(round), doc));
            // The allocator's copy holds a reference to the storage. It keeps the counter readable
            // after the document and its parts are gone, and is itself the 1 expected at the end.
            const table::map_type::allocator_type held = doc.map->get_allocator();
            ASSERT_NE(held.storage, nullptr);
            c.change(doc, kept, keys);
            doc = table(nullptr);
            // Later documents take the freed blocks.
            for (int again = 0; again < 3; ++again)
            {
                table fresh;
                // Ten more than the round gives texts that differ from those still held, but of
                // the same shape, so they suit the freed blocks.
                ASSERT_TRUE(table::parse_json(text(round + 10), fresh));
            }
            if (c.check) c.check(kept, keys, round);
            // Both lists must be emptied before the count is read, since a table or key left in
            // them may still hold the storage.
            kept.clear();
            keys.clear();
            EXPECT_EQ(held.storage->references.load(), 1);
        }
    }
}

// A parsed document's long texts lie in its storage, and any text taken out of it (moved, or
// the key of a moved map) keeps that storage: the next documents, which reuse freed blocks,
// leave it as it was. Copies are the heap's.
TEST(TableJson, TextsTakenOutOfAParsedDocumentKeepTheirBytes)
{
    // At least sixteen letters and a number make each text longer than the fifteen bytes kept
    // inline, and the number sets texts with the same letter apart.
    auto longText = [](int i, char c) { return std::string(16 + i % 40, c) + std::to_string(i); };
    std::vector<table> moved, copied;
    std::vector<tablekey> keys;
    std::vector<std::string> expectMoved, expectCopied, expectKeys;
    for (int round = 0; round < 6; ++round)
    {
        // Each round has its own letter for values, a to f, and one ten further on for keys, k to
        // p, so bytes from another round are noticed.
        const char c = static_cast<char>('a' + round);
        std::string text = "{";
        for (int i = 0; i < 300; ++i)
            text += (i ? ", \"" : "\"") + longText(i, static_cast<char>(c + 10)) + "\": \"" + longText(i, c) + "\"";
        text += "}";
        table doc;
        ASSERT_TRUE(table::parse_json(text, doc));
        ASSERT_EQ(doc.map->size(), 300u);
        for (const auto& [k, v] : *doc.map)
        {
            // Bodies from the storage, not the heap.
            EXPECT_EQ(k.text.heap_body(), nullptr);
            EXPECT_EQ(v.text.heap_body(), nullptr);
        }
        // Six values are taken per round, starting one further each time: 0, 50, 100 and so on in
        // round 0, then 1, 51, 101.
        for (int i = round; i < 300; i += 50)
        {
            const std::string key = longText(i, static_cast<char>(c + 10));
            copied.push_back(doc[key]);
            EXPECT_NE(copied.back().text.heap_body(), nullptr);
            expectCopied.push_back(longText(i, c));
            // The copy above comes first, because the move takes the text away from the document.
            moved.push_back(std::move(doc[key]));
            expectMoved.push_back(longText(i, c));
        }
        // Keys moved out of a map that is then let go.
        table::map_type taken = std::move(*doc.map);
        for (auto it = taken.begin(); it != taken.end(); it += 70)
        {
            // The bytes are copied for the later comparison before the key is moved away.
            expectKeys.push_back(std::string(it->first));
            keys.push_back(std::move(it->first));
        }
        taken = table::map_type();
        doc = table(nullptr);
        // The lists grow over the rounds, so texts taken in round 0 are compared again after five
        // more documents have been built and freed.
        for (std::size_t i = 0; i < moved.size(); ++i) ASSERT_EQ(moved[i].text, expectMoved[i]) << round << " " << i;
        for (std::size_t i = 0; i < copied.size(); ++i) ASSERT_EQ(copied[i].text, expectCopied[i]) << round << " " << i;
        for (std::size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(keys[i].text, expectKeys[i]) << round << " " << i;
    }
    // Let go on other threads, each its own share.
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
    {
        std::vector<table> part;
        // Thread 0 gets entries 0, 3, 6, thread 1 gets 1, 4, 7 and thread 2 the rest, so texts
        // from the same document are let go on different threads.
        for (std::size_t i = static_cast<std::size_t>(t); i < moved.size(); i += 3) part.push_back(std::move(moved[i]));
        threads.emplace_back([part = std::move(part)]() mutable { part.clear(); });
    }
    keys.clear();
    for (auto& t : threads) t.join();
}

// Strings of every escaped byte, long ones with escapes about the writer's 4096-byte pieces:
// written and read back the same.
TEST(TableJson, EscapedStringsOfAnyLengthReadBack)
{
    std::string every;
    for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
    std::vector<std::string> texts = {"", "\"", "\\", every.substr(0, 0x20) + "\"\\/", std::string(5000, '\x01')};
    for (std::size_t length : {4095u, 4096u, 4097u, 9000u})
        for (std::size_t at : {std::size_t(0), std::size_t(4095), std::size_t(4096), length - 1})
        {
            std::string t(length, 'a');
            // For the shorter lengths a place may lie past the end, and the text then has no
            // escape. Odd places get a line feed, even ones a quote.
            if (at < length) t[at] = at % 2 ? '\n' : '"';
            texts.push_back(t);
        }
    for (const std::string& text : texts)
    {
        table t;
        t["s"] = text;
        // The same text serves as a key too, since keys and values both have to be escaped and
        // read back.
        t[text] = 1;
        table back;
        ASSERT_TRUE(table::parse_json(t.to_json_string(), back)) << text.size();
        EXPECT_EQ(back["s"].text, text) << text.size();
        EXPECT_EQ(back[text].integer, 1) << text.size();
    }
}

// Objects made under a build scope share its storage, finished when the outermost scope
// ends: they outlive it, change and go on other threads like a parsed document's.
TEST(TableBuild, ObjectsMadeUnderAScopeOutliveIt)
{
    const std::string longText = "a string well past the fifteen bytes kept inside";
    table kept, outside;
    // A plain pointer that holds no reference. Reading it after the scope has ended works because
    // kept still holds a part of the storage.
    lumetra::detail::storage_references* storage = nullptr;
    {
        lumetra::table_build_scope scope(64);
        table doc;
        storage = doc.map->get_allocator().storage;
        ASSERT_NE(storage, nullptr);
        EXPECT_TRUE(storage->building);
        {
            lumetra::table_build_scope inner;
            table nested;
            EXPECT_EQ(nested.map->get_allocator().storage, storage) << "an inner scope uses the outer storage";
            // The table made under the inner scope joins the outer document, and its map already
            // lies in the same storage.
            doc["nested"] = nested;
        }
        EXPECT_TRUE(storage->building) << "only the outermost scope finishes the storage";
        for (int i = 0; i < 300; ++i)
        {
            table& e = doc["list"][i];
            e["text"] = longText + std::to_string(i);
            e["n"] = i;
        }
        outside = doc["list"].copy(true);
        kept = doc["list"];
    }
    // The outermost scope has ended, so the storage is finished and may now be shared with the
    // threads below.
    EXPECT_FALSE(storage->building);
    ASSERT_EQ(kept.size(), 300u);
    EXPECT_EQ(kept[299]["text"].text, longText + "299");
    EXPECT_EQ(outside.size(), 300u);
    table made;
    EXPECT_EQ(made.map->get_allocator().storage, nullptr) << "no scope: the heap";

    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([part = kept[t], longText]() mutable {
            for (int i = 0; i < 200; ++i) part["more"][i] = longText;
            part = table(nullptr);
        });
    kept = table(nullptr);
    for (auto& th : threads) th.join();
}

namespace
{
    // Each test gets a new fixture and with it a Lua state of its own, with the bindings already
    // registered. Run gives an empty string when the code succeeds, Fails gives the error message.
    // SetGlobal shares the table with Lua, so what a script writes can be read back from the C++
    // variable.
    class TableLua : public ::testing::Test
    {
    protected:
        TableLua() { Core::InitLuaBindings(L); }
        std::string Run(const std::string& code) { return Testing::LuaRun(L, code); }
        std::string Fails(const std::string& code) { return Testing::LuaFails(L, code); }
        void SetGlobal(const char* name, const table& t)
        {
            Lua::Push(L, t);
            lua_setglobal(L, name);
        }
        Lua::State L;
    };
}

TEST_F(TableLua, ReadsAndWritesInPlace)
{
    table t;
    t["sub"]["v"] = 2;
    t["i"] = 3;
    t["s"] = "x";
    SetGlobal("t", t);
    // Lua counts from 1 and the table from 0, so index i is stored under key i - 1: the 10 in t.k
    // goes to key 0, and t[0] = 5 to key -1. Numbers written by Lua become floats, whereas the
    // integer stored by C++ stays an integer when read.
    EXPECT_EQ(Run(R"(
        t.k = {10, 20, x = true}
        assert(math.type(t.k[1]) == 'float' and t.k[1] == 10.0 and t.k[2] == 20 and t.k.x == true)
        assert(math.type(t.i) == 'integer' and t.i == 3 and t.s == 'x')
        assert(t[0] == nil and t.missing == nil)
        t[0] = 5
        t.n = nil
        local u = t.sub
        u.z = 1
        assert(t.sub.z == 1.0)
        assert(getmetatable(t).__type(t) == 'table' and getmetatable(t).__type(t.sub) == 'table')
        assert(t == t and t.sub == u and t.sub ~= t)
        assert(tostring(t) == 'null')
        t[1.5] = 'r' -- halves away from zero: index 2
        t.copy = t.sub
    )"), "");
    // Reading a missing field from Lua must not create it.
    EXPECT_TRUE(t.find("missing") == t.end());
    EXPECT_EQ(t["k"][0].number, 10.0);
    EXPECT_TRUE(t["k"][1].is_float());
    EXPECT_TRUE(t["k"]["x"].boolean);
    EXPECT_EQ(t[-1].number, 5.0);
    EXPECT_EQ(t[1].text, "r");
    auto n = t.find("n");
    // Assigning nil stores a null under the key and does not erase the entry. Lua sees nil either
    // way, and the JSON text leaves the member out.
    ASSERT_NE(n, t.end());
    EXPECT_TRUE(n->second.is_null());
    EXPECT_EQ(t["sub"]["z"].number, 1.0);
    // The assignment in Lua shared the map and did not copy it, so the two members compare equal.
    EXPECT_TRUE(t["copy"] == t["sub"]);
    EXPECT_EQ(t.to_json_string().find("\"n\""), std::string::npos);
}

TEST_F(TableLua, IllegalAssignmentsRaiseAndStoreNothing)
{
    table t;
    SetGlobal("t", t);
    EXPECT_EQ(Fails("t.f = function() end"), "assigning illegal type to C++ table");
    EXPECT_EQ(Fails("t.c = coroutine.create(function() end)"), "assigning illegal type to C++ table");
    table keys;
    keys["a"] = 1;
    SetGlobal("keys", keys);
    // The keys that pairs hands out are wrapped objects and not strings, so storing one as a value
    // is refused like any other foreign userdata.
    EXPECT_EQ(Fails("for k in pairs(keys) do t.k = k end"), "userdata must be a C++ table");
    EXPECT_EQ(Fails("t.v = Vec3(1, 2, 3)"), "userdata must be a C++ table");
    // Entries must not appear for an assignment that raised, not even with a null value.
    EXPECT_TRUE(t.empty());
    EXPECT_NE(Fails("return t[true]").find("no matching function"), std::string::npos);
    EXPECT_NE(Fails("t[math.huge] = 1").find("out of range"), std::string::npos);
    // A Lua table that contains itself would convert without end; the nesting limit turns that
    // into an error.
    EXPECT_EQ(Fails("local c = {} c.c = c t.c = c"), "Lua table nested too deeply to convert.");
    EXPECT_TRUE(t.empty());
}

TEST_F(TableLua, PairsVisitsKeysInOrderWithWrappedValues)
{
    table t;
    t["b"] = 1.5;
    t[0] = "zero";
    t["a"] = table(nullptr);
    t[4] = table();
    SetGlobal("t", t);
    // Numbers come before strings, each in rising order. The keys shown are the table's own,
    // counted from 0, although indexing from Lua counts from 1. A null value arrives wrapped, with
    // the type nil, so it does not look like a missing one.
    EXPECT_EQ(Run(R"(
        local seen = {}
        for k, v in pairs(t) do
            local mt = getmetatable(v)
            seen[#seen + 1] = tostring(k) .. ':' .. getmetatable(k).__type(k) .. ':' .. mt.__type(v)
        end
        assert(table.concat(seen, ',') == '0:number:string,4:number:table,a:string:nil,b:string:number', table.concat(seen, ','))
        for k in pairs(t) do
            if tostring(k) == '4' then assert(k .. 'x' == '4x') end
            if tostring(k) == 'a' then assert(k .. 'x' == 'ax') end
        end
    )"), "");
    // Joining works with the key on the left, as above, but has no overload for a key on the
    // right.
    EXPECT_NE(Fails("for k in pairs(t) do local s = 'x' .. k end").find("no matching function"), std::string::npos);
}

// Entries added and removed by the loop body while pairs walks the object: the walk goes on
// to its end without visiting a freed entry.
TEST_F(TableLua, PairsSurvivesChangesDuringTheWalk)
{
    table t;
    for (int i = 0; i < 8; ++i) t["k" + std::to_string(i)] = i;
    SetGlobal("t", t);
    // Each of the first three steps adds 65 entries, 195 in all, which makes the map grow while it
    // is being walked. The bound of 1000 turns a walk that never ends into a failed assertion.
    EXPECT_EQ(Run(R"(
        local n = 0
        for k, v in pairs(t) do
            n = n + 1
            assert(n < 1000, 'the walk does not end')
            t['k' .. (n % 8)] = nil
            if n <= 3 then
                t['a' .. n] = n
                for j = 1, 64 do t['z' .. n .. '_' .. j] = j end
            end
        end
        assert(n > 0)
    )"), "");
    EXPECT_FALSE(t.empty());
}

TEST_F(TableLua, PlainLuaTablesInAndOut)
{
    ASSERT_EQ(Run("plain = {1, 2, [1.2] = 'one', [2^40] = 'big', name = 'n', nested = {x = {true}}, f = print}"), "");
    lua_getglobal(L, "plain");
    // The global lies on top of the stack during the conversion and is popped right after, so the
    // stack ends as it began.
    table t(Lua::Value(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(t[0].text, "one"); // 1.2 rounds to the key of 1; the hash part comes after the array part and replaces it
    EXPECT_TRUE(t[1].is_float());
    // Lua's index 2^40 becomes key 2^40 - 1, which shows that keys are not cut to 32 bits.
    EXPECT_EQ(t[(std::int64_t(1) << 40) - 1].text, "big");
    EXPECT_EQ(t["name"].text, "n");
    EXPECT_TRUE(t["nested"]["x"][0].boolean);
    // A function inside a converted table is left out, while assigning one directly to a field
    // raises an error.
    EXPECT_EQ(t.find("f"), t.end());

    table out;
    out[0] = 1;
    out[1] = 2.5;
    out["n"] = table(nullptr);
    out["s"]["deep"] = "d";
    out[std::int64_t(1) << 33] = "far";
    Lua::Table lt = out.to_lua_table(L);
    lt.Push(L);
    lua_setglobal(L, "out");
    // The result is a plain Lua table with no metatable, so indexes start at 1 and key 2^33 is
    // found at 2^33 + 1. An integer stays an integer on this way out.
    EXPECT_EQ(Run(R"(
        assert(out[1] == 1 and math.type(out[1]) == 'integer' and out[2] == 2.5)
        assert(out.n == nil and out.s.deep == 'd')
        assert(out[2^33 + 1] == 'far')
        assert(getmetatable(out) == nil)
    )"), "");
    table seq;
    seq[0] = 1;
    seq[1] = 2;
    seq["n"] = table(nullptr);
    seq.to_lua_table(L).Push(L);
    lua_setglobal(L, "seq");
    // Only the two elements arrive: a null member becomes nil, and Lua does not store that.
    EXPECT_EQ(Run("assert(#seq == 2 and seq.n == nil)"), "");
    table(5).to_lua_table(L).Push(L);
    lua_setglobal(L, "scalar");
    // A scalar has no entries to give, so the result is an empty table and not an error.
    EXPECT_EQ(Run("assert(type(scalar) == 'table' and next(scalar) == nil)"), "");
}

TEST_F(TableLua, ArraysWithGapsAndEmptiesSurviveTheTripThroughLua)
{
    // The document, and what comes back after a plain Lua table (numbers become floats).
    struct Case
    {
        const char* json;
        const char* afterLua;
    } cases[] = {
        {"[1,null,null,null,2]", "[1.0,null,null,null,2.0]"},
        {R"([null,1,"1",{}])", R"([null,1.0,"1",{}])"},
        {"[[],1]", "[{},1.0]"},
        {R"({"a":[[[]],{}],"b":{}})", R"({"a":[[{}],{}],"b":{}})"},
        {R"([1,{"x":null},[null,null,3]])", "[1.0,{},[null,null,3.0]]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        table parsed, written, expected;
        ASSERT_TRUE(table::parse_json(c.json, parsed));
        ASSERT_TRUE(table::parse_json(parsed.to_json_string(), written));
        EXPECT_TRUE(SameTable(parsed, written, true));

        parsed.push_lua_table(L);
        // A Lua table cannot hold nil, so the nulls of the document are missing from fromLua.
        table fromLua = lumetra::detail::from_lua(L, -1);
        lua_pop(L, 1);
        // Writing the table as text puts a null back for each gap in an array, so the comparison
        // uses the table read from that text. A null member of an object stays lost: {"x":null}
        // comes back as {}.
        ASSERT_TRUE(table::parse_json(fromLua.to_json_string(), written));
        ASSERT_TRUE(table::parse_json(c.afterLua, expected));
        EXPECT_TRUE(SameTable(written, expected)) << fromLua.to_json_string();
    }
}

namespace
{
    // The writer's escaping, a byte at a time.
    std::string QuotedForm(const std::string& s)
    {
        static const char hex[] = "0123456789abcdef";
        std::string out = "\"";
        for (const char ch : s)
        {
            // Where char is signed, a byte such as 0xFF would count as below 0x20 and get an
            // escape it must not have.
            const auto c = static_cast<unsigned char>(ch);
            if (c == '"' || c == '\\') out += {'\\', ch};
            else if (c == '\n') out += "\\n";
            else if (c == '\t') out += "\\t";
            else if (c == '\r') out += "\\r";
            else if (c < 0x20) out += {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            else out += ch;
        }
        // Bytes from 0x7F up are passed through unchanged, as the writer is expected to do.
        return out + "\"";
    }
}

// Each byte that needs an escape, and its neighbours that do not, at every place of strings
// up to three words long and about the writer's 4096-byte pieces: keys and values written
// exactly as a byte-by-byte escaper writes them.
TEST(TableJson, EscapesAtEveryPlaceOfAString)
{
    // Next to each byte that needs an escape stand the values just beside it. 0xA2 and 0xDC are
    // the quote and the backslash with the high bit set, which a check of eight bytes at once
    // could mistake for them.
    const std::vector<unsigned char> bytes = {0x00, 0x01, 0x08, 0x09, 0x0A, 0x0D, 0x1F, 0x20, 0x21, '"', 0x23,
                                              '/',  '[',  '\\', ']',  0x7F, 0x80, 0xA2, 0xDC, 0xFF};
    std::vector<std::string> texts;
    // 24 bytes are three words of eight, so an escape falls on each place of a word and in the
    // remainder after it. This gives 300 places and 6000 texts.
    for (std::size_t length = 1; length <= 24; ++length)
        for (std::size_t at = 0; at < length; ++at)
            for (const unsigned char b : bytes)
            {
                std::string t(length, 'x');
                t[at] = static_cast<char>(b);
                texts.push_back(t);
            }
    for (std::size_t length : {4100u, 8200u})
        for (std::size_t at : {4087u, 4088u, 4095u, 4096u, 4097u, 4103u, 4104u})
        {
            std::string t(length, 'y');
            // In the text of 4100 bytes the places 4103 and 4104 do not exist, and the pair
            // written below needs two bytes.
            if (at + 1 >= length) continue;
            // Two escapes stand side by side, six characters and then two, so the output may cross
            // the end of a piece inside or between them.
            t[at] = '\x02';
            t[at + 1] = '"';
            texts.push_back(t);
        }
    for (const std::string& text : texts)
    {
        table t;
        t[text] = text;
        ASSERT_EQ(t.to_json_string(), "{\n\t" + QuotedForm(text) + ": " + QuotedForm(text) + "\n}") << text.size();
    }
}

// Lines of every depth, with and without a lead of the caller's, as deep as the lead string
// grows: each line starts with the lead and one tab per level.
TEST(TableJson, IndentsOfEveryDepth)
{
    for (const std::string& indent : std::vector<std::string>{"", " ", std::string(40, ' ')})
    {
        table t;
        // Points at the innermost object. Moving down is sound because nothing more is added to an
        // object once the pointer has left it.
        table* at = &t;
        std::string expected = indent + "{\n";
        std::string close;
        const int depth = 80;
        for (int d = 1; d <= depth; ++d)
        {
            const std::string lead = indent + std::string(d, '\t');
            if (d < depth)
            {
                expected += lead + "\"k\":\n" + lead + "{\n";
                // The closing lines are collected from the outside in, so each deeper one goes in
                // front of those already there. At a depth of 2 this gives one tab and a brace,
                // followed by the outermost brace added after the loop.
                close = lead + "}" + (close.empty() ? "" : "\n") + close;
                at = &(*at)["k"];
            }
            else
                expected += lead + "\"k\": 1\n";
        }
        (*at)["k"] = 1;
        expected += close + "\n" + indent + "}";
        EXPECT_EQ(t.to_json_string(indent), expected) << indent.size();
    }
}

// A text is read where it is when its end lies far enough from a page's end; whatever lies
// past its end changes nothing: a text cut short stays refused, a number ends where the text
// does.
TEST(TableJson, BytesPastTheTextChangeNothing)
{
    constexpr std::size_t Page = 4096;
    std::vector<char> memory(4 * Page);
    const auto base = reinterpret_cast<std::uintptr_t>(memory.data());
    // The start is rounded up to a page border and two pages are added, which leaves at least two
    // pages before this point and more than one after it. A base of 0x10010 rounds up to 0x11000
    // and gives 0x13000.
    char* const pageEnd = memory.data() + ((base + Page - 1) / Page * Page - base) + 2 * Page;
    const std::vector<std::string> texts = {R"({"a": [1, 2.5, "three", {"b": null}], "c": true})",
                                            R"({"a": [1, 2)",
                                            R"({"a": "abc)",
                                            R"([1, 2, 3)",
                                            "12",
                                            "-0.5",
                                            R"("text")",
                                            "tru",
                                            R"({"long": ")" + std::string(300, 'z') + R"("})"};
    // Each tail could complete or change a text if it were read: brackets would close "[1, 2", a
    // run of 7 would lengthen the number 12, and a quote or an e would finish a string or the word
    // tru.
    const std::vector<std::string> tails = {std::string(128, '\0'), std::string(128, ' '), "]}\"}]]}}" + std::string(120, '}'),
                                            std::string(128, '7'), "\"" + std::string(127, 'e')};
    for (const std::string& text : texts)
    {
        const json value = json::parse(text, nullptr, false);
        const bool parses = !value.is_discarded();
        // A refused text leaves null in the output, so null is what the comparison expects.
        const table expected = parses ? table(value) : table(nullptr);
        // The gap is the distance from the text's end to the page border. At 0 the next byte is on
        // another page; 63, 64 and 65 lie about one likely limit, and 700 is well inside the page.
        for (const std::size_t gap : {std::size_t(0), std::size_t(1), std::size_t(63), std::size_t(64), std::size_t(65),
                                      std::size_t(100), std::size_t(700)})
            for (const std::string& tail : tails)
            {
                char* const start = pageEnd - gap - text.size();
                std::copy(text.begin(), text.end(), start);
                // The tail starts right where the text ends, and is cut short if it would run past
                // the buffer.
                std::copy(tail.begin(), tail.begin() + std::min(tail.size(), std::size_t(memory.data() + memory.size() - pageEnd) + gap),
                          pageEnd - gap);
                table got;
                // The view covers only the text, so the tail lies directly behind it without
                // belonging to it.
                EXPECT_EQ(table::parse_json(std::string_view(start, text.size()), got), parses) << text << " " << gap;
                EXPECT_TRUE(SameTable(got, expected)) << text << " " << gap;
            }
    }
}

// Documents of many sizes built one after another on one thread (their storage's blocks
// taken again by the next): each is whole, and a part kept from an earlier one stays whole.
TEST(TableBuild, DocumentsOneAfterAnotherKeepTheirEntries)
{
    const std::string longText = "a string well past the fifteen bytes kept inside";
    std::vector<table> keptParts;
    // Large and small documents take turns, so blocks left by a large one meet a small one and the
    // reverse.
    for (const int count : {10, 5000, 20, 60000, 3, 200000, 7, 60000, 1})
    {
        std::string text = "{\"list\": [";
        for (int i = 0; i < count; ++i) text += (i ? ", " : "") + std::string("{\"n\": ") + std::to_string(i) + ", \"s\": \"" + longText + "\"}";
        text += "]}";
        table doc;
        ASSERT_TRUE(table::parse_json(text, doc)) << count;
        ASSERT_EQ(doc["list"].size(), std::size_t(count));
        // The last element lies near the end of the document, and holding it keeps that document's
        // storage after the rest is let go.
        keptParts.push_back(doc["list"][count - 1]);
        table built;
        {
            // The scope ends before built is let go, so the table outlives the scope it was made
            // under.
            lumetra::table_build_scope scope(std::size_t(count) * 16);
            for (int i = 0; i < count; ++i) built["list"][i]["n"] = i;
        }
        doc = table(nullptr);
        built = table(nullptr);
        // Parts from the earlier documents are checked again in each round, after new documents
        // have had the chance to take freed blocks.
        for (std::size_t k = 0; k < keptParts.size(); ++k)
        {
            ASSERT_TRUE(keptParts[k]["s"].is_string()) << count << " " << k;
            EXPECT_EQ(keptParts[k]["s"].text, longText);
        }
        EXPECT_EQ(keptParts.back()["n"].integer, count - 1);
    }
}

namespace
{
    // Writes the value through the writer: arrays (keys 0 .. n-1) and objects of string keys
    // opened and walked when `open` says so, anything else passed whole.
    void Stream(lumetra::table_json_writer& w, const table& v, std::mt19937& pick, const std::string* key)
    {
        bool array = false, object = false;
        if (v.is_object() && v.map && !v.map->empty())
        {
            // Keys are distinct and sorted, with numbers before strings. If the first is 0 and the
            // last is size - 1, they must be 0 to n - 1 without a gap: 0, 1, 2 passes, and 0, 2
            // fails because 2 is not 1.
            array = v.map->begin()->first.is_number() && v.map->rbegin()->first.is_number() && v.map->begin()->first.integer == 0 &&
                    v.map->rbegin()->first.integer == static_cast<std::int64_t>(v.map->size()) - 1;
            // Since numbers sort first, a string in front means that no number key follows.
            object = v.map->begin()->first.is_string();
        }
        const bool empty = v.is_object() && (!v.map || v.map->empty());
        // Scalars and tables with other number keys can only be passed whole. For the rest a
        // random draw does so one time in three, so the same document is cut into different pieces
        // by different seeds.
        if (!(array || object || empty) || pick() % 3 == 0)
        {
            if (key)
                w.value(*key, v);
            else
                w.value(v);
            return;
        }
        // An empty table has no kind of its own, so it may be opened either way, and both must
        // give the text that to_json_string gives.
        const bool asArray = array || (empty && pick() % 2);
        if (asArray)
            key ? w.begin_array(*key) : w.begin_array();
        else
            key ? w.begin_object(*key) : w.begin_object();
        if (!empty)
            for (const auto& [k, e] : *v.map)
            {
                // The name is kept in a local because the nested call receives its address. Array
                // elements get a null pointer, since the writer takes no key there.
                const std::string name = k.is_string() ? k.text.str() : std::string();
                Stream(w, e, pick, asArray ? nullptr : &name);
            }
        // One call closes an array or an object, whichever was opened last.
        w.end();
    }
}

// Each document streamed in many ways gives to_json_string's text, for every indent and null rule.
TEST(TableJsonWriter, PiecesWriteTheWholeDocumentsText)
{
    const char* documents[] = {
        "5",
        "\"text\"",
        "{}",
        "[]",
        "[null]",
        R"({"a": null})",
        R"({"a": 1, "b": null, "c": "x"})",
        R"({"a": {}, "b": [], "c": [{}], "d": [[], {}, null, 2]})",
        R"([{"x": 1.5}, [1, 2, [3, {"k": {}}]], {}, "s", null, true])",
        R"({"scene": {"entities": [{"name": "a", "tags": ["x", "y"], "kids": [{"name": "k", "matrix": [1, 2]}]}, {"empty": {}}]}})",
        R"({"sparse": {"0": 1, "40": 2}, "mixed": {"0": 1, "k": 2}, "neg": {"-1": 0}, "quote\"key": "line\nfeed"})",
    };
    std::vector<std::pair<std::string, table>> docs;
    for (const char* text : documents)
    {
        table doc;
        ASSERT_TRUE(table::parse_json(text, doc)) << text;
        docs.emplace_back(text, doc);
    }
    // Number keys: sparse, mixed with string keys, negative, and one whose only string key is a null.
    table numbered;
    // These tables are built by hand to get real number keys. They are passed whole unless they
    // turn out to be arrays, but the objects around them are still opened.
    numbered["sparse"][0] = 1;
    numbered["sparse"][40] = 2;
    numbered["mixed"][0] = 1;
    numbered["mixed"]["k"] = 2;
    numbered["negative"][-1] = 0;
    numbered["nulls"][0] = 1;
    numbered["nulls"]["z"] = table(nullptr);
    numbered["list"][0]["a"] = table(nullptr);
    docs.emplace_back("number keys", numbered);
    for (const auto& [text, doc] : docs)
    {
        for (const std::string indent : {"", "\t", "  "})
            for (const bool skip : {true, false})
                for (unsigned seed = 0; seed < 12; ++seed)
                {
                    std::mt19937 pick(seed);
                    // The seed affects only how the document is cut up, so all twelve seeds must
                    // lead to the same text.
                    lumetra::table_json_writer w(indent, skip);
                    Stream(w, doc, pick, nullptr);
                    EXPECT_EQ(w.text(), doc.to_json_string(indent, skip)) << text << " indent '" << indent << "' seed " << seed;
                }
    }
}

// Another write on the same thread while one is open (the thread's buffer is in use) stays apart.
TEST(TableJsonWriter, WritesInsideAWriteKeepTheirOwnText)
{
    table inner;
    ASSERT_TRUE(table::parse_json(R"({"k": [1, 2]})", inner));
    lumetra::table_json_writer outer("\t");
    outer.begin_array();
    outer.value(inner);
    {
        lumetra::table_json_writer nested;
        nested.value(inner);
        // Checked while outer is still open, so the nested text must neither contain nor disturb
        // what outer has written so far.
        EXPECT_EQ(nested.text(), inner.to_json_string());
    }
    outer.value(table(3));
    outer.end();
    table whole;
    whole[0] = inner;
    whole[1] = 3;
    // The outer text has to read as if nothing had been written in between, with its own lead on
    // each line.
    EXPECT_EQ(outer.text(), whole.to_json_string("\t"));
}

TEST(TableJsonWriter, OutOfPlaceCallsThrowAndWriteNothing)
{
    using W = lumetra::table_json_writer;
    // Keys in an object must rise strictly, so "a" after "b" and a second "a" both throw. A null
    // that is left out still counts as the last key: after "b" with null, "a" is refused although
    // "b" was never written.
    const std::pair<const char*, std::function<void(W&)>> cases[] = {
        {"a key in an array", [](W& w) { w.begin_array(); w.value("k", table(1)); }},
        {"a value without a key in an object", [](W& w) { w.begin_object(); w.value(table(1)); }},
        {"a container without a key in an object", [](W& w) { w.begin_object(); w.begin_array(); }},
        {"a key that does not rise", [](W& w) { w.begin_object(); w.value("b", table(1)); w.value("a", table(2)); }},
        {"a repeated key", [](W& w) { w.begin_object(); w.value("a", table(1)); w.begin_object("a"); }},
        {"a key below a left-out null", [](W& w) { w.begin_object(); w.value("b", table(nullptr)); w.value("a", table(2)); }},
        {"an end with nothing open", [](W& w) { w.end(); }},
        {"a second document", [](W& w) { w.value(table(1)); w.value(table(2)); }},
        {"a value after the document closed", [](W& w) { w.begin_array(); w.end(); w.begin_object(); }},
        {"the text of an open document", [](W& w) { w.begin_array(); (void)w.text(); }},
        {"the text of nothing", [](W& w) { (void)w.text(); }},
    };
    for (const auto& [what, run] : cases)
    {
        // A new writer for each case, so that a call refused in one cannot affect the next.
        W w;
        EXPECT_THROW(run(w), std::logic_error) << what;
    }
    // The loop opens one array more than max_table_depth. Going too deep is reported as
    // std::length_error, which is itself a std::logic_error, so a caller that tells them apart
    // must catch it first.
    W deep;
    EXPECT_THROW(
        {
            for (int i = 0; i <= lumetra::max_table_depth; ++i) deep.begin_array();
        },
        std::length_error);
}
