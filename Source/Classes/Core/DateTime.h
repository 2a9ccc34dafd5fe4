// A UTC calendar date and time of day to the second, with Unix-time conversions.
#pragma once
#include <cstdint>

namespace Korvelund
{
    struct DateTime
    {
        int year = 1970;
        int month = 1;
        int day = 1;
        int hour = 0;
        int minute = 0;
        int second = 0;

        DateTime() = default;
        // Fields that name a real time of day on a real date from 1601-01-01 to 30827-12-31
        // are kept; others are kept too but mark the value invalid: it then compares unequal
        // to every value, its own round trip through ToTimestamp included.
        DateTime(int year, int month, int day, int hour, int minute, int second);
        // The UTC fields of a Unix time; outside the representable range the value is invalid.
        explicit DateTime(std::int64_t seconds);

        // The fields read as UTC. Out-of-range fields count on from the previous unit
        // (day 30 of February is the second of March).
        std::int64_t ToTimestamp() const;
        bool IsValid() const { return valid; }

        static DateTime Now();
        // Unix seconds of a file time in 100-nanosecond units since 1601-01-01.
        static std::int64_t FileTimeToTimestamp(std::int64_t filetime);
        // The fields read as local time of the current zone, as the same instant in UTC;
        // 1970-01-01 00:00:00 when that fails.
        DateTime LocalToUtc() const;

        // Compare the timestamps; with an invalid operand == and the orderings are false, != true.
        bool operator==(const DateTime& other) const;
        bool operator!=(const DateTime& other) const { return !(*this == other); }
        bool operator<(const DateTime& other) const;
        bool operator<=(const DateTime& other) const;
        bool operator>(const DateTime& other) const;
        bool operator>=(const DateTime& other) const;

        // Seconds from 1601-01-01 to 1970-01-01, and the last second of 30827.
        static constexpr std::int64_t EpochOffset = 11644473600;
        static constexpr std::int64_t MinTimestamp = -EpochOffset;
        static constexpr std::int64_t MaxTimestamp = 910670515199;

    private:
        bool valid = true;
    };
}
