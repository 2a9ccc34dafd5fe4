/*
 * Plays the source side of an XDND drag over its own X connection, so the engine meets it as a
 * foreign client. The constructor interns the atoms and takes the selection; the drag methods fill
 * the five longs of a client message and pass them to Raw, which sends it. Replies wait on the
 * connection until Step runs, which serves the selection from the public data fields and counts
 * what the target answers. A test must therefore call Step and pump the engine in turn, or a drop
 * doesn't finish.
 */
#include "DndSource.h"

#include <cstring>

namespace KorvelundTest
{
    DndSource::DndSource()
    {
        // If this fails, d stays null and the atoms stay unset, so Ok() has to be checked before a
        // drag method is called.
        d = XOpenDisplay(nullptr);
        if (!d) return;
        // The window is not mapped; it identifies the source, owns the selection and receives the
        // replies.
        window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
        auto atom = [&](const char* name) { return XInternAtom(d, name, False); };
        XdndAware = atom("XdndAware");
        XdndEnter = atom("XdndEnter");
        XdndPosition = atom("XdndPosition");
        XdndStatus = atom("XdndStatus");
        XdndLeave = atom("XdndLeave");
        XdndDrop = atom("XdndDrop");
        XdndFinished = atom("XdndFinished");
        XdndSelection = atom("XdndSelection");
        XdndTypeList = atom("XdndTypeList");
        XdndActionCopy = atom("XdndActionCopy");
        UriList = atom("text/uri-list");
        datatype = UriList;
        XSetSelectionOwner(d, XdndSelection, window, CurrentTime);
        // Waits until the server has handled the requests, so the window and its selection exist
        // before another client hears of them.
        XSync(d, False);
    }

    DndSource::~DndSource()
    {
        if (!d) return;
        XDestroyWindow(d, window);
        XCloseDisplay(d);
    }

    void DndSource::Raw(::Window target, Atom type, const long l[5], int format)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = type;
        e.xclient.format = format;
        for (int i = 0; i < 5; ++i) e.xclient.data.l[i] = l[i];
        // With an empty event mask the server delivers the event to the client that created the
        // target window.
        XSendEvent(d, target, False, NoEventMask, &e);
        XFlush(d);
    }

    void DndSource::SetTypeList(const std::vector<long>& items, Atom type, int format)
    {
        std::vector<unsigned char> bytes;
        int count = static_cast<int>(items.size());
        // Xlib takes 32-bit property items as an array of long, whatever the size of long, so the
        // items go in as they are. Any other format is written as bytes, each value cut to its low
        // 8 bits.
        if (format == 32)
            XChangeProperty(d, window, XdndTypeList, type, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(items.data()), count);
        else
        {
            for (long v : items) bytes.push_back(static_cast<unsigned char>(v));
            XChangeProperty(d, window, XdndTypeList, type, 8, PropModeReplace, bytes.data(), count);
        }
        XSync(d, False);
    }

    void DndSource::Enter(::Window target, int version, const std::vector<Atom>& types, bool typelist)
    {
        // A drag starts by owning the selection.
        XSetSelectionOwner(d, XdndSelection, window, CurrentTime);
        // The top byte of the second long holds the protocol version: 5 becomes 0x05000000. Its
        // lowest bit says that XdndTypeList holds the types.
        long l[5] = {static_cast<long>(window), static_cast<long>(version) << 24, 0, 0, 0};
        // The message has room for three types. The property gets the full list, including those
        // three.
        if (typelist || types.size() > 3)
        {
            l[1] |= 1;
            std::vector<long> items(types.begin(), types.end());
            SetTypeList(items, XA_ATOM, 32);
        }
        for (std::size_t i = 0; i < types.size() && i < 3; ++i) l[2 + i] = static_cast<long>(types[i]);
        Raw(target, XdndEnter, l);
    }

    void DndSource::Position(::Window target, int rootx, int rooty, ::Window as)
    {
        // The root point is packed as x in the upper and y in the lower 16 bits: (140, 130)
        // becomes 0x008C0082. The mask keeps a negative y from overwriting x. A nonzero "as" names
        // another window as the sender.
        long l[5] = {static_cast<long>(as ? as : window), 0, (static_cast<long>(rootx) << 16) | (rooty & 0xFFFF),
                     CurrentTime, static_cast<long>(XdndActionCopy)};
        Raw(target, XdndPosition, l);
    }

    void DndSource::Drop(::Window target, ::Window as)
    {
        long l[5] = {static_cast<long>(as ? as : window), 0, CurrentTime, 0, 0};
        Raw(target, XdndDrop, l);
    }

    void DndSource::Leave(::Window target)
    {
        long l[5] = {static_cast<long>(window), 0, 0, 0, 0};
        Raw(target, XdndLeave, l);
    }

    void DndSource::Step()
    {
        // XPending doesn't block, whereas XNextEvent would on an empty queue.
        while (XPending(d) > 0)
        {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ClientMessage && e.xclient.message_type == XdndStatus)
            {
                ++statuses;
                lastaccepted = (e.xclient.data.l[1] & 1) != 0;
            }
            else if (e.type == ClientMessage && e.xclient.message_type == XdndFinished)
            {
                ++finished;
                finishedok = (e.xclient.data.l[1] & 1) != 0;
            }
            else if (e.type == SelectionRequest)
            {
                ++requests;
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.time = r.time;
                reply.xselection.property = r.property;
                if (dataformat == 32)
                {
                    // The items are filler, not the text in data; the extra one keeps the property
                    // from being empty when data is.
                    std::vector<long> items(data.size() / 4 + 1, 0x41414141);
                    XChangeProperty(d, r.requestor, r.property, datatype, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
                }
                else
                    XChangeProperty(d, r.requestor, r.property, datatype, dataformat, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(data.data()),
                                    static_cast<int>(data.size() / (dataformat / 8)));
                // Sent after the property is written, because the requestor reads it as soon as it
                // is notified.
                XSendEvent(d, r.requestor, False, NoEventMask, &reply);
                XFlush(d);
            }
        }
    }

    long XdndAwareVersion(::Display* d, ::Window w)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long version = 0;
        // A missing property also returns Success, with format 0, so the format and count are what
        // prove that a version was read.
        if (XGetWindowProperty(d, w, XInternAtom(d, "XdndAware", False), 0, 1, False, XA_ATOM, &type, &format, &count,
                               &after, &data) == Success &&
            format == 32 && count == 1)
            version = *reinterpret_cast<long*>(data);
        if (data) XFree(data);
        return version;
    }
}
