/*
 * Runs a native window from creation to destruction and turns its native events into engine
 * events. Initialize creates the window and waits in steps for its frame and its mapping; the On
 * handlers set the fields that those waits test (framed, mapped, hwnd). Positions and sizes are
 * cached, and RefreshMetrics reads them anew from the platform after a change. Sizes given by
 * callers include the frame unless WINDOW_CLIENTCOORDS is set, while the native calls take the
 * client size. A zero hwnd means that there is no native window.
 */
#include "Window/Window.h"

#include <cmath>

#include "Core/Mutex.h"
#include "Engine/GameEngine.h"
#include "Files/Console.h"
#include "Platform/Display.h"
#include "Platform/Input.h"
#include "Scripting/Binding/Binding.h"
#include "Window/Display.h"
#include "Window/WindowInterfaces.h"
#include "Window/WindowPainter.h"
#include "Window/WindowSystem.h"

namespace Korvelund
{
    namespace
    {
        using Core::WindowSystem;

        // Creation waits this long at most for the window manager's frame, the first
        // mapping and a new shape.
        constexpr int FrameWaitMs = 1000;
        // When this runs out, the set-up goes on and OnMap gives the window its focus later.
        constexpr int MapWaitMs = 1000;
        // A window manager may never grant a requested shape, so WaitForGeometry gives up after
        // this long and SetShape goes on with what the window then has.
        constexpr int ShapeWaitMs = 500;

        // The display server's coordinate range: 16 bits, so sums of them never overflow.
        int Coordinate(int v) { return std::clamp(v, -32767, 32767); }
        // At least 1, so a size of 0 or less becomes one pixel.
        int Extent(int v) { return std::clamp(v, 1, 32767); }
    }

    Window::Window()
        : text(title), display(opendisplay), kids(children), size(outersize), position(outerposition),
          style(windowstyle), mutex(CreateMutex())
    {
    }

    Window::~Window()
    {
        children.clear();
        // Zero when no native window was made or OnDestroy has already noted its end; nothing is
        // left to destroy then.
        if (!hwnd) return;
        // Copied out because the lambda may run after this object is gone, so it must not touch a
        // member.
        const Platform::NativeWindow handle = hwnd;
        const bool pointerhidden = !cursorvisible;
        hwnd = 0;
        // The native window goes on the event thread, whichever thread let go of the last reference.
        auto destroy = [handle, pointerhidden] {
            if (pointerhidden) Platform::ShowNativePointer(handle);
            // The entry is erased only if its window has expired, so a handle number that already
            // belongs to a new, living window keeps its entry.
            auto& state = WindowSystem::Get();
            if (auto it = state.windowsbyhandle.find(handle); it != state.windowsbyhandle.end() && it->second.expired())
                state.windowsbyhandle.erase(it);
            Platform::DestroyNativeWindow(handle);
        };
        if (IsEventThread())
            destroy();
        else
            Detail::PostToEventThread(destroy);
    }

    // Derived afresh from windowstyle, parent, nativechild, minsize and frame, so these must be up
    // to date before the call; SetParent and SetMinSize change their fields first and then send
    // the result.
    Platform::NativeWindowStyle Window::NativeStyle() const
    {
        Platform::NativeWindowStyle s;
        const auto owner = parent.lock();
        s.resizable = (windowstyle & WINDOW_RESIZABLE) != 0;
        s.above = (windowstyle & WINDOW_SPLASH) != 0;
        if (windowstyle & WINDOW_FULLSCREEN)
        {
            // Full screen overrides both the title bar and the resizable flag.
            s.fullscreen = true;
            s.decorated = false;
            s.resizable = false;
        }
        else if (windowstyle & WINDOW_TITLEBAR)
        {
            s.decorated = true;
            if (windowstyle & WINDOW_TOOL)
                s.type = Platform::NativeWindowType::Utility;
            else if (owner)
                s.type = Platform::NativeWindowType::Dialog;
        }
        else
        {
            s.decorated = false;
            // An owned window without a title bar is a pop-up: no frame, never the focus.
            if (owner && !nativechild)
            {
                s.popup = true;
                s.type = Platform::NativeWindowType::PopupMenu;
            }
            else if (windowstyle & WINDOW_SPLASH)
                s.type = Platform::NativeWindowType::Splash;
        }
        if (owner && !nativechild) s.owner = owner->hwnd;
        if (minsize.x > 0 || minsize.y > 0)
        {
            // The minimum is kept as an outer size, while the platform gets a client size: 300 by
            // 200 with a frame of 4 left, 4 right, 30 top and 4 bottom gives 292 by 166.
            s.minwidth = std::max(1, minsize.x - frame.left - frame.right);
            s.minheight = std::max(1, minsize.y - frame.top - frame.bottom);
        }
        return s;
    }

    // Returns false for a window that already exists, a full-screen size the display has no mode
    // for, a failed creation and a window destroyed during a wait; a null display raises instead.
    // The native window can vanish during either wait, so hwnd is tested after each.
    bool Window::Initialize(std::shared_ptr<Display> disp, const WString& newtitle, int x, int y, int width, int height,
                            int newstyle, std::shared_ptr<Window> newparent)
    {
        if (!disp) RuntimeError("A display is required.");
        if (hwnd) return false;
        x = Coordinate(x);
        y = Coordinate(y);
        width = Extent(width);
        height = Extent(height);
        auto self = As<Window>();
        auto& state = WindowSystem::Get();
        const bool fullscreen = (newstyle & WINDOW_FULLSCREEN) != 0;
        // Only a child with a parent and without full screen is embedded natively; otherwise a
        // parent is just the owner.
        nativechild = (newstyle & WINDOW_CHILD) && newparent && !fullscreen;
        const iVec2 dpos = disp->GetPosition(), dsize = disp->GetSize();

        // Child windows are placed in their parent's client coordinates.
        int px = x, py = y;
        if (!nativechild)
        {
            px += dpos.x;
            py += dpos.y;
        }
        if (fullscreen)
        {
            bool found = false;
            // Width and height must match a mode exactly; the refresh rate is not compared.
            for (const auto& mode : disp->graphicsmodes) found = found || (mode.x == width && mode.y == height);
            if (!found) return false;
            px = dpos.x;
            py = dpos.y;
        }
        title = newtitle;
        outerposition = iVec2(x, y);
        opendisplay = disp;
        windowstyle = newstyle;
        parent = newparent;
        if ((newstyle & WINDOW_CENTER) && !fullscreen && !nativechild)
        {
            // The display's own position is added back: a width of 800 on a 1920 wide display that
            // starts at x 1920 gives (1920 - 800) / 2 + 1920 = 2480.
            px = (dsize.x - width) / 2 + dpos.x;
            py = (dsize.y - height) / 2 + dpos.y;
        }
        hidden = (newstyle & WINDOW_HIDDEN) != 0;

        const Platform::NativeWindowStyle nstyle = NativeStyle();
        // The set-up's requests go in one write, when it ends or a wait needs them sent.
        struct FlushHold
        {
            // Release is called early on the normal path and again by the destructor; this flag
            // makes the second call do nothing, so the hold is released exactly once.
            bool held = true;
            FlushHold() { Platform::HoldNativeFlush(); }
            ~FlushHold() { Release(); }
            void Release()
            {
                if (held) Platform::ReleaseNativeFlush();
                held = false;
            }
        } flushhold;
        hwnd = Platform::CreateNativeWindow(nativechild ? newparent->hwnd : 0, px, py, width, height, nstyle);
        if (!hwnd) return false;
        // Recorded before the waits below, which depend on this window's handlers being reached:
        // OnFrameChange sets framed, OnMap sets mapped and OnDestroy clears hwnd.
        state.AddHandle(hwnd, self);
        Platform::SetNativeWindowTitle(hwnd, title.ToUtf8String());
        if (newstyle & WINDOW_ACCEPTFILES) Platform::SetNativeWindowAcceptFiles(hwnd, true);

        // The frame the window manager will draw, asked for before the window shows, once per
        // style: a later window takes the one its style got (the manager sets the window's own
        // when it first shows it, and that replaces it).
        if (!nativechild && nstyle.decorated && !nstyle.popup)
        {
            const int key = WindowSystem::FrameKey(nstyle);
            if (const auto known = state.frames.find(key); known != state.frames.end())
                frame = known->second;
            else if (Platform::RequestNativeFrameExtents(hwnd))
            {
                Platform::WaitNativeEvents([this] { return framed || !hwnd; }, FrameWaitMs);
                // After a timeout nothing is stored, so the next window of this style asks again;
                // this one goes on with the frame it has until OnFrameChange brings another.
                if (framed) state.frames[key] = frame;
            }
        }
        if (!hwnd) return false;

        int cw = width, ch = height, ox = px, oy = py;
        if (!nativechild && !fullscreen)
        {
            // The outer size around the requested one. For 800 by 600 and a frame of 4 left, 4
            // right, 30 top and 4 bottom it is 808 by 634. With WINDOW_CLIENTCOORDS the client
            // area keeps 800 by 600 and a centred window shifts by -4 and -17; without it the
            // client area shrinks to 792 by 566, so that the whole window measures 800 by 600.
            const int w = width + frame.left + frame.right, h = height + frame.top + frame.bottom;
            if (newstyle & WINDOW_CLIENTCOORDS)
            {
                // The client area gets the size; the grown window stays centred.
                if (newstyle & WINDOW_CENTER)
                {
                    ox += (width - w) / 2;
                    oy += (height - h) / 2;
                }
            }
            else
            {
                cw = width - frame.left - frame.right;
                ch = height - frame.top - frame.bottom;
            }
        }
        if (cw != width || ch != height || ox != px || oy != py) Platform::MoveNativeWindow(hwnd, ox, oy, cw, ch);
        // Reads the rectangles too; mapping reads them again.
        GetPosition(false);

        // Linked only after the earlier failures have returned; the mapping wait below is the one
        // later way to fail, and it takes the entry out again.
        if (newparent) newparent->children.push_back(self);
        flushhold.Release();

        if (!hidden)
        {
            Platform::ShowNativeWindow(hwnd, !nstyle.popup);
            Platform::WaitNativeEvents([this] { return mapped || !hwnd; }, MapWaitMs);
            if (!hwnd)
            {
                // Destroyed by another client meanwhile.
                if (newparent) std::erase(newparent->children, self);
                return false;
            }
            Activate();
        }
        // From here on OnConfigure reports size changes; those of the set-up raise no
        // EVENT_WINDOWSIZE.
        initialized = true;
        // The DPI is asked for once and then kept for the whole window system; 96 is used when the
        // monitor source reports 0 or less.
        if (state.dpi == 0)
        {
            const int dpi = Platform::GetMonitorSource()->GetDpi();
            state.dpi = dpi > 0 ? dpi : 96;
        }
        state.AddWindow(self);
        return true;
    }

    // Leaves the cached values alone when there is no native window or its geometry cannot be
    // read. A child's windowrect is in its parent's coordinates; that of another window is on the
    // screen with the frame added. A client area of 792 by 566 at (104, 130) with a frame of 4
    // left, 4 right, 30 top and 4 bottom gives (100, 100, 900, 700) and an outer size of 800 by
    // 600.
    void Window::RefreshMetrics()
    {
        std::lock_guard lock(*mutex);
        Platform::NativeGeometry g;
        if (!hwnd || !Platform::GetNativeGeometry(hwnd, g)) return;
        clientorigin = iVec2(g.screenx, g.screeny);
        clientrect = iVec4(0, 0, g.width, g.height);
        if (nativechild)
            windowrect = iVec4(g.x, g.y, g.x + g.width, g.y + g.height);
        else
            windowrect = iVec4(g.screenx - frame.left, g.screeny - frame.top, g.screenx + g.width + frame.right,
                               g.screeny + g.height + frame.bottom);
        outersize = iVec2(windowrect.z - windowrect.x, windowrect.w - windowrect.y);
    }

    // Refreshes first, so the answer is current. With screen false the parent's screen position is
    // subtracted: a window at (150, 140) whose parent is at (100, 100) gives (50, 40). The result
    // also replaces outerposition, in whichever form was asked for.
    iVec2 Window::GetPosition(bool screen)
    {
        RefreshMetrics();
        iVec2 p = nativechild ? clientorigin : iVec2(windowrect.x, windowrect.y);
        if (!screen)
            if (auto owner = parent.lock()) p -= owner->GetPosition(true);
        outerposition = p;
        return p;
    }

    iVec2 Window::GetSize() { return outersize; }

    // Computed from the cached rectangle without asking the platform, so a handler gets the old
    // size until RefreshMetrics has run.
    iVec2 Window::ClientSize() { return iVec2(clientrect.z - clientrect.x, clientrect.w - clientrect.y); }

    iVec4 Window::GetBorder() { return iVec4(0, 0, 0, 0); }

    bool Window::GetEnabled() { return enabled; }
    void Window::Enable() { enabled = true; }
    void Window::Disable() { enabled = false; }

    void Window::SetText(const WString& newtitle)
    {
        if (newtitle == title) return;
        title = newtitle;
        Platform::SetNativeWindowTitle(hwnd, title.ToUtf8String());
    }

    WString Window::GetText() { return title; }

    std::shared_ptr<Window> Window::GetParent() { return parent.lock(); }

    void Window::SetParent(std::shared_ptr<Window> newparent)
    {
        // This reference keeps the window alive when its entry in the old parent's list, perhaps
        // the last one, is erased.
        auto self = As<Window>();
        auto old = parent.lock();
        if (old == newparent) return;
        // Never under itself or one of its own children.
        for (auto p = newparent; p; p = p->parent.lock())
            if (p.get() == this)
            {
                Print("Error: A window cannot become a child of itself or of its children.");
                return;
            }
        if (old)
            if (auto it = std::find(old->children.begin(), old->children.end(), self); it != old->children.end())
                old->children.erase(it);
        if (newparent) newparent->children.push_back(self);
        parent = newparent;
        // A WINDOW_CHILD window is embedded or taken out natively; any other stays a top-level
        // window and just changes its owner.
        if (windowstyle & WINDOW_CHILD)
        {
            nativechild = newparent != nullptr;
            // A window taken out of its parent starts with an empty frame, which OnFrameChange
            // fills when the platform reports one.
            if (!nativechild) frame = Platform::NativeFrame{};
            Platform::ReparentNativeWindow(hwnd, newparent ? newparent->hwnd : 0, outerposition.x, outerposition.y);
            Platform::SetNativeWindowStyle(hwnd, NativeStyle());
        }
        else
            Platform::SetNativeWindowOwner(hwnd, newparent ? newparent->hwnd : 0);
        RefreshMetrics();
    }

    // Puts EVENT_WINDOWPAINT between the painter's begin and end, so that listeners draw inside
    // the cycle. Without a painter only the event is sent.
    void Window::Paint(int x, int y, int width, int height)
    {
        // Held for the whole cycle: a listener may replace the painter.
        const std::shared_ptr<Core::WindowPainter> p = painter;
        const iVec4 rect(x, y, width, height);
        if (p) p->BeginPaint(*this, rect);
        DispatchEvent(EVENT_WINDOWPAINT, 0, x, y, width, height);
        if (p) p->EndPaint(*this, rect);
    }

    // Offers the event to the attached interfaces and then emits it with queueing; Emit leaves the
    // interfaces out and lets its caller choose whether to queue.
    void Window::DispatchEvent(EventId id, int data, int x, int y, int width, int height)
    {
        // Attached interfaces see it first.
        Core::OfferToInterfaces(*this, id, data, x, y, width, height);
        EmitEvent(id, Self(), data, x, y, width, height, nullptr, WString());
    }

    void Window::Emit(EventId id, int data, int x, int y, int width, int height, bool queue)
    {
        EmitEvent(id, Self(), data, x, y, width, height, nullptr, WString(), queue, nullptr);
    }

    void Window::Activate()
    {
        auto self = As<Window>();
        auto previous = ActiveWindow();
        {
            std::lock_guard lock(*mutex);
            // For a window that is shown but not mapped yet the focus is put off, and
            // activatepending makes OnMap ask for it. A hidden window becomes the active one
            // without a focus request.
            if (mapped)
                Platform::FocusNativeWindow(hwnd);
            else if (!hidden)
                activatepending = true;
            WindowSystem::Get().activewindow = self;
        }
        // Called outside the lock, since ReleaseInput runs listeners.
        if (previous && previous != self) previous->ReleaseInput();
    }

    // Sends a release for each key and button still held, so listeners that saw a press also see
    // its end. The state is cleared only after the events, because the loops read it.
    void Window::ReleaseInput()
    {
        auto self = As<Window>();
        for (int k = 0; k < 256; ++k)
            if (keydown[k]) EmitEvent(EVENT_KEYUP, self, k);
        for (int b = 0; b < 7; ++b)
            if (mousedown[b]) EmitEvent(EVENT_MOUSEUP, self, b);
        FlushKeys();
        FlushMouse();
    }

    void Window::FlushKeys()
    {
        std::fill(std::begin(keydown), std::end(keydown), false);
        std::fill(std::begin(keyhit), std::end(keyhit), false);
    }

    void Window::FlushMouse()
    {
        mouseaxis[0] = mouseaxis[1] = 0;
        wheel = 0;
        wheelposition = 0;
        std::fill(std::begin(mousedown), std::end(mousedown), false);
        std::fill(std::begin(mousehit), std::end(mousehit), false);
    }

    void Window::SetHidden(bool hide)
    {
        if (hide)
        {
            {
                std::lock_guard lock(*mutex);
                if (hidden) return;
                hidden = true;
                // Dropped, or OnMap would take the focus when the window is next shown.
                activatepending = false;
                Platform::HideNativeWindow(hwnd);
            }
            std::fill(std::begin(keydown), std::end(keydown), false);
            std::fill(std::begin(keyhit), std::end(keyhit), false);
            std::fill(std::begin(mousedown), std::end(mousedown), false);
            std::fill(std::begin(mousehit), std::end(mousehit), false);
            return;
        }
        {
            std::lock_guard lock(*mutex);
            if (!hidden) return;
            hidden = false;
        }
        const iVec2 client = ClientSize();
        // Painted before the native window is shown, so the content is drawn by the time it
        // appears. hidden is already false here, which is how the next line can tell that a
        // listener hid the window again.
        Paint(0, 0, client.x, client.y);
        if (hidden) return; // a listener hid it again
        if (windowstyle & WINDOW_SPLASH) Platform::RaiseNativeWindow(hwnd);
        Platform::ShowNativeWindow(hwnd, false);
        // Hiding or destroying the window meanwhile also ends the wait, as mapped might then never
        // be set.
        Platform::WaitNativeEvents([this] { return mapped || !hwnd || hidden; }, MapWaitMs);
    }

    void Window::Maximize()
    {
        if (!(windowstyle & WINDOW_RESIZABLE)) return;
        Platform::MaximizeNativeWindow(hwnd);
        // Set at once, without waiting for the window manager; OnStateChange later writes what the
        // platform reports.
        maximized = true;
        minimized = false;
    }

    void Window::Minimize()
    {
        if (!(windowstyle & WINDOW_RESIZABLE)) return;
        Platform::MinimizeNativeWindow(hwnd);
        minimized = true;
        maximized = false;
    }

    void Window::Restore()
    {
        if (!minimized && !maximized) return;
        Platform::RestoreNativeWindow(hwnd);
        minimized = maximized = false;
    }

    // Takes the wanted client rectangle with its origin on the screen, not the outer rectangle.
    // The wait ends when the cached metrics match it, the native window is gone or the time is up;
    // the caller is not told which.
    void Window::WaitForGeometry(int x, int y, int width, int height)
    {
        // Only a window manager answers later; the server applies the others at once.
        if (!mapped || nativechild || !Platform::WindowManagerRunning()) return;
        if (NativeStyle().popup) return;
        Platform::WaitNativeEvents(
            [&] {
                return !hwnd || (clientorigin == iVec2(x, y) && ClientSize() == iVec2(width, height));
            },
            ShapeWaitMs);
    }

    void Window::SetFramebuffer(std::weak_ptr<WindowFramebuffer> link)
    {
        framebuffer = std::move(link);
        // Starts from the present size, so the framebuffer is told only of later changes.
        framebuffersize = ClientSize();
    }

    // SetShape and OnConfigure may both call this for one change; the remembered size makes the
    // second call do nothing.
    void Window::TellFramebuffer()
    {
        auto linked = framebuffer.lock();
        if (!linked) return;
        const iVec2 client = ClientSize();
        if (client == framebuffersize) return;
        framebuffersize = client;
        linked->Resize(client);
    }

    void Window::SetShape(int x, int y, int width, int height)
    {
        x = Coordinate(x);
        y = Coordinate(y);
        width = Extent(width);
        height = Extent(height);
        // An unchanged shape returns before anything is sent, painted or raised.
        if (iVec2(x, y) == outerposition && iVec2(width, height) == outersize) return;
        // Tested before any state changes, so the window keeps its shape when this raises. A move
        // without a new size is allowed.
        if (iVec2(width, height) != outersize && !framebuffer.expired())
            if (auto* engine = Core::GameEngine::Get(); engine && engine->multithreaded)
                RuntimeError("Cannot change the size of a window that has a framebuffer in a multithreaded application.");
        const iVec2 old = outersize;
        if (minimized || maximized)
        {
            Platform::RestoreNativeWindow(hwnd);
            minimized = maximized = false;
        }
        outerposition = iVec2(x, y);
        outersize = iVec2(width, height);
        windowrect = iVec4(x, y, x + width, y + height);
        if (nativechild)
            Platform::MoveNativeWindow(hwnd, x, y, width, height);
        else
        {
            // For (100, 100) and 800 by 600 with a frame of 4 left, 4 right, 30 top and 4 bottom,
            // the client area is 792 by 566 and the wait is for its origin at (104, 130). A frame
            // larger than the size leaves one pixel.
            const int cw = std::max(1, width - frame.left - frame.right);
            const int ch = std::max(1, height - frame.top - frame.bottom);
            Platform::MoveNativeWindow(hwnd, x, y, cw, ch);
            WaitForGeometry(x + frame.left, y + frame.top, cw, ch);
        }
        // The assumed values set above give way to what the window really got, so the comparison
        // with old below lays out the interfaces only when the outer size did change.
        RefreshMetrics();
        TellFramebuffer();
        if (old != outersize) Core::LayoutInterfaces(*this);
        Paint(0, 0, width, height);
    }

    void Window::SetShape(const iVec2& p, const iVec2& s) { SetShape(p.x, p.y, s.x, s.y); }

    void Window::SetMinSize(int width, int height)
    {
        // 0 leaves that side unlimited: NativeStyle raises it to 1 if the other side has a
        // minimum, and sets no minimum when both are 0.
        minsize = iVec2(std::clamp(width, 0, 32767), std::clamp(height, 0, 32767));
        Platform::SetNativeWindowStyle(hwnd, NativeStyle());
    }

    void Window::SetDarkTitleBar(bool on)
    {
        dark = on;
        Platform::SetNativeWindowDarkTheme(hwnd, on);
    }

    void Window::PumpMessages()
    {
        // A listener run by the pump may call Closed, which pumps again; the flag stops that
        // recursion, and Reset clears it also when a listener throws.
        if (pumping) return;
        pumping = true;
        struct Reset
        {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{pumping};
        // One connection serves every window, the children included.
        PumpNextMessage(false);
    }

    bool Window::Closed()
    {
        PumpMessages();
        // Reading takes the request: after a close request this returns true once, then false
        // until the next.
        const bool was = closed;
        closed = false;
        return was;
    }

    Lua::Table Window::debug(Lua::ThisState ts) const
    {
        Lua::Table t = Object::debug(ts);
        t.Set("text", std::string(title.ToUtf8String()));
        t.Set("display", opendisplay);
        t.Set("position", iVec2(windowrect.x, windowrect.y));
        t.Set("size", iVec2(windowrect.z - windowrect.x, windowrect.w - windowrect.y));
        t.Set("style", windowstyle);
        return t;
    }

    // The handlers of the native events.

    void Window::OnExpose(const Platform::NativeEvent& e)
    {
        // The rectangles of one series are joined into their bounding box and painted once, at the
        // event whose count is 0. One of 100 by 50 at (0, 0) and one of 60 by 30 at (80, 40) give
        // a single paint of 140 by 70 at (0, 0).
        const iVec4 r(e.x, e.y, e.x + e.width, e.y + e.height);
        if (!damaged)
            damage = r;
        else
            damage = iVec4(std::min(damage.x, r.x), std::min(damage.y, r.y), std::max(damage.z, r.z),
                           std::max(damage.w, r.w));
        damaged = true;
        if (e.count > 0) return;
        // Reset before the discard test, so a discarded series does not widen the next one.
        damaged = false;
        if (e.discarded) return;
        RefreshMetrics();
        if (damage.z > damage.x && damage.w > damage.y)
            Paint(damage.x, damage.y, damage.z - damage.x, damage.w - damage.y);
    }

    void Window::OnConfigure(const Platform::NativeEvent& e)
    {
        // The old values must be read before RefreshMetrics overwrites them; the differences
        // decide which events go out.
        const iVec2 oldclient = ClientSize();
        const iVec2 oldorigin = nativechild ? iVec2(windowrect.x, windowrect.y) : clientorigin;
        RefreshMetrics();
        const iVec2 client = ClientSize();
        const iVec2 origin = nativechild ? iVec2(windowrect.x, windowrect.y) : clientorigin;
        if (origin != oldorigin)
        {
            moved = true;
            // Not queued: listeners hear of the move, but WaitEvent does not return it.
            if (!e.discarded) Emit(EVENT_WINDOWMOVE, 0, origin.x, origin.y, 0, 0, false);
        }
        // Done for discarded events too, so that the framebuffer follows the window's real size.
        TellFramebuffer();
        if (client != oldclient && initialized)
        {
            resized = true;
            if (e.discarded) return;
            DispatchEvent(EVENT_WINDOWSIZE, 0, 0, 0, client.x, client.y);
            if (maximized)
            {
                // A copy, because a listener may add or remove children while the loop runs.
                const auto list = children;
                for (const auto& kid : list)
                    kid->DispatchEvent(EVENT_WINDOWSIZE, 0, kid->outerposition.x, kid->outerposition.y, kid->outersize.x,
                                       kid->outersize.y);
            }
        }
    }

    void Window::OnMap(const Platform::NativeEvent&)
    {
        // Ends the mapping waits in Initialize and SetHidden.
        mapped = true;
        RefreshMetrics();
        if (activatepending)
        {
            activatepending = false;
            Platform::FocusNativeWindow(hwnd);
        }
    }

    void Window::OnUnmap(const Platform::NativeEvent&)
    {
        mapped = false;
        // The pointer is in the window no longer: the first motion after it shows again counts.
        trackingleave = false;
    }

    void Window::OnFocusIn(const Platform::NativeEvent& e)
    {
        auto self = As<Window>();
        auto& state = WindowSystem::Get();
        auto previous = state.focusedwindow.lock();
        // Set before any event goes out, so listeners already find this window as the focused and
        // active one.
        state.focusedwindow = self;
        state.activewindow = self;
        if (previous)
        {
            if (previous != self && !e.discarded) EmitEvent(EVENT_WINDOWDESELECT, previous);
            // A discarded change clears the held input without sending releases; otherwise
            // ReleaseInput reports them first.
            if (e.discarded)
            {
                previous->FlushKeys();
                previous->FlushMouse();
            }
            else
                previous->ReleaseInput();
        }
        if (!e.discarded) EmitEvent(EVENT_WINDOWSELECT, self);
    }

    void Window::OnFocusOut(const Platform::NativeEvent& e)
    {
        if (!e.discarded) DispatchEvent(EVENT_WINDOWDESELECT, 0, 0, 0, 0, 0);
        FlushKeys();
        FlushMouse();
    }

    void Window::OnCloseRequest(const Platform::NativeEvent& e)
    {
        // Set for a discarded request too, so Closed still reports it. The window is not destroyed
        // here; that is left to the program.
        closed = true;
        if (e.discarded) return;
        Event event;
        event.id = EVENT_WINDOWCLOSE;
        event.source = SharedFromThis();
        EmitEvent(std::move(event));
    }

    void Window::OnStateChange(const Platform::NativeEvent&)
    {
        const Platform::NativeState s = Platform::GetNativeState(hwnd);
        minimized = s.minimized;
        // When both states are reported, minimised wins, so at most one of the flags is set.
        maximized = s.maximized && !s.minimized;
    }

    void Window::OnFrameChange(const Platform::NativeEvent&)
    {
        if (nativechild) return;
        frame = Platform::GetNativeFrameExtents(hwnd);
        // Ends the frame wait in Initialize, even when the reported frame is empty.
        framed = true;
        // The answer to the request before mapping is the frame of the style; a mapped window's
        // frame may be that of a maximised or full-screen state.
        const Platform::NativeWindowStyle nstyle = NativeStyle();
        if (!mapped && nstyle.decorated && !nstyle.popup) WindowSystem::Get().frames[WindowSystem::FrameKey(nstyle)] = frame;
        RefreshMetrics();
    }

    void Window::OnDestroy(const Platform::NativeEvent&)
    {
        auto& state = WindowSystem::Get();
        // Erased while hwnd still holds the key. Clearing it afterwards ends a wait under way and
        // keeps the destructor from destroying the native window again.
        state.windowsbyhandle.erase(hwnd);
        hwnd = 0;
        mapped = false;
    }

    void Window::OnDpiChange(float scale, bool discarded)
    {
        RefreshMetrics();
        // The window moves to the display it now lies on, if that is another.
        const iVec2 centre((windowrect.x + windowrect.z) / 2, (windowrect.y + windowrect.w) / 2);
        // A child keeps the display it has, and so does a window whose centre lies on no display,
        // for which the lookup gives null.
        if (!nativechild)
            if (auto d = GetDisplayAtPoint(centre.x, centre.y)) opendisplay = d;
        // The metrics and the display are up to date by now; discarding drops only the event.
        if (discarded) return;
        const iVec2 origin = clientorigin;
        const int left = origin.x - frame.left, top = origin.y - frame.top;
        // The scale travels as a rounded percentage, so 1.25 gives 125; the position is the
        // window's outer corner, the client origin less the frame.
        EmitEvent(EVENT_WINDOWDPICHANGED, As<Window>(), static_cast<int>(std::lround(scale * 100.0f)), left, top,
                  outersize.x, outersize.y);
    }
}
