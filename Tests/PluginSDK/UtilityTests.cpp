// The plug-in SDK's string and path functions.
#include <stdexcept>

#include "PluginSDK/Utilities.h"

using namespace Korvelund::PluginSDK;

TEST(SdkText, PathParts)
{
    // A dot in a folder's name does not start an extension: the search has to stop at the last
    // separator. In "file.tar.gz" the last dot counts.
    EXPECT_EQ(ExtractExt(std::string("a.b/c")), "");
    EXPECT_EQ(ExtractExt(std::string("dir/file.tar.gz")), "gz");
    EXPECT_EQ(ExtractExt(std::string("name.")), "");
    EXPECT_EQ(ExtractExt(std::u16string(u"x/y.PNG")), u"PNG");
    EXPECT_EQ(StripDir(std::string("a\\b/c.txt")), "c.txt");
    EXPECT_EQ(StripDir(std::string("dir/")), "");
    EXPECT_EQ(StripDir(std::u16string(u"plain")), u"plain");
    EXPECT_EQ(StripExt(std::u16string(u"a.b/c")), u"a.b/c");
    // StripExt takes the backslash as a separator too, while ExtractDir below splits at "/" alone
    // and finds no folder in "a\b".
    EXPECT_EQ(StripExt(std::u16string(u"a.b\\c")), u"a.b\\c");
    EXPECT_EQ(StripExt(std::u16string(u"d/e.f")), u"d/e");
    EXPECT_EQ(StripAll(std::u16string(u"x/y/z.png")), u"z");
    EXPECT_EQ(ExtractDir(std::u16string(u"a\\b")), u"");
    EXPECT_EQ(ExtractDir(std::u16string(u"a/b/c")), u"a/b");
}

TEST(SdkText, SubstringsCaseAndSearch)
{
    // A count beyond the length gives the whole text; a negative one gives nothing.
    EXPECT_EQ(Left(std::string("abc"), 5), "abc");
    EXPECT_EQ(Right(std::string("abc"), 2), "bc");
    EXPECT_EQ(Left(std::string("abc"), -1), "");
    EXPECT_EQ(Right(std::u16string(u"abc"), 0), u"");
    // Just the ASCII letters change. The byte 0xC4 and the letter Ä stay as they are, so the
    // result does not depend on a locale.
    EXPECT_EQ(Lower(std::string("AbC\xC4")), "abc\xC4");
    EXPECT_EQ(Lower(std::u16string(u"ÄB")), u"Äb");
    EXPECT_EQ(Find("abc", "c"), 2);
    EXPECT_EQ(Find("abc", "d"), -1);
    EXPECT_EQ(Find("abc", ""), 0);
    // Inserted text is not searched again: three letters become six, where rescanning would find a
    // new "a" without end.
    EXPECT_EQ(Replace(std::string("aaa"), "a", "aa"), "aaaaaa");
    // An empty search text matches nothing here, although Find reports it at 0.
    EXPECT_EQ(Replace(std::string("abc"), "", "x"), "abc");
    EXPECT_EQ(Replace(std::u16string(u"a-b-c"), u"-", u"+"), u"a+b+c");
    EXPECT_EQ(Trim(" \tx \r\n"), "x");
    // 0xA0 is the Latin-1 no-break space. It is kept, and as a byte it could also be part of a
    // UTF-8 character.
    EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");
}

TEST(SdkText, Split)
{
    using V = std::vector<std::string>;
    // An empty piece between separators is kept, but a separator at the end adds none.
    EXPECT_EQ(Split(std::string("a,,b,"), ","), (V{"a", "", "b"}));
    // An empty separator splits at runs of white space: the tab and the space count once, and the
    // leading run yields one empty piece.
    EXPECT_EQ(Split(std::string(" a\t b "), ""), (V{"", "a", "b"}));
    EXPECT_EQ(Split(std::string(""), ","), V{});
    EXPECT_EQ(Split(std::string("abc"), ","), V{"abc"});
    EXPECT_EQ(Split(std::string(",a"), ","), (V{"", "a"}));
    EXPECT_EQ(Split(std::u16string(u"png,tga"), u","), (std::vector<std::u16string>{u"png", u"tga"}));
}

TEST(SdkText, NumbersAndEncodings)
{
    EXPECT_EQ(ToString(-12), "-12");
    EXPECT_EQ(ToString(2.5f), "2.5");
    // A text without a decimal point gets ".0" added, while 1.23457e+06, cut to six digits,
    // already has a point.
    EXPECT_EQ(ToString(100.0f), "100.0");
    EXPECT_EQ(ToString(1234567.0f), "1.23457e+06");
    EXPECT_EQ(ToString(1e20f), "1e+20.0");
    EXPECT_EQ(ToString(0.0001f), "0.0001");
    EXPECT_EQ(ToString(std::u16string(u"h\u00e9\U0001F600")), "h\xC3\xA9\xF0\x9F\x98\x80");
    // A lone high surrogate stands for no character, so it has no UTF-8 form.
    EXPECT_THROW(ToString(std::u16string(1, char16_t(0xD800))), std::range_error);
    EXPECT_EQ(ToWString("h\xC3\xA9\xF0\x9F\x98\x80"), u"h\u00e9\U0001F600");
    // The byte 0xFF cannot occur in UTF-8; the text is then read as Latin-1 instead of being
    // refused.
    EXPECT_EQ(ToWString("\xFF"), u"\u00ff");
    // Nearness is measured on the logarithm: the border between 1024 and 2048 is 1024 · √2, about
    // 1448.2, and not 1536. So 3 goes up to 4, 5 down to 4 and 6 up to 8. Zero and negative values
    // give 0.
    const std::pair<int, int> powers[] = {{3, 4}, {5, 4}, {6, 8}, {1, 1}, {0, 0}, {-5, 0}, {1024, 1024}, {1448, 1024}, {1449, 2048}};
    for (auto [x, p] : powers) EXPECT_EQ(NearestPowerOfTwo(x), p) << x;
    EXPECT_EQ(Round(2.5f), 3);
    // Halves round away from zero on both sides.
    EXPECT_EQ(Round(-2.5f), -3);
    EXPECT_EQ(Round(2.4f), 2);
}
