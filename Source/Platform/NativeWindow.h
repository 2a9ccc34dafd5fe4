// Windows on the display server. A native window is the client area; the frame a window
// manager draws around a top-level window is reported as its frame extents. Event thread
// only. With no display, creation fails and every other call does nothing; calls on a
// window that no longer exists are harmless.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Korvelund::Platform
{
    // 0 is no window; as a parent or a point's frame of reference it means the desktop.
    using NativeWindow = std::uint64_t;

    // The server's events, translated. The input kinds join this list (under names that
    // are not Xlib's macros: no Expose, KeyPress ...).
    enum class NativeEventType
    {
        Damage,           // x, y, width, height: a damaged rectangle; count: how many more follow
        Configure,        // the window moved or changed size (width, height: the new client size)
        Map,              // the window became visible
        Unmap,            // the window was hidden or minimised
        FocusGained,      // the window became the keyboard focus
        FocusLost,        // the window stopped being the keyboard focus
        CloseRequest,     // the user asked to close the window (window manager's close)
        StateChange,      // minimised, maximised or full-screen state may have changed
        FrameChange,      // the window manager's frame extents changed
        Destroy,          // the window no longer exists
        SettingsChange,   // the desktop's settings (its DPI among them) changed; window is 0
        ConnectionLost,   // the display server went away; window is 0, nothing follows
        KeyDown,          // code: the key code (a press, also an auto-repeated one)
        KeyUp,            // code: the key code
        Character,        // code: the character typed (control codes included)
        ButtonDown,       // code: the button code; x, y: client position
        ButtonUp,         // code: the button code; x, y: client position
        DoubleClick,      // a press that makes a double click; as ButtonDown
        PointerMotion,    // x, y: client position (also when the pointer enters)
        PointerLeave,     // x, y: client position where it left
        Wheel,            // amount: wheel units (120 a notch, positive away from the user); x, y: client position
        RawMotion,        // amount, amounty: relative device motion; window 0 (the focused window takes it)
        FileDrop,         // files: the dropped paths; x, y: the drop point in client coordinates
    };

    struct NativeEvent
    {
        NativeEventType type = NativeEventType::Damage;
        NativeWindow window = 0;
        int x = 0, y = 0, width = 0, height = 0;
        int count = 0;
        // Set while FlushEvents drops the pending events: keep the state, emit nothing.
        bool discarded = false;
        int code = 0;
        double amount = 0, amounty = 0;
        std::vector<std::string> files;
    };

    using NativeEventHandler = void (*)(const NativeEvent& event);
    // The one receiver of every translated event; null drops them.
    void SetNativeEventHandler(NativeEventHandler handler);

    // Handles every event the server has sent, with the discarded flag set.
    void DiscardNativeEvents();
    // Handles the server's events as they come until done answers true (checked after each
    // batch) or timeoutms passed; true when done.
    bool WaitNativeEvents(const std::function<bool()>& done, int timeoutms);
    // Sends every buffered request and waits until the server has handled them.
    void SyncNativeWindows();
    // While held, the window calls below leave their requests buffered; the last release sends
    // what they left (one write for a window's whole set-up).
    void HoldNativeFlush();
    void ReleaseNativeFlush();

    enum class NativeWindowType
    {
        Normal,
        Dialog,
        Utility,
        Splash,
        PopupMenu,
    };

    struct NativeWindowStyle
    {
        bool decorated = true;   // title bar and border from the window manager
        bool resizable = true;   // otherwise the client size is fixed at the size given
        bool popup = false;      // no window manager at all (override-redirect); never takes focus
        bool above = false;      // kept above other windows
        bool fullscreen = false; // covers its monitor
        NativeWindowType type = NativeWindowType::Normal;
        NativeWindow owner = 0;  // the window it belongs to (transient for)
        int minwidth = 0;        // smallest client size; 0 for none
        int minheight = 0;
    };

    // A new unmapped window: a child of parent (0: a top-level window), at x, y (for a
    // top-level window the position of its outer frame) with that client size. 0 on failure.
    // The requests are not flushed: the title, set next, does it.
    NativeWindow CreateNativeWindow(NativeWindow parent, int x, int y, int width, int height,
                                    const NativeWindowStyle& style);
    void DestroyNativeWindow(NativeWindow window);
    // Applies the style's hints again (after the minimum size changed, say).
    void SetNativeWindowStyle(NativeWindow window, const NativeWindowStyle& style);
    void SetNativeWindowTitle(NativeWindow window, const std::string& utf8);
    // Asks for the window manager's dark title bar, or the default one.
    void SetNativeWindowDarkTheme(NativeWindow window, bool dark);

    // Maps the window; without activate it asks the window manager not to focus it.
    void ShowNativeWindow(NativeWindow window, bool activate);
    void HideNativeWindow(NativeWindow window);
    // Moves and sizes: x, y as at creation (outer position for a top-level window), width
    // and height the client size (at least 1).
    void MoveNativeWindow(NativeWindow window, int x, int y, int width, int height);
    // Makes the window a child of parent (0: a top-level window) at x, y.
    void ReparentNativeWindow(NativeWindow window, NativeWindow parent, int x, int y);
    void SetNativeWindowOwner(NativeWindow window, NativeWindow owner);

    struct NativeGeometry
    {
        int x = 0, y = 0;   // client origin in the parent's client coordinates
        int screenx = 0, screeny = 0; // client origin on the desktop
        int width = 0, height = 0;    // client size
    };
    bool GetNativeGeometry(NativeWindow window, NativeGeometry& geometry);

    struct NativeFrame
    {
        int left = 0, right = 0, top = 0, bottom = 0;
    };
    // The window manager's frame around the client area; zeros without one.
    NativeFrame GetNativeFrameExtents(NativeWindow window);
    // Asks the window manager for the frame an unmapped window will get; false when it
    // does not offer that (a FrameChange event brings the answer).
    bool RequestNativeFrameExtents(NativeWindow window);
    bool WindowManagerRunning();

    // Converts a point from one window's client coordinates to another's (0: the desktop).
    bool TranslateNativePoint(NativeWindow from, NativeWindow to, int& x, int& y);

    // The deepest visible window under a desktop point; 0 when none.
    NativeWindow NativeWindowAtPoint(int x, int y);
    // The window with the keyboard focus; 0 when none (or the desktop).
    NativeWindow GetNativeFocus();
    // Raises the window and gives it the keyboard focus when it is visible and may take it.
    void FocusNativeWindow(NativeWindow window);
    // Places the window above its siblings, without focus.
    void RaiseNativeWindow(NativeWindow window);

    void MaximizeNativeWindow(NativeWindow window);
    void MinimizeNativeWindow(NativeWindow window);
    // Back to the normal state from minimised or maximised.
    void RestoreNativeWindow(NativeWindow window);

    struct NativeState
    {
        bool viewable = false;
        bool minimized = false;
        bool maximized = false;
        bool fullscreen = false;
    };
    NativeState GetNativeState(NativeWindow window);
}
