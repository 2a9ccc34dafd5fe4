#include "Platform/Thread.h"

#include <climits>
#include <linux/futex.h>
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

    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) && std::atomic<std::uint32_t>::is_always_lock_free,
                  "a futex word is a plain 32-bit word");

    void WaitWhileEqual(const std::atomic<std::uint32_t>& word, std::uint32_t expected)
    {
        // The kernel compares the word and sleeps in one step; EAGAIN (it differs) and EINTR return.
        ::syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
    }

    void WakeWaiters(const std::atomic<std::uint32_t>& word)
    {
        ::syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    }
}
