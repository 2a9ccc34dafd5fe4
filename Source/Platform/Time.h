// Clock and time-zone services.
#pragma once
#include <cstdint>
#include <optional>

namespace Korvelund::Platform
{
    // Whole seconds of the system's UTC clock since 1970-01-01 00:00:00.
    std::int64_t UnixTimeNow();
    // Reads the fields as local wall-clock time of the current zone (its daylight-saving
    // rules for that date) and gives the Unix time of that instant; nullopt on failure.
    std::optional<std::int64_t> LocalTimeToUnix(int year, int month, int day, int hour, int minute, int second);

    // Nanoseconds of the monotonic clock (from an unspecified start; never goes back).
    std::int64_t MonotonicNanoseconds();
    // Sleeps at least that many nanoseconds on the monotonic clock, also across signals.
    void SleepNanoseconds(std::int64_t nanoseconds);
}
