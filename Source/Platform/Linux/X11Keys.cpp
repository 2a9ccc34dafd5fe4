// The engine's key codes (Windows virtual-key numbers) of X keysyms, click counting and the
// wheel's units: pure functions, no connection needed.
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <cmath>
#include <cstdlib>

#include "Platform/Input.h"

namespace Korvelund::Platform
{
    namespace
    {
        // One row ties a keysym to its key code; several rows may share a code, as XK_Left and
        // XK_KP_Left both give 37, so the table can't be read backwards.
        struct KeyEntry
        {
            std::uint32_t keysym;
            int code;
        };

        // Keys whose code is not their letter, digit or F-number.
        constexpr KeyEntry keys[] = {
            {XK_BackSpace, 8},
            {XK_Tab, 9},
            {XK_ISO_Left_Tab, 9},
            {XK_Clear, 12},
            {XK_KP_Begin, 12},
            {XK_Return, 13},
            {XK_KP_Enter, 13},
            {XK_Shift_L, 16},
            {XK_Shift_R, 16},
            {XK_Control_L, 17},
            {XK_Control_R, 17},
            {XK_Alt_L, 18},
            {XK_Alt_R, 18},
            {XK_Meta_L, 18},
            {XK_Meta_R, 18},
            {XK_ISO_Level3_Shift, 18},
            {XK_Mode_switch, 18},
            {XK_Pause, 19},
            {XK_Caps_Lock, 20},
            {XK_Escape, 27},
            {XK_space, 32},
            {XK_KP_Space, 32},
            {XK_Prior, 33},
            {XK_KP_Prior, 33},
            {XK_Next, 34},
            {XK_KP_Next, 34},
            {XK_End, 35},
            {XK_KP_End, 35},
            {XK_Home, 36},
            {XK_KP_Home, 36},
            {XK_Left, 37},
            {XK_KP_Left, 37},
            {XK_Up, 38},
            {XK_KP_Up, 38},
            {XK_Right, 39},
            {XK_KP_Right, 39},
            {XK_Down, 40},
            {XK_KP_Down, 40},
            {XK_Select, 41},
            {XK_Print, 44},
            {XK_Execute, 43},
            {XK_Insert, 45},
            {XK_KP_Insert, 45},
            {XK_Delete, 46},
            {XK_KP_Delete, 46},
            {XK_Help, 47},
            {XK_Super_L, 91},
            {XK_Super_R, 92},
            {XK_Menu, 93},
            {XF86XK_Sleep, 95},
            {XK_KP_Multiply, 106},
            {XK_KP_Add, 107},
            {XK_KP_Separator, 108},
            {XK_KP_Subtract, 109},
            {XK_KP_Decimal, 110},
            {XK_KP_Divide, 111},
            {XK_Num_Lock, 144},
            {XK_Scroll_Lock, 145},
            {XF86XK_Back, 166},
            {XF86XK_Forward, 167},
            {XF86XK_Refresh, 168},
            {XF86XK_Stop, 169},
            {XF86XK_Search, 170},
            {XF86XK_Favorites, 171},
            {XF86XK_HomePage, 172},
            {XF86XK_AudioMute, 173},
            {XF86XK_AudioLowerVolume, 174},
            {XF86XK_AudioRaiseVolume, 175},
            {XF86XK_AudioNext, 176},
            {XF86XK_AudioPrev, 177},
            {XF86XK_AudioStop, 178},
            {XF86XK_AudioPlay, 179},
            {XF86XK_Mail, 180},
            // The US layout's punctuation (the OEM codes), shifted or not.
            {XK_semicolon, 186},
            {XK_colon, 186},
            {XK_equal, 187},
            {XK_plus, 187},
            {XK_comma, 188},
            {XK_less, 188},
            {XK_minus, 189},
            {XK_underscore, 189},
            {XK_period, 190},
            {XK_greater, 190},
            {XK_slash, 191},
            {XK_question, 191},
            {XK_grave, 192},
            {XK_asciitilde, 192},
            {XK_bracketleft, 219},
            {XK_braceleft, 219},
            {XK_backslash, 220},
            {XK_bar, 220},
            {XK_bracketright, 221},
            {XK_braceright, 221},
            {XK_apostrophe, 222},
            {XK_quotedbl, 222},
            // The key between the left Shift and Z on other layouts.
            {XK_section, 226},
        };
    }

    // Ranges that can be computed are tried first and the table is searched last, row by row. The
    // result depends on the keysym alone: one keypad key gives 103 as XK_KP_7 but 36 as
    // XK_KP_Home, so Num Lock changes its code.
    int KeysymToVirtualKey(std::uint32_t keysym)
    {
        // Small letters fold to the capital's code, so Shift and Caps Lock don't matter: XK_c is 2
        // above XK_a and gives 'A' + 2 = 67.
        if (keysym >= XK_a && keysym <= XK_z) return static_cast<int>(keysym - XK_a) + 'A';
        if (keysym >= XK_A && keysym <= XK_Z) return static_cast<int>(keysym);
        // Latin-1 keysyms equal their character codes, and the key codes of digits and capitals
        // are those same numbers, so no offset is needed.
        if (keysym >= XK_0 && keysym <= XK_9) return static_cast<int>(keysym);
        // The shifted digits of the US layout.
        constexpr std::uint32_t shifteddigits[10] = {XK_parenright, XK_exclam, XK_at, XK_numbersign, XK_dollar,
                                                     XK_percent, XK_asciicircum, XK_ampersand, XK_asterisk, XK_parenleft};
        // The index in the array is the digit itself, which is why the parenthesis of the 0 key
        // comes first: XK_exclam is at index 1 and gives '1', 49.
        for (int i = 0; i < 10; ++i)
            if (keysym == shifteddigits[i]) return '0' + i;
        if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<int>(keysym - XK_KP_0) + 96;
        if (keysym >= XK_F1 && keysym <= XK_F24) return static_cast<int>(keysym - XK_F1) + 112;
        for (const auto& k : keys)
            if (k.keysym == keysym) return k.code;
        // Zero means that the keysym has no key code here.
        return 0;
    }

    // Control with BackSpace gives 127 in place of the character the key carried; any other
    // combination passes the code point through unchanged.
    std::uint32_t CharacterCode(std::uint32_t codepoint, std::uint32_t keysym, bool control)
    {
        if (control && (keysym == XK_BackSpace)) return 127;
        return codepoint;
    }

    int PointerButtonCode(unsigned xbutton)
    {
        // X counts the middle button before the right one, the codes here do the opposite. Buttons
        // 4 to 7, which X uses for wheel steps, fall to the default and give 0.
        switch (xbutton)
        {
        case 1: return 1; // left
        case 2: return 4; // middle
        case 3: return 2; // right
        case 8: return 6; // the first extra button (back)
        case 9: return 5; // the second (forward)
        default: return 0;
        }
    }

    // True only for the second press of a series. Four quick presses on one spot get kinds 1, 2, 3
    // and 1, so the third isn't another double click and the fourth starts a new series.
    bool ClickCounter::Press(int button, int x, int y, std::uint64_t time)
    {
        // Kind 0 means no press has been recorded yet. The times are unsigned, so time >=
        // last.time must be tested before the subtraction, or an earlier time would wrap to a huge
        // gap.
        const bool near = last.kind != 0 && button == last.button && std::abs(x - last.x) <= DoubleClickDistance &&
                          std::abs(y - last.y) <= DoubleClickDistance && time >= last.time &&
                          time - last.time <= static_cast<std::uint64_t>(DoubleClickTimeMs);
        int kind = 1;
        if (near && last.kind == 1)
            kind = 2;
        else if (near && last.kind == 2)
            kind = 3;
        // Each press is stored, near or not, so distance and time are measured from the previous
        // press and not from the first of the series.
        last = Last{button, x, y, time, kind};
        return kind == 2;
    }

    // One notch is 120 units, with the sign turned round: a change of 30 at an increment of 15 is
    // 2 notches and gives -240. A negative increment flips the direction.
    double SmoothScrollDelta(double change, double increment)
    {
        if (!std::isfinite(change) || !std::isfinite(increment) || increment == 0) return 0;
        const double notches = change / increment;
        // A jump of the valuator (a device that reset it) is not scrolling.
        if (std::fabs(notches) > 1000) return 0;
        return -notches * 120.0;
    }
}

namespace Korvelund::Platform
{
    // Replaces whatever was known of the device. Positions start unknown, so the first value of
    // each valuator only sets a baseline; an empty list makes Scrolls false for the device.
    void SmoothScroll::SetDevice(int device, std::vector<Valuator> valuators)
    {
        auto& list = devices[device];
        list.clear();
        for (const auto& v : valuators) list.push_back(State{v, 0, false});
    }

    bool SmoothScroll::Scrolls(int device) const
    {
        auto it = devices.find(device);
        return it != devices.end() && !it->second.empty();
    }

    // Valuators report absolute positions. After this the next value of each one is a new
    // baseline, so movement that went unseen in between isn't counted as one big scroll.
    void SmoothScroll::ResetPositions()
    {
        for (auto& [id, list] : devices)
            for (auto& s : list) s.known = false;
    }

    // With an increment of 15, a first value of 100 gives 0 and a following 115 gives -120.
    // Changes of several vertical valuators are summed.
    double SmoothScroll::Motion(int device, const std::vector<std::pair<int, double>>& values)
    {
        auto it = devices.find(device);
        if (it == devices.end()) return 0;
        double amount = 0;
        for (auto& s : it->second)
            for (const auto& [number, value] : values)
            {
                // A value that isn't finite is skipped before it can be stored, since it would
                // spoil the next difference.
                if (number != s.valuator.number || !std::isfinite(value)) continue;
                const double change = s.known ? value - s.last : 0;
                s.last = value;
                s.known = true;
                // Horizontal valuators have their position tracked but add nothing to the amount.
                if (s.valuator.vertical && change != 0) amount += SmoothScrollDelta(change, s.valuator.increment);
            }
        return amount;
    }
}
