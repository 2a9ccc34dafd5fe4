/*
 * Delivers events to listeners and keeps them in a queue for polling. EmitEvent gathers the
 * matching listeners, runs them newest first and, unless one consumes the event, appends it to the
 * engine's queue when asked; WaitEvent and PeekEvent read that queue. An emission on a thread
 * other than the event thread goes to an inbox instead, which PumpNextMessage drains on the event
 * thread. Listeners, queue, count and inbox live in the GameEngine, so without an engine the emit,
 * queue and inbox functions do nothing or return a default. BindClass gives scripts the same
 * functions, with the event ids as globals.
 */
#include "Window/Event.h"

#include <algorithm>
#include <iterator>

#include "Engine/GameEngine.h"
#include "Files/Console.h"
#include "Platform/Pump.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

namespace Korvelund
{
    namespace
    {
        // At this length EmitEvent drops the oldest event for each new one, so a program that
        // works through listeners and never calls WaitEvent holds at most 1000 events.
        constexpr int MaxQueuedEvents = 1000;
        // Grows by one per registration, across all ids and sources; EmitEvent sorts by it, so the
        // order also holds between the separate lists it gathers.
        std::uint64_t listenerSerial = 0;
        // True while WaitEvent runs, and so during the listeners that its pumping calls: a nested
        // WaitEvent then returns at once and FlushEvents refuses.
        bool insideWaitEvent = false;

        using Core::GameEngine;

        // Files the listener under its id and then its source. A null source becomes an empty
        // weak_ptr key, the place for listeners that take the event from any source; the key is
        // weak and does not keep the source alive. The listener is stored as a shared constant, so
        // a list copied by Gather stays valid when a callback registers more.
        void Register(EventListener listener, const std::shared_ptr<Object>& source)
        {
            auto* engine = GameEngine::Get();
            if (!engine) return;
            listener.source = source;
            listener.serial = listenerSerial++;
            // Read out first because the listener is moved from in the same statement that looks
            // up its list.
            const EventId id = listener.id;
            engine->eventlisteners[id][std::weak_ptr<Object>(source)].push_back(
                std::make_shared<const EventListener>(std::move(listener)));
        }

        // Appends the listeners of exactly this id and source, or nothing when either has no
        // entry. It looks up with find, so emitting adds no empty entries to the maps. Wildcards
        // are the caller's task: EVENT_NONE and a null source are keys like the others.
        void Gather(GameEngine* engine, EventId id, const std::shared_ptr<Object>& source,
                    std::vector<std::shared_ptr<const EventListener>>& out)
        {
            auto byid = engine->eventlisteners.find(id);
            if (byid == engine->eventlisteners.end()) return;
            auto bysource = byid->second.find(std::weak_ptr<Object>(source));
            if (bysource == byid->second.end()) return;
            out.insert(out.end(), bysource->second.begin(), bysource->second.end());
        }

        // Runs a script listener; true when it consumed the event.
        bool CallScriptListener(const EventListener& l, const Event& event)
        {
            lua_State* L = l.luafunction.State();
            if (!L) return false;
            // The stack height is noted so that each way out below can restore it and leave the
            // stack as it was found.
            const int base = lua_gettop(L);
            bool consumed = false;
            try
            {
                // The handler goes in first, at base + 1, the index that lua_pcall gets; the
                // function and its two arguments, event and extra, follow above it.
                lua_pushcfunction(L, &Lua::MessageHandler);
                l.luafunction.Push(L);
                Lua::Push(L, event);
                l.luaextra.Push(L);
                if (lua_pcall(L, 2, 1, base + 1) != LUA_OK)
                {
                    // lua_tostring gives null for an error value that is neither a string nor a
                    // number. The text is copied before lua_settop, since a string off the stack
                    // may be collected.
                    const char* message = lua_tostring(L, -1);
                    std::string text = message ? message : "Unknown error";
                    lua_settop(L, base);
                    Print(text);
                    return false;
                }
                // Only an explicit false consumes the event. A listener that returns nothing
                // leaves nil here, because one result was asked for, and the event goes on.
                consumed = lua_isboolean(L, -1) && !lua_toboolean(L, -1);
            }
            catch (const std::exception& e)
            {
                // A C++ exception is printed like a script error and counts as not consumed, so
                // the remaining listeners still run.
                lua_settop(L, base);
                const char* what = e.what();
                Print(std::string(what && *what ? what : "Unknown exception"));
                return false;
            }
            lua_settop(L, base);
            return consumed;
        }

        // Clears the flag on each way out of WaitEvent, an exception from a listener or a posted
        // item included; left set, it would make later waits return empty events.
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

    // Returns false only when a listener consumed the event: a callback or a script listener
    // returned false. The listeners after it are then skipped and the event is not queued. True is
    // also the answer without an engine and for an emission that was merely posted, so on another
    // thread it says nothing about consumption.
    bool EmitEvent(const Event& event, bool queue)
    {
        auto* engine = GameEngine::Get();
        if (!engine) return true;
        if (!engine->IsEventThread())
        {
            // The event is captured by value, so the caller's copy may be gone when the event
            // thread runs this; its reference keeps the source alive until then.
            Detail::PostToEventThread([event, queue] { EmitEvent(event, queue); });
            return true;
        }

        std::vector<std::shared_ptr<const EventListener>> listeners;
        // Up to four lists match: the id or EVENT_NONE, each with the event's source or with none.
        // An event whose own id is EVENT_NONE takes the second branch, since both ids would be the
        // same key there and its listeners would run twice.
        if (event.id != EVENT_NONE)
        {
            if (event.source)
            {
                Gather(engine, event.id, event.source, listeners);
                Gather(engine, EVENT_NONE, event.source, listeners);
            }
            Gather(engine, event.id, nullptr, listeners);
            Gather(engine, EVENT_NONE, nullptr, listeners);
        }
        else
        {
            if (event.source) Gather(engine, EVENT_NONE, event.source, listeners);
            Gather(engine, EVENT_NONE, nullptr, listeners);
        }
        // The most recently registered first.
        std::sort(listeners.begin(), listeners.end(), [](const auto& a, const auto& b) { return a->serial > b->serial; });

        // The loop runs over its own copy of the lists, so a listener registered by a callback is
        // not called for this event.
        for (const auto& l : listeners)
        {
            // Each ListenEvent form fills one of callback, function and luafunction. The plain
            // function has no result and so cannot consume the event.
            if (l->callback)
            {
                auto extra = l->extra.lock();
                // An extra given at registration but destroyed since then skips the listener;
                // hasextra tells that apart from a listener that never had one.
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
            // With 1000 waiting, the front goes before the new event is added, so the count stays
            // at 1000. eventcount must change with each push and pop, because the readers test it
            // and not the queue.
            if (engine->eventcount >= MaxQueuedEvents)
            {
                engine->eventqueue.pop_front();
                --engine->eventcount;
            }
            engine->eventqueue.push_back(event);
            ++engine->eventcount;
        }
        return true;
    }

    bool EmitEvent(EventId id, std::shared_ptr<Object> source, int data, int x, int y, int width, int height,
                   std::shared_ptr<Object> extra, const WString& text, bool queue, void* context)
    {
        Event e(id, std::move(source), data, iVec2(x, y), iVec2(width, height), std::move(extra), text);
        e.context = context;
        return EmitEvent(e, queue);
    }

    // The short form: it queues the event and has no context.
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
            Print("Error: Lua function passed to ListenEvent is nil");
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

    // Empties the queue of waiting events. The inbox is left alone, so posted work still runs at
    // the next drain.
    void FlushEvents()
    {
        if (insideWaitEvent)
        {
            Print("Error: FlushEvents() cannot be called in an event callback");
            return;
        }
        auto* engine = GameEngine::Get();
        if (!engine) return;
        engine->eventqueue.clear();
        engine->eventcount = 0;
        // Pending window messages are dropped here once windows exist.
    }

    // Does not sleep: it pumps once, and only if the queue is empty. The event found stays in the
    // queue for WaitEvent to take.
    bool PeekEvent()
    {
        auto* engine = GameEngine::Get();
        if (!engine) return false;
        PollLuaState();
        if (engine->eventcount > 0) return true;
        PumpNextMessage(false);
        return engine->eventcount > 0;
    }

    // Blocks until an event is queued; one that a listener consumed, or that was emitted with
    // queue false, does not end the wait.
    Event WaitEvent()
    {
        // A listener called by the pump below that waits again gets a default event at once
        // instead of nesting a second wait.
        if (insideWaitEvent) return Event();
        WaitGuard guard;
        auto* engine = GameEngine::Get();
        if (!engine) return Event();
        PollLuaState();
        while (engine->eventcount == 0) PumpNextMessage(true);
        Event e = std::move(engine->eventqueue.front());
        engine->eventqueue.pop_front();
        --engine->eventcount;
        return e;
    }

    int CountEvents()
    {
        auto* engine = GameEngine::Get();
        return engine ? engine->eventcount : 0;
    }

    // Runs the posted work and, if asked to wait and still without a queued event, sleeps in the
    // platform and drains once more. Draining comes first because work already posted may queue an
    // event, which makes the sleep needless. One wake may bring no event, which is why WaitEvent
    // calls this in a loop.
    void PumpNextMessage(bool wait)
    {
        auto* engine = GameEngine::Get();
        if (!engine) return;
        Detail::DrainEventInbox();
        PollLuaState();
        // Window messages are dispatched here once windows exist.
        if (wait && engine->eventcount == 0)
        {
            Platform::PumpWait(-1);
            Detail::DrainEventInbox();
        }
    }

    namespace Detail
    {
        // May be called on any thread, as the mutex guards the inbox. The wake comes after the
        // item is in place, so the event thread finds it when PumpWait returns.
        void PostToEventThread(std::function<void()> work)
        {
            auto* engine = GameEngine::Get();
            if (!engine) return;
            {
                std::lock_guard guard(engine->inboxmutex);
                engine->inbox.push_back(std::move(work));
            }
            Platform::PumpWake();
        }

        // Does nothing off the event thread or when called from an item it is running. It repeats
        // until the inbox is empty, so work posted by an item runs in the same drain.
        void DrainEventInbox()
        {
            auto* engine = GameEngine::Get();
            if (!engine || engine->draininginbox || !engine->IsEventThread()) return;
            engine->draininginbox = true;
            // Clears the flag also when an item throws; otherwise no later drain would run.
            struct Reset
            {
                GameEngine* e;
                ~Reset() { e->draininginbox = false; }
            } reset{engine};
            for (;;)
            {
                std::vector<std::function<void()>> work;
                {
                    std::lock_guard guard(engine->inboxmutex);
                    if (engine->inbox.empty()) break;
                    // The batch is swapped out and run without the lock, so an item can post more
                    // work without blocking on the mutex.
                    work.swap(engine->inbox);
                }
                std::size_t i = 0;
                try
                {
                    for (; i < work.size(); ++i) work[i]();
                }
                catch (...)
                {
                    // The failing item's exception leaves; the items after it wait for
                    // the next drain, ahead of anything posted since.
                    std::lock_guard guard(engine->inboxmutex);
                    // With items 0 to 4 and item 2 throwing, i is 2: items 3 and 4 return to the
                    // front and item 2 is dropped.
                    engine->inbox.insert(engine->inbox.begin(), std::make_move_iterator(work.begin() + i + 1),
                                         std::make_move_iterator(work.end()));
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
    namespace
    {
        struct NamedEvent
        {
            const char* name;
            EventId id;
        };

        // Pairs each id with the global name scripts use. BindClass walks this table, so a new
        // event id needs a row here before scripts can see it.
        const NamedEvent eventNames[] = {
            {"EVENT_NONE", EVENT_NONE},
            {"EVENT_WINDOWCLOSE", EVENT_WINDOWCLOSE},
            {"EVENT_WINDOWPAINT", EVENT_WINDOWPAINT},
            {"EVENT_WINDOWSIZE", EVENT_WINDOWSIZE},
            {"EVENT_QUIT", EVENT_QUIT},
            {"EVENT_MOUSEMOVE", EVENT_MOUSEMOVE},
            {"EVENT_MOUSEUP", EVENT_MOUSEUP},
            {"EVENT_MOUSEDOWN", EVENT_MOUSEDOWN},
            {"EVENT_KEYUP", EVENT_KEYUP},
            {"EVENT_KEYDOWN", EVENT_KEYDOWN},
            {"EVENT_WINDOWMOVE", EVENT_WINDOWMOVE},
            {"EVENT_MOUSEWHEEL", EVENT_MOUSEWHEEL},
            {"EVENT_KEYCHAR", EVENT_KEYCHAR},
            {"EVENT_TIMERTICK", EVENT_TIMERTICK},
            {"EVENT_DOUBLECLICK", EVENT_DOUBLECLICK},
            {"EVENT_TRIPLECLICK", EVENT_TRIPLECLICK},
            {"EVENT_MOUSELEAVE", EVENT_MOUSELEAVE},
            {"EVENT_MOUSEENTER", EVENT_MOUSEENTER},
            {"EVENT_WIDGETDESELECT", EVENT_WIDGETDESELECT},
            {"EVENT_WIDGETOPEN", EVENT_WIDGETOPEN},
            {"EVENT_WIDGETCLOSE", EVENT_WIDGETCLOSE},
            {"EVENT_WIDGETACTION", EVENT_WIDGETACTION},
            {"EVENT_WIDGETSELECT", EVENT_WIDGETSELECT},
            {"EVENT_WIDGETMENU", EVENT_WIDGETMENU},
            {"EVENT_FILEDROP", EVENT_FILEDROP},
            {"EVENT_MOUSEWHEELFINE", EVENT_MOUSEWHEELFINE},
            {"EVENT_ERROR", EVENT_ERROR},
            {"EVENT_EXIT", EVENT_EXIT},
            {"EVENT_COPYDATA", EVENT_COPYDATA},
            {"EVENT_WINDOWSELECT", EVENT_WINDOWSELECT},
            {"EVENT_WINDOWDESELECT", EVENT_WINDOWDESELECT},
            {"EVENT_KEYREPEAT", EVENT_KEYREPEAT},
            {"EVENT_WINDOWSIZEMOVEBEGIN", EVENT_WINDOWSIZEMOVEBEGIN},
            {"EVENT_WINDOWSIZEMOVEEND", EVENT_WINDOWSIZEMOVEEND},
            {"EVENT_WIDGETDROP", EVENT_WIDGETDROP},
            {"EVENT_WINDOWDPICHANGED", EVENT_WINDOWDPICHANGED},
            {"EVENT_FILECREATE", EVENT_FILECREATE},
            {"EVENT_FILEDELETE", EVENT_FILEDELETE},
            {"EVENT_FILECHANGE", EVENT_FILECHANGE},
            {"EVENT_PRINT", EVENT_PRINT},
            {"EVENT_STARTRENDERER", EVENT_STARTRENDERER},
            {"EVENT_WIDGETTIP", EVENT_WIDGETTIP},
            {"EVENT_DEBUGPAUSE", EVENT_DEBUGPAUSE},
            {"EVENT_DEBUGRESUME", EVENT_DEBUGRESUME},
        };
    }

    void Event::BindClass(lua_State* L)
    {
        auto c = Lua::Class<Event>(L, "EventClass");
        c.Constructor<>();
        // Scripts see the id as a plain integer, so it compares directly with the EVENT_ globals
        // set below.
        c.Property(
            "id", [](const Event& e) { return static_cast<int>(e.id); },
            [](Event& e, int id) { e.id = static_cast<EventId>(id); });
        c.Property("source", &Event::source);
        c.Property("data", &Event::data);
        c.Property("position", &Event::position);
        c.Property("size", &Event::size);
        c.Property("extra", &Event::extra);
        c.Property(
            "text", [](const Event& e) { return std::string(e.text.ToUtf8String()); },
            [](Event& e, const std::string& s) { e.text = WString(s); });
        c.Method("debug", &Event::debug);

        Lua::SetGlobal(L, "Event",
                       [](int id, std::shared_ptr<Object> source, std::optional<int> data, std::optional<iVec2> position,
                          std::optional<iVec2> size, std::shared_ptr<Object> extra, std::optional<std::string> text) {
                           return Event(static_cast<EventId>(id), std::move(source), data.value_or(0),
                                        position.value_or(iVec2()), size.value_or(iVec2()), std::move(extra),
                                        text ? WString(*text) : WString());
                       });

        Lua::SetGlobal(L, "ListenEvent",
                       [](int id, std::shared_ptr<Object> source, Lua::Value function, Lua::Value extra) {
                           // Anything but a function or nil raises; nil goes on to ListenEvent,
                           // which prints its error and registers nothing.
                           if (!function.IsNil() && function.Type() != LUA_TFUNCTION)
                               throw std::runtime_error("bad argument #3 to 'ListenEvent' (function expected)");
                           ListenEvent(static_cast<EventId>(id), std::move(source), Lua::Function(function), extra);
                       });

        // Takes a ready event or loose values. Omitted data becomes 0, omitted position and size
        // become default vectors, and both forms queue the event.
        Lua::SetGlobal(L, "EmitEvent",
                       Lua::Overload([](const Event& e) { return EmitEvent(e, true); },
                                     [](int id, std::shared_ptr<Object> source, std::optional<int> data,
                                        std::optional<iVec2> position, std::optional<iVec2> size,
                                        std::shared_ptr<Object> extra, std::optional<std::string> text) {
                                         const iVec2 p = position.value_or(iVec2()), s = size.value_or(iVec2());
                                         return EmitEvent(static_cast<EventId>(id), std::move(source), data.value_or(0),
                                                          p.x, p.y, s.x, s.y, std::move(extra),
                                                          text ? WString(*text) : WString());
                                     }));

        Lua::SetGlobal(L, "WaitEvent", []() {
            Event e = WaitEvent();
            // For these two ids the script gets data one higher, in line with Lua's counting from
            // 1: item 0 reads as 1. The shift is made in this binding, so a C++ caller of
            // WaitEvent gets the value as emitted.
            if (e.id == EVENT_WIDGETSELECT || e.id == EVENT_WIDGETDESELECT) e.data += 1;
            return e;
        });
        Lua::SetGlobal(L, "PeekEvent", []() { return PeekEvent(); });
        Lua::SetGlobal(L, "FlushEvents", []() { FlushEvents(); });

        for (const auto& n : eventNames) Lua::SetGlobal(L, n.name, static_cast<int>(n.id));
    }
}
