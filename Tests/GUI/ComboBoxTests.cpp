// Combo boxes: keys, wheel, opening and closing, picking a row, the editable form; and under
// the tests' own Xvfb the pop-up window's place below or above the box.
#include "GUI/ComboBox.h"
#include "GUI/ListBox.h"
#include "GUI/Panel.h"
#include "GUI/TextField.h"
#include "GuiSupport.h"
#include "Platform/Display.h"
#include "WidgetEvents.h"
#include "Window/Display.h"
#include "Window/Window.h"
#include "Window/XSession.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    // Fills the box with "Choice 0" up to "Choice count-1", so a row's text tells its index. The
    // default place matters to the tests: a box at (20, 30) of 150 by 24 holds the point (25, 35),
    // and its lower edge is at y 54.
    std::shared_ptr<ComboBox> MakeBox(const std::shared_ptr<Widget>& parent, int count, int x = 20, int y = 30,
                                      int style = 0)
    {
        auto box = std::dynamic_pointer_cast<ComboBox>(CreateComboBox(x, y, 150, 24, parent, style));
        for (int i = 0; i < count; ++i) box->AddItem(WString("Choice " + std::to_string(i)));
        return box;
    }

    // Taking the events also removes them from the queue, so a second call in one test reports
    // just what came after the first. Events of other ids, or from other widgets, are left out of
    // the result.
    std::vector<IdData> BoxEvents(const std::shared_ptr<Widget>& box)
    {
        return Queued(box, {EVENT_WIDGETOPEN, EVENT_WIDGETCLOSE, EVENT_WIDGETSELECT});
    }

    class ComboBoxes : public GuiTest
    {
    protected:
        // The queue is emptied after the items are added, so that no event from building the box
        // can get into a test's expected list. Style 1 gives the form with a text field.
        std::shared_ptr<ComboBox> Make(int count, int style = 0)
        {
            auto box = MakeBox(ui->background, count, 20, 30, style);
            TakeQueued();
            return box;
        }
    };
}

TEST_F(ComboBoxes, ArrowKeysStepTheSelectionAndStopAtTheEnds)
{
    auto box = Make(3);
    // Up with nothing selected must leave -1 and queue nothing: the expected list below begins
    // with the first Down.
    box->KeyDown(38);
    EXPECT_EQ(box->GetSelectedItem(), -1);
    // Four Downs over three rows give 0, 1, 2 and then no step and no event. The Left that follows
    // steps back to 1, just as Up would, which makes four events from six key presses.
    box->KeyDown(40);
    box->KeyDown(40);
    box->KeyDown(40);
    box->KeyDown(40);
    box->KeyDown(37);
    EXPECT_EQ(BoxEvents(box), (std::vector<IdData>{{EVENT_WIDGETSELECT, 0},
                                                   {EVENT_WIDGETSELECT, 1},
                                                   {EVENT_WIDGETSELECT, 2},
                                                   {EVENT_WIDGETSELECT, 1}}));
    // The box's selection and the list's are separate values; the keys have to move both.
    EXPECT_EQ(box->GetList()->GetSelectedItem(), 1);
}

TEST_F(ComboBoxes, TheWheelMovesTheSelectionClamped)
{
    auto box = Make(4);
    box->SelectItem(1);
    // 1 + 5 is 6, past the last of four rows, so the selection ends at 3.
    box->MouseWheel(5, 0, 0);
    EXPECT_EQ(box->GetSelectedItem(), 3);
    box->MouseWheel(-1, 0, 0);
    EXPECT_EQ(box->GetSelectedItem(), 2);
    auto one = Make(1);
    // With a single row and nothing selected, the wheel does not pick row 0 but leaves -1.
    one->MouseWheel(1, 0, 0);
    EXPECT_EQ(one->GetSelectedItem(), -1);
}

TEST_F(ComboBoxes, ClicksOpenAndCloseWithTheirEventsFirst)
{
    auto box = Make(3);
    ASSERT_TRUE(box->GetList());
    // Without a display the list hangs on a hidden panel.
    ASSERT_TRUE(box->GetPopupPanel());
    EXPECT_TRUE(box->GetPopupPanel()->GetHidden(false));
    // This press goes through the interface, which finds the box by window coordinates. The direct
    // MouseDown calls further down count from the box's own corner instead, so (5, 5) there is the
    // same spot as (25, 35) here.
    ui->ProcessEvent(EVENT_MOUSEDOWN, window, 1, 25, 35, 0, 0);
    EXPECT_TRUE(box->GetOpen());
    EXPECT_FALSE(box->GetPopupPanel()->GetHidden(false));
    // The panel starts right under the box: 30 + 24 is 54, with the box's own x.
    EXPECT_EQ(box->GetPopupPanel()->GetPosition(true), iVec2(20, 54));
    ui->ProcessEvent(EVENT_MOUSEDOWN, window, 1, 25, 35, 0, 0);
    EXPECT_FALSE(box->GetOpen());
    EXPECT_TRUE(box->GetPopupPanel()->GetHidden(false));
    EXPECT_EQ(BoxEvents(box), (std::vector<IdData>{{EVENT_WIDGETOPEN, 0}, {EVENT_WIDGETCLOSE, 0}}));
    // Escape and hiding close it too.
    box->MouseDown(1, 5, 5);
    box->KeyDown(27);
    box->MouseDown(1, 5, 5);
    box->SetHidden(true);
    EXPECT_FALSE(box->GetOpen());
    // The first pair comes from Escape and the second from hiding the box. The events of the two
    // clicks are not here, because the check before took them.
    EXPECT_EQ(BoxEvents(box), (std::vector<IdData>{{EVENT_WIDGETOPEN, 0},
                                                   {EVENT_WIDGETCLOSE, 0},
                                                   {EVENT_WIDGETOPEN, 0},
                                                   {EVENT_WIDGETCLOSE, 0}}));
}

// The list can be moved while it is open without changing the box. Enter compares the two: if they
// agree it just closes, otherwise it commits the list's row and reports it before the close.
TEST_F(ComboBoxes, EnterWithTheSameSelectionOnlyCloses)
{
    auto box = Make(3);
    box->SelectItem(1);
    box->MouseDown(1, 5, 5);
    // Drops the open event, so that the check sees nothing but what Enter does.
    TakeQueued();
    box->KeyDown(13);
    EXPECT_EQ(BoxEvents(box), (std::vector<IdData>{{EVENT_WIDGETCLOSE, 0}}));
    box->MouseDown(1, 5, 5);
    // Moves the list alone, as browsing the open pop-up would; the box still has 1 until Enter
    // takes over 2.
    box->GetList()->SelectItem(2);
    TakeQueued();
    box->KeyDown(13);
    EXPECT_EQ(BoxEvents(box), (std::vector<IdData>{{EVENT_WIDGETSELECT, 2}, {EVENT_WIDGETCLOSE, 0}}));
}

TEST_F(ComboBoxes, AClickOnARowPicksItAndClosesWithoutACloseEvent)
{
    auto box = Make(3);
    box->MouseDown(1, 5, 5);
    TakeQueued();
    auto list = box->GetList();
    const int rh = list->GetItemHeight();
    // Rows 0 and 1 take up 2 * rh pixels, so a point 3 pixels further down falls in row 2.
    list->MouseDown(1, 5, 2 * rh + 3);
    EXPECT_FALSE(box->GetOpen());
    EXPECT_EQ(box->GetSelectedItem(), 2);
    // The box is closed by now, yet the select event is the only one: a program that waits for a
    // close event after every open would miss this way of closing.
    EXPECT_EQ(BoxEvents(box), (std::vector<IdData>{{EVENT_WIDGETSELECT, 2}}));
}

TEST_F(ComboBoxes, TheListKeepsItsItemsInStepButNotItsIcons)
{
    auto box = Make(2);
    auto list = box->GetList();
    EXPECT_EQ(list->CountItems(), 2);
    box->SetItemText(1, WString("Changed"));
    EXPECT_EQ(list->GetItemText(1), WString("Changed"));
    box->SetItemIcon(0, ui->GetIcon(2));
    // The icon was set on the box's item; the list's copy of the row must stay without one, unlike
    // the text above.
    EXPECT_FALSE(list->items[0].icon);
    box->RemoveItem(0);
    EXPECT_EQ(list->CountItems(), 1);
    box->ClearItems();
    EXPECT_EQ(list->CountItems(), 0);
}

TEST_F(ComboBoxes, TheEditableFormReportsTextChangesWithTheSelection)
{
    auto box = Make(2, 1);
    auto field = box->GetTextField();
    ASSERT_TRUE(field);
    box->SelectItem(1);
    EXPECT_EQ(field->GetText(), WString("Choice 1"));
    TakeQueued();
    // Gives the field the focus, as the character event below names no widget. The typed x then
    // replaces the whole of "Choice 1" instead of being added to it.
    field->Activate();
    ui->ProcessEvent(EVENT_KEYCHAR, window, 'x', 0, 0, 0, 0);
    auto events = TakeQueued();
    int fromfield = 0, frombox = 0;
    // The field is an inner part of the box, so its own change and action events must not reach
    // the program. The box reports the change once in its own name.
    for (const auto& e : events)
    {
        if (e.source == field && (int(e.id) == EVENT_TEXTCHANGE || e.id == EVENT_WIDGETACTION)) ++fromfield;
        if (e.source == box && int(e.id) == EVENT_TEXTCHANGE)
        {
            ++frombox;
            // Typing does not clear the selection: the event carries index 1 although the text no
            // longer matches that item.
            EXPECT_EQ(e.data, 1);
            EXPECT_EQ(e.text, WString("x"));
        }
    }
    EXPECT_EQ(frombox, 1);
    EXPECT_EQ(fromfield, 0);
    EXPECT_EQ(box->text, WString("x"));
}

TEST_F(ComboBoxes, ASchemeChangeRebuildsThePopup)
{
    auto box = Make(2);
    auto before = box->GetList();
    ui->SetColor(Vec4(0.5f, 0.0f, 0.0f, 1.0f), WIDGETCOLOR_BACKGROUND);
    // Holding the old list in before keeps it alive, so the new one cannot get the same address
    // and the comparison is a real one. The old list must also be detached, and the items filled
    // in again.
    EXPECT_NE(box->GetList(), before);
    EXPECT_FALSE(before->GetParent());
    EXPECT_EQ(box->GetList()->CountItems(), 2);
}

namespace
{
    // These tests need a real X display, since they ask the server where the pop-up is and whether
    // it is mapped. The server answers in its own time, so window states are polled with WaitUntil
    // instead of being read once.
    class ComboBoxWindows : public ::testing::Test
    {
    protected:
        std::shared_ptr<Window> window;
        std::shared_ptr<Interface> ui;
        // The listeners in Box capture nothing, so what they read and write is kept in statics.
        // These outlive a single test, which is why Box resets them and TearDown lets go of the
        // watched box.
        static std::shared_ptr<ComboBox>& Watched()
        {
            static std::shared_ptr<ComboBox> box;
            return box;
        }
        // -1 means that no open event was heard with a pop-up window present, 0 that the window
        // was already shown at that moment, 1 that it was still hidden.
        static int& HiddenAtOpen()
        {
            static int hidden = -1;
            return hidden;
        }
        // The open and close events of the watched box, as they were emitted.
        static std::vector<int>& Heard()
        {
            static std::vector<int> ids;
            return ids;
        }

        void SetUp() override
        {
            ASSERT_TRUE(XSession::Get().Start(false)) << XSession::Get().error;
            ASSERT_TRUE(Core::GameEngine::Get());
            ASSERT_TRUE(Platform::DisplayConnected());
            FlushEvents();
        }
        void TearDown() override
        {
            // The static would otherwise keep the box alive after its interface and window are
            // gone. The interface is then released before the window it was made on.
            Watched().reset();
            ui.reset();
            window.reset();
            FlushEvents();
        }
        void Open(int y)
        {
            window = CreateWindow(WString("Combo"), 100, y, 300, 200, nullptr, WINDOW_TITLEBAR);
            ASSERT_TRUE(window);
            ui = CreateInterface(window);
            ASSERT_TRUE(ui);
            ASSERT_TRUE(WaitUntil([&] { return GetWindowInfo(window->GetHandle()).mapstate == "IsViewable"; }, 10000));
        }
        std::shared_ptr<ComboBox> Box(int count)
        {
            auto box = MakeBox(ui->background, count);
            Watched() = box;
            HiddenAtOpen() = -1;
            Heard().clear();
            ListenEvent(EVENT_WIDGETOPEN, box, [](const Event&, std::shared_ptr<Object>) {
                // The state has to be read inside the emission; after the click the window is
                // shown and the order could no longer be told.
                if (auto b = Watched(); b && b->GetPopupWindow()) HiddenAtOpen() = b->GetPopupWindow()->GetHidden() ? 1 : 0;
                Heard().push_back(EVENT_WIDGETOPEN);
                return true;
            });
            ListenEvent(EVENT_WIDGETCLOSE, box, [](const Event&, std::shared_ptr<Object>) {
                Heard().push_back(EVENT_WIDGETCLOSE);
                return true;
            });
            return box;
        }
        void Click(const std::shared_ptr<ComboBox>& box)
        {
            const iVec2 p = box->GetPosition(true) + iVec2(5, 5);
            ui->ProcessEvent(EVENT_MOUSEDOWN, window, 1, p.x, p.y, 0, 0);
            ui->ProcessEvent(EVENT_MOUSEUP, window, 1, p.x, p.y, 0, 0);
        }
    };
}

TEST_F(ComboBoxWindows, ThePopupOpensBelowTheBoxAndClosesOnTheSecondClick)
{
    Open(100);
    auto box = Box(3);
    auto popup = box->GetPopupWindow();
    ASSERT_TRUE(popup);
    const int rh = box->GetList()->GetItemHeight();
    Click(box);
    EXPECT_EQ(HiddenAtOpen(), 1);
    ASSERT_TRUE(box->GetOpen());
    // The box is 24 high, so this is its lower left corner, turned from window into screen
    // coordinates.
    const iVec2 q = TransformPoint(box->GetPosition(true) + iVec2(0, 24), window, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return GetWindowInfo(popup->GetHandle()).mapstate == "IsViewable"; }, 10000));
    WindowInfo info;
    // The pop-up covers the last pixel row of the box, hence q.y - 1, and its height is three rows
    // plus 2. The reading is kept outside the lambda so that a failure prints the last one.
    EXPECT_TRUE(WaitUntil(
        [&] {
            info = GetWindowInfo(popup->GetHandle());
            return info.x == q.x && info.y == q.y - 1 && info.height == rh * 3 + 2;
        },
        10000))
        << info.x << "," << info.y << " " << info.width << "x" << info.height;
    EXPECT_EQ(info.width, 150);
    EXPECT_TRUE(info.overrideredirect);
    // The pop-up never takes the focus.
    EXPECT_NE(ActiveWindow(), popup);
    Click(box);
    EXPECT_FALSE(box->GetOpen());
    EXPECT_TRUE(WaitUntil([&] { return GetWindowInfo(popup->GetHandle()).mapstate != "IsViewable"; }, 10000));
    EXPECT_EQ(Heard(), (std::vector<int>{EVENT_WIDGETOPEN, EVENT_WIDGETCLOSE}));
}

TEST_F(ComboBoxWindows, NearTheBottomItOpensUpwardCutToWholeRows)
{
    auto displays = GetDisplays();
    ASSERT_FALSE(displays.empty());
    auto display = displays.front();
    const iVec4 area = display->ClientArea();
    // Leaves 120 pixels from the window's y to the bottom of the display's client area, where w is
    // the height: too little for sixty rows.
    Open(area.y + area.w - 120);
    auto box = Box(60);
    auto popup = box->GetPopupWindow();
    ASSERT_TRUE(popup);
    const int rh = box->GetList()->GetItemHeight();
    const iVec2 s = TransformPoint(box->GetPosition(true) + iVec2(0, 23), window, nullptr);
    ASSERT_GT(s.y + rh * 60 + 2, area.y + area.w) << "the list must not fit below";
    // s.y lies 23 below the top of the box, so s.y - 24 is one pixel above the box; the room runs
    // from there up to the top of the client area.
    const int room = s.y - 24 - area.y;
    // For example, a room of 500 has a remainder of 16 and gives 484, which is 22 steps of 22. The
    // smaller value wins, so a list that fits whole is not cut.
    const int height = std::min(rh * 60, room - room % 22);
    const iVec2 q = TransformPoint(box->GetPosition(true) + iVec2(0, 24), window, nullptr);
    Click(box);
    ASSERT_TRUE(box->GetOpen());
    WindowInfo info;
    // q.y - 24 is the top of the box. With that at 600 and a height of 484 the pop-up starts at
    // 117 and ends at 601, so it overlaps the box by one pixel, as it does when opening below.
    EXPECT_TRUE(WaitUntil(
        [&] {
            info = GetWindowInfo(popup->GetHandle());
            return info.mapstate == "IsViewable" && info.y == q.y - 24 - height + 1 && info.height == height;
        },
        10000))
        << info.y << " " << info.height << " expected " << q.y - 24 - height + 1 << " " << height;
    // The room above is less than the whole list: it is cut to whole steps of 22.
    EXPECT_LT(height, rh * 60);
    EXPECT_EQ(height % 22, 0);
    // Escape closes it.
    box->KeyDown(27);
    EXPECT_TRUE(WaitUntil([&] { return GetWindowInfo(popup->GetHandle()).mapstate != "IsViewable"; }, 10000));
}

// One box serves both passes. That works because BoxEvents empties the queue each time, so the
// second pass expects the same single pair.
TEST_F(ComboBoxes, FocusLossAndAMoveStartClose)
{
    auto box = Make(3);
    for (int id : {EVENT_WINDOWSIZEMOVEBEGIN, EVENT_WINDOWDESELECT})
    {
        SCOPED_TRACE(id);
        ui->ProcessEvent(EVENT_MOUSEDOWN, window, 1, 25, 35, 0, 0);
        ASSERT_TRUE(box->GetOpen());
        // The panel form's list takes the focus; the box has it back as a window's box keeps it.
        EXPECT_EQ(ui->GetFocus(), box->GetList());
        box->Activate();
        // Moving the focus from the list back to the box must not close it; otherwise the window
        // event below would have nothing left to prove.
        ASSERT_TRUE(box->GetOpen());
        ui->ProcessEvent(id, window, 0, 0, 0, 0, 0);
        EXPECT_FALSE(box->GetOpen());
        EXPECT_EQ(BoxEvents(box), (std::vector<IdData>{{EVENT_WIDGETOPEN, 0}, {EVENT_WIDGETCLOSE, 0}}));
    }
}

// Two Downs from row 1 would reach 3 in a plain box of five, and a wheel step of -2 from row 2
// would reach 0. With the item size set, both end at 2.
TEST_F(ComboBoxes, TheItemSizeLimitsTheKeysAndTheWheel)
{
    auto box = Make(5);
    box->SetItemSize(1, 2);
    box->SelectItem(1);
    box->KeyDown(40);
    box->KeyDown(40);
    EXPECT_EQ(box->GetSelectedItem(), 2);
    box->MouseWheel(-2, 0, 0);
    EXPECT_EQ(box->GetSelectedItem(), 2);
}
