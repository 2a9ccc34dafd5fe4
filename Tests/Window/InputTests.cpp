// Keyboard, pointer, cursor and drop input under Xvfb with openbox, driven by xdotool (the
// XTEST extension, as a real device would) and by a drag source of the tests' own.
#include <X11/Xcursor/Xcursor.h>
#include <X11/extensions/Xfixes.h>

#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "DndSource.h"
#include "LuaTestSupport.h"
#include "Platform/Input.h"
#include "Platform/Linux/X11.h"
#include "Scripting/VirtualMachine.h"
#include "WindowTestSupport.h"
#include "Window/WindowSystem.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    // Mouse moves, paint and focus events are left out, so a test can compare exact sequences
    // without the stray moves that placing the pointer causes. Tests about moves filter the raw
    // events themselves.
    bool IsInput(const Event& e)
    {
        switch (e.id)
        {
        case EVENT_KEYDOWN:
        case EVENT_KEYUP:
        case EVENT_KEYCHAR:
        case EVENT_KEYREPEAT:
        case EVENT_MOUSEDOWN:
        case EVENT_MOUSEUP:
        case EVENT_DOUBLECLICK:
        case EVENT_TRIPLECLICK:
        case EVENT_MOUSEWHEEL:
        case EVENT_MOUSEWHEELFINE:
        case EVENT_MOUSELEAVE:
        case EVENT_FILEDROP: return true;
        default: return false;
        }
    }

    // Keeps only what the sequence checks compare; tests that need positions or text work on the
    // Event itself.
    struct Seen
    {
        EventId id;
        int data;
    };

    std::vector<Seen> Inputs(const std::vector<Event>& events)
    {
        std::vector<Seen> out;
        for (const auto& e : events)
            if (IsInput(e)) out.push_back({e.id, e.data});
        return out;
    }

    // Used in failure messages, where it prints the whole sequence as pairs of id and data.
    std::string Describe(const std::vector<Seen>& seen)
    {
        std::string s;
        for (const auto& e : seen) s += "(" + std::to_string(int(e.id)) + "," + std::to_string(e.data) + ") ";
        return s;
    }

    // Gives each test a focused window that accepts files, the pointer at client point (50, 50),
    // and no events, hits or mouse motion left from the setup. Several tests rely on that point.
    class InputTest : public WindowTest
    {
    protected:
        std::shared_ptr<Korvelund::Window> window;

        void SetUp() override
        {
            WindowTest::SetUp();
            window = CreateWindow("Input", 100, 100, 400, 300, Primary(), WINDOW_TITLEBAR | WINDOW_CLIENTCOORDS |
                                                                           WINDOW_ACCEPTFILES);
            ASSERT_TRUE(window);
            // Activation and the engine's input window change at different moments. Keys from
            // xdotool go to whatever has the focus, so both must be in place before a test sends
            // any.
            ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == window; }, 10000));
            ASSERT_TRUE(WaitUntil([&] { return Core::WindowSystem::Get().inputwindow.lock() == window; }, 10000));
            MovePointer(50, 50);
            // Placing the pointer causes events of its own. They are pumped in first and then
            // dropped, together with the key and mouse state they may have set.
            PumpFor(50);
            FlushEvents();
            window->FlushKeys();
            window->FlushMouse();
        }
        void TearDown() override
        {
            // The test's own reference goes first, so the window isn't held while the base fixture
            // is torn down.
            window.reset();
            WindowTest::TearDown();
        }

        // The pointer to a client point of the window.
        void MovePointer(int x, int y)
        {
            // A null target converts to screen coordinates, which is what xdotool expects.
            const iVec2 p = TransformPoint(iVec2(x, y), window, nullptr);
            // Not --sync: it waits for a motion that never comes when the pointer is there already.
            Shell("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y));
            // Without handling events: the test reads them.
            for (int i = 0; i < 300; ++i)
            {
                int px = 0, py = 0;
                // Gives up quietly after 300 tries of 10 ms, about 3 seconds; the test's own
                // checks then report the wrong position.
                if (Platform::GetNativePointer(px, py) && px == p.x && py == p.y) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }

        // The window's input events until one matches (or ms pass), and those for ms more.
        std::vector<Seen> Run(const std::string& command, int ms = 400)
        {
            // Pumping starts once Shell has returned, so ms covers the wait for events and not the
            // time xdotool takes.
            Shell(command);
            return Inputs(Of(PumpFor(ms), window));
        }
    };
}

TEST_F(InputTest, KeyAGivesDownCharacterUpAndOneHit)
{
    const auto seen = Run("xdotool key a");
    ASSERT_EQ(seen.size(), 3u) << Describe(seen);
    EXPECT_EQ(seen[0].id, EVENT_KEYDOWN);
    // Key events carry the key code, 65 for the A key, while the character event carries the
    // character, 97 for a small a.
    EXPECT_EQ(seen[0].data, 65);
    EXPECT_EQ(seen[1].id, EVENT_KEYCHAR);
    EXPECT_EQ(seen[1].data, 97);
    EXPECT_EQ(seen[2].id, EVENT_KEYUP);
    EXPECT_EQ(seen[2].data, 65);
    EXPECT_TRUE(window->KeyHit(65));
    // Asking for a hit uses it up.
    EXPECT_FALSE(window->KeyHit(65));
    EXPECT_FALSE(window->KeyDown(65));
}

TEST_F(InputTest, KeysGiveTheirCodesAndOnlyTheControlCodesTheEngineTakes)
{
    struct Case
    {
        const char* keys;
        int code;    // the key-down code of the last key named
        int character; // -1: no character event
    };
    // The code names the key and the character depends on the modifiers: 1 and shift+1 share code
    // 49 but give '1' and '!'. With ctrl a letter gives its control code, c being the third letter
    // and so 3, v the 22nd and so 22. Tab, Return and Escape give no character at all.
    const Case cases[] = {
        {"shift+a", 65, 'A'},   {"ctrl+c", 67, 3},        {"ctrl+v", 86, 22},      {"ctrl+BackSpace", 8, 127},
        {"BackSpace", 8, 8},    {"Tab", 9, -1},           {"Return", 13, -1},      {"Escape", 27, -1},
        {"space", 32, 32},      {"1", 49, '1'},           {"shift+1", 49, '!'},    {"semicolon", 186, ';'},
        {"F5", 116, -1},        {"Left", 37, -1},         {"Delete", 46, 127},     {"slash", 191, '/'},
        {"bracketleft", 219, '['}, {"apostrophe", 222, '\''}, {"KP_End", 35, -1}, {"KP_Add", 107, '+'},
        {"Shift_R", 16, -1},    {"Control_L", 17, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.keys);
        const auto seen = Run(std::string("xdotool key ") + c.keys, 250);
        int down = -1, character = -1, characters = 0;
        for (const auto& e : seen)
        {
            // A modifier sends its own key-down first, so the last one seen is the key named last:
            // shift+a leaves 65, not 16.
            if (e.id == EVENT_KEYDOWN) down = e.data;
            if (e.id == EVENT_KEYCHAR)
            {
                character = e.data;
                ++characters;
            }
        }
        if (c.code)
        {
            EXPECT_EQ(down, c.code) << Describe(seen);
        }
        EXPECT_EQ(character, c.character) << Describe(seen);
        // Without this count, a character sent twice would pass, since only the last is kept.
        EXPECT_LE(characters, 1) << Describe(seen);
    }
}

TEST_F(InputTest, CharactersBeyondAsciiComeThroughTheInputMethod)
{
    // Keys of the layout that give them (xdotool would otherwise remap a key only for a moment).
    Shell("xmodmap -e 'keycode 248 = eacute Eacute' -e 'keycode 249 = Cyrillic_zhe Cyrillic_ZHE' -e 'keycode 250 = EuroSign'");
    // Gives the engine time to hear of the new keymap before the first key uses it.
    PumpFor(300);
    struct Case
    {
        const char* keys;
        int character;
    };
    // The event's data is the Unicode code point, so the euro sign arrives as 0x20AC in a single
    // event.
    for (const Case c : {Case{"eacute", 0xE9}, Case{"shift+eacute", 0xC9}, Case{"Cyrillic_zhe", 0x436}, Case{"EuroSign", 0x20AC}})
    {
        SCOPED_TRACE(c.keys);
        const auto seen = Run(std::string("xdotool key ") + c.keys, 250);
        std::vector<int> characters;
        for (const auto& e : seen)
            if (e.id == EVENT_KEYCHAR) characters.push_back(e.data);
        EXPECT_EQ(characters, std::vector<int>{c.character}) << Describe(seen);
    }
    // A keymap belongs to the server and outlives this test's window, so the three keycodes are
    // emptied again.
    Shell("xmodmap -e 'keycode 248 =' -e 'keycode 249 =' -e 'keycode 250 ='");
    PumpFor(100);
}

// Every key goes through the input method of its own window: a dead key and a letter give one
// composed character, in turn in two windows and in a window made after the other is gone.
TEST_F(InputTest, DeadKeysComposeInEachWindowAndInOneMadeAfterAnotherIsGone)
{
    Shell("xmodmap -e 'keycode 251 = dead_acute'");
    PumpFor(300);
    auto Characters = [](const std::vector<Seen>& seen) {
        std::vector<int> characters;
        for (const auto& e : seen)
            if (e.id == EVENT_KEYCHAR) characters.push_back(e.data);
        return characters;
    };
    // Activate only starts the change of focus; keys sent before the engine's input window has
    // changed could land in the other window.
    auto Focus = [&](const std::shared_ptr<Korvelund::Window>& w) {
        w->Activate();
        return WaitUntil([&] { return Core::WindowSystem::Get().inputwindow.lock() == w; }, 5000);
    };
    auto other = CreateWindow("Other", 600, 100, 200, 100, Primary(), WINDOW_TITLEBAR);
    ASSERT_TRUE(other);
    struct Case
    {
        const char* keys;
        std::vector<int> characters;
    };
    // The plain a in the middle shows that a finished composition leaves nothing behind: it must
    // give 97 and no accent. The dead key is held back and gives no character of its own.
    const Case cases[] = {{"dead_acute e", {0xE9}}, {"a", {97}}, {"dead_acute shift+e", {0xC9}}};
    // The second round returns to each window after the focus has been elsewhere, so each must
    // still compose on its own.
    for (int round = 0; round < 2; ++round)
        for (const auto& target : {window, other})
        {
            ASSERT_TRUE(Focus(target));
            FlushEvents();
            for (const Case& c : cases)
            {
                SCOPED_TRACE(std::string(c.keys) + (target == window ? " first" : " other"));
                Shell(std::string("xdotool key ") + c.keys);
                EXPECT_EQ(Characters(Inputs(Of(PumpFor(250), target))), c.characters);
            }
        }
    // Another window after one is gone: its own context, made on its first key.
    other.reset();
    PumpFor(100);
    // Takes the place of the destroyed window, so any input state kept from that one would show up
    // here.
    auto third = CreateWindow("Third", 600, 100, 200, 100, Primary(), WINDOW_TITLEBAR);
    ASSERT_TRUE(third);
    ASSERT_TRUE(Focus(third));
    FlushEvents();
    Shell("xdotool key dead_acute e");
    EXPECT_EQ(Characters(Inputs(Of(PumpFor(250), third))), std::vector<int>{0xE9});
    Shell("xmodmap -e 'keycode 251 ='");
    PumpFor(100);
}

// Without an input method server the events are read through XCB, and a keymap another client
// changes is read again before the next key: the remapped key gives its new symbol.
TEST_F(InputTest, AKeymapAnotherClientChangesIsReadBeforeTheNextKey)
{
    // An input method server is named by XMODIFIERS; without one, the engine is expected to read
    // its events through XCB.
    if (!std::getenv("XMODIFIERS")) { EXPECT_TRUE(Platform::X11::XcbQueue()); }
    auto Characters = [](const std::vector<Seen>& seen) {
        std::vector<int> characters;
        for (const auto& e : seen)
            if (e.id == EVENT_KEYCHAR) characters.push_back(e.data);
        return characters;
    };
    // The engine reads the keymap on its first key.
    EXPECT_EQ(Characters(Run("xdotool key a", 250)), std::vector<int>{'a'});
    ::Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    // Lies outside the keycodes 248 to 251 that the other tests remap.
    constexpr KeyCode spare = 252;
    int per = 0;
    KeySym* old = XGetKeyboardMapping(d, spare, 1, &per);
    ASSERT_TRUE(old);
    // Copied before XFree releases the list, so the old symbols can be put back at the end.
    std::vector<KeySym> kept(old, old + per);
    XFree(old);
    // Sets the unshifted and the shifted symbol. XSync puts the change on the server, and the pump
    // then lets the engine receive the notice of it before the next key.
    auto Map = [&](KeySym lower, KeySym upper) {
        KeySym syms[2] = {lower, upper};
        XChangeKeyboardMapping(d, spare, 2, syms, 1);
        XSync(d, False);
        PumpFor(150);
    };
    Map(XK_oslash, XK_Oslash);
    EXPECT_EQ(Characters(Run("xdotool key oslash", 250)), std::vector<int>{0xF8});
    EXPECT_EQ(Characters(Run("xdotool key shift+oslash", 250)), std::vector<int>{0xD8});
    // The same keycode changes a second time, which shows that the engine follows every change and
    // not just the first.
    Map(XK_thorn, XK_THORN);
    EXPECT_EQ(Characters(Run("xdotool key thorn", 250)), std::vector<int>{0xFE});
    // Puts back all the symbols that the keycode had, per of them, not just the two that Map sets.
    XChangeKeyboardMapping(d, spare, per, kept.data(), 1);
    XSync(d, False);
    XCloseDisplay(d);
    PumpFor(100);
}

namespace
{
    // An event as another client sends it to the window (XSendEvent: the server marks it sent).
    void SendFromAnotherClient(::Display* d, ::Window w, XEvent e)
    {
        // The event was passed by value, so filling in the window leaves the caller's copy as it
        // was.
        e.xany.window = w;
        XSendEvent(d, w, False, NoEventMask, &e);
        // Returns once the server has handled the event, so pumping the engine afterwards is
        // enough to see it.
        XSync(d, False);
    }

    // A window manager's close request.
    void FillCloseRequest(XEvent& e, Atom protocols, Atom close)
    {
        // The message type is WM_PROTOCOLS and its first 32-bit field names WM_DELETE_WINDOW; the
        // format has to be 32 for the field to be read that way.
        e.type = ClientMessage;
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(close);
    }
}

// Every kind of event the engine reads reaches its handler when another client sends it.
TEST_F(InputTest, EachEventKindTheEngineReadsReachesItsHandlerFromAnotherClient)
{
    ::Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    const ::Window w = static_cast<::Window>(window->GetHandle());
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom close = XInternAtom(d, "WM_DELETE_WINDOW", False);
    // Looked up from the symbol, as the keycode of b depends on the server's layout.
    const KeyCode b = XKeysymToKeycode(d, XK_b);
    struct Case
    {
        const char* what;
        std::function<void(XEvent&)> fill;
        EventId id;
        int data; // -1: any
    };
    auto Key = [&](int type, unsigned state) {
        // The inner lambda copies its values, because type and state are gone once Key has
        // returned.
        return [=](XEvent& e) {
            e.type = type;
            e.xkey.keycode = b;
            e.xkey.state = state;
            e.xkey.same_screen = True;
            e.xkey.time = 1000 + type;
        };
    };
    auto Pointer = [](int type, unsigned button, int x, int y) {
        return [=](XEvent& e) {
            e.type = type;
            // Motion and enter events are filled through the button struct as well: Xlib lays out
            // the fields up to the position alike in all three.
            e.xbutton.button = button;
            e.xbutton.x = x;
            e.xbutton.y = y;
            e.xbutton.same_screen = True;
            e.xbutton.time = 5000 + type;
        };
    };
    auto Focus = [](int type) {
        return [=](XEvent& e) {
            e.type = type;
            e.xfocus.mode = NotifyNormal;
            e.xfocus.detail = NotifyNonlinear;
        };
    };
    // One press must give both a key-down and a character, so it has two rows, each looking for
    // one of them. The enter event is one pixel away from the motion before it, since an unchanged
    // position gives no move. The window starts with the focus, so losing it comes before gaining
    // it.
    const Case cases[] = {
        {"key press", Key(KeyPress, 0), EVENT_KEYDOWN, 'B'},
        {"key press's character", Key(KeyPress, 0), EVENT_KEYCHAR, 'b'},
        {"shifted key's character", Key(KeyPress, ShiftMask), EVENT_KEYCHAR, 'B'},
        {"key release", Key(KeyRelease, 0), EVENT_KEYUP, 'B'},
        {"button press", Pointer(ButtonPress, 1, 10, 20), EVENT_MOUSEDOWN, 1},
        {"button release", Pointer(ButtonRelease, 1, 10, 20), EVENT_MOUSEUP, 1},
        {"motion", Pointer(MotionNotify, 0, 30, 40), EVENT_MOUSEMOVE, -1},
        {"enter", Pointer(EnterNotify, 0, 31, 41), EVENT_MOUSEMOVE, -1},
        {"leave",
         [](XEvent& e) {
             e.type = LeaveNotify;
             e.xcrossing.mode = NotifyNormal;
             e.xcrossing.detail = NotifyAncestor;
         },
         EVENT_MOUSELEAVE, -1},
        {"close request", [&](XEvent& e) { FillCloseRequest(e, protocols, close); }, EVENT_WINDOWCLOSE, -1},
        {"exposure",
         [](XEvent& e) {
             e.type = Expose;
             e.xexpose.width = 20;
             e.xexpose.height = 10;
         },
         EVENT_WINDOWPAINT, -1},
        {"focus lost", Focus(FocusOut), EVENT_WINDOWDESELECT, -1},
        {"focus gained", Focus(FocusIn), EVENT_WINDOWSELECT, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FlushEvents();
        // Zeroed, so whatever fill doesn't set is 0 and not left over from the case before.
        XEvent e{};
        c.fill(e);
        SendFromAnotherClient(d, w, e);
        const auto events = Of(PumpFor(200), window);
        bool found = false;
        // Other events may arrive as well; it is enough that one has the expected id and, unless
        // data is -1, the expected data.
        for (const auto& got : events) found |= got.id == c.id && (c.data < 0 || got.data == c.data);
        EXPECT_TRUE(found);
    }
    XCloseDisplay(d);
}

// Another client may send anything: every event code with random bytes, the engine's window
// in every field that can name a window, and close requests of the wrong format. None crashes
// the engine or passes for a close request; a well-formed one afterwards still arrives.
TEST_F(InputTest, MalformedEventsFromAnotherClientAreIgnored)
{
    // XCB sends the 32 bytes just as they are given, without going through Xlib's event structs.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    ::Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    const auto w = static_cast<std::uint32_t>(window->GetHandle());
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const auto close = static_cast<std::uint32_t>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(25);
    FlushEvents();
    // The first pass sends random words, the second puts the window's id in every word, and the
    // third sends close requests with the wrong format. Codes start at 2, because 0 and 1 mark
    // errors and replies, and stop before 128, the bit that marks a sent event.
    for (int pass = 0; pass < 3; ++pass)
        for (int type = 2; type < 128; ++type)
        {
            // The server refuses generic events from clients.
            if (type == XCB_GE_GENERIC) continue;
            std::uint8_t bytes[32];
            for (int i = 0; i < 32; i += 4)
            {
                const std::uint32_t word = pass == 1 ? w : static_cast<std::uint32_t>(random());
                std::memcpy(bytes + i, &word, 4);
            }
            // Written after the words are filled in, as the first byte is the event code and would
            // otherwise be random.
            bytes[0] = static_cast<std::uint8_t>(type);
            if (pass == 2)
            {
                // Close requests of 8- and 16-bit fields.
                bytes[0] = XCB_CLIENT_MESSAGE;
                // In a client message the second byte is the format, the window is at offset 4,
                // the message type at 8 and the data at 12. Everything but the format is that of a
                // real close request.
                bytes[1] = type % 2 ? 8 : 16;
                std::memcpy(bytes + 4, &w, 4);
                std::memcpy(bytes + 8, &protocols, 4);
                std::memcpy(bytes + 12, &close, 4);
            }
            xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(bytes));
        }
    // Waits for a reply, which comes only after the server has handled all the events sent before
    // it. The answer itself is of no use and is freed.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    auto events = Of(PumpFor(500), window);
    EXPECT_EQ(Count(events, EVENT_WINDOWCLOSE), 0);
    XEvent e{};
    FillCloseRequest(e, protocols, close);
    SendFromAnotherClient(d, w, e);
    events = Of(PumpFor(200), window);
    // Exactly one close shows that the engine still listens and that none of the earlier messages
    // was merely late.
    EXPECT_EQ(Count(events, EVENT_WINDOWCLOSE), 1);
    XCloseDisplay(d);
    xcb_disconnect(c);
}

// While XCB owns the queue, XCB sets the errors of the requests the engine sends through Xlib
// aside for Xlib: they reach its handler, none waits in XCB's queue, and a request that fails
// instead of answering (a property of a window that does not exist) leaves the connection up.
TEST_F(InputTest, ErrorsOfXlibRequestsReachXlibsHandler)
{
    if (!Platform::X11::XcbQueue()) GTEST_SKIP() << "an input method server keeps Xlib's queue";
    ::Display* d = Platform::X11::Connection();
    ASSERT_TRUE(d);
    // Static, because Xlib takes a plain function pointer as its handler and a lambda that
    // captures can't become one. Both are set to zero again for a repeated run.
    static int handled = 0, queued = 0;
    handled = queued = 0;
    // Lets errors of earlier requests reach the previous handler before the counting one is
    // installed.
    XSync(d, False);
    // Returning from the handler lets the program go on, where Xlib's default handler would end
    // it.
    auto previous = XSetErrorHandler([](::Display*, XErrorEvent* e) {
        if (e->request_code == X_MapWindow || e->request_code == X_GetProperty) ++handled;
        return 0;
    });
    // A window that does not exist.
    XMapWindow(d, 0x1FFFFFFF);
    // Mapping a window has no reply, so its error comes in later; the sync waits for it.
    XSync(d, False);
    // This request waits for a reply and gets an error instead. It must come back empty, not hang
    // or take the connection down.
    EXPECT_FALSE(Platform::X11::ReadLongs(0x1FFFFFFF, XA_WM_NAME, AnyPropertyType, 1));
    XSetErrorHandler(previous);
    // One error for the map request and one for the property.
    EXPECT_EQ(handled, 2);
    Platform::X11::TakeQueuedEvents([](xcb_generic_event_t* ev) {
        // XCB marks an error by response type 0, so this counts the errors that stayed behind in
        // its queue.
        if (ev->response_type != 0) return false;
        ++queued;
        return true;
    });
    EXPECT_EQ(queued, 0);
    // The pump carries on.
    EXPECT_TRUE(Platform::X11::Connection());
    const auto seen = Run("xdotool key a", 250);
    EXPECT_FALSE(seen.empty());
}

namespace
{
    // An input method server named by XMODIFIERS runs (a client owns its selection) before the
    // engine connects: Xlib keeps the event queue and keys go through its input method.
    class InputMethodServerTest : public InputTest
    {
    protected:
        ::Display* server = nullptr;

        void SetUp() override
        {
            // The session has to run first, so that the connection below has a server to open and
            // the selection can be owned before the engine looks for it.
            ASSERT_TRUE(XSession::Get().Start(true)) << XSession::Get().error;
            server = XOpenDisplay(nullptr);
            ASSERT_TRUE(server);
            // Not mapped; it exists to own the selection that announces the server.
            const ::Window owner = XCreateSimpleWindow(server, DefaultRootWindow(server), 0, 0, 1, 1, 0, 0, 0);
            XSetSelectionOwner(server, XInternAtom(server, "@server=korvelundtest", False), owner, CurrentTime);
            // The owner must be known to the X server before the engine connects in the base SetUp
            // below.
            XSync(server, False);
            ::setenv("XMODIFIERS", "@im=korvelundtest", 1);
            InputTest::SetUp();
        }
        void TearDown() override
        {
            // The window goes while the server's connection is still open; closing that one last
            // gives up the selection. It is null if SetUp stopped early, since TearDown runs all
            // the same.
            InputTest::TearDown();
            ::unsetenv("XMODIFIERS");
            if (server) XCloseDisplay(server);
        }
    };
}

TEST_F(InputMethodServerTest, KeysGoThroughXlibsQueueWhileAServerRuns)
{
    EXPECT_FALSE(Platform::X11::XcbQueue());
    const auto seen = Run("xdotool key a shift+b", 400);
    std::vector<int> characters;
    int downs = 0, ups = 0;
    for (const auto& e : seen)
    {
        if (e.id == EVENT_KEYCHAR) characters.push_back(e.data);
        // Shift sends a down and an up of its own, so just the two letters are counted.
        downs += e.id == EVENT_KEYDOWN && (e.data == 'A' || e.data == 'B');
        ups += e.id == EVENT_KEYUP && (e.data == 'A' || e.data == 'B');
    }
    EXPECT_EQ(characters, (std::vector<int>{'a', 'B'})) << Describe(seen);
    EXPECT_EQ(downs, 2) << Describe(seen);
    EXPECT_EQ(ups, 2) << Describe(seen);
}

TEST_F(InputTest, LosingTheFocusWithAKeyDownReleasesNothingAndForgetsTheKey)
{
    Shell("xdotool keydown c");
    // Takes in the key-down, so that the engine knows of a held key before the focus goes.
    PumpFor(150);
    ASSERT_TRUE(window->KeyDown(67));
    // A window of another client takes the focus (an engine window's activation would release
    // the keys on purpose).
    ::Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    const ::Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 300, 300, 200, 100, 0, 0, 0);
    XMapWindow(d, other);
    XSync(d, False);
    Shell("xdotool windowactivate --sync " + std::to_string(other));
    // WaitUntil would drop the events.
    std::vector<Event> events;
    // Collects for up to 500 rounds of 20 ms, about 10 seconds, and stops once the engine has no
    // input window.
    for (int i = 0; i < 500 && Core::WindowSystem::Get().inputwindow.lock(); ++i)
    {
        auto more = PumpFor(20);
        events.insert(events.end(), more.begin(), more.end());
    }
    EXPECT_FALSE(Core::WindowSystem::Get().inputwindow.lock());
    auto more = PumpFor(100);
    events.insert(events.end(), more.begin(), more.end());
    EXPECT_FALSE(window->KeyDown(67));
    // The press was never asked for as a hit, and losing the focus must drop that too, not just
    // the held state.
    EXPECT_FALSE(window->KeyHit(67));
    EXPECT_EQ(Count(Of(events, window), EVENT_KEYUP), 0);
    EXPECT_GE(Count(Of(events, window), EVENT_WINDOWDESELECT), 1);
    // Releases the key on the server, where it would otherwise stay held after the test.
    Shell("xdotool keyup c");
    PumpFor(100);
    XDestroyWindow(d, other);
    XCloseDisplay(d);
}

TEST_F(InputTest, AHeldKeyGivesOneDownRepeatsAndOneUp)
{
    // Held for 1.2 seconds so that the server's auto-repeat sets in. The wait is part of the
    // command, so 300 ms of pumping afterwards is enough.
    const auto seen = Run("xdotool keydown b sleep 1.2 keyup b", 300);
    ASSERT_GE(seen.size(), 3u) << Describe(seen);
    int downs = 0, repeats = 0, ups = 0;
    for (const auto& e : seen)
        if (e.id != EVENT_KEYCHAR)
        {
            // Characters are left out because their data is 98, not the key code 66.
            EXPECT_EQ(e.data, 66);
            downs += e.id == EVENT_KEYDOWN;
            repeats += e.id == EVENT_KEYREPEAT;
            ups += e.id == EVENT_KEYUP;
        }
    EXPECT_EQ(downs, 1) << Describe(seen);
    EXPECT_GE(repeats, 1) << Describe(seen);
    EXPECT_EQ(ups, 1) << Describe(seen);
    EXPECT_EQ(seen.front().id, EVENT_KEYDOWN);
    // With one down at the front and one up at the back, the repeats must lie between them.
    EXPECT_EQ(seen.back().id, EVENT_KEYUP);
    EXPECT_TRUE(window->KeyHit(66));
    // The repeats count as the same press: one hit however long the key was held.
    EXPECT_FALSE(window->KeyHit(66));
}

TEST_F(InputTest, ThreeClicksGiveADoubleThenATripleClickAndAFourthIsOrdinary)
{
    const auto seen = Run("xdotool click --repeat 4 --delay 100 1", 500);
    // The double or triple click follows the button-down of its own click and comes before the up.
    // Ten events in all: 2, 3, 3 and 2. After the triple click the count starts again, so the
    // fourth click is plain.
    const std::vector<EventId> expected = {EVENT_MOUSEDOWN, EVENT_MOUSEUP,     EVENT_MOUSEDOWN, EVENT_DOUBLECLICK,
                                           EVENT_MOUSEUP,   EVENT_MOUSEDOWN,   EVENT_TRIPLECLICK, EVENT_MOUSEUP,
                                           EVENT_MOUSEDOWN, EVENT_MOUSEUP};
    ASSERT_EQ(seen.size(), expected.size()) << Describe(seen);
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(seen[i].id, expected[i]) << i << ": " << Describe(seen);
        EXPECT_EQ(seen[i].data, MOUSE_LEFT);
    }
    EXPECT_TRUE(window->MouseHit(MOUSE_LEFT));
    EXPECT_FALSE(window->MouseHit(MOUSE_LEFT));
    EXPECT_FALSE(window->MouseDown(MOUSE_LEFT));
}

TEST_F(InputTest, ButtonsHaveTheEngineCodesAndSetTheirHitsAtTheirPosition)
{
    struct Case
    {
        int xbutton;
        int code;
    };
    // X numbers the middle button 2 and the right one 3, while the engine's codes are 4 and 2. The
    // side buttons 8 and 9 become 6 and 5.
    for (const Case c : {Case{1, MOUSE_LEFT}, Case{2, MOUSE_MIDDLE}, Case{3, MOUSE_RIGHT}, Case{8, 6}, Case{9, 5}})
    {
        SCOPED_TRACE(c.xbutton);
        Shell("xdotool mousedown " + std::to_string(c.xbutton));
        // Press and release are pumped apart, so that the held state can be seen between them.
        PumpFor(150);
        EXPECT_TRUE(window->MouseDown(c.code));
        Shell("xdotool mouseup " + std::to_string(c.xbutton));
        const auto events = Of(PumpFor(150), window);
        EXPECT_FALSE(window->MouseDown(c.code));
        // The hit is still there after the release; only asking for it or a flush clears it.
        EXPECT_TRUE(window->MouseHit(c.code));
        EXPECT_TRUE(window->KeyHit(c.code)) << "a press sets the key hit of its code too";
        for (const auto& e : events)
        {
            if (e.id == EVENT_MOUSEUP)
            {
                EXPECT_EQ(e.data, c.code);
                EXPECT_EQ(e.position, iVec2(50, 50));
            }
        }
        // Apart in time: no double clicks between the cases.
        std::this_thread::sleep_for(std::chrono::milliseconds(Platform::DoubleClickTimeMs + 50));
    }
}

TEST_F(InputTest, RelativeMovesSumInTheMouseAxisUntilFlushed)
{
    Shell("xdotool mousemove_relative --sync -- 30 -20");
    Shell("xdotool mousemove_relative --sync -- -10 5");
    // The two moves add up to 30 - 10 = 20 and -20 + 5 = -15; the motion may arrive late, so the
    // test waits for the sum.
    ASSERT_TRUE(WaitUntil([&] { return window->GetMouseAxis(1).x == 20.0f; }, 3000));
    EXPECT_EQ(window->GetMouseAxis(1), Vec3(20, -15, 0));
    // The argument divides the sum: 20 / 5 = 4 and -15 / 5 = -3. A divisor of 0 counts as 1 and
    // doesn't divide by zero.
    EXPECT_EQ(window->GetMouseAxis(5), Vec3(4, -3, 0));
    EXPECT_EQ(window->GetMouseAxis(0), Vec3(20, -15, 0));
    // Scripts that give no divisor read thousandths.
    lua_State* L = GetLuaState();
    Lua::SetGlobal(L, "inputwindow", window);
    // The default divisor is 1000, so 20 reads as 0.02. The script clears the global so that Lua
    // keeps no reference to the window past the test.
    ASSERT_EQ(luaL_dostring(L, R"(
        local a, b = inputwindow:GetMouseAxis(), inputwindow:GetMouseAxis(1)
        inputwindow = nil
        assert(math.abs(a.x - 0.02) < 1e-6 and math.abs(a.y + 0.015) < 1e-6, a.x .. " " .. a.y)
        assert(b.x == 20 and b.y == -15)
    )"),
              LUA_OK)
        << lua_tostring(L, -1);
    // Reading does not reset it.
    EXPECT_EQ(window->GetMouseAxis(1), Vec3(20, -15, 0));
    window->FlushMouse();
    EXPECT_EQ(window->GetMouseAxis(1), Vec3(0, 0, 0));
    // An absolute move is no device motion.
    MovePointer(60, 60);
    PumpFor(100);
    EXPECT_EQ(window->GetMouseAxis(1), Vec3(0, 0, 0));
}

TEST_F(InputTest, WheelStepsGiveFineAndWholeEventsWithTheSign)
{
    struct Case
    {
        int xbutton;
        int step;
    };
    // X sends the wheel as buttons: 5 towards the user is +1 and 4 away from the user is -1.
    for (const Case c : {Case{5, 1}, Case{4, -1}})
    {
        SCOPED_TRACE(c.xbutton);
        // Sets the wheel sum back to 0, or the second case would end at 1 - 1 = 0 instead of -1.
        window->FlushMouse();
        Shell("xdotool click " + std::to_string(c.xbutton));
        const auto events = Of(PumpFor(300), window);
        std::vector<Event> wheel;
        for (const auto& e : events)
            if (e.id == EVENT_MOUSEWHEEL || e.id == EVENT_MOUSEWHEELFINE) wheel.push_back(e);
        // One notch gives three events: a fine one without a position, a fine one at the pointer
        // and the whole step. The fine ones count 100 to a notch.
        ASSERT_EQ(wheel.size(), 3u);
        EXPECT_EQ(wheel[0].id, EVENT_MOUSEWHEELFINE);
        EXPECT_EQ(wheel[0].data, 100 * c.step);
        EXPECT_EQ(wheel[0].position, iVec2(0, 0));
        EXPECT_EQ(wheel[1].id, EVENT_MOUSEWHEELFINE);
        EXPECT_EQ(wheel[1].data, 100 * c.step);
        EXPECT_EQ(wheel[1].position, iVec2(50, 50));
        EXPECT_EQ(wheel[2].id, EVENT_MOUSEWHEEL);
        EXPECT_EQ(wheel[2].data, c.step);
        EXPECT_EQ(wheel[2].position, iVec2(50, 50));
        // The wheel sum appears as z in both the axis and the mouse position.
        EXPECT_EQ(window->GetMouseAxis(1).z, float(c.step));
        EXPECT_EQ(window->GetMousePosition(), iVec3(50, 50, c.step));
        // No button events for the wheel.
        EXPECT_EQ(Count(events, EVENT_MOUSEDOWN), 0);
    }
}

TEST_F(InputTest, SmoothScrollingGivesFineStepsAndAWholeStepAtHalfANotch)
{
    // Quarter notches towards the user, as a smooth-scrolling device reports them.
    std::vector<int> fine, whole;
    for (int i = 0; i < 4; ++i)
    {
        // Handed straight to the window procedure, without the X server: a click of xdotool's
        // wheel buttons is a whole notch and can't give a quarter.
        Platform::NativeEvent e;
        e.type = Platform::NativeEventType::Wheel;
        e.window = window->GetHandle();
        // The arguments are the distance scrolled and the distance of one notch: 3.75 of 15 is a
        // quarter.
        e.amount = Platform::SmoothScrollDelta(0.25 * 15, 15);
        e.x = 10;
        e.y = 20;
        WindowProcedure(e);
    }
    for (const auto& e : Of(PumpFor(50), window))
    {
        // Each step also gives a fine event without a position; matching the position counts each
        // step once.
        if (e.id == EVENT_MOUSEWHEELFINE && e.position == iVec2(10, 20)) fine.push_back(e.data);
        if (e.id == EVENT_MOUSEWHEEL) whole.push_back(e.data);
    }
    EXPECT_EQ(fine, (std::vector<int>{25, 25, 25, 25}));
    // The sum runs 0.25, 0.5, 0.75, 1.0. Its nearest whole number turns from 0 to 1 at 0.5 and
    // stays there, so one whole event comes.
    EXPECT_EQ(whole, (std::vector<int>{1})) << "the nearest whole notch changes once, at a half";
    EXPECT_FLOAT_EQ(window->GetMouseAxis(1).z, 1.0f);
    EXPECT_EQ(window->GetMousePosition().z, 1);
}

TEST_F(InputTest, MovesGiveClientPositionsOnceAndLeavingGivesLeaveThenMove)
{
    // The pointer is already here from SetUp, so nothing has moved.
    MovePointer(50, 50);
    EXPECT_EQ(Count(Of(PumpFor(100), window), EVENT_MOUSEMOVE), 0) << "the same position again";
    MovePointer(70, 80);
    auto events = Of(PumpFor(150), window);
    // The jump from (50, 50) must give one move to its end point, not a repeat of it.
    ASSERT_EQ(Count(events, EVENT_MOUSEMOVE), 1);
    for (const auto& e : events)
    {
        if (e.id == EVENT_MOUSEMOVE)
        {
            EXPECT_EQ(e.position, iVec2(70, 80));
        }
    }
    EXPECT_EQ(window->GetMousePosition(), iVec3(70, 80, 0));
    // Out of the window, to the left of its frame.
    MovePointer(-50, 80);
    events = Of(PumpFor(200), window);
    std::vector<EventId> ids;
    for (const auto& e : events)
        if (e.id == EVENT_MOUSELEAVE || e.id == EVENT_MOUSEMOVE) ids.push_back(e.id);
    // The order matters: the leave comes first, and the move that follows reports a point outside
    // the client area, so its x is negative.
    ASSERT_EQ(ids, (std::vector<EventId>{EVENT_MOUSELEAVE, EVENT_MOUSEMOVE}));
    EXPECT_EQ(events.back().position, iVec2(-50, 80));
}

TEST_F(InputTest, SetMousePositionMovesThePointerInClientCoordinates)
{
    window->SetMousePosition(123, 45);
    // Read without pumping, so the new position must be known as soon as the call returns.
    EXPECT_EQ(window->GetMousePosition(), iVec3(123, 45, 0));
    window->SetMousePosition(iVec2(7, 8));
    EXPECT_EQ(window->GetMousePosition(), iVec3(7, 8, 0));
}

namespace
{
    // The server's current cursor as XFixes reports it: its size and hot spot.
    struct CursorLook
    {
        int width = 0, height = 0, xhot = 0, yhot = 0;
        bool operator==(const CursorLook&) const = default;
    };

    CursorLook CurrentCursor(::Display* d)
    {
        CursorLook s;
        // Without an image the result stays all zero.
        if (XFixesCursorImage* image = XFixesGetCursorImage(d))
        {
            s = CursorLook{image->width, image->height, image->xhot, image->yhot};
            XFree(image);
        }
        return s;
    }

    CursorLook ThemeCursor(::Display* d, const char* name)
    {
        CursorLook s;
        // Loads by name from the theme and size that the connection uses. A name the theme lacks
        // leaves the width at 0, and the test then skips that comparison.
        if (XcursorImage* image = XcursorLibraryLoadImage(name, XcursorGetTheme(d), XcursorGetDefaultSize(d)))
        {
            s = CursorLook{int(image->width), int(image->height), int(image->xhot), int(image->yhot)};
            XcursorImageDestroy(image);
        }
        return s;
    }
}

TEST_F(InputTest, SetCursorChangesTheXCursorOfItsSlot)
{
    ::Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    int event = 0, error = 0;
    // The cursor can't be read back without the XFixes extension.
    ASSERT_TRUE(XFixesQueryExtension(d, &event, &error));
    const CursorLook ibeam = ThemeCursor(d, "xterm"), arrow = ThemeCursor(d, "left_ptr");
    window->SetCursor(CURSOR_DEFAULT);
    // Lets the change reach the server before the cursor is read over the other connection.
    PumpFor(50);
    const CursorLook before = CurrentCursor(d);
    window->SetCursor(CURSOR_IBEAM);
    EXPECT_EQ(window->GetCursor(0), CURSOR_IBEAM);
    PumpFor(50);
    const CursorLook after = CurrentCursor(d);
    EXPECT_FALSE(after == before);
    if (ibeam.width)
    {
        EXPECT_TRUE(after == ibeam) << "the theme's xterm cursor";
    }
    if (arrow.width)
    {
        EXPECT_TRUE(before == arrow) << "the theme's left_ptr cursor";
    }
    // Slot 1 is shown only while a drag is in progress.
    window->SetCursor(CURSOR_HAND, 1);
    PumpFor(50);
    EXPECT_TRUE(CurrentCursor(d) == after);
    EXPECT_EQ(window->GetCursor(1), CURSOR_HAND);
    // Every kind loads.
    for (int kind = CURSOR_DEFAULT; kind <= CURSOR_NO; ++kind) EXPECT_NE(Platform::LoadNativeCursor(kind), 0u) << kind;
    // A custom cursor has no native shape to load by kind, so 0 comes back.
    EXPECT_EQ(Platform::LoadNativeCursor(CURSOR_CUSTOM), 0u);
    window->SetCursor(CURSOR_DEFAULT);
    XCloseDisplay(d);
}

TEST_F(InputTest, HideAndShowMouseKeepOneCountAndShowMouseClearsTheState)
{
    window->HideMouse();
    // Hiding twice needs just one ShowMouse below to undo it: the calls do not nest.
    window->HideMouse();
    EXPECT_FALSE(window->CursorVisible());
    // Choosing no cursor leaves the pointer hidden, whereas a real kind, further down, shows it
    // again.
    window->SetCursor(CURSOR_NONE);
    EXPECT_FALSE(window->CursorVisible());
    Shell("xdotool keydown c");
    // The key must be seen as held first, or the check after ShowMouse would prove nothing.
    PumpFor(150);
    EXPECT_TRUE(window->KeyDown(67));
    window->ShowMouse();
    EXPECT_TRUE(window->CursorVisible());
    EXPECT_FALSE(window->KeyDown(67)) << "ShowMouse clears the key state";
    // ShowMouse cleared the engine's state, but the server still holds the key until this release.
    Shell("xdotool keyup c");
    PumpFor(100);
    // Shown again: a cursor kind shows a hidden pointer.
    window->HideMouse();
    window->SetCursor(CURSOR_CROSS);
    EXPECT_TRUE(window->CursorVisible());
}

TEST_F(InputTest, ScriptsPollTheInputWithTheConstants)
{
    lua_State* L = GetLuaState();
    // Lends the window to the script under a global name, which the script sets to nil at its end.
    Lua::SetGlobal(L, "inputwindow", window);
    Shell("xdotool key a");
    PumpFor(200);
    // The method and the function form of KeyHit share one state: the first takes the hit and the
    // second finds none. Key codes 300 and -1 and button 99 read as false, and an unknown cursor
    // or slot must raise no error.
    ASSERT_EQ(luaL_dostring(L, R"(
        assert(KEY_A == 65 and KEY_ESCAPE == 27 and KEY_F12 == 123 and KEY_NUMPAD0 == 96 and KEY_SEMICOLON == 186)
        assert(MOUSE_LEFT == 1 and MOUSE_RIGHT == 2 and MOUSE_MIDDLE == 4)
        assert(inputwindow:KeyHit(KEY_A) == true)
        assert(KeyHit(inputwindow, KEY_A) == false)
        assert(inputwindow:KeyDown(KEY_A) == false and inputwindow:KeyHit(300) == false and inputwindow:KeyHit(-1) == false)
        assert(inputwindow:MouseHit(MOUSE_LEFT) == false and inputwindow:MouseDown(99) == false)
        local a = inputwindow:GetMouseAxis()
        assert(a.x == 0 and a.y == 0 and a.z == 0)
        a = inputwindow:GetMouseAxis(2)
        local p = inputwindow:GetMousePosition()
        assert(p.x == 50 and p.y == 50 and p.z == 0)
        inputwindow:SetMousePosition(60, 61)
        inputwindow:SetMousePosition(iVec2(62, 63))
        p = inputwindow:GetMousePosition()
        assert(p.x == 62 and p.y == 63)
        inputwindow:SetCursor(CURSOR_IBEAM)
        inputwindow:SetCursor(CURSOR_HAND, 1)
        inputwindow:SetCursor(CURSOR_HAND, 7)
        inputwindow:SetCursor(-5)
        inputwindow:HideMouse()
        inputwindow:ShowMouse()
        inputwindow:FlushKeys()
        inputwindow:FlushMouse()
        inputwindow = nil
    )"),
              LUA_OK)
        << lua_tostring(L, -1);
}

namespace
{
    std::string TempFile(const std::string& name)
    {
        const std::string path = ::testing::TempDir() + name;
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete when its path is returned.
        std::ofstream(path) << "x";
        return path;
    }
}

// Adds a drag source to the input window. Source and engine share one thread, so they have to take
// turns.
class DropTest : public InputTest
{
protected:
    // Pumps the engine and the source until a drop event or ms passed.
    std::vector<Event> PumpWithSource(DndSource& source, int ms)
    {
        // Step answers the data request that the engine makes while pumped, so the two alternate
        // every 10 ms. The loop ends early once the target reports a finish; a drag that gets none
        // runs for the full time, which is how the tests prove that nothing came.
        std::vector<Event> events;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
        {
            source.Step();
            auto more = PumpFor(10);
            events.insert(events.end(), more.begin(), more.end());
            if (source.finished) break;
        }
        // The finish can be heard before all events have been read, so one more round collects the
        // rest and any late replies.
        auto more = PumpFor(30);
        events.insert(events.end(), more.begin(), more.end());
        source.Step();
        return Of(events, window);
    }

    ::Window Target() const { return static_cast<::Window>(window->GetHandle()); }
};

TEST_F(DropTest, DroppedFilesArriveWithTheirPathsAndPoint)
{
    DndSource source;
    ASSERT_TRUE(source.Ok());
    EXPECT_EQ(XdndAwareVersion(source.d, Target()), 5);
    // The names hold a space and a percent sign, which a file URI has to escape; the drop must
    // give the plain paths back.
    const std::string a = TempFile("drop a.txt"), b = TempFile("drop%b.txt");
    std::string uri_b = "file://" + b;
    uri_b.replace(uri_b.find('%'), 1, "%25");
    std::string uri_a = "file://" + a;
    uri_a.replace(uri_a.find(' '), 1, "%20");
    // Four lines but two drops: the comment and the web address are skipped without spoiling the
    // rest.
    source.data = "# a comment\r\n" + uri_a + "\r\n" + "http://example.org/x\r\n" + uri_b + "\r\n";
    // The protocol sends root coordinates; the drop events must give back the client point (40,
    // 30).
    const iVec2 point = TransformPoint(iVec2(40, 30), window, nullptr);
    source.Enter(Target(), 5, {XInternAtom(source.d, "text/plain", False), source.UriList});
    source.Position(Target(), point.x, point.y);
    // Waits for the target's answer before dropping, as a real source does. WaitUntil discards
    // events, which is harmless here since no file can arrive before the drop.
    ASSERT_TRUE(WaitUntil(
        [&] {
            source.Step();
            return source.statuses > 0;
        },
        3000));
    EXPECT_TRUE(source.lastaccepted);
    source.Drop(Target());
    const auto events = PumpWithSource(source, 3000);
    std::vector<Event> drops;
    for (const auto& e : events)
        if (e.id == EVENT_FILEDROP) drops.push_back(e);
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(drops[0].text.ToUtf8String(), a);
    EXPECT_EQ(drops[1].text.ToUtf8String(), b);
    for (const auto& e : drops) EXPECT_EQ(e.position, iVec2(40, 30));
    EXPECT_EQ(source.finished, 1);
    EXPECT_TRUE(source.finishedok);
}

TEST_F(DropTest, ALongTypeListIsReadFromTheSource)
{
    DndSource source;
    ASSERT_TRUE(source.Ok());
    const std::string a = TempFile("listed.txt");
    source.data = "file://" + a + "\n";
    std::vector<Atom> types;
    // The file list is the fifth type and only three fit in the message, so the target has to read
    // the property to find it.
    for (const char* t : {"text/plain", "UTF8_STRING", "STRING", "TEXT"}) types.push_back(XInternAtom(source.d, t, False));
    types.push_back(source.UriList);
    source.Enter(Target(), 5, types);
    source.Position(Target(), 0, 0);
    // Sent without waiting for a status: the target must cope with the messages arriving together.
    // The list also ends in a bare newline here.
    source.Drop(Target());
    const auto events = PumpWithSource(source, 3000);
    ASSERT_EQ(Count(events, EVENT_FILEDROP), 1);
    EXPECT_TRUE(source.finishedok);
}

TEST_F(DropTest, MalformedOrForeignDragsAreIgnored)
{
    DndSource source;
    ASSERT_TRUE(source.Ok());
    const std::string a = TempFile("never.txt");
    struct Case
    {
        const char* name;
        std::function<void(DndSource&)> drag;
        bool finishes; // the target answers with an unsuccessful finish
    };
    // Atoms belong to the server, so one interned over this connection also holds for the sources
    // made below.
    const Atom uri = source.UriList;
    const ::Window target = Target();
    const Case cases[] = {
        {"no file list offered",
         [&](DndSource& s) {
             s.Enter(target, 5, {XInternAtom(s.d, "text/plain", False)});
             s.Position(target, 0, 0);
             s.Drop(target);
         },
         true},
        {"a type list of bytes",
         [&](DndSource& s) {
             s.Enter(target, 5, {}, true);
             // Enter first wrote an empty but well-formed list; this replaces it with one of the
             // wrong format, while the message still points to it.
             s.SetTypeList({long(uri), long(uri)}, XA_ATOM, 8);
             s.Position(target, 0, 0);
             s.Drop(target);
         },
         true},
        {"a type list of another type",
         [&](DndSource& s) {
             s.Enter(target, 5, {}, true);
             s.SetTypeList({long(uri)}, XA_INTEGER, 32);
             s.Position(target, 0, 0);
             s.Drop(target);
         },
         true},
        {"a version too old",
         [&](DndSource& s) {
             s.Enter(target, 1, {uri});
             s.Position(target, 0, 0);
             s.Drop(target);
         },
         false},
        {"a drop without an enter", [&](DndSource& s) { s.Drop(target); }, false},
        {"a drop from another source",
         [&](DndSource& s) {
             s.Enter(target, 5, {uri});
             // The window differs from the one that entered, so the drop doesn't belong to the
             // current drag and gets no answer.
             s.Drop(target, s.window + 12345);
         },
         false},
        {"a drop after a leave",
         [&](DndSource& s) {
             s.Enter(target, 5, {uri});
             s.Leave(target);
             s.Drop(target);
         },
         false},
        {"messages of 8-bit fields",
         [&](DndSource& s) {
             // The messages carry the right atoms but claim 8-bit fields, so they must not be read
             // as longs.
             long l[5] = {long(s.window), 5 << 24, long(uri), 0, 0};
             s.Raw(target, s.XdndEnter, l, 8);
             long drop[5] = {long(s.window), 0, 0, 0, 0};
             s.Raw(target, s.XdndDrop, drop, 8);
         },
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new source for each case starts with its counters at 0 and takes the selection for
        // itself.
        DndSource s;
        s.data = "file://" + a + "\n";
        c.drag(s);
        // A case that finishes ends the pumping early, so its limit can be long; the others use up
        // their whole time.
        const auto events = PumpWithSource(s, c.finishes ? 2000 : 300);
        EXPECT_EQ(Count(events, EVENT_FILEDROP), 0);
        EXPECT_EQ(s.finished, c.finishes ? 1 : 0);
        EXPECT_FALSE(s.finishedok);
        EXPECT_EQ(s.requests, 0) << "nothing is read from such a source";
    }

    struct Data
    {
        const char* name;
        std::string text;
        Atom type;
        int format;
    };
    // These drags are well formed, so the data is asked for once and then refused. The third case
    // mixes a web address, a foreign host, a relative path and a broken escape, none of which
    // names a local file.
    const Data data[] = {
        {"data of another type", "file://" + a + "\n", XA_STRING, 8},
        {"data of 32-bit items", "file://" + a + "\n", uri, 32},
        {"no local files", "http://example.org/a\nfile://elsewhere.example/a\nrelative/path\nfile:///bad%zzescape\n", uri, 8},
        {"an escaped zero byte", "file:///tmp/a%00b\n", uri, 8},
        {"empty", "", uri, 8},
    };
    for (const auto& c : data)
    {
        SCOPED_TRACE(c.name);
        DndSource s;
        s.data = c.text;
        s.datatype = c.type;
        s.dataformat = c.format;
        s.Enter(target, 5, {uri});
        s.Position(target, 0, 0);
        s.Drop(target);
        const auto events = PumpWithSource(s, 2000);
        EXPECT_EQ(s.requests, 1);
        EXPECT_EQ(Count(events, EVENT_FILEDROP), 0);
        // The target must report the end even on failure, or the source would wait for it.
        EXPECT_EQ(s.finished, 1);
        EXPECT_FALSE(s.finishedok);
    }

    // The target still takes a good drop afterwards.
    source.data = "file://" + a + "\n";
    // Enter takes the selection back from the sources above, so the data comes from this one.
    source.Enter(target, 5, {uri});
    source.Position(target, 0, 0);
    source.Drop(target);
    EXPECT_EQ(Count(PumpWithSource(source, 3000), EVENT_FILEDROP), 1);
}

TEST_F(WindowTest, OnlyWindowsThatAcceptFilesAreDropTargets)
{
    // Made without WINDOW_ACCEPTFILES, so the window carries no XdndAware property and the version
    // reads as 0.
    auto w = CreateWindow("No drops", 0, 0, 200, 100, Primary(), WINDOW_TITLEBAR);
    ASSERT_TRUE(w);
    DndSource source;
    ASSERT_TRUE(source.Ok());
    EXPECT_EQ(XdndAwareVersion(source.d, static_cast<::Window>(w->GetHandle())), 0);
    source.data = "file:///tmp\n";
    const auto target = static_cast<::Window>(w->GetHandle());
    // A real source would stop at the missing property; this one sends its messages anyway, and
    // the window must not react.
    source.Enter(target, 5, {source.UriList});
    source.Position(target, 0, 0);
    source.Drop(target);
    std::vector<Event> events;
    // There is no finish to wait for, so source and engine take a fixed 20 turns of 10 ms.
    for (int i = 0; i < 20; ++i)
    {
        source.Step();
        auto more = PumpFor(10);
        events.insert(events.end(), more.begin(), more.end());
    }
    EXPECT_EQ(Count(events, EVENT_FILEDROP), 0);
    // No status and no data request: the messages were dropped from the start, not refused at the
    // end.
    EXPECT_EQ(source.statuses, 0);
    EXPECT_EQ(source.requests, 0);
}
