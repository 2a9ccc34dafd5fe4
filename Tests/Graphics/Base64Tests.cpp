/*
 * Checks the Base64 encoder and decoder against fixed pairs, on text that ends early, and against
 * each other on random bytes of length 0 to 63.
 */
#include <random>

#include "Graphics/Base64.h"

using namespace Korvelund;

TEST(Base64, EncodesGroupsWithPadding)
{
    struct Case
    {
        std::string bytes, text;
    };
    // The last case gives its length, 3, because a string built from the bare literal would end at
    // the leading zero byte.
    const Case cases[] = {{"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"Many", "TWFueQ=="},
                          {std::string("\0\xff\x10", 3), "AP8Q"}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(Base64Encode(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())), c.text) << c.text;
        EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
    }
}

TEST(Base64, DecodeStopsAtPaddingAndForeignCharacters)
{
    EXPECT_EQ(Base64Decode("TWE"), "Ma");          // unpadded last group
    EXPECT_EQ(Base64Decode("TWFu\nTWFu"), "Man");  // a line break ends the text
    EXPECT_EQ(Base64Decode("TWFuT"), "Man");       // one leftover character adds nothing
    EXPECT_EQ(Base64Decode("=TWFu"), "");
    EXPECT_EQ(Base64Decode("TW=Fu"), "M");
}

TEST(Base64, RoundTripsAnyBytes)
{
    // The fixed seed draws the same bytes on every run, so a failure repeats.
    std::mt19937 rng(7);
    for (int n = 0; n < 64; ++n)
    {
        std::string bytes(n, '\0');
        for (char& b : bytes) b = static_cast<char>(rng());
        EXPECT_EQ(Base64Decode(Base64Encode(bytes.data(), static_cast<std::uint32_t>(bytes.size()))), bytes);
    }
}
