/*
 * Delivers timer ticks as events through descriptors watched by the event thread's pump.
 * CreateTimer opens the descriptor, takes an id and registers a callback that knows only the id;
 * Tick looks the timer up again and emits the event. Stop and the destructor both end in Release,
 * which has to run on the event thread and is posted there from any other.
 */
#include "Engine/Timer.h"

#include <algorithm>
#include <climits>

#include "Core/Handle.h"
#include "Core/ModuleState.h"
#include "Engine/GameEngine.h"
#include "Engine/IDSystem.h"
#include "Engine/TimerSystem.h"
#include "Events/Event.h"
#include "Platform/Pump.h"
#include "Platform/Timer.h"

namespace Korvelund
{
    namespace
    {
        // Shorter intervals are this long.
        constexpr int MinimumInterval = 10;
    }

    Timer::~Timer()
    {
        if (id == -1) return;
        // Its last pointer went on another thread before its stop got to the event thread.
        const int i = id, d = descriptor, s = source;
        if (IsEventThread())
            Release(i, d, s);
        else
            Detail::PostToEventThread([i, d, s] { Release(i, d, s); });
    }

    void Timer::Stop()
    {
        if (id == -1) return;
        if (!IsEventThread())
        {
            std::weak_ptr<Object> weak = weak_from_this();
            // Holds the timer weakly: if it dies before the post runs, its destructor has arranged
            // the release itself.
            Detail::PostToEventThread([weak] {
                if (auto o = weak.lock()) static_cast<Timer&>(*o).Stop();
            });
            return;
        }
        Release(id, descriptor, source);
        // Marks the timer as stopped, so a second Stop and the destructor release nothing twice.
        id = -1;
        descriptor = -1;
        source = 0;
    }

    void Timer::Release(int id, int descriptor, int source)
    {
        // The pump lets go of the source before the descriptor it watches is closed.
        Platform::PumpRemoveSource(source);
        Platform::TimerClose(descriptor);
        Core::TimerSystem::Get().timers.erase(id);
        // The id is handed out again only after its entry went.
        if (auto* engine = Core::GameEngine::Get()) engine->idsystems[0]->Free(id - 1);
    }

    void Timer::Tick(int id)
    {
        auto& timers = Core::TimerSystem::Get().timers;
        auto it = timers.find(id);
        if (it == timers.end()) return;
        std::shared_ptr<Timer> timer = it->second.lock();
        // Gone, with its release on the way from another thread: nothing is read, so the
        // descriptor stays readable until then.
        if (!timer || timer->id != id) return;
        // Zero means no interval has passed; a count of 3 after a busy spell still gives one tick.
        if (Platform::TimerRead(timer->descriptor) == 0) return;
        ++timer->ticks;
        // The event carries the low 32 bits as an int, so after 2147483647 the number turns
        // negative while GetTicks counts on.
        const int data = static_cast<int>(static_cast<std::uint32_t>(timer->ticks));
        EmitEvent(EVENT_TIMERTICK, timer, data);
    }

    std::shared_ptr<Timer> CreateTimer(int milliseconds)
    {
        auto* engine = Core::GameEngine::Get();
        if (!engine || !IsEventThread()) return nullptr;
        auto timer = std::make_shared<Timer>();
        timer->interval = milliseconds;
        const int descriptor = Platform::TimerOpen(std::max(milliseconds, MinimumInterval));
        if (descriptor < 0) return nullptr;
        const int first = engine->idsystems[0]->Allocate(1);
        if (first < 0 || first == INT_MAX)
        {
            engine->idsystems[0]->Free(first);
            Platform::TimerClose(descriptor);
            // The timer still has id -1 here, so its destructor does nothing and the descriptor
            // had to be closed above.
            return nullptr;
        }
        // Slots count from 0 and ids from 1: slot 0 becomes id 1, and Release frees id - 1.
        // INT_MAX was refused because adding 1 would overflow.
        const int id = first + 1;
        timer->id = id;
        timer->descriptor = descriptor;
        timer->source = Platform::PumpAddSource(descriptor, [id] { Timer::Tick(id); });
        Core::TimerSystem::Get().timers[id] = timer;
        // The map holds the timer weakly; dropping the last copy of this handle calls Stop, even
        // if an event still holds the object.
        return Core::MakeHandle(timer, [](Timer& t) { t.Stop(); });
    }
}

namespace Korvelund::Core
{
    TimerSystem& TimerSystem::Get() { return *ModuleState<TimerSystem>(); }
    const std::shared_ptr<TimerSystem>& TimerSystem::Shared() { return ModuleState<TimerSystem>(); }
}
