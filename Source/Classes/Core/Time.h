// The engine's clock and waits, from the monotonic clock.
#pragma once
#include <cstdint>

namespace Korvelund
{
    // Milliseconds since the program started, from the monotonic clock.
    std::uint64_t Millisecs();
    // Nanoseconds to whole milliseconds, to the nearest, in double precision (no steps
    // of 2 ms after hours of running).
    std::uint64_t NanosecondsToMillisecs(std::int64_t nanoseconds);
    // Milliseconds (with fractions) since the first call.
    double PreciseMillisecs();
    // Spins, without sleeping, until that many milliseconds have passed.
    void BusyWait(double milliseconds);
    // Returns at once for 0 or less.
    void Sleep(int milliseconds);
}
