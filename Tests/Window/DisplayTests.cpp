// Displays: several monitors through the fake source, the real one of Xvfb, and the
// parsing of what the server reports.
#include "Platform/Fake/FakeMonitors.h"
#include "WindowTestSupport.h"

using namespace Korvelund;
using namespace KorvelundTest;
using Korvelund::Platform::FakeMonitors;

namespace
{
    // Each test gets its own FakeMonitors, installed as the monitor source. A test fills
    // fake->monitors first and then asks GetDisplays for what the engine makes of it.
    class FakeDisplays : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A fatal failure here ends SetUp before fake is set, and the framework then skips the
            // test body, so no test runs with a null fake.
            ASSERT_TRUE(Core::GameEngine::Get());
            fake = std::make_shared<FakeMonitors>();
            Platform::SetMonitorSource(fake);
        }
        // Clears the fake even when SetUp failed; the tests further down that use the real server
        // depend on this.
        void TearDown() override { Platform::SetMonitorSource(nullptr); }
        std::shared_ptr<FakeMonitors> fake;
    };
}

TEST_F(FakeDisplays, ThePrimaryComesFirstAndAMonitorKeepsItsDisplay)
{
    // The primary stands second in the source, so its first place in the result must come from
    // sorting. The others keep their order: 7, 3, 9 becomes 3, 7, 9.
    fake->monitors = {FakeMonitors::Monitor(7, -1280, 0, 1280, 1024), FakeMonitors::Monitor(3, 0, 0, 1920, 1080, true),
                      FakeMonitors::Monitor(9, 1920, 0, 800, 600)};
    auto first = GetDisplays();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0]->monitor, 3u);
    EXPECT_EQ(first[1]->monitor, 7u);
    EXPECT_EQ(first[2]->monitor, 9u);
    EXPECT_EQ(first[0]->position, iVec2(0, 0));
    EXPECT_EQ(first[1]->position, iVec2(-1280, 0));
    EXPECT_EQ(first[2]->size, iVec2(800, 600));

    auto second = GetDisplays();
    ASSERT_EQ(second.size(), 3u);
    // The elements themselves are compared, not their fields: a second call must hand back the
    // same displays.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(first[i], second[i]);

    // A monitor that goes loses its display; one that comes gets a new one.
    fake->monitors.erase(fake->monitors.begin());
    fake->monitors.push_back(FakeMonitors::Monitor(11, 0, 1080, 640, 480));
    auto third = GetDisplays();
    ASSERT_EQ(third.size(), 3u);
    // The source now holds 3, 9 and 11, so display 9 moves from index 2 to index 1 but stays the
    // same object.
    EXPECT_EQ(third[0], first[0]);
    EXPECT_EQ(third[1], first[2]);
    EXPECT_EQ(third[2]->monitor, 11u);
}

TEST_F(FakeDisplays, NoPrimaryKeepsTheServersOrderAndBadEntriesAreLeftOut)
{
    auto broken = FakeMonitors::Monitor(0, 0, 0, 100, 100);
    auto empty = FakeMonitors::Monitor(5, 0, 0, 0, 100);
    // Five entries give two displays: id 0, the zero width and the second entry with id 2 are
    // dropped. Monitor 2 stays ahead of 1 although 1 has the lower id and sits at the origin.
    fake->monitors = {FakeMonitors::Monitor(2, 800, 0, 800, 600), broken, empty, FakeMonitors::Monitor(1, 0, 0, 800, 600),
                      FakeMonitors::Monitor(2, 800, 0, 800, 600)};
    auto list = GetDisplays();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->monitor, 2u);
    EXPECT_EQ(list[1]->monitor, 1u);
}

TEST_F(FakeDisplays, GraphicsModesAreLandscapeOnceEachInOrder)
{
    auto m = FakeMonitors::Monitor(1, 0, 0, 1920, 1080, true);
    // Eight modes become four: the portrait, square and zero-sized ones go, the repeated 1920x1080
    // at 60 merges, and the rest sort by size and then by rate.
    m.modes = {{1920, 1080, 60}, {1024, 768, 75}, {1080, 1920, 60}, {1920, 1080, 60}, {1024, 768, 60},
               {800, 800, 60},   {1920, 1080, 144}, {0, 0, 60}};
    fake->monitors = {m};
    auto d = GetDisplays().at(0);
    const std::vector<iVec3> expected = {{1024, 768, 60}, {1024, 768, 75}, {1920, 1080, 60}, {1920, 1080, 144}};
    EXPECT_EQ(d->graphicsmodes, expected);
}

TEST_F(FakeDisplays, EachMonitorKeepsItsOwnModesAndRefreshRate)
{
    auto a = FakeMonitors::Monitor(1, 0, 0, 1920, 1080, true);
    a.refresh = 144.0f;
    a.modes = {{1920, 1080, 144}};
    auto b = FakeMonitors::Monitor(2, 1920, 0, 1280, 1024);
    // The monitor's rate is kept as a fraction, while its modes carry whole rates.
    b.refresh = 59.95f;
    b.modes = {{1280, 1024, 60}, {1024, 768, 60}};
    fake->monitors = {a, b};
    auto list = GetDisplays();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->refreshrate, 144.0f);
    EXPECT_EQ(list[0]->graphicsmodes, (std::vector<iVec3>{{1920, 1080, 144}}));
    EXPECT_EQ(list[1]->refreshrate, 59.95f);
    EXPECT_EQ(list[1]->graphicsmodes, (std::vector<iVec3>{{1024, 768, 60}, {1280, 1024, 60}}));
}

TEST_F(FakeDisplays, APointOnTheRightOrBottomEdgeBelongsToTheNeighbour)
{
    fake->monitors = {FakeMonitors::Monitor(1, 0, 0, 1920, 1080, true), FakeMonitors::Monitor(2, 1920, 0, 1280, 1024),
                      FakeMonitors::Monitor(3, 0, 1080, 1920, 1080)};
    auto list = GetDisplays();
    struct Case
    {
        int x, y;
        int monitor; // 0: none
    };
    // A monitor covers its left and top edge but not x + width or y + height. Monitor 2 covers x
    // 1920 to 3199 and y 0 to 1023, so (1920, 1024) lies below it and right of monitor 3, which
    // ends at x 1919.
    const Case cases[] = {{0, 0, 1},       {1919, 1079, 1}, {1920, 0, 2},  {1920, 1023, 2}, {1920, 1024, 0},
                          {3199, 500, 2},  {3200, 500, 0},  {100, 1080, 3}, {100, 2159, 3},  {100, 2160, 0},
                          {-1, 0, 0},      {0, -1, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        auto d = GetDisplayAtPoint(c.x, c.y);
        if (c.monitor == 0)
            EXPECT_FALSE(d);
        else
        {
            ASSERT_TRUE(d);
            EXPECT_EQ(d->monitor, static_cast<std::uint64_t>(c.monitor));
        }
    }
}

TEST_F(FakeDisplays, ScaleIsTheDesktopDpiOver96)
{
    fake->monitors = {FakeMonitors::Monitor(1, 0, 0, 1920, 1080, true)};
    // A DPI of 0 means that none is known and counts as 96. The scales, such as 120 / 96 = 1.25,
    // are exact in a float, so plain equality works.
    const std::pair<int, float> cases[] = {{0, 1.0f}, {96, 1.0f}, {144, 1.5f}, {192, 2.0f}, {120, 1.25f}};
    for (const auto& [dpi, scale] : cases)
    {
        // The monitor stays the same between the rounds, so its display has to take up the new DPI
        // on each GetDisplays call.
        fake->dpi = dpi;
        auto d = GetDisplays().at(0);
        EXPECT_EQ(d->scale, scale) << dpi;
        EXPECT_EQ(d->GetScale(), scale) << dpi;
        EXPECT_EQ(d->dpi, dpi ? dpi : 96);
    }
    // A display without a monitor is at 96 DPI.
    Display none;
    EXPECT_EQ(none.GetScale(), 1.0f);
    EXPECT_EQ(none.dpi, 96);
}

TEST_F(FakeDisplays, WorkAreaAndPointerAreRelativeToTheDisplay)
{
    // The display starts at x 1920 to tell the two coordinate systems apart: the work area stays
    // in desktop coordinates, while the pointer is relative, 2000 - 1920 = 80.
    auto m = FakeMonitors::Monitor(1, 1920, 0, 1280, 1024, true);
    m.worky = 30;
    m.workheight = 994;
    fake->monitors = {m};
    fake->haspointer = true;
    fake->pointerx = 2000;
    fake->pointery = 50;
    auto d = GetDisplays().at(0);
    EXPECT_EQ(d->ClientArea(), iVec4(1920, 30, 1280, 994));
    EXPECT_EQ(d->GetMousePosition(), iVec2(80, 50));
    fake->haspointer = false;
    // Without a pointer the result is zero, not the display's negated origin.
    EXPECT_EQ(d->GetMousePosition(), iVec2(0, 0));
}

TEST_F(FakeDisplays, AnEmptyListMeansNoDisplay)
{
    fake->monitors.clear();
    EXPECT_TRUE(GetDisplays().empty());
    EXPECT_FALSE(GetDisplayAtPoint(0, 0));
}

TEST(XftDpi, IsReadFromTheResourceText)
{
    // A result of 0 means no usable value. The last valid line wins, a bad later line leaves the
    // earlier value, fractions round to the nearest whole, and trailing letters, signs or huge
    // numbers spoil a value.
    const std::pair<const char*, int> cases[] = {
        {"Xft.dpi:\t144\n", 144},
        {"Xft.antialias:\t1\nXft.dpi:\t120\nXft.hinting:\t1\n", 120},
        {"Xft.dpi: 96.6", 97},
        {"  Xft.dpi :  192  \r\n", 192},
        {"Xft.dpi:\t144\nXft.dpi:\t192\n", 192},
        {"Xft.dpi:\t144\nXft.dpi:\tlarge\n", 144},
        {"", 0},
        {"Xft.dpi", 0},
        {"Xft.dpi:", 0},
        {"Xft.dpi: abc", 0},
        {"Xft.dpi: 12abc", 0},
        {"Xft.dpi: -96", 0},
        {"Xft.dpi: 0", 0},
        {"Xft.dpi: 1e9", 0},
        {"Xft.dpi: nan", 0},
        {"Xft.dpiX: 144", 0},
        {"*dpi: 144", 0},
        {"Xft.dpi: 144", 144},
    };
    for (const auto& [text, dpi] : cases) EXPECT_EQ(Platform::ParseXftDpi(text), dpi) << text;
    // The literal is split so that the zero escape doesn't swallow the 4 as another octal digit.
    // The explicit length carries the zero byte into the view, and it must spoil the number rather
    // than end it at 14.
    EXPECT_EQ(Platform::ParseXftDpi(std::string_view("Xft.dpi: 14\0" "4", 14)), 0);
}

TEST(ModeRefreshRate, IsTheDotClockOverBothTotals)
{
    // 2200 * 1125 is 2475000, and 148500000 / 2475000 is 60. The first flag doubles the rate and
    // the second halves it.
    EXPECT_DOUBLE_EQ(Platform::ModeRefreshRate(148500000, 2200, 1125, false, false), 60.0);
    EXPECT_DOUBLE_EQ(Platform::ModeRefreshRate(74250000, 2200, 1125, true, false), 60.0);
    EXPECT_DOUBLE_EQ(Platform::ModeRefreshRate(148500000, 2200, 1125, false, true), 30.0);
    EXPECT_EQ(Platform::ModeRefreshRate(0, 0, 0, false, false), 0.0);
    // A zero total gives 0 instead of a division by zero.
    EXPECT_EQ(Platform::ModeRefreshRate(148500000, 2200, 0, false, false), 0.0);
}

TEST_F(BareWindowTest, XvfbHasOneMonitorAt60Hz)
{
    auto list = GetDisplays();
    ASSERT_EQ(list.size(), 1u);
    auto d = list[0];
    EXPECT_EQ(d->size, iVec2(1280, 1024));
    EXPECT_EQ(d->position, iVec2(0, 0));
    EXPECT_EQ(d->refreshrate, 60.0f);
    EXPECT_EQ(d->graphicsmodes, (std::vector<iVec3>{{1280, 1024, 60}}));
    EXPECT_EQ(d->scale, 1.0f);
    EXPECT_EQ(d->ClientArea(), iVec4(0, 0, 1280, 1024));
    EXPECT_EQ(GetDisplays()[0], d);
    EXPECT_EQ(GetDisplayAtPoint(1279, 1023), d);
    EXPECT_FALSE(GetDisplayAtPoint(1280, 0));
}

TEST_F(WindowTest, TheWorkAreaLeavesOutWhatTheWindowManagerReserves)
{
    // A dock at the top reserves 40 pixels; openbox takes them out of its work area.
    auto dock = CreateWindow("Dock", 0, 0, 1280, 40, Primary(), 0);
    ASSERT_TRUE(dock);
    // The strut's fields are left, right, top and bottom, so the third one reserves the top edge.
    Shell("xprop -id " + Id(dock) + " -f _NET_WM_STRUT 32c -set _NET_WM_STRUT '0, 0, 40, 0'");
    // The window manager publishes its new work area in its own time, so the test polls for it.
    // The height left is 1024 - 40 = 984.
    ASSERT_TRUE(WaitUntil([] { return Shell("xprop -root _NET_WORKAREA").find(", 40, ") != std::string::npos; }, 3000));
    EXPECT_EQ(Primary()->ClientArea(), iVec4(0, 40, 1280, 984));
}
