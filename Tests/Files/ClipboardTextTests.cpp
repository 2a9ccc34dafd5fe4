// Clipboard text as the engine gives and takes it, over a fake clipboard.
#include "Files/Clipboard.h"
#include "Platform/Fake/FakeClipboard.h"

using namespace Korvelund;
using Korvelund::Platform::ClipboardText;
using Korvelund::Platform::FakeClipboard;

namespace
{
    // Each test has its own fake, made with the fixture before SetUp puts it in the global
    // provider slot. TearDown empties the slot, so no later test reads text left here.
    class ClipboardTextTest : public ::testing::Test
    {
    protected:
        void SetUp() override { Platform::SetClipboardProvider(fake); }
        void TearDown() override { Platform::SetClipboardProvider(nullptr); }
        std::shared_ptr<FakeClipboard> fake = std::make_shared<FakeClipboard>();
    };
}

TEST_F(ClipboardTextTest, TheClipboardsBytesBecomeText)
{
    struct Case
    {
        std::string bytes;
        bool latin1;
        std::u16string text;
    };
    const Case cases[] = {
        {"n\xc3\xa9", false, u"n\u00e9"},
        {"\xf0\x9f\x98\x80", false, u"\U0001F600"},
        {"caf\xe9", false, u"caf\u00e9"},          // not UTF-8: Latin-1, not a failed paste
        {"caf\xe9", true, u"caf\u00e9"},
        {"\xc3\xa9", true, u"\u00c3\u00a9"},       // Latin-1 as it is meant
        {std::string("ab\0cd", 5), false, u"ab"},  // up to the first 0
        {"", false, u""},
    };
    for (const auto& c : cases)
    {
        // The flag decides how the same bytes are read: c3 a9 is one letter as UTF-8 but two as
        // Latin-1.
        fake->text = ClipboardText{c.bytes, c.latin1};
        EXPECT_EQ(std::u16string(GetClipboardText()), c.text) << c.bytes;
    }
    // Holding no text at all is a different state from holding an empty one, yet both read as
    // empty.
    fake->text.reset();
    EXPECT_EQ(GetClipboardText(), WString());
}

TEST_F(ClipboardTextTest, TextIsPlacedAsUtf8AndLatin1)
{
    SetClipboardText(WString(u"\u20acn\u00e9"));
    ASSERT_TRUE(fake->text);
    EXPECT_EQ(fake->text->bytes, "\xe2\x82\xac" "n\xc3\xa9");
    // U+20AC has no Latin-1 byte and becomes ?, so only the UTF-8 copy can bring it back below.
    EXPECT_EQ(fake->latin1, "?n\xe9");
    EXPECT_EQ(std::u16string(GetClipboardText()), u"\u20acn\u00e9");

    // A lone e9 is not valid UTF-8, so it is taken as Latin-1 and stored as c3 a9.
    EXPECT_TRUE(SetClipboardText(std::string("caf\xe9")));
    EXPECT_EQ(fake->text->bytes, "caf\xc3\xa9");
    EXPECT_EQ(fake->latin1, "caf\xe9");
    fake->available = false;
    EXPECT_FALSE(SetClipboardText(std::string("x")));
    EXPECT_EQ(GetClipboardText(), WString());
}
