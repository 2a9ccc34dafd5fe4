// The X connection shared by the Linux display, monitor and window code (this folder only).
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Korvelund::Platform
{
    struct NativeEvent;
}

namespace Korvelund::Platform::X11
{
    struct Atoms
    {
        Atom WM_PROTOCOLS, WM_DELETE_WINDOW, WM_STATE, UTF8_STRING, _NET_WM_NAME, _NET_WM_STATE,
            _NET_WM_STATE_ABOVE, _NET_WM_STATE_FULLSCREEN, _NET_WM_STATE_MAXIMIZED_VERT,
            _NET_WM_STATE_MAXIMIZED_HORZ, _NET_WM_STATE_HIDDEN, _NET_WM_WINDOW_TYPE, _NET_WM_WINDOW_TYPE_NORMAL,
            _NET_WM_WINDOW_TYPE_DIALOG, _NET_WM_WINDOW_TYPE_UTILITY, _NET_WM_WINDOW_TYPE_SPLASH,
            _NET_WM_WINDOW_TYPE_POPUP_MENU, _NET_FRAME_EXTENTS, _NET_REQUEST_FRAME_EXTENTS, _NET_SUPPORTED,
            _NET_SUPPORTING_WM_CHECK, _NET_ACTIVE_WINDOW, _NET_WORKAREA, _NET_CURRENT_DESKTOP, _NET_WM_PID,
            _NET_WM_USER_TIME, _MOTIF_WM_HINTS, _GTK_THEME_VARIANT;
    };

    // The connection (opened by DisplayConnected); null when there is none.
    ::Display* Connection();
    ::Window Root();
    const Atoms& GetAtoms();

    // Up to max 32-bit items of a property that has the type (AnyPropertyType: any) and
    // format 32; nullopt when missing or of another type or format.
    std::optional<std::vector<long>> ReadLongs(::Window window, Atom property, Atom type, long max);
    // The bytes of a format-8 property of one of the types, up to maxbytes; nullopt when
    // missing, longer, or of another type or format.
    std::optional<std::string> ReadBytes(::Window window, Atom property, Atom type, Atom othertype, long maxbytes);

    // True when a window manager runs and lists the atom among what it supports.
    bool WindowManagerSupports(Atom atom);
    // Forgets what is known of the window manager (it changed).
    void ForgetWindowManager();

    // True when XCB owns the event queue: events are read through XCB and Xlib's queue is never
    // fed. Xlib keeps it while an input method server is in use, whose client part in Xlib waits
    // for the server's answers in Xlib's queue.
    bool XcbQueue();
    xcb_connection_t* XcbConnection();
    // An input method server is named by XMODIFIERS and runs (its selection has an owner).
    bool InputMethodServerRuns(::Display* d);
    // The Xlib form of an event read through XCB, by the converter Xlib registered for its
    // type; false for errors, replies, generic events and what the converter drops.
    bool ToXEvent(xcb_generic_event_t* event, XEvent& out);
    // The XInput2 event of a generic event of the extension (opcode) as an Xlib cookie with its
    // data, after checking that its fixed part, masks and values lie within the event (the
    // event is rearranged in place); the caller frees cookie.data. False for other events and
    // for the ones the engine does not read.
    bool ToCookie(xcb_generic_event_t* event, int opcode, XGenericEventCookie& cookie);
    // The event read after the one being handled, reading from the socket if none is queued;
    // null when none arrived. It stays queued for the pump.
    const xcb_generic_event_t* PeekEvent();
    // Reads what the connection has, then offers each queued event to take in order; those it
    // answers true for leave the queue (the clipboard's waits, which leave the rest for the pump).
    void TakeQueuedEvents(bool (*take)(xcb_generic_event_t* event));
    // Input read through XCB (X11Input.cpp): true when the event was input (or the keyboard's
    // own) and is handled.
    bool TranslateInputWire(xcb_generic_event_t* event, bool discarded);

    // A key read through the keyboard's keymap (X11Keyboard.cpp).
    struct KeyReading
    {
        std::uint32_t base = 0; // the key's symbol without modifiers, in the first group
        std::uint32_t sym = 0;  // with the event's modifiers and group (a composed one's own)
        bool composing = false; // a press taken by a compose sequence: no key, no character
        std::string text;       // a press's characters, UTF-8
    };
    // Reads a key of the window with the modifiers and group bits of its event; presses go
    // through the compose table. False when the keyboard cannot be read.
    bool ReadKey(std::uint8_t keycode, std::uint16_t modifiers, bool press, ::Window window, KeyReading& out);
    // The keymap is read again before the next key (the server changed it).
    void KeymapChanged();

    // Hands a translated event to the installed handler.
    void Deliver(const NativeEvent& event);

    // Input (X11Input.cpp, X11Dnd.cpp): set up once per connection and per window; the
    // translation of the input events, true when the event was one of them.
    void InitInput(::Display* d);
    void SetupWindowInput(::Window w);
    void ForgetWindowInput(::Window w);
    void ForgetDndTarget(::Window w);
    // Another rectangle than the one asked for may hold now (the window was reparented).
    void ForgetPlacement(::Window w);
    // The server reports the window's rectangle: the placement stays known when it is the one
    // asked for (the window's own move, passed on by a window manager), else it is forgotten.
    void NoteConfigured(const XConfigureEvent& e);
    // The window's MapNotify or UnmapNotify was read.
    void NoteMapped(::Window w, bool mapped);
    // True when the input method took the event.
    bool FilterInput(XEvent& xe);
    bool TranslateInput(XEvent& xe, bool discarded);
    bool TranslateDnd(XEvent& xe, bool discarded);

    // Sends a client message of 32-bit fields about window to destination with the event mask.
    void SendClientMessage(::Window destination, long mask, ::Window window, Atom type, long a, long b = 0, long c = 0,
                           long d = 0, long e = 0);

    // Handles an event of the clipboard's selection (requests, ownership, its property
    // changes); false for every other event.
    bool HandleSelectionEvent(XEvent& event);

    // Sends a client message to the root window as window managers expect.
    void SendToRoot(::Window window, Atom type, long a, long b = 0, long c = 0, long d = 0, long e = 0);
}
