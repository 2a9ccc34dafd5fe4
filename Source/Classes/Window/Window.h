// The engine's top-level or child window: a native window whose client area it is, the
// display it was opened on, its parent and child windows, title, style, shape and show
// state. Made by CreateWindow; every operation runs on the event thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/Object.h"
#include "Core/WString.h"
#include "Events/Event.h"
#include "Math/Vec2.h"
#include "Math/Vec3.h"
#include "Math/iVec2.h"
#include "Math/iVec3.h"
#include "Math/iVec4.h"
#include "Platform/NativeWindow.h"

namespace Korvelund
{
    class Canvas;
    class Display;
    class DrawableWidget;
    class Font;
    class Mutex;

    namespace Core
    {
        class WindowPainter;
    }

    // The window's framebuffer as the window sees it: told of every client-size change.
    class WindowFramebuffer
    {
    public:
        virtual ~WindowFramebuffer() = default;
        virtual void Resize(const iVec2& size) = 0;
    };

    // Text alignment bits of the window's text drawing.
    enum TextAlignment : int
    {
        TEXT_LEFT = 0,
        TEXT_TOP = 0,
        TEXT_CENTER = 1,
        TEXT_RIGHT = 2,
        TEXT_MIDDLE = 4,
        TEXT_BOTTOM = 64,
    };

    enum WindowStyles : int
    {
        WINDOW_TITLEBAR = 1,
        WINDOW_RESIZABLE = 2,
        WINDOW_SPLASH = 4,
        WINDOW_HIDDEN = 64,
        WINDOW_ACCEPTFILES = 128,
        WINDOW_CENTER = 512,
        WINDOW_FULLSCREEN = 1024,
        WINDOW_CHILD = 4096,
        WINDOW_TOOL = 8192,
        WINDOW_CLIENTCOORDS = 32768,
        WINDOW_DEFAULT = 33281,
    };

    enum MouseCursor : int
    {
        CURSOR_NONE = 0,
        CURSOR_DEFAULT = 1,
        CURSOR_HAND = 2,
        CURSOR_CROSS = 3,
        CURSOR_IBEAM = 4,
        CURSOR_SIZENS = 5,
        CURSOR_SIZEWE = 6,
        CURSOR_SIZENESW = 7,
        CURSOR_SIZENWSE = 8,
        CURSOR_SIZEALL = 9,
        CURSOR_DRAG = 10,
        CURSOR_DRAGADD = 11,
        CURSOR_NO = 12,
        CURSOR_CUSTOM = 13,
    };

    // Mouse button codes: the numbers of the buttons' virtual keys (6 and 5 for the first and
    // second extra buttons).
    enum MouseButton : int
    {
        MOUSE_LEFT = 1,
        MOUSE_RIGHT = 2,
        MOUSE_MIDDLE = 4,
    };

    class Window : public Object
    {
    public:
        Window();
        Window(const Window&) = delete;
        Window& operator=(const Window&) = delete;
        ~Window() override;

        // The Object table plus "text", "display", "position", "size" (of the outer
        // rectangle) and "style".
        Lua::Table debug(Lua::ThisState ts) const override;

        virtual bool GetEnabled();
        // Makes the native window; once, by the factories.
        virtual bool Initialize(std::shared_ptr<Display> display, const WString& title, int x, int y, int width,
                                int height, int style, std::shared_ptr<Window> parent);
        // Input reaches the window (the default) or not.
        virtual void Enable();
        virtual void Disable();
        virtual void SetText(const WString& text);
        virtual WString GetText();
        virtual std::shared_ptr<Window> GetParent();
        // Null makes the window top-level.
        virtual void SetParent(std::shared_ptr<Window> parent);
        // The paint cycle for a dirty rectangle of the client area.
        virtual void Paint(int x, int y, int width, int height);
        // The invisible borders around the visible frame: none here.
        virtual iVec4 GetBorder();
        // The outer size last read or set.
        virtual iVec2 GetSize();
        virtual iVec2 ClientSize();
        // The outer position read now: on the desktop, or (without screen) relative to the
        // parent's outer corner when there is a parent.
        virtual iVec2 GetPosition(bool screen = false);

        // Brings the window to the front and gives it the keyboard focus.
        void Activate();
        void SetHidden(bool hide);
        bool GetHidden() const { return hidden; }
        // Only with WINDOW_RESIZABLE.
        void Maximize();
        void Minimize();
        // Only when minimised or maximised.
        void Restore();
        bool Maximized() const { return maximized; }
        bool Minimized() const { return minimized; }
        // Moves and sizes the outer window; nothing when nothing changes. A new size is refused
        // ("Cannot change the size of a window that has a framebuffer in a multithreaded
        // application.") while the window has a framebuffer and the engine is multithreaded.
        void SetShape(int x, int y, int width, int height);
        void SetShape(const iVec2& position, const iVec2& size);
        // The smallest outer size the user can give the window.
        void SetMinSize(int width, int height);
        iVec2 GetMinSize() const { return minsize; }
        // The window manager's dark title bar.
        void SetDarkTitleBar(bool dark);

        Platform::NativeWindow GetHandle() const { return hwnd; }
        // Handles the waiting events, then answers whether a close was asked for (and forgets it).
        bool Closed();
        void SetClosed() { closed = true; }
        // Offers the event to the attached interfaces, then emits it with the window as source.
        void DispatchEvent(EventId id, int data, int x, int y, int width, int height);
        // Reads the outer and client rectangles from the display server.
        void RefreshMetrics();
        // The framebuffer made for the window, while it lives; the window holds it weakly.
        std::shared_ptr<WindowFramebuffer> GetFramebuffer() const { return framebuffer.lock(); }
        void SetFramebuffer(std::weak_ptr<WindowFramebuffer> link);
        // Handles the events that wait, once per nesting.
        void PumpMessages();
        void FlushKeys();
        void FlushMouse();

        // Polled input; each first handles the waiting events. Codes outside the arrays
        // answer false. Reading a hit clears it.
        bool KeyDown(int key);
        bool KeyHit(int key);
        bool MouseDown(int button);
        bool MouseHit(int button);
        // The summed raw mouse motion divided by divisor (0 counts as 1) and the wheel.
        Vec3 GetMouseAxis(int divisor = 1);
        // The pointer in client coordinates and the wheel's whole notches.
        iVec3 GetMousePosition();
        void SetMousePosition(int x, int y);
        void SetMousePosition(const iVec2& position);
        void HideMouse();
        // Shows the pointer, then clears the mouse and key state.
        void ShowMouse();
        // The cursor kind (CURSOR_) of slot 0 (normal) or 1 (while a drag is in progress).
        void SetCursor(int kind, int slot = 0);
        // A cursor of the application's own (a native cursor) for a slot.
        void SetCursorHandle(std::uint64_t cursor, int slot = 0);
        int GetCursor(int slot = 0) const { return slot == 1 ? cursorid[1] : cursorid[0]; }
        bool CursorVisible() const { return cursorvisible; }

        static void BindClass(lua_State* L);

        // Software drawing (defined with the drawing module): into the window's canvas, the
        // back buffer that the paint cycle shows. Made on first use.
        Canvas& GetCanvas();
        // The painter the paint cycle hands its dirty rectangle to; null before any drawing.
        const std::shared_ptr<Core::WindowPainter>& GetPainter() const { return painter; }
        void SetPainter(std::shared_ptr<Core::WindowPainter> newpainter) { painter = std::move(newpainter); }
        // Asks for a paint of the rectangle; the paint event follows through the event loop.
        void Invalidate(int x, int y, int width, int height);
        // Switching drops the back buffer; the next paint makes a new one.
        void SetDoubleBuffered(bool on);
        bool GetDoubleBuffered();
        void SetClipping(bool on);
        bool GetClipping();
        void SetClipRect(int x, int y, int width, int height);
        void SetClipRect(const iVec4& rect);
        iVec4 GetClipRect();
        // Index 0 the drawing colour (its alpha stays), index 1 the second colour of gradients.
        void SetColor(int r, int g, int b, int index = 0);
        void SetColor(int grey, int index = 0);
        void SetGradientFill(bool on);
        // The GUI font at a size factor; false when it cannot be had.
        bool SetSystemFont(float size, bool bold);
        // Text metrics: a null font is the GUI font at the size factor size; a font asset is
        // drawn at the pixel height size. Widths are kept per font, size, weight and text.
        int GetTextWidth(std::shared_ptr<Font> font, const WString& text, float size, int bold);
        int GetTextWidth(std::shared_ptr<Font> font, int unused, const WString& text, float size, int bold);
        int GetTextHeight(std::shared_ptr<Font> font, float size, int bold);
        int GetTextHeight(std::shared_ptr<Font> font, int unused, float size, int bold);
        int GetLineHeight(std::shared_ptr<Font> font, float size, int bold);
        int GetLineHeight(std::shared_ptr<Font> font, int unused, float size, int bold);
        // With the selected font; alignment is a TextAlignment bit set (bit 16: word break).
        void DrawText(const WString& text, int x, int y, int width, int height, int alignment = 0);
        void DrawText(const std::string& text, int x, int y, int width, int height, int alignment = 0);
        // Kind 0 fill, 1 outline, 2 vertical gradient; radius of the corners in pixels.
        void DrawRect(int x, int y, int width, int height, int kind = 0, int radius = 0);
        void DrawLine(int x1, int y1, int x2, int y2);
        void DrawPolygon(const std::vector<Vec2>& points, bool outline = false);
        void Clear();
        // The widget and its visible descendants, clipped to the rectangle.
        void DrawWidget(std::shared_ptr<DrawableWidget> widget, int x, int y, int width, int height);

        // Read-only views.
        const WString& text;
        const std::shared_ptr<Display>& display;
        const std::vector<std::shared_ptr<Window>>& kids;
        const iVec2& size;
        const iVec2& position;
        const int& style;

        // Input state, kept by the input translation; cleared when the focus leaves.
        bool keydown[256] = {};
        bool keyhit[256] = {};
        bool mousedown[7] = {};
        bool mousehit[7] = {};
        float mouseaxis[2] = {};
        float wheel = 0;
        int wheelposition = 0;
        iVec2 mouseposition;
        iVec2 doubleclickposition[7];
        std::uint64_t doubleclicktime[7] = {};

    private:
        friend void WindowProcedure(const Platform::NativeEvent& event);
        friend struct WindowAccess;

        // One handler per kind of native event.
        void OnExpose(const Platform::NativeEvent& e);
        void OnConfigure(const Platform::NativeEvent& e);
        void OnMap(const Platform::NativeEvent& e);
        void OnUnmap(const Platform::NativeEvent& e);
        void OnFocusIn(const Platform::NativeEvent& e);
        void OnFocusOut(const Platform::NativeEvent& e);
        void OnCloseRequest(const Platform::NativeEvent& e);
        void OnStateChange(const Platform::NativeEvent& e);
        void OnFrameChange(const Platform::NativeEvent& e);
        void OnDestroy(const Platform::NativeEvent& e);
        void OnDpiChange(float scale, bool discarded);
        // Input (WindowInput.cpp).
        void OnKeyDown(const Platform::NativeEvent& e);
        void OnKeyUp(const Platform::NativeEvent& e);
        void OnCharacter(const Platform::NativeEvent& e);
        void OnButtonDown(const Platform::NativeEvent& e);
        void OnButtonUp(const Platform::NativeEvent& e);
        void OnDoubleClick(const Platform::NativeEvent& e);
        void OnPointerMotion(const Platform::NativeEvent& e);
        void OnPointerLeave(const Platform::NativeEvent& e);
        void OnWheel(const Platform::NativeEvent& e);
        void OnRawMotion(const Platform::NativeEvent& e);
        void OnFileDrop(const Platform::NativeEvent& e);
        // Shows the cursor of the slot in use (slot 1 while a drag is in progress).
        void RefreshCursor();

        // Emits a key-up and button-up for everything held, then clears the input state.
        void ReleaseInput();
        void Emit(EventId id, int data, int x, int y, int width, int height, bool queue = true);
        // The window's own pointer, without a dynamic cast.
        std::shared_ptr<Window> Self() { return std::static_pointer_cast<Window>(SharedFromThis()); }
        // Waits (handling events) until the client area has that size and desktop origin.
        void WaitForGeometry(int x, int y, int width, int height);
        Platform::NativeWindowStyle NativeStyle() const;

        WString title;
        std::shared_ptr<Display> opendisplay;
        std::vector<std::shared_ptr<Window>> children;
        iVec2 outersize;
        iVec2 outerposition;
        int windowstyle = 0;

        Platform::NativeWindow hwnd = 0;
        std::shared_ptr<Core::WindowPainter> painter;
        std::weak_ptr<Window> parent;
        std::shared_ptr<Mutex> mutex;
        // Outer rectangle (left, top, right, bottom): on the desktop, or in the parent's client
        // coordinates for a child window; the client rectangle from (0, 0).
        iVec4 windowrect;
        iVec4 clientrect;
        // The client area's origin on the desktop.
        iVec2 clientorigin;
        Platform::NativeFrame frame;
        iVec2 minsize;
        // Damage collected until the last expose of a batch.
        iVec4 damage;
        bool damaged = false;

        bool nativechild = false;
        bool hidden = false;
        bool closed = false;
        bool minimized = false;
        bool maximized = false;
        bool mapped = false;
        bool framed = false;
        bool activatepending = false;
        bool initialized = false;
        bool pumping = false;
        bool moved = false;
        bool resized = false;
        bool enabled = true;
        bool dark = false;

        int cursorid[2] = {CURSOR_DEFAULT, CURSOR_DEFAULT};
        std::uint64_t cursorhandle[2] = {};
        std::uint64_t showncursor = 0;
        bool cursorvisible = true;
        bool trackingleave = false;
        std::weak_ptr<WindowFramebuffer> framebuffer;
        // The client size the framebuffer was last told of.
        iVec2 framebuffersize;
        void TellFramebuffer();
    };

    // A window on the display (null: the primary display); null when there is no display
    // or it cannot be made ("Error: " line).
    std::shared_ptr<Window> CreateWindow(const WString& title, int x, int y, int width, int height,
                                         std::shared_ptr<Display> display = nullptr, int style = WINDOW_DEFAULT);
    // A window with a parent, on the parent's display: a child window with WINDOW_CHILD, an
    // owned window otherwise.
    std::shared_ptr<Window> CreateWindow(const WString& title, int x, int y, int width, int height,
                                         std::shared_ptr<Window> parent, int style = WINDOW_DEFAULT);

    // A null display (or parent) given as nullptr: the primary display.
    inline std::shared_ptr<Window> CreateWindow(const WString& title, int x, int y, int width, int height, std::nullptr_t,
                                                int style = WINDOW_DEFAULT)
    {
        return CreateWindow(title, x, y, width, height, std::shared_ptr<Display>(), style);
    }

    // The engine window that has the keyboard focus; null when none has.
    std::shared_ptr<Window> ActiveWindow();
    // The engine window under a desktop point; null when none is.
    std::shared_ptr<Window> GetWindowAtPoint(int x, int y);
    // The engine's hidden window, made on first use; null with no display.
    std::shared_ptr<Window> GetEngineWindow();

    // From the source window's client coordinates to the destination's; a null window means
    // the desktop.
    iVec2 TransformPoint(const iVec2& point, const std::shared_ptr<Window>& source,
                         const std::shared_ptr<Window>& destination);
    iVec2 TransformPoint(int x, int y, const std::shared_ptr<Window>& source, const std::shared_ptr<Window>& destination);
    // Converts in place between a window's client coordinates and the desktop's; a null point is ignored.
    void ClientToScreenPoint(Platform::NativeWindow window, iVec2* point);
    void ScreenToClientPoint(Platform::NativeWindow window, iVec2* point);

    // Receives every native event and hands it to its window's handler.
    void WindowProcedure(const Platform::NativeEvent& event);
}
