// The operations String and WString share, run over both classes.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "Core/String.h"
#include "Core/TextTestSupport.h"
#include "Core/WString.h"

using Korvelund::String;
using Korvelund::WString;
using TextTest::Plain;

// Empty fixture that only carries the type. Each test body is compiled once per entry in
// TextTypes, with TypeParam as the class, so it may use only what both classes offer.
template <class T>
class TextOperations : public ::testing::Test
{
};

using TextTypes = ::testing::Types<String, WString>;
TYPED_TEST_SUITE(TextOperations, TextTypes);

TYPED_TEST(TextOperations, LeftRightMid)
{
    using T = TypeParam;
    const T abc("abc");
    EXPECT_EQ(abc.Left(0), T(""));
    // Counts outside the text are clamped: a negative one gives nothing, one that is too large
    // gives the whole text.
    EXPECT_EQ(abc.Left(-1), T(""));
    EXPECT_EQ(abc.Left(2), T("ab"));
    EXPECT_EQ(abc.Left(99), T("abc"));
    EXPECT_EQ(T().Left(3), T(""));
    EXPECT_EQ(abc.Right(0), T(""));
    EXPECT_EQ(abc.Right(2), T("bc"));
    EXPECT_EQ(abc.Right(99), T("abc"));

    struct Case
    {
        const char* text;
        int start, count;
        const char* result;
    };
    // With a negative start, these rows begin at the first character and take count - start
    // characters, up to the text's length: -2 and 3 give 5, "abcde". INT_MIN with INT_MAX would
    // overflow an int in that subtraction.
    const Case cases[] = {
        {"abc", -1, 1, "ab"}, {"abc", 3, 1, ""},          {"abc", 1, 0, ""},
        {"abcdef", -2, 3, "abcde"}, {"abcdef", 2, 100, "cdef"}, {"abc", -5, -1, "abc"},
        {"abc", INT_MIN, INT_MAX, "abc"}, {"abc", 1, -1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(T(c.text).Mid(c.start, c.count), T(c.result)) << c.text << " " << c.start << " " << c.count;
}

TYPED_TEST(TextOperations, Find)
{
    using T = TypeParam;
    struct Case
    {
        const char* text;
        const char* search;
        int start, result;
    };
    // The result counts from the beginning of the text, not from start. A negative start finds
    // nothing rather than being clamped, and an empty search matches at start up to and including
    // the text's length.
    const Case cases[] = {
        {"abc", "c", 0, 2}, {"abc", "x", 0, -1}, {"abc", "a", 5, -1}, {"abc", "a", -1, -1},
        {"abab", "b", 2, 3}, {"abc", "", 3, 3},   {"abc", "", 4, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(T(c.text).Find(c.search, c.start), c.result) << c.text << " " << c.search;
}

TYPED_TEST(TextOperations, Replace)
{
    using T = TypeParam;
    struct Case
    {
        const char* text;
        const char* search;
        const char* replacement;
        const char* result;
    };
    // Matches are taken left to right without overlap, and the replacement isn't searched again,
    // or "a" to "aa" would never end. An empty search changes nothing.
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, {"abc", "", "x", "abc"},   {"abc", "b", "b", "abc"},
        {"aaaa", "aa", "b", "bb"},    {"a.b.c", ".", "", "abc"}, {"xyz", "q", "r", "xyz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(T(c.text).Replace(c.search, c.replacement), T(c.result)) << c.text;
}

TYPED_TEST(TextOperations, Split)
{
    using T = TypeParam;
    struct Case
    {
        const char* text;
        const char* separator;
        std::vector<const char*> pieces;
    };
    // An empty separator splits on runs of whitespace, yet leading or trailing whitespace still
    // yields an empty piece. A given separator keeps the empty piece between neighbours, and an
    // empty text gives one empty piece.
    const Case cases[] = {
        {"a\tb  c", "", {"a", "b", "c"}},
        {" a  b ", "", {"", "a", "b", ""}},
        {"a b", "", {"a", "b"}},
        {"a::b", "::", {"a", "b"}},
        {"a,,b", ",", {"a", "", "b"}},
        {",a,", ",", {"", "a", ""}},
        {"", ",", {""}},
    };
    for (const auto& c : cases)
    {
        const std::vector<T> expected(c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(Plain(T(c.text).Split(c.separator)), Plain(expected)) << c.text;
    }
}

TYPED_TEST(TextOperations, StartsWith)
{
    using T = TypeParam;
    struct Case
    {
        const char* text;
        const char* prefix;
        bool result;
    };
    // The empty prefix always matches, and a prefix longer than the text must give false without
    // reading past its end.
    const Case cases[] = {
        {"abc", "", true}, {"abc", "ab", true}, {"abc", "abcd", false}, {"abc", "b", false}, {"ab", "abc", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(T(c.text).StartsWith(c.prefix), c.result) << c.text << " " << c.prefix;
}
