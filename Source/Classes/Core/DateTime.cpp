/*
 * Converts between calendar fields and Unix seconds by integer arithmetic on day numbers. A
 * DateTime made from fields keeps them as given and records whether they name a real date; one
 * made from seconds splits them into days and a rest. The comparisons check that both sides are
 * valid and then go through ToTimestamp. Now and LocalToUtc rely on the platform layer for the
 * time and the local zone.
 */
#include "Core/DateTime.h"

#include "Platform/Time.h"

namespace Korvelund
{
    namespace
    {
        // Days since 1970-01-01 of a proleptic Gregorian date; the month may run outside 1-12
        // and the day outside the month (they count on).
        std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d)
        {
            // Months outside 1-12 move the year.
            std::int64_t m0 = m - 1;
            // Rounds down, also for negative months: month 0 of 2024 becomes December 2023, and
            // month 13 January 2025.
            y += (m0 >= 0 ? m0 / 12 : -((11 - m0) / 12));
            m0 = ((m0 % 12) + 12) % 12;
            m = m0 + 1;
            // Years are counted from March, which puts the leap day last; January and February
            // belong to the year before.
            y -= m <= 2;
            // An era is 400 years or 146097 days, after which the calendar repeats. The y - 399
            // makes the division round down for negative years.
            const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
            const std::int64_t yoe = y - era * 400;
            // Days since 1 March. (153 * n + 2) / 5 gives the days before the n-th month after
            // March: April, n = 1, gives 31.
            const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
            const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
            // 719468 is the number of days from 0000-03-01 to 1970-01-01.
            return era * 146097 + doe - 719468;
        }

        // The inverse of DaysFromCivil, with the same eras and years that begin in March.
        void CivilFromDays(std::int64_t z, int& year, int& month, int& day)
        {
            z += 719468;
            const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
            const std::int64_t doe = z - era * 146097;
            // Takes the leap days out before dividing by 365. The last term matters on the final
            // day of an era: 146096 would otherwise give year 400 instead of 399.
            const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
            const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
            const std::int64_t mp = (5 * doy + 2) / 153;
            const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
            const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
            year = static_cast<int>(yoe + era * 400 + (m <= 2));
            month = static_cast<int>(m);
            day = static_cast<int>(d);
        }

        bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

        // The month must be 1 to 12, as it indexes the table.
        int DaysInMonth(int y, int m)
        {
            static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            return m == 2 && IsLeap(y) ? 29 : days[m - 1];
        }

        bool ValidFields(int y, int mo, int d, int h, int mi, int s)
        {
            // The month is checked before DaysInMonth uses it.
            if (y < 1601 || y > 30827 || mo < 1 || mo > 12) return false;
            if (d < 1 || d > DaysInMonth(y, mo)) return false;
            return h >= 0 && h <= 23 && mi >= 0 && mi <= 59 && s >= 0 && s <= 59;
        }
    }

    DateTime::DateTime(int year, int month, int day, int hour, int minute, int second)
        : year(year), month(month), day(day), hour(hour), minute(minute), second(second),
          valid(ValidFields(year, month, day, hour, minute, second))
    {
    }

    DateTime::DateTime(std::int64_t seconds)
    {
        // Judged on the seconds as passed, before the clamping changes them.
        valid = seconds >= MinTimestamp && seconds <= MaxTimestamp;
        // Outside the range the fields are clamped to its ends.
        if (seconds < MinTimestamp) seconds = MinTimestamp;
        if (seconds > MaxTimestamp) seconds = MaxTimestamp;
        // Rounds down, so that the rest is never negative: -1 gives day -1 and rest 86399, which
        // is 1969-12-31 23:59:59.
        std::int64_t days = seconds >= 0 ? seconds / 86400 : -((86399 - seconds) / 86400);
        std::int64_t rest = seconds - days * 86400;
        CivilFromDays(days, year, month, day);
        hour = static_cast<int>(rest / 3600);
        minute = static_cast<int>(rest / 60 % 60);
        second = static_cast<int>(rest % 60);
    }

    std::int64_t DateTime::ToTimestamp() const
    {
        return DaysFromCivil(year, month, day) * 86400 + static_cast<std::int64_t>(hour) * 3600 +
               static_cast<std::int64_t>(minute) * 60 + second;
    }

    DateTime DateTime::Now() { return DateTime(Platform::UnixTimeNow()); }

    std::int64_t DateTime::FileTimeToTimestamp(std::int64_t filetime)
    {
        // (filetime - offset) / 10^7 truncated toward zero, without the subtraction that
        // overflows for file times near the low end of int64.
        constexpr std::int64_t Unit = 10000000;
        std::int64_t q = filetime / Unit - EpochOffset;
        std::int64_t r = filetime % Unit;
        if (q > 0 && r < 0) return q - 1;
        // The division dropped a fraction before the offset came off, so a negative result goes up
        // by one. 15000000 gives 1 - 11644473600 = -11644473599 with a rest, and so -11644473598.
        if (q < 0 && r > 0) return q + 1;
        return q;
    }

    DateTime DateTime::LocalToUtc() const
    {
        // The value returned on failure is itself valid, so IsValid does not tell a failure from
        // the real epoch.
        if (!valid) return DateTime();
        auto t = Platform::LocalTimeToUnix(year, month, day, hour, minute, second);
        if (!t) return DateTime();
        DateTime utc(*t);
        if (!utc.valid) return DateTime();
        return utc;
    }

    bool DateTime::operator==(const DateTime& other) const
    {
        return valid && other.valid && ToTimestamp() == other.ToTimestamp();
    }

    bool DateTime::operator<(const DateTime& other) const
    {
        return valid && other.valid && ToTimestamp() < other.ToTimestamp();
    }

    bool DateTime::operator<=(const DateTime& other) const
    {
        return valid && other.valid && ToTimestamp() <= other.ToTimestamp();
    }

    bool DateTime::operator>(const DateTime& other) const
    {
        return valid && other.valid && ToTimestamp() > other.ToTimestamp();
    }

    bool DateTime::operator>=(const DateTime& other) const
    {
        return valid && other.valid && ToTimestamp() >= other.ToTimestamp();
    }
}
