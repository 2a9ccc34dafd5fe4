#include "Platform/Thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Korvelund::Platform
{
    int CurrentThreadId()
    {
        return static_cast<int>(::syscall(SYS_gettid));
    }

    bool SetThreadPriority(int threadid, int level)
    {
        // Nice values: lower is more favoured.
        const int nice = level < 0 ? 5 : (level > 0 ? -5 : 0);
        return ::setpriority(PRIO_PROCESS, static_cast<id_t>(threadid), nice) == 0;
    }
}
