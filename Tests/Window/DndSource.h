// A drag-and-drop source of the tests' own: a window on a second connection that drags a
// text/uri-list to a target window by the XDND protocol, or sends what a broken or hostile
// source might. Step() answers the target's requests; the test pumps the engine meanwhile.
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace KorvelundTest
{
    class DndSource
    {
    public:
        DndSource();
        ~DndSource();
        DndSource(const DndSource&) = delete;
        DndSource& operator=(const DndSource&) = delete;
        bool Ok() const { return d != nullptr; }

        // What the selection answers: the data, its type and format (8 unless changed).
        std::string data;
        Atom datatype = 0;
        int dataformat = 8;

        // The messages of a drag; version and types as given (types beyond three go into
        // XdndTypeList, whose type and format can be spoilt).
        void Enter(::Window target, int version, const std::vector<Atom>& types, bool typelist = false);
        void SetTypeList(const std::vector<long>& items, Atom type, int format);
        void Position(::Window target, int rootx, int rooty, ::Window as = 0);
        void Drop(::Window target, ::Window as = 0);
        void Leave(::Window target);
        // Any client message of 32-bit or other fields.
        void Raw(::Window target, Atom type, const long l[5], int format = 32);

        // Answers selection requests and collects the target's replies; call while pumping.
        void Step();
        // Replies heard from the target.
        int statuses = 0;
        bool lastaccepted = false;
        int finished = 0;
        bool finishedok = false;
        int requests = 0;

        ::Display* d = nullptr;
        ::Window window = 0;
        Atom XdndAware, XdndEnter, XdndPosition, XdndStatus, XdndLeave, XdndDrop, XdndFinished, XdndSelection,
            XdndTypeList, XdndActionCopy, UriList;
    };

    // The XdndAware version of a window, 0 when it has none.
    long XdndAwareVersion(::Display* d, ::Window w);
}
