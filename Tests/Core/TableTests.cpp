/*
 * Checks the table value type, its keys and its text type, partly against literal expectations and
 * partly against standard containers given the same operations. A table is a null, number, bool,
 * string or object, and an object keeps number and string keys in one ordered map. The tests build
 * tables through operator[], then read them back through find, iteration, size and the JSON text,
 * so a failure may lie in the write or the read path. Two rules recur: plain copies of an object
 * share its entries, and the array part counts only the number keys that run from 0 without a gap.
 */
#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "Core/String.h"
#include "Core/Table.h"

using lumetra::table;
using lumetra::tablekey;

namespace
{
    // Lists the keys in iteration order, with "#" before a number key and "$" before a string key.
    // Without the prefix, key 1 and key "1" would look the same.
    std::vector<std::string> Keys(table& t)
    {
        std::vector<std::string> out;
        for (auto& [k, v] : t) out.push_back((k.type == 0 ? "#" : "$") + std::string(k));
        return out;
    }

    // Runs f and demands a std::runtime_error with exactly this message. An exception of another
    // type isn't caught here and fails the calling test instead.
    void ExpectNotAnObject(const std::function<void()>& f)
    {
        try
        {
            f();
            ADD_FAILURE() << "no exception";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "Table value is not an object.");
        }
    }
}

TEST(Table, DefaultIsAnEmptyObject)
{
    table t;
    EXPECT_TRUE(t.is_object());
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.size(), 0u);
    EXPECT_FALSE(t.is_array());
    // An empty object owns a map, and that sets it apart from null. empty() is true for both, so
    // it can't be used to tell them apart.
    EXPECT_TRUE(t.map != nullptr);
    EXPECT_TRUE(table(nullptr).is_null());
    EXPECT_TRUE(table(nullptr).empty());
}

TEST(Table, IndexingNullMakesAnObjectAndOtherKindsThrow)
{
    table t(nullptr);
    t["a"] = 1;
    EXPECT_TRUE(t.is_object());
    EXPECT_TRUE(t["a"].is_integer());
    EXPECT_EQ(t["a"].integer, 1);

    table s("text");
    // A string refuses both kinds of key, and the failed access must leave its kind and text as
    // they were.
    ExpectNotAnObject([&] { s["a"]; });
    ExpectNotAnObject([&] { s[0]; });
    EXPECT_TRUE(s.is_string());
    EXPECT_EQ(s.text, "text");

    // Null is in this list on purpose: operator[] turns a null into an object, but size, push_back
    // and resize throw on it as on any scalar.
    for (table v : {table(nullptr), table(1), table(2.5), table(true), table("x")})
    {
        ExpectNotAnObject([&] { v.size(); });
        ExpectNotAnObject([&] { v.push_back(table(1)); });
        ExpectNotAnObject([&] { v.resize(2); });
    }
}

TEST(Table, MissingKeyIsInsertedAsNullButFindDoesNotInsert)
{
    table t;
    EXPECT_EQ(t.find("y"), t.end());
    EXPECT_TRUE(t.empty());
    // Reading through operator[] is enough to insert the key with a null value, so the find below
    // succeeds although nothing was assigned.
    EXPECT_TRUE(t["x"].is_null());
    auto it = t.find("x");
    ASSERT_NE(it, t.end());
    EXPECT_TRUE(it->second.is_null());
    // Erase returns the iterator after the removed entry, here the end, since "x" was the only
    // key.
    EXPECT_EQ(t.erase(it), t.end());
    EXPECT_TRUE(t.empty());
}

// The two lengths differ when there are gaps. Keys 1 and 2 have no key 0, so the size is 0, yet
// the text is an array of 3 elements that covers indices 0 to 2. A negative key, a string key or a
// wide gap such as 0 to 30 makes the text an object, while size still counts the run from 0.
TEST(Table, ArrayPartSizeAndArrayTextOfKeyShapes)
{
    // Number keys (and string keys): the array part's size, and the length of the JSON array
    // the table is written as (0: written as an object).
    struct Case
    {
        std::vector<std::int64_t> numbers;
        std::vector<const char*> strings;
        std::size_t size;
        std::size_t array;
    } cases[] = {
        {{0}, {}, 1, 1},
        {{0, 1, 2}, {}, 3, 3},
        {{1, 2}, {}, 0, 3},
        {{0, 2}, {}, 1, 3},
        {{-1, 0, 1}, {}, 2, 0},
        {{-1, 5}, {}, 0, 0},
        {{0, 30}, {}, 1, 0},
        {{0, 1}, {"x"}, 2, 0},
        {{}, {"x"}, 0, 0},
    };
    for (const Case& c : cases)
    {
        table t;
        for (auto k : c.numbers) t[k] = 1;
        for (auto k : c.strings) t[k] = 1;
        const std::string text = t.to_json_string();
        SCOPED_TRACE(text);
        EXPECT_EQ(t.size(), c.size);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text[0], c.array ? '[' : '{');
        // An array of n elements has n - 1 commas, and the values here are plain numbers that add
        // none: keys 0 and 2 give two commas, so 3 elements.
        if (c.array) EXPECT_EQ(std::size_t(std::count(text.begin(), text.end(), ',')) + 1, c.array);
    }
}

TEST(Table, ArrayPartSizePushBackAndResize)
{
    table t;
    t[0] = 1;
    t[1] = 2;
    t[3] = 4;
    t["2"] = "s";
    EXPECT_EQ(t.size(), 2u);
    EXPECT_TRUE(t.is_array());
    // The run from 0 ends at 1, so the new value goes to index 2. That closes the gap before key
    // 3, and the size jumps from 2 to 4. The string key "2" is a different key and takes no part.
    t.push_back(table(3));
    EXPECT_EQ(t[2].integer, 3);
    EXPECT_EQ(t.size(), 4u);
    // Shrinking removes number keys 1, 2 and 3 but leaves the string key. Growing again fills
    // indices 1 and 2 with nulls, not with the old values.
    t.resize(1);
    EXPECT_EQ(Keys(t), (std::vector<std::string>{"#0", "$2"}));
    t.resize(3);
    EXPECT_EQ(Keys(t), (std::vector<std::string>{"#0", "#1", "#2", "$2"}));
    EXPECT_EQ(t[0].integer, 1);
    EXPECT_TRUE(t[1].is_null() && t[2].is_null());

    // Negative keys are not part of the array and survive a resize.
    table n;
    n[-1] = 1;
    EXPECT_FALSE(n.is_array());
    // is_array needs key 0 and tolerates the negative key beside it, whereas the JSON text of such
    // a table is an object.
    n[0] = 2;
    EXPECT_TRUE(n.is_array());
    n.resize(0);
    EXPECT_EQ(Keys(n), (std::vector<std::string>{"#-1"}));
}

TEST(Table, KeysOfMixedKindsAnd64BitValues)
{
    table t;
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    t["9"] = 1;
    t["10"] = 1;
    t["a"] = 1;
    t["B"] = 1;
    t[1] = 1;
    t["1"] = 1;
    t[big] = 1;
    t[-5] = 1;
    t[std::int64_t(1) << 40] = 1;
    // Number keys come before string keys and sort by value. String keys sort by bytes, so "10"
    // precedes "9" and "B" precedes "a".
    EXPECT_EQ(Keys(t), (std::vector<std::string>{"#-5", "#1", "#1099511627776", "#9223372036854775807", "$1",
                                                 "$10", "$9", "$B", "$a"}));
    EXPECT_NE(t.find(big), t.end());
    // 1 << 32 and the stored 1 << 40 both have 32 zero low bits, so a lookup that compared only
    // those bits would wrongly find an entry.
    EXPECT_EQ(t.find(std::int64_t(1) << 32), t.end());
    EXPECT_EQ(std::string(tablekey(-12)), "-12");
    EXPECT_EQ(std::string(tablekey("id")), "id");
    EXPECT_TRUE(tablekey(1) < tablekey("0"));
    EXPECT_FALSE(tablekey(1) == tablekey("1"));
}

TEST(Table, CopiesShareEntriesAndDeepCopiesDoNot)
{
    table a;
    a["x"] = 1;
    table b = a;
    b["y"] = 2;
    // The copy refers to the same map, so a key added through b shows up in a, and the two compare
    // equal.
    EXPECT_NE(a.find("y"), a.end());
    EXPECT_TRUE(a == b);

    a["sub"]["z"] = 3;
    // A deep copy also duplicates nested objects: the write to d["sub"]["z"] must not reach a.
    table d = a.copy(true);
    d["y"] = 5;
    d["sub"]["z"] = 6;
    EXPECT_EQ(a["y"].integer, 2);
    EXPECT_EQ(a["sub"]["z"].integer, 3);
    EXPECT_FALSE(a == d);

    // Without the deep flag, the result is a new empty object; no entries are carried over.
    table shallow = a.copy(false);
    EXPECT_TRUE(shallow.is_object());
    EXPECT_TRUE(shallow.empty());

    table c = a;
    // clear makes this one handle null and doesn't empty the shared map, so a keeps its entries.
    c.clear();
    EXPECT_TRUE(c.is_null());
    EXPECT_EQ(a["x"].integer, 1);
}

TEST(Table, Equality)
{
    // Two separate empty objects. They compare unequal because objects are equal only when they
    // share a map, not when their contents match.
    table x, y;
    struct Case
    {
        table a, b;
        bool equal;
    } cases[] = {
        {table(1.5), table(1.5), true},     {table(3), table(3.0), true},       {table(3), table("3"), false},
        {table(nullptr), table(nullptr), true}, {x, y, false},                  {x, x, true},
        {table("a"), table("a"), true},      {table(true), table(true), true},   {table(true), table(1), false},
        {table(2.5), table(2), false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.a == c.b, c.equal) << std::string(c.a) << " vs " << std::string(c.b);
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
    EXPECT_TRUE(table(true) == true);
    EXPECT_FALSE(table(1) == true);
}

// Doubles show six significant digits, and whole ones gain ".0" so that they stay distinct from
// integers: 5.0 gives "5.0". Large ones switch to an exponent somewhere between 1e15 and 1e20. An
// empty object reads "null", and a string comes back without quoting or escaping.
TEST(Table, TextForm)
{
    struct Case
    {
        table value;
        const char* text;
    } cases[] = {
        {table(5.0), "5.0"},          {table(0.5), "0.5"},           {table(123456789.5), "1.23457e+08"},
        {table(-7), "-7"},            {table(true), "true"},         {table(false), "false"},
        {table(), "null"},            {table(nullptr), "null"},      {table(-2.0), "-2.0"},
        {table(1e15), "1000000000000000.0"}, {table(2.5), "2.5"},   {table(0.1), "0.1"},
        {table(3.14159265), "3.14159"}, {table(1e20), "1e+20"},     {table(0.00000015), "1.5e-07"},
        {table("a \"b\""), "a \"b\""},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(c.value), c.text);
    EXPECT_EQ(Korvelund::String(table(5.0)), "5.0");
    EXPECT_EQ(Korvelund::String(tablekey(4)), "4");
    EXPECT_DOUBLE_EQ(double(table(3)), 3.0);
    // A string isn't parsed as a number; the conversion yields 0.
    EXPECT_DOUBLE_EQ(double(table("3")), 0.0);
    EXPECT_FLOAT_EQ(float(table(2.5)), 2.5f);
}

TEST(Table, DeepCopyOfATableThatHoldsItselfFailsCleanly)
{
    table t;
    t["n"] = 1;
    // The entry refers to the map that contains it, so a deep copy that followed it without a
    // check would never end.
    t["self"] = t; // shares its own map
    EXPECT_THROW(t.copy(true), std::runtime_error);
    EXPECT_EQ(t["self"]["self"]["n"].integer, 1); // unchanged
    t["self"].clear(); // break the cycle
}

// Inserts and erases in any order keep the entries in key order with every lookup right: the
// object beside a std::map of the same keys after each step.
TEST(Table, EntriesStayInKeyOrderWhateverTheOrderOfChanges)
{
    struct Step
    {
        char op; // '+' insert, '-' erase, '=' assign
        // Alternative 0 is a number key and alternative 1 a string key; the replay below picks the
        // overload by this index.
        std::variant<std::int64_t, std::string> key;
    };
    using Steps = std::vector<Step>;
    const std::vector<std::pair<const char*, Steps>> cases = {
        {"rising numbers then strings", {{'+', 0}, {'+', 1}, {'+', 2}, {'+', "a"}, {'+', "b"}}},
        {"falling", {{'+', "z"}, {'+', "m"}, {'+', "a"}, {'+', 5}, {'+', 2}, {'+', -7}}},
        {"numbers after strings", {{'+', "x"}, {'+', 3}, {'+', "b"}, {'+', 1}, {'+', "x"}, {'=', 3}}},
        {"erase the first, middle and last",
         {{'+', "c"}, {'+', "a"}, {'+', "b"}, {'+', 9}, {'-', 9}, {'-', "b"}, {'+', "bb"}, {'-', "c"}, {'+', 0}, {'-', "a"}}},
        {"erase what is missing", {{'-', "q"}, {'+', "q"}, {'-', 1}, {'-', "q"}, {'-', "q"}, {'+', 1}}},
        {"prefixes and empty key", {{'+', "ab"}, {'+', "a"}, {'+', ""}, {'+', "abc"}, {'+', "b"}, {'-', ""}, {'+', ""}}},
        {"extreme numbers",
         {{'+', std::numeric_limits<std::int64_t>::max()}, {'+', std::numeric_limits<std::int64_t>::min()}, {'+', 0}, {'+', -1}}},
    };
    for (const auto& [name, steps] : cases)
    {
        table t;
        std::map<tablekey, int> reference;
        // Every step writes a new value, so an entry that ends up under the wrong key shows as a
        // wrong number.
        int serial = 0;
        for (const Step& s : steps)
        {
            const tablekey key = s.key.index() == 0 ? tablekey(static_cast<long long>(std::get<0>(s.key))) : tablekey(std::get<1>(s.key));
            ++serial;
            if (s.op == '-')
            {
                const auto it = key.is_number() ? t.find(key.integer) : t.find(key.text);
                EXPECT_EQ(it == t.end(), reference.count(key) == 0) << name;
                // The returned iterator must be the end exactly when the erased key was the last
                // one. The reference still has to hold the key for this test, so its own erase
                // comes afterwards.
                if (it != t.end()) EXPECT_EQ(t.erase(it) == t.end(), std::next(reference.find(key)) == reference.end()) << name;
                reference.erase(key);
            }
            else
            {
                table& slot = key.is_number() ? t[key.integer] : t[key.text];
                // Inserting an existing key must return the stored value, not a fresh null. This
                // has to be checked before the slot is overwritten.
                if (s.op == '+' && reference.count(key)) EXPECT_EQ(slot.integer, reference[key]) << name;
                slot = table(serial);
                reference[key] = serial;
            }
            std::vector<std::pair<std::string, std::int64_t>> got, want;
            for (auto& [k, v] : t) got.push_back({(k.is_number() ? "#" : "$") + std::string(k), v.integer});
            for (auto& [k, v] : reference) want.push_back({(k.is_number() ? "#" : "$") + std::string(k), v});
            ASSERT_EQ(got, want) << name << " after step " << serial;
            for (auto& [k, v] : reference)
            {
                const auto it = k.is_number() ? t.find(k.integer) : t.find(k.text);
                ASSERT_NE(it, t.end()) << name;
                EXPECT_EQ(it->second.integer, v) << name;
            }
        }
        // A deep copy and a JSON round trip see the same order.
        EXPECT_EQ(t.copy(true).to_json_string(), t.to_json_string()) << name;
    }
}

// A large object built in falling key order: the same as built in rising order.
TEST(Table, ObjectBuiltBackwardsMatchesObjectBuiltForwards)
{
    table forwards, backwards;
    for (int i = 0; i < 3000; ++i)
    {
        forwards[i] = i;
        // String keys sort by bytes, "k10" before "k2", and numbers go ahead of all strings, so
        // even this loop inserts in the middle of the order.
        forwards["k" + std::to_string(i)] = i;
    }
    for (int i = 2999; i >= 0; --i)
    {
        backwards["k" + std::to_string(i)] = i;
        backwards[i] = i;
    }
    EXPECT_EQ(backwards.size(), 3000u);
    EXPECT_EQ(backwards.to_json_string(), forwards.to_json_string());
    backwards.resize(10);
    forwards.resize(10);
    EXPECT_EQ(backwards.to_json_string(), forwards.to_json_string());
    // Resize drops number keys 10 to 2999 only, which leaves 10 numbers and 3000 strings.
    EXPECT_EQ(backwards.get_map()->size(), 3010u);
}

// The text type against std::string: every operation over lengths about the inline limit, with
// 0 bytes and bytes above 0x7f, including assignments from its own bytes.
TEST(Table, TextBehavesAsAStdString)
{
    using lumetra::table_text;
    // The fixed seed gives the same samples on every run, so a failure can be repeated.
    std::mt19937 pick(42);
    std::vector<std::string> samples;
    for (const std::size_t n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 31, 32, 100, 5000})
        for (int variant = 0; variant < 3; ++variant)
        {
            std::string s(n, 'a');
            // Three fillings: letters a to c, which often share prefixes, arbitrary bytes, and all
            // 'a' with a 0 byte put in the middle.
            for (char& c : s) c = static_cast<char>(variant == 0 ? 'a' + pick() % 3 : variant == 1 ? pick() % 256 : 'a');
            if (variant == 2 && n) s[n / 2] = '\0';
            samples.push_back(s);
        }
    // The views are compared by length, so bytes after an embedded 0 count, and the terminator
    // must follow the last byte.
    auto same = [](const table_text& t, const std::string& s) {
        EXPECT_EQ(t.size(), s.size());
        EXPECT_EQ(t.view(), s);
        EXPECT_EQ(t.c_str()[s.size()], '\0');
        EXPECT_EQ(t.empty(), s.empty());
    };
    for (const std::string& a : samples)
    {
        SCOPED_TRACE(a.size());
        table_text t(a);
        same(t, a);
        table_text copy(t);
        same(copy, a);
        table_text moved(std::move(copy));
        same(moved, a);
        // A moved-from text must be empty, which is more than std::string promises.
        same(copy, "");
        copy = moved;
        same(copy, a);
        copy = copy;
        same(copy, a);
        for (const std::string& b : samples)
        {
            table_text u(b);
            u = t;
            same(u, a);
            u = table_text(b);
            same(u, b);
            u = std::string_view(a);
            same(u, a);
            // Bytes of its own, shorter or as long.
            u = table_text(b);
            const std::size_t from = b.size() / 3;
            // The source lies inside the target's own buffer, so the bytes must survive until they
            // are copied. A length of 17 starts at 5 and keeps 12; lengths below 3 start at 0 and
            // keep everything.
            u = u.view().substr(from);
            same(u, b.substr(from));
            table_text v(b);
            v = std::move(u);
            same(v, b.substr(from));
            EXPECT_EQ(table_text(a) == table_text(b), a == b);
            // std::string orders bytes as unsigned, so bytes above 0x7f must sort after ASCII here
            // too.
            EXPECT_EQ(table_text(a) < table_text(b), a < b);
            EXPECT_EQ(table_text(a) < b, a < b);
            EXPECT_EQ(b == table_text(a), a == b);
            EXPECT_EQ(tablekey(a) < tablekey(b), a < b);
            EXPECT_EQ(tablekey(a) == tablekey(b), a == b);
        }
        table_text c(a);
        c.clear();
        same(c, "");
        EXPECT_EQ(table_text(a) + "!", a + "!");
        EXPECT_EQ("!" + table_text(a), "!" + a);
        EXPECT_EQ(std::string(table(a)), a);
        EXPECT_EQ(std::string(tablekey(a)), a);
    }
}
