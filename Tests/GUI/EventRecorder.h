// A recording listener for GUI tests: every event emitted while it lives, in order, with an
// optional hook that runs inside the emission (and may consume the event by returning false).
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Events/Event.h"
#include "GuiSupport.h"

namespace KorvelundTest
{
    class EventRecorder : public Korvelund::Object
    {
    public:
        std::vector<Korvelund::Event> events;
        // The source of each recorded event, also when the copies do not keep it.
        std::vector<const Korvelund::Object*> from;
        std::function<bool(const Korvelund::Event&)> hook;
        // False: the recorded copies drop their source, so that recording keeps no widget alive.
        bool keepsources = true;

        static std::shared_ptr<EventRecorder> Start()
        {
            auto r = std::make_shared<EventRecorder>();
            Korvelund::ListenEvent(Korvelund::EVENT_NONE, nullptr, &EventRecorder::Hear, r);
            return r;
        }

        // The recorded events of that id, from that source when one is given.
        std::vector<Korvelund::Event> Of(int id, const std::shared_ptr<Korvelund::Object>& source = nullptr) const
        {
            std::vector<Korvelund::Event> found;
            for (const auto& e : events)
                if (e.id == id && (!source || e.source == source)) found.push_back(e);
            return found;
        }
        // The ids in order, leaving out timer ticks and prints.
        std::vector<int> Ids() const
        {
            std::vector<int> ids;
            for (const auto& e : events)
                if (e.id != Korvelund::EVENT_TIMERTICK && e.id != Korvelund::EVENT_PRINT) ids.push_back(e.id);
            return ids;
        }
        // The texts of the printed lines.
        std::vector<std::string> Printed() const
        {
            std::vector<std::string> lines;
            for (const auto& e : events)
                if (e.id == Korvelund::EVENT_PRINT) lines.push_back(e.text.ToUtf8String());
            return lines;
        }
        void Clear()
        {
            events.clear();
            from.clear();
        }

    private:
        static bool Hear(const Korvelund::Event& e, std::shared_ptr<Korvelund::Object> extra)
        {
            auto self = std::static_pointer_cast<EventRecorder>(extra);
            self->events.push_back(e);
            self->from.push_back(e.source.get());
            if (!self->keepsources) self->events.back().source.reset();
            return self->hook ? self->hook(e) : true;
        }
    };

    // Takes every queued event (the program's view), leaving the queue empty.
    inline std::vector<Korvelund::Event> DrainQueue()
    {
        std::vector<Korvelund::Event> queued;
        while (Korvelund::CountEvents() > 0) queued.push_back(Korvelund::WaitEvent());
        return queued;
    }

    // An interface on an off-screen window with a recorder started for each test.
    class RecordingGuiTest : public GuiTest
    {
    protected:
        std::shared_ptr<EventRecorder> recorder;

        void SetUp() override
        {
            GuiTest::SetUp();
            recorder = EventRecorder::Start();
        }
        void TearDown() override
        {
            recorder.reset();
            GuiTest::TearDown();
        }
    };
}
