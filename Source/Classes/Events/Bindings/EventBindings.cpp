// "EventClass", the EVENT_ constants and the queue functions for scripts.
#include "Events/Bindings/EventsBindings.h"
#include "Events/Event.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        struct NamedEvent
        {
            const char* name;
            EventId id;
        };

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
                           if (!function.IsNil() && function.Type() != LUA_TFUNCTION)
                               throw std::runtime_error("bad argument #3 to 'ListenEvent' (function expected)");
                           ListenEvent(static_cast<EventId>(id), std::move(source), Lua::Function(function), extra);
                       });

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

        Lua::SetGlobal(L, "WaitEvent", []() { return ForScripts(WaitEvent()); });
        Lua::SetGlobal(L, "PeekEvent", []() { return PeekEvent(); });
        Lua::SetGlobal(L, "FlushEvents", []() { FlushEvents(); });

        for (const auto& n : eventNames) Lua::SetGlobal(L, n.name, static_cast<int>(n.id));
    }
}

namespace Korvelund
{
    void RegisterEventsBindings(lua_State* L) { Event::BindClass(L); }
}
