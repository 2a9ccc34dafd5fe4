// Periodic timers as descriptors that the pump waits on.
#pragma once
#include <cstdint>

namespace Korvelund::Platform
{
    // A descriptor that turns readable each time the interval (at least 1 ms) passes on the
    // monotonic clock, the first time one interval from now; close-on-exec and non-blocking.
    // -1 on failure.
    int TimerOpen(int intervalms);
    // The intervals that passed since the last read; 0 when none did (or on an error).
    std::uint64_t TimerRead(int fd);
    void TimerClose(int fd);
}
