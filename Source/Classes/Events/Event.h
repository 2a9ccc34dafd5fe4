// The engine event record, its listeners and the process-wide event queue.
// The queue and the listeners belong to the event thread (the one that started the
// engine); events emitted on other threads wait in a locked inbox that the event thread
// drains while it waits for or peeks at events.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "Core/Object.h"
#include "Core/WString.h"
#include "Math/iVec2.h"
#include "Scripting/Binding/Value.h"

namespace Korvelund
{
    enum EventId : int
    {
        EVENT_NONE = 0, // as a listener id: any event
        EVENT_WINDOWCLOSE = 1,
        EVENT_WINDOWPAINT = 2,
        EVENT_WINDOWSIZE = 3,
        EVENT_QUIT = 4,
        EVENT_MOUSEMOVE = 5,
        EVENT_MOUSEUP = 6,
        EVENT_MOUSEDOWN = 7,
        EVENT_KEYUP = 8,
        EVENT_KEYDOWN = 9,
        EVENT_WINDOWMOVE = 10,
        EVENT_MOUSEWHEEL = 11,
        EVENT_KEYCHAR = 12,
        EVENT_TIMERTICK = 13,
        EVENT_DOUBLECLICK = 14,
        EVENT_TRIPLECLICK = 15,
        EVENT_MOUSELEAVE = 16,
        EVENT_MOUSEENTER = 17,
        EVENT_WIDGETDESELECT = 18,
        EVENT_WIDGETOPEN = 19,
        EVENT_WIDGETCLOSE = 20,
        EVENT_WIDGETACTION = 21,
        EVENT_WIDGETSELECT = 22,
        EVENT_WIDGETMENU = 23,
        EVENT_FILEDROP = 24,
        EVENT_MOUSEWHEELFINE = 26,
        EVENT_ERROR = 27,
        EVENT_EXIT = 28,
        EVENT_COPYDATA = 29,
        EVENT_WINDOWSELECT = 30,
        EVENT_WINDOWDESELECT = 31,
        EVENT_KEYREPEAT = 32,
        EVENT_WINDOWSIZEMOVEBEGIN = 33,
        EVENT_WINDOWSIZEMOVEEND = 34,
        EVENT_WIDGETDROP = 38,
        EVENT_WINDOWDPICHANGED = 39,
        EVENT_FILECREATE = 40,
        EVENT_FILEDELETE = 41,
        EVENT_FILERENAME = 42,
        EVENT_FILECHANGE = 43,
        EVENT_PRINT = 44,
        EVENT_STARTRENDERER = 45,
        EVENT_WIDGETTIP = 47,
        EVENT_DEBUGPAUSE = 48,
        EVENT_DEBUGRESUME = 49,
    };

    // A plain value record; copies are independent.
    class Event
    {
    public:
        EventId id = EVENT_NONE;
        std::shared_ptr<Object> source;
        int data = 0;
        iVec2 position;
        iVec2 size;
        std::shared_ptr<Object> extra;
        WString text;
        void* context = nullptr;

        // Scripts get an event per listener call: its Lua value carries no finalizer, and what
        // it holds is released once the collector has freed it (Scripting/Binding/README.md).
        using LuaDestroyAfterCollection = void;

        Event() = default;
        Event(EventId id, std::shared_ptr<Object> source, int data = 0, iVec2 position = iVec2(), iVec2 size = iVec2(),
              std::shared_ptr<Object> extra = nullptr, WString text = WString());

        // Keys "id", "source", "data", "position", "size", "extra", "text".
        Lua::Table debug(Lua::ThisState ts) const;

        // "EventClass", the Event constructor forms, the EVENT_ constants and the queue functions.
        static void BindClass(lua_State* L);
    };

    using EventCallback = bool (*)(const Event& event, std::shared_ptr<Object> extra);

    struct EventListener
    {
        std::uint64_t serial = 0;
        EventId id = EVENT_NONE;
        std::weak_ptr<Object> source;
        EventCallback callback = nullptr;
        std::function<void()> function;
        Lua::Function luafunction;
        Lua::Value luaextra;
        std::weak_ptr<Object> extra;
        bool hasextra = false;
    };

    // Offers the event to the listeners (newest first; one returning false consumes it)
    // and, when queue is true and nobody consumed it, appends it to the queue, dropping the
    // oldest when 1000 wait. Returns false when consumed. Called on another thread than the
    // event thread, it posts the event to the inbox and returns true. Listeners emitting
    // inside one another more than 64 deep: an "Error: " line, and every emission is
    // refused (neither offered nor queued, returning true) until the outermost returns.
    bool EmitEvent(EventId id, std::shared_ptr<Object> source, int data, int x, int y, int width, int height,
                   std::shared_ptr<Object> extra, const WString& text, bool queue, void* context);
    bool EmitEvent(EventId id, std::shared_ptr<Object> source = nullptr, int data = 0, int x = 0, int y = 0, int width = 0,
                   int height = 0, std::shared_ptr<Object> extra = nullptr, const WString& text = WString());
    bool EmitEvent(const Event& event, bool queue = true);
    // The same, queueing the event itself rather than a copy.
    bool EmitEvent(Event&& event, bool queue = true);

    // Listeners stay registered while the engine lives. A null source hears every source.
    void ListenEvent(EventId id, std::shared_ptr<Object> source, EventCallback callback,
                     std::shared_ptr<Object> extra = nullptr);
    void ListenEvent(EventId id, std::shared_ptr<Object> source, Lua::Function function, Lua::Value extra = Lua::Value());
    void ListenEvent(EventId id, std::shared_ptr<Object> source, std::function<void()> function);

    // The event as scripts read it, from WaitEvent and in their listeners alike: the item of
    // EVENT_WIDGETSELECT and EVENT_WIDGETDESELECT counted from 1, as every item a script sees.
    Event ForScripts(Event event);

    // Empties the queue and drops pending wake-ups; refused inside a listener run by WaitEvent.
    void FlushEvents();
    // True when an event waits, after handling what arrived from other threads.
    bool PeekEvent();
    // Takes the oldest event, waiting for one as long as needed; an empty event when
    // called from a listener during another WaitEvent, or with no engine, or when nothing
    // is queued and the listener runs in the inbox's drain or in a refused chain.
    Event WaitEvent();

    // The number of queued events.
    int CountEvents();

    // Handles one round of pending work of the event thread (the inbox of other threads,
    // later the windows' messages), blocking until some arrives when wait is true. Inside
    // a refused chain of nested listeners it does nothing: the work waits for the chain.
    void PumpNextMessage(bool wait);

    // True on the event thread: the one that first used the event module (the engine's
    // start-up does, on the main thread). It owns the queue, the listeners, the windows
    // and the main Lua state.
    bool IsEventThread();

    namespace Detail
    {
        // Posts work for the event thread and wakes it; callable from any thread.
        void PostToEventThread(std::function<void()> work);
        // Runs the work posted so far, in order (event thread only).
        void DrainEventInbox();
        // Work the pump runs on the event thread at the start of every round (the renderer's
        // main-thread frame step, until a world drives it); an empty function removes it. Not
        // re-entered from inside itself.
        void SetPumpHook(std::function<void()> hook);
    }
}
