#include "Platform/Pump.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace Korvelund::Platform
{
    namespace
    {
        struct Source
        {
            int id;
            int fd;
            std::function<void()> ready;
            std::function<bool()> pending;
        };

        // Pumping thread only.
        std::vector<Source> sources;
        int lastSourceId = 0;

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

        const Source* Find(int id)
        {
            for (const auto& s : sources)
                if (s.id == id) return &s;
            return nullptr;
        }

        // A copy of the check: it may remove its own source.
        bool HasPending(const Source& s) { return s.pending && std::function<bool()>(s.pending)(); }

        bool AnyPending()
        {
            // By id: a pending check may remove sources.
            std::vector<int> ids;
            for (const auto& s : sources)
                if (s.pending) ids.push_back(s.id);
            for (int id : ids)
            {
                const Source* s = Find(id);
                if (s && HasPending(*s)) return true;
            }
            return false;
        }

        // Polls every source, and the wake descriptor when withwake, for up to timeoutms
        // (0 when a source has work pending); runs the handlers of the sources with input.
        // True when woken or a handler ran.
        bool Poll(int timeoutms, bool withwake)
        {
            std::vector<pollfd> fds;
            std::vector<int> ids;
            fds.reserve(sources.size() + 1);
            if (withwake) fds.push_back(pollfd{WakeDescriptor(), POLLIN, 0});
            const std::size_t first = fds.size();
            for (const auto& s : sources)
            {
                fds.push_back(pollfd{s.fd, POLLIN, 0});
                ids.push_back(s.id);
            }
            if (fds.empty()) return false;
            if (timeoutms != 0 && AnyPending()) timeoutms = 0;
            int r;
            do
            {
                r = ::poll(fds.data(), fds.size(), timeoutms < 0 ? -1 : timeoutms);
            } while (r < 0 && errno == EINTR);
            bool woken = false;
            if (withwake && r > 0 && (fds[0].revents & POLLIN))
            {
                Drain(fds[0].fd);
                woken = true;
            }
            bool ran = false;
            for (std::size_t i = 0; i < ids.size(); ++i)
            {
                const Source* s = Find(ids[i]);
                if (!s) continue; // removed by an earlier handler
                const bool input = r > 0 && (fds[first + i].revents & (POLLIN | POLLHUP | POLLERR));
                if (!input && !HasPending(*s)) continue;
                // A copy: the handler may remove its own source.
                std::function<void()> ready = s->ready;
                if (ready) ready();
                ran = true;
            }
            return woken || ran;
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

    int PumpAddSource(int fd, std::function<void()> ready, std::function<bool()> pending)
    {
        if (fd < 0) return 0;
        int id = ++lastSourceId;
        if (id <= 0) id = lastSourceId = 1;
        sources.push_back(Source{id, fd, std::move(ready), std::move(pending)});
        return id;
    }

    void PumpRemoveSource(int id)
    {
        std::erase_if(sources, [id](const Source& s) { return s.id == id; });
    }

    int PumpSourceCount() { return static_cast<int>(sources.size()); }

    // The wake-up stays for the next wait: only the sources are looked at here.
    bool PumpDispatch() { return Poll(0, false); }

    bool PumpWait(int timeoutms)
    {
        if (WakeDescriptor() < 0) return false;
        return Poll(timeoutms, true);
    }

    void PumpClear()
    {
        const int fd = WakeDescriptor();
        if (fd >= 0) Drain(fd);
    }
}
