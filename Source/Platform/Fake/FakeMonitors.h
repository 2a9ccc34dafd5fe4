// A monitor source for tests: the monitors, DPI and pointer position it is given.
#pragma once
#include <vector>

#include "Platform/Display.h"

namespace Korvelund::Platform
{
    class FakeMonitors : public MonitorSource
    {
    public:
        std::vector<MonitorInfo> monitors;
        int dpi = 0;
        bool haspointer = false;
        int pointerx = 0, pointery = 0;
        int enumerations = 0;

        std::vector<MonitorInfo> GetMonitors() override
        {
            ++enumerations;
            return monitors;
        }
        int GetDpi() override { return dpi; }
        bool GetPointer(int& x, int& y) override
        {
            if (!haspointer) return false;
            x = pointerx;
            y = pointery;
            return true;
        }

        // A monitor with one mode of its own size and a work area that is all of it.
        static MonitorInfo Monitor(std::uint64_t id, int x, int y, int width, int height, bool primary = false)
        {
            MonitorInfo m;
            m.id = id;
            m.name = "fake-" + std::to_string(id);
            m.primary = primary;
            m.x = m.workx = x;
            m.y = m.worky = y;
            m.width = m.workwidth = width;
            m.height = m.workheight = height;
            m.modes.push_back(MonitorMode{width, height, 60});
            return m;
        }
    };
}
