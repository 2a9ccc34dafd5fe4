/*
 * Checks how WString turns narrow bytes, wide text, numbers and JSON into 16-bit codes, and how it
 * writes those codes back as UTF-8. Bytes that do not form accepted UTF-8 are expected to come
 * through as one code per byte. Tables of input and expected output are built with Bytes and
 * Codes, and the conversion tests compare through the std::u16string base, so they look at raw
 * codes. Later tests cover the operators, searching, trimming, wiping, wildcard matching, hashing
 * and use from several threads. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "Core/TextTestSupport.h"
#include "Core/WString.h"

using Korvelund::String;
using Korvelund::WString;
using TextTest::Bytes;

namespace
{
    std::u16string Codes(std::initializer_list<int> codes)
    {
        std::u16string s;
        for (int c : codes)
            s.push_back(static_cast<char16_t>(c));
        return s;
    }
}

TEST(WString, NarrowTextConversion)
{
    struct Case
    {
        std::string bytes;
        std::u16string codes;
    };
    // Worked row: F0 9F 98 80 is U+1F600. Less 0x10000 that leaves 0xF600, whose upper ten bits
    // 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
    const Case cases[] = {
        {"", u""},
        {"plain ascii text", u"plain ascii text"},
        {Bytes({'n', 0xC3, 0xA9}), Codes({0x6E, 0xE9})},                        // né
        {Bytes({0xE9}), Codes({0xE9})},                                         // Latin-1 byte
        {Bytes({0xED, 0xA0, 0x80}), Codes({0xED, 0xA0, 0x80})},                 // encoded surrogate
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), Codes({0xD83D, 0xDE00})},             // 😀
        {Bytes({0xF4, 0x8F, 0xBF, 0xBF}), Codes({0xDBFF, 0xDFFF})},             // U+10FFFF
        {Bytes({0xE2, 0x82, 0xAC}), Codes({0x20AC})},                           // €
        {Bytes({0xEF, 0xBB, 0xBF, 'x'}), Codes({0xFEFF, 'x'})},                 // a leading BOM stays
        {Bytes({0xC0, 0x80}), Codes({0})},                                      // overlong accepted
        {Bytes({0xF4, 0x90, 0x80, 0x80, 'a'}), Codes({0xF4, 0x90, 0x80, 0x80, 'a'})}, // above U+10FFFF
        {Bytes({0xF7, 0xBF, 0xBF, 0xBF}), Codes({0xF7, 0xBF, 0xBF, 0xBF})},
        // A surrogate in a long four-byte form is no more UTF-8 than its three-byte form.
        {Bytes({'a', 0xF0, 0x8D, 0xA9, 0xA9}), Codes({'a', 0xF0, 0x8D, 0xA9, 0xA9})},
        {Bytes({0xF0, 0x87, 0xA9, 0xA9}), Codes({0x7A69})},                     // long form of U+7A69
        {Bytes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0xC3, 0xA9, 'j'}),
         Codes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0xE9, 'j'})},
        {Bytes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0xE9, 'j'}),
         Codes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0xE9, 'j'})},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(static_cast<const std::u16string&>(WString(c.bytes)), c.codes) << ::testing::PrintToString(c.bytes);
        // The pointer constructor has to find the end by the terminating zero. No input in the
        // table contains a zero byte, so both constructors must give the same codes.
        EXPECT_EQ(static_cast<const std::u16string&>(WString(c.bytes.c_str())), c.codes) << ::testing::PrintToString(c.bytes);
    }
}

TEST(WString, Utf8RoundTripsByteForByte)
{
    // Just shortest-form text belongs here. An overlong form such as C0 80 is read as code 0 and
    // written back as one zero byte, so it could not come back unchanged.
    const std::string texts[] = {
        "",
        "hello",
        Bytes({'n', 0xC3, 0xA9}),
        Bytes({0xF0, 0x9F, 0x98, 0x80}),
        Bytes({0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC, ' ', 0xF0, 0x9F, 0x8E, 0xAE, ' ', 0xC3, 0xBF, 'z'}),
        Bytes({0xF4, 0x8F, 0xBF, 0xBF}),
        Bytes({0xEF, 0xBF, 0xBF}),
    };
    for (const auto& text : texts)
        EXPECT_EQ(WString(text).ToUtf8String(), text) << ::testing::PrintToString(text);
    EXPECT_EQ(WString(Bytes({0xF0, 0x9F, 0x98, 0x80})).Length(), 2);
}

TEST(WString, RandomTextAgreesWithUtf32AndRoundTrips)
{
    // Shortest-form UTF-8 of random code points (no surrogates), each of 1 to 4 bytes.
    std::mt19937 random(12345);
    // Each limit is the first code point that needs one more byte. Drawing the limit first keeps
    // short forms frequent; drawing straight from below 0x110000 would give four-byte forms about
    // 16 times in 17.
    const std::uint32_t limits[] = {0x80, 0x800, 0x10000, 0x110000};
    for (int round = 0; round < 200; ++round)
    {
        std::wstring utf32;
        std::string utf8;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i)
        {
            const std::uint32_t limit = limits[random() % 4];
            std::uint32_t cp = random() % limit;
            // The bytes of an encoded surrogate come back as three codes, so one left in here
            // would break the comparison with the wide text.
            if (cp >= 0xD800 && cp <= 0xDFFF)
                cp = 'x';
            // One element holds a whole code point, so this needs a 32-bit wchar_t; a 16-bit one
            // would cut off values from 0x10000 up.
            utf32.push_back(static_cast<wchar_t>(cp));
            if (cp < 0x80)
                utf8 += static_cast<char>(cp);
            else if (cp < 0x800)
                utf8 += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
            else if (cp < 0x10000)
                utf8 += {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (cp & 0x3F))};
            else
                utf8 += {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                         static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        }
        // cp can be 0, so the text may contain zero bytes. Passing the std::string keeps its
        // length, where a pointer would end at the first zero.
        const WString fromUtf8(utf8);
        ASSERT_EQ(fromUtf8, WString(utf32)) << ::testing::PrintToString(utf8);
        ASSERT_EQ(std::string(fromUtf8.ToUtf8String()), utf8);
    }
}

TEST(WString, ToUtf8String)
{
    struct Case
    {
        std::u16string codes;
        std::string bytes;
    };
    // A surrogate without its partner goes through the ordinary three-byte form: 0xD83D gives 0xE0
    // | 0xD = ED, 0x80 | 0x20 = A0 and 0x80 | 0x3D = BD. A pair in the wrong order counts as two
    // lone surrogates.
    const Case cases[] = {
        {Codes({0xE9}), Bytes({0xC3, 0xA9})},
        {Codes({0x7FF}), Bytes({0xDF, 0xBF})},
        {Codes({0x800}), Bytes({0xE0, 0xA0, 0x80})},
        {Codes({0xD83D, 0xDE00}), Bytes({0xF0, 0x9F, 0x98, 0x80})},
        // Lone surrogates: each its own three-byte sequence.
        {Codes({0xD800}), Bytes({0xED, 0xA0, 0x80})},
        {Codes({0xDE00, 0xD83D}), Bytes({0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD})},
        {Codes({0xD83D, 'a'}), Bytes({0xED, 0xA0, 0xBD, 'a'})},
        {Codes({'a', 'b', 'c', 'd', 0xD83D}), Bytes({'a', 'b', 'c', 'd', 0xED, 0xA0, 0xBD})},
        {Codes({0}), Bytes({0})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(WString(c.codes).ToUtf8String()), c.bytes) << ::testing::PrintToString(c.bytes);
}

TEST(WString, LoneSurrogateKeepsItsThreeBytes)
{
    // A lone surrogate becomes three bytes; those bytes are not UTF-8, so they come back
    // one code per byte, and encode again to the same six bytes each time after that.
    const WString lone(Codes({'x', 0xDC00}));
    const String bytes = lone.ToUtf8String();
    EXPECT_EQ(std::string(bytes), Bytes({'x', 0xED, 0xB0, 0x80}));
    const WString back(bytes);
    EXPECT_EQ(static_cast<const std::u16string&>(back), Codes({'x', 0xED, 0xB0, 0x80}));
    // The codes ED, B0 and 80 encode as C3 AD C2 B0 C2 80, which is well-formed, so the text is
    // stable from here on although the first conversion could not be undone.
    EXPECT_EQ(WString(back.ToUtf8String()), back);
}

TEST(WString, WideTextIsConvertedFromUtf32)
{
    EXPECT_EQ(static_cast<const std::u16string&>(WString(L"n\u00e9\U0001F600")), Codes({'n', 0xE9, 0xD83D, 0xDE00}));
    EXPECT_EQ(static_cast<const std::u16string&>(WString(std::wstring(L"ab"))), u"ab");
    // A wide value above U+10FFFF becomes one replacement character, unlike the narrow case, where
    // such a sequence falls back to its single bytes.
    EXPECT_EQ(static_cast<const std::u16string&>(WString(std::wstring(1, static_cast<wchar_t>(0x110000)))), u"\uFFFD");
    EXPECT_EQ(WString(static_cast<const wchar_t*>(nullptr)), u"");
    EXPECT_EQ(WString(L'x'), u"x");
    EXPECT_EQ(WString(u'x'), u"x");
    EXPECT_EQ(WString(static_cast<const char16_t*>(nullptr)), u"");
}

TEST(WString, ConstructorsGiveFixedTextForms)
{
    struct Case
    {
        WString value;
        const char16_t* text;
    };
    // An unsigned char is written as a number but a plain char is taken as a character, so 65
    // gives "65" and 'A' gives "A". 1e6 appears as 1e+06, as %g would print it.
    const Case cases[] = {
        {WString(static_cast<unsigned char>(65)), u"65"},
        {WString('A'), u"A"},
        {WString(static_cast<char>(0xE9)), u"\u00e9"},
        {WString(true), u"True"},
        {WString(false), u"False"},
        {WString(-7), u"-7"},
        {WString(static_cast<unsigned short>(65535)), u"65535"},
        {WString(static_cast<std::int64_t>(-5000000000)), u"-5000000000"},
        {WString(static_cast<std::uint64_t>(18446744073709551615ull)), u"18446744073709551615"},
        {WString(0.1), u"0.1"},
        {WString(1e6), u"1e+06"},
        {WString(1.0f), u"1"},
        {WString(static_cast<const char*>(nullptr)), u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, c.text) << c.value.ToUtf8String();
}

TEST(WString, JsonValues)
{
    using nlohmann::json;
    EXPECT_EQ(WString(json::parse("[72, 105]")), u"Hi");
    // One unsuitable element empties the whole result; it is not skipped, which would leave "H".
    EXPECT_EQ(WString(json::parse("[72, -1]")), u"");
    EXPECT_EQ(WString(json::parse("[72, 1.5]")), u"");
    EXPECT_EQ(WString(json::parse("[72, \"i\"]")), u"");
    EXPECT_EQ(WString(json::parse("[]")), u"");
    EXPECT_EQ(WString(json::parse("[65601]")), u"A"); // low 16 bits
    // json::parse stores 72 as an unsigned number, while an int passed to json::array is stored as
    // signed, so this reaches a different number type.
    EXPECT_EQ(WString(json::array({72, 105})), u"Hi"); // non-negative signed integers count too
    EXPECT_EQ(WString(json("x")), u"x");
    EXPECT_EQ(WString(json(2.5)), u"2.5");
    EXPECT_EQ(WString(json(true)), u"");
    EXPECT_EQ(WString(json(Bytes({'n', 0xC3, 0xA9}))), Codes({'n', 0xE9}));
}

TEST(WString, Latin1AndNumbers)
{
    const WString text(Bytes({'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC})); // aé€
    EXPECT_EQ(std::string(text.ToLatin1String()), Bytes({'a', 0xE9, '?'}));
    EXPECT_EQ(WString(" 12abc").ToInt(), 12);
    EXPECT_EQ(WString(u"\u20ac5").ToInt(), 0);
    EXPECT_DOUBLE_EQ(WString("-1.25").ToFloat(), -1.25);
}

TEST(WString, OperatorsMixNarrowAndWide)
{
    const std::string ne = Bytes({'n', 0xC3, 0xA9});
    const WString w(ne);
    EXPECT_TRUE(w == ne);
    EXPECT_TRUE(w == ne.c_str());
    EXPECT_TRUE(ne == w);
    EXPECT_TRUE(w == L"n\u00e9");
    EXPECT_TRUE(w == u"n\u00e9");
    EXPECT_FALSE(w != String(ne));
    EXPECT_TRUE(w != "ne");

    EXPECT_EQ(w + "!", u"n\u00e9!");
    EXPECT_EQ(w + std::string("1") + String("2") + L"3" + u"4" + u'5', u"n\u00e912345");
    EXPECT_EQ(std::string("<") + w, u"<n\u00e9");
    EXPECT_EQ(String("<") + w, u"<n\u00e9");
    EXPECT_EQ("<" + w, u"<n\u00e9");
    EXPECT_EQ(L"<" + w, u"<n\u00e9");
    EXPECT_EQ(u"<" + w, u"<n\u00e9");
    EXPECT_EQ(w + static_cast<const char*>(nullptr), w);

    WString s;
    s = ne;
    EXPECT_EQ(s, w);
    s = static_cast<const char*>(nullptr);
    EXPECT_EQ(s, u"");
    s += std::string("a");
    s += WString("b");
    s += "c";
    s += L"d";
    EXPECT_EQ(s, u"abcd");
    EXPECT_EQ(s.Length(), 4);
}

TEST(WString, SharedOperationsCountCodes)
{
    const WString text(Bytes({0xF0, 0x9F, 0x98, 0x80, 'a', 'b'})); // 😀ab
    EXPECT_EQ(text.Length(), 4);
    // Positions count codes: the emoji takes 0 and 1, 'a' is 2 and 'b' is 3. A negative start
    // finds nothing, even though 'b' is present, and Left(2) is the shortest cut that keeps the
    // pair whole.
    EXPECT_EQ(text.Find("a"), 2);
    EXPECT_EQ(text.Find("a", 3), -1);
    EXPECT_EQ(text.Find("b", -1), -1);
    EXPECT_EQ(text.Left(2).ToUtf8String(), Bytes({0xF0, 0x9F, 0x98, 0x80}));
    EXPECT_EQ(text.Right(1), u"b");
    EXPECT_EQ(text.Left(-1), u"");
}

TEST(WString, CaseChangesOnlyAsciiLetters)
{
    EXPECT_EQ(WString(u"\u00c9A").Lower(), u"\u00c9a");
    EXPECT_EQ(WString(u"\u00e9a\u0101").Upper(), u"\u00e9A\u0101");
}

TEST(WString, TrimUsesUnicodeWhiteSpace)
{
    EXPECT_EQ(WString(u" \t\u00a0\u3000x y\u2028\u0085\r\n\u200a").Trim(), u"x y");
    EXPECT_EQ(WString(u"\u200bx\u200b").Trim(), u"\u200bx\u200b"); // zero width space is not white space
    EXPECT_EQ(WString(u"   ").Trim(), u"");
}

TEST(WString, XorAndWipe)
{
    const WString text(u"secret \u20ac");
    const WString scrambled = text.Xor(u"\u1234k");
    EXPECT_EQ(scrambled[0], static_cast<char16_t>(u's' ^ 0x1234));
    EXPECT_EQ(scrambled.Xor(u"\u1234k"), text);
    EXPECT_EQ(text.Xor(u""), text);

    WString secret(u"a password long enough to live on the heap");
    // An unchanged capacity shows that the buffer was kept, so the loop below looks at the storage
    // that held the text.
    const std::size_t capacity = secret.capacity();
    secret.Wipe();
    EXPECT_TRUE(secret.empty());
    EXPECT_EQ(secret.capacity(), capacity);
    for (std::size_t i = 0; i < capacity; ++i)
        ASSERT_EQ(secret.data()[i], 0) << i;
}

TEST(WString, Match)
{
    struct Case
    {
        const char* self;
        const char* other;
        bool match;
    };
    // Either side may carry the '*', which can also stand for no characters. '?' works in self
    // alone: "a?c" matches "abc" but not the other way round, and it needs a character, so "ab?"
    // does not match "ab". In the last row a matcher that tried all ways of sharing the a's among
    // the stars would take an enormous number of steps to reach false.
    const Case cases[] = {
        {"readme.txt", "*.txt", true},
        {"*.txt", "readme.txt", true},
        {"readme.doc", "*.txt", false},
        {"abc", "a?c", false},
        {"a?c", "abc", true},
        {"ab?", "ab", false},
        {"anything", "*", true},
        {"", "*", true},
        {"a*b", "*", false},
        {"abc", "", false},
        {"", "", true},
        {"ABC", "abc", false},
        {"a", "a**", false},
        {"a", "a*", true},
        {"abcbd", "a*b*d", true},
        {"abcbe", "a*b*d", false},
        {"x*y", "x*y", true},
        {"path/to/file.cpp", "*/*.cpp", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
         "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*c", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WString(c.self).Match(c.other), c.match) << c.self << " with " << c.other;
}

TEST(WString, ConversionsRunOnManyThreads)
{
    const std::string text = Bytes({'n', 0xC3, 0xA9, ' ', 0xF0, 0x9F, 0x98, 0x80});
    std::vector<std::thread> threads;
    // The workers count mismatches here and the main thread does the one check. The lambda
    // captures by reference, so the joins must come before text and failures go out of scope.
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                if (WString(text).ToUtf8String() != text)
                    ++failures;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(WString, KeysUnorderedMaps)
{
    std::unordered_map<WString, int> map;
    map[WString("one")] = 1;
    // Stored from a wide literal and looked up from UTF-8 bytes: hash and equality must depend on
    // the codes alone, or at() throws.
    map[WString(u"t\u00e9")] = 2;
    EXPECT_EQ(map.at(WString(Bytes({'t', 0xC3, 0xA9}))), 2);
    EXPECT_EQ(map.count(WString("two")), 0u);
}

TEST(WString, ConcatenatesTemporaries)
{
    // WString derives from std::u16string, so the standard operator+ is a candidate too; these
    // lines must compile without ambiguity as well as give the right text.
    EXPECT_EQ(WString(u"a") + std::u16string(u"b"), u"ab");
    EXPECT_EQ(std::u16string(u"a") + WString(u"b"), u"ab");
    EXPECT_EQ(WString(u"a") + WString(u"b") + std::u16string(u"c"), u"abc");
}
