// The state of the window module: the display list, every window by native handle, the
// focus and activation records and the engine's hidden window. Made on first use; it
// installs the window procedure as the receiver of the display server's events. Event
// thread only.
#pragma once
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "Platform/NativeWindow.h"

namespace Korvelund
{
    class Display;
    class Object;
    class Window;
}

namespace Korvelund::Core
{
    class WindowSystem
    {
    public:
        WindowSystem();
        static WindowSystem& Get();
        static const std::shared_ptr<WindowSystem>& Shared();

        // The live window of a native handle, or null.
        std::shared_ptr<Window> Find(Platform::NativeWindow handle) const;
        // Enters a new window in the lists (expired entries are dropped on the way).
        void AddWindow(const std::shared_ptr<Window>& window);
        void AddHandle(Platform::NativeWindow handle, const std::shared_ptr<Window>& window);
        // The live windows, in creation order.
        std::vector<std::shared_ptr<Window>> Windows() const;

        // The list of the last GetDisplays, primary first.
        std::vector<std::shared_ptr<Display>> displays;
        // Every window made, weakly, in creation order.
        std::list<std::weak_ptr<Window>> windows;
        std::map<Platform::NativeWindow, std::weak_ptr<Window>> windowsbyhandle;
        // Find's last answer.
        mutable Platform::NativeWindow lasthandle = 0;
        mutable std::weak_ptr<Window> lastfound;
        // The window activated last, and the one that had the keyboard focus last.
        std::weak_ptr<Window> activewindow;
        std::weak_ptr<Window> focusedwindow;
        // The window that has the keyboard focus now (none while another client has it):
        // raw mouse motion goes to it.
        std::weak_ptr<Window> inputwindow;
        // The object a drag of the GUI carries, while one is in progress: windows then show
        // their cursor of slot 1.
        std::weak_ptr<Object> dragobject;
        // The hidden window of the engine (GetEngineWindow).
        std::shared_ptr<Window> enginewindow;
        // The frame the window manager last gave a window, by the frame's part of the style
        // (FrameKey): a new window of that style takes it at once, and its own answer, when it
        // comes, replaces it.
        std::map<int, Platform::NativeFrame> frames;
        static int FrameKey(const Platform::NativeWindowStyle& style)
        {
            return int(style.decorated) | int(style.resizable) << 1 | int(style.fullscreen) << 2 | int(style.above) << 3 |
                   int(style.type) << 4;
        }
        // The desktop DPI the windows were last told about; 0 until first read.
        int dpi = 0;
        // The display server went away: no window can be made any more.
        bool connectionlost = false;
    };
}
