// The X connection: opened on first use, watched by the pump, its events translated for the
// one installed handler. Events are read through XCB, which owns the queue, unless an input
// method server runs (Xlib's client part of it waits in Xlib's queue). Protocol errors (a
// window another client destroyed, a property read that failed) reach Xlib's handler and are
// ignored; a lost connection ends the display for the process.
#include <X11/Xlib-xcb.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "Platform/Display.h"
#include "Platform/NativeWindow.h"
#include "Platform/Pump.h"
#include "Platform/Linux/X11.h"

namespace Korvelund::Platform
{
    namespace
    {
        ::Display* connection = nullptr;
        xcb_connection_t* xcb = nullptr;
        // XCB owns the event queue; events read from it and not yet handled, oldest first.
        bool xcbqueue = false;
        struct FreeEvent
        {
            void operator()(xcb_generic_event_t* e) const { std::free(e); }
        };
        using EventPtr = std::unique_ptr<xcb_generic_event_t, FreeEvent>;
        std::deque<EventPtr> held;
        bool opened = false;
        int pumpsource = 0;
        std::atomic<bool> lost{false};
        bool lostreported = false;
        X11::Atoms atoms{};
        NativeEventHandler handler = nullptr;

        // What the window manager offers, read on first need.
        bool wmknown = false;
        bool wmrunning = false;
        ::Window wmcheck = 0;
        std::vector<long> wmsupported;

        int IgnoreError(::Display*, XErrorEvent*) { return 0; }
        int NoteIOError(::Display*)
        {
            lost = true;
            return 0;
        }
        // Returning keeps the process alive; the connection is unusable from here on.
        void NoteIOErrorExit(::Display*, void*) { lost = true; }

        void Deliver(const NativeEvent& e)
        {
            if (handler) handler(e);
        }

        // Once after the connection broke: leave the pump and tell the handler.
        void ReportLoss()
        {
            if (!lost || lostreported) return;
            lostreported = true;
            if (pumpsource) PumpRemoveSource(pumpsource);
            pumpsource = 0;
            // The broken connection is never used or closed again.
            connection = nullptr;
            NativeEvent e;
            e.type = NativeEventType::ConnectionLost;
            Deliver(e);
        }

        void InternAtoms(::Display* d)
        {
            const char* names[] = {"WM_PROTOCOLS",
                                   "WM_DELETE_WINDOW",
                                   "WM_STATE",
                                   "UTF8_STRING",
                                   "_NET_WM_NAME",
                                   "_NET_WM_STATE",
                                   "_NET_WM_STATE_ABOVE",
                                   "_NET_WM_STATE_FULLSCREEN",
                                   "_NET_WM_STATE_MAXIMIZED_VERT",
                                   "_NET_WM_STATE_MAXIMIZED_HORZ",
                                   "_NET_WM_STATE_HIDDEN",
                                   "_NET_WM_WINDOW_TYPE",
                                   "_NET_WM_WINDOW_TYPE_NORMAL",
                                   "_NET_WM_WINDOW_TYPE_DIALOG",
                                   "_NET_WM_WINDOW_TYPE_UTILITY",
                                   "_NET_WM_WINDOW_TYPE_SPLASH",
                                   "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                                   "_NET_FRAME_EXTENTS",
                                   "_NET_REQUEST_FRAME_EXTENTS",
                                   "_NET_SUPPORTED",
                                   "_NET_SUPPORTING_WM_CHECK",
                                   "_NET_ACTIVE_WINDOW",
                                   "_NET_WORKAREA",
                                   "_NET_CURRENT_DESKTOP",
                                   "_NET_WM_PID",
                                   "_NET_WM_USER_TIME",
                                   "_MOTIF_WM_HINTS",
                                   "_GTK_THEME_VARIANT"};
            constexpr int count = sizeof(names) / sizeof(names[0]);
            static_assert(sizeof(X11::Atoms) == count * sizeof(Atom));
            Atom values[count] = {};
            XInternAtoms(d, const_cast<char**>(names), count, False, values);
            std::memcpy(&atoms, values, sizeof(values));
        }

        // Reads whatever arrived and hands each event on; stops early when the connection breaks.
        void Translate(XEvent& xe, bool discarded);

        void TranslateWire(xcb_generic_event_t* ev, bool discarded);

        // The next event to handle: held ones first, then what XCB has or the socket gives.
        EventPtr NextEvent()
        {
            if (!held.empty())
            {
                EventPtr e = std::move(held.front());
                held.pop_front();
                return e;
            }
            return EventPtr(xcb_poll_for_event(xcb));
        }

        void ProcessEvents(bool discarded)
        {
            if (xcbqueue)
            {
                while (connection && !lost)
                {
                    EventPtr e = NextEvent();
                    if (!e)
                    {
                        if (xcb_connection_has_error(xcb)) lost = true;
                        break;
                    }
                    TranslateWire(e.get(), discarded);
                }
                ReportLoss();
                return;
            }
            // Events already read come first: XPending flushes and asks the socket each time.
            while (connection && !lost && (XQLength(connection) > 0 || XPending(connection) > 0))
            {
                XEvent xe;
                XNextEvent(connection, &xe);
                if (X11::FilterInput(xe)) continue;
                Translate(xe, discarded);
            }
            ReportLoss();
        }

        // Sends the buffered requests before the pump blocks; true when events wait that the
        // socket no longer shows (a reply's wait or a flush read them into the queue).
        bool PendingEvents()
        {
            if (!connection || lost) return lost && !lostreported;
            if (!xcbqueue) return XPending(connection) > 0 || lost;
            if (!held.empty()) return true;
            XFlush(connection);
            if (xcb_generic_event_t* e = xcb_poll_for_queued_event(xcb))
            {
                held.emplace_back(e);
                return true;
            }
            if (xcb_connection_has_error(xcb)) lost = true;
            return lost;
        }

        bool FocusCounts(const XFocusChangeEvent& f)
        {
            if (f.mode != NotifyNormal && f.mode != NotifyWhileGrabbed) return false;
            return f.detail == NotifyAncestor || f.detail == NotifyInferior || f.detail == NotifyNonlinear;
        }

        void Translate(XEvent& xe, bool discarded)
        {
            // Other clients wait for the selection's answers, also while events are dropped.
            if (X11::HandleSelectionEvent(xe)) return;
            NativeEvent e;
            e.discarded = discarded;
            e.window = xe.xany.window;
            // What the server alone reports of a window's life: another client's copy is a forgery.
            if (xe.xany.send_event &&
                (xe.type == DestroyNotify || xe.type == MapNotify || xe.type == UnmapNotify || xe.type == ReparentNotify))
                return;
            switch (xe.type)
            {
            case Expose:
                e.type = NativeEventType::Damage;
                e.x = xe.xexpose.x;
                e.y = xe.xexpose.y;
                e.width = xe.xexpose.width;
                e.height = xe.xexpose.height;
                e.count = xe.xexpose.count;
                break;
            case ConfigureNotify:
                if (xe.xconfigure.window != xe.xconfigure.event) return;
                X11::NoteConfigured(xe.xconfigure);
                e.window = xe.xconfigure.window;
                e.type = NativeEventType::Configure;
                e.x = xe.xconfigure.x;
                e.y = xe.xconfigure.y;
                e.width = xe.xconfigure.width;
                e.height = xe.xconfigure.height;
                break;
            case MapNotify:
                if (xe.xmap.window != xe.xmap.event) return;
                X11::NoteMapped(xe.xmap.window, true);
                e.window = xe.xmap.window;
                e.type = NativeEventType::Map;
                break;
            case UnmapNotify:
                if (xe.xunmap.window != xe.xunmap.event) return;
                X11::NoteMapped(xe.xunmap.window, false);
                e.window = xe.xunmap.window;
                e.type = NativeEventType::Unmap;
                break;
            case ReparentNotify:
                // A window manager that started takes the window into its frame.
                if (xe.xreparent.window != xe.xreparent.event) return;
                X11::ForgetPlacement(xe.xreparent.window);
                X11::NoteMapped(xe.xreparent.window, false);
                return;
            case DestroyNotify:
                if (xe.xdestroywindow.window != xe.xdestroywindow.event) return;
                if (wmcheck && xe.xdestroywindow.window == wmcheck)
                {
                    // The window manager went away.
                    X11::ForgetWindowManager();
                    return;
                }
                e.window = xe.xdestroywindow.window;
                e.type = NativeEventType::Destroy;
                break;
            case FocusIn:
            case FocusOut:
                if (!FocusCounts(xe.xfocus)) return;
                e.type = xe.type == FocusIn ? NativeEventType::FocusGained : NativeEventType::FocusLost;
                break;
            case ClientMessage:
                // The window manager's protocols first: they are the messages that come most.
                if (xe.xclient.message_type != atoms.WM_PROTOCOLS)
                {
                    X11::TranslateDnd(xe, discarded);
                    return;
                }
                if (xe.xclient.format != 32) return;
                if (static_cast<Atom>(xe.xclient.data.l[0]) != atoms.WM_DELETE_WINDOW) return;
                e.type = NativeEventType::CloseRequest;
                break;
            case PropertyNotify:
            {
                const Atom a = xe.xproperty.atom;
                if (xe.xproperty.window == X11::Root())
                {
                    if (a == atoms._NET_SUPPORTED || a == atoms._NET_SUPPORTING_WM_CHECK)
                    {
                        X11::ForgetWindowManager();
                        return;
                    }
                    if (a != XA_RESOURCE_MANAGER) return;
                    e.window = 0;
                    e.type = NativeEventType::SettingsChange;
                }
                else if (a == atoms._NET_FRAME_EXTENTS)
                    e.type = NativeEventType::FrameChange;
                else if (a == atoms._NET_WM_STATE || a == atoms.WM_STATE)
                    e.type = NativeEventType::StateChange;
                else
                    return;
                break;
            }
            default:
                X11::TranslateInput(xe, discarded);
                return;
            }
            Deliver(e);
        }

        // A client message in Xlib's form, as Xlib fills it (32-bit fields sign-extended).
        // Every field set, the rest of the union left alone: a whole XEvent is 192 bytes to clear.
        void ClientMessageEvent(const xcb_client_message_event_t& c, XEvent& xe)
        {
            XClientMessageEvent& m = xe.xclient;
            m.type = ClientMessage;
            m.serial = 0;
            m.send_event = (c.response_type & 0x80) != 0;
            m.display = connection;
            m.window = c.window;
            m.message_type = c.type;
            m.format = c.format;
            if (c.format == 32)
                for (int i = 0; i < 5; ++i) m.data.l[i] = static_cast<std::int32_t>(c.data.data32[i]);
            else
            {
                std::memset(&m.data, 0, sizeof m.data);
                if (c.format == 16)
                    for (int i = 0; i < 10; ++i) m.data.s[i] = static_cast<short>(c.data.data16[i]);
                else
                    std::memcpy(m.data.b, c.data.data8, sizeof m.data.b);
            }
        }

        void TranslateWire(xcb_generic_event_t* ev, bool discarded)
        {
            const int type = ev->response_type & 0x7F;
            // Errors of requests nobody waits on (their windows may be gone): ignored, as Xlib's are.
            if (type == 0) return;
            if (type == ClientMessage)
            {
                XEvent xe;
                ClientMessageEvent(*reinterpret_cast<xcb_client_message_event_t*>(ev), xe);
                Translate(xe, discarded);
                return;
            }
            if (X11::TranslateInputWire(ev, discarded)) return;
            XEvent xe;
            if (X11::ToXEvent(ev, xe)) Translate(xe, discarded);
        }
    }

    bool DisplayConnected()
    {
        if (!opened)
        {
            opened = true;
            const char* name = std::getenv("DISPLAY");
            if (!name || !*name) return false;
            XInitThreads();
            XSetErrorHandler(&IgnoreError);
            XSetIOErrorHandler(&NoteIOError);
            ::Display* d = XOpenDisplay(nullptr);
            if (!d) return false;
            XSetIOErrorExitHandler(d, &NoteIOErrorExit, nullptr);
            // From here on events are read through XCB, unless an input method server needs
            // Xlib's queue. Nothing was read yet.
            xcb = XGetXCBConnection(d);
            xcbqueue = xcb && !X11::InputMethodServerRuns(d);
            if (xcbqueue)
            {
                XSetEventQueueOwner(d, XCBOwnsEventQueue);
                // Xlib took the socket while it owned the queue, so XCB files the errors of its
                // requests with the events, where a reply's wait misses them and Xlib takes the
                // connection for broken. A request of XCB's makes Xlib hand the socket back; it
                // takes it again asking XCB to set its errors aside for it.
                xcb_no_operation(xcb);
            }
            InternAtoms(d);
            connection = d;
            X11::InitInput(d);
            // The desktop's settings and the window manager's offer.
            XSelectInput(d, X11::Root(), PropertyChangeMask);
            pumpsource = PumpAddSource(ConnectionNumber(d), [] { ProcessEvents(false); }, &PendingEvents);
            XFlush(d);
        }
        if (lost) ReportLoss();
        return connection != nullptr;
    }

    void SetNativeEventHandler(NativeEventHandler h) { handler = h; }

    void DiscardNativeEvents()
    {
        if (connection) ProcessEvents(true);
    }

    bool WaitNativeEvents(const std::function<bool()>& done, int timeoutms)
    {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutms);
        for (;;)
        {
            ProcessEvents(false);
            if (done()) return true;
            if (!connection) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return false;
            if (PendingEvents()) continue;
            pollfd p{ConnectionNumber(connection), POLLIN, 0};
            int r;
            do
            {
                r = ::poll(&p, 1, static_cast<int>(left));
            } while (r < 0 && errno == EINTR);
        }
    }

    void SyncNativeWindows()
    {
        if (connection && !lost) XSync(connection, False);
    }

    bool WindowManagerRunning()
    {
        if (!X11::Connection()) return false;
        X11::WindowManagerSupports(None);
        return wmrunning;
    }
}

namespace Korvelund::Platform::X11
{
    ::Display* Connection() { return lost ? nullptr : connection; }

    xcb_connection_t* XcbConnection() { return lost || !connection ? nullptr : xcb; }

    bool XcbQueue() { return xcbqueue; }

    const xcb_generic_event_t* PeekEvent()
    {
        if (!xcbqueue || !Connection()) return nullptr;
        if (held.empty())
        {
            xcb_generic_event_t* e = xcb_poll_for_event(xcb);
            if (!e) return nullptr;
            held.emplace_back(e);
        }
        return held.front().get();
    }

    void TakeQueuedEvents(bool (*take)(xcb_generic_event_t* event))
    {
        if (!xcbqueue || !Connection()) return;
        XFlush(connection);
        while (xcb_generic_event_t* e = xcb_poll_for_event(xcb)) held.emplace_back(e);
        // By index: take may handle events that send requests, never ones that read the queue.
        for (std::size_t i = 0; i < held.size();)
        {
            if (take(held[i].get()))
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
            else
                ++i;
        }
    }

    bool InputMethodServerRuns(::Display* d)
    {
        // "@im=name" names the server; "none" and "local" are Xlib's own compose tables.
        const char* modifiers = std::getenv("XMODIFIERS");
        if (!modifiers) return false;
        const char* at = std::strstr(modifiers, "@im=");
        if (!at) return false;
        std::string name(at + 4);
        name = name.substr(0, name.find('@'));
        if (name.empty() || name == "none" || name == "local") return false;
        // A running server owns the selection "@server=name".
        const Atom selection = XInternAtom(d, ("@server=" + name).c_str(), True);
        return selection != None && XGetSelectionOwner(d, selection) != None;
    }

    void Deliver(const NativeEvent& e) { Platform::Deliver(e); }

    ::Window Root() { return connection ? DefaultRootWindow(connection) : 0; }

    const Atoms& GetAtoms() { return atoms; }

    std::optional<std::vector<long>> ReadLongs(::Window window, Atom property, Atom type, long max)
    {
        ::Display* d = Connection();
        if (!d || !window || max <= 0) return std::nullopt;
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const int status =
            XGetWindowProperty(d, window, property, 0, max, False, type, &actual, &format, &count, &after, &data);
        std::optional<std::vector<long>> result;
        if (status == Success && actual != None && format == 32 && (type == AnyPropertyType || actual == type) &&
            count <= static_cast<unsigned long>(max) && (count == 0 || data))
        {
            const long* items = reinterpret_cast<const long*>(data);
            result.emplace(items, items + count);
        }
        if (data) XFree(data);
        return result;
    }

    std::optional<std::string> ReadBytes(::Window window, Atom property, Atom type, Atom othertype, long maxbytes)
    {
        ::Display* d = Connection();
        if (!d || !window || maxbytes <= 0) return std::nullopt;
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Lengths are asked in 32-bit units.
        const long units = (maxbytes + 3) / 4;
        const int status =
            XGetWindowProperty(d, window, property, 0, units, False, AnyPropertyType, &actual, &format, &count, &after, &data);
        std::optional<std::string> result;
        if (status == Success && format == 8 && (actual == type || actual == othertype) && after == 0 &&
            count <= static_cast<unsigned long>(maxbytes) && (count == 0 || data))
            result.emplace(reinterpret_cast<const char*>(data), count);
        if (data) XFree(data);
        return result;
    }

    void ForgetWindowManager()
    {
        wmknown = false;
        wmcheck = 0;
        wmsupported.clear();
    }

    bool WindowManagerSupports(Atom atom)
    {
        if (!Connection()) return false;
        if (!wmknown)
        {
            wmknown = true;
            wmrunning = false;
            wmsupported.clear();
            // A running manager names its check window on the root and on the window itself.
            auto check = ReadLongs(Root(), atoms._NET_SUPPORTING_WM_CHECK, XA_WINDOW, 1);
            if (check && check->size() == 1 && (*check)[0] != 0)
            {
                const ::Window w = static_cast<::Window>((*check)[0]);
                auto self = ReadLongs(w, atoms._NET_SUPPORTING_WM_CHECK, XA_WINDOW, 1);
                if (self && self->size() == 1 && static_cast<::Window>((*self)[0]) == w)
                {
                    wmrunning = true;
                    // Its check window goes when it does.
                    wmcheck = w;
                    XSelectInput(Connection(), w, StructureNotifyMask);
                    if (auto list = ReadLongs(Root(), atoms._NET_SUPPORTED, XA_ATOM, 4096)) wmsupported = std::move(*list);
                }
            }
        }
        if (!wmrunning || atom == None) return false;
        for (long a : wmsupported)
            if (static_cast<Atom>(a) == atom) return true;
        return false;
    }

    void SendClientMessage(::Window destination, long mask, ::Window window, Atom type, long a, long b, long c, long d,
                           long e)
    {
        ::Display* dpy = Connection();
        if (!dpy || !destination) return;
        XEvent xe{};
        xe.xclient.type = ClientMessage;
        xe.xclient.window = window;
        xe.xclient.message_type = type;
        xe.xclient.format = 32;
        xe.xclient.data.l[0] = a;
        xe.xclient.data.l[1] = b;
        xe.xclient.data.l[2] = c;
        xe.xclient.data.l[3] = d;
        xe.xclient.data.l[4] = e;
        XSendEvent(dpy, destination, False, mask, &xe);
    }

    void SendToRoot(::Window window, Atom type, long a, long b, long c, long d, long e)
    {
        SendClientMessage(Root(), SubstructureNotifyMask | SubstructureRedirectMask, window, type, a, b, c, d, e);
    }
}
