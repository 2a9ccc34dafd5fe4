// What other clients put on the server is read with care: a property of the wrong type,
// format or length is ignored.
#include "WindowTestSupport.h"

using namespace Korvelund;
using namespace KorvelundTest;

// The same state is expected after each command: no frame, scale 1, the full work area and no
// window manager, as if the property had not been written.
TEST_F(BareWindowTest, MalformedPropertiesFromOtherClientsAreIgnored)
{
    auto w = CreateWindow("Target", 100, 100, 300, 200, Primary(), WINDOW_DEFAULT | WINDOW_RESIZABLE);
    ASSERT_TRUE(w);
    const std::string window = "xprop -id " + Id(w) + " ";
    // The entries vary type, format, item count and range. Two extents are given where four
    // belong, and 4294967196 is -100 when read as a signed 32-bit number.
    const std::vector<std::string> commands = {
        window + "-f _NET_FRAME_EXTENTS 32c -set _NET_FRAME_EXTENTS 1,2",
        window + "-f _NET_FRAME_EXTENTS 8s -set _NET_FRAME_EXTENTS hello",
        window + "-f _NET_FRAME_EXTENTS 32c -set _NET_FRAME_EXTENTS 4294967295,4294967295,4294967295,4294967295",
        window + "-f _NET_FRAME_EXTENTS 32i -set _NET_FRAME_EXTENTS 1,1,20,1",
        window + "-f _NET_WM_STATE 32c -set _NET_WM_STATE 1,2,3",
        window + "-f _NET_WM_STATE 8s -set _NET_WM_STATE maximized",
        window + "-f WM_STATE 8s -set WM_STATE iconic",
        window + "-f WM_STATE 32c -set WM_STATE 3",
        "xprop -root -f RESOURCE_MANAGER 32c -set RESOURCE_MANAGER 144,144",
        "xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER 'Xft.dpi: lots'",
        "xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA 0,0,100",
        "xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA 0,0,4294967196,4294967196",
        "xprop -root -f _NET_WORKAREA 8s -set _NET_WORKAREA area",
        "xprop -root -f _NET_CURRENT_DESKTOP 32c -set _NET_CURRENT_DESKTOP 99999",
        "xprop -root -f _NET_SUPPORTING_WM_CHECK 32c -set _NET_SUPPORTING_WM_CHECK 12345",
        "xprop -root -f _NET_SUPPORTED 8s -set _NET_SUPPORTED none",
    };
    // The values stay in place from one round to the next, so later rounds also run with what
    // earlier commands left on the window and the root.
    for (const auto& command : commands)
    {
        SCOPED_TRACE(command);
        Shell(command);
        PumpFor(100);
        const WindowInfo info = GetWindowInfo(w->GetHandle());
        EXPECT_EQ(w->GetPosition(true), iVec2(info.x, info.y));
        EXPECT_EQ(w->GetSize(), iVec2(info.width, info.height));
        EXPECT_FALSE(w->Maximized());
        EXPECT_FALSE(w->Minimized());
        auto d = Primary();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->scale, 1.0f);
        EXPECT_EQ(d->ClientArea(), iVec4(0, 0, 1280, 1024));
        EXPECT_FALSE(Platform::WindowManagerRunning());
        // These calls run while the bad value is still set, and the final SetShape gives the next
        // round the same starting rectangle.
        w->Maximize();
        w->Restore();
        w->SetShape(100, 100, 300, 200);
    }
    // The root window belongs to the whole session, so values left there would reach the tests
    // that run later.
    for (const char* p : {"RESOURCE_MANAGER", "_NET_WORKAREA", "_NET_CURRENT_DESKTOP", "_NET_SUPPORTING_WM_CHECK",
                          "_NET_SUPPORTED"})
        Shell(std::string("xprop -root -remove ") + p);
    PumpFor(100);
}

TEST_F(BareWindowTest, AnEnormousResourceTextIsReadInFull)
{
    // Over a megabyte of resources before the DPI line.
    Shell("(seq 20000 | sed 's/.*/App.resource&: some value here that is long enough/'; echo 'Xft.dpi: 192') | xrdb -nocpp -load");
    // The DPI line is the last one, so a read that stops early misses it and the scale stays 1.
    // Read in full, 192 / 96 gives 2.
    EXPECT_EQ(Primary()->scale, 2.0f);
    Shell("xrdb -remove");
    EXPECT_EQ(Primary()->scale, 1.0f);
}
