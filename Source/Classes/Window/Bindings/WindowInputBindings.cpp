/*
 * Adds the keyboard and mouse members to the window's script class and publishes matching global
 * functions and the key and button constants. Window::BindClass calls BindWindowInput with the
 * class object it is building, so these members join the ones registered there. The members are
 * thin lambdas that forward to Window methods, with overloads filling in arguments a script leaves
 * out. Key constants come from a table for the scattered codes and from loops for the letters,
 * digits, numeric pad and function keys, whose codes run in sequence.
 */
#include "Window/Bindings/WindowInputBindings.h"
#include "Scripting/Binding/ApiDocs.h"

#include "Window/Window.h"

namespace Korvelund
{
    namespace
    {
        // The fourth string is the prefix of the constants that the key, button or cursor argument
        // takes. The last four rows describe the global forms, which need a row of their own
        // because they are registered separately from the methods.
        const Lua::ApiDoc docs[] = {
            {"WindowClass.KeyDown", "key",
             "Whether the key is held now (waiting events are handled first).", "KEY_"},
            {"WindowClass.KeyHit", "key",
             "Whether the key was pressed since the last `KeyHit` of it (reading clears it).", "KEY_"},
            {"WindowClass.MouseDown", "button",
             "Whether the mouse button is held now.", "MOUSE_"},
            {"WindowClass.MouseHit", "button",
             "Whether the mouse button was pressed since the last `MouseHit` of it (reading clears it).", "MOUSE_"},
            {"WindowClass.GetMouseAxis", "[divisor]",
             "The summed raw pointer motion (x, y) divided by the divisor (default 1000, 0 counts as 1) and the wheel (z)."},
            {"WindowClass.GetMousePosition", "",
             "The pointer in client coordinates (x, y, pixels) and the wheel's whole notches (z)."},
            {"WindowClass.SetMousePosition", "x, y | position",
             "Moves the pointer to that point of the client area (pixels)."},
            {"WindowClass.HideMouse", "",
             "Hides the pointer while it is over the window."},
            {"WindowClass.ShowMouse", "",
             "Shows the pointer again, then clears the mouse and key state."},
            {"WindowClass.SetCursor", "kind [, slot]",
             "The pointer's shape over the window: slot 0 (default) normally, slot 1 while a drag is in progress.", "CURSOR_"},
            {"KeyDown", "window, key",
             "The same as `window:KeyDown(key)`."},
            {"KeyHit", "window, key",
             "The same as `window:KeyHit(key)`."},
            {"MouseDown", "window, button",
             "The same as `window:MouseDown(button)`."},
            {"MouseHit", "window, button",
             "The same as `window:MouseHit(button)`."},
        };
        // Has to follow docs, from which it is initialised.
        const Lua::ApiDocs registered{docs};
    }
    namespace
    {
        struct NamedValue
        {
            const char* name;
            int value;
        };

        // The key codes: the Windows virtual-key numbers.
        const NamedValue keys[] = {
            {"KEY_BACKSPACE", 8},    {"KEY_TAB", 9},           {"KEY_CLEAR", 12},        {"KEY_ENTER", 13},
            {"KEY_SHIFT", 16},       {"KEY_CONTROL", 17},      {"KEY_ALT", 18},          {"KEY_PAUSE", 19},
            {"KEY_CAPSLOCK", 20},    {"KEY_ESCAPE", 27},       {"KEY_SPACE", 32},        {"KEY_PAGEUP", 33},
            {"KEY_PAGEDOWN", 34},    {"KEY_END", 35},          {"KEY_HOME", 36},         {"KEY_LEFT", 37},
            {"KEY_UP", 38},          {"KEY_RIGHT", 39},        {"KEY_DOWN", 40},         {"KEY_SELECT", 41},
            {"KEY_PRINT", 42},       {"KEY_EXECUTE", 43},      {"KEY_PRINTSCREEN", 44},  {"KEY_INSERT", 45},
            {"KEY_DELETE", 46},      {"KEY_HELP", 47},         {"KEY_LWIN", 91},         {"KEY_RWIN", 92},
            {"KEY_APPS", 93},        {"KEY_SLEEP", 95},        {"KEY_MULTIPLY", 106},    {"KEY_ADD", 107},
            {"KEY_SEPARATOR", 108},  {"KEY_SUBTRACT", 109},    {"KEY_DECIMAL", 110},     {"KEY_DIVIDE", 111},
            {"KEY_NUMLOCK", 144},    {"KEY_SCROLLLOCK", 145},  {"KEY_LSHIFT", 160},      {"KEY_RSHIFT", 161},
            {"KEY_LCONTROL", 162},   {"KEY_RCONTROL", 163},    {"KEY_LALT", 164},        {"KEY_RALT", 165},
            {"KEY_SEMICOLON", 186},  {"KEY_EQUALS", 187},      {"KEY_COMMA", 188},       {"KEY_MINUS", 189},
            {"KEY_PERIOD", 190},     {"KEY_SLASH", 191},       {"KEY_TILDE", 192},       {"KEY_OPENBRACKET", 219},
            {"KEY_BACKSLASH", 220},  {"KEY_CLOSEBRACKET", 221}, {"KEY_QUOTES", 222},
        };

        // Only these three buttons get names. Unlike the key codes, their values come from the
        // engine's own constants.
        const NamedValue buttons[] = {
            {"MOUSE_LEFT", MOUSE_LEFT},
            {"MOUSE_RIGHT", MOUSE_RIGHT},
            {"MOUSE_MIDDLE", MOUSE_MIDDLE},
        };
    }

    // Expects the window class to be open for registration already; it adds members through t,
    // while the global functions and constants go straight into L.
    void BindWindowInput(lua_State* L, Lua::Class<Window>& t)
    {
        t.Method("KeyDown", [](Window& w, int key) { return w.KeyDown(key); });
        t.Method("KeyHit", [](Window& w, int key) { return w.KeyHit(key); });
        t.Method("MouseDown", [](Window& w, int button) { return w.MouseDown(button); });
        t.Method("MouseHit", [](Window& w, int button) { return w.MouseHit(button); });
        // Without a divisor the sums come in thousandths.
        t.Method("GetMouseAxis", Lua::Overload([](Window& w) { return w.GetMouseAxis(1000); },
                                               [](Window& w, int divisor) { return w.GetMouseAxis(divisor); }));
        t.Method("GetMousePosition", [](Window& w) { return w.GetMousePosition(); });
        // Takes two integers or one vector; both set the same point, so `SetMousePosition(5, 6)`
        // equals passing a vector of 5 and 6.
        t.Method("SetMousePosition", Lua::Overload([](Window& w, int x, int y) { w.SetMousePosition(x, y); },
                                                   [](Window& w, const iVec2& p) { w.SetMousePosition(p); }));
        t.Method("HideMouse", [](Window& w) { w.HideMouse(); });
        t.Method("ShowMouse", [](Window& w) { w.ShowMouse(); });
        // A call without a slot sets slot 0, so the shape in slot 1 changes only when a script
        // names that slot.
        t.Method("SetCursor", Lua::Overload([](Window& w, int kind) { w.SetCursor(kind, 0); },
                                            [](Window& w, int kind, int slot) { w.SetCursor(kind, slot); }));

        // The global forms take the window first.
        Lua::SetGlobal(L, "KeyDown", [](Window& w, int key) { return w.KeyDown(key); });
        // Uses the same Window method as `window:KeyHit(key)`, so both forms read one hit state: a
        // press taken through one is not reported again through the other.
        Lua::SetGlobal(L, "KeyHit", [](Window& w, int key) { return w.KeyHit(key); });
        Lua::SetGlobal(L, "MouseDown", [](Window& w, int button) { return w.MouseDown(button); });
        Lua::SetGlobal(L, "MouseHit", [](Window& w, int button) { return w.MouseHit(button); });

        for (const auto& k : keys) Lua::SetGlobal(L, k.name, k.value);
        // Letters use their character codes, from KEY_A = 65 to KEY_Z = 90. The cast makes the
        // value an integer, since a char could be bound as another type. The temporary string
        // lives until the call ends, which keeps its c_str() valid.
        for (char c = 'A'; c <= 'Z'; ++c) Lua::SetGlobal(L, (std::string("KEY_") + c).c_str(), static_cast<int>(c));
        for (int d = 0; d <= 9; ++d)
        {
            // The digit's character code, not its value: KEY_0 is 48 and KEY_9 is 57.
            Lua::SetGlobal(L, ("KEY_" + std::to_string(d)).c_str(), '0' + d);
            // KEY_NUMPAD0 is 96 and KEY_NUMPAD9 is 105, just below KEY_MULTIPLY at 106 in the
            // table.
            Lua::SetGlobal(L, ("KEY_NUMPAD" + std::to_string(d)).c_str(), 96 + d);
        }
        // Counts from 1, so KEY_F1 is 112 and KEY_F24 is 135, which stays clear of KEY_NUMLOCK at
        // 144.
        for (int f = 1; f <= 24; ++f) Lua::SetGlobal(L, ("KEY_F" + std::to_string(f)).c_str(), 111 + f);
        for (const auto& b : buttons) Lua::SetGlobal(L, b.name, b.value);
    }
}
