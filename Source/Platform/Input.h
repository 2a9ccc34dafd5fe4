// Keyboard and pointer services of the display server: key codes, click counting, the
// wheel's units, cursors, the pointer's visibility and position. Event thread only; with no
// display every call does nothing and answers 0 or false.
#pragma once
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "Platform/NativeWindow.h"

namespace Korvelund::Platform
{
    // The engine's key code (a Windows virtual-key number, 0 for none) of an X keysym as a
    // US layout gives it: letters and digits by their unshifted key, keypad keys as numbers
    // or navigation keys by the keysym Num Lock chose, both sides of a modifier as its
    // shared code.
    int KeysymToVirtualKey(std::uint32_t keysym);

    // The character code a typed character gives the engine: control codes 1-31 as they
    // come (Ctrl+C is 3), Ctrl+Backspace as 127.
    std::uint32_t CharacterCode(std::uint32_t codepoint, std::uint32_t keysym, bool control);

    // The button codes of the engine for X pointer buttons 1-3 and 8-9; 0 for the others.
    int PointerButtonCode(unsigned xbutton);

    // The longest time between the clicks of a double click, and how far (in pixels either
    // way) the second may lie from the first.
    constexpr int DoubleClickTimeMs = 500;
    constexpr int DoubleClickDistance = 2;

    // Tells presses from double clicks as the Windows message model does: a press of the same
    // button near the previous press, within the double-click time, is a double click; the
    // press after a double click is an ordinary one and never pairs with the next.
    class ClickCounter
    {
    public:
        // True when the press is a double click. time: milliseconds of the server's clock.
        bool Press(int button, int x, int y, std::uint64_t time);
        void Reset() { last = Last{}; }

    private:
        struct Last
        {
            int button = 0;
            int x = 0, y = 0;
            std::uint64_t time = 0;
            // 0: none, 1: a first press that may pair, 2: a double click (the next press is
            // ordinary), 3: that ordinary press (it pairs with nothing).
            int kind = 0;
        };
        Last last;
    };

    // A smooth-scrolling valuator's change in the wheel units of the engine (120 a notch,
    // positive away from the user): increment is the valuator's change for one notch,
    // positive when scrolling down (towards the user) raises it.
    double SmoothScrollDelta(double change, double increment);

    // The smooth-scrolling valuators of the pointer devices: a motion's new valuator values
    // become wheel units from the change since the device's last motion.
    class SmoothScroll
    {
    public:
        struct Valuator
        {
            int number = 0;
            bool vertical = true;
            double increment = 1; // the change of one notch
        };
        // What a device offers (an empty list: none); its last values are forgotten.
        void SetDevice(int device, std::vector<Valuator> valuators);
        bool Knows(int device) const { return devices.count(device) != 0; }
        bool Scrolls(int device) const;
        // The device changed, or devices came and went: asked again on their next motion.
        void Forget(int device) { devices.erase(device); }
        void ForgetAll() { devices.clear(); }
        // The pointer entered a window: values seen elsewhere are no change.
        void ResetPositions();
        // The wheel units of a motion's (valuator number, value) pairs; the first motion after
        // a reset only records the values.
        double Motion(int device, const std::vector<std::pair<int, double>>& values);

    private:
        struct State
        {
            Valuator valuator;
            double last = 0;
            bool known = false;
        };
        std::map<int, std::vector<State>> devices;
    };

    // Cursors by the engine's kinds (CURSOR_DEFAULT 1 ... CURSOR_NO 12); 0 when the kind has
    // none or it cannot be loaded. Loaded once per kind and kept.
    using NativeCursor = std::uint64_t;
    NativeCursor LoadNativeCursor(int kind);
    // The cursor shown while the pointer is over the window (0: the parent's).
    void SetNativeWindowCursor(NativeWindow window, NativeCursor cursor);
    // Hides or shows the pointer over the window; calls are counted by the server per client.
    void HideNativePointer(NativeWindow window);
    void ShowNativePointer(NativeWindow window);
    // Moves the pointer to a desktop point.
    void WarpNativePointer(int x, int y);
    // The pointer's position on the desktop; false when unknown.
    bool GetNativePointer(int& x, int& y);

    // Gives the window the keyboard focus when it is visible.
    void SetNativeKeyboardFocus(NativeWindow window);

    // Lets the window take files dropped on it (an XDND target), or stops it.
    void SetNativeWindowAcceptFiles(NativeWindow window, bool accept);
}
