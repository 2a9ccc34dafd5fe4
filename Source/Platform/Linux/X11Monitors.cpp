// Monitors from Xrandr: each monitor's rectangle, its own output's modes and refresh rate,
// the work area from the window manager and the DPI setting from the resource database.
#include <X11/extensions/Xrandr.h>

#include <charconv>
#include <cmath>
#include <mutex>

#include "Platform/Display.h"
#include "Platform/Linux/X11.h"
#include "Platform/ServiceSlot.h"

namespace Korvelund::Platform
{
    namespace
    {
        // A width of 0 stands for "no rectangle"; callers test the width to see whether they got
        // one.
        struct Rect
        {
            int x = 0, y = 0, width = 0, height = 0;
        };

        // Rectangles that only touch give the empty Rect. A work area of 3840x1053 at 0,27 and a
        // monitor of 1920x1080 at 1920,0 give 1920x1053 at 1920,27.
        Rect Intersect(const Rect& a, const Rect& b)
        {
            const long left = std::max<long>(a.x, b.x), top = std::max<long>(a.y, b.y);
            const long right = std::min<long>(long(a.x) + a.width, long(b.x) + b.width);
            const long bottom = std::min<long>(long(a.y) + a.height, long(b.y) + b.height);
            if (right <= left || bottom <= top) return Rect{};
            return Rect{int(left), int(top), int(right - left), int(bottom - top)};
        }

        // The window manager's work area of the current desktop; empty without one.
        Rect WorkArea()
        {
            const auto& a = X11::GetAtoms();
            // The property holds four numbers for each desktop: x, y, width and height. The
            // request covers 64 desktops.
            auto area = X11::ReadLongs(X11::Root(), a._NET_WORKAREA, XA_CARDINAL, 4 * 64);
            if (!area || area->size() < 4) return Rect{};
            std::size_t desktop = 0;
            // Without a usable current desktop the index stays 0, the first desktop's area.
            if (auto current = X11::ReadLongs(X11::Root(), a._NET_CURRENT_DESKTOP, XA_CARDINAL, 1);
                current && current->size() == 1 && (*current)[0] >= 0)
                desktop = static_cast<std::size_t>((*current)[0]);
            // Desktop 2 needs 12 numbers; when the list is shorter, the first area is used, which
            // the size check above has shown to be there.
            if (desktop * 4 + 4 > area->size()) desktop = 0;
            const long* v = area->data() + desktop * 4;
            // The numbers come from another program as longs, so they are bounded before they are
            // narrowed to int. An area without width or height counts as none.
            const long limit = 1L << 20;
            if (v[0] < -limit || v[0] > limit || v[1] < -limit || v[1] > limit || v[2] <= 0 || v[2] > limit ||
                v[3] <= 0 || v[3] > limit)
                return Rect{};
            return Rect{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
        }

        // The result points into res and must not be used after the resources are freed. Null when
        // the id isn't listed.
        const XRRModeInfo* FindMode(const XRRScreenResources* res, RRMode id)
        {
            for (int i = 0; i < res->nmode; ++i)
                if (res->modes[i].id == id) return &res->modes[i];
            return nullptr;
        }

        double Refresh(const XRRModeInfo& m)
        {
            return ModeRefreshRate(m.dotClock, m.hTotal, m.vTotal, (m.modeFlags & RR_Interlace) != 0,
                                   (m.modeFlags & RR_DoubleScan) != 0);
        }

        // Rounds to the nearest, so 59.94 becomes 60; a rate that couldn't be computed (0) is
        // taken as 60.
        int WholeHz(double hz) { return hz > 0 ? static_cast<int>(std::lround(hz)) : 60; }

        // The modes and current refresh rate of the monitor's outputs: the first output
        // driven by a CRTC gives the refresh rate, every output its modes.
        void ReadOutputs(::Display* d, XRRScreenResources* res, const RROutput* outputs, int count, MonitorInfo& info)
        {
            // Set only once a mode was really found, so an output whose CRTC has no listed mode
            // leaves the refresh rate to the next output.
            bool haverefresh = false;
            for (int i = 0; i < count; ++i)
            {
                XRROutputInfo* out = XRRGetOutputInfo(d, res, outputs[i]);
                if (!out) continue;
                // Modes are added as the outputs list them: sizes shared by two outputs, or by two
                // timings, appear more than once.
                for (int k = 0; k < out->nmode; ++k)
                    if (const XRRModeInfo* m = FindMode(res, out->modes[k]))
                        info.modes.push_back(MonitorMode{int(m->width), int(m->height), WholeHz(Refresh(*m))});
                if (!haverefresh && out->crtc)
                {
                    if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, res, out->crtc))
                    {
                        if (const XRRModeInfo* m = FindMode(res, crtc->mode))
                        {
                            const double hz = Refresh(*m);
                            info.refresh = hz > 0 ? static_cast<float>(hz) : 60.0f;
                            haverefresh = true;
                        }
                        XRRFreeCrtcInfo(crtc);
                    }
                }
                XRRFreeOutputInfo(out);
            }
        }

        // Nothing is cached: each call asks the server or reads the root window's properties
        // again, so a changed layout shows on the next call.
        class XrandrMonitors : public MonitorSource
        {
        public:
            std::vector<MonitorInfo> GetMonitors() override
            {
                std::vector<MonitorInfo> list;
                if (!DisplayConnected()) return list;
                ::Display* d = X11::Connection();
                const ::Window root = X11::Root();
                // Monitor objects came with RandR 1.5; an older server goes to the whole-screen
                // fallback below.
                int eventbase = 0, errorbase = 0, major = 0, minor = 0;
                const bool randr = XRRQueryExtension(d, &eventbase, &errorbase) && XRRQueryVersion(d, &major, &minor) &&
                                   (major > 1 || (major == 1 && minor >= 5));
                const Rect work = WorkArea();
                // Fills in the work area and moves the monitor into the list, so m must not be
                // used afterwards. A monitor outside the work area, or a desktop without one, gets
                // its full rectangle.
                auto finish = [&](MonitorInfo& m) {
                    Rect area = work.width > 0 ? Intersect(work, Rect{m.x, m.y, m.width, m.height}) : Rect{};
                    if (area.width <= 0) area = Rect{m.x, m.y, m.width, m.height};
                    m.workx = area.x;
                    m.worky = area.y;
                    m.workwidth = area.width;
                    m.workheight = area.height;
                    list.push_back(std::move(m));
                };
                if (randr)
                {
                    // The "Current" call returns what the server already knows and doesn't make it
                    // probe the outputs, which can be slow.
                    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
                    int count = 0;
                    // True asks for active monitors only.
                    XRRMonitorInfo* monitors = XRRGetMonitors(d, root, True, &count);
                    for (int i = 0; monitors && i < count; ++i)
                    {
                        const XRRMonitorInfo& mi = monitors[i];
                        if (mi.width <= 0 || mi.height <= 0 || mi.name == None) continue;
                        MonitorInfo m;
                        m.id = mi.name;
                        if (char* name = XGetAtomName(d, mi.name))
                        {
                            m.name = name;
                            XFree(name);
                        }
                        m.primary = mi.primary != 0;
                        m.x = mi.x;
                        m.y = mi.y;
                        m.width = mi.width;
                        m.height = mi.height;
                        // Without screen resources the monitor is still listed, just without modes
                        // read from its outputs.
                        if (res && mi.outputs) ReadOutputs(d, res, mi.outputs, mi.noutput, m);
                        finish(m);
                    }
                    if (monitors) XRRFreeMonitors(monitors);
                    // Freed after the loop, because ReadOutputs looks up modes in it for each
                    // monitor.
                    if (res) XRRFreeScreenResources(res);
                }
                // A connection that broke meanwhile answered nothing true.
                if (!DisplayConnected()) return {};
                if (list.empty())
                {
                    // No usable monitor list: the whole screen is one monitor.
                    MonitorInfo m;
                    m.id = 1;
                    m.name = "screen";
                    m.primary = true;
                    m.width = DisplayWidth(d, DefaultScreen(d));
                    m.height = DisplayHeight(d, DefaultScreen(d));
                    finish(m);
                }
                return list;
            }

            // 0 means that no setting is known: no connection, no resource text or no valid
            // Xft.dpi line.
            int GetDpi() override
            {
                if (!DisplayConnected()) return 0;
                auto text = X11::ReadBytes(X11::Root(), XA_RESOURCE_MANAGER, XA_STRING, X11::GetAtoms().UTF8_STRING,
                                           16 << 20);
                return text ? ParseXftDpi(*text) : 0;
            }

            // The position is relative to the root window, as the monitors' rectangles are.
            // XQueryPointer fails when the pointer is on another screen; x and y are then left as
            // they were.
            bool GetPointer(int& x, int& y) override
            {
                if (!DisplayConnected()) return false;
                ::Window root = 0, child = 0;
                int rx = 0, ry = 0, wx = 0, wy = 0;
                unsigned mask = 0;
                if (!XQueryPointer(X11::Connection(), X11::Root(), &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
                x = rx;
                y = ry;
                return true;
            }
        };

        ServiceSlot<MonitorSource> slot;

        std::shared_ptr<MonitorSource> System()
        {
            // Made on the first call and shared from then on; initialising a local static is
            // thread-safe.
            static const std::shared_ptr<MonitorSource> source = std::make_shared<XrandrMonitors>();
            return source;
        }

        // The carriage return counts as blank so that lines ending in CR LF parse too.
        bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
    }

    std::shared_ptr<MonitorSource> GetMonitorSource()
    {
        return slot.Get(System);
    }

    void SetMonitorSource(std::shared_ptr<MonitorSource> source)
    {
        slot.Set(std::move(source));
    }

    // The last valid line wins and a bad one doesn't undo an earlier one: "Xft.dpi: 96", then
    // "Xft.dpi: 143.6", then "Xft.dpi: big" gives 144. 0 when there is none.
    int ParseXftDpi(std::string_view text)
    {
        int dpi = 0;
        while (!text.empty())
        {
            const std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            // The text is advanced before the line is examined, so each "continue" below goes on
            // to the next line and the loop ends.
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            while (!line.empty() && Blank(line.front())) line.remove_prefix(1);
            while (!line.empty() && Blank(line.back())) line.remove_suffix(1);
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            std::string_view key = line.substr(0, colon), value = line.substr(colon + 1);
            while (!key.empty() && Blank(key.back())) key.remove_suffix(1);
            if (key != "Xft.dpi") continue;
            while (!value.empty() && Blank(value.front())) value.remove_prefix(1);
            // from_chars always reads a point as the decimal sign, whatever the locale.
            double number = 0;
            auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), number);
            // The number must fill the whole value: "96 dpi" is skipped, not read as 96.
            if (error != std::errc() || rest != value.data() + value.size()) continue;
            // Written as a negated range so that NaN, which from_chars accepts, fails as well.
            if (!(number >= 1 && number <= 10000)) continue;
            dpi = static_cast<int>(std::lround(number));
        }
        return dpi;
    }

    // Pixels per second over pixels per frame, blanking included: 148500000 / (2200 * 1125) = 60.
    // Interlaced modes count fields, so 74250000 with the same totals gives 30 * 2 = 60; double
    // scan draws each line twice and halves the rate.
    double ModeRefreshRate(std::uint64_t dotclock, unsigned htotal, unsigned vtotal, bool interlaced, bool doublescan)
    {
        if (htotal == 0 || vtotal == 0) return 0;
        double rate = static_cast<double>(dotclock) / (static_cast<double>(htotal) * static_cast<double>(vtotal));
        if (interlaced) rate *= 2;
        if (doublescan) rate /= 2;
        return rate;
    }
}
