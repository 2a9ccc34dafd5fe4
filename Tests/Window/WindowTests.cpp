// Windows under Xvfb with openbox, checked against what xwininfo, xprop and wmctrl see.
#include <cstdlib>
#include <thread>

#include "Platform/Pump.h"
#include "WindowTestSupport.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    bool IsClose(const Event& e) { return e.id == EVENT_WINDOWCLOSE; }

    // A window the window manager was asked to close; the request waits unread at the connection.
    std::shared_ptr<Window> AskedToClose(const char* title, const std::shared_ptr<Display>& display)
    {
        // The caller must check for null, since a window that could not be made is returned as it
        // is.
        auto w = CreateWindow(title, 0, 0, 300, 200, display, WINDOW_DEFAULT);
        if (!w) return w;
        PumpFor(100);
        Shell("wmctrl -i -c " + std::to_string(w->GetHandle()));
        // Sleeping instead of pumping is the point: the window manager gets time to send the
        // request, but nothing here reads it. With PumpFor the request would already be handled on
        // return.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return w;
    }
}

TEST_F(WindowTest, ADefaultWindowHasItsClientSizeAndIsCentredOnItsDisplay)
{
    auto display = Primary();
    ASSERT_TRUE(display);
    auto w = CreateWindow("Centred", 0, 0, 960, 600, display, WINDOW_DEFAULT);
    ASSERT_TRUE(w);
    const WindowInfo info = GetWindowInfo(w->GetHandle());
    EXPECT_EQ(info.mapstate, "IsViewable");
    EXPECT_EQ(info.width, 960);
    EXPECT_EQ(info.height, 600);
    const std::vector<int> f = FrameExtents(w->GetHandle());
    ASSERT_GT(f[2], 0) << "openbox gives the window a title bar";
    // The extents come as left, right, top, bottom, and info describes the client area, so taking
    // off the left and top extents gives the outer corner. Centring applies to the outer
    // rectangle, not to the client area.
    const int left = info.x - f[0], top = info.y - f[2];
    const int width = 960 + f[0] + f[1], height = 600 + f[2] + f[3];
    EXPECT_LE(std::abs(left - (1280 - left - width)), 1) << left;
    // The margins on both sides may differ by one pixel, because an odd remainder cannot be split.
    // With extents of 20 above and 5 below, the height is 625; a top of 199 leaves 200 below.
    EXPECT_LE(std::abs(top - (1024 - top - height)), 1) << top;
    // The engine's view agrees.
    EXPECT_EQ(w->ClientSize(), iVec2(960, 600));
    // ClientSize leaves the frame out, while GetSize and GetPosition include it.
    EXPECT_EQ(w->GetSize(), iVec2(width, height));
    EXPECT_EQ(w->GetPosition(true), iVec2(left, top));
}

namespace
{
    // A window made at (100, 80) with the outer size 400 x 300: its client area lies inside the
    // frame extents f (left, right, top, bottom), and the engine reports the outer rectangle.
    void ExpectOuterRectangle(Window& w, const std::vector<int>& f)
    {
        // The server's figures are checked first, then the engine's. With extents of 1, 1, 20 and
        // 5, the client area would be 398 by 275 at (101, 100), inside the outer 400 by 300 at
        // (100, 80).
        const WindowInfo info = GetWindowInfo(w.GetHandle());
        EXPECT_EQ(info.width, 400 - f[0] - f[1]);
        EXPECT_EQ(info.height, 300 - f[2] - f[3]);
        EXPECT_EQ(info.x - f[0], 100);
        EXPECT_EQ(info.y - f[2], 80);
        EXPECT_EQ(w.GetSize(), iVec2(400, 300));
        EXPECT_EQ(w.GetPosition(), iVec2(100, 80));
    }
}

TEST_F(WindowTest, LaterWindowsOfAStyleTakeItsFrameAndShowAsTheFirstDid)
{
    // The first window of the style waits for the frame; the later ones take it, hidden or shown.
    for (int style : {int(WINDOW_TITLEBAR), int(WINDOW_TITLEBAR | WINDOW_HIDDEN), int(WINDOW_TITLEBAR | WINDOW_HIDDEN)})
    {
        SCOPED_TRACE(style);
        auto w = CreateWindow("Later", 100, 80, 400, 300, Primary(), style);
        ASSERT_TRUE(w);
        // The outer size has to be right before the window is shown, also for the hidden ones,
        // which get no chance here to learn their frame from being mapped first.
        EXPECT_EQ(w->GetSize(), iVec2(400, 300));
        w->SetHidden(false);
        PumpFor(100);
        const std::vector<int> f = FrameExtents(w->GetHandle());
        ASSERT_GT(f[2], 0) << "openbox gives the window a title bar";
        ExpectOuterRectangle(*w, f);
    }
}

TEST_F(WindowTest, WithoutClientCoordinatesTheSizeGivenIsTheOuterSize)
{
    struct Case
    {
        int style;
        bool framed;
    };
    // The last case has no title bar. Its extents are all zero, so the outer size and the client
    // size are the same and the shared check still holds.
    const Case cases[] = {{WINDOW_TITLEBAR, true}, {WINDOW_TITLEBAR | WINDOW_RESIZABLE, true}, {0, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.style);
        auto w = CreateWindow("Outer", 100, 80, 400, 300, Primary(), c.style);
        ASSERT_TRUE(w);
        const std::vector<int> f = FrameExtents(w->GetHandle());
        EXPECT_EQ(f[2] > 0, c.framed);
        ExpectOuterRectangle(*w, f);
    }
}

TEST_F(WindowTest, AHiddenStyleWindowStaysUnmappedUntilShown)
{
    auto w = CreateWindow("Hidden", 50, 50, 300, 200, Primary(), WINDOW_TITLEBAR | WINDOW_HIDDEN);
    ASSERT_TRUE(w);
    // Gives a window that was mapped by mistake time to show up as such, so that the check below
    // is not passed merely by being early.
    PumpFor(200);
    EXPECT_EQ(GetWindowInfo(w->GetHandle()).mapstate, "IsUnMapped");
    EXPECT_TRUE(w->GetHidden());
    w->SetHidden(false);
    // There is no pumping between SetHidden and this check, so showing a window has to return only
    // once the server reports it viewable. Hiding is checked after a short pump instead.
    EXPECT_EQ(GetWindowInfo(w->GetHandle()).mapstate, "IsViewable");
    EXPECT_FALSE(w->GetHidden());
    w->SetHidden(true);
    PumpFor(100);
    EXPECT_EQ(GetWindowInfo(w->GetHandle()).mapstate, "IsUnMapped");
}

TEST_F(WindowTest, AChildWindowTransformsToItsParentAndBack)
{
    auto parent = CreateWindow("Parent", 100, 100, 400, 300, Primary(), 0);
    ASSERT_TRUE(parent);
    // The sums below rely on a parent without a frame: its client area then starts at exactly
    // (100, 100), so a child at (10, 20) lies at (110, 120).
    ASSERT_EQ(FrameExtents(parent->GetHandle()), (std::vector<int>{0, 0, 0, 0}));
    auto child = CreateWindow("Child", 10, 20, 80, 60, parent, WINDOW_CHILD);
    ASSERT_TRUE(child);
    const WindowInfo info = GetWindowInfo(child->GetHandle());
    EXPECT_EQ(info.x, 110);
    EXPECT_EQ(info.y, 120);
    // A null window stands for the desktop. A point goes from the space of the second argument to
    // that of the third, so (110, 120) less the parent's origin is (10, 20).
    EXPECT_EQ(TransformPoint(iVec2(110, 120), nullptr, parent), iVec2(10, 20));
    EXPECT_EQ(TransformPoint(iVec2(10, 20), parent, nullptr), iVec2(110, 120));
    EXPECT_EQ(TransformPoint(0, 0, child, nullptr), iVec2(110, 120));
    // Child to parent adds only the child's offset: (5, 6) + (10, 20) is (15, 26).
    EXPECT_EQ(TransformPoint(5, 6, child, parent), iVec2(15, 26));
    EXPECT_EQ(TransformPoint(7, 8, nullptr, nullptr), iVec2(7, 8));
    EXPECT_EQ(child->GetPosition(false), iVec2(10, 20));
    EXPECT_EQ(child->GetPosition(true), iVec2(110, 120));
    EXPECT_EQ(child->GetParent(), parent);
    ASSERT_EQ(parent->kids.size(), 1u);
    EXPECT_EQ(parent->kids[0], child);
}

TEST_F(WindowTest, SetShapeWithTheCurrentValuesEmitsNothing)
{
    auto w = CreateWindow("Shape", 0, 0, 300, 200, Primary(), WINDOW_TITLEBAR | WINDOW_RESIZABLE | WINDOW_CENTER);
    ASSERT_TRUE(w);
    // Uses up the events that creating the window causes. Without it they would be counted against
    // the SetShape call below, which must cause none.
    PumpFor(300);
    const iVec2 p = w->GetPosition(), s = w->GetSize();
    w->SetShape(p, s);
    EXPECT_TRUE(Of(PumpFor(300), w).empty());

    // A new shape is one the window takes, with a size and a paint event.
    w->SetShape(40, 50, 500, 400);
    const auto events = Of(PumpFor(300), w);
    // The size event must come exactly once, though the engine and the window manager both take
    // part in the change. Paint events may come in several pieces, so only a minimum is asked for.
    EXPECT_EQ(Count(events, EVENT_WINDOWSIZE), 1);
    EXPECT_GE(Count(events, EVENT_WINDOWPAINT), 1);
    const std::vector<int> f = FrameExtents(w->GetHandle());
    const WindowInfo info = GetWindowInfo(w->GetHandle());
    EXPECT_EQ(info.x - f[0], 40);
    EXPECT_EQ(info.y - f[2], 50);
    EXPECT_EQ(info.width + f[0] + f[1], 500);
    EXPECT_EQ(info.height + f[2] + f[3], 400);
    EXPECT_EQ(w->GetPosition(), iVec2(40, 50));
    EXPECT_EQ(w->GetSize(), iVec2(500, 400));
    for (const auto& e : events)
    {
        if (e.id == EVENT_WINDOWSIZE)
        {
            // The event carries the client size, which is smaller than the 500 by 400 passed to
            // SetShape when there is a frame.
            EXPECT_EQ(e.size, w->ClientSize());
        }
    }
}

TEST_F(WindowTest, ACloseRequestQueuesWindowCloseAndTheWindowStays)
{
    auto w = CreateWindow("Closable", 0, 0, 300, 200, Primary(), WINDOW_DEFAULT);
    ASSERT_TRUE(w);
    PumpFor(100);
    Shell("wmctrl -i -c " + Id(w));
    // The pump stops at the event it waits for, which is therefore the last in the list.
    const auto events = PumpUntil(IsClose, 5000);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().id, EVENT_WINDOWCLOSE);
    EXPECT_EQ(events.back().source, w);
    PumpFor(200);
    EXPECT_EQ(GetWindowInfo(w->GetHandle()).mapstate, "IsViewable");
    // Closed reports a request once and clears it by doing so: the first call gives true, the
    // second false. A caller that needs the answer twice has to keep it.
    EXPECT_TRUE(w->Closed());
    EXPECT_FALSE(w->Closed());
}

TEST_F(WindowTest, FlushEventsDropsAPendingCloseRequestButTheWindowRemembersIt)
{
    auto w = AskedToClose("Flushed", Primary());
    ASSERT_TRUE(w);
    // The request is still unread at this point. Flushing has to read and handle it, dropping the
    // event but keeping the mark on the window that Closed reads.
    FlushEvents();
    EXPECT_EQ(Count(PumpFor(200), EVENT_WINDOWCLOSE), 0);
    EXPECT_TRUE(w->Closed());
}

TEST_F(WindowTest, MergingXftDpiGivesScaleAndOneDpiEventPerWindow)
{
    auto display = Primary();
    auto a = CreateWindow("DpiA", 0, 0, 300, 200, display, WINDOW_DEFAULT);
    auto b = CreateWindow("DpiB", 10, 10, 300, 200, display, WINDOW_TITLEBAR);
    ASSERT_TRUE(a && b);
    PumpFor(100);
    EXPECT_EQ(display->GetScale(), 1.0f);
    Shell("echo 'Xft.dpi: 144' | xrdb -merge");
    auto events = PumpFor(500);
    // Merging the same value again changes nothing.
    Shell("echo 'Xft.dpi: 144' | xrdb -merge");
    auto more = PumpFor(300);
    events.insert(events.end(), more.begin(), more.end());
    // The count covers the events of both merges, so an event for the repeated value would make it
    // 2.
    for (const auto& w : {a, b})
    {
        const auto mine = Of(events, w);
        ASSERT_EQ(Count(mine, EVENT_WINDOWDPICHANGED), 1);
        for (const auto& e : mine)
            if (e.id == EVENT_WINDOWDPICHANGED)
            {
                // The data is the scale in percent: 144 / 96 is 1.5, sent as 150. Size and
                // position describe the outer rectangle on the desktop, unlike the client size in
                // a size event.
                EXPECT_EQ(e.data, 150);
                EXPECT_EQ(e.size, w->GetSize());
                EXPECT_EQ(e.position, w->GetPosition(true));
            }
    }
    // This is the display object fetched before the merge, so a change of scale has to reach
    // objects that are already held, not only those from a new GetDisplays call.
    EXPECT_EQ(display->scale, 1.5f);
    EXPECT_EQ(display->dpi, 144);
    EXPECT_EQ(Primary()->GetScale(), 1.5f);

    // With the resource gone the scale falls back to 1, and that counts as another change with an
    // event of its own.
    Shell("xrdb -remove");
    const auto back = Of(PumpFor(500), a);
    EXPECT_EQ(Count(back, EVENT_WINDOWDPICHANGED), 1);
    EXPECT_EQ(display->GetScale(), 1.0f);
}

TEST_F(WindowTest, AResizeByAnotherClientGivesOneSizeEvent)
{
    auto w = CreateWindow("Resized", 0, 0, 300, 200, Primary(), WINDOW_DEFAULT | WINDOW_RESIZABLE);
    ASSERT_TRUE(w);
    PumpFor(200);
    Shell("xdotool windowsize " + Id(w) + " 420 310");
    // xdotool sets the client area, so 420 by 310 is what both the event and ClientSize must show,
    // without the frame.
    const auto events = Of(PumpFor(500), w);
    ASSERT_EQ(Count(events, EVENT_WINDOWSIZE), 1);
    for (const auto& e : events)
    {
        if (e.id == EVENT_WINDOWSIZE)
        {
            EXPECT_EQ(e.size, iVec2(420, 310));
        }
    }
    EXPECT_EQ(w->ClientSize(), iVec2(420, 310));
}

TEST_F(WindowTest, MaximizeAndRestoreNeedTheResizableStyle)
{
    auto fixed = CreateWindow("Fixed", 0, 0, 300, 200, Primary(), WINDOW_DEFAULT);
    auto free = CreateWindow("Free", 0, 0, 300, 200, Primary(), WINDOW_DEFAULT | WINDOW_RESIZABLE);
    ASSERT_TRUE(fixed && free);
    fixed->Maximize();
    EXPECT_FALSE(fixed->Maximized());
    free->Maximize();
    // Maximized is true at once, before the window manager has answered; the real size follows
    // later and has to be waited for. The same question after the wait checks that the answer did
    // not undo the state.
    EXPECT_TRUE(free->Maximized());
    ASSERT_TRUE(WaitUntil([&] { return free->ClientSize().x > 1000; }, 10000));
    EXPECT_NE(Shell("xprop -id " + Id(free) + " _NET_WM_STATE").find("_NET_WM_STATE_MAXIMIZED_HORZ"), std::string::npos);
    EXPECT_TRUE(free->Maximized());
    free->Restore();
    EXPECT_FALSE(free->Maximized());
    // Restore must bring back the size from before Maximize, here the client size the window was
    // made with.
    ASSERT_TRUE(WaitUntil([&] { return free->ClientSize() == iVec2(300, 200); }, 10000));
    // Restore on a normal window does nothing.
    fixed->Restore();
    EXPECT_FALSE(fixed->Maximized());
    free->Minimize();
    EXPECT_TRUE(free->Minimized());
    EXPECT_TRUE(WaitUntil([&] { return GetWindowInfo(free->GetHandle()).mapstate == "IsUnMapped"; }, 10000));
    // Restore serves both states: above it undid Maximize, here it maps the minimized window
    // again.
    free->Restore();
    EXPECT_FALSE(free->Minimized());
    EXPECT_TRUE(WaitUntil([&] { return GetWindowInfo(free->GetHandle()).mapstate == "IsViewable"; }, 10000));
}

TEST_F(WindowTest, TheNewestWindowIsActiveUntilAnotherIsActivated)
{
    auto a = CreateWindow("First", 0, 0, 300, 200, Primary(), WINDOW_DEFAULT);
    ASSERT_TRUE(a);
    // Focus is given by the window manager some time after the window appears. Making the second
    // window before the first is active could let the two changes arrive in the other order.
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == a; }, 10000));
    auto b = CreateWindow("Second", 40, 40, 300, 200, Primary(), WINDOW_DEFAULT);
    ASSERT_TRUE(b);
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == b; }, 10000));
    FlushEvents();
    a->Activate();
    // Every event pumped while waiting is kept (WaitUntil drops the ones it pumps itself, which
    // would lose the focus events when the window manager is slow to answer).
    std::vector<Event> events;
    bool active = false;
    // The assignment inside the condition is intended: active keeps the last answer after the loop
    // ends. 150 rounds of 20 ms give the window manager about 3 seconds.
    for (int i = 0; i < 150 && !(active = ActiveWindow() == a); ++i)
    {
        auto more = PumpFor(20);
        events.insert(events.end(), more.begin(), more.end());
    }
    ASSERT_TRUE(active);
    auto more = PumpFor(200);
    events.insert(events.end(), more.begin(), more.end());
    EXPECT_GE(Count(Of(events, b), EVENT_WINDOWDESELECT), 1);
    // Becoming active must be reported exactly once, even though several focus events can come
    // from the server during a change. For the window losing it, one or more is accepted.
    EXPECT_EQ(Count(Of(events, a), EVENT_WINDOWSELECT), 1);
    // Default windows are centred, so both windows cover this point. The answer must be the one
    // that was activated, not the newest.
    EXPECT_EQ(GetWindowAtPoint(a->GetPosition(true).x + 150, a->GetPosition(true).y + 100), a);
}

TEST_F(WindowTest, StylesBecomeTheHintsWindowManagersRead)
{
    auto owner = CreateWindow("Owner", 0, 0, 300, 200, Primary(), WINDOW_DEFAULT);
    ASSERT_TRUE(owner);
    struct Case
    {
        int style;
        bool owned;
        std::vector<std::string> expected;
    };
    // The expected texts are pieces of what xprop prints. Ownership changes the type for the same
    // style: WINDOW_TITLEBAR alone is a normal window, but with an owner it becomes a dialog that
    // names its owner, and style 0 with an owner becomes a pop-up menu.
    const Case cases[] = {
        {WINDOW_TITLEBAR, false, {"_NET_WM_WINDOW_TYPE_NORMAL", "program specified maximum size"}},
        {WINDOW_TITLEBAR | WINDOW_RESIZABLE, false, {"_NET_WM_WINDOW_TYPE_NORMAL", "WM_DELETE_WINDOW"}},
        {WINDOW_TITLEBAR | WINDOW_TOOL, false, {"_NET_WM_WINDOW_TYPE_UTILITY"}},
        {WINDOW_TITLEBAR | WINDOW_SPLASH, false, {"_NET_WM_STATE_ABOVE"}},
        {WINDOW_SPLASH, false, {"_NET_WM_WINDOW_TYPE_SPLASH", "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x24, 0x0"}},
        {WINDOW_TITLEBAR, true, {"_NET_WM_WINDOW_TYPE_DIALOG", "WM_TRANSIENT_FOR(WINDOW): window id # "}},
        {0, true, {"_NET_WM_WINDOW_TYPE_POPUP_MENU"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.style) + (c.owned ? " owned" : ""));
        auto w = c.owned ? CreateWindow("Styled", 10, 10, 200, 100, owner, c.style)
                         : CreateWindow("Styled", 10, 10, 200, 100, Primary(), c.style);
        ASSERT_TRUE(w);
        const std::string props = Shell("xprop -id " + Id(w));
        for (const auto& e : c.expected) EXPECT_NE(props.find(e), std::string::npos) << e << "\n" << props;
        // A window without WINDOW_RESIZABLE has to announce a maximum size, whatever its other
        // styles, because that is how a window manager learns not to offer resizing.
        if (!(c.style & WINDOW_RESIZABLE))
        {
            EXPECT_NE(props.find("program specified maximum size"), std::string::npos);
        }
    }
}

TEST_F(WindowTest, AnOwnedPopUpBypassesTheWindowManagerAndNeverTakesTheFocus)
{
    auto owner = CreateWindow("PopupOwner", 0, 0, 300, 200, Primary(), WINDOW_DEFAULT);
    ASSERT_TRUE(owner);
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == owner; }, 10000));
    auto popup = CreateWindow("Menu", 30, 40, 100, 80, owner, 0);
    ASSERT_TRUE(popup);
    // The place is the one asked for in desktop coordinates, although the owner is centred
    // elsewhere: an owned pop-up is not positioned relative to its owner, as a child window is.
    // With override redirect set, the window manager neither moves nor frames it.
    const WindowInfo info = GetWindowInfo(popup->GetHandle());
    EXPECT_TRUE(info.overrideredirect);
    EXPECT_EQ(info.mapstate, "IsViewable");
    EXPECT_EQ(info.x, 30);
    EXPECT_EQ(info.y, 40);
    // Even an explicit Activate must leave the owner active, so that opening a menu does not make
    // its owner look inactive.
    popup->Activate();
    PumpFor(200);
    EXPECT_EQ(ActiveWindow(), owner);
}

TEST_F(WindowTest, TheDarkTitleBarIsTheGtkThemeVariant)
{
    auto w = CreateWindow("Dark", 0, 0, 300, 200, Primary(), WINDOW_DEFAULT);
    ASSERT_TRUE(w);
    w->SetDarkTitleBar(true);
    EXPECT_NE(Shell("xprop -id " + Id(w) + " _GTK_THEME_VARIANT").find("_GTK_THEME_VARIANT(UTF8_STRING) = \"dark\""),
              std::string::npos);
    w->SetDarkTitleBar(false);
    // Switching back removes the property altogether instead of writing another value, so xprop
    // reports it as not found.
    EXPECT_NE(Shell("xprop -id " + Id(w) + " _GTK_THEME_VARIANT").find("not found"), std::string::npos);
}

TEST_F(WindowTest, TitlesReachTheWindowManagerAsUtf8)
{
    auto w = CreateWindow(WString("Fenêtre"), 0, 0, 300, 200, Primary(), WINDOW_DEFAULT);
    ASSERT_TRUE(w);
    // The name has a letter outside ASCII, which shows whether the bytes are sent as UTF-8. The
    // older WM_NAME is checked below with plain text, where its type is STRING.
    EXPECT_NE(Shell("xprop -id " + Id(w) + " _NET_WM_NAME").find("\"Fenêtre\""), std::string::npos);
    w->SetText(WString("Plain"));
    EXPECT_NE(Shell("xprop -id " + Id(w) + " WM_NAME").find("WM_NAME(STRING) = \"Plain\""), std::string::npos);
    EXPECT_EQ(w->GetText(), WString("Plain"));
}

TEST_F(WindowTest, AFullScreenWindowNeedsOneOfTheDisplaysModes)
{
    auto display = Primary();
    // The size matches no mode in the list, so no window is made and the result is null. Callers
    // have to check for that.
    EXPECT_FALSE(CreateWindow("Odd", 0, 0, 1234, 567, display, WINDOW_FULLSCREEN));
    ASSERT_FALSE(display->graphicsmodes.empty());
    const iVec3 mode = display->graphicsmodes.back();
    auto w = CreateWindow("Full", 0, 0, mode.x, mode.y, display, WINDOW_FULLSCREEN);
    ASSERT_TRUE(w);
    // The window manager resizes the window to the whole screen in its own time, so the size is
    // waited for. The client area must then start at (0, 0), with no frame around it.
    ASSERT_TRUE(WaitUntil([&] { return w->ClientSize() == iVec2(1280, 1024); }, 10000));
    EXPECT_NE(Shell("xprop -id " + Id(w) + " _NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN"), std::string::npos);
    const WindowInfo info = GetWindowInfo(w->GetHandle());
    EXPECT_EQ(info.x, 0);
    EXPECT_EQ(info.y, 0);
}

TEST_F(WindowTest, SetParentMovesAWindowBetweenParents)
{
    auto a = CreateWindow("ParentA", 100, 100, 300, 200, Primary(), 0);
    auto b = CreateWindow("ParentB", 500, 100, 300, 200, Primary(), 0);
    ASSERT_TRUE(a && b);
    auto child = CreateWindow("Moving", 10, 20, 50, 50, a, WINDOW_CHILD);
    ASSERT_TRUE(child);
    // A second entry in the parent's list would be the sign that an unchanged parent was added
    // again.
    child->SetParent(a); // the same parent: nothing
    EXPECT_EQ(a->kids.size(), 1u);
    child->SetParent(b);
    EXPECT_TRUE(a->kids.empty());
    ASSERT_EQ(b->kids.size(), 1u);
    // The child keeps its offset of (10, 20) within the new parent: (500, 100) + (10, 20) is (510,
    // 120).
    EXPECT_EQ(TransformPoint(0, 0, child, nullptr), iVec2(510, 120));
    // Never under itself or its own child.
    auto grandchild = CreateWindow("Inner", 1, 1, 10, 10, child, WINDOW_CHILD);
    ASSERT_TRUE(grandchild);
    // This would close a ring in which each window is an ancestor of the other. The call is
    // ignored and the child stays under b.
    child->SetParent(grandchild);
    EXPECT_EQ(child->GetParent(), b);
    // A null parent takes the child out of the old parent's list and leaves it with no parent at
    // all.
    child->SetParent(nullptr);
    EXPECT_TRUE(b->kids.empty());
    EXPECT_FALSE(child->GetParent());
}

TEST_F(WindowTest, TheEngineWindowIsHiddenAndMadeOnce)
{
    auto w = GetEngineWindow();
    ASSERT_TRUE(w);
    // The second call must return the same object, so the window is made on the first request and
    // shared afterwards.
    EXPECT_EQ(GetEngineWindow(), w);
    EXPECT_TRUE(w->GetHidden());
    EXPECT_EQ(GetWindowInfo(w->GetHandle()).mapstate, "IsUnMapped");
}

TEST_F(WindowTest, TheParentFormNeedsAParent)
{
    // The typed empty pointer picks the overload that takes a parent. A null parent there gives no
    // window, instead of falling back to a top-level one.
    EXPECT_FALSE(CreateWindow("Orphan", 0, 0, 10, 10, std::shared_ptr<Window>(), WINDOW_CHILD));
    // A child style without a parent gives a top-level window.
    auto w = CreateWindow("Alone", 0, 0, 100, 100, Primary(), WINDOW_CHILD | WINDOW_TITLEBAR);
    ASSERT_TRUE(w);
    EXPECT_EQ(GetWindowInfo(w->GetHandle()).mapstate, "IsViewable");
    // The title bar shows that the window manager handles this window like other top-level
    // windows, despite the child style.
    EXPECT_GT(FrameExtents(w->GetHandle())[2], 0);
}

TEST_F(BareWindowTest, WithoutAWindowManagerThereIsNoFrame)
{
    auto w = CreateWindow("Bare", 0, 0, 960, 600, Primary(), WINDOW_DEFAULT);
    ASSERT_TRUE(w);
    const WindowInfo info = GetWindowInfo(w->GetHandle());
    // With no frame the client area itself is centred: (1280 - 960) / 2 is 160 and (1024 - 600) /
    // 2 is 212. Outer and client size are equal from here on.
    EXPECT_EQ(info.x, 160);
    EXPECT_EQ(info.y, 212);
    EXPECT_EQ(w->GetSize(), iVec2(960, 600));
    w->SetShape(10, 20, 300, 200);
    EXPECT_EQ(GetWindowInfo(w->GetHandle()).x, 10);
    EXPECT_EQ(w->ClientSize(), iVec2(300, 200));
}

// The rectangle a shown window keeps without a window manager is the one asked for, until
// another client moves it or takes it into a window of its own.
TEST_F(BareWindowTest, AShownWindowsPlaceFollowsAnotherClientsMoveAndReparent)
{
    auto w = CreateWindow("Placed", 30, 40, 200, 100, Primary(), WINDOW_TITLEBAR);
    ASSERT_TRUE(w);
    EXPECT_EQ(GetWindowInfo(w->GetHandle()).mapstate, "IsViewable");
    EXPECT_EQ(w->GetPosition(true), iVec2(30, 40));

    const std::uint64_t frame = ReparentIntoForeignWindow(w->GetHandle(), 50, 60, 5, 7);
    ASSERT_NE(frame, 0u);
    PumpFor(200);
    // The window now lies at an offset inside a window of another client, so its desktop place is
    // the sum: 50 + 5 is 55 and 60 + 7 is 67. A remembered position of (30, 40) would be out of
    // date.
    EXPECT_EQ(w->GetPosition(true), iVec2(55, 67));
    DestroyForeignWindow(frame);

    auto moved = CreateWindow("Moved", 30, 40, 200, 100, Primary(), WINDOW_TITLEBAR);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->GetPosition(true), iVec2(30, 40));
    Shell("xdotool windowmove " + Id(moved) + " 100 120");
    // The position is asked for again until the notice of the move has been handled, since the
    // move was made by another client.
    EXPECT_TRUE(WaitUntil([&] { return moved->GetPosition(true) == iVec2(100, 120); }, 3000));
}

// Activating a shown window focuses it, also when it was known to be viewable without asking.
TEST_F(BareWindowTest, ActivatingAShownWindowTakesTheFocusWithoutAWindowManager)
{
    auto a = CreateWindow("First", 0, 0, 200, 100, Primary(), WINDOW_TITLEBAR);
    auto b = CreateWindow("Second", 300, 0, 200, 100, Primary(), WINDOW_TITLEBAR);
    ASSERT_TRUE(a && b);
    PumpFor(100);
    // The server is asked who has the focus, not the engine. The newest window has it first, so
    // the Activate that follows must really move it.
    EXPECT_EQ(Shell("xdotool getwindowfocus"), Id(b) + "\n");
    a->Activate();
    PumpFor(100);
    EXPECT_EQ(Shell("xdotool getwindowfocus"), Id(a) + "\n");
    // Hidden and shown again, it is focused again.
    a->SetHidden(true);
    b->Activate();
    a->SetHidden(false);
    // The focus has gone to b in the meantime, and a has been unmapped and mapped again. What the
    // engine knew about a being viewable has to follow those changes, or this call would not focus
    // it.
    a->Activate();
    PumpFor(100);
    EXPECT_EQ(Shell("xdotool getwindowfocus"), Id(a) + "\n");
}

// A window manager that died without cleaning up leaves the root naming its check window; reading
// that gone window's property fails, and the connection goes on.
TEST_F(BareWindowTest, ACheckWindowThatOutlivedItsWindowManagerIsNoWindowManager)
{
    SetStaleWindowManagerCheck(true);
    PumpFor(100);
    // The window is made while the stale entry is in place, because creating it is one of the
    // moments when the presence of a window manager matters.
    auto w = CreateWindow("Stale", 0, 0, 200, 100, Primary(), WINDOW_TITLEBAR);
    EXPECT_FALSE(Platform::WindowManagerRunning());
    // The entry is removed before the first assertion that can end the test, so a failure does not
    // leave it on the root for later tests.
    SetStaleWindowManagerCheck(false);
    ASSERT_TRUE(w);
    EXPECT_FALSE(GetDisplays().empty());
    auto later = CreateWindow("Later", 0, 0, 200, 100, Primary(), WINDOW_TITLEBAR | WINDOW_HIDDEN);
    ASSERT_TRUE(later);
    // A title bar style without a window manager adds no frame, also for a hidden window made
    // after the failed read.
    EXPECT_EQ(later->GetSize(), iVec2(200, 100));
}

TEST_F(WindowTest, ThePumpHandlesEventsTheConnectionReadWhileWaitingForAReply)
{
    auto w = AskedToClose("Reply", Primary());
    ASSERT_TRUE(w);
    // Waiting for a reply reads the close request off the socket.
    w->RefreshMetrics();
    const auto start = std::chrono::steady_clock::now();
    // The close request has already left the socket and sits in the connection's own queue. A wait
    // that looked only at the socket would find nothing there and sleep for the full 3000 ms, so
    // the return has to come in under one second.
    EXPECT_TRUE(Platform::PumpWait(3000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(Count(PumpFor(0), EVENT_WINDOWCLOSE), 1);
}

namespace
{
    // The listener is a plain function without captured state, so it records into this variable.
    // It outlives a test, and whoever uses it has to clear it first.
    std::vector<Event> moves;
    bool HearMove(const Event& e, std::shared_ptr<Object>)
    {
        moves.push_back(e);
        return true;
    }
}

TEST_F(WindowTest, AMoveReachesTheListenersButNotTheQueue)
{
    auto w = CreateWindow("Mover", 0, 0, 300, 200, Primary(), WINDOW_DEFAULT);
    ASSERT_TRUE(w);
    PumpFor(200);
    moves.clear();
    ListenEvent(EVENT_WINDOWMOVE, w, &HearMove);
    // The size is passed unchanged, so this is purely a move and no size event may follow.
    w->SetShape(60, 70, w->GetSize().x, w->GetSize().y);
    const auto queued = Of(PumpFor(300), w);
    // The pump returns what was queued, and a move must not be in it. The listener must have heard
    // it all the same, which the vector shows.
    EXPECT_EQ(Count(queued, EVENT_WINDOWMOVE), 0);
    EXPECT_EQ(Count(queued, EVENT_WINDOWSIZE), 0);
    ASSERT_FALSE(moves.empty());
    // The client area's new place on the desktop.
    EXPECT_EQ(moves.back().position, TransformPoint(0, 0, w, nullptr));
}

TEST_F(WindowTest, ANewWindowIsPaintedWhole)
{
    auto w = CreateWindow("Painted", 0, 0, 300, 200, Primary(), WINDOW_DEFAULT);
    ASSERT_TRUE(w);
    const auto events = Of(PumpFor(300), w);
    // The first paint may come in several parts, so it is enough that one event covers the whole
    // client area from (0, 0) to 300 by 200.
    bool whole = false;
    for (const auto& e : events)
        whole = whole || (e.id == EVENT_WINDOWPAINT && e.position == iVec2(0, 0) && e.size == iVec2(300, 200));
    EXPECT_TRUE(whole);
}

TEST_F(WindowTest, ActivatingAnotherWindowReleasesTheKeysHeldInTheFirst)
{
    auto a = CreateWindow("Holder", 0, 0, 300, 200, Primary(), WINDOW_DEFAULT);
    auto b = CreateWindow("Taker", 50, 50, 300, 200, Primary(), WINDOW_DEFAULT);
    ASSERT_TRUE(a && b);
    // The newest window takes the focus once the window manager has it; only then can a take
    // it back for good (a loaded machine mapped b after a had been activated).
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == b; }, 10000));
    a->Activate();
    ASSERT_TRUE(WaitUntil([&] { return ActiveWindow() == a; }, 10000));
    FlushEvents();
    // The held state is written directly into the window, with no real key or button pressed. The
    // releases seen below can therefore only come from the loss of focus.
    a->keydown[65] = a->keydown[16] = true;
    a->mousedown[1] = true;
    b->Activate();
    // The releases come with the focus change: wait for the last of them, however loaded the machine.
    auto pumped = PumpUntil([&](const Event& e) { return e.id == EVENT_MOUSEUP && e.source == a; }, 10000);
    auto rest = PumpFor(100);
    pumped.insert(pumped.end(), rest.begin(), rest.end());
    const auto events = Of(pumped, a);
    std::vector<int> ups;
    for (const auto& e : events)
        if (e.id == EVENT_KEYUP) ups.push_back(e.data);
    // The order in which the keys are released is not part of the contract, so the codes are
    // sorted before the comparison.
    std::sort(ups.begin(), ups.end());
    EXPECT_EQ(ups, (std::vector<int>{16, 65}));
    EXPECT_EQ(Count(events, EVENT_MOUSEUP), 1);
    // The state itself has to be cleared along with the events, or the window would still count
    // the key as held when it becomes active again.
    EXPECT_FALSE(a->keydown[65]);
    EXPECT_FALSE(a->mousedown[1]);
}

TEST_F(WindowTest, AWindowReleasedOnAnotherThreadGoesOnTheEventThread)
{
    auto w = CreateWindow("Elsewhere", 0, 0, 300, 200, Primary(), WINDOW_DEFAULT);
    ASSERT_TRUE(w);
    const auto handle = w->GetHandle();
    // The pointer is moved into the thread, so the last reference held here is dropped there. The
    // lambda is mutable because reset changes its captured copy. The handle was saved above, as w
    // is empty after the move.
    std::thread([w = std::move(w)]() mutable { w.reset(); }).join();
    // The server window still exists after the thread has ended: releasing it elsewhere only
    // leaves the work for the event thread, which does it during the next pump.
    EXPECT_TRUE(GetWindowInfo(handle).found);
    PumpFor(100);
    EXPECT_FALSE(GetWindowInfo(handle).found);
}
