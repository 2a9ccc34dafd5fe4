// The clipboard on the session's display, against xclip as the other client.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <atomic>
#include <future>
#include <thread>
#include <fstream>

#include "Files/Clipboard.h"
#include "Platform/Clipboard.h"
#include "WindowTestSupport.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    class ClipboardTest : public BareWindowTest
    {
    protected:
        void SetUp() override
        {
            BareWindowTest::SetUp();
            Platform::SetClipboardProvider(nullptr);
        }

        // Runs a command on another thread while this one pumps, so the engine can answer it.
        static std::string WhilePumping(const std::string& command)
        {
            auto result = std::async(std::launch::async, [command] { return Shell(command); });
            EXPECT_TRUE(WaitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000))
                << command;
            return result.get();
        }

        // The clipboard's owner, as a connection of the test's own sees it.
        static ::Window Owner()
        {
            static ::Display* d = XOpenDisplay(nullptr);
            return d ? XGetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False)) : 0;
        }

        // xclip takes the clipboard with the bytes (a file) offered as the target.
        static void XclipOffers(const std::string& bytes, const std::string& target = "UTF8_STRING")
        {
            const std::string file = "/tmp/korvelund-clip-" + std::to_string(::getpid());
            std::ofstream(file, std::ios::binary) << bytes;
            const ::Window before = Owner();
            Shell("xclip -i -selection clipboard -t " + target + " " + file + " >/dev/null");
            // xclip takes the selection after it went into the background.
            EXPECT_TRUE(WaitUntil([&] { return Owner() != before && Owner() != None; }, 5000));
            std::remove(file.c_str());
        }

        static std::string Utf8(const WString& w) { return w.ToUtf8String(); }
    };
}

TEST_F(ClipboardTest, TextSetHereIsReadHereAndByOtherClients)
{
    SetClipboardText(WString(u"n\u00e9"));
    EXPECT_EQ(Utf8(GetClipboardText()), "n\xc3\xa9");
    EXPECT_EQ(WhilePumping("xclip -o -selection clipboard"), "n\xc3\xa9");
    // Clients that ask for Latin-1 get it; characters beyond it become "?".
    EXPECT_EQ(WhilePumping("xclip -o -selection clipboard -t STRING"), "n\xe9");
    SetClipboardText(WString(u"\u20ac1"));
    EXPECT_EQ(WhilePumping("xclip -o -selection clipboard -t STRING"), "?1");
    EXPECT_EQ(WhilePumping("xclip -o -selection clipboard -t TEXT"), "\xe2\x82\xac" "1");
    const std::string targets = WhilePumping("xclip -o -selection clipboard -t TARGETS");
    for (const char* t : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "TEXT", "STRING"})
        EXPECT_NE(targets.find(t), std::string::npos) << t << " in " << targets;
    // A target the engine does not have is refused.
    EXPECT_EQ(WhilePumping("xclip -o -selection clipboard -t image/png"), "");
    // The narrow form: UTF-8, else Latin-1.
    EXPECT_TRUE(SetClipboardText(std::string("caf\xc3\xa9")));
    EXPECT_EQ(WhilePumping("xclip -o -selection clipboard"), "caf\xc3\xa9");
    EXPECT_TRUE(SetClipboardText(std::string("caf\xe9")));
    EXPECT_EQ(WhilePumping("xclip -o -selection clipboard"), "caf\xc3\xa9");
}

TEST_F(ClipboardTest, TextSetByAnotherClientIsRead)
{
    struct Case
    {
        std::string bytes;
        const char* target;
        std::string utf8;
    };
    const Case cases[] = {
        {"h\xc3\xa9llo w\xc3\xb6rld", "UTF8_STRING", "h\xc3\xa9llo w\xc3\xb6rld"},
        {"caf\xe9", "STRING", "caf\xc3\xa9"},           // Latin-1
        {"caf\xe9", "UTF8_STRING", "caf\xc3\xa9"},      // not UTF-8: read as Latin-1
        {std::string("ab\0cd", 5), "UTF8_STRING", "ab"}, // up to the first 0
        {"", "UTF8_STRING", ""},
    };
    for (const auto& c : cases)
    {
        XclipOffers(c.bytes, c.target);
        EXPECT_EQ(Utf8(GetClipboardText()), c.utf8) << c.target << " " << c.bytes;
    }
    // Taking the clipboard back ends xclip's ownership.
    SetClipboardText(WString(u"mine"));
    EXPECT_EQ(Utf8(GetClipboardText()), "mine");
}

TEST_F(ClipboardTest, LargeTextsGoInChunksBothWays)
{
    std::string big;
    for (int i = 0; big.size() < (3u << 20); ++i) big += "line " + std::to_string(i) + " \xc3\xa9\n";
    SetClipboardText(WString(big));
    const std::string out = WhilePumping("xclip -o -selection clipboard");
    EXPECT_EQ(out.size(), big.size());
    EXPECT_TRUE(out == big);

    std::string other = big.substr(0, 2u << 20);
    other[12345] = 'X';
    XclipOffers(other);
    const std::string in = Utf8(GetClipboardText());
    EXPECT_EQ(in.size(), other.size());
    EXPECT_TRUE(in == other);
}

TEST_F(ClipboardTest, AnOwnerThatDoesNotAnswerGivesAnEmptyTextAfterAWhile)
{
    // xclip in the foreground, stopped once it owns the clipboard.
    const std::string pid =
        Shell("printf stuck | xclip -quiet -i -selection clipboard >/dev/null 2>&1 & echo $!");
    ASSERT_FALSE(pid.empty());
    const pid_t p = std::stoi(pid);
    ASSERT_TRUE(WaitUntil([] { return Shell("timeout 5 xclip -o -selection clipboard") == "stuck"; }, 5000));
    ::kill(p, SIGSTOP);
    EXPECT_EQ(GetClipboardText(), WString());
    ::kill(p, SIGKILL);
    // The owner's window is gone with it: nothing is on the clipboard. The server is asked
    // directly: a request sent to the owner before the server saw it die is never answered.
    ASSERT_TRUE(WaitUntil([] { return Owner() == None; }, 5000));
    EXPECT_EQ(GetClipboardText(), WString());
}

namespace
{
    // An owner of the clipboard on a connection of its own that answers every request in one
    // way, most of them malformed.
    class RogueOwner
    {
    public:
        enum Mode
        {
            Format16,      // UTF8_STRING in 16-bit items
            Format32,      // UTF8_STRING in 32-bit items
            WrongType,     // INTEGER bytes
            NoProperty,    // names a property it never wrote
            IncrWrongType, // INCR, then a chunk of another type
            IncrEndless,   // INCR, then chunks without the closing empty one
            IncrSilent,    // INCR, then nothing
            Proper,        // "ok" as UTF8_STRING
        };

        explicit RogueOwner(Mode mode) : mode(mode)
        {
            d = XOpenDisplay(nullptr);
            if (!d) return;
            w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
            clipboard = XInternAtom(d, "CLIPBOARD", False);
            utf8 = XInternAtom(d, "UTF8_STRING", False);
            incr = XInternAtom(d, "INCR", False);
            XSetSelectionOwner(d, clipboard, w, CurrentTime);
            XSync(d, False);
            owning = XGetSelectionOwner(d, clipboard) == w;
            thread = std::thread([this] { Serve(); });
        }
        ~RogueOwner()
        {
            stop = true;
            if (thread.joinable()) thread.join();
            if (d) XCloseDisplay(d);
        }
        bool Owning() const { return owning; }
        // Whether the first request asked for UTF8_STRING.
        bool AskedUtf8First() const { return firsttarget == utf8; }
        std::atomic<int> requests{0};

    private:
        void Reply(const XSelectionRequestEvent& r, Atom property)
        {
            XEvent e{};
            e.xselection.type = SelectionNotify;
            e.xselection.requestor = r.requestor;
            e.xselection.selection = r.selection;
            e.xselection.target = r.target;
            e.xselection.property = property;
            e.xselection.time = r.time;
            XSendEvent(d, r.requestor, False, NoEventMask, &e);
        }

        void Serve()
        {
            const unsigned char bytes[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
            ::Window requestor = 0;
            Atom property = None;
            int chunks = 0;
            while (!stop)
            {
                while (XPending(d))
                {
                    XEvent e;
                    XNextEvent(d, &e);
                    if (e.type == SelectionRequest)
                    {
                        const auto& r = e.xselectionrequest;
                        if (requests++ == 0) firsttarget = r.target;
                        requestor = r.requestor;
                        property = r.property;
                        chunks = 0;
                        switch (mode)
                        {
                        case Format16: XChangeProperty(d, r.requestor, r.property, utf8, 16, PropModeReplace, bytes, 4); break;
                        case Format32:
                        {
                            const long items[2] = {0x41414141, 0x42424242};
                            XChangeProperty(d, r.requestor, r.property, utf8, 32, PropModeReplace,
                                            reinterpret_cast<const unsigned char*>(items), 2);
                            break;
                        }
                        case WrongType: XChangeProperty(d, r.requestor, r.property, XA_INTEGER, 8, PropModeReplace, bytes, 8); break;
                        case NoProperty: property = XInternAtom(d, "NEVER_WRITTEN", False); break;
                        case IncrWrongType:
                        case IncrEndless:
                        case IncrSilent:
                        {
                            XSelectInput(d, r.requestor, PropertyChangeMask);
                            const long size = 1000;
                            XChangeProperty(d, r.requestor, r.property, incr, 32, PropModeReplace,
                                            reinterpret_cast<const unsigned char*>(&size), 1);
                            break;
                        }
                        case Proper:
                            XChangeProperty(d, r.requestor, r.property, utf8, 8, PropModeReplace,
                                            reinterpret_cast<const unsigned char*>("ok"), 2);
                            break;
                        }
                        Reply(r, property);
                    }
                    else if (e.type == PropertyNotify && e.xproperty.window == requestor && e.xproperty.atom == property &&
                             e.xproperty.state == PropertyDelete)
                    {
                        if (mode == IncrWrongType)
                            XChangeProperty(d, requestor, property, XA_INTEGER, 8, PropModeReplace, bytes, 8);
                        else if (mode == IncrEndless && chunks++ < 1000)
                            XChangeProperty(d, requestor, property, utf8, 8, PropModeReplace, bytes, 8);
                    }
                    XFlush(d);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }

        Mode mode;
        ::Display* d = nullptr;
        ::Window w = 0;
        Atom clipboard = None, utf8 = None, incr = None;
        std::atomic<Atom> firsttarget{None};
        bool owning = false;
        std::atomic<bool> stop{false};
        std::thread thread;
    };
}

// Whatever another owner answers, the read ends with the text or nothing, and the clipboard
// works on.
TEST_F(ClipboardTest, MalformedAnswersAreIgnored)
{
    struct Case
    {
        RogueOwner::Mode mode;
        std::string text;
    };
    const Case cases[] = {
        {RogueOwner::Format16, ""},   {RogueOwner::Format32, ""},    {RogueOwner::WrongType, ""},
        {RogueOwner::NoProperty, ""}, {RogueOwner::IncrWrongType, ""}, {RogueOwner::IncrEndless, ""},
        {RogueOwner::IncrSilent, ""}, {RogueOwner::Proper, "ok"},
    };
    for (const auto& c : cases)
    {
        RogueOwner owner(c.mode);
        ASSERT_TRUE(owner.Owning()) << c.mode;
        EXPECT_EQ(Utf8(GetClipboardText()), c.text) << c.mode;
        EXPECT_GE(owner.requests, 1) << c.mode;
        EXPECT_TRUE(owner.AskedUtf8First()) << c.mode;
    }
    SetClipboardText(WString(u"fine"));
    EXPECT_EQ(WhilePumping("xclip -o -selection clipboard"), "fine");
}
