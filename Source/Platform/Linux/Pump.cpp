#include "Platform/Pump.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Korvelund::Platform
{
    namespace
    {
        int WakeDescriptor()
        {
            static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            return fd;
        }

        void Drain(int fd)
        {
            std::uint64_t value = 0;
            while (::read(fd, &value, sizeof(value)) == sizeof(value))
            {
            }
        }
    }

    void PumpWake()
    {
        const std::uint64_t one = 1;
        const int fd = WakeDescriptor();
        if (fd < 0) return;
        // A full counter (EAGAIN) already means "woken".
        while (::write(fd, &one, sizeof(one)) < 0 && errno == EINTR)
        {
        }
    }

    bool PumpWait(int timeoutms)
    {
        const int fd = WakeDescriptor();
        if (fd < 0) return false;
        pollfd p{fd, POLLIN, 0};
        int r;
        do
        {
            r = ::poll(&p, 1, timeoutms < 0 ? -1 : timeoutms);
        } while (r < 0 && errno == EINTR);
        if (r <= 0) return false;
        Drain(fd);
        return true;
    }

    void PumpClear()
    {
        const int fd = WakeDescriptor();
        if (fd >= 0) Drain(fd);
    }
}
