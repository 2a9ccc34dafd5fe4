/*
 * Checks the conversion between seconds since 1970 and calendar fields, along with validity,
 * comparison, file times and local time. A date built from impossible fields keeps them as given
 * and is unequal even to itself, yet it still converts to a number, so going to a timestamp and
 * back gives a different date. The local-time checks change the TZ variable of the whole process
 * and put it back at the end.
 */
#include <chrono>

#include "Core/DateTime.h"

using namespace Korvelund;

namespace
{
    // %04d sets a least width, not a greatest, so the year 30827 prints in full.
    std::string Text(const DateTime& d)
    {
        char s[64];
        std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute, d.second);
        return s;
    }
}

TEST(DateTimeTest, UnixSecondsToFieldsAndBack)
{
    struct Case
    {
        std::int64_t seconds;
        const char* text;
    };
    // Seconds below zero have to round down to a day: -1 is the last second of 1969, not a
    // negative time of day in 1970.
    const Case cases[] = {
        {0, "1970-01-01 00:00:00"},
        {-1, "1969-12-31 23:59:59"},
        {1700000000, "2023-11-14 22:13:20"},
        {1709164799, "2024-02-28 23:59:59"}, // across the leap day
        {1709164800, "2024-02-29 00:00:00"},
        {1709251199, "2024-02-29 23:59:59"},
        {1709251200, "2024-03-01 00:00:00"},
        {951782400, "2000-02-29 00:00:00"},  // 2000 is a leap year
        {-2203891200, "1900-03-01 00:00:00"}, // 1900 is not
        {DateTime::MinTimestamp, "1601-01-01 00:00:00"},
        {DateTime::MaxTimestamp, "30827-12-31 23:59:59"},
    };
    for (const Case& c : cases)
    {
        DateTime d(c.seconds);
        EXPECT_EQ(Text(d), c.text) << c.seconds;
        EXPECT_TRUE(d.IsValid()) << c.seconds;
        EXPECT_EQ(d.ToTimestamp(), c.seconds);
    }
}

TEST(DateTimeTest, ValidFieldsAreKept)
{
    DateTime d(2024, 2, 29, 12, 0, 0);
    EXPECT_EQ(Text(d), "2024-02-29 12:00:00");
    EXPECT_EQ(d.ToTimestamp(), 1709208000);
    EXPECT_EQ(DateTime(d.ToTimestamp()), d);
}

TEST(DateTimeTest, FieldsThatNameNoRealDateDifferFromTheirRoundTrip)
{
    struct Case
    {
        int y, mo, d, h, mi, s;
    };
    const Case invalid[] = {
        {2023, 2, 29, 0, 0, 0}, {2024, 2, 30, 0, 0, 0}, {2024, 13, 1, 0, 0, 0}, {2024, 0, 1, 0, 0, 0},
        {2024, 4, 31, 0, 0, 0}, {2024, 1, 0, 0, 0, 0},  {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, 0, 60, 0},
        {2024, 1, 1, 0, 0, 60}, {2024, 1, 1, -1, 0, 0}, {1600, 12, 31, 0, 0, 0}, {30828, 1, 1, 0, 0, 0},
    };
    for (const Case& c : invalid)
    {
        DateTime d(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_FALSE(d.IsValid());
        EXPECT_EQ(d.day, c.d); // not moved into another date
        EXPECT_EQ(d.month, c.mo);
        EXPECT_NE(d, DateTime(d.ToTimestamp())) << c.y << "-" << c.mo << "-" << c.d;
        EXPECT_FALSE(d == d);
    }
    DateTime feb30(2024, 2, 30, 0, 0, 0);
    // 2024-02-29 exists, so the day after it is March 1.
    EXPECT_EQ(Text(DateTime(feb30.ToTimestamp())), "2024-03-01 00:00:00");
    EXPECT_FALSE(DateTime(DateTime::MaxTimestamp + 1).IsValid());
    EXPECT_FALSE(DateTime(DateTime::MinTimestamp - 1).IsValid());
}

TEST(DateTimeTest, ComparisonsFollowTheTimestamps)
{
    DateTime a(2025, 6, 1, 10, 0, 0), b(2025, 6, 1, 10, 0, 1), c(2025, 6, 1, 10, 0, 0);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(b >= a);
    EXPECT_FALSE(b < a);
    EXPECT_EQ(a, c);
    EXPECT_NE(a, b);
}

TEST(DateTimeTest, NowHasWholeSecondsOfTheSystemClock)
{
    // The clock may tick over during the call, so the result is held between two readings instead
    // of matched to one.
    auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    DateTime now = DateTime::Now();
    auto after = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_GE(now.ToTimestamp(), before);
    EXPECT_LE(now.ToTimestamp(), after);
}

TEST(DateTimeTest, FileTimeAndLocalTime)
{
    EXPECT_EQ(DateTime::FileTimeToTimestamp(116444736000000000), 0);
    // Ten million units make a second: 17000000000000000 units past the epoch are 1700000000 s.
    EXPECT_EQ(DateTime::FileTimeToTimestamp(116444736000000000 + 17000000000000000), 1700000000);
    EXPECT_EQ(DateTime::FileTimeToTimestamp(0), -11644473600);
    // Truncation toward zero on both sides of the epoch, and no overflow at the ends of int64.
    EXPECT_EQ(DateTime::FileTimeToTimestamp(116444736000000000 - 5), 0);
    // 1.0000005 s before the epoch gives -1, where rounding down would give -2.
    EXPECT_EQ(DateTime::FileTimeToTimestamp(116444736000000000 - 10000005), -1);
    // Subtracting the epoch offset first would overflow int64. The expected value is -922337203685
    // - 11644473600, the division done before the shift.
    EXPECT_EQ(DateTime::FileTimeToTimestamp(INT64_MIN), -933981677285);
    EXPECT_EQ(DateTime::FileTimeToTimestamp(INT64_MAX), 910692730085);
    // UTC as the local zone: the same fields; a zone east of UTC moves them back.
    std::string saved = getenv("TZ") ? getenv("TZ") : "";
    // An unset TZ and an empty one are different settings, so the test remembers whether it
    // existed as well as its text.
    bool had = getenv("TZ") != nullptr;
    setenv("TZ", "UTC0", 1);
    EXPECT_EQ(Text(DateTime(2024, 7, 1, 12, 0, 0).LocalToUtc()), "2024-07-01 12:00:00");
    setenv("TZ", "XST-2", 1);
    // POSIX zone strings count west as positive, so XST-2 is two hours ahead of UTC and 12:00
    // becomes 10:00.
    EXPECT_EQ(Text(DateTime(2024, 7, 1, 12, 0, 0).LocalToUtc()), "2024-07-01 10:00:00");
    if (had)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
}
