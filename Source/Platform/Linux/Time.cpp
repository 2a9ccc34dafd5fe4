#include "Platform/Time.h"

#include <cerrno>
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

namespace Korvelund::Platform
{
    std::int64_t MonotonicNanoseconds()
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }

    void SleepNanoseconds(std::int64_t nanoseconds)
    {
        if (nanoseconds <= 0) return;
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        std::int64_t ns = deadline.tv_nsec + nanoseconds % 1000000000;
        deadline.tv_sec += static_cast<time_t>(nanoseconds / 1000000000 + ns / 1000000000);
        deadline.tv_nsec = static_cast<long>(ns % 1000000000);
        // An absolute deadline, so a signal that interrupts the sleep does not lengthen it.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
        {
        }
    }
}
