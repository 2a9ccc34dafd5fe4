// "EventClass", the EVENT_ constants and the queue functions for scripts.
#include "Events/Bindings/EventsBindings.h"
#include "Events/Event.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // Each row holds a name, a signature and a description; the signature stays empty for
        // fields and constants, and square brackets in it mark arguments that may be left out.
        // These rows are text only: what a script can really call or read comes from BindClass and
        // eventNames below. Nothing compares the two, so a new constant needs a row here and one
        // in eventNames, and a changed argument or default in a lambda needs its sentence here
        // changed by hand. The build succeeds either way.
        const Lua::ApiDoc docs[] = {
            {"EventClass.new", "",
             "An empty event (id `EVENT_NONE`, no source, all fields zero or empty)."},
            {"EventClass.id", "",
             "What kind of event it is (an `EVENT_` id; read and write)."},
            {"EventClass.source", "",
             "The object the event is about: a window, widget, timer, watcher ... (may be nil)."},
            {"EventClass.data", "",
             "An integer whose meaning depends on the id (key code, button, count, item index ...)."},
            {"EventClass.position", "",
             "A position (iVec2) whose meaning depends on the id, mostly the pointer in the window's client area in pixels."},
            {"EventClass.size", "",
             "A size (iVec2) whose meaning depends on the id (a window's new client size ...)."},
            {"EventClass.extra", "",
             "A further object whose meaning depends on the id (the item a tree view acted on, a copied buffer ...)."},
            {"EventClass.text", "",
             "A text whose meaning depends on the id (a path, a printed line, an error message ...)."},
            {"Event", "id, source [, data [, position [, size [, extra [, text]]]]]",
             "A new event record (not emitted) with those fields; the ones left out are zero or empty."},
            {"ListenEvent", "id, source, function [, extra]",
             "Calls the function (event, extra) for each event of that id (`EVENT_NONE`: every id) from that source (nil: any source) before the event is queued; a listener that returns false consumes the event. Listeners run newest first; nil as function removes the listener. A value that is not a function raises \"bad argument #3 to 'ListenEvent' (function expected)\"."},
            {"EmitEvent", "event | id, source [, data [, position [, size [, extra [, text]]]]]",
             "Offers an event to its listeners, then queues it for `WaitEvent` unless a listener consumed it (the queue keeps the newest 1000). False when it was consumed."},
            {"WaitEvent", "",
             "Takes the oldest queued event, waiting (and pumping windows, timers and file watches) until one comes."},
            {"PeekEvent", "",
             "True when an event is queued (it stays queued)."},
            {"FlushEvents", "",
             "Drops every queued event and the display server's pending input (windows keep their state; nothing is emitted)."},
            {"EVENT_NONE", "",
             "0: no event; as a listener's id, every event."},
            {"EVENT_WINDOWCLOSE", "",
             "The user asked to close a window (its close button): source the window, which stays open until the script hides or drops it."},
            {"EVENT_WINDOWPAINT", "",
             "A window's content must be drawn again: source the window, position and size the area in client pixels."},
            {"EVENT_WINDOWSIZE", "",
             "A window's client area changed size: source the window, size the new client size in pixels (position its position)."},
            {"EVENT_QUIT", "",
             "The application is asked to end (no source)."},
            {"EVENT_MOUSEMOVE", "",
             "The pointer moved over a window or widget: source the window (or widget), position the pointer in its client area in pixels."},
            {"EVENT_MOUSEUP", "",
             "A mouse button was released: source the window (or widget), data the button (`MOUSE_LEFT` 1, `MOUSE_RIGHT` 2, `MOUSE_MIDDLE` 4, the extra buttons 5 and 6), position the pointer."},
            {"EVENT_MOUSEDOWN", "",
             "A mouse button was pressed: source the window (or widget), data the button (as `EVENT_MOUSEUP`), position the pointer."},
            {"EVENT_KEYUP", "",
             "A key was released: source the window (or widget), data the key code (a `KEY_` constant)."},
            {"EVENT_KEYDOWN", "",
             "A key was pressed: source the window (or widget), data the key code (a `KEY_` constant); held keys repeat as `EVENT_KEYREPEAT`."},
            {"EVENT_WINDOWMOVE", "",
             "A window moved: source the window, position its new place on the screen in pixels."},
            {"EVENT_MOUSEWHEEL", "",
             "The wheel turned by whole notches: source the window (or widget), data the notches (negative away from the user), position the pointer."},
            {"EVENT_KEYCHAR", "",
             "A character was typed: source the window (or widget), data the character's code (32 and above, and 3, 8, 22, 24, 26 for Ctrl+C, backspace, Ctrl+V, Ctrl+X, Ctrl+Z; tab, enter and escape never arrive as characters)."},
            {"EVENT_TIMERTICK", "",
             "A timer's interval passed: source the timer, data the tick count (1, 2, 3 ...)."},
            {"EVENT_DOUBLECLICK", "",
             "A second click of the same button at the same place within the double-click time: source the window (or widget), data the button, position the pointer."},
            {"EVENT_TRIPLECLICK", "",
             "A third click following a double click: source the window (or widget), data the button, position the pointer."},
            {"EVENT_MOUSELEAVE", "",
             "The pointer left a window or widget: source it, position where it left."},
            {"EVENT_MOUSEENTER", "",
             "The pointer entered a widget: source the widget, position the pointer."},
            {"EVENT_WIDGETDESELECT", "",
             "An item of a list box, combo box or tree view was deselected: source the widget, data the item's index from 1 (a tree view gives the node as extra)."},
            {"EVENT_WIDGETOPEN", "",
             "A tree-view node was expanded: source the tree view, extra the node."},
            {"EVENT_WIDGETCLOSE", "",
             "A tree-view node was collapsed: source the tree view, extra the node."},
            {"EVENT_WIDGETACTION", "",
             "A widget was used: source the widget; data what it means for its kind (a toggle's new state, a slider's value, the chosen item, 0 for a push button or menu item), text a text field's text, extra the node a tree view activated."},
            {"EVENT_WIDGETSELECT", "",
             "An item of a list box, combo box, tabber or tree view was selected: source the widget, data the item's index from 1 (a tree view gives the node as extra)."},
            {"EVENT_WIDGETMENU", "",
             "A context menu was asked for on a widget (right click): source the widget, data the item under the pointer when the kind has items, position the pointer."},
            {"EVENT_FILEDROP", "",
             "Files were dropped on a window that accepts them (`WINDOW_ACCEPTFILES`): one event per file, source the window, position the drop point, text the file's full path."},
            {"EVENT_MOUSEWHEELFINE", "",
             "The wheel moved in hundredths of a notch (high-resolution wheels): source the window, data the movement in hundredths, position the pointer."},
            {"EVENT_ERROR", "",
             "A runtime error was raised (`RuntimeError`): text the message; a listener that consumes it (returns false) ends the process with status 1."},
            {"EVENT_EXIT", "",
             "The end of the process (kept for scripts; the engine emits none)."},
            {"EVENT_COPYDATA", "",
             "Another program sent data: data the sender's number, extra a buffer with the bytes."},
            {"EVENT_WINDOWSELECT", "",
             "A window got the keyboard focus: source the window."},
            {"EVENT_WINDOWDESELECT", "",
             "A window lost the keyboard focus: source the window (keys and buttons held in it are reported released first)."},
            {"EVENT_KEYREPEAT", "",
             "A held key repeats: source the window (or widget), data the key code."},
            {"EVENT_WINDOWSIZEMOVEBEGIN", "",
             "The user began moving or resizing a window with its frame: source the window."},
            {"EVENT_WINDOWSIZEMOVEEND", "",
             "The user ended moving or resizing a window: source the window."},
            {"EVENT_WIDGETDROP", "",
             "A dragged tree-view node was dropped: source the dragged node, extra the node it was dropped on (or the widget), data the index among the target's kids, position the drop point."},
            {"EVENT_WINDOWDPICHANGED", "",
             "A window's display scale changed: source the window, data the new scale in per cent (150 for 1.5), position and size the suggested new rectangle."},
            {"EVENT_FILECREATE", "",
             "A file or folder appeared under a watched folder: source the watcher, text the full path."},
            {"EVENT_FILEDELETE", "",
             "A file or folder under a watched folder was removed: source the watcher, text the full path."},
            {"EVENT_FILERENAME", "",
             "A file or folder under a watched folder was renamed: source the watcher, text the new full path followed by the old one, data the length of the new one."},
            {"EVENT_FILECHANGE", "",
             "A watched file's content changed: source the watcher, text the full path."},
            {"EVENT_PRINT", "",
             "A line was printed (`Print`): text the line."},
            {"EVENT_STARTRENDERER", "",
             "The rendering thread started (or failed to): data 1 when it runs, 0 when it failed."},
            {"EVENT_WIDGETTIP", "",
             "A widget's tooltip event (nothing in the toolkit emits it; scripts may)."},
            {"EVENT_DEBUGPAUSE", "",
             "The script debugger paused the script (no debugger link exists here, so it is never emitted by the engine)."},
            {"EVENT_DEBUGRESUME", "",
             "The script debugger resumed the script (never emitted by the engine here)."},
        };
        // A namespace-scope object used for what its constructor does with the table: it runs
        // during static initialization, with no Lua state involved. It has to stand after docs,
        // because objects of one source file are initialized in the order they are written. The
        // table has static storage, so its rows stay valid until the process ends.
        const Lua::ApiDocs registered{docs};
    }
    namespace
    {
        // One script constant: the global's name beside the value it gets. C++ has no way to list
        // an enum's names at run time, so the pairs are spelled out.
        struct NamedEvent
        {
            // Points to a string literal, which lives as long as the process, so nothing has to
            // own or free it.
            const char* name;
            // Kept as the enum type, so a row takes an EventId and not a bare number; the
            // conversion to int happens when the constant is published.
            EventId id;
        };

        // The loop at the end of BindClass turns each row into a global. The array takes its
        // length from the rows and the loop walks all of it, so a row can be added anywhere
        // without a count to adjust. The name and the enumerator are written separately, so both
        // must be changed together. An enumerator without a row is an undefined global in Lua: it
        // reads as nil, and a test such as e.id == EVENT_X is then quietly false instead of
        // raising an error.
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
            {"EVENT_FILERENAME", EVENT_FILERENAME},
            {"EVENT_FILECHANGE", EVENT_FILECHANGE},
            {"EVENT_PRINT", EVENT_PRINT},
            {"EVENT_STARTRENDERER", EVENT_STARTRENDERER},
            {"EVENT_WIDGETTIP", EVENT_WIDGETTIP},
            {"EVENT_DEBUGPAUSE", EVENT_DEBUGPAUSE},
            {"EVENT_DEBUGRESUME", EVENT_DEBUGRESUME},
        };
    }

    // Fills one Lua state in three steps: the class with its fields, the global functions, then
    // the constants. Everything goes into the state passed in, so a second state needs its own
    // call. The lambdas capture nothing and keep no state here; listeners and the queue belong to
    // the C++ functions they call.
    void Event::BindClass(lua_State* L)
    {
        // The class goes by "EventClass" because the global "Event" is taken below by the function
        // that builds a filled record; under one shared name the later registration would replace
        // the earlier.
        auto c = Lua::Class<Event>(L, "EventClass");
        // Takes no arguments, so a script that starts from an empty record sets the fields one at
        // a time through the properties below.
        c.Constructor<>();
        // The enum crosses to Lua as a plain integer in both directions, which makes it comparable
        // with the EVENT_ globals, also published as int. The setter casts without a range check,
        // so a number that has no EVENT_ name is taken as it comes.
        c.Property(
            "id", [](const Event& e) { return static_cast<int>(e.id); },
            [](Event& e, int id) { e.id = static_cast<EventId>(id); });
        // Bound by member pointer, as are the next four fields: their C++ types are handed to the
        // binding as they are, while id and text need a conversion on each access.
        c.Property("source", &Event::source);
        c.Property("data", &Event::data);
        c.Property("position", &Event::position);
        c.Property("size", &Event::size);
        c.Property("extra", &Event::extra);
        // Lua strings are bytes and the field is a WString, so reading converts to UTF-8 and
        // writing builds a new WString. The getter returns a std::string of its own, which does
        // not depend on the temporary result of ToUtf8String. Each read converts again, so a
        // script that uses a long text repeatedly does better to keep it in a local.
        c.Property(
            "text", [](const Event& e) { return std::string(e.text.ToUtf8String()); },
            [](Event& e, const std::string& s) { e.text = WString(s); });
        c.Method("debug", &Event::debug);

        // Builds a record and hands it back by value; no listener runs and nothing is queued until
        // the script passes it to EmitEvent. The arguments go by position, so to give a later one
        // the script writes nil for those it skips: Event(id, source, nil, nil, size) leaves data
        // at 0 and position at its default.
        Lua::SetGlobal(L, "Event",
                       [](int id, std::shared_ptr<Object> source, std::optional<int> data, std::optional<iVec2> position,
                          std::optional<iVec2> size, std::shared_ptr<Object> extra, std::optional<std::string> text) {
                           // The two object pointers arrive by value and are moved on, so no extra
                           // reference is counted. The text is tested before it is dereferenced,
                           // since reading an empty optional is undefined behaviour. For
                           // Event(EVENT_TIMERTICK, timer, 3) the record holds data 3, default
                           // position and size, a null extra and an empty text.
                           return Event(static_cast<EventId>(id), std::move(source), data.value_or(0),
                                        position.value_or(iVec2()), size.value_or(iVec2()), std::move(extra),
                                        text ? WString(*text) : WString());
                       });

        // The function arrives as a raw Lua::Value so that nil, a function and anything else can
        // be told apart here, and a wrong type gets exactly the message the documentation row
        // promises.
        Lua::SetGlobal(L, "ListenEvent",
                       [](int id, std::shared_ptr<Object> source, Lua::Value function, Lua::Value extra) {
                           // Nil has to pass, because it is the request to remove a listener.
                           // Anything else must be a real Lua function: with 5 as the third
                           // argument the type is a number and the call throws, and a table with a
                           // __call metamethod is refused too, since its type is still table. The
                           // check comes before the registration, so a refused call leaves the
                           // listeners as they were.
                           if (!function.IsNil() && function.Type() != LUA_TFUNCTION)
                               throw std::runtime_error("bad argument #3 to 'ListenEvent' (function expected)");
                           // Inside the lambda the name means the C++ function, not the script
                           // global being defined. Nil reaches it as a Lua::Function built from a
                           // nil value.
                           ListenEvent(static_cast<EventId>(id), std::move(source), Lua::Function(function), extra);
                       });

        // One script name with two forms, told apart by the arguments: a finished record, or an id
        // followed by separate fields. Both return the result of the C++ call, which is how the
        // script learns whether a listener consumed the event.
        Lua::SetGlobal(L, "EmitEvent",
                       Lua::Overload([](const Event& e) { return EmitEvent(e, true); },
                                     [](int id, std::shared_ptr<Object> source, std::optional<int> data,
                                        std::optional<iVec2> position, std::optional<iVec2> size,
                                        std::shared_ptr<Object> extra, std::optional<std::string> text) {
                                         // This form of the C++ function takes four integers
                                         // instead of two vectors, so the defaults are filled in
                                         // first and the parts are then passed singly.
                                         const iVec2 p = position.value_or(iVec2()), s = size.value_or(iVec2());
                                         // EmitEvent(EVENT_MOUSEDOWN, window, 1, p) with p at (10,
                                         // 20) passes data 1, then 10, 20 for the position, the
                                         // default size, a null extra and an empty text. The order
                                         // x, y, width, height matters: all four are integers, so
                                         // the compiler would not notice a swap.
                                         return EmitEvent(static_cast<EventId>(id), std::move(source), data.value_or(0),
                                                          p.x, p.y, s.x, s.y, std::move(extra),
                                                          text ? WString(*text) : WString());
                                     }));

        // Waits while the queue is empty, so a script that must not stall asks PeekEvent first.
        // The event goes through ForScripts on its way to Lua; C++ code that calls WaitEvent
        // itself gets it without that step.
        Lua::SetGlobal(L, "WaitEvent", []() { return ForScripts(WaitEvent()); });
        // Leaves the event in the queue, so a loop of the form "while PeekEvent() do local e =
        // WaitEvent() end" empties the queue without blocking at its end.
        Lua::SetGlobal(L, "PeekEvent", []() { return PeekEvent(); });
        // Gives the script no result. Listeners are called before an event is queued, so flushing
        // does not undo what they have already done.
        Lua::SetGlobal(L, "FlushEvents", []() { FlushEvents(); });

        // Published as int, the same type the id property returns, so comparing e.id with a
        // constant in a script compares two numbers.
        for (const auto& n : eventNames) Lua::SetGlobal(L, n.name, static_cast<int>(n.id));
    }
}

namespace Korvelund
{
    // Must run on a state before any script there uses these names; until then they are undefined
    // globals and read as nil.
    void RegisterEventsBindings(lua_State* L) { Event::BindClass(L); }
}
