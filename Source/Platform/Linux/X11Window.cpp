// Native windows over Xlib. Styles become the hints window managers read: Motif hints for
// the frame, WM_NORMAL_HINTS for the position and a fixed size, the EWMH window type and
// state, WM_TRANSIENT_FOR for owned windows; pop-ups bypass the window manager.
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "Platform/Display.h"
#include "Platform/NativeWindow.h"
#include "Platform/Linux/X11.h"

namespace Korvelund::Platform
{
    namespace
    {
        // The rectangle is the one last asked for, never one read back: a ConfigureNotify that
        // differs only clears placed, and GetNativeGeometry then asks the server. Nothing sets
        // placed to true again, so once cleared it stays so for the life of the record.
        struct Record
        {
            NativeWindowStyle style;
            bool toplevel = true;
            // Stored after Coordinate and Extent, so that they can equal what the server reports
            // in NoteConfigured: a width asked for as 0 is kept as 1. For a child window x and y
            // count from its parent.
            int x = 0, y = 0, width = 1, height = 1;
            // The server's rectangle is the one asked for: a top-level window never shown (or shown
            // with no window manager) and moved by no one else. Reading it back then needs no
            // round trip.
            bool placed = true;
            // A top-level window mapped (its MapNotify read, no UnmapNotify since): viewable.
            bool viewable = false;
        };

        // The windows made here, by id (event thread only).
        std::unordered_map<::Window, Record> records;

        // What a window hears. Property changes are asked for once its first properties are
        // set, and no longer when it is destroyed (which deletes every property): the engine's
        // own settings tell it nothing.
        constexpr long WindowEvents = ExposureMask | StructureNotifyMask | FocusChangeMask | PropertyChangeMask |
                                      KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                      PointerMotionMask | EnterWindowMask | LeaveWindowMask;

        // HoldNativeFlush's count (event thread only).
        int flushholds = 0;

        // Left to the last ReleaseNativeFlush while held.
        void Flush(::Display* d)
        {
            // Held requests wait in Xlib's buffer, but any call that needs a reply, such as
            // XGetGeometry, still sends them first.
            if (flushholds == 0) XFlush(d);
        }

        // X carries positions as 16-bit signed and sizes as 16-bit unsigned numbers.
        int Coordinate(int v) { return std::clamp(v, -32768, 32767); }
        // A window of zero width or height is an error in X, hence the 1. The upper bound is the
        // signed limit, the same as for positions: 40000 becomes 32767.
        int Extent(int v) { return std::clamp(v, 1, 32767); }

        // Null for 0, for a window not made here and for one already destroyed, so callers test it
        // before use. The pointer survives other windows being added to the map, but not the erase
        // in DestroyNativeWindow.
        Record* Find(NativeWindow window)
        {
            auto it = records.find(static_cast<::Window>(window));
            return it == records.end() ? nullptr : &it->second;
        }

        ::Window Id(NativeWindow window) { return static_cast<::Window>(window); }
        ::Window Parent(NativeWindow parent) { return parent ? Id(parent) : X11::Root(); }

        // Motif hint bits.
        constexpr long MwmHintsFunctions = 1, MwmHintsDecorations = 2;
        // The value 1 is left out on purpose: in Motif hints it stands for "all" and turns the
        // other bits into exclusions.
        constexpr long MwmFuncResize = 2, MwmFuncMove = 4, MwmFuncMinimize = 8, MwmFuncMaximize = 16, MwmFuncClose = 32;
        constexpr long MwmDecorBorder = 2, MwmDecorResizeH = 4, MwmDecorTitle = 8, MwmDecorMenu = 16,
                       MwmDecorMinimize = 32, MwmDecorMaximize = 64;

        // Replaces the whole property; an empty list leaves it present but empty. Xlib takes items
        // of format 32 as C longs, even where a long has 64 bits, so the atoms are copied into
        // longs and not into 32-bit integers.
        void SetAtomList(::Display* d, ::Window w, Atom property, const std::vector<Atom>& list)
        {
            std::vector<long> items(list.begin(), list.end());
            XChangeProperty(d, w, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
        }

        void SetSizeHints(::Display* d, ::Window w, const Record& r)
        {
            XSizeHints hints{};
            // The flags tell which fields count. USPosition and USSize mark the rectangle as the
            // user's choice, which window managers tend to respect where they would otherwise
            // place the window themselves.
            hints.flags = USPosition | PPosition | USSize | PSize | PWinGravity;
            hints.x = r.x;
            hints.y = r.y;
            hints.width = r.width;
            hints.height = r.height;
            // With this gravity the position is that of the frame's outer top left corner, not of
            // the contents inside the frame.
            hints.win_gravity = NorthWestGravity;
            if (!r.style.resizable)
            {
                // X has no "not resizable" flag: equal minimum and maximum sizes say it. The
                // limits are those of the current rectangle, so each change of size has to renew
                // them.
                hints.flags |= PMinSize | PMaxSize;
                hints.min_width = hints.max_width = r.width;
                hints.min_height = hints.max_height = r.height;
            }
            else if (r.style.minwidth > 0 || r.style.minheight > 0)
            {
                hints.flags |= PMinSize;
                // If only one limit is given, the other becomes 1: a minimum of 300 by 0 is sent
                // as 300 by 1.
                hints.min_width = std::max(1, r.style.minwidth);
                hints.min_height = std::max(1, r.style.minheight);
            }
            XSetWMNormalHints(d, w, &hints);
        }

        // True once the window manager manages the window (it set WM_STATE).
        bool Managed(::Window w)
        {
            // The property is missing before a window is first managed and may read as withdrawn
            // after it is hidden; both count as not managed.
            auto state = X11::ReadLongs(w, X11::GetAtoms().WM_STATE, X11::GetAtoms().WM_STATE, 2);
            return state && !state->empty() && ((*state)[0] == NormalState || (*state)[0] == IconicState);
        }

        // A property that cannot be read gives an empty list, so to callers a missing property and
        // one without the atom look the same.
        std::vector<Atom> ReadAtoms(::Window w, Atom property)
        {
            std::vector<Atom> list;
            if (auto items = X11::ReadLongs(w, property, XA_ATOM, 64))
                for (long a : *items) list.push_back(static_cast<Atom>(a));
            return list;
        }

        bool Has(const std::vector<Atom>& list, Atom a) { return std::find(list.begin(), list.end(), a) != list.end(); }

        // Adds or removes two _NET_WM_STATE atoms: through the window manager while it manages
        // the window, else in the property it reads at mapping.
        void ChangeState(::Display* d, ::Window w, bool add, Atom first, Atom second)
        {
            const auto& a = X11::GetAtoms();
            if (Managed(w))
            {
                // In this message 1 adds and 0 removes; the last 1 says that the request comes
                // from an ordinary application. The property is left to the window manager, which
                // owns it while it manages the window.
                X11::SendToRoot(w, a._NET_WM_STATE, add ? 1 : 0, static_cast<long>(first), static_cast<long>(second), 1);
                return;
            }
            // The list is read, changed and written back so that states not named here survive:
            // removing the two maximized atoms from a list that also holds "above" leaves "above".
            std::vector<Atom> list = ReadAtoms(w, a._NET_WM_STATE);
            for (Atom s : {first, second})
            {
                // None stands for "no second atom", for states that are a single atom, such as
                // fullscreen.
                if (s == None) continue;
                if (add && !Has(list, s)) list.push_back(s);
                if (!add) std::erase(list, s);
            }
            SetAtomList(d, w, a._NET_WM_STATE, list);
            // The window manager may be taking the window on right now, past reading the
            // property but before WM_STATE shows it: the message reaches it then.
            X11::SendToRoot(w, a._NET_WM_STATE, add ? 1 : 0, static_cast<long>(first), static_cast<long>(second), 1);
        }

        // A new window has no state yet to compare with.
        void ApplyStyle(::Display* d, ::Window w, const Record& r, bool fresh = false)
        {
            // Window managers look only at children of the root, so a child window gets none of
            // these properties. Callers must have set toplevel before they come here.
            if (!r.toplevel) return;
            const auto& a = X11::GetAtoms();
            const NativeWindowStyle& s = r.style;
            SetSizeHints(d, w, r);

            XWMHints wmhints{};
            wmhints.flags = InputHint | StateHint;
            // Tells the window manager not to give a pop-up the keyboard focus.
            wmhints.input = s.popup ? False : True;
            wmhints.initial_state = NormalState;
            XSetWMHints(d, w, &wmhints);

            // Two worked cases, both decorated: a resizable window gets functions 4+32+2+8+16 = 62
            // and decorations 2+8+16+4+32+64 = 126; a fixed one gets functions 4+32 = 36 and
            // decorations 2+8+16 = 26.
            long functions = MwmFuncMove | MwmFuncClose;
            long decorations = 0;
            if (s.resizable) functions |= MwmFuncResize | MwmFuncMinimize | MwmFuncMaximize;
            if (s.decorated)
            {
                decorations = MwmDecorBorder | MwmDecorTitle | MwmDecorMenu;
                if (s.resizable) decorations |= MwmDecorResizeH | MwmDecorMinimize | MwmDecorMaximize;
            }
            // The fields are flags, functions, decorations, input mode and status. The decorations
            // flag is set even when decorations is 0: that is what asks for no frame, where a
            // missing flag would leave the choice to the window manager.
            long motif[5] = {MwmHintsFunctions | MwmHintsDecorations, functions, decorations, 0, 0};
            XChangeProperty(d, w, a._MOTIF_WM_HINTS, a._MOTIF_WM_HINTS, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(motif), 5);

            Atom type = a._NET_WM_WINDOW_TYPE_NORMAL;
            switch (s.type)
            {
            case NativeWindowType::Normal: break;
            case NativeWindowType::Dialog: type = a._NET_WM_WINDOW_TYPE_DIALOG; break;
            case NativeWindowType::Utility: type = a._NET_WM_WINDOW_TYPE_UTILITY; break;
            case NativeWindowType::Splash: type = a._NET_WM_WINDOW_TYPE_SPLASH; break;
            case NativeWindowType::PopupMenu: type = a._NET_WM_WINDOW_TYPE_POPUP_MENU; break;
            }
            SetAtomList(d, w, a._NET_WM_WINDOW_TYPE, {type});

            // At creation the state can be written outright: the window is not mapped, so no
            // window manager holds a state for it, and the round trips of ReadAtoms are saved.
            if (fresh)
            {
                std::vector<Atom> state;
                if (s.above) state.push_back(a._NET_WM_STATE_ABOVE);
                if (s.fullscreen) state.push_back(a._NET_WM_STATE_FULLSCREEN);
                if (!state.empty()) SetAtomList(d, w, a._NET_WM_STATE, state);
            }
            else
            {
                // Only a real difference is sent. The user may have changed the state through the
                // window manager since the last style, so the comparison is with the property and
                // not with the style set before.
                const std::vector<Atom> state = ReadAtoms(w, a._NET_WM_STATE);
                if (Has(state, a._NET_WM_STATE_ABOVE) != s.above) ChangeState(d, w, s.above, a._NET_WM_STATE_ABOVE, None);
                if (Has(state, a._NET_WM_STATE_FULLSCREEN) != s.fullscreen)
                    ChangeState(d, w, s.fullscreen, a._NET_WM_STATE_FULLSCREEN, None);
            }

            // A style without an owner must remove the hint an earlier style left; a fresh window
            // has none to remove.
            if (s.owner)
                XSetTransientForHint(d, w, Id(s.owner));
            else if (!fresh)
                XDeleteProperty(d, w, XA_WM_TRANSIENT_FOR);
        }
    }

    NativeWindow CreateNativeWindow(NativeWindow parent, int x, int y, int width, int height,
                                    const NativeWindowStyle& style)
    {
        if (!DisplayConnected()) return 0;
        ::Display* d = X11::Connection();
        const auto& a = X11::GetAtoms();
        Record r;
        r.style = style;
        // A parent of 0 means the root: Parent turns it into the root window, and the window
        // counts as top-level.
        r.toplevel = parent == 0;
        r.x = Coordinate(x);
        r.y = Coordinate(y);
        r.width = Extent(width);
        r.height = Extent(height);

        XSetWindowAttributes attributes{};
        unsigned long mask = CWEventMask | CWBackPixel | CWBorderPixel;
        attributes.event_mask = WindowEvents & ~PropertyChangeMask;
        attributes.background_pixel = BlackPixel(d, DefaultScreen(d));
        attributes.border_pixel = BlackPixel(d, DefaultScreen(d));
        // Override-redirect makes the window manager leave the window alone, so it appears exactly
        // where asked and without a frame. It is set for top-level pop-ups only, as child windows
        // are not managed anyway. Save-under suggests that the server keep what the pop-up covers,
        // to spare the windows below a repaint.
        if (style.popup && r.toplevel)
        {
            attributes.override_redirect = True;
            attributes.save_under = True;
            mask |= CWOverrideRedirect | CWSaveUnder;
        }
        // The border width of 0 matters later: NoteConfigured takes a rectangle as the one asked
        // for only when the border is 0.
        const ::Window w = XCreateWindow(d, Parent(parent), r.x, r.y, static_cast<unsigned>(r.width),
                                         static_cast<unsigned>(r.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                         mask, &attributes);
        if (!w) return 0;
        if (r.toplevel)
        {
            Atom protocols[] = {a.WM_DELETE_WINDOW};
            XSetWMProtocols(d, w, protocols, 1);
            char name[] = "korvelund", cls[] = "Korvelund";
            XClassHint hint{name, cls};
            XSetClassHint(d, w, &hint);
            // With every argument null this still sets WM_CLIENT_MACHINE and the locale name. The
            // process id below needs the machine name beside it, since an id means something only
            // on its own host.
            XSetWMProperties(d, w, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
            long pid = static_cast<long>(::getpid());
            XChangeProperty(d, w, a._NET_WM_PID, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
        }
        records[w] = r;
        X11::SetupWindowInput(w);
        ApplyStyle(d, w, r, true);
        XSelectInput(d, w, WindowEvents);
        // Not flushed here: the title, set next, flushes (or the caller's set-up, when it ends).
        return w;
    }

    void HoldNativeFlush() { ++flushholds; }

    void ReleaseNativeFlush()
    {
        // Holds nest: after two of them the first release takes the count from 2 to 1 and returns,
        // and the second reaches 0 and flushes. A release without a hold is ignored, so the count
        // never goes negative.
        if (flushholds <= 0 || --flushholds > 0) return;
        // Nothing buffered: no write.
        if (::Display* d = X11::Connection()) XFlush(d);
    }

    void X11::ForgetPlacement(::Window window)
    {
        if (Record* r = Find(window)) r->placed = false;
    }

    void X11::NoteConfigured(const XConfigureEvent& e)
    {
        // The comparison is with the newest request. After moves to 10,10 and then 20,20, the
        // event for the first no longer matches and clears placed, though the second will be
        // carried out. That errs on the harmless side: later reads cost a round trip but stay
        // right.
        Record* r = Find(e.window);
        if (!r) return;
        // Another client's copy proves nothing.
        const bool asked = !e.send_event && e.x == r->x && e.y == r->y && e.width == r->width && e.height == r->height &&
                           e.border_width == 0;
        if (!asked) r->placed = false;
    }

    void X11::NoteMapped(::Window window, bool mapped)
    {
        // A child window never gets the flag: it may be mapped while its parent is not, so its own
        // MapNotify does not prove that it can be seen. FocusNativeWindow asks the server in that
        // case.
        if (Record* r = Find(window)) r->viewable = mapped && r->toplevel;
    }

    void DestroyNativeWindow(NativeWindow window)
    {
        // Dropped before the connection is tested, so the record goes even when there is no
        // display left to destroy the window on.
        records.erase(Id(window));
        ::Display* d = X11::Connection();
        if (!d || !window) return;
        X11::ForgetWindowInput(Id(window));
        X11::ForgetDndTarget(Id(window));
        XSelectInput(d, Id(window), NoEventMask);
        XDestroyWindow(d, Id(window));
        Flush(d);
    }

    void SetNativeWindowStyle(NativeWindow window, const NativeWindowStyle& style)
    {
        ::Display* d = X11::Connection();
        Record* r = Find(window);
        if (!d || !r) return;
        // Stored before ApplyStyle, which works from the record and also needs its rectangle for
        // the size hints.
        r->style = style;
        ApplyStyle(d, Id(window), *r);
        Flush(d);
    }

    void SetNativeWindowTitle(NativeWindow window, const std::string& utf8)
    {
        ::Display* d = X11::Connection();
        if (!d || !Find(window)) return;
        const auto& a = X11::GetAtoms();
        const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
        const int length = static_cast<int>(std::min<std::size_t>(utf8.size(), 1 << 20));
        XChangeProperty(d, Id(window), a._NET_WM_NAME, a.UTF8_STRING, 8, PropModeReplace, bytes, length);
        // The older name: plain text when it is ASCII, else UTF-8 marked as such.
        const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // The STRING type means Latin-1, which agrees with UTF-8 only for ASCII. An "é" is two
        // bytes in UTF-8 and would show as two wrong characters if it were marked STRING.
        XChangeProperty(d, Id(window), XA_WM_NAME, ascii ? XA_STRING : a.UTF8_STRING, 8, PropModeReplace, bytes, length);
        Flush(d);
    }

    void SetNativeWindowDarkTheme(NativeWindow window, bool dark)
    {
        ::Display* d = X11::Connection();
        if (!d || !Find(window)) return;
        const auto& a = X11::GetAtoms();
        // The light theme is the absence of the property, so going back deletes it. The length of
        // 4 leaves out the terminating zero, as properties carry their own length.
        if (dark)
            XChangeProperty(d, Id(window), a._GTK_THEME_VARIANT, a.UTF8_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>("dark"), 4);
        else
            XDeleteProperty(d, Id(window), a._GTK_THEME_VARIANT);
        Flush(d);
    }

    void ShowNativeWindow(NativeWindow window, bool activate)
    {
        ::Display* d = X11::Connection();
        Record* r = Find(window);
        if (!d || !r) return;
        const auto& a = X11::GetAtoms();
        // Pop-ups and child windows are not focused by a window manager at mapping, so the user
        // time would tell nobody anything. Showing with activation deletes the property because an
        // earlier quiet show may have left a 0 there.
        if (r->toplevel && !r->style.popup)
        {
            // A user time of 0 asks the window manager not to focus the window when it maps.
            if (activate)
                XDeleteProperty(d, Id(window), a._NET_WM_USER_TIME);
            else
            {
                long zero = 0;
                XChangeProperty(d, Id(window), a._NET_WM_USER_TIME, XA_CARDINAL, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&zero), 1);
            }
        }
        // Only a window manager moves a window that maps; without one the rectangle stays known.
        if (!r->toplevel || WindowManagerRunning()) r->placed = false;
        // No window manager stacks a pop-up, so it has to come to the top by itself.
        if (r->style.popup)
            XMapRaised(d, Id(window));
        else
            XMapWindow(d, Id(window));
        Flush(d);
    }

    void HideNativeWindow(NativeWindow window)
    {
        ::Display* d = X11::Connection();
        Record* r = Find(window);
        if (!d || !r) return;
        // Withdrawing also sends the root a notice of the unmapping. A minimized window may
        // already be unmapped, and a plain unmap would then produce no event, leaving the window
        // manager to go on managing it.
        if (r->toplevel && !r->style.popup)
            XWithdrawWindow(d, Id(window), DefaultScreen(d));
        else
            XUnmapWindow(d, Id(window));
        Flush(d);
    }

    void MoveNativeWindow(NativeWindow window, int x, int y, int width, int height)
    {
        ::Display* d = X11::Connection();
        Record* r = Find(window);
        if (!d || !r) return;
        r->x = Coordinate(x);
        r->y = Coordinate(y);
        r->width = Extent(width);
        r->height = Extent(height);
        // The hints go first. A fixed window of 640 by 480 still has those numbers as its minimum
        // and maximum, and a window manager could refuse 800 by 600 until they change.
        if (r->toplevel) SetSizeHints(d, Id(window), *r);
        XMoveResizeWindow(d, Id(window), r->x, r->y, static_cast<unsigned>(r->width), static_cast<unsigned>(r->height));
        Flush(d);
    }

    void ReparentNativeWindow(NativeWindow window, NativeWindow parent, int x, int y)
    {
        ::Display* d = X11::Connection();
        Record* r = Find(window);
        if (!d || !r) return;
        // The order counts: ApplyStyle needs the new toplevel, returning at once for a child and
        // writing the full set of hints for a window that has just become top-level. The viewable
        // flag waits for the next MapNotify, since a mapped window is unmapped and mapped again
        // when it changes parent.
        r->toplevel = parent == 0;
        r->placed = false;
        r->viewable = false;
        r->x = Coordinate(x);
        r->y = Coordinate(y);
        XReparentWindow(d, Id(window), Parent(parent), r->x, r->y);
        ApplyStyle(d, Id(window), *r);
        Flush(d);
    }

    void SetNativeWindowOwner(NativeWindow window, NativeWindow owner)
    {
        ::Display* d = X11::Connection();
        Record* r = Find(window);
        if (!d || !r) return;
        // Kept for a child window too, though no hint is written: if it later becomes top-level,
        // ApplyStyle sets the owner from here.
        r->style.owner = owner;
        if (!r->toplevel) return;
        if (owner)
            XSetTransientForHint(d, Id(window), Id(owner));
        else
            XDeleteProperty(d, Id(window), XA_WM_TRANSIENT_FOR);
        Flush(d);
    }

    bool GetNativeGeometry(NativeWindow window, NativeGeometry& g)
    {
        ::Display* d = X11::Connection();
        if (!d || !window) return false;
        // Until it first shows, a window manager leaves a window where it was asked to be (one that
        // places it elsewhere sends a ConfigureNotify, which forgets the placement).
        if (const Record* r = Find(window); r && r->toplevel && r->placed)
        {
            // Such a window still sits directly in the root, so its position in its parent and on
            // the screen are the same.
            g.x = g.screenx = r->x;
            g.y = g.screeny = r->y;
            g.width = r->width;
            g.height = r->height;
            return true;
        }
        ::Window root = 0, child = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        // The position is relative to the current parent, which for a managed window is often the
        // frame. With a frame at 100,100 and the contents at 4,28 inside it, x and y are 4 and 28,
        // while the translation below gives 104 and 128 on the screen.
        if (!XGetGeometry(d, Id(window), &root, &x, &y, &width, &height, &border, &depth)) return false;
        int sx = 0, sy = 0;
        if (!XTranslateCoordinates(d, Id(window), root, 0, 0, &sx, &sy, &child)) return false;
        g.x = x;
        g.y = y;
        g.screenx = sx;
        g.screeny = sy;
        g.width = static_cast<int>(width);
        g.height = static_cast<int>(height);
        return true;
    }

    NativeFrame GetNativeFrameExtents(NativeWindow window)
    {
        NativeFrame f;
        auto v = X11::ReadLongs(Id(window), X11::GetAtoms()._NET_FRAME_EXTENTS, XA_CARDINAL, 4);
        // The four values are checked before one is stored, so a short or implausible property
        // gives the default extents and never a half-filled result.
        if (!v || v->size() != 4) return f;
        for (long e : *v)
            if (e < 0 || e > 10000) return f;
        // The property's order is left, right, top, bottom, not clockwise.
        f.left = int((*v)[0]);
        f.right = int((*v)[1]);
        f.top = int((*v)[2]);
        f.bottom = int((*v)[3]);
        return f;
    }

    bool RequestNativeFrameExtents(NativeWindow window)
    {
        // True means only that the question was sent. The window manager answers by setting
        // _NET_FRAME_EXTENTS, which the window hears of as a property change and
        // GetNativeFrameExtents then reads. This works before the window is first mapped.
        if (!Find(window) || !X11::WindowManagerSupports(X11::GetAtoms()._NET_REQUEST_FRAME_EXTENTS)) return false;
        X11::SendToRoot(Id(window), X11::GetAtoms()._NET_REQUEST_FRAME_EXTENTS, 0);
        Flush(X11::Connection());
        return true;
    }

    bool TranslateNativePoint(NativeWindow from, NativeWindow to, int& x, int& y)
    {
        ::Display* d = X11::Connection();
        if (!d) return false;
        int ox = 0, oy = 0;
        ::Window child = 0;
        // A handle of 0 on either side stands for the root, so translating to 0 gives screen
        // coordinates. On failure x and y keep their values.
        if (!XTranslateCoordinates(d, Parent(from), Parent(to), x, y, &ox, &oy, &child)) return false;
        x = ox;
        y = oy;
        return true;
    }

    NativeWindow GetNativeFocus()
    {
        ::Display* d = X11::Connection();
        if (!d) return 0;
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        // None and PointerRoot are special values and not windows. Any other id is returned as it
        // is, so it may belong to another program.
        if (focus == None || focus == PointerRoot) return 0;
        return focus;
    }

    void FocusNativeWindow(NativeWindow window)
    {
        ::Display* d = X11::Connection();
        Record* r = Find(window);
        if (!d || !r) return;
        const auto& a = X11::GetAtoms();
        // A window manager raises and focuses its windows itself.
        if (r->toplevel && !r->style.popup && X11::WindowManagerSupports(a._NET_ACTIVE_WINDOW))
        {
            // The 1 marks an ordinary application as the source, and the final 0 says that no
            // window of its own is named as active.
            X11::SendToRoot(Id(window), a._NET_ACTIVE_WINDOW, 1, CurrentTime, 0);
            Flush(d);
            return;
        }
        // Reached by child windows, by pop-ups and when no window manager takes activation
        // requests. A pop-up is raised but gets no focus.
        XRaiseWindow(d, Id(window));
        XWindowAttributes attributes{};
        // Focus on a window that is not visible is an error; a mapped top-level window is visible.
        if (!r->style.popup && (r->viewable || (XGetWindowAttributes(d, Id(window), &attributes) &&
                                                 attributes.map_state == IsViewable)))
            XSetInputFocus(d, Id(window), RevertToParent, CurrentTime);
        Flush(d);
    }

    void RaiseNativeWindow(NativeWindow window)
    {
        ::Display* d = X11::Connection();
        if (!d || !Find(window)) return;
        XRaiseWindow(d, Id(window));
        Flush(d);
    }

    void MaximizeNativeWindow(NativeWindow window)
    {
        ::Display* d = X11::Connection();
        if (!d || !Find(window)) return;
        const auto& a = X11::GetAtoms();
        // Both directions go in one request, so that the window manager can maximize in a single
        // step and not first in height and then in width.
        ChangeState(d, Id(window), true, a._NET_WM_STATE_MAXIMIZED_VERT, a._NET_WM_STATE_MAXIMIZED_HORZ);
        Flush(d);
    }

    void MinimizeNativeWindow(NativeWindow window)
    {
        ::Display* d = X11::Connection();
        if (!d || !Find(window)) return;
        // This is a request to the window manager, sent through the root window, so it has no
        // effect where none is running.
        XIconifyWindow(d, Id(window), DefaultScreen(d));
        Flush(d);
    }

    void RestoreNativeWindow(NativeWindow window)
    {
        ::Display* d = X11::Connection();
        if (!d || !Find(window)) return;
        const auto& a = X11::GetAtoms();
        // Read once, before anything is changed, so a window both minimized and maximized is
        // mapped again and also loses its maximized state in one call. Fullscreen is left as it
        // is.
        const NativeState s = GetNativeState(window);
        if (s.minimized) XMapWindow(d, Id(window));
        if (s.maximized) ChangeState(d, Id(window), false, a._NET_WM_STATE_MAXIMIZED_VERT, a._NET_WM_STATE_MAXIMIZED_HORZ);
        Flush(d);
    }

    NativeState GetNativeState(NativeWindow window)
    {
        NativeState s;
        ::Display* d = X11::Connection();
        if (!d || !window) return s;
        const auto& a = X11::GetAtoms();
        XWindowAttributes attributes{};
        // Viewable asks more than mapped: every ancestor has to be mapped as well.
        if (XGetWindowAttributes(d, Id(window), &attributes)) s.viewable = attributes.map_state == IsViewable;
        auto wmstate = X11::ReadLongs(Id(window), a.WM_STATE, a.WM_STATE, 2);
        if (wmstate && !wmstate->empty() && (*wmstate)[0] == IconicState) s.minimized = true;
        const std::vector<Atom> state = ReadAtoms(Id(window), a._NET_WM_STATE);
        // Either sign is enough: the iconic WM_STATE read above or the hidden atom here.
        if (Has(state, a._NET_WM_STATE_HIDDEN)) s.minimized = true;
        // Maximized in one direction only does not count.
        s.maximized = Has(state, a._NET_WM_STATE_MAXIMIZED_VERT) && Has(state, a._NET_WM_STATE_MAXIMIZED_HORZ);
        s.fullscreen = Has(state, a._NET_WM_STATE_FULLSCREEN);
        return s;
    }
}

namespace Korvelund::Platform
{
    NativeWindow NativeWindowAtPoint(int x, int y)
    {
        ::Display* d = X11::Connection();
        if (!d) return 0;
        ::Window from = X11::Root(), found = 0;
        // Always in the coordinates of the window being searched, beginning with the root, where
        // they are screen coordinates.
        int fx = x, fy = y;
        // Down through the mapped windows that contain the point.
        for (int depth = 0; depth < 64; ++depth)
        {
            ::Window child = 0;
            int cx = 0, cy = 0;
            // Translating from a window to itself leaves the point alone; the call is made for
            // child, the mapped child that contains the point. None ends the search with the
            // deepest window found so far, or 0 over the bare root.
            if (!XTranslateCoordinates(d, from, from, fx, fy, &cx, &cy, &child) || child == None) break;
            int tx = 0, ty = 0;
            ::Window ignored = 0;
            // Moves the point into the child's coordinates for the next turn. For the point
            // 150,90, a frame at 100,50 gives 50,40, and contents at 4,28 inside that frame give
            // 46,12.
            if (!XTranslateCoordinates(d, from, child, fx, fy, &tx, &ty, &ignored)) break;
            found = child;
            from = child;
            fx = tx;
            fy = ty;
        }
        return found;
    }
}
