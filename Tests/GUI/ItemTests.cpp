// The item list of list-like widgets.
#include "ErrorSupport.h"
#include "GUI/ComboBox.h"
#include "GUI/ListBox.h"
#include "GUI/Tabber.h"
#include "GuiSupport.h"

using namespace Korvelund;
using namespace KorvelundTest;
using Korvelund::Testing::ErrorOf;

namespace
{
    // Checks the item list that list-like widgets share: adding, selecting, removing, filtering,
    // sorting and clearing. SetUp gives each test a fresh probe widget w under the interface's
    // background, Add fills it, and Texts turns an item vector into plain strings that can be
    // compared in one expectation. Selection has two sources that the tests play against each
    // other, the selected index and the state stored in an item. Tests about repainting call Paint
    // first, so the window's pending rectangle starts out empty.
    class Items : public GuiTest
    {
    protected:
        std::shared_ptr<ProbeWidget> w;
        void SetUp() override
        {
            // The base set-up has to run first, because the probe is parented to ui->background.
            GuiTest::SetUp();
            w = Probe(ui->background, 0, 0, 50, 50);
        }
        void Add(std::initializer_list<const char*> texts)
        {
            for (const char* t : texts) w->AddItem(WString(t));
        }
        std::vector<std::string> Texts(const std::vector<WidgetItem>& list)
        {
            std::vector<std::string> out;
            for (const auto& item : list) out.push_back(item.text.ToUtf8String());
            return out;
        }
    };
}

TEST_F(Items, AddingReturnsTheIndexAndSelectsOnRequest)
{
    EXPECT_EQ(w->AddItem(WString("a"), false), 0);
    EXPECT_EQ(w->GetSelectedItem(), -1);
    EXPECT_EQ(w->AddItem(WString("b"), true), 1);
    EXPECT_EQ(w->GetSelectedItem(), 1);
    EXPECT_EQ(w->CountItems(), 2);
}

TEST_F(Items, RemovingKeepsTheSelectionInRange)
{
    Add({"a", "b", "c"});
    w->SelectItem(2);
    w->RemoveItem(2);
    // Index 2 went with its item, so the selection drops to the new last index, 1.
    EXPECT_EQ(w->GetSelectedItem(), 1);
    w->SelectItem(0);
    w->RemoveItem(0);
    // Here the index stays 0 and now names "b", the item that moved up.
    EXPECT_EQ(w->GetSelectedItem(), 0);
    EXPECT_EQ(w->GetItemText(0), WString("b"));
    w->RemoveItem(0);
    EXPECT_EQ(w->GetSelectedItem(), -1);
}

TEST_F(Items, TheSelectionFollowsItsItemWhenAnEarlierOneGoes)
{
    // Every kind with items: a list box, a combo box (and its list), a tabber, the base.
    const std::shared_ptr<Widget> kinds[] = {CreateListBox(0, 60, 100, 100, ui->background, 0),
                                             CreateComboBox(0, 0, 100, 20, ui->background, 0),
                                             CreateTabber(110, 0, 200, 100, ui->background, 0), w};
    for (const auto& k : kinds)
    {
        ASSERT_TRUE(k);
        for (const char* t : {"a", "b", "c", "d"}) k->AddItem(WString(t));
        k->SelectItem(2);
        k->RemoveItem(0);
        // "c" was at 2; with "a" gone it sits at 1, and the index has to move with it.
        EXPECT_EQ(k->GetSelectedItem(), 1);
        EXPECT_EQ(k->GetItemText(k->GetSelectedItem()), WString("c"));
        // One after it leaves it alone.
        k->RemoveItem(2);
        EXPECT_EQ(k->GetItemText(k->GetSelectedItem()), WString("c"));
        k->RemoveItem(0);
        EXPECT_EQ(k->GetSelectedItem(), 0);
        EXPECT_EQ(k->GetItemText(0), WString("c"));
    }
}

TEST_F(Items, BadIndexesRaiseAndChangeNothing)
{
    Add({"a", "b", "c"});
    EXPECT_EQ(ErrorOf([&] { w->SelectItem(5); }), "Index out of range.");
    // -1 is the one negative index SelectItem accepts, as the end of this test shows; GetItemText
    // refuses even that.
    EXPECT_EQ(ErrorOf([&] { w->SelectItem(-2); }), "Index out of range.");
    EXPECT_EQ(ErrorOf([&] { w->RemoveItem(3); }), "Index out of range.");
    EXPECT_EQ(ErrorOf([&] { w->GetItemText(-1); }), "Index out of range.");
    EXPECT_EQ(ErrorOf([&] { w->SetItemState(3, WIDGETSTATE_SELECTED); }), "Index out of range.");
    EXPECT_EQ(ErrorOf([&] { w->SetItemExtra(3, nullptr); }), "Index out of range.");
    EXPECT_EQ(w->CountItems(), 3);
    EXPECT_EQ(w->GetSelectedItem(), -1);
    w->SelectItem(1);
    w->SelectItem(-1);
    EXPECT_EQ(w->GetSelectedItem(), -1);
}

TEST_F(Items, TheSelectionFallsBackToTheFirstSelectedState)
{
    Add({"a", "b", "c"});
    w->SetItemState(1, WIDGETSTATE_SELECTED);
    w->SelectItem(-1);
    // SelectItem(-1) drops the index but not the state of item 1, so the getter still finds that
    // item.
    EXPECT_EQ(w->GetSelectedItem(), 1);
    w->SelectItem(0);
    w->SetItemState(0, WIDGETSTATE_UNSELECTED);
    // Selecting item 0 left the state of item 1 set, so unselecting 0 brings the answer back to 1.
    EXPECT_EQ(w->GetSelectedItem(), 1);
    w->SetItemState(2, WIDGETSTATE_UNSELECTED);
    EXPECT_EQ(w->GetSelectedItem(), 1);
}

TEST_F(Items, FilterKeepsTheItemsContainingTheText)
{
    Add({"Banana", "Apple", "Mango"});
    w->Filter(WString("an"));
    EXPECT_EQ(Texts(w->GetFilteredItems()), (std::vector<std::string>{"Banana", "Mango"}));
    Paint();
    w->Filter(WString("an"));
    // Setting the same filter text again changes nothing, so nothing is queued for painting.
    EXPECT_EQ(window->GetPending(), iVec4(0, 0, 0, 0));
    // An empty filter text lets every item through, in the original order.
    w->Filter(WString());
    EXPECT_EQ(Texts(w->GetFilteredItems()), (std::vector<std::string>{"Banana", "Apple", "Mango"}));
    // Removing an item applies the filter again.
    w->Filter(WString("an"));
    w->RemoveItem(0);
    EXPECT_EQ(Texts(w->GetFilteredItems()), (std::vector<std::string>{"Mango"}));
    EXPECT_EQ(w->GetFilterText(), WString("an"));
}

TEST_F(Items, SortingIsByCodeUnitsAndClearsTheSelectionIndex)
{
    Add({"b", "A", "a"});
    w->SetItemState(0, WIDGETSTATE_SELECTED);
    w->SortItems();
    // The code units are 65 for "A", 97 for "a" and 98 for "b", so capitals come before small
    // letters.
    EXPECT_EQ(Texts(w->items), (std::vector<std::string>{"A", "a", "b"}));
    // The state moved with its item.
    EXPECT_EQ(w->GetSelectedItem(), 2);
}

TEST_F(Items, FindItemHonoursTheCaseFlag)
{
    Add({"x", "OK"});
    EXPECT_EQ(w->FindItem(WString("ok"), false), 1);
    EXPECT_EQ(w->FindItem(WString("ok"), true), -1);
    EXPECT_EQ(w->FindItem(WString("OK"), true), 1);
}

TEST_F(Items, ClearingAnEmptyListDoesNotRepaint)
{
    Paint();
    w->ClearItems();
    // There was nothing to remove, so no repaint is requested.
    EXPECT_EQ(window->GetPending(), iVec4(0, 0, 0, 0));
    Add({"a"});
    w->SelectItem(0);
    Paint();
    w->ClearItems();
    EXPECT_NE(window->GetPending(), iVec4(0, 0, 0, 0));
    EXPECT_EQ(w->GetSelectedItem(), -1);
}

TEST_F(Items, ExtraObjectsAndIconsAreStored)
{
    Add({"a"});
    auto extra = std::make_shared<Object>();
    w->SetItemExtra(0, extra);
    EXPECT_EQ(w->GetItemExtra(0), extra);
    w->SetItemIcon(0, ui->GetIcon(2), 0.5f);
    EXPECT_EQ(w->items[0].icon, ui->GetIcon(2));
    EXPECT_EQ(w->items[0].iconscale, 0.5f);
}
