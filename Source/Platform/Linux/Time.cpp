#include "Platform/Time.h"

#include <climits>
#include <ctime>

namespace Korvelund::Platform
{
    std::int64_t UnixTimeNow()
    {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<std::int64_t>(ts.tv_sec);
    }

    std::optional<std::int64_t> LocalTimeToUnix(int year, int month, int day, int hour, int minute, int second)
    {
        if (year < INT_MIN + 1900) return std::nullopt;
        tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        t.tm_isdst = -1;
        // mktime sets the weekday only on success, which tells a failure from the instant -1.
        t.tm_wday = -1;
        tzset();
        time_t r = mktime(&t);
        if (r == static_cast<time_t>(-1) && t.tm_wday == -1) return std::nullopt;
        return static_cast<std::int64_t>(r);
    }
}
