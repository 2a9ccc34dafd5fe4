// List boxes: rows, scrollbar, single and multiple selection, keys, the engine's list.
#include "GUI/ListBox.h"
#include "GUI/Slider.h"
#include "GuiSupport.h"
#include "WidgetEvents.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    // Drives list boxes through direct mouse and key calls, and once through the interface's event
    // path, then checks selection, scroll offset, queued events and paint blocks. Make builds a
    // filled list and empties the event queue, so a test sees only what it causes itself.
    // Selection reads the select and deselect events queued since the last read, in order. Pixel
    // positions are worked out from the row height that Rh asks the list for, so the expectations
    // hold for whatever height the font gives.
    class ListBoxes : public GuiTest
    {
    protected:
        std::shared_ptr<ListBox> Make(int rows, int height, int style = LISTBOX_DEFAULT)
        {
            // The tests need ListBox's own methods, such as GetAnchor and GetScroll, hence the
            // cast.
            auto list = std::dynamic_pointer_cast<ListBox>(CreateListBox(10, 10, 150, height, ui->background, style));
            for (int i = 0; i < rows; ++i) list->AddItem(WString("row " + std::to_string(i)));
            // Drops whatever creating and filling the list has queued.
            TakeQueued();
            return list;
        }
        std::vector<IdData> Selection(const std::shared_ptr<Widget>& w)
        {
            return Queued(w, {EVENT_WIDGETSELECT, EVENT_WIDGETDESELECT});
        }
        int Rh(const std::shared_ptr<ListBox>& list) { return list->GetItemHeight(); }
    };
}

TEST_F(ListBoxes, TheScrollbarShowsOnlyWhenTheRowsDoNotFit)
{
    auto probe = Make(0, 100);
    const int rh = Rh(probe);
    auto list = Make(3, rh * 3);
    // Three rows in exactly three row heights still fit, so the bar stays hidden.
    EXPECT_TRUE(list->GetScrollbar()->GetHidden(false));
    EXPECT_EQ(list->GetScroll(), 0);
    list->AddItem(WString("one more"));
    EXPECT_FALSE(list->GetScrollbar()->GetHidden(false));
    // The range holds the visible rows, 3, and then the total, 4.
    EXPECT_EQ(list->GetScrollbar()->GetRange().x, 3.0);
    EXPECT_EQ(list->GetScrollbar()->GetRange().y, 4.0);
}

TEST_F(ListBoxes, AsManyRowsAsRoundToTheHeightGiveEqualRangeEnds)
{
    const int rh = Rh(Make(0, 100));
    // Five rows do not fit in five rows less two pixels, yet round to five visible.
    auto list = Make(5, rh * 5 - 2);
    auto bar = list->GetScrollbar();
    ASSERT_FALSE(bar->GetHidden(false));
    // Both ends are 5, so the bar shows but has no way to travel; the wheel and the selection
    // below must leave its value at 0.
    EXPECT_EQ(bar->GetRange().x, bar->GetRange().y);
    EXPECT_EQ(bar->GetValue(), 0.0);
    Paint();
    list->SelectItem(4);
    list->MouseWheel(1, 5, 5);
    EXPECT_EQ(bar->GetValue(), 0.0);
    Paint();
}

TEST_F(ListBoxes, AClickDeselectsTheOldRowBeforeSelectingTheNew)
{
    auto list = Make(3, 100);
    const int rh = Rh(list);
    list->MouseDown(1, 5, rh + 2);
    // With nothing selected before, the deselect event still comes and carries -1.
    EXPECT_EQ(Selection(list), (std::vector<IdData>{{EVENT_WIDGETDESELECT, -1}, {EVENT_WIDGETSELECT, 1}}));
    list->MouseDown(1, 5, 2 * rh + 2);
    EXPECT_EQ(Selection(list), (std::vector<IdData>{{EVENT_WIDGETDESELECT, 1}, {EVENT_WIDGETSELECT, 2}}));
    list->MouseDown(1, 5, 2 * rh + 2);
    // Clicking the row that is already selected reports nothing.
    EXPECT_TRUE(Selection(list).empty());
    // Below the rows: nothing, and the anchor is gone.
    list->MouseDown(1, 5, 99);
    EXPECT_TRUE(Selection(list).empty());
    EXPECT_EQ(list->GetAnchor(), -1);
}

TEST_F(ListBoxes, AClickThroughTheInterfaceSelectsAndFocuses)
{
    auto list = Make(3, 100);
    const int rh = Rh(list);
    // The list starts at 10, 10 in the window, so this point is 5 pixels in and 2 pixels into row
    // 1.
    ui->ProcessEvent(EVENT_MOUSEMOVE, window, 0, 15, 10 + rh + 2, 0, 0);
    ui->ProcessEvent(EVENT_MOUSEDOWN, window, 1, 15, 10 + rh + 2, 0, 0);
    ui->ProcessEvent(EVENT_MOUSEUP, window, 1, 15, 10 + rh + 2, 0, 0);
    EXPECT_EQ(list->GetSelectedItem(), 1);
    EXPECT_EQ(ui->GetFocus(), list);
    EXPECT_EQ(Selection(list), (std::vector<IdData>{{EVENT_WIDGETDESELECT, -1}, {EVENT_WIDGETSELECT, 1}}));
    // Key 40 is the down arrow; it reaches the list because the click gave it the focus.
    ui->ProcessEvent(EVENT_KEYDOWN, window, 40, 0, 0, 0, 0);
    EXPECT_EQ(list->GetSelectedItem(), 2);
    // Unlike a click, the arrow key reports only the newly selected row, with no deselect event.
    EXPECT_EQ(Selection(list), (std::vector<IdData>{{EVENT_WIDGETSELECT, 2}}));
}

TEST_F(ListBoxes, AShiftRangeEmitsOneEventPerChange)
{
    auto list = Make(6, 200, LISTBOX_MULTISELECT);
    const int rh = Rh(list);
    // A y position two pixels below the top of row r.
    auto row = [&](int r) { return r * rh + 2; };
    list->MouseDown(1, 5, row(4));
    EXPECT_EQ(Selection(list), (std::vector<IdData>{{EVENT_WIDGETSELECT, 4}}));
    // Key 16 is Shift. The list reads it from the window's key table, so setting the entry is
    // enough to hold it down.
    window->keydown[16] = true;
    list->MouseDown(1, 5, row(1));
    // The range runs from the anchor 4 to row 1. Row 4 was selected already, so only 1, 2 and 3
    // are reported.
    EXPECT_EQ(Selection(list),
              (std::vector<IdData>{{EVENT_WIDGETSELECT, 1}, {EVENT_WIDGETSELECT, 2}, {EVENT_WIDGETSELECT, 3}}));
    // The anchor stays: a range to 5 drops 1..3 and adds 5.
    list->MouseDown(1, 5, row(5));
    EXPECT_EQ(Selection(list), (std::vector<IdData>{{EVENT_WIDGETDESELECT, 1},
                                                    {EVENT_WIDGETDESELECT, 2},
                                                    {EVENT_WIDGETDESELECT, 3},
                                                    {EVENT_WIDGETSELECT, 5}}));
    window->keydown[16] = false;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(list->GetItemState(i), i >= 4 ? WIDGETSTATE_SELECTED : WIDGETSTATE_UNSELECTED);
    // Control toggles one row off.
    window->keydown[17] = true;
    list->MouseDown(1, 5, row(5));
    window->keydown[17] = false;
    // Key 17 is Control. Only row 5 changes, and row 4 keeps its state.
    EXPECT_EQ(Selection(list), (std::vector<IdData>{{EVENT_WIDGETDESELECT, 5}}));
    EXPECT_EQ(list->GetItemState(4), WIDGETSTATE_SELECTED);
    EXPECT_EQ(list->GetItemState(5), WIDGETSTATE_UNSELECTED);
}

TEST_F(ListBoxes, ArrowsStopAtTheEndsButStillReportTheKey)
{
    auto list = Make(3, 100);
    list->SelectItem(2);
    TakeQueued();
    list->KeyDown(40);
    // Row 2 is the last, so there is no selection event, but the key itself is still reported.
    EXPECT_EQ(Queued(list, {EVENT_WIDGETSELECT, EVENT_KEYDOWN}), (std::vector<IdData>{{EVENT_KEYDOWN, 40}}));
    list->SelectItem(0);
    TakeQueued();
    list->KeyDown(38);
    EXPECT_EQ(Queued(list, {EVENT_WIDGETSELECT, EVENT_KEYDOWN}), (std::vector<IdData>{{EVENT_KEYDOWN, 38}}));
}

TEST_F(ListBoxes, SelectingOutsideTheViewScrollsToTheRow)
{
    auto list = Make(20, 100);
    const int rh = Rh(list);
    list->SelectItem(10);
    // Row 10 ends at 11 * rh. The view moves just far enough to show that end at the bottom of its
    // 100 pixels, plus one.
    EXPECT_EQ(list->GetScroll(), 11 * rh - 100 + 1);
    list->SelectItem(1);
    // Row 1 now lies above the view, so its top, 1 * rh, becomes the scroll offset.
    EXPECT_EQ(list->GetScroll(), rh);
    list->SelectItem(0);
    EXPECT_EQ(list->GetScroll(), 0);
}

TEST_F(ListBoxes, TheScrollbarMovesTheRows)
{
    auto list = Make(20, 100);
    const int rh = Rh(list);
    auto bar = list->GetScrollbar();
    bar->MouseMove(8, 99);
    bar->MouseDown(1, 8, 99);
    bar->MouseUp(1, 8, 99);
    // The bar's value counts rows, so the list scrolls by whole rows.
    EXPECT_EQ(list->GetScroll(), rh * int(bar->GetValue()));
    EXPECT_GT(list->GetScroll(), 0);
    // The scrollbar's own events are consumed by the list.
    EXPECT_TRUE(Queued(bar, {EVENT_WIDGETACTION}).empty());
}

TEST_F(ListBoxes, AnOwnedListIgnoresKeysAndFollowsThePointer)
{
    auto list = Make(5, 200);
    auto owner = Probe(ui->background, 0, 0, 10, 10);
    list->SetOwner(owner);
    EXPECT_FALSE(list->KeyDown(40));
    EXPECT_EQ(list->GetSelectedItem(), -1);
    list->MouseMove(5, 2 * Rh(list) + 5);
    EXPECT_EQ(list->GetSelectedItem(), 2);
    // The selection follows the pointer silently, with no event for it or for the refused key.
    EXPECT_TRUE(Queued(list, {EVENT_WIDGETSELECT, EVENT_KEYDOWN}).empty());
}

TEST_F(ListBoxes, AFilteredListShowsAndPicksOnlyTheMatchingItems)
{
    auto list = Make(0, 100);
    for (const char* t : {"Banana", "Apple", "Mango"}) list->AddItem(WString(t));
    list->Filter(WString("an"));
    list->MouseDown(1, 5, Rh(list) + 2);
    // The second row shown is "Mango", yet the selection and its event use its index in the full
    // list, 2.
    EXPECT_EQ(list->GetSelectedItem(), 2);
    EXPECT_EQ(Selection(list), (std::vector<IdData>{{EVENT_WIDGETSELECT, 2}}));
    Paint();
    int texts = 0;
    for (const auto& b : list->blocks)
        if (b.istext) ++texts;
    EXPECT_EQ(texts, 2);
}

TEST_F(ListBoxes, ARepaintBuildsBlocksForTheVisibleRowsOnly)
{
    auto list = Make(1000, 100);
    Paint();
    const std::size_t few = list->blocks.size();
    // A thousand rows, but the block count depends on the height of the view.
    EXPECT_LT(few, 20u);
    list->SelectItem(500);
    Paint();
    bool found = false;
    for (const auto& b : list->blocks)
        if (b.istext && b.text == WString("row 500")) found = true;
    EXPECT_TRUE(found);
    EXPECT_LT(list->blocks.size(), 20u);
}

TEST_F(ListBoxes, TheEnginesListDropsExpiredListBoxes)
{
    // Each list loses its parent, and the temporary pointer dies with the statement, so nothing
    // owns it any more.
    for (int i = 0; i < 3; ++i) Make(0, 50)->SetParent(nullptr);
    // This pointer must stay alive until the count is taken.
    auto kept = Make(0, 50);
    EXPECT_EQ(CountListBoxes(), 1u);
}

TEST_F(ListBoxes, DoubleClickAndEnterAreActions)
{
    auto list = Make(3, 100);
    list->DoubleClick(1, 5, Rh(list) + 2);
    // The double click reported row 1 without selecting it, so there is no item for the default
    // action yet.
    EXPECT_FALSE(list->DefaultAction());
    list->SelectItem(2);
    EXPECT_TRUE(list->DefaultAction());
    EXPECT_EQ(Queued(list, {EVENT_WIDGETACTION}), (std::vector<IdData>{{EVENT_WIDGETACTION, 1}, {EVENT_WIDGETACTION, 2}}));
}
