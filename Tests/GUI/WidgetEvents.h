// The widget events the queue holds, taken without pumping.
#pragma once
#include <memory>
#include <utility>
#include <vector>

#include "Events/Event.h"

namespace KorvelundTest
{
    // (id, data) of an event.
    using IdData = std::pair<int, int>;

    // Takes every queued event; keeps those from the source (any source when null).
    inline std::vector<Korvelund::Event> TakeQueued(const std::shared_ptr<Korvelund::Object>& source = nullptr)
    {
        std::vector<Korvelund::Event> kept;
        while (Korvelund::PeekEvent())
        {
            Korvelund::Event e = Korvelund::WaitEvent();
            if (!source || e.source == source) kept.push_back(std::move(e));
        }
        return kept;
    }

    // The (id, data) pairs of the queued events from the source with one of the ids.
    inline std::vector<IdData> Queued(const std::shared_ptr<Korvelund::Object>& source, std::vector<int> ids)
    {
        std::vector<IdData> out;
        for (const auto& e : TakeQueued(source))
            for (int id : ids)
                if (e.id == id) out.emplace_back(e.id, e.data);
        return out;
    }
}
