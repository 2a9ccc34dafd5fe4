// Keys read through XCB: their symbols and characters from the keyboard's keymap as the
// server holds it (xkbcommon), with the modifiers and group each event carries, and dead
// keys and Multi_key sequences through the compose table of the UTF-8 locale. The keymap is
// read on the first key and again on the first key after the server said it changed.
// The header names a field "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>

#include "Platform/Linux/X11.h"

namespace Korvelund::Platform::X11
{
    namespace
    {
        xkb_context* context = nullptr;
        bool setupfailed = false;
        std::int32_t device = -1;
        xkb_keymap* keymap = nullptr;
        xkb_state* state = nullptr;
        bool stale = true;
        xkb_compose_table* table = nullptr;
        xkb_compose_state* compose = nullptr;
        // The window of the sequence under way: a key in another window starts afresh.
        ::Window composewindow = 0;
        xcb_connection_t* setupfor = nullptr;
        // The modifier and group bits the state holds now (bit 16: none yet).
        std::uint32_t statebits = 1u << 16;

        // What each key gave with the bits it was last read with (the keymap is the same):
        // reading a key through the state costs more than the rest of its way to the script.
        struct Memo
        {
            std::uint32_t bits = 1u << 16;
            std::uint32_t base = 0, sym = 0;
            std::uint8_t length = 0; // of text; 0xFF: longer than the memo holds
            char text[15] = {};
        };
        Memo memos[256];

        void ForgetMemos()
        {
            for (Memo& m : memos) m.bits = 1u << 16;
        }

        void Reset()
        {
            if (compose) xkb_compose_state_unref(compose);
            if (table) xkb_compose_table_unref(table);
            if (state) xkb_state_unref(state);
            if (keymap) xkb_keymap_unref(keymap);
            if (context) xkb_context_unref(context);
            compose = nullptr;
            table = nullptr;
            state = nullptr;
            keymap = nullptr;
            context = nullptr;
            device = -1;
            setupfailed = false;
            stale = true;
            composewindow = 0;
            statebits = 1u << 16;
            ForgetMemos();
        }

        bool Ready()
        {
            xcb_connection_t* c = XcbConnection();
            if (!c) return false;
            if (c != setupfor)
            {
                Reset();
                setupfor = c;
            }
            if (setupfailed) return false;
            if (!context)
            {
                context = xkb_context_new(
                    static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
                if (!context || !xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                                             XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                                             nullptr, nullptr))
                {
                    setupfailed = true;
                    return false;
                }
                device = xkb_x11_get_core_keyboard_device_id(c);
                if (device < 0)
                {
                    setupfailed = true;
                    return false;
                }
                // A new keyboard or a changed map says that the keymap is stale.
                const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
                const std::uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                            XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                            XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                            XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
                xcb_xkb_select_events(c, static_cast<xcb_xkb_device_spec_t>(device), events, 0, events, parts, parts,
                                      nullptr);
                // The same table the input method used: the UTF-8 locale's.
                table = xkb_compose_table_new_from_locale(context, "C.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
                if (table) compose = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
            }
            if (stale)
            {
                stale = false;
                if (xkb_keymap* fresh = xkb_x11_keymap_new_from_device(context, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS))
                {
                    if (xkb_state* s = xkb_state_new(fresh))
                    {
                        if (state) xkb_state_unref(state);
                        if (keymap) xkb_keymap_unref(keymap);
                        keymap = fresh;
                        state = s;
                        statebits = 1u << 16;
                        ForgetMemos();
                    }
                    else
                        xkb_keymap_unref(fresh);
                }
            }
            return state != nullptr;
        }

        void Utf8(xkb_keycode_t key, std::string& text)
        {
            char buffer[64];
            const int n = xkb_state_key_get_utf8(state, key, buffer, sizeof buffer);
            if (n <= 0) return;
            if (static_cast<std::size_t>(n) < sizeof buffer)
            {
                text.assign(buffer, static_cast<std::size_t>(n));
                return;
            }
            if (n > 4096) return;
            text.resize(static_cast<std::size_t>(n) + 1);
            xkb_state_key_get_utf8(state, key, text.data(), text.size());
            text.resize(static_cast<std::size_t>(n));
        }
    }

    void KeymapChanged() { stale = true; }

    bool ReadKey(std::uint8_t keycode, std::uint16_t modifiers, bool press, ::Window window, KeyReading& out)
    {
        if (!Ready()) return false;
        const xkb_keycode_t key = keycode;
        // The core state: modifiers in the low byte, the group in bits 13 and 14.
        const std::uint32_t bits = (modifiers & 0xFF) | (modifiers & 0x6000);
        Memo& memo = memos[keycode];
        if (memo.bits != bits)
        {
            if (statebits != bits)
            {
                xkb_state_update_mask(state, bits & 0xFF, 0, 0, 0, 0, (bits >> 13) & 3);
                statebits = bits;
            }
            const xkb_keysym_t* syms = nullptr;
            memo.base = xkb_keymap_key_get_syms_by_level(keymap, key, 0, 0, &syms) > 0 ? syms[0] : XKB_KEY_NoSymbol;
            memo.sym = xkb_state_key_get_one_sym(state, key);
            std::string text;
            Utf8(key, text);
            if (text.size() <= sizeof memo.text)
            {
                memo.length = static_cast<std::uint8_t>(text.size());
                std::memcpy(memo.text, text.data(), text.size());
            }
            else
                memo.length = 0xFF;
            memo.bits = bits;
        }
        out.base = memo.base;
        out.sym = memo.sym;
        out.composing = false;
        out.text.clear();
        if (!press) return true;
        if (compose)
        {
            if (window != composewindow)
            {
                xkb_compose_state_reset(compose);
                composewindow = window;
            }
            // Modifier keys leave a sequence as it is.
            if (xkb_compose_state_feed(compose, out.sym) == XKB_COMPOSE_FEED_ACCEPTED)
                switch (xkb_compose_state_get_status(compose))
                {
                case XKB_COMPOSE_COMPOSING: out.composing = true; return true;
                case XKB_COMPOSE_CANCELLED:
                    // A key that fits no sequence ends it and gives nothing, as with an input method.
                    xkb_compose_state_reset(compose);
                    out.composing = true;
                    return true;
                case XKB_COMPOSE_COMPOSED:
                {
                    char buffer[64];
                    const int n = xkb_compose_state_get_utf8(compose, buffer, sizeof buffer);
                    if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer) out.text.assign(buffer, static_cast<std::size_t>(n));
                    if (const xkb_keysym_t composed = xkb_compose_state_get_one_sym(compose); composed != XKB_KEY_NoSymbol)
                        out.sym = composed;
                    xkb_compose_state_reset(compose);
                    return true;
                }
                case XKB_COMPOSE_NOTHING: break;
                }
        }
        if (memo.length != 0xFF)
            out.text.assign(memo.text, memo.length);
        else
        {
            if (statebits != bits)
            {
                xkb_state_update_mask(state, bits & 0xFF, 0, 0, 0, 0, (bits >> 13) & 3);
                statebits = bits;
            }
            Utf8(key, out.text);
        }
        return true;
    }
}
