/*
 * Pins down Korvelund::String and the Hex helper: how values turn into text, how that text is
 * changed or combined, and how it reads back as numbers. Several tests walk a list of inputs with
 * literal expected results; the float test takes its results from a default std::ostringstream and
 * the hash test from std::string. Texts with zero or high bytes are built through TextTest::Bytes,
 * which names them byte by byte.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "Core/String.h"
#include "Core/TextTestSupport.h"

using Korvelund::Hex;
using Korvelund::String;
using TextTest::Bytes;

TEST(String, ConstructorsGiveFixedTextForms)
{
    struct Case
    {
        String value;
        const char* text;
    };
    // Floating values keep six significant digits, so 100000.0 stays plain while the seven digits
    // of 1000000.0 give 1e+06. char and unsigned char stand for a character, short for a number.
    const Case cases[] = {
        {String(), ""},
        {String(static_cast<const char*>(nullptr)), ""},
        {String(true), "True"},
        {String(false), "False"},
        {String(1.0f), "1"},
        {String(0.1), "0.1"},
        {String(3.14159265), "3.14159"},
        {String(100000.0), "100000"},
        {String(1000000.0), "1e+06"},
        {String(1234567.0), "1.23457e+06"},
        {String(123456789.0), "1.23457e+08"},
        {String(1e-5), "1e-05"},
        {String(-0.0), "-0"},
        {String(-7), "-7"},
        {String(static_cast<unsigned char>('A')), "A"},
        {String('z'), "z"},
        {String(static_cast<short>(-32768)), "-32768"},
        {String(static_cast<unsigned short>(65535)), "65535"},
        {String(4294967295u), "4294967295"},
        {String(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {String(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, c.text);
}

TEST(String, FloatTextMatchesDefaultStream)
{
    const double values[] = {0.0, 1.5, -2.25, 1e100, 1.0 / 3.0, 123456.5, 999999.5, 0.0001, 0.00001234,
                             std::numeric_limits<double>::infinity(), 6.02214076e23, 5e-324};
    for (double v : values)
    {
        std::ostringstream stream;
        // The default stream rounds to six significant digits: 999999.5 becomes 1e+06.
        stream << v;
        EXPECT_EQ(String(v), stream.str()) << v;
        std::ostringstream fstream;
        fstream << static_cast<float>(v);
        EXPECT_EQ(String(static_cast<float>(v)), fstream.str()) << v;
    }
}

TEST(String, JsonValues)
{
    using nlohmann::json;
    EXPECT_EQ(String(json(3.14159265)), "3.14159");
    EXPECT_EQ(String(json("text")), "text");
    EXPECT_EQ(String(json(-12)), "-12");
    EXPECT_EQ(String(json::parse("18446744073709551615")), "18446744073709551615");
    // A JSON bool, null, array or object gives no text, unlike String(true), which gives True.
    EXPECT_EQ(String(json(true)), "");
    EXPECT_EQ(String(json(nullptr)), "");
    EXPECT_EQ(String(json::array({1, 2})), "");
    EXPECT_EQ(String(json::object()), "");
}

TEST(String, AssignmentAndConcatenation)
{
    String s("ab");
    s = static_cast<const char*>(nullptr);
    EXPECT_EQ(s, "");
    s = std::string("xy");
    EXPECT_EQ(s + String("1") + std::string("2") + "3", "xy123");
    EXPECT_EQ(s + static_cast<const char*>(nullptr), "xy");
    EXPECT_EQ(std::string("<") + s, "<xy");
    EXPECT_EQ("<" + s, "<xy");
    s += std::string("z");
    EXPECT_EQ(s, "xyz");
    EXPECT_EQ(s.Length(), 3);
    String copy = s;
    EXPECT_EQ(copy, s);
}

TEST(String, CaseAndTrim)
{
    const String upperA = Bytes({0xC3, 0x84}); // Ä
    // Only the ASCII letter changes case: the bytes C3 84 stay, though a lower-case ä would be C3
    // A4.
    EXPECT_EQ(String(upperA + "B").Lower(), upperA + "b");
    EXPECT_EQ(String("MiXeD 1").Upper(), "MIXED 1");
    EXPECT_EQ(String(" \t x \r\n").Trim(), "x");
    EXPECT_EQ(String("\v\f").Trim(), "");
    const String nbsp = Bytes({0xA0, 'x', 0xA0});
    EXPECT_EQ(nbsp.Trim(), nbsp);
}

TEST(String, XorRestoresTextAndToleratesEmptyKey)
{
    const String text = Bytes({'s', 'e', 0, 'c', 0xFF, 'r', 'e', 't'});
    const String scrambled = text.Xor("key");
    ASSERT_EQ(scrambled.size(), text.size());
    EXPECT_NE(scrambled, text);
    EXPECT_EQ(static_cast<unsigned char>(scrambled[0]), 's' ^ 'k');
    // The three-byte key starts over at index 3, so this byte meets 'k' again: 0x63 ^ 0x6B is
    // 0x08.
    EXPECT_EQ(static_cast<unsigned char>(scrambled[3]), 'c' ^ 'k');
    EXPECT_EQ(scrambled.Xor("key"), text);

    String out("leftover text longer than the input");
    text.Xor("key", out);
    EXPECT_EQ(out, scrambled);

    EXPECT_EQ(text.Xor(""), text);
    text.Xor("", out);
    EXPECT_EQ(out, text);

    String inPlace = text;
    inPlace.Xor("key", inPlace);
    EXPECT_EQ(inPlace, scrambled);

    String key("key");
    // The output is also the key, whose bytes are needed up to the last input byte: were index 0
    // overwritten first, index 3 would meet 0x18 in place of 'k'.
    text.Xor(key, key);
    EXPECT_EQ(key, scrambled);
}

TEST(String, ToIntAndToFloat)
{
    // Reading skips leading blanks and stops at the first character that cannot belong to the
    // number. Without digits the result is 0, so a caller cannot tell "abc" from "0".
    EXPECT_EQ(String("  -42xyz").ToInt(), -42);
    EXPECT_EQ(String("+7").ToInt(), 7);
    EXPECT_EQ(String("abc").ToInt(), 0);
    EXPECT_EQ(String("").ToInt(), 0);
    EXPECT_DOUBLE_EQ(String(" 2.5e2s").ToFloat(), 250.0);
    EXPECT_DOUBLE_EQ(String("nope").ToFloat(), 0.0);
}

TEST(String, WipeEmptiesTheWholeStorage)
{
    String secret("a password long enough to live on the heap");
    const std::size_t capacity = secret.capacity();
    secret.Wipe();
    EXPECT_TRUE(secret.empty());
    // An unchanged capacity shows that the storage was kept, which is what lets the loop below
    // read it up to that capacity.
    EXPECT_EQ(secret.capacity(), capacity);
    // The storage is still ours: every byte of it is zero.
    const char* storage = secret.data();
    for (std::size_t i = 0; i < capacity; ++i)
        ASSERT_EQ(storage[i], 0) << i;
}

TEST(String, IsUtf8)
{
    struct Case
    {
        std::string bytes;
        bool utf8;
    };
    // ED A0 80 decodes to U+D800, a surrogate, and is refused, while ED 9F BF just below it gives
    // U+D7FF and passes.
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {Bytes({0xC3, 0xA9}), true},              // é
        {Bytes({0xE9}), false},                   // Latin-1 é
        {Bytes({0xED, 0xA0, 0x80}), false},       // encoded surrogate
        {Bytes({0xED, 0x9F, 0xBF}), true},        // U+D7FF
        {Bytes({0xC0, 0x80}), true},              // overlong passes
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), true},  // U+1F600
        {Bytes({0xF7, 0xBF, 0xBF, 0xBF}), true},  // above U+10FFFF passes
        {Bytes({0xF8, 0x80, 0x80, 0x80, 0x80}), false},
        {Bytes({0x80}), false},
        {Bytes({0xE2, 0x82}), false},             // cut short
        {Bytes({0xE2, 0x82, 0x41}), false},       // bad continuation
        {Bytes({'a', 0xC3}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(String(c.bytes).IsUtf8(), c.utf8) << ::testing::PrintToString(c.bytes);
}

TEST(String, HexAndDec)
{
    EXPECT_EQ(Hex(0), "0x0");
    EXPECT_EQ(Hex(255), "0xff");
    EXPECT_EQ(Hex(0xffffffffffffffffull), "0xffffffffffffffff");
    struct Case
    {
        const char* text;
        std::uint64_t value;
    };
    // The space in "1 2" holds a digit's place with the value 0: 1 * 256 + 0 * 16 + 2 is 258.
    const Case cases[] = {
        {"ff", 255}, {"FF", 255}, {"0xff", 255}, {"#ff", 255}, {"", 0}, {"1 2", 258}, {"0x1F", 31},
        {"zz", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(String(c.text).Dec(), c.value) << c.text;
}

TEST(String, DecReadsBackEverySixtyFourBitHex)
{
    // 2^53 + 1 is the first whole number a double cannot hold, so a conversion that went through
    // floating point would lose its last bit.
    const std::uint64_t values[] = {0, 1, (1ull << 53) + 1, 0x123456789abcdef1ull, 0xfffffffffffffffeull,
                                    0xffffffffffffffffull};
    for (auto v : values)
        EXPECT_EQ(Hex(v).Dec(), v) << Hex(v);
}

TEST(String, KeysUnorderedMaps)
{
    std::unordered_map<String, int> map;
    map[String("one")] = 1;
    map[String("two")] = 2;
    EXPECT_EQ(map.at(String("one")), 1);
    EXPECT_EQ(std::hash<String>()(String("two")), std::hash<std::string>()("two"));
}
