// Events read through XCB in Xlib's form, converted by the procedures Xlib and its extension
// libraries registered for each type (kept apart: Xlib's internal header defines short macros).
#include <X11/Xlib-xcb.h>
#include <X11/Xlibint.h>
#include <X11/extensions/XI2proto.h>

#include <bit>
#include <cstring>

#include "Platform/Linux/X11.h"

namespace Korvelund::Platform::X11
{
    namespace
    {
        // Xlib widens the 16-bit sequence of an event against the last request it knows was
        // read: the last one it knows keeps that widening sane.
        void FixSequence(::Display* d, xcb_generic_event_t* ev)
        {
            ev->sequence = static_cast<std::uint16_t>(LastKnownRequestProcessed(d));
        }

        // The bits set in a mask of units 32-bit words, all of which lie within the event.
        std::size_t CountBits(const unsigned char* mask, std::size_t units)
        {
            std::size_t n = 0;
            for (std::size_t i = 0; i < units; ++i)
            {
                std::uint32_t word;
                std::memcpy(&word, mask + i * 4, 4);
                n += static_cast<std::size_t>(std::popcount(word));
            }
            return n;
        }
    }

    bool ToXEvent(xcb_generic_event_t* ev, XEvent& out)
    {
        ::Display* d = Connection();
        const int type = ev->response_type & 0x7F;
        // Errors, replies and generic events (cookies) are not Xlib events of this form.
        if (!d || type < KeyPress || type == GenericEvent) return false;
        // The procedure is read by setting it: setting none installs Xlib's default, so it is put
        // back. Xlib sets the core events' own at the open, once; an extension sets its events'
        // when it is first used, so theirs are read each time.
        using Proc = Bool (*)(::Display*, XEvent*, xEvent*);
        static ::Display* coreof = nullptr;
        static Proc core[LASTEvent] = {};
        if (coreof != d)
        {
            std::memset(core, 0, sizeof core);
            coreof = d;
        }
        Proc proc = type < LASTEvent ? core[type] : nullptr;
        if (!proc)
        {
            proc = XESetWireToEvent(d, type, nullptr);
            XESetWireToEvent(d, type, proc);
            if (type < LASTEvent) core[type] = proc;
        }
        if (!proc) return false;
        FixSequence(d, ev);
        out = XEvent{};
        return proc(d, &out, reinterpret_cast<xEvent*>(ev)) == True;
    }

    bool ToCookie(xcb_generic_event_t* ev, int opcode, XGenericEventCookie& cookie)
    {
        ::Display* d = Connection();
        auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(ev);
        if (!d || (ev->response_type & 0x7F) != GenericEvent || ge->extension != opcode) return false;
        // What follows the first 32 bytes, as the server counted it; XCB put it after its own
        // sequence word, so it is moved back to where the protocol has it (the event is
        // converted once: it is not read in XCB's form afterwards).
        const std::size_t extra = static_cast<std::size_t>(ge->length) * 4;
        if (extra > (1u << 20)) return false;
        const std::size_t total = 32 + extra;
        auto* bytes = reinterpret_cast<unsigned char*>(ev);
        std::memmove(bytes + 32, bytes + 36, extra);
        // The fixed part of each event read, then its masks and values, within the event.
        switch (ge->event_type)
        {
        case XI_ButtonPress:
        case XI_ButtonRelease:
        case XI_Motion:
        {
            if (total < sizeof(xXIDeviceEvent)) return false;
            xXIDeviceEvent fixed;
            std::memcpy(&fixed, bytes, sizeof fixed);
            const std::size_t masks = sizeof fixed + (std::size_t(fixed.buttons_len) + fixed.valuators_len) * 4;
            if (masks > total) return false;
            const std::size_t values = CountBits(bytes + masks - std::size_t(fixed.valuators_len) * 4, fixed.valuators_len);
            if (masks + values * 8 > total) return false;
            break;
        }
        case XI_RawMotion:
        {
            if (total < sizeof(xXIRawEvent)) return false;
            xXIRawEvent fixed;
            std::memcpy(&fixed, bytes, sizeof fixed);
            const std::size_t masks = sizeof fixed + std::size_t(fixed.valuators_len) * 4;
            if (masks > total) return false;
            const std::size_t values = CountBits(bytes + sizeof fixed, fixed.valuators_len);
            // A raw event carries each value twice: as sent to clients and as the device gave it.
            if (masks + values * 16 > total) return false;
            break;
        }
        case XI_Enter:
        case XI_Leave:
        {
            if (total < sizeof(xXIEnterEvent)) return false;
            xXIEnterEvent fixed;
            std::memcpy(&fixed, bytes, sizeof fixed);
            if (sizeof fixed + std::size_t(fixed.buttons_len) * 4 > total) return false;
            break;
        }
        default: return false;
        }
        auto proc = XESetWireToEventCookie(d, opcode, nullptr);
        XESetWireToEventCookie(d, opcode, proc);
        if (!proc) return false;
        FixSequence(d, ev);
        cookie = XGenericEventCookie{};
        cookie.type = GenericEvent;
        cookie.send_event = (ev->response_type & 0x80) != 0;
        cookie.display = d;
        cookie.extension = opcode;
        cookie.evtype = ge->event_type;
        if (proc(d, &cookie, reinterpret_cast<xEvent*>(ev)) != True)
        {
            std::free(cookie.data);
            cookie.data = nullptr;
            return false;
        }
        return cookie.data != nullptr;
    }
}
