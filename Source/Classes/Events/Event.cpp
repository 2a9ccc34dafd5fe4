#include "Events/Event.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "Core/Failure.h"
#include "Core/ModuleState.h"
#include "Events/EventSystem.h"
#include "Platform/NativeWindow.h"
#include "Platform/Pump.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/ScriptServices.h"
#include "Scripting/VirtualMachine.h"

namespace Korvelund
{
    namespace
    {
        constexpr int MaxQueuedEvents = 1000;
        // Well below Lua's own limit of nested C calls and the sanitizer build's stack.
        constexpr int MaxDispatchDepth = 64;
        bool insideWaitEvent = false;

        using Core::EventSystem;

        // The events whose data scripts count from 1 (ForScripts).
        bool CountedFromOneInScripts(EventId id) { return id == EVENT_WIDGETSELECT || id == EVENT_WIDGETDESELECT; }

        // A source by its object's own ownership, so that every pointer to one object (a
        // handle with a count of its own, Core/Handle.h, too) names the same source.
        std::weak_ptr<Object> SourceKey(const std::shared_ptr<Object>& source)
        {
            if (!source) return {};
            std::weak_ptr<Object> own = source->weak_from_this();
            return own.expired() ? std::weak_ptr<Object>(source) : own;
        }

        void Register(EventListener listener, const std::shared_ptr<Object>& source)
        {
            auto* engine = &EventSystem::Get();
            const std::weak_ptr<Object> key = SourceKey(source);
            listener.source = key;
            listener.serial = engine->listenerserial++;
            const EventId id = listener.id;
            auto& bysource = engine->eventlisteners[id];
            // The listeners of a source that is gone never run again (a new object is another
            // source): swept once the number of sources has doubled since the last sweep.
            std::size_t& swept = engine->sweptsources[id];
            if (bysource.size() >= 2 * swept + 16)
            {
                const std::weak_ptr<Object> none;
                std::erase_if(bysource, [&none](const auto& entry) {
                    const auto& k = entry.first;
                    const bool isnone = !k.owner_before(none) && !none.owner_before(k);
                    return !isnone && k.expired();
                });
                swept = bysource.size();
            }
            bysource[key].push_back(std::make_shared<const EventListener>(std::move(listener)));
            ++engine->listenergeneration;
        }

        void Gather(EventSystem* engine, EventId id, const std::weak_ptr<Object>& key, EventSystem::ListenerList& out)
        {
            auto byid = engine->eventlisteners.find(id);
            if (byid == engine->eventlisteners.end()) return;
            auto bysource = byid->second.find(key);
            if (bysource == byid->second.end()) return;
            out.insert(out.end(), bysource->second.begin(), bysource->second.end());
        }

        template <class A, class B> bool SameOwner(const A& a, const B& b)
        {
            return !a.owner_before(b) && !b.owner_before(a);
        }

        // The listeners of an event's id and source, newest first (see EventSystem::snapshots).
        const std::shared_ptr<const EventSystem::ListenerList>& Listeners(EventSystem* engine, EventId id,
                                                                          const std::shared_ptr<Object>& source)
        {
            const auto hash = reinterpret_cast<std::uintptr_t>(source.get()) / alignof(Object) * 31u + static_cast<unsigned>(id);
            auto& slot = engine->snapshots[hash % engine->snapshots.size()];
            const bool current = slot.generation == engine->listenergeneration && slot.id == id;
            // The same object held through the key's own ownership has that key: no count is
            // touched (the slot's key keeps its ownership from being reused).
            if (current && slot.object == source.get() && SameOwner(slot.source, source)) return slot.listeners;
            const std::weak_ptr<Object> key = SourceKey(source);
            if (current && SameOwner(slot.source, key))
            {
                slot.object = source.get();
                return slot.listeners;
            }
            auto list = std::make_shared<EventSystem::ListenerList>();
            const std::weak_ptr<Object> none;
            if (id != EVENT_NONE)
            {
                if (source)
                {
                    Gather(engine, id, key, *list);
                    Gather(engine, EVENT_NONE, key, *list);
                }
                Gather(engine, id, none, *list);
                Gather(engine, EVENT_NONE, none, *list);
            }
            else
            {
                if (source) Gather(engine, EVENT_NONE, key, *list);
                Gather(engine, EVENT_NONE, none, *list);
            }
            // The most recently registered first.
            std::sort(list->begin(), list->end(), [](const auto& a, const auto& b) { return a->serial > b->serial; });
            slot.generation = engine->listenergeneration;
            slot.id = id;
            slot.source = key;
            slot.object = source.get();
            // This emission has not taken the old list yet; outer ones may be iterating it.
            if (engine->dispatchdepth > 1 && slot.listeners) engine->retiredlists.push_back(std::move(slot.listeners));
            slot.listeners = std::move(list);
            return slot.listeners;
        }

        // Runs a script listener; true when it consumed the event.
        bool CallScriptListener(const EventListener& l, const Event& event)
        {
            lua_State* L = l.luafunction.State();
            if (!L) return false;
            const int base = lua_gettop(L);
            bool consumed = false;
            try
            {
                lua_pushcfunction(L, &Lua::MessageHandler);
                l.luafunction.Push(L);
                // Copied once, straight into the script's value.
                if (CountedFromOneInScripts(event.id))
                    Lua::Push(L, ForScripts(event));
                else
                    Lua::Push(L, event);
                l.luaextra.Push(L);
                if (lua_pcall(L, 2, 1, base + 1) != LUA_OK)
                {
                    const char* message = lua_tostring(L, -1);
                    std::string text = message ? message : "Unknown error";
                    lua_settop(L, base);
                    ReportLuaError(text);
                    return false;
                }
                consumed = lua_isboolean(L, -1) && !lua_toboolean(L, -1);
            }
            catch (const std::exception& e)
            {
                lua_settop(L, base);
                const char* what = e.what();
                ReportLuaError(std::string(what && *what ? what : "Unknown exception"));
                return false;
            }
            lua_settop(L, base);
            return consumed;
        }

        // One level of emission; the outermost one ends a refusal.
        struct DispatchLevel
        {
            EventSystem* engine;
            explicit DispatchLevel(EventSystem* e) : engine(e) { ++engine->dispatchdepth; }
            ~DispatchLevel()
            {
                if (--engine->dispatchdepth != 0) return;
                engine->dispatchrefused = false;
                // Released after the member is empty again: a listener's destructor may emit.
                if (!engine->retiredlists.empty()) [[unlikely]]
                {
                    const auto retired = std::move(engine->retiredlists);
                }
            }
            DispatchLevel(const DispatchLevel&) = delete;
            DispatchLevel& operator=(const DispatchLevel&) = delete;
        };

        // Listeners that keep emitting: the event is neither offered nor queued (the queue
        // keeps what it holds), and the chain is refused until it has returned, so that
        // listeners emitting several events each cannot fan out. Reported once per chain;
        // out of line, so that the emitter itself stays as lean as before.
        [[gnu::cold, gnu::noinline]] bool RefuseNested(EventSystem* engine, const Event& event)
        {
            if (engine->dispatchrefused) return true;
            engine->dispatchrefused = true;
            Detail::Report("Error: Event listeners nested more than " + std::to_string(MaxDispatchDepth) +
                           " deep at event " + std::to_string(static_cast<int>(event.id)) +
                           "; EmitEvent refused until they return");
            return true;
        }

        struct WaitGuard
        {
            WaitGuard() { insideWaitEvent = true; }
            ~WaitGuard() { insideWaitEvent = false; }
        };
    }

    Event::Event(EventId id, std::shared_ptr<Object> source, int data, iVec2 position, iVec2 size,
                 std::shared_ptr<Object> extra, WString text)
        : id(id), source(std::move(source)), data(data), position(position), size(size), extra(std::move(extra)),
          text(std::move(text))
    {
    }

    namespace
    {
        // The emission; owned, when given, is the event itself, which the queue may take.
        bool Emit(const Event& event, bool queue, Event* owned)
        {
            // The module's state lives as long as the process: looked up once.
            static EventSystem* const engine = &EventSystem::Get();
            if (!engine->IsEventThread())
            {
                Detail::PostToEventThread([event, queue] { EmitEvent(event, queue); });
                return true;
            }
            if (engine->dispatchrefused || engine->dispatchdepth >= MaxDispatchDepth) return RefuseNested(engine, event);
            DispatchLevel level(engine);

            // Kept for the whole emission without a count of its own: a listener that registers
            // others, or emits, replaces the snapshot, and the replaced list waits in retiredlists.
            const EventSystem::ListenerList& listeners = *Listeners(engine, event.id, event.source);

            for (const auto& l : listeners)
            {
                if (l->callback)
                {
                    auto extra = l->extra.lock();
                    if (l->hasextra && !extra) continue;
                    if (!l->callback(event, extra)) return false;
                }
                else if (l->function)
                    l->function();
                else if (!l->luafunction.IsNil())
                {
                    if (CallScriptListener(*l, event)) return false;
                }
            }

            if (queue)
            {
                if (engine->eventcount >= MaxQueuedEvents)
                {
                    engine->eventqueue.pop_front();
                    --engine->eventcount;
                }
                if (owned)
                    engine->eventqueue.push_back(std::move(*owned));
                else
                    engine->eventqueue.push_back(event);
                ++engine->eventcount;
            }
            return true;
        }
    }

    bool EmitEvent(const Event& event, bool queue) { return Emit(event, queue, nullptr); }

    bool EmitEvent(Event&& event, bool queue) { return Emit(event, queue, &event); }

    bool EmitEvent(EventId id, std::shared_ptr<Object> source, int data, int x, int y, int width, int height,
                   std::shared_ptr<Object> extra, const WString& text, bool queue, void* context)
    {
        // Built in place: the pointers moved, the text copied only when there is some.
        Event e;
        e.id = id;
        e.source = std::move(source);
        e.data = data;
        e.position = iVec2(x, y);
        e.size = iVec2(width, height);
        e.extra = std::move(extra);
        if (!text.empty()) e.text = text;
        e.context = context;
        return Emit(e, queue, &e);
    }

    bool EmitEvent(EventId id, std::shared_ptr<Object> source, int data, int x, int y, int width, int height,
                   std::shared_ptr<Object> extra, const WString& text)
    {
        return EmitEvent(id, std::move(source), data, x, y, width, height, std::move(extra), text, true, nullptr);
    }

    void ListenEvent(EventId id, std::shared_ptr<Object> source, EventCallback callback, std::shared_ptr<Object> extra)
    {
        if (!callback) return;
        EventListener l;
        l.id = id;
        l.callback = callback;
        l.extra = extra;
        l.hasextra = extra != nullptr;
        Register(std::move(l), source);
    }

    void ListenEvent(EventId id, std::shared_ptr<Object> source, Lua::Function function, Lua::Value extra)
    {
        if (function.IsNil())
        {
            Detail::Report("Error: Lua function passed to ListenEvent is nil");
            return;
        }
        EventListener l;
        l.id = id;
        l.luafunction = std::move(function);
        l.luaextra = std::move(extra);
        Register(std::move(l), source);
    }

    void ListenEvent(EventId id, std::shared_ptr<Object> source, std::function<void()> function)
    {
        if (!function) return;
        EventListener l;
        l.id = id;
        l.function = std::move(function);
        Register(std::move(l), source);
    }

    void FlushEvents()
    {
        if (insideWaitEvent)
        {
            Detail::Report("Error: FlushEvents() cannot be called in an event callback");
            return;
        }
        auto* engine = &EventSystem::Get();
        engine->eventqueue.clear();
        engine->eventcount = 0;
        // The display server's pending events change the windows' state but emit nothing.
        Platform::DiscardNativeEvents();
    }

    Event ForScripts(Event e)
    {
        if (CountedFromOneInScripts(e.id) && e.data < INT32_MAX) e.data += 1;
        return e;
    }

    bool PeekEvent()
    {
        auto* engine = &EventSystem::Get();
        PollLuaState();
        if (engine->eventcount > 0) return true;
        PumpNextMessage(false);
        return engine->eventcount > 0;
    }

    Event WaitEvent()
    {
        if (insideWaitEvent) return Event();
        WaitGuard guard;
        auto* engine = &EventSystem::Get();
        PollLuaState();
        while (engine->eventcount == 0)
        {
            // A listener run by the inbox's drain, or in a refused chain: what other threads
            // send is held back until it returns, so, as inside another WaitEvent, no wait.
            if (engine->draininginbox || engine->dispatchrefused) return Event();
            PumpNextMessage(true);
        }
        Event e = std::move(engine->eventqueue.front());
        engine->eventqueue.pop_front();
        --engine->eventcount;
        return e;
    }

    int CountEvents()
    {
        return EventSystem::Get().eventcount;
    }

    void Detail::SetPumpHook(std::function<void()> hook)
    {
        EventSystem::Get().pumphook = std::move(hook);
    }

    void PumpNextMessage(bool wait)
    {
        auto* engine = &EventSystem::Get();
        // What arrives inside a refused chain would be refused with it: it waits until then.
        if (engine->IsEventThread() && engine->dispatchrefused) return;
        Detail::DrainEventInbox();
        PollLuaState();
        if (engine->pumphook && !engine->inpumphook && engine->IsEventThread())
        {
            engine->inpumphook = true;
            struct Reset
            {
                bool& flag;
                ~Reset() { flag = false; }
            } reset{engine->inpumphook};
            auto hook = engine->pumphook;
            hook();
        }
        // The display connection, timers and file watches; work done there (even when its
        // events were consumed) ends the round.
        const bool handled = Platform::PumpDispatch();
        if (wait && !handled && engine->eventcount == 0)
        {
            Platform::PumpWait(-1);
            Detail::DrainEventInbox();
        }
    }

    namespace Detail
    {
        void PostToEventThread(std::function<void()> work)
        {
            auto* engine = &EventSystem::Get();
            {
                std::lock_guard guard(engine->inboxmutex);
                engine->inbox.push_back(std::move(work));
            }
            Platform::PumpWake();
        }

        void DrainEventInbox()
        {
            auto* engine = &EventSystem::Get();
            // Not inside a refused chain: what other threads sent would be refused with it.
            if (!engine->IsEventThread() || engine->draininginbox || engine->dispatchrefused) return;
            engine->draininginbox = true;
            struct Reset
            {
                EventSystem* e;
                ~Reset() { e->draininginbox = false; }
            } reset{engine};
            for (;;)
            {
                std::vector<std::function<void()>> work;
                {
                    std::lock_guard guard(engine->inboxmutex);
                    if (engine->inbox.empty()) break;
                    work.swap(engine->inbox);
                }
                // Items not run wait for the next drain, ahead of anything posted since.
                auto keep = [&](std::size_t from) {
                    std::lock_guard guard(engine->inboxmutex);
                    engine->inbox.insert(engine->inbox.begin(), std::make_move_iterator(work.begin() + from),
                                         std::make_move_iterator(work.end()));
                };
                std::size_t i = 0;
                try
                {
                    for (; i < work.size(); ++i)
                    {
                        if (engine->dispatchrefused)
                        {
                            keep(i);
                            return;
                        }
                        work[i]();
                    }
                }
                catch (...)
                {
                    // The failing item's exception leaves; the items after it stay.
                    keep(i + 1);
                    throw;
                }
            }
        }
    }

    Lua::Table Event::debug(Lua::ThisState ts) const
    {
        Lua::Table t(ts.L);
        t.Set("id", static_cast<int>(id));
        t.Set("source", source);
        t.Set("data", data);
        t.Set("position", position);
        t.Set("size", size);
        t.Set("extra", extra);
        t.Set("text", text.ToUtf8String());
        return t;
    }
}

namespace Korvelund
{
    bool IsEventThread() { return Core::EventSystem::Get().IsEventThread(); }
}

namespace Korvelund::Core
{
    EventSystem& EventSystem::Get() { return *ModuleState<EventSystem>(); }
    const std::shared_ptr<EventSystem>& EventSystem::Shared() { return ModuleState<EventSystem>(); }
}
