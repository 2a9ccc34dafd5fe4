/*
 * Runs an X server and, on request, a window manager as child processes, and gives window tests
 * ways to act on them from outside the engine. XSession::Start has to come first: it puts the
 * display's name into DISPLAY, where the commands run by Shell and the XOpenDisplay calls find it.
 * Window state is read by parsing the text of command-line tools, while reparenting and the stale
 * check window go through Xlib connections separate from the engine's. The event helpers at the
 * end drain the engine's queue against a deadline.
 */
#include "XSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace KorvelundTest
{
    namespace
    {
        using Clock = std::chrono::steady_clock;

        // Forks a program that dies with this process; its output goes nowhere. keepfd stays open.
        pid_t Spawn(const std::vector<std::string>& args, int keepfd = -1)
        {
            // Nothing allocates after the fork.
            std::vector<char*> argv;
            // The pointers refer into args, which outlives the call. The cast is needed because
            // execvp takes char* const[]; the strings are not written to.
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            // Taken before the fork so that the child has a value to compare its parent with.
            const pid_t parent = ::getpid();
            const pid_t pid = ::fork();
            // The parent leaves here with the child's id, or with -1 when the fork failed.
            if (pid != 0) return pid;
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the parent died between the fork and prctl, no death signal will come any more;
            // the child then has another parent and ends itself.
            if (::getppid() != parent) ::_exit(127);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            // Descriptors survive exec, so without this the program would hold on to the parent's
            // pipes and connections. keepfd is spared because the program is to write to it.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != keepfd) ::close(fd);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }

        // Asks with SIGTERM and gives the child 200 waits of 10 ms, about two seconds, before
        // SIGKILL. waitpid also reaps the child, so no zombie stays. pid ends as 0, which the rest
        // of the class reads as "not running".
        void Kill(pid_t& pid)
        {
            // kill with 0 or -1 would signal a whole process group or every process it may reach,
            // not one child.
            if (pid <= 0) return;
            ::kill(pid, SIGTERM);
            for (int i = 0; i < 200; ++i)
            {
                // With WNOHANG waitpid returns 0 at once while the child still runs, and its id
                // when it has ended.
                if (::waitpid(pid, nullptr, WNOHANG) == pid)
                {
                    pid = 0;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = 0;
        }

        // Stops the session when the tests end (the engine's exit handler skips static destructors).
        class Environment : public ::testing::Environment
        {
        public:
            void TearDown() override { XSession::Get().Stop(); }
        };
        // The initialiser registers the environment before main runs; googletest then owns and
        // deletes the object. If no test started the session, TearDown finds both ids 0 and does
        // nothing.
        [[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);
    }

    XSession& XSession::Get()
    {
        static XSession session;
        return session;
    }

    std::string XSession::StartServer(pid_t& pid, std::string& why)
    {
        int fds[2];
        if (::pipe(fds) != 0)
        {
            why = "pipe failed";
            return {};
        }
        // The child inherits the pipe's write end and gets its number as an argument. The parent
        // must close its own copy right after, or a server that dies early would not show as end
        // of file on the read end.
        pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset", "-nolisten", "tcp", "-screen", "0",
                     "1280x1024x24"},
                    fds[1]);
        ::close(fds[1]);
        // The server writes its number once it accepts connections.
        std::string number;
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < end)
        {
            pollfd p{fds[0], POLLIN, 0};
            // Short polls let the loop look at its 20 second deadline even when the server writes
            // nothing.
            if (::poll(&p, 1, 100) <= 0) continue;
            char c;
            const ssize_t n = ::read(fds[0], &c, 1);
            // Zero bytes means the write end is closed: the server ended before it finished its
            // line.
            if (n <= 0) break;
            if (c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty())
        {
            why = "Xvfb did not start";
            Kill(pid);
            return {};
        }
        // The digits read up to the newline become a display name: "7" gives ":7".
        return ":" + number;
    }

    bool XSession::Start(bool wm)
    {
        if (!server)
        {
            display = StartServer(server, error);
            if (display.empty()) return false;
            ::setenv("DISPLAY", display.c_str(), 1);
        }
        // A manager already running when one is wanted falls through both tests and is kept, so
        // tests in a row can share it.
        if (wm && !windowmanager) return StartWindowManager();
        if (!wm && windowmanager) StopWindowManager();
        return true;
    }

    // Both loops share one deadline of 20 seconds. The desktop count alternates, 3 on the first
    // start and 2 on the second, because the root window's properties can outlive a manager:
    // asking for the same count again could match the previous manager's leftover.
    bool XSession::StartWindowManager()
    {
        windowmanager = Spawn({"openbox", "--sm-disable"});
        // Ready once it answers requests: it names its check window, then takes a new number
        // of desktops (its main loop runs only after the rest of its start-up).
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < end && Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id #") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Asked again until it sticks: the configuration read at start-up may still overwrite it.
        const std::string desktops = ++starts % 2 ? "3" : "2";
        while (Clock::now() < end)
        {
            Shell("wmctrl -n " + desktops);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (Shell("xprop -root _NET_NUMBER_OF_DESKTOPS").find("= " + desktops) != std::string::npos) return true;
        }
        error = "openbox did not start";
        return false;
    }

    void XSession::StopWindowManager()
    {
        Kill(windowmanager);
        // Gone once its check window is.
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < end)
        {
            const std::string check = Shell("xprop -root _NET_SUPPORTING_WM_CHECK");
            const auto at = check.find("window id # ");
            if (at == std::string::npos) break;
            if (Shell("xprop -id " + check.substr(at + 12) + " 2>&1").find("BadWindow") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The manager goes first, while the server it is connected to still runs. Both ids end as 0,
    // so a later Start launches a new server.
    void XSession::Stop()
    {
        Kill(windowmanager);
        Kill(server);
    }

    // The exit status is dropped, so callers judge by the text alone. An empty string can mean
    // that popen failed, that the program is absent or that it printed nothing.
    std::string Shell(const std::string& command)
    {
        std::string out;
        FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
        if (!p) return out;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
        ::pclose(p);
        return out;
    }

    WindowInfo GetWindowInfo(std::uint64_t window)
    {
        WindowInfo info;
        std::istringstream in(Shell("xwininfo -id " + std::to_string(window)));
        std::string line;
        // Leaves out untouched when the current line lacks the key, so each field keeps its value
        // until its own line comes. atoi skips the blanks after the key: "  Width: 400" gives 400.
        // The match is case-sensitive, so "Border width:" does not count as "Width:".
        auto value = [&](const char* key, int& out) {
            const auto at = line.find(key);
            if (at != std::string::npos) out = std::atoi(line.c_str() + at + std::strlen(key));
        };
        while (std::getline(in, line))
        {
            info.found = true;
            value("Absolute upper-left X:", info.x);
            value("Absolute upper-left Y:", info.y);
            value("Width:", info.width);
            value("Height:", info.height);
            // "Map State: " has 11 characters; what follows is the state, such as IsViewable.
            if (auto at = line.find("Map State: "); at != std::string::npos) info.mapstate = line.substr(at + 11);
            if (line.find("Override Redirect State: yes") != std::string::npos) info.overrideredirect = true;
        }
        return info;
    }

    // Takes the text after " = ", so "= 1, 1, 20, 5" becomes {1, 1, 20, 5}. A missing property or
    // a count other than four gives zeros, so callers can index all four entries.
    std::vector<int> FrameExtents(std::uint64_t window)
    {
        std::string out = Shell("xprop -id " + std::to_string(window) + " _NET_FRAME_EXTENTS");
        std::vector<int> v;
        const auto at = out.find(" = ");
        if (at == std::string::npos) return {0, 0, 0, 0};
        std::istringstream in(out.substr(at + 3));
        std::string item;
        while (std::getline(in, item, ',')) v.push_back(std::atoi(item.c_str()));
        if (v.size() != 4) return {0, 0, 0, 0};
        return v;
    }

    namespace
    {
        // The other client's connection, open while its windows live.
        ::Display* foreign = nullptr;
    }

    // The connection is opened on first use and kept, since the server destroys a client's windows
    // when its connection closes. DestroyForeignWindow closes it, which also ends any other frame
    // made here.
    std::uint64_t ReparentIntoForeignWindow(std::uint64_t window, int fx, int fy, int x, int y)
    {
        if (!foreign) foreign = XOpenDisplay(nullptr);
        if (!foreign) return 0;
        const ::Window frame = XCreateSimpleWindow(foreign, DefaultRootWindow(foreign), fx, fy, 400, 300, 0, 0, 0);
        XMapWindow(foreign, frame);
        XReparentWindow(foreign, static_cast<::Window>(window), frame, x, y);
        XMapWindow(foreign, static_cast<::Window>(window));
        // Xlib buffers requests; XSync returns once the server has processed them, so the caller
        // can look at the new arrangement at once.
        XSync(foreign, False);
        return frame;
    }

    void DestroyForeignWindow(std::uint64_t frame)
    {
        if (!foreign || !frame) return;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(foreign, static_cast<::Window>(frame), &root, &parent, &children, &count))
        {
            // Destroying a window destroys its children too, so they are moved to the root before
            // the frame goes.
            for (unsigned i = 0; i < count; ++i) XReparentWindow(foreign, children[i], root, 0, 0);
            if (children) XFree(children);
        }
        XDestroyWindow(foreign, static_cast<::Window>(frame));
        XCloseDisplay(foreign);
        foreign = nullptr;
    }

    void SetStaleWindowManagerCheck(bool stale)
    {
        ::Display* d = XOpenDisplay(nullptr);
        if (!d) return;
        const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        if (stale)
        {
            // Creating a window and destroying it yields an id that was valid but names no window
            // now.
            const ::Window gone = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
            XDestroyWindow(d, gone);
            // Xlib expects format 32 property data as an array of long, even where long has 64
            // bits.
            const long id = static_cast<long>(gone);
            XChangeProperty(d, DefaultRootWindow(d), check, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&id), 1);
        }
        else
            XDeleteProperty(d, DefaultRootWindow(d), check);
        XSync(d, False);
        XCloseDisplay(d);
    }

    // Events behind the match stay queued for the next call. Without a match everything seen is
    // returned, so the caller has to look at the last event to tell the two cases apart. The
    // deadline is checked once the queue is empty, so even ms = 0 drains it once.
    std::vector<Korvelund::Event> PumpUntil(const std::function<bool(const Korvelund::Event&)>& match, int ms)
    {
        std::vector<Korvelund::Event> seen;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        for (;;)
        {
            while (Korvelund::PeekEvent())
            {
                seen.push_back(Korvelund::WaitEvent());
                if (match && match(seen.back())) return seen;
            }
            if (Clock::now() >= end) return seen;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The empty function matches nothing, so this runs for the full time.
    std::vector<Korvelund::Event> PumpFor(int ms) { return PumpUntil(nullptr, ms); }

    // Drained events are discarded, so a test that needs them has to use PumpUntil. The condition
    // is tested before the deadline and therefore at least once, even with ms = 0.
    bool WaitUntil(const std::function<bool()>& condition, int ms)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        for (;;)
        {
            while (Korvelund::PeekEvent()) Korvelund::WaitEvent();
            if (condition()) return true;
            if (Clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}
