#include "Platform/Timer.h"

#include <algorithm>
#include <cerrno>
#include <sys/timerfd.h>
#include <unistd.h>

namespace Korvelund::Platform
{
    int TimerOpen(int intervalms)
    {
        const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        if (fd < 0) return -1;
        const long long ms = std::max(intervalms, 1);
        itimerspec spec{};
        spec.it_interval.tv_sec = static_cast<time_t>(ms / 1000);
        spec.it_interval.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
        spec.it_value = spec.it_interval;
        if (::timerfd_settime(fd, 0, &spec, nullptr) != 0)
        {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    std::uint64_t TimerRead(int fd)
    {
        std::uint64_t count = 0;
        ssize_t r;
        do
        {
            r = ::read(fd, &count, sizeof(count));
        } while (r < 0 && errno == EINTR);
        return r == static_cast<ssize_t>(sizeof(count)) ? count : 0;
    }

    void TimerClose(int fd)
    {
        if (fd >= 0) ::close(fd);
    }
}
