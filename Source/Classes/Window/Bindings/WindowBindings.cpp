// "DisplayClass", "WindowClass", "HWND" and the window globals for scripts.
#include "Window/Bindings/WindowBindings.h"

#include <cstdint>

#include "Scripting/Binding/Binding.h"
#include "Window/Display.h"
#include "Window/GamePad.h"
#include "Window/Window.h"

namespace Korvelund
{
    namespace
    {
        // A window's native handle for scripts.
        struct LuaWindowHandle
        {
            std::uint64_t handle = 0;
        };

        struct NamedValue
        {
            const char* name;
            int value;
        };

        const NamedValue windowStyles[] = {
            {"WINDOW_TITLEBAR", WINDOW_TITLEBAR},       {"WINDOW_RESIZABLE", WINDOW_RESIZABLE},
            {"WINDOW_SPLASH", WINDOW_SPLASH},           {"WINDOW_HIDDEN", WINDOW_HIDDEN},
            {"WINDOW_ACCEPTFILES", WINDOW_ACCEPTFILES}, {"WINDOW_CENTER", WINDOW_CENTER},
            {"WINDOW_FULLSCREEN", WINDOW_FULLSCREEN},   {"WINDOW_CHILD", WINDOW_CHILD},
            {"WINDOW_TOOL", WINDOW_TOOL},               {"WINDOW_CLIENTCOORDS", WINDOW_CLIENTCOORDS},
            {"WINDOW_DEFAULT", WINDOW_DEFAULT},
        };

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
            if (!v.Is<std::shared_ptr<Object>>()) return nullptr;
            return std::dynamic_pointer_cast<Window>(v.As<std::shared_ptr<Object>>());
        }
    }

    void Display::BindClass(lua_State* L)
    {
        auto t = Lua::Class<Display>(L, "DisplayClass", Lua::Bases<Object>());
        t.Method("debug", [](const Display& d, Lua::ThisState ts) { return d.debug(ts); });
        t.ReadOnly("graphicsmodes", [](const Display& d) { return d.graphicsmodes; });
        t.ReadOnly("scale", [](const Display& d) { return d.scale; });
        t.ReadOnly("size", [](const Display& d) { return d.size; });
        t.ReadOnly("position", [](const Display& d) { return d.position; });
        t.Method("GetPosition", [](Display& d) { return d.GetPosition(); });
        t.Method("GetSize", [](Display& d) { return d.GetSize(); });
        t.Method("ClientArea", [](const Display& d) { return d.ClientArea(); });
        t.Method("GetScale", [](Display& d) { return d.GetScale(); });
        t.Method("GetMousePosition", [](Display& d) { return d.GetMousePosition(); });
        Lua::SetGlobal(L, "GetDisplays", []() { return GetDisplays(); });
    }

    void Window::BindClass(lua_State* L)
    {
        auto h = Lua::Class<LuaWindowHandle>(L, "HWND");
        h.Constructor<>();

        auto t = Lua::Class<Window>(L, "WindowClass", Lua::Bases<Object>());
        t.Property(
            "text", [](const Window& w) { return std::string(w.text.ToUtf8String()); },
            [](Window& w, const std::string& s) { w.SetText(WString(s)); });
        t.Method("debug", [](const Window& w, Lua::ThisState ts) { return w.debug(ts); });
        t.Method("ClientSize", [](Window& w) { return w.ClientSize(); });
        t.ReadOnly("display", [](const Window& w) { return w.display; });
        t.Method("FlushKeys", [](Window& w) { w.FlushKeys(); });
        t.Method("FlushMouse", [](Window& w) { w.FlushMouse(); });
        t.Method("SetHidden", [](Window& w, bool hide) { w.SetHidden(hide); });
        t.Method("Closed", [](Window& w) { return w.Closed(); });
        t.Method("GetHandle", [](const Window& w) { return LuaWindowHandle{w.GetHandle()}; });
        t.Method("SetMinSize", Lua::Overload([](Window& w, const iVec2& s) { w.SetMinSize(s.x, s.y); },
                                             [](Window& w, int width, int height) { w.SetMinSize(width, height); }));
        t.Method("GetParent", [](Window& w) { return w.GetParent(); });
        t.Method("GetSize", [](Window& w) { return w.GetSize(); });
        t.Method("GetPosition", Lua::Overload([](Window& w) { return w.GetPosition(false); },
                                              [](Window& w, bool screen) { return w.GetPosition(screen); }));
        t.ReadOnly("position", [](Window& w) { return w.GetPosition(false); });
        t.ReadOnly("size", [](Window& w) { return w.GetSize(); });
        t.Method("Activate", [](Window& w) { w.Activate(); });
        t.Method("Maximize", [](Window& w) { w.Maximize(); });
        t.Method("Minimize", [](Window& w) { w.Minimize(); });
        t.Method("Restore", [](Window& w) { w.Restore(); });
        t.Method("Maximized", [](const Window& w) { return w.Maximized(); });
        t.Method("Minimized", [](const Window& w) { return w.Minimized(); });
        t.Method("SetShape", Lua::Overload([](Window& w, int x, int y, int width, int height) { w.SetShape(x, y, width, height); },
                                           [](Window& w, const iVec2& p, const iVec2& s) { w.SetShape(p, s); }));
        t.Method("SetText", [](Window& w, const std::string& s) { w.SetText(WString(s)); });
        t.Method("GetText", [](Window& w) { return std::string(w.GetText().ToUtf8String()); });
        t.ReadOnly("parent", [](Window& w) { return w.GetParent(); });

        Lua::SetGlobal(
            L, "CreateWindow",
            Lua::Overload(
                [](const WString& title, int x, int y, int width, int height, std::shared_ptr<Display> display) {
                    return CreateWindow(title, x, y, width, height, std::move(display), WINDOW_DEFAULT);
                },
                [](const WString& title, int x, int y, int width, int height, std::shared_ptr<Display> display,
                   int style) { return CreateWindow(title, x, y, width, height, std::move(display), style); },
                [](const WString& title, int x, int y, int width, int height, std::shared_ptr<Window> parent) {
                    return CreateWindow(title, x, y, width, height, std::move(parent), WINDOW_DEFAULT);
                },
                [](const WString& title, int x, int y, int width, int height, std::shared_ptr<Window> parent,
                   int style) { return CreateWindow(title, x, y, width, height, std::move(parent), style); }));
        Lua::SetGlobal(L, "ActiveWindow", []() { return ActiveWindow(); });
        Lua::SetGlobal(L, "Window", [](std::shared_ptr<Object> o) { return std::dynamic_pointer_cast<Window>(o); });
        Lua::SetGlobal(L, "WindowClosed", [](Window& w) { return w.Closed(); });
        Lua::SetGlobal(L, "TransformCoord",
                       Lua::Overload(
                           [](const iVec2& p, Lua::Value a, Lua::Value b) { return TransformPoint(p, AsWindow(a), AsWindow(b)); },
                           [](Lua::Integer x, Lua::Integer y, Lua::Value a, Lua::Value b) {
                               return TransformPoint(static_cast<int>(x), static_cast<int>(y), AsWindow(a), AsWindow(b));
                           }));
        for (const auto& s : windowStyles) Lua::SetGlobal(L, s.name, s.value);
        for (const auto& c : cursors) Lua::SetGlobal(L, c.name, c.value);
    }

    void RegisterWindowBindings(lua_State* L)
    {
        Display::BindClass(L);
        Window::BindClass(L);
        GamePad::BindClass(L);
    }
}
