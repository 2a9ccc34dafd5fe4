// Keyboard and pointer input from the X server: keys with detectable auto-repeat and their
// characters (through xkbcommon and its compose table while XCB owns the queue, through the
// input method while an input method server runs), buttons, motion, enter and leave, the wheel
// (buttons 4 and 5, or XInput2 smooth scrolling where a device has it), XInput2 raw motion on
// the root for the mouse axis; cursors by Xcursor name and the pointer hidden with XFixes.
#include <X11/XKBlib.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

#include <clocale>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "Platform/Input.h"
#include "Platform/Linux/X11.h"

namespace Korvelund::Platform
{
    namespace
    {
        // What the server offers, learnt at connection.
        bool detectablerepeat = false;
        int xiopcode = 0;
        bool xi21 = false;
        bool xfixes = false;
        XIM inputmethod = nullptr;
        bool inputmethodtried = false;
        // The input context of each window, made on its first key (null until then, or when
        // the input method gave none): making one costs several round trips.
        struct Context
        {
            XIC ic = nullptr;
            bool tried = false;
        };
        std::unordered_map<::Window, Context> contexts;
        // The window of the last key and its entry (entries stay put until erased): the filter
        // and the translation of one key, and the keys after it, look it up once.
        ::Window lastwindow = 0;
        Context* lastcontext = nullptr;

        // The input method, opened on the first key, in a UTF-8 locale so that every character
        // comes through; the process's own locale is left as it was.
        XIM InputMethod()
        {
            if (inputmethodtried) return inputmethod;
            inputmethodtried = true;
            ::Display* d = X11::Connection();
            if (!d) return nullptr;
            const char* current = std::setlocale(LC_CTYPE, nullptr);
            std::string old = current ? current : "C";
            if (std::setlocale(LC_CTYPE, "C.UTF-8") && XSupportsLocale())
            {
                // Keys come this way only while an input method server runs (XMODIFIERS names it).
                XSetLocaleModifiers(X11::XcbQueue() ? "@im=none" : "");
                inputmethod = XOpenIM(d, nullptr, nullptr, nullptr);
            }
            std::setlocale(LC_CTYPE, old.c_str());
            return inputmethod;
        }

        // The window's input context, made now when this is its first key; null without one.
        XIC ContextFor(::Window w)
        {
            if (w != lastwindow || !lastcontext)
            {
                auto it = contexts.find(w);
                if (it == contexts.end()) return nullptr;
                lastwindow = w;
                lastcontext = &it->second;
            }
            Context& c = *lastcontext;
            if (!c.tried)
            {
                c.tried = true;
                if (XIM im = InputMethod())
                    c.ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w,
                                     XNFocusWindow, w, nullptr);
            }
            return c.ic;
        }
        ClickCounter clicks;
        // The last key's reading (its text keeps its buffer from key to key).
        X11::KeyReading reading;
        // The first event code of the keyboard extension; 0 without it.
        int xkbevent = 0;

        // Whether a device's x and y are motion (not positions), and its scroll valuators.
        std::map<int, bool> relative;
        SmoothScroll scrolling;

        // Reads what a device offers on its first event.
        void LearnDevice(int id)
        {
            if (relative.count(id) && scrolling.Knows(id)) return;
            bool isrelative = true;
            std::vector<SmoothScroll::Valuator> scroll;
            int count = 0;
            if (XIDeviceInfo* list = XIQueryDevice(X11::Connection(), id, &count))
            {
                for (int i = 0; i < count; ++i)
                    for (int c = 0; c < list[i].num_classes; ++c)
                    {
                        XIAnyClassInfo* any = list[i].classes[c];
                        if (any->type == XIValuatorClass)
                        {
                            auto* v = reinterpret_cast<XIValuatorClassInfo*>(any);
                            if (v->number == 0 && v->mode != XIModeRelative) isrelative = false;
                        }
                        else if (any->type == XIScrollClass)
                        {
                            auto* s = reinterpret_cast<XIScrollClassInfo*>(any);
                            scroll.push_back({s->number, s->scroll_type == XIScrollTypeVertical, s->increment});
                        }
                    }
                XIFreeDeviceInfo(list);
            }
            relative[id] = isrelative;
            scrolling.SetDevice(id, std::move(scroll));
        }

        void Send(NativeEventType type, ::Window window, bool discarded, int code = 0, int x = 0, int y = 0,
                  double amount = 0)
        {
            NativeEvent e;
            e.type = type;
            e.window = window;
            e.discarded = discarded;
            e.code = code;
            e.x = x;
            e.y = y;
            e.amount = amount;
            X11::Deliver(e);
        }

        void SendWheel(::Window window, bool discarded, double amount, int x, int y)
        {
            Send(NativeEventType::Wheel, window, discarded, 0, x, y, amount);
        }

        // Calls f with each code point of UTF-8 text; malformed bytes are skipped.
        template <class F> void ForEachCodePoint(const char* text, int length, F&& f)
        {
            for (int i = 0; i < length;)
            {
                const auto c = static_cast<unsigned char>(text[i]);
                int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
                if (n == 0 || i + n > length)
                {
                    ++i;
                    continue;
                }
                std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
                bool ok = true;
                for (int k = 1; k < n; ++k)
                {
                    const auto b = static_cast<unsigned char>(text[i + k]);
                    if ((b & 0xC0) != 0x80) ok = false;
                    cp = (cp << 6) | (b & 0x3F);
                }
                i += ok ? n : 1;
                if (ok) f(cp);
            }
        }

        // The engine's code of a key from its unshifted symbol and the one its state gives.
        int EngineKey(std::uint32_t base, std::uint32_t statesym)
        {
            // Keypad keys follow Num Lock; every other key is known by its unshifted symbol.
            const std::uint32_t sym = IsKeypadKey(base) ? statesym : base;
            int code = KeysymToVirtualKey(sym);
            if (!code && statesym != sym) code = KeysymToVirtualKey(statesym);
            return code;
        }

        int EngineKey(XKeyEvent& k, KeySym statesym)
        {
            const KeySym base = XkbKeycodeToKeysym(X11::Connection(), static_cast<KeyCode>(k.keycode), 0, 0);
            return EngineKey(static_cast<std::uint32_t>(base), static_cast<std::uint32_t>(statesym));
        }

        // A press: its key down, then the characters it typed.
        void SendPress(::Window window, bool discarded, int code, std::string& text, std::uint32_t sym, bool control)
        {
            if (code) Send(NativeEventType::KeyDown, window, discarded, code);
            if (text.empty() && control && sym == XK_BackSpace) text = "\b";
            ForEachCodePoint(text.data(), static_cast<int>(text.size()), [&](std::uint32_t cp) {
                Send(NativeEventType::Character, window, discarded, static_cast<int>(CharacterCode(cp, sym, control)));
            });
        }

        void Key(XKeyEvent& k, bool press, bool discarded)
        {
            ::Display* d = X11::Connection();
            if (!press && !detectablerepeat && XEventsQueued(d, QueuedAfterReading) > 0)
            {
                // Without detectable repeat, a repeat is a release followed by a press at the same time.
                XEvent next;
                XPeekEvent(d, &next);
                if (next.type == KeyPress && next.xkey.keycode == k.keycode && next.xkey.time == k.time &&
                    next.xkey.window == k.window)
                    return;
            }
            if (!press)
            {
                KeySym sym = NoSymbol;
                XLookupString(&k, nullptr, 0, &sym, nullptr);
                if (const int code = EngineKey(k, sym)) Send(NativeEventType::KeyUp, k.window, discarded, code);
                return;
            }
            char buffer[64];
            std::string text;
            KeySym sym = NoSymbol;
            if (XIC ic = ContextFor(k.window))
            {
                Status status = 0;
                int n = Xutf8LookupString(ic, &k, buffer, sizeof(buffer), &sym, &status);
                if (status == XBufferOverflow && n > 0 && n < 4096)
                {
                    std::string big(static_cast<std::size_t>(n), '\0');
                    n = Xutf8LookupString(ic, &k, big.data(), n, &sym, &status);
                    if (status == XLookupChars || status == XLookupBoth) text.assign(big.data(), static_cast<std::size_t>(std::max(n, 0)));
                }
                else if (status == XLookupChars || status == XLookupBoth)
                    text.assign(buffer, static_cast<std::size_t>(std::max(n, 0)));
                if (status == XLookupChars) XLookupString(&k, nullptr, 0, &sym, nullptr);
            }
            else
            {
                const int n = XLookupString(&k, buffer, sizeof(buffer), &sym, nullptr);
                // Latin-1 bytes.
                for (int i = 0; i < n; ++i)
                {
                    const auto c = static_cast<unsigned char>(buffer[i]);
                    if (c < 0x80)
                        text += static_cast<char>(c);
                    else
                    {
                        text += static_cast<char>(0xC0 | (c >> 6));
                        text += static_cast<char>(0x80 | (c & 0x3F));
                    }
                }
            }
            SendPress(k.window, discarded, EngineKey(k, sym), text, static_cast<std::uint32_t>(sym),
                      (k.state & ControlMask) != 0);
        }

        // Keys read through XCB: the keymap's symbols and characters, dead keys and compose
        // sequences by the compose table.
        void KeyWire(xcb_key_press_event_t& k, bool press, bool discarded)
        {
            if (!press && !detectablerepeat)
                if (const xcb_generic_event_t* next = X11::PeekEvent(); next && (next->response_type & 0x7F) == KeyPress)
                {
                    // Without detectable repeat, a repeat is a release followed by a press at the same time.
                    const auto& n = *reinterpret_cast<const xcb_key_press_event_t*>(next);
                    if (n.detail == k.detail && n.time == k.time && n.event == k.event) return;
                }
            X11::KeyReading& r = reading;
            if (!X11::ReadKey(k.detail, k.state, press, k.event, r))
            {
                // A server without the keyboard extension: Xlib's own look-up.
                XEvent xe;
                if (X11::ToXEvent(reinterpret_cast<xcb_generic_event_t*>(&k), xe))
                    Key(xe.xkey, press, discarded);
                return;
            }
            const int code = EngineKey(r.base, r.sym);
            if (!press)
            {
                if (code) Send(NativeEventType::KeyUp, k.event, discarded, code);
                return;
            }
            // The input method took such keys whole.
            if (r.composing) return;
            SendPress(k.event, discarded, code, r.text, r.sym, (k.state & ControlMask) != 0);
        }

        // A press or release at a client position; emulated: a wheel step made from smooth scrolling.
        void Button(::Window window, unsigned button, bool press, int x, int y, Time time, bool discarded, bool emulated)
        {
            if (button >= 4 && button <= 7)
            {
                // Smooth scrolling already reported this step.
                if (!press || emulated) return;
                if (button == 4) SendWheel(window, discarded, 120, x, y);
                if (button == 5) SendWheel(window, discarded, -120, x, y);
                return;
            }
            const int code = PointerButtonCode(button);
            if (!code) return;
            if (!press)
            {
                Send(NativeEventType::ButtonUp, window, discarded, code, x, y);
                return;
            }
            const bool twice = clicks.Press(code, x, y, static_cast<std::uint64_t>(time));
            Send(twice ? NativeEventType::DoubleClick : NativeEventType::ButtonDown, window, discarded, code, x, y);
        }

        void Leave(::Window window, int mode, int detail, int x, int y, bool discarded)
        {
            if (mode != NotifyNormal || detail == NotifyInferior) return;
            Send(NativeEventType::PointerLeave, window, discarded, 0, x, y);
        }

        // The packed values of the valuators set in a mask.
        bool Valuator(const XIValuatorState& v, const double* values, int number, double& out)
        {
            if (number < 0 || number >= v.mask_len * 8 || !XIMaskIsSet(v.mask, number)) return false;
            int index = 0;
            for (int i = 0; i < number; ++i)
                if (XIMaskIsSet(v.mask, i)) ++index;
            out = values[index];
            return true;
        }

        void DeviceEvent(XIDeviceEvent& e, bool discarded)
        {
            const int x = static_cast<int>(std::lround(e.event_x)), y = static_cast<int>(std::lround(e.event_y));
            switch (e.evtype)
            {
            case XI_ButtonPress:
            case XI_ButtonRelease:
                Button(e.event, static_cast<unsigned>(e.detail), e.evtype == XI_ButtonPress, x, y, e.time, discarded,
                       (e.flags & XIPointerEmulated) != 0);
                break;
            case XI_Motion:
            {
                LearnDevice(e.sourceid);
                if (scrolling.Scrolls(e.sourceid))
                {
                    std::vector<std::pair<int, double>> values;
                    const double* value = e.valuators.values;
                    for (int i = 0; i < e.valuators.mask_len * 8; ++i)
                        if (XIMaskIsSet(e.valuators.mask, i)) values.emplace_back(i, *value++);
                    if (const double amount = scrolling.Motion(e.sourceid, values); amount != 0)
                        SendWheel(e.event, discarded, amount, x, y);
                }
                Send(NativeEventType::PointerMotion, e.event, discarded, 0, x, y);
                break;
            }
            default: break;
            }
        }

        void RawMotion(XIRawEvent& e, bool discarded)
        {
            LearnDevice(e.sourceid);
            if (!relative[e.sourceid]) return;
            double dx = 0, dy = 0;
            const bool hx = Valuator(e.valuators, e.raw_values, 0, dx);
            const bool hy = Valuator(e.valuators, e.raw_values, 1, dy);
            if (!hx && !hy) return;
            if (!std::isfinite(dx) || !std::isfinite(dy)) return;
            NativeEvent n;
            n.type = NativeEventType::RawMotion;
            n.discarded = discarded;
            n.amount = dx;
            n.amounty = dy;
            X11::Deliver(n);
        }

        void HandleCookie(XGenericEventCookie* cookie, bool discarded)
        {
            switch (cookie->evtype)
            {
            case XI_ButtonPress:
            case XI_ButtonRelease:
            case XI_Motion: DeviceEvent(*static_cast<XIDeviceEvent*>(cookie->data), discarded); break;
            case XI_Enter:
            case XI_Leave:
            {
                auto* c = static_cast<XIEnterEvent*>(cookie->data);
                const int x = static_cast<int>(std::lround(c->event_x)), y = static_cast<int>(std::lround(c->event_y));
                // Smooth-scrolling valuators jump while the pointer is elsewhere.
                scrolling.ResetPositions();
                if (cookie->evtype == XI_Enter)
                    Send(NativeEventType::PointerMotion, c->event, discarded, 0, x, y);
                else
                    Leave(c->event, c->mode, c->detail, x, y, discarded);
                break;
            }
            case XI_RawMotion: RawMotion(*static_cast<XIRawEvent*>(cookie->data), discarded); break;
            case XI_DeviceChanged:
            {
                auto* c = static_cast<XIDeviceChangedEvent*>(cookie->data);
                for (int id : {c->sourceid, c->deviceid})
                {
                    relative.erase(id);
                    scrolling.Forget(id);
                }
                break;
            }
            case XI_HierarchyChanged:
                relative.clear();
                scrolling.ForgetAll();
                break;
            default: break;
            }
        }

        void HandleGeneric(XEvent& xe, bool discarded)
        {
            ::Display* d = X11::Connection();
            XGenericEventCookie* cookie = &xe.xcookie;
            if (cookie->extension != xiopcode || !XGetEventData(d, cookie)) return;
            HandleCookie(cookie, discarded);
            XFreeEventData(d, cookie);
        }

        // An XInput2 event read through XCB. What devices offer is read again after a change
        // (without reading the change itself: its classes are the server's to list).
        void HandleGenericWire(xcb_generic_event_t* ev, bool discarded)
        {
            const auto& ge = *reinterpret_cast<const xcb_ge_generic_event_t*>(ev);
            if (ge.extension != xiopcode) return;
            if (ge.event_type == XI_DeviceChanged || ge.event_type == XI_HierarchyChanged)
            {
                relative.clear();
                scrolling.ForgetAll();
                return;
            }
            XGenericEventCookie cookie;
            if (!X11::ToCookie(ev, xiopcode, cookie)) return;
            // Freed also when a handler throws.
            std::unique_ptr<void, void (*)(void*)> data(cookie.data, &std::free);
            HandleCookie(&cookie, discarded);
        }

        const char* CursorName(int kind)
        {
            switch (kind)
            {
            case 1: return "left_ptr";
            case 2: return "hand2";
            case 3: return "crosshair";
            case 4: return "xterm";
            case 5: return "sb_v_double_arrow";
            case 6: return "sb_h_double_arrow";
            case 7: return "fd_double_arrow";
            case 8: return "bd_double_arrow";
            case 9: return "fleur";
            case 10: return "dnd-move";
            case 11: return "dnd-copy";
            case 12: return "not-allowed";
            default: return nullptr;
            }
        }

        // The core font's shape for a theme without the name.
        unsigned FontShape(int kind)
        {
            constexpr unsigned shapes[] = {0, XC_left_ptr, XC_hand2, XC_crosshair, XC_xterm, XC_sb_v_double_arrow,
                                           XC_sb_h_double_arrow, XC_sizing, XC_sizing, XC_fleur, XC_fleur, XC_plus,
                                           XC_X_cursor};
            return shapes[kind];
        }

        std::map<int, NativeCursor> cursors;
    }

    NativeCursor LoadNativeCursor(int kind)
    {
        ::Display* d = X11::Connection();
        const char* name = CursorName(kind);
        if (!d || !name) return 0;
        if (auto it = cursors.find(kind); it != cursors.end()) return it->second;
        Cursor c = XcursorLibraryLoadCursor(d, name);
        if (!c && kind == 12) c = XcursorLibraryLoadCursor(d, "crossed_circle");
        if (!c) c = XCreateFontCursor(d, FontShape(kind));
        if (!c) return 0;
        cursors[kind] = c;
        return c;
    }

    void SetNativeWindowCursor(NativeWindow window, NativeCursor cursor)
    {
        ::Display* d = X11::Connection();
        if (!d || !window) return;
        if (cursor)
            XDefineCursor(d, static_cast<::Window>(window), static_cast<Cursor>(cursor));
        else
            XUndefineCursor(d, static_cast<::Window>(window));
        XFlush(d);
    }

    void HideNativePointer(NativeWindow window)
    {
        ::Display* d = X11::Connection();
        if (!d || !xfixes) return;
        XFixesHideCursor(d, window ? static_cast<::Window>(window) : X11::Root());
        XFlush(d);
    }

    void ShowNativePointer(NativeWindow window)
    {
        ::Display* d = X11::Connection();
        if (!d || !xfixes) return;
        XFixesShowCursor(d, window ? static_cast<::Window>(window) : X11::Root());
        XFlush(d);
    }

    void WarpNativePointer(int x, int y)
    {
        ::Display* d = X11::Connection();
        if (!d) return;
        XWarpPointer(d, None, X11::Root(), 0, 0, 0, 0, std::clamp(x, -32768, 32767), std::clamp(y, -32768, 32767));
        XFlush(d);
    }

    bool GetNativePointer(int& x, int& y)
    {
        ::Display* d = X11::Connection();
        if (!d) return false;
        ::Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(d, X11::Root(), &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
        x = rx;
        y = ry;
        return true;
    }

    void SetNativeKeyboardFocus(NativeWindow window)
    {
        ::Display* d = X11::Connection();
        if (!d || !window) return;
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(d, static_cast<::Window>(window), &attributes) && attributes.map_state == IsViewable)
            XSetInputFocus(d, static_cast<::Window>(window), RevertToParent, CurrentTime);
        XFlush(d);
    }
}

namespace Korvelund::Platform::X11
{
    void InitInput(::Display* d)
    {
        Bool supported = False;
        detectablerepeat = XkbSetDetectableAutoRepeat(d, True, &supported) && supported;
        int xkbopcode = 0, xkberror = 0, xkbmajor = XkbMajorVersion, xkbminor = XkbMinorVersion;
        if (!XkbQueryExtension(d, &xkbopcode, &xkbevent, &xkberror, &xkbmajor, &xkbminor)) xkbevent = 0;

        int event = 0, error = 0;
        if (XQueryExtension(d, "XInputExtension", &xiopcode, &event, &error))
        {
            int major = 2, minor = 2;
            if (XIQueryVersion(d, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 1)))
            {
                xi21 = true;
                unsigned char rawmask[XIMaskLen(XI_LASTEVENT)] = {};
                XISetMask(rawmask, XI_RawMotion);
                XIEventMask masks[2] = {};
                masks[0].deviceid = XIAllMasterDevices;
                masks[0].mask_len = sizeof(rawmask);
                masks[0].mask = rawmask;
                unsigned char changemask[XIMaskLen(XI_LASTEVENT)] = {};
                XISetMask(changemask, XI_DeviceChanged);
                XISetMask(changemask, XI_HierarchyChanged);
                masks[1].deviceid = XIAllDevices;
                masks[1].mask_len = sizeof(changemask);
                masks[1].mask = changemask;
                XISelectEvents(d, Root(), masks, 2);
            }
            else
                xiopcode = 0;
        }
        else
            xiopcode = 0;

        int fixesevent = 0, fixeserror = 0;
        if (XFixesQueryExtension(d, &fixesevent, &fixeserror))
        {
            int major = 4, minor = 0;
            xfixes = XFixesQueryVersion(d, &major, &minor) && major >= 4;
        }

    }

    void SetupWindowInput(::Window w)
    {
        ::Display* d = Connection();
        if (!d) return;
        if (xi21)
        {
            unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(mask, XI_ButtonPress);
            XISetMask(mask, XI_ButtonRelease);
            XISetMask(mask, XI_Motion);
            XISetMask(mask, XI_Enter);
            XISetMask(mask, XI_Leave);
            XIEventMask m{XIAllMasterDevices, sizeof(mask), mask};
            XISelectEvents(d, w, &m, 1);
        }
        contexts.emplace(w, Context());
    }

    void ForgetWindowInput(::Window w)
    {
        auto it = contexts.find(w);
        if (it == contexts.end()) return;
        if (lastcontext == &it->second) lastcontext = nullptr;
        if (it->second.ic) XDestroyIC(it->second.ic);
        contexts.erase(it);
    }

    bool FilterInput(XEvent& xe)
    {
        if (xe.type != KeyPress && xe.type != KeyRelease) return false;
        if (!ContextFor(xe.xkey.window)) return false;
        return XFilterEvent(&xe, None) == True;
    }

    bool TranslateInput(XEvent& xe, bool discarded)
    {
        switch (xe.type)
        {
        case KeyPress:
        case KeyRelease: Key(xe.xkey, xe.type == KeyPress, discarded); return true;
        case ButtonPress:
        case ButtonRelease:
            Button(xe.xbutton.window, xe.xbutton.button, xe.type == ButtonPress, xe.xbutton.x, xe.xbutton.y,
                   xe.xbutton.time, discarded, false);
            return true;
        case MotionNotify:
            Send(NativeEventType::PointerMotion, xe.xmotion.window, discarded, 0, xe.xmotion.x, xe.xmotion.y);
            return true;
        case EnterNotify:
            Send(NativeEventType::PointerMotion, xe.xcrossing.window, discarded, 0, xe.xcrossing.x, xe.xcrossing.y);
            return true;
        case LeaveNotify:
            Leave(xe.xcrossing.window, xe.xcrossing.mode, xe.xcrossing.detail, xe.xcrossing.x, xe.xcrossing.y, discarded);
            return true;
        case GenericEvent:
            if (xiopcode) HandleGeneric(xe, discarded);
            return true;
        case MappingNotify:
            // Keys were given other symbols (a layout change, or xdotool typing a symbol the layout lacks).
            if (xe.xmapping.request == MappingKeyboard || xe.xmapping.request == MappingModifier)
                XRefreshKeyboardMapping(&xe.xmapping);
            return true;
        default: return TranslateDnd(xe, discarded);
        }
    }

    bool TranslateInputWire(xcb_generic_event_t* ev, bool discarded)
    {
        const int type = ev->response_type & 0x7F;
        switch (type)
        {
        case KeyPress:
        case KeyRelease: KeyWire(*reinterpret_cast<xcb_key_press_event_t*>(ev), type == KeyPress, discarded); return true;
        case ButtonPress:
        case ButtonRelease:
        {
            const auto& b = *reinterpret_cast<const xcb_button_press_event_t*>(ev);
            Button(b.event, b.detail, type == ButtonPress, b.event_x, b.event_y, b.time, discarded, false);
            return true;
        }
        case MotionNotify:
        {
            const auto& m = *reinterpret_cast<const xcb_motion_notify_event_t*>(ev);
            Send(NativeEventType::PointerMotion, m.event, discarded, 0, m.event_x, m.event_y);
            return true;
        }
        case EnterNotify:
        case LeaveNotify:
        {
            const auto& c = *reinterpret_cast<const xcb_enter_notify_event_t*>(ev);
            if (type == EnterNotify)
                Send(NativeEventType::PointerMotion, c.event, discarded, 0, c.event_x, c.event_y);
            else
                Leave(c.event, c.mode, c.detail, c.event_x, c.event_y, discarded);
            return true;
        }
        case GenericEvent:
            if (xiopcode) HandleGenericWire(ev, discarded);
            return true;
        case MappingNotify:
        {
            // Keys were given other symbols (a layout change, or xdotool typing a symbol the layout lacks).
            const auto& m = *reinterpret_cast<const xcb_mapping_notify_event_t*>(ev);
            if (m.request == MappingKeyboard || m.request == MappingModifier)
            {
                KeymapChanged();
                // Xlib's own tables too, for what still looks keys up through it.
                XEvent xe;
                if (ToXEvent(ev, xe)) XRefreshKeyboardMapping(&xe.xmapping);
            }
            return true;
        }
        default:
            if (xkbevent && type == xkbevent)
            {
                // The keyboard extension's events carry their kind in the second byte.
                const int kind = reinterpret_cast<const std::uint8_t*>(ev)[1];
                if (kind == XkbNewKeyboardNotify || kind == XkbMapNotify) KeymapChanged();
                // Xlib keeps its own copy of the keymap up to date from them.
                XEvent xe;
                ToXEvent(ev, xe);
                return true;
            }
            return false;
        }
    }
}
