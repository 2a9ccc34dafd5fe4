/*
 * Measures time as differences of the platform's monotonic clock from two origins: one fixed
 * during static initialisation, the other at the first PreciseMillisecs call, which BusyWait spins
 * on.
 */
#include "Core/Time.h"

#include <cmath>

#include "Platform/Time.h"

namespace Korvelund
{
    namespace
    {
        std::int64_t ProgramStart()
        {
            // A local static, so an initialiser elsewhere that asks earlier still gets the same
            // origin.
            static const std::int64_t start = Platform::MonotonicNanoseconds();
            return start;
        }
        // The clock counts from program start.
        const std::int64_t programStarted = ProgramStart();
    }

    std::uint64_t NanosecondsToMillisecs(std::int64_t nanoseconds)
    {
        if (nanoseconds <= 0) return 0;
        // 1,499,999 ns gives 1 and 1,500,000 ns gives 2.
        return static_cast<std::uint64_t>(std::round(static_cast<double>(nanoseconds) / 1e6));
    }

    std::uint64_t Millisecs() { return NanosecondsToMillisecs(Platform::MonotonicNanoseconds() - ProgramStart()); }

    double PreciseMillisecs()
    {
        static const std::int64_t start = Platform::MonotonicNanoseconds();
        return static_cast<double>(Platform::MonotonicNanoseconds() - start) * 1e-6;
    }

    void BusyWait(double milliseconds)
    {
        // Negated so that NaN returns too.
        if (!(milliseconds > 0.0)) return;
        double s = PreciseMillisecs();
        while (PreciseMillisecs() - s < milliseconds)
        {
        }
    }

    void Sleep(int milliseconds)
    {
        if (milliseconds <= 0) return;
        // Widened first: 3000 ms is 3,000,000,000 ns, too large for a 32-bit int.
        Platform::SleepNanoseconds(static_cast<std::int64_t>(milliseconds) * 1000000);
    }
}
