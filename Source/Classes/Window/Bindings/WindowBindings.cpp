// "DisplayClass", "WindowClass", "HWND" and the window globals for scripts.
#include "Window/Bindings/WindowBindings.h"

#include <cstdint>

#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"
#include "Window/Bindings/WindowInputBindings.h"
#include "Window/Display.h"
#include "Window/GamePad.h"
#include "Window/Window.h"

namespace Korvelund
{
    namespace
    {
        // The rows cover three classes and the free functions, in the form name, arguments,
        // description and, for CreateWindow, the prefix of its constants. A bar in the argument
        // text separates alternative forms, which match the Lua::Overload lists below, and square
        // brackets mark what may be left out. Nothing ties a row to its registration, so both have
        // to be edited together.
        const Lua::ApiDoc docs[] = {
            {"DisplayClass.graphicsmodes", "",
             "The full-screen modes as iVec3s (width, height, refresh rate), wider than high, ascending."},
            {"DisplayClass.scale", "",
             "The display's scale (its DPI / 96), as last read."},
            {"DisplayClass.size", "",
             "The monitor's size in pixels, as last read."},
            {"DisplayClass.position", "",
             "The monitor's top-left corner on the desktop, as last read."},
            {"DisplayClass.GetPosition", "",
             "Reads the monitor's top-left corner on the desktop again and returns it."},
            {"DisplayClass.GetSize", "",
             "Reads the monitor's size in pixels again and returns it."},
            {"DisplayClass.ClientArea", "",
             "The work area (left, top, width, height): the monitor without panels and docks."},
            {"DisplayClass.GetScale", "",
             "Reads the desktop's DPI again (Xft.dpi; 96 when unset) and returns the scale, DPI / 96."},
            {"DisplayClass.GetMousePosition", "",
             "The pointer's position relative to the display's top-left corner."},
            {"GetDisplays", "",
             "The monitors now, primary first (an empty table without a display server); a monitor keeps its object across calls."},
            {"HWND.new", "",
             "An empty native-window handle."},
            {"WindowClass.text", "",
             "The title (read and write)."},
            {"WindowClass.ClientSize", "",
             "The size of the client area (inside the frame) in pixels."},
            {"WindowClass.display", "",
             "The display the window was opened on."},
            {"WindowClass.framebuffer", "",
             "The framebuffer made for the window (`CreateFramebuffer`) while it lives, or nil."},
            {"WindowClass.GetFramebuffer", "",
             "The framebuffer made for the window (`CreateFramebuffer`) while it lives, or nil."},
            {"WindowClass.FlushKeys", "",
             "Forgets the keys held and hit."},
            {"WindowClass.FlushMouse", "",
             "Forgets the mouse buttons held and hit and the summed motion."},
            {"WindowClass.SetHidden", "hide",
             "Hides or shows the window."},
            {"WindowClass.Closed", "",
             "Handles the waiting events, then answers whether a close was asked for since the last call (and forgets it)."},
            {"WindowClass.GetHandle", "",
             "The native window (an X window id) as an \"HWND\" value."},
            {"WindowClass.SetMinSize", "size | width, height",
             "The smallest outer size the user can give the window, in pixels."},
            {"WindowClass.GetParent", "",
             "The parent window; nil for a top-level window."},
            {"WindowClass.GetSize", "",
             "The outer size (frame included) in pixels."},
            {"WindowClass.GetPosition", "[screen]",
             "The outer position: relative to the parent's corner, or on the desktop when screen is true or there is no parent."},
            {"WindowClass.position", "",
             "The outer position, as `GetPosition()`."},
            {"WindowClass.size", "",
             "The outer size, as `GetSize()`."},
            {"WindowClass.Activate", "",
             "Brings the window to the front and gives it the keyboard focus."},
            {"WindowClass.Maximize", "",
             "Maximises the window (only with `WINDOW_RESIZABLE`)."},
            {"WindowClass.Minimize", "",
             "Minimises (iconifies) the window."},
            {"WindowClass.Restore", "",
             "Restores a minimised or maximised window."},
            {"WindowClass.Maximized", "",
             "Whether the window is maximised."},
            {"WindowClass.Minimized", "",
             "Whether the window is minimised."},
            {"WindowClass.SetShape", "x, y, width, height | position, size",
             "Moves and sizes the outer window (pixels); a new size is refused with an error while the window has a framebuffer and the engine is multithreaded."},
            {"WindowClass.SetText", "text",
             "Sets the title."},
            {"WindowClass.GetText", "",
             "The title."},
            {"WindowClass.parent", "",
             "The parent window, or nil."},
            {"CreateWindow", "title, x, y, width, height, display [, style] | title, x, y, width, height, parent [, style]",
             "A window on a display (from `GetDisplays`) or with a parent window (a child window with `WINDOW_CHILD`, else an owned one), style default `WINDOW_DEFAULT`; sizes are the outer size unless `WINDOW_CLIENTCOORDS`. Nil with an \"Error: \" line when there is no display or it cannot be made.", "WINDOW_"},
            {"ActiveWindow", "",
             "The engine window that has the keyboard focus; nil when none has."},
            {"Window", "object",
             "The object as a window, or nil when it is not one."},
            {"WindowClosed", "window",
             "The same as `window:Closed()`."},
            {"TransformCoord", "point, from, to | x, y, from, to",
             "A point carried from one window's client coordinates to another's; nil (or any value that is not a window) is the desktop."},
        };
        // Takes the table above, and so must be defined after it to be initialised after it.
        const Lua::ApiDocs registered{docs};
    }
    namespace
    {
        // A window's native handle for scripts.
        struct LuaWindowHandle
        {
            // Zero is what a script gets from `HWND.new`, since the default constructor leaves
            // this initialiser in force; GetHandle fills in the window's own value instead.
            std::uint64_t handle = 0;
        };

        // One row of a constants table: the global's name and the integer it gets. Being in an
        // unnamed namespace, it doesn't clash with the struct of the same name in the other
        // binding files.
        struct NamedValue
        {
            const char* name;
            int value;
        };

        // Window::BindClass turns these rows into globals. The values come from the C++ constants,
        // so the style a script passes to CreateWindow means the same on both sides.
        const NamedValue windowStyles[] = {
            {"WINDOW_TITLEBAR", WINDOW_TITLEBAR},       {"WINDOW_RESIZABLE", WINDOW_RESIZABLE},
            {"WINDOW_SPLASH", WINDOW_SPLASH},           {"WINDOW_HIDDEN", WINDOW_HIDDEN},
            {"WINDOW_ACCEPTFILES", WINDOW_ACCEPTFILES}, {"WINDOW_CENTER", WINDOW_CENTER},
            {"WINDOW_FULLSCREEN", WINDOW_FULLSCREEN},   {"WINDOW_CHILD", WINDOW_CHILD},
            {"WINDOW_TOOL", WINDOW_TOOL},               {"WINDOW_CLIENTCOORDS", WINDOW_CLIENTCOORDS},
            {"WINDOW_DEFAULT", WINDOW_DEFAULT},
        };

        // The shapes for the `kind` argument of SetCursor, which is bound in BindWindowInput; the
        // globals themselves are set at the end of Window::BindClass.
        const NamedValue cursors[] = {
            {"CURSOR_NONE", CURSOR_NONE},         {"CURSOR_DEFAULT", CURSOR_DEFAULT},   {"CURSOR_HAND", CURSOR_HAND},
            {"CURSOR_CROSS", CURSOR_CROSS},       {"CURSOR_IBEAM", CURSOR_IBEAM},       {"CURSOR_SIZENS", CURSOR_SIZENS},
            {"CURSOR_SIZEWE", CURSOR_SIZEWE},     {"CURSOR_SIZENESW", CURSOR_SIZENESW}, {"CURSOR_SIZENWSE", CURSOR_SIZENWSE},
            {"CURSOR_SIZEALL", CURSOR_SIZEALL},   {"CURSOR_DRAG", CURSOR_DRAG},         {"CURSOR_DRAGADD", CURSOR_DRAGADD},
            {"CURSOR_NO", CURSOR_NO},             {"CURSOR_CUSTOM", CURSOR_CUSTOM},
        };

        // Any engine object that is a window; anything else means the desktop.
        std::shared_ptr<Window> AsWindow(const Lua::Value& v)
        {
            // The type is tested before As is called, so nil, a number or a table gives null here
            // and not a failed conversion. `TransformCoord(p, window, nil)` thus goes from the
            // window's client area to the desktop.
            if (!v.Is<std::shared_ptr<Object>>()) return nullptr;
            // An engine object of another class, such as a display, passes the test above but
            // fails this cast, and so also ends up as null, the desktop.
            return std::dynamic_pointer_cast<Window>(v.As<std::shared_ptr<Object>>());
        }
    }

    // Registers the display class and the global that lists displays. No constructor is bound, so
    // scripts get their display objects from the engine, for example through GetDisplays.
    void Display::BindClass(lua_State* L)
    {
        auto t = Lua::Class<Display>(L, "DisplayClass", Lua::Bases<Object>());
        // ThisState is supplied by the binding and is not a script argument; debug needs the Lua
        // state to build the table it returns.
        t.Method("debug", [](const Display& d, Lua::ThisState ts) { return d.debug(ts); });
        // The read-only members hand out the stored fields as they are. They change when
        // GetDisplays refreshes the object or when one of the Get methods below recomputes its
        // field.
        t.ReadOnly("graphicsmodes", [](const Display& d) { return d.graphicsmodes; });
        t.ReadOnly("scale", [](const Display& d) { return d.scale; });
        t.ReadOnly("size", [](const Display& d) { return d.size; });
        t.ReadOnly("position", [](const Display& d) { return d.position; });
        // GetPosition, GetSize and GetScale write their result back to the field of the same
        // meaning, so they take a non-const display, and a later read of `position`, `size` or
        // `scale` sees the new value.
        t.Method("GetPosition", [](Display& d) { return d.GetPosition(); });
        t.Method("GetSize", [](Display& d) { return d.GetSize(); });
        // Computed from the stored work rectangle on each call, with no field that keeps the
        // result; hence the const display.
        t.Method("ClientArea", [](const Display& d) { return d.ClientArea(); });
        t.Method("GetScale", [](Display& d) { return d.GetScale(); });
        t.Method("GetMousePosition", [](Display& d) { return d.GetMousePosition(); });
        Lua::SetGlobal(L, "GetDisplays", []() { return GetDisplays(); });
    }

    // Registers the handle type, the window class with its input members, the window functions and
    // the style and cursor constants, all in the given state.
    void Window::BindClass(lua_State* L)
    {
        // A small value type of its own, so that a native handle reaches scripts as a distinct
        // type and not as a bare number.
        auto h = Lua::Class<LuaWindowHandle>(L, "HWND");
        h.Constructor<>();

        // Object is named as the base, which lets a window be passed where a script function takes
        // any engine object, as the `Window` global below does.
        auto t = Lua::Class<Window>(L, "WindowClass", Lua::Bases<Object>());
        // Reading takes the stored text and converts it to UTF-8. Writing goes through SetText and
        // not straight to the field, so an assignment in a script does the same as calling
        // `SetText`.
        t.Property(
            "text", [](const Window& w) { return std::string(w.text.ToUtf8String()); },
            [](Window& w, const std::string& s) { w.SetText(WString(s)); });
        t.Method("debug", [](const Window& w, Lua::ThisState ts) { return w.debug(ts); });
        t.Method("ClientSize", [](Window& w) { return w.ClientSize(); });
        t.ReadOnly("display", [](const Window& w) { return w.display; });
        // The framebuffer kind lives in a higher layer: scripts get it as its most-derived class.
        t.ReadOnly("framebuffer", [](const Window& w) { return std::dynamic_pointer_cast<Object>(w.GetFramebuffer()); });
        // Gives the same result as the property above. The cast keeps shared ownership, and a
        // window without a framebuffer gives a null pointer.
        t.Method("GetFramebuffer", [](const Window& w) { return std::dynamic_pointer_cast<Object>(w.GetFramebuffer()); });
        t.Method("FlushKeys", [](Window& w) { w.FlushKeys(); });
        t.Method("FlushMouse", [](Window& w) { w.FlushMouse(); });
        t.Method("SetHidden", [](Window& w, bool hide) { w.SetHidden(hide); });
        t.Method("Closed", [](Window& w) { return w.Closed(); });
        // The native id is wrapped in a new value on each call, so two calls give two separate
        // handle objects holding the same number.
        t.Method("GetHandle", [](const Window& w) { return LuaWindowHandle{w.GetHandle()}; });
        // The two forms differ in their arguments, one vector or two integers, and both end in the
        // same call: `SetMinSize(iVec2(320, 200))` and `SetMinSize(320, 200)` are equal.
        t.Method("SetMinSize", Lua::Overload([](Window& w, const iVec2& s) { w.SetMinSize(s.x, s.y); },
                                             [](Window& w, int width, int height) { w.SetMinSize(width, height); }));
        t.Method("GetParent", [](Window& w) { return w.GetParent(); });
        t.Method("GetSize", [](Window& w) { return w.GetSize(); });
        // Without an argument the position is the one relative to the parent, as if `false` had
        // been passed.
        t.Method("GetPosition", Lua::Overload([](Window& w) { return w.GetPosition(false); },
                                              [](Window& w, bool screen) { return w.GetPosition(screen); }));
        // These two properties run the getter on every read and so follow a window the user moves
        // or sizes. They can't be assigned to; SetShape is the way to change them.
        t.ReadOnly("position", [](Window& w) { return w.GetPosition(false); });
        t.ReadOnly("size", [](Window& w) { return w.GetSize(); });
        t.Method("Activate", [](Window& w) { w.Activate(); });
        t.Method("Maximize", [](Window& w) { w.Maximize(); });
        t.Method("Minimize", [](Window& w) { w.Minimize(); });
        t.Method("Restore", [](Window& w) { w.Restore(); });
        t.Method("Maximized", [](const Window& w) { return w.Maximized(); });
        t.Method("Minimized", [](const Window& w) { return w.Minimized(); });
        // Four integers or two vectors: `SetShape(10, 20, 640, 480)` places the window at (10, 20)
        // with a size of 640 by 480, as does passing those two pairs as vectors.
        t.Method("SetShape", Lua::Overload([](Window& w, int x, int y, int width, int height) { w.SetShape(x, y, width, height); },
                                           [](Window& w, const iVec2& p, const iVec2& s) { w.SetShape(p, s); }));
        t.Method("SetText", [](Window& w, const std::string& s) { w.SetText(WString(s)); });
        t.Method("GetText", [](Window& w) { return std::string(w.GetText().ToUtf8String()); });
        t.ReadOnly("parent", [](Window& w) { return w.GetParent(); });
        // Passes the class object by reference, so KeyDown, MouseHit, SetCursor and the rest are
        // added to this same "WindowClass" and not to a second one.
        BindWindowInput(L, t);

        // Four overloads, told apart by the sixth argument, a display or a parent window, and by
        // whether a style follows it. A new form must differ from these in its number or types of
        // arguments, or the choice becomes ambiguous.
        Lua::SetGlobal(
            L, "CreateWindow",
            Lua::Overload(
                [](const WString& title, int x, int y, int width, int height, std::shared_ptr<Display> display) {
                    // The script's form without a style states the default here. The shared
                    // pointer is the lambda's own copy, so it can be moved into the call.
                    return CreateWindow(title, x, y, width, height, std::move(display), WINDOW_DEFAULT);
                },
                [](const WString& title, int x, int y, int width, int height, std::shared_ptr<Display> display,
                   int style) { return CreateWindow(title, x, y, width, height, std::move(display), style); },
                [](const WString& title, int x, int y, int width, int height, std::shared_ptr<Window> parent) {
                    // The default style is the same as for a display, so a script that wants a
                    // child window has to pass its style explicitly.
                    return CreateWindow(title, x, y, width, height, std::move(parent), WINDOW_DEFAULT);
                },
                [](const WString& title, int x, int y, int width, int height, std::shared_ptr<Window> parent,
                   int style) { return CreateWindow(title, x, y, width, height, std::move(parent), style); }));
        Lua::SetGlobal(L, "ActiveWindow", []() { return ActiveWindow(); });
        // A checked downcast for scripts that hold some engine object: the same object comes back
        // as a window, sharing ownership, or null when it is of another class.
        Lua::SetGlobal(L, "Window", [](std::shared_ptr<Object> o) { return std::dynamic_pointer_cast<Window>(o); });
        // Calls the same method as `window:Closed()`, so the two forms share one answer: a close
        // request read through one of them is no longer there for the other.
        Lua::SetGlobal(L, "WindowClosed", [](Window& w) { return w.Closed(); });
        // The windows are taken as untyped values, because a typed window parameter could not
        // accept every value that AsWindow treats as the desktop.
        Lua::SetGlobal(L, "TransformCoord",
                       Lua::Overload(
                           [](const iVec2& p, Lua::Value a, Lua::Value b) { return TransformPoint(p, AsWindow(a), AsWindow(b)); },
                           [](Lua::Integer x, Lua::Integer y, Lua::Value a, Lua::Value b) {
                               // The coordinates arrive in Lua's integer type, which is wider than
                               // int, and are cast to the int that TransformPoint takes.
                               return TransformPoint(static_cast<int>(x), static_cast<int>(y), AsWindow(a), AsWindow(b));
                           }));
        // Both tables are copied into the state as integers, one global for each row, so neither
        // the names nor the tables are needed by the functions above.
        for (const auto& s : windowStyles) Lua::SetGlobal(L, s.name, s.value);
        for (const auto& c : cursors) Lua::SetGlobal(L, c.name, c.value);
    }

    // The module's single entry point. It works on whatever state it is given and doesn't touch
    // the main state itself.
    void RegisterWindowBindings(lua_State* L)
    {
        // Each BindClass also sets the globals that belong to its class, so leaving one out would
        // remove its functions and constants along with the class.
        Display::BindClass(L);
        Window::BindClass(L);
        GamePad::BindClass(L);
    }
}
