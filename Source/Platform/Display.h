// The connection to the display server and the monitors it reports. The connection opens
// on the first use, on the event thread, and is registered with the pump; with no display
// (or after the connection was lost) every query answers empty.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Korvelund::Platform
{
    // Opens the connection on the first call; false when there is no display or the
    // connection was lost.
    bool DisplayConnected();

    struct MonitorMode
    {
        int width = 0;
        int height = 0;
        int refresh = 0; // whole Hz
    };

    struct MonitorInfo
    {
        std::uint64_t id = 0; // the same monitor keeps its id across enumerations; never 0
        std::string name;
        bool primary = false;
        int x = 0, y = 0, width = 0, height = 0;
        // The part of the monitor not taken by panels and docks.
        int workx = 0, worky = 0, workwidth = 0, workheight = 0;
        float refresh = 60.0f;
        // The modes of the monitor's own output, in the server's order (duplicates kept).
        std::vector<MonitorMode> modes;
    };

    class MonitorSource
    {
    public:
        virtual ~MonitorSource() = default;
        // The monitors in the server's order; empty with no display.
        virtual std::vector<MonitorInfo> GetMonitors() = 0;
        // The desktop's DPI setting (Xft.dpi), 0 when unset.
        virtual int GetDpi() = 0;
        // The pointer's desktop position; false when unknown.
        virtual bool GetPointer(int& x, int& y) = 0;
    };

    // The source in use: the display server's unless one was set.
    std::shared_ptr<MonitorSource> GetMonitorSource();
    // Replaces the source (tests); null restores the display server's.
    void SetMonitorSource(std::shared_ptr<MonitorSource> source);

    // The Xft.dpi entry of a resource-manager text (the lines xrdb stores), rounded;
    // 0 when it is absent or not a number from 1 to 10000. A later entry wins.
    int ParseXftDpi(std::string_view resources);

    // The refresh rate of a mode's timing in Hz: dotclock / (htotal * vtotal), doubled for an
    // interlaced mode and halved for a double-scanned one; 0 when a total is 0.
    double ModeRefreshRate(std::uint64_t dotclock, unsigned htotal, unsigned vtotal, bool interlaced, bool doublescan);
}
