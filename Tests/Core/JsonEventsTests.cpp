// The JSON event reader against nlohmann json's SAX parser: the same events, in the same order,
// and the same verdict, for outside documents, hand-made edge cases and mutated texts.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Core/JsonEvents.h"
#include "../JsonEventLog.h"

namespace
{
    using json = nlohmann::json;
    using Recorder = Korvelund::Testing::JsonEventLog;

    struct Outcome
    {
        bool ok;
        std::string log;
    };

    // stopat is the number of the event at which the handler answers false; the default 0 is used
    // for reading to the end. The log so far is returned whatever the verdict.
    Outcome Ours(const std::string& text, int stopat = 0)
    {
        Recorder r;
        r.stopat = stopat;
        const bool ok = Korvelund::Core::ReadJsonEvents(text, r);
        return {ok, r.log};
    }

    Outcome Theirs(const std::string& text, int stopat = 0)
    {
        Recorder r;
        r.stopat = stopat;
        const bool ok = Korvelund::Testing::LibraryReads(text, r);
        return {ok, r.log};
    }

    // Same verdict; the same events when the text is read, and up to the fault when it is not.
    void ExpectSame(const std::string& text)
    {
        const Outcome ours = Ours(text), theirs = Theirs(text);
        // The text may hold broken UTF-8, on which a default dump throws; the replace handler and
        // ASCII output keep the message printable. A failed ASSERT leaves this function alone, so
        // a caller's loop goes on to its next text.
        ASSERT_EQ(ours.ok, theirs.ok) << json(text).dump(-1, ' ', true, json::error_handler_t::replace);
        // Two readers may notice a fault at different points, one having reported more events by
        // then, so for a refused text either log may be the beginning of the other.
        if (ours.ok)
            ASSERT_EQ(ours.log, theirs.log) << text;
        else
            ASSERT_TRUE(theirs.log.starts_with(ours.log) || ours.log.starts_with(theirs.log))
                << text << "\nours:\n" << ours.log << "theirs:\n" << theirs.log;
    }

    std::vector<std::string> OutsideDocuments()
    {
        std::vector<std::string> texts;
        const std::filesystem::path suite = "/usr/share/json-schema-test-suite";
        // A missing folder sets the error and ends the loop, so the result is an empty list
        // instead of an exception, and the caller's check on the count reports it.
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(suite, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            if (it->is_regular_file() && it->path().extension() == ".json")
            {
                std::ifstream in(it->path(), std::ios::binary);
                std::ostringstream s;
                s << in.rdbuf();
                texts.push_back(s.str());
            }
        return texts;
    }
}

TEST(JsonEvents, OutsideDocumentsGiveTheSameEvents)
{
    const auto texts = OutsideDocuments();
    // Without this floor an empty list would pass, as the loop would compare nothing.
    ASSERT_GT(texts.size(), 50u) << "the json-schema-test-suite package is missing";
    for (const auto& text : texts)
    {
        const Outcome ours = Ours(text);
        // The verdict is checked as well as the log, since two matching logs could also come from
        // readers that both gave up.
        ASSERT_TRUE(ours.ok);
        ASSERT_EQ(ours.log, Theirs(text).log);
    }
}

TEST(JsonEvents, EdgeCasesGiveTheSameVerdictAndEvents)
{
    // No expected outcome stands beside a case; the library's reading decides. Limits are tried
    // from both sides: 18446744073709551615 is the largest unsigned 64-bit value, and the text
    // after it is one more.
    const char* cases[] = {
        // Numbers: kinds, limits, forms that are not JSON.
        "0", "-0", "7", "-7", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
        "-9223372036854775809", "9223372036854775808", "123456789012345678901234567890", "0.1", "-0.0", "1e5", "1E+5",
        "1e-5", "2.5e-324", "5e-324", "1e-400", "1e400", "-1e400", "1.7976931348623157e308", "0.30000000000000004",
        "01", "00", "-", "-a", "1.", ".5", "1e", "1e+", "+1", "1.5e3.2", "0x10", "1_000", "Infinity", "NaN", "- 1",
        // Literals.
        "true", "false", "null", "tru", "nul", "True", "nulll", "[true,false,null]",
        // Strings: escapes, surrogates, UTF-8, control bytes.
        R"("")", R"("plain")", R"("\"\\\/\b\f\n\r\t")", R"("\u0041\u00e9\u20AC")", R"("\ud83d\ude00")",
        R"("\ud83d")", R"("\ude00")", R"("\ud83d\u0041")", R"("\u00")", R"("\u00zz")", R"("\x")", R"("\u0000")",
        "\"\xc3\xa9\"", "\"\xe2\x82\xac\"", "\"\xf0\x9f\x98\x80\"", "\"\xf4\x8f\xbf\xbf\"", "\"\x7f\"",
        "\"\xc0\x80\"", "\"\xc1\xbf\"", "\"\xe0\x80\x80\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xf5\x80\x80\x80\"",
        "\"\xff\"", "\"\x80\"", "\"\xe2\x82\"", "\"\xc3\"", "\"tab\there\"", "\"nl\nhere\"", "\"unterminated",
        // Structure.
        "{}", "[]", "{ }", "[ ]", " \t\r\n{}\n ", R"({"a":1})", R"({"a":1,})", R"({"a" 1})", R"({"a":})", R"({,})",
        R"({"a":1 "b":2})", R"({1:2})", R"([1,])", R"([,1])", R"([1 2])", "[", "]", "{", "}", R"({"a":[1,{"b":[]}]})",
        R"({"dup":1,"dup":2})", R"([[[[[[]]]]]])", "[1]x", "{} {}", "", " ", "\xef\xbb\xbf{}", "[1]\n",
        R"({"material": {"color": [1, 0.5, 0.25, 1], "shaderfamily": "PBR", "extras": {"k": [null, true]}}})",
    };
    for (const char* text : cases) ExpectSame(text);
    // A zero byte inside text.
    ExpectSame(std::string("[1,\0]", 5));
    // The length has to be given: without it the string would end at the zero byte, after three
    // characters.
    ExpectSame(std::string("{\"a\0b\":1}", 9));
    ExpectSame(std::string("[1]\0", 4));
}

TEST(JsonEvents, AHandlerThatAnswersFalseStopsTheReading)
{
    const std::string text = R"({"a": [1, -2, 3.5, "x", true, null, {"b": {}}], "c": []})";
    const std::string all = Ours(text).log;
    // The log is taken to hold one line per event, so its line ends give the number of places to
    // stop at.
    const int total = int(std::count(all.begin(), all.end(), '\n'));
    ASSERT_GT(total, 10);
    // The last event is included: by then the whole object has been read, but a refusal still has
    // to make the verdict false.
    for (int stop = 1; stop <= total; ++stop)
    {
        SCOPED_TRACE(stop);
        const Outcome ours = Ours(text, stop), theirs = Theirs(text, stop);
        EXPECT_FALSE(ours.ok);
        EXPECT_EQ(ours.log, theirs.log);
    }
}

TEST(JsonEvents, DeepNestingReadsWithoutRecursion)
{
    // A reader that called itself once per level would need 200000 nested calls, enough to exhaust
    // a usual stack.
    const std::size_t depth = 200000;
    std::string text = std::string(depth, '[') + std::string(depth, ']');
    Recorder r;
    EXPECT_TRUE(Korvelund::Core::ReadJsonEvents(text, r));
    // One closing bracket fewer leaves the outermost array open, so the same depth now has to be
    // refused.
    text.pop_back();
    Recorder unclosed;
    EXPECT_FALSE(Korvelund::Core::ReadJsonEvents(text, unclosed));
}

// Texts broken at random places, a byte at a time, agree with the library's reading.
TEST(JsonEvents, MutatedTextsGiveTheSameVerdictAndEvents)
{
    const std::string seeds[] = {
        R"({"material": {"alphacutoff": 0.5, "color": [1.0, 0.5, 0.25, 1.0], "texture0": "./a.dds", "extras": {"n": -12, "u": 12, "s": "\u00e9\ud83d\ude00\n"}}})",
        R"([0, -0.0, 1e10, 18446744073709551616, "a\"b", [], {}, [[{"k": null}]], true, false])",
    };
    // Besides the characters of JSON it holds bytes from whole and broken UTF-8 sequences, so
    // edits damage strings as well as structure.
    const std::string alphabet = "{}[]\":,.-+eE0123456789\\u tfnrl\xc3\xa9\xed\xa0\x80\xff\n";
    // With a fixed seed mt19937 gives the same numbers on each run, so a failing text comes up
    // again.
    std::mt19937 random(5);
    for (const auto& seed : seeds)
        for (int round = 0; round < 4000; ++round)
        {
            std::string text = seed;
            const int edits = 1 + int(random() % 3);
            // Erasing or cutting can empty the text, and a remainder by size 0 is undefined, so
            // the edits end there.
            for (int e = 0; e < edits && !text.empty(); ++e)
            {
                const std::size_t at = random() % text.size();
                switch (random() % 4)
                {
                case 0: text[at] = alphabet[random() % alphabet.size()]; break;
                case 1: text.erase(at, 1); break;
                case 2: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
                default: text.resize(at); break;
                }
            }
            ExpectSame(text);
        }
}

TEST(JsonEvents, EverySpecialByteIsSeenAtEveryPositionOfAString)
{
    // Strings are scanned several bytes at a time: a quote, an escape, a control byte or a
    // multi-byte character at each offset, in strings of each length around the step.
    const std::string specials[] = {"\\\"", "\\\\", "\\n", "\\u00e9", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                    std::string(1, '\x01'), std::string(1, '\x1f'), "\xff", "\xc3", "\x80", "\x9f",
                                    "\x7f", " "};
    // Fifteen specials at each offset of the lengths 0 to 20 make 15 * 231 = 3465 strings.
    for (const std::string& special : specials)
        for (std::size_t length = 0; length <= 20; ++length)
            for (std::size_t at = 0; at <= length; ++at)
            {
                std::string inner(length, 'a');
                inner.insert(at, special);
                // The second copy begins at another byte offset than the first: an inner text of 4
                // bytes starts at 2 and again at 10. It also shows whether reading continues
                // correctly after a string.
                ExpectSame("[\"" + inner + "\", \"" + inner + "\"]");
                // Unterminated: the text ends inside the string.
                ExpectSame("[\"" + inner);
            }
}
