// The drop target of the XDND protocol (version 5) for windows that accept files: the
// source's enter, position, leave and drop messages, the dropped text/uri-list read from
// the XdndSelection, and the answers (status, finished). Everything the source sends is
// checked by the readers of Platform/DragDrop.h before use.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "Platform/DragDrop.h"
#include "Platform/Input.h"
#include "Platform/Linux/X11.h"

namespace Korvelund::Platform
{
    namespace
    {
        // Names() fills this struct by copying an array of atoms over it, so the members must all
        // be Atom and stand in the same order as the strings there.
        struct DndAtoms
        {
            Atom XdndAware, XdndEnter, XdndPosition, XdndStatus, XdndLeave, XdndDrop, XdndFinished, XdndSelection,
                XdndTypeList, XdndActionCopy, UriList, Property, INCR;
        };
        DndAtoms atoms{};
        ::Display* atomsfor = nullptr;

        // Gives the atoms, interning them on the first call for a connection. Without a connection
        // it returns whatever was stored last, which is all zero before the first interning.
        const DndAtoms& Names()
        {
            ::Display* d = X11::Connection();
            if (d && atomsfor != d)
            {
                const char* names[] = {"XdndAware", "XdndEnter",     "XdndPosition",   "XdndStatus",    "XdndLeave",
                                       "XdndDrop",  "XdndFinished",  "XdndSelection",  "XdndTypeList",  "XdndActionCopy",
                                       "text/uri-list", "KORVELUND_XDND", "INCR"};
                constexpr int count = sizeof(names) / sizeof(names[0]);
                // Catches a name added on one side only. Two entries swapped in one of the lists
                // would still compile and mix up the messages.
                static_assert(sizeof(DndAtoms) == count * sizeof(Atom));
                Atom values[count] = {};
                // One request covers the whole list. False has the server create names it doesn't
                // know yet, so a later comparison never runs against None for that reason.
                XInternAtoms(d, const_cast<char**>(names), count, False, values);
                std::memcpy(&atoms, values, sizeof(values));
                atomsfor = d;
            }
            return atoms;
        }

        // The windows that take drops.
        std::set<::Window> targets;

        // The drag in progress, one at a time.
        struct Drag
        {
            ::Window target = 0;
            ::Window source = 0;
            int version = 0;
            bool accepted = false; // the source offers a file list
            bool dropping = false; // the selection was asked for
            int x = 0, y = 0;      // last position on the desktop
        };
        // A source of 0 means that no drag is recorded. OnEnter fills this, and the later messages
        // count only when they match its target and source.
        Drag drag;

        // A dropped list is at most this long.
        constexpr long MaxDropBytes = 16 << 20;
        constexpr std::size_t MaxTypes = 4096;

        // Answers go to the source's own window with an empty event mask, which the X server
        // delivers to the client that created that window. The flush matters because the source
        // waits for the answer while the request could still sit in Xlib's buffer.
        void SendToSource(::Window source, Atom type, long a, long b, long c, long d, long e)
        {
            X11::SendClientMessage(source, NoEventMask, source, type, a, b, c, d, e);
            if (X11::Connection()) XFlush(X11::Connection());
        }

        // Ends the drag on success and failure alike. The answer is built from the record, so it
        // has to go out before the reset; sources below version 2 get none.
        void Finish(bool success)
        {
            if (drag.source && drag.version >= 2)
                SendToSource(drag.source, Names().XdndFinished, static_cast<long>(drag.target), success ? 1 : 0,
                             success ? static_cast<long>(Names().XdndActionCopy) : 0, 0, 0);
            drag = Drag{};
        }

        // A property as the server gives it, read whole (at most maxbytes) and deleted.
        template <class F> void WithProperty(::Window w, Atom property, long maxbytes, bool remove, F use)
        {
            ::Display* d = X11::Connection();
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // The length is asked in 32-bit units, rounded up: 16777216 bytes become 4194304
            // units. The server deletes the property only when this read reached its end.
            const int status = XGetWindowProperty(d, w, property, 0, (maxbytes + 3) / 4, remove ? True : False,
                                                  AnyPropertyType, &type, &format, &count, &after, &data);
            Dnd::RawProperty p;
            // After a failed read the callback still runs, with the default RawProperty, so its
            // reader has to cope with that.
            if (status == Success)
            {
                p.type = type;
                p.format = format;
                p.items = count;
                p.after = after;
                // Borrowed from Xlib and freed right after the callback returns; the callback must
                // copy what it keeps.
                p.data = data;
                // What Xlib allocated: items of char, short or long.
                const std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : format == 8 ? 1 : 0;
                // Xlib hands out 32-bit items as long, so three atoms take 24 bytes where long has
                // 8, not the 12 sent over the wire.
                p.databytes = data ? count * unit : 0;
            }
            use(p);
            if (data) XFree(data);
        }

        void OnEnter(::Window w, const long l[5])
        {
            auto enter = Dnd::ParseEnter(l);
            if (!enter) return;
            const auto& a = Names();
            std::vector<std::uint64_t> types = enter->types;
            // The message itself has room for three types only; a longer list sits in a property
            // on the source's window. If that can't be read, the types from the message stand.
            if (enter->moretypes)
                WithProperty(static_cast<::Window>(enter->source), a.XdndTypeList, MaxTypes * 4, false,
                             [&](const Dnd::RawProperty& p) {
                                 if (auto list = Dnd::ReadAtomList(p, XA_ATOM, MaxTypes)) types = std::move(*list);
                             });
            drag = Drag{};
            drag.target = w;
            drag.source = static_cast<::Window>(enter->source);
            // Both sides speak the lower version: a source at 4 and a target at 5 give 4.
            drag.version = std::min(enter->version, Dnd::Version);
            for (auto t : types) drag.accepted = drag.accepted || t == a.UriList;
        }

        void OnPosition(::Window w, const long l[5])
        {
            auto position = Dnd::ParsePosition(l);
            if (!position || drag.target != w || drag.source != static_cast<::Window>(position->source) || drag.dropping)
                return;
            drag.x = position->x;
            drag.y = position->y;
            const auto& a = Names();
            // The two zeros in the middle are an empty rectangle, so there is no area within which
            // the source may stop sending positions.
            SendToSource(drag.source, a.XdndStatus, static_cast<long>(w), drag.accepted ? 1 : 0, 0, 0,
                         drag.accepted ? static_cast<long>(a.XdndActionCopy) : 0);
        }

        void OnDrop(::Window w, const long l[5])
        {
            auto drop = Dnd::ParseDrop(l);
            if (!drop || drag.target != w || drag.source != static_cast<::Window>(drop->source) || drag.dropping) return;
            // A refused drop is answered too, or the source would keep waiting for the end of the
            // drag.
            if (!drag.accepted)
            {
                Finish(false);
                return;
            }
            // From here further position and drop messages are ignored until the selection's
            // answer reaches OnSelection.
            drag.dropping = true;
            const auto& a = Names();
            XConvertSelection(X11::Connection(), a.XdndSelection, a.UriList, a.Property, w,
                              drop->time ? static_cast<Time>(drop->time) : CurrentTime);
            XFlush(X11::Connection());
        }

        void OnSelection(const XSelectionEvent& s, bool discarded)
        {
            const auto& a = Names();
            if (!drag.dropping || s.requestor != drag.target) return;
            std::vector<std::string> files;
            // A source that can't convert the selection answers with property None; the list then
            // stays empty and the drop ends as failed.
            if (s.property == a.Property)
                WithProperty(drag.target, a.Property, MaxDropBytes, true, [&](const Dnd::RawProperty& p) {
                    // Larger lists (sent in parts) are not taken.
                    if (auto text = Dnd::ReadText(p, a.UriList, MaxDropBytes))
                    {
                        char host[256] = {};
                        // The last byte is kept out of the call, so a host name cut short still
                        // ends in a zero.
                        if (::gethostname(host, sizeof(host) - 1) != 0) host[0] = 0;
                        files = Dnd::ParseUriList(*text, host);
                    }
                });
            // While events are being discarded the list is still read and its property deleted,
            // but the source is told that the drop failed.
            if (!files.empty() && !discarded)
            {
                NativeEvent e;
                e.type = NativeEventType::FileDrop;
                e.window = drag.target;
                e.x = drag.x;
                e.y = drag.y;
                TranslateNativePoint(0, drag.target, e.x, e.y);
                e.files = std::move(files);
                // Runs before the handler, so the source isn't kept waiting by it and a new drag
                // can be recorded meanwhile. The event already holds all it needs from the record.
                Finish(true);
                X11::Deliver(e);
                return;
            }
            Finish(false);
        }
    }

    void SetNativeWindowAcceptFiles(NativeWindow window, bool accept)
    {
        ::Display* d = X11::Connection();
        if (!d || !window) return;
        const auto w = static_cast<::Window>(window);
        if (accept)
        {
            targets.insert(w);
            // Format 32 makes Xlib read the value as a long, whatever the size of long is.
            long version = Dnd::Version;
            XChangeProperty(d, w, Names().XdndAware, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&version), 1);
        }
        else
        {
            targets.erase(w);
            XDeleteProperty(d, w, Names().XdndAware);
        }
        XFlush(d);
    }
}

namespace Korvelund::Platform::X11
{
    // Clears the record without an answer to the source.
    void ForgetDndTarget(::Window w)
    {
        targets.erase(w);
        if (drag.target == w) drag = Drag{};
    }

    // True means the event belonged to drag and drop, even if it was then ignored; false leaves it
    // to other code.
    bool TranslateDnd(XEvent& xe, bool discarded)
    {
        if (!Connection()) return false;
        const auto& a = Names();
        if (xe.type == SelectionNotify)
        {
            if (xe.xselection.selection != a.XdndSelection) return false;
            OnSelection(xe.xselection, discarded);
            return true;
        }
        if (xe.type != ClientMessage) return false;
        const Atom type = xe.xclient.message_type;
        if (type != a.XdndEnter && type != a.XdndPosition && type != a.XdndLeave && type != a.XdndDrop) return false;
        const ::Window w = xe.xclient.window;
        // Only windows that take drops, and only messages of 32-bit fields.
        if (!targets.count(w) || xe.xclient.format != 32) return true;
        const long* l = xe.xclient.data.l;
        if (type == a.XdndEnter)
            OnEnter(w, l);
        else if (type == a.XdndPosition)
            OnPosition(w, l);
        else if (type == a.XdndDrop)
            OnDrop(w, l);
        else if (drag.target == w && drag.source && static_cast<::Window>(Dnd::ParseLeave(l)) == drag.source)
            drag = Drag{};
        return true;
    }
}
