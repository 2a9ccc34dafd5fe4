// The state of the event module: the listeners, the queue and the inbox of work posted by
// other threads. Made by the first use, whose thread becomes the event thread (the engine
// makes it at start-up on the main thread).
#pragma once
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Events/Event.h"

namespace Korvelund::Core
{
    class EventSystem
    {
    public:
        static EventSystem& Get();
        static const std::shared_ptr<EventSystem>& Shared();

        bool IsEventThread() const { return std::this_thread::get_id() == eventthread; }

        // Listeners by id, then by source (the empty source is one key), in registration order.
        std::map<EventId, std::map<std::weak_ptr<Object>, std::vector<std::shared_ptr<const EventListener>>,
                                   std::owner_less<std::weak_ptr<Object>>>>
            eventlisteners;
        std::uint64_t listenerserial = 0;

        // The listeners one emission offers an event to, newest first: made once per id and
        // source and kept until a listener is registered (which bumps the generation). An
        // emission holds its list, so listeners added meanwhile wait for the next event.
        using ListenerList = std::vector<std::shared_ptr<const EventListener>>;
        struct ListenerSnapshot
        {
            std::uint64_t generation = 0;
            EventId id = EVENT_NONE;
            std::weak_ptr<Object> source;
            // The object the list was made for: with the same ownership as the source, the
            // list is found without making its key.
            const Object* object = nullptr;
            std::shared_ptr<const ListenerList> listeners;
        };
        std::array<ListenerSnapshot, 32> snapshots;
        // Lists replaced while an outer emission may be offering its event from them (emissions
        // hold their list by address): kept until the outermost emission returns.
        std::vector<std::shared_ptr<const ListenerList>> retiredlists;
        std::uint64_t listenergeneration = 1;
        // Per id, how many sources were left by the last sweep of sources that are gone.
        std::map<EventId, std::size_t> sweptsources;

        // The event queue, oldest first, at most 1000 events (event thread only).
        std::deque<Event> eventqueue;
        int eventcount = 0;

        // Emissions under way inside one another (listeners that emit), and whether the
        // chain that reached the limit is still returning: until the outermost emission
        // returns, further emissions are refused (event thread only).
        int dispatchdepth = 0;
        bool dispatchrefused = false;

        // Work posted by other threads for the event thread (printed lines, emitted events).
        std::mutex inboxmutex;
        std::vector<std::function<void()>> inbox;
        bool draininginbox = false;

        // Run at the start of every pump round (Detail::SetPumpHook).
        std::function<void()> pumphook;
        bool inpumphook = false;

    private:
        std::thread::id eventthread = std::this_thread::get_id();
    };
}
