// A display of the test process's own: Xvfb on a number it picks itself (-displayfd), with
// openbox when a test needs a window manager. Started by the first test that asks, before
// the engine connects (DISPLAY is set for the process), stopped when the tests end; both
// servers also die with the process.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "Events/Event.h"

namespace KorvelundTest
{
    class XSession
    {
    public:
        static XSession& Get();
        // Starts Xvfb when it does not run yet, then starts or stops openbox as asked.
        // False (with the reason in error) when that fails.
        bool Start(bool windowmanager);
        void Stop();
        bool Running() const { return server > 0; }
        pid_t ServerPid() const { return server; }
        const std::string& Display() const { return display; }
        std::string error;

        // Starts another Xvfb of its own (for child processes); its display name, empty on failure.
        static std::string StartServer(pid_t& pid, std::string& why);

    private:
        bool StartWindowManager();
        void StopWindowManager();
        pid_t server = 0;
        pid_t windowmanager = 0;
        int starts = 0;
        std::string display;
    };

    // Runs a shell command with the session's display; its standard output.
    std::string Shell(const std::string& command);

    // What xwininfo tells of a window.
    struct WindowInfo
    {
        bool found = false;
        int x = 0, y = 0, width = 0, height = 0;
        std::string mapstate;
        bool overrideredirect = false;
    };
    WindowInfo GetWindowInfo(std::uint64_t window);
    // The window manager's frame (left, right, top, bottom) from xprop; zeros when unset.
    std::vector<int> FrameExtents(std::uint64_t window);

    // Another client's top-level window at fx, fy that takes window in at x, y inside it (both
    // mapped); its id, 0 on failure. DestroyForeignWindow hands window back to the root first.
    std::uint64_t ReparentIntoForeignWindow(std::uint64_t window, int fx, int fy, int x, int y);
    void DestroyForeignWindow(std::uint64_t frame);
    // Names a destroyed window as the window manager's check window on the root, as a manager
    // that died without cleaning up leaves it (true), or takes the name away (false).
    void SetStaleWindowManagerCheck(bool stale);

    // Handles events for ms milliseconds and returns every event that reached the queue.
    std::vector<Korvelund::Event> PumpFor(int ms);
    // Handles events until one matching arrives (it and those before it are returned) or ms passes.
    std::vector<Korvelund::Event> PumpUntil(const std::function<bool(const Korvelund::Event&)>& match, int ms);
    // Handles events until the condition holds or ms passes.
    bool WaitUntil(const std::function<bool()>& condition, int ms);
}
