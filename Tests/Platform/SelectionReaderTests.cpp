// The checks on other clients' selection answers: types, formats, claimed lengths, INCR.
#include <cstring>
#include <vector>

#include "Platform/Clipboard.h"

using namespace Korvelund::Platform;
using Step = SelectionReader::Step;

namespace
{
    // A property as Xlib hands it over: 32-bit items take a long each.
    struct Property
    {
        SelectionType type;
        int format;
        std::uint64_t items;
        // The bytes are kept apart from the claimed item count, so a case can claim 5 items and
        // carry 2 bytes.
        std::vector<unsigned char> bytes;
        bool truncated = false;

        // The result points into this object's own bytes, so the Property has to outlive it. In a
        // call such as r.Next(Text("x").Get()) the temporary lives until the end of the full
        // expression, which is long enough.
        SelectionProperty Get() const
        {
            SelectionProperty p;
            p.type = type;
            p.format = format;
            p.items = items;
            // An empty vector may return any pointer from data(), so null is set explicitly to
            // make "nothing arrived" look the same in each case.
            p.data = bytes.empty() ? nullptr : bytes.data();
            p.size = bytes.size();
            p.truncated = truncated;
            return p;
        }
    };

    // Items and bytes come from the same string at format 8, so the claim and the arrival agree.
    // Cases that need a mismatch fill a Property by hand.
    Property Text(const std::string& s, SelectionType type = SelectionType::Utf8)
    {
        return {type, 8, s.size(), std::vector<unsigned char>(s.begin(), s.end())};
    }

    // One 32-bit item takes sizeof(long) bytes, which is 8 rather than 4 where long has 64 bits.
    Property Incr(long size)
    {
        std::vector<unsigned char> b(sizeof(long));
        std::memcpy(b.data(), &size, sizeof size);
        return {SelectionType::Incr, 32, 1, b};
    }
}

TEST(SelectionReader, PlainAnswersAreTakenOnlyWhenWellFormed)
{
    struct Case
    {
        const char* what;
        Property p;
        Step step;
        std::string text;
        bool latin1;
    };
    // The good rows fix the encodings: é is two bytes in UTF-8 and one byte, 0xE9, in Latin-1, and
    // the bytes come back unconverted with the latin1 flag telling them apart. The 32-bit row
    // carries a full sizeof(long) bytes, so its format is at fault and not its length.
    const Case cases[] = {
        {"utf-8", Text("n\xc3\xa9"), Step::Done, "n\xc3\xa9", false},
        {"latin-1", Text("n\xe9", SelectionType::Latin1), Step::Done, "n\xe9", true},
        {"empty", {SelectionType::Utf8, 8, 0, {}}, Step::Done, "", false},
        {"16-bit items", {SelectionType::Utf8, 16, 2, {'a', 0, 'b', 0}}, Step::Failed, "", false},
        {"32-bit items", {SelectionType::Utf8, 32, 1, std::vector<unsigned char>(sizeof(long), 'a')}, Step::Failed, "", false},
        {"no such format", {SelectionType::Utf8, 7, 1, {'a'}}, Step::Failed, "", false},
        {"more items claimed than arrived", {SelectionType::Utf8, 8, 5, {'a', 'b'}}, Step::Failed, "", false},
        {"items without data", {SelectionType::Utf8, 8, 3, {}}, Step::Failed, "", false},
        {"another type", {SelectionType::Other, 8, 1, {'a'}}, Step::Failed, "", false},
        {"cut short", {SelectionType::Utf8, 8, 1, {'a'}, true}, Step::Failed, "", false},
        {"INCR of 16-bit items", {SelectionType::Incr, 16, 1, {1, 0}}, Step::Failed, "", false},
        {"INCR claiming more than arrived", {SelectionType::Incr, 32, 2, std::vector<unsigned char>(sizeof(long))}, Step::Failed, "", false},
    };
    for (const auto& c : cases)
    {
        // A reader made for each row keeps one answer's state out of the next.
        SelectionReader r;
        EXPECT_EQ(r.Begin(c.p.Get()), c.step) << c.what;
        // The text and latin1 columns mean something for Done rows alone; in the Failed rows they
        // merely fill the struct.
        if (c.step == Step::Done)
        {
            EXPECT_EQ(r.Text().bytes, c.text) << c.what;
            EXPECT_EQ(r.Text().latin1, c.latin1) << c.what;
        }
    }
    // The limit is inclusive: with 4, "abcd" is taken and "abcde" is refused.
    SelectionReader small(4);
    EXPECT_EQ(small.Begin(Text("abcd").Get()), Step::Done);
    EXPECT_EQ(small.Begin(Text("abcde").Get()), Step::Failed);
}

TEST(SelectionReader, IncrementalAnswersJoinTheirChunks)
{
    SelectionReader r;
    // The announcement says 9 bytes but the chunks bring 3 + 4 = 7, and the transfer still ends in
    // Done.
    ASSERT_EQ(r.Begin(Incr(9).Get()), Step::More);
    EXPECT_EQ(r.Next(Text("caf", SelectionType::Latin1).Get()), Step::More);
    EXPECT_EQ(r.Next(Text("\xe9 au", SelectionType::Latin1).Get()), Step::More);
    // A property of zero items ends the transfer; it still carries the text type.
    EXPECT_EQ(r.Next({SelectionType::Latin1, 8, 0, {}}), Step::Done);
    EXPECT_EQ(r.Text().bytes, "caf\xe9 au");
    EXPECT_TRUE(r.Text().latin1);
    // Nothing follows the end.
    EXPECT_EQ(r.Next(Text("x").Get()), Step::Failed);

    // Some owners announce no size.
    ASSERT_EQ(r.Begin({SelectionType::Incr, 32, 0, {}}), Step::More);
    EXPECT_EQ(r.Next(Text("ok").Get()), Step::More);
    EXPECT_EQ(r.Next({SelectionType::Utf8, 8, 0, {}}), Step::Done);
    // The same reader was used for the Latin-1 transfer above, so this shows that Begin drops the
    // earlier text and its latin1 flag.
    EXPECT_EQ(r.Text().bytes, "ok");
    EXPECT_FALSE(r.Text().latin1);

    // An absurd announcement is only a hint.
    ASSERT_EQ(r.Begin(Incr(0x7FFFFFFFFFFFFFFF).Get()), Step::More);
    EXPECT_EQ(r.Next({SelectionType::Utf8, 8, 0, {}}), Step::Done);
    EXPECT_EQ(r.Text().bytes, "");
}

TEST(SelectionReader, BadChunksFailTheTransfer)
{
    struct Case
    {
        const char* what;
        Property chunk;
    };
    // The transfer below opens with a UTF-8 chunk, so each row departs from a valid second chunk
    // in one respect. The first row is well formed in itself and is wrong only because the type
    // changes midway.
    const Case cases[] = {
        {"another type than the first chunk", Text("b", SelectionType::Latin1)},
        {"16-bit items", {SelectionType::Utf8, 16, 1, {'a', 0}}},
        {"more items claimed than arrived", {SelectionType::Utf8, 8, 9, {'a'}}},
        {"not text", {SelectionType::Other, 8, 1, {'a'}}},
        {"nested INCR", Incr(4)},
        {"cut short", {SelectionType::Utf8, 8, 1, {'a'}, true}},
    };
    for (const auto& c : cases)
    {
        SelectionReader r;
        // These two steps are asserted so that a Failed result below can come from the bad chunk
        // and not from the opening.
        ASSERT_EQ(r.Begin(Incr(10).Get()), Step::More);
        ASSERT_EQ(r.Next(Text("a").Get()), Step::More);
        EXPECT_EQ(r.Next(c.chunk.Get()), Step::Failed) << c.what;
    }
    // A plain answer takes no chunks.
    SelectionReader plain;
    ASSERT_EQ(plain.Begin(Text("a").Get()), Step::Done);
    EXPECT_EQ(plain.Next(Text("b").Get()), Step::Failed);
    // Beyond the limit, whatever the announcement.
    SelectionReader limited(5);
    // The limit of 5 counts the joined bytes: "abc" and "de" make exactly 5 and pass, and "f"
    // would make 6.
    ASSERT_EQ(limited.Begin(Incr(3).Get()), Step::More);
    EXPECT_EQ(limited.Next(Text("abc").Get()), Step::More);
    EXPECT_EQ(limited.Next(Text("de").Get()), Step::More);
    EXPECT_EQ(limited.Next(Text("f").Get()), Step::Failed);
}
