// Waiting for events in tests: the pump runs, with a time limit, until enough have come.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "Events/Event.h"
#include "Platform/Pump.h"

namespace KorvelundTest
{
    // Takes queued events, pumping between them, until enough(kept) is true or the time
    // limit passed. Events that keep refuses are taken and dropped.
    inline std::vector<Korvelund::Event> TakeEvents(const std::function<bool(const Korvelund::Event&)>& keep,
                                                    const std::function<bool(const std::vector<Korvelund::Event>&)>& enough,
                                                    int milliseconds)
    {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        std::vector<Korvelund::Event> kept;
        while (!enough(kept))
        {
            if (Korvelund::PeekEvent())
            {
                Korvelund::Event e = Korvelund::WaitEvent();
                if (keep(e)) kept.push_back(std::move(e));
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            Korvelund::Platform::PumpWait(static_cast<int>(left));
        }
        return kept;
    }

    // The events with that source that come within the time, stopping at count.
    inline std::vector<Korvelund::Event> EventsFrom(const std::shared_ptr<Korvelund::Object>& source, std::size_t count,
                                                    int milliseconds)
    {
        const Korvelund::Object* s = source.get();
        return TakeEvents([s](const Korvelund::Event& e) { return e.source.get() == s; },
                          [count](const std::vector<Korvelund::Event>& k) { return k.size() >= count; }, milliseconds);
    }

    // The number of descriptors the process has open.
    inline int OpenDescriptors()
    {
        int n = 0;
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != std::filesystem::directory_iterator();
             it.increment(ec))
            ++n;
        return n;
    }

    // What a timer or watcher holds while it runs: pump sources and open descriptors.
    struct PumpFootprint
    {
        int sources = 0;
        int descriptors = 0;
        static PumpFootprint Now() { return {Korvelund::Platform::PumpSourceCount(), OpenDescriptors()}; }
        PumpFootprint Plus(int n) const { return {sources + n, descriptors + n}; }
        bool operator==(const PumpFootprint&) const = default;
    };
    inline std::ostream& operator<<(std::ostream& os, const PumpFootprint& f)
    {
        return os << f.sources << " sources, " << f.descriptors << " descriptors";
    }

    // How a test ends a run: stop it, drop it, or drop it while one of its events, which
    // names it as source, still lives.
    enum class RunEnd
    {
        Stop,
        Drop,
        DropWhileAnEventLives
    };
    inline constexpr RunEnd RunEnds[] = {RunEnd::Stop, RunEnd::Drop, RunEnd::DropWhileAnEventLives};
}
