// The CLIPBOARD selection. The engine's clipboard window owns it while the engine's text is
// on the clipboard and answers other clients' requests from the pump (TARGETS, TIMESTAMP,
// UTF8_STRING, TEXT and STRING; large texts in INCR chunks). Reading another owner's text
// asks for UTF8_STRING, then STRING, and waits a bounded time for each step, handling only
// the selection's own events meanwhile: the rest stay queued for the pump.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Clipboard.h"
#include "Platform/Display.h"
#include "Platform/Linux/X11.h"
#include "Platform/ServiceSlot.h"

namespace Korvelund::Platform
{
    namespace
    {
        using Clock = std::chrono::steady_clock;

        // How long a read waits for the owner's next answer, and an abandoned INCR transfer lives.
        constexpr int answerTimeoutMs = 1000;
        constexpr auto transferTimeout = std::chrono::seconds(5);

        struct ClipboardAtoms
        {
            Atom CLIPBOARD, TARGETS, TIMESTAMP, TEXT, INCR, _KORVELUND_SELECTION, _KORVELUND_TIME;
        };

        struct Transfer
        {
            ::Window requestor = 0;
            Atom property = None;
            Atom type = None;
            std::shared_ptr<const std::string> data; // the text as it was when asked for
            std::size_t offset = 0;
            bool ended = false; // the closing empty chunk is written
            Clock::time_point last;
        };

        ::Display* display = nullptr; // the connection the window was made on
        ::Window window = 0;
        ClipboardAtoms atoms{};
        bool owned = false;
        Time ownedsince = CurrentTime;
        using Text = std::shared_ptr<const std::string>;
        Text utf8text = std::make_shared<std::string>(), latin1text = utf8text;
        // Requestors served in chunks at once, at the most.
        constexpr std::size_t maxTransfers = 16;
        std::vector<Transfer> transfers;

        // What the selection's events told a waiting read.
        bool notified = false;
        Atom notifiedproperty = None;
        bool newvalue = false;
        bool timestamped = false;
        Time timestamp = CurrentTime;

        bool Ready()
        {
            ::Display* d = X11::Connection();
            if (!d) return false;
            if (display == d && window) return true;
            const char* names[] = {"CLIPBOARD", "TARGETS", "TIMESTAMP", "TEXT", "INCR", "_KORVELUND_SELECTION", "_KORVELUND_TIME"};
            constexpr int count = sizeof(names) / sizeof(names[0]);
            static_assert(sizeof(ClipboardAtoms) == count * sizeof(Atom));
            Atom values[count] = {};
            if (!XInternAtoms(d, const_cast<char**>(names), count, False, values)) return false;
            std::memcpy(&atoms, values, sizeof values);
            XSetWindowAttributes a{};
            a.override_redirect = True;
            a.event_mask = PropertyChangeMask;
            window = XCreateWindow(d, X11::Root(), -10, -10, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWOverrideRedirect | CWEventMask, &a);
            display = d;
            owned = false;
            transfers.clear();
            return window != 0;
        }

        bool IsTransfer(::Window w, Atom property)
        {
            for (const auto& t : transfers)
                if (t.requestor == w && (property == None || t.property == property)) return true;
            return false;
        }

        // Which events are the selection's (called by Xlib with its lock held: no requests).
        Bool IsSelectionEvent(::Display*, XEvent* e, XPointer)
        {
            switch (e->type)
            {
            case SelectionRequest: return e->xselectionrequest.owner == window;
            case SelectionClear: return e->xselectionclear.window == window;
            case SelectionNotify: return e->xselection.requestor == window;
            case PropertyNotify: return e->xproperty.window == window || IsTransfer(e->xproperty.window, e->xproperty.atom);
            default: return False;
            }
        }

        // The largest chunk one request carries, with room for the request's own header.
        std::size_t ChunkBytes(::Display* d)
        {
            long units = XExtendedMaxRequestSize(d);
            if (units <= 0) units = XMaxRequestSize(d);
            return static_cast<std::size_t>(std::clamp<long>(units * 4 - 1024, 4096, 256 * 1024));
        }

        void StopWatching(::Window requestor)
        {
            if (!IsTransfer(requestor, None)) XSelectInput(display, requestor, NoEventMask);
        }

        // Writes the next chunk of a transfer whose requestor deleted the last one.
        void Continue(std::size_t index)
        {
            Transfer& t = transfers[index];
            if (t.ended)
            {
                const ::Window requestor = t.requestor;
                transfers.erase(transfers.begin() + static_cast<std::ptrdiff_t>(index));
                StopWatching(requestor);
                return;
            }
            const std::size_t n = std::min(ChunkBytes(display), t.data->size() - t.offset);
            XChangeProperty(display, t.requestor, t.property, t.type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(t.data->data() + t.offset), static_cast<int>(n));
            t.offset += n;
            t.ended = n == 0;
            t.last = Clock::now();
        }

        void DropStaleTransfers()
        {
            const auto now = Clock::now();
            for (std::size_t i = transfers.size(); i-- > 0;)
                if (now - transfers[i].last > transferTimeout)
                {
                    const ::Window requestor = transfers[i].requestor;
                    transfers.erase(transfers.begin() + static_cast<std::ptrdiff_t>(i));
                    StopWatching(requestor);
                }
        }

        // Puts the answer to one target on the requestor's property; false to refuse it.
        bool Answer(const XSelectionRequestEvent& r, Atom property)
        {
            const X11::Atoms& a = X11::GetAtoms();
            if (r.target == atoms.TARGETS)
            {
                const long targets[] = {static_cast<long>(atoms.TARGETS), static_cast<long>(atoms.TIMESTAMP),
                                        static_cast<long>(a.UTF8_STRING), static_cast<long>(atoms.TEXT),
                                        static_cast<long>(XA_STRING)};
                XChangeProperty(display, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(targets), 5);
                return true;
            }
            if (r.target == atoms.TIMESTAMP)
            {
                const long time = static_cast<long>(ownedsince);
                XChangeProperty(display, r.requestor, property, XA_INTEGER, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&time), 1);
                return true;
            }
            const bool latin1 = r.target == XA_STRING;
            if (!latin1 && r.target != a.UTF8_STRING && r.target != atoms.TEXT) return false;
            const Text& text = latin1 ? latin1text : utf8text;
            const Atom type = latin1 ? XA_STRING : a.UTF8_STRING;
            if (text->size() <= ChunkBytes(display))
            {
                XChangeProperty(display, r.requestor, property, type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text->data()), static_cast<int>(text->size()));
                return true;
            }
            // Too large for one request: announced with INCR, then sent a chunk per deletion.
            if (IsTransfer(r.requestor, property) || transfers.size() >= maxTransfers) return false;
            XSelectInput(display, r.requestor, PropertyChangeMask);
            const long size = static_cast<long>(std::min<std::size_t>(text->size(), 0x7FFFFFFF));
            XChangeProperty(display, r.requestor, property, atoms.INCR, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size), 1);
            Transfer t;
            t.requestor = r.requestor;
            t.property = property;
            t.type = type;
            t.data = text;
            t.last = Clock::now();
            transfers.push_back(std::move(t));
            return true;
        }

        void Serve(const XSelectionRequestEvent& r)
        {
            DropStaleTransfers();
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.display = display;
            reply.requestor = r.requestor;
            reply.selection = r.selection;
            reply.target = r.target;
            reply.time = r.time;
            // Obsolete clients name no property: the target's name serves.
            const Atom property = r.property == None ? r.target : r.property;
            const bool current = r.time == CurrentTime || ownedsince == CurrentTime || r.time >= ownedsince;
            const bool ours = owned && r.selection == atoms.CLIPBOARD && current && r.requestor != 0;
            reply.property = ours && Answer(r, property) ? property : None;
            XEvent e{};
            e.xselection = reply;
            XSendEvent(display, r.requestor, False, NoEventMask, &e);
            XFlush(display);
        }

        void Handle(XEvent& e)
        {
            switch (e.type)
            {
            case SelectionRequest: Serve(e.xselectionrequest); break;
            case SelectionClear:
                if (e.xselectionclear.selection == atoms.CLIPBOARD)
                {
                    owned = false;
                    utf8text = latin1text = std::make_shared<std::string>();
                }
                break;
            case SelectionNotify:
                if (e.xselection.selection != atoms.CLIPBOARD) break;
                notified = true;
                notifiedproperty = e.xselection.property;
                break;
            case PropertyNotify:
            {
                const XPropertyEvent& p = e.xproperty;
                if (p.window == window)
                {
                    if (p.atom == atoms._KORVELUND_TIME)
                    {
                        timestamped = true;
                        timestamp = p.time;
                    }
                    else if (p.atom == atoms._KORVELUND_SELECTION && p.state == PropertyNewValue)
                        newvalue = true;
                    break;
                }
                if (p.state != PropertyDelete) break;
                for (std::size_t i = 0; i < transfers.size(); ++i)
                    if (transfers[i].requestor == p.window && transfers[i].property == p.atom)
                    {
                        Continue(i);
                        break;
                    }
                XFlush(display);
                break;
            }
            default: break;
            }
        }

        // Handles a queued event when it is the selection's.
        bool TakeSelectionEvent(xcb_generic_event_t* ev)
        {
            switch (ev->response_type & 0x7F)
            {
            case SelectionRequest:
            case SelectionClear:
            case SelectionNotify:
            case PropertyNotify: break;
            default: return false;
            }
            XEvent e;
            if (!X11::ToXEvent(ev, e) || !IsSelectionEvent(display, &e, nullptr)) return false;
            Handle(e);
            return true;
        }

        // Handles the selection's events until the condition holds or the time is up.
        template <class F>
        bool WaitFor(F done, int timeoutms)
        {
            const auto end = Clock::now() + std::chrono::milliseconds(timeoutms);
            XFlush(display);
            for (;;)
            {
                if (X11::XcbQueue())
                    X11::TakeQueuedEvents(&TakeSelectionEvent);
                else
                {
                    XEvent e;
                    while (X11::Connection() && XCheckIfEvent(display, &e, &IsSelectionEvent, nullptr)) Handle(e);
                }
                if (done()) return true;
                if (!X11::Connection()) return false;
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
                if (left <= 0) return false;
                // Other events may already sit in the queue, unseen by poll: wait in short steps.
                pollfd p{ConnectionNumber(display), POLLIN, 0};
                int r;
                do
                {
                    r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 10)));
                } while (r < 0 && errno == EINTR);
            }
        }

        // The server's time now, from a property change of our own.
        Time ServerTime()
        {
            timestamped = false;
            XChangeProperty(display, window, atoms._KORVELUND_TIME, XA_STRING, 8, PropModeAppend, nullptr, 0);
            return WaitFor([] { return timestamped; }, answerTimeoutMs) ? timestamp : CurrentTime;
        }

        // Reads and deletes our property as the server holds it.
        std::optional<SelectionReader::Step> ReadProperty(SelectionReader& reader, bool first)
        {
            const X11::Atoms& a = X11::GetAtoms();
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            const long units = static_cast<long>(SelectionReader::DefaultLimit / 4);
            const int status = XGetWindowProperty(display, window, atoms._KORVELUND_SELECTION, 0, units, True,
                                                  AnyPropertyType, &type, &format, &items, &after, &data);
            if (status != Success)
            {
                if (data) XFree(data);
                return std::nullopt;
            }
            SelectionProperty p;
            p.type = type == a.UTF8_STRING ? SelectionType::Utf8
                     : type == XA_STRING  ? SelectionType::Latin1
                     : type == atoms.INCR ? SelectionType::Incr
                                          : SelectionType::Other;
            p.format = format;
            p.items = items;
            p.data = data;
            // Xlib's buffer holds the items it counted, in units of the format it reports.
            const std::size_t unit = format == 8 ? 1 : format == 16 ? sizeof(short) : format == 32 ? sizeof(long) : 0;
            p.size = data ? items * unit : 0;
            p.truncated = after > 0;
            const auto result = first ? reader.Begin(p) : reader.Next(p);
            if (data) XFree(data);
            return result;
        }

        // One conversion of the selection to the target; nullopt when refused, malformed or not
        // answered in time (answered false: the owner did not keep up).
        std::optional<ClipboardText> Convert(Atom target, bool& answered)
        {
            answered = false;
            notified = false;
            newvalue = false;
            XDeleteProperty(display, window, atoms._KORVELUND_SELECTION);
            XConvertSelection(display, atoms.CLIPBOARD, target, atoms._KORVELUND_SELECTION, window, CurrentTime);
            if (!WaitFor([] { return notified; }, answerTimeoutMs)) return std::nullopt;
            answered = true;
            if (notifiedproperty == None) return std::nullopt;
            SelectionReader reader;
            newvalue = false;
            auto status = ReadProperty(reader, true);
            while (status == SelectionReader::Step::More)
            {
                // The owner writes each chunk once the last one was deleted; one that stops
                // sending is not asked again.
                if (!WaitFor([] { return newvalue; }, answerTimeoutMs))
                {
                    answered = false;
                    return std::nullopt;
                }
                newvalue = false;
                status = ReadProperty(reader, false);
            }
            if (status != SelectionReader::Step::Done) return std::nullopt;
            return reader.Text();
        }

        class X11Clipboard : public ClipboardProvider
        {
        public:
            bool SetText(const std::string& utf8, const std::string& latin1) override
            {
                if (!DisplayConnected() || !Ready()) return false;
                utf8text = std::make_shared<std::string>(utf8);
                latin1text = std::make_shared<std::string>(latin1);
                const Time now = ServerTime();
                XSetSelectionOwner(display, atoms.CLIPBOARD, window, now);
                owned = XGetSelectionOwner(display, atoms.CLIPBOARD) == window;
                ownedsince = now;
                if (!owned) utf8text = latin1text = std::make_shared<std::string>();
                return owned;
            }

            std::optional<ClipboardText> GetText() override
            {
                if (!DisplayConnected() || !Ready()) return std::nullopt;
                const ::Window owner = XGetSelectionOwner(display, atoms.CLIPBOARD);
                if (owner == None) return std::nullopt;
                if (owner == window) return owned ? std::optional<ClipboardText>(ClipboardText{*utf8text, false}) : std::nullopt;
                bool answered = false;
                if (auto text = Convert(X11::GetAtoms().UTF8_STRING, answered)) return text;
                // An owner that answered but refused UTF-8 may still have Latin-1 text.
                if (!answered) return std::nullopt;
                return Convert(XA_STRING, answered);
            }
        };

        ServiceSlot<ClipboardProvider> slot;
    }

    std::shared_ptr<ClipboardProvider> GetClipboardProvider()
    {
        return slot.Get([]() -> std::shared_ptr<ClipboardProvider> {
            static const auto system = std::make_shared<X11Clipboard>();
            return system;
        });
    }

    void SetClipboardProvider(std::shared_ptr<ClipboardProvider> provider)
    {
        slot.Set(std::move(provider));
    }

    namespace X11
    {
        bool HandleSelectionEvent(XEvent& e)
        {
            if (!window || display != Connection() || !IsSelectionEvent(display, &e, nullptr)) return false;
            Handle(e);
            return true;
        }
    }
}
