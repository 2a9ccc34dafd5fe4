// What the rendering thread needs of the platform before and beside its GL: the display
// connection and the thread's CPU clock. The contexts themselves are in EGL.cpp, which the
// OpenGL module holds.
#include "Platform/GL.h"
#include "Platform/Display.h"

#include <pthread.h>
#include <time.h>

namespace Korvelund::Platform
{
    void PrepareGL() { DisplayConnected(); }

    std::uint64_t CurrentThreadCPUClock()
    {
        clockid_t id;
        if (pthread_getcpuclockid(pthread_self(), &id) != 0) return 0;
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(id)) + 1;
    }

    std::uint64_t ThreadCPUTimeNanoseconds(std::uint64_t clock)
    {
        if (!clock) return 0;
        timespec t{};
        if (clock_gettime(static_cast<clockid_t>(static_cast<std::int32_t>(clock - 1)), &t) != 0) return 0;
        return static_cast<std::uint64_t>(t.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(t.tv_nsec);
    }
}
