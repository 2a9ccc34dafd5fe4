// The X connection shared by the Linux display, monitor and window code (this folder only).
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstddef>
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

    // Hands a translated event to the installed handler.
    void Deliver(const NativeEvent& event);

    // Input (X11Input.cpp, X11Dnd.cpp): set up once per connection and per window; the
    // translation of the input events, true when the event was one of them.
    void InitInput(::Display* d);
    void SetupWindowInput(::Window w);
    void ForgetWindowInput(::Window w);
    void ForgetDndTarget(::Window w);
    // Another rectangle than the one asked for may hold now (the window was configured).
    void ForgetPlacement(::Window w);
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
