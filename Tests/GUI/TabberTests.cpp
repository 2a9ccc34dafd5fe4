// Tabbers: padding, tab geometry in both looks, clicks and keys.
#include "GUI/Tabber.h"
#include "GuiSupport.h"
#include "WidgetEvents.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    // Checks where a tabber puts its tabs and page, and which events clicks and keys cause, in the
    // default look and in style 1. The fixture paints each new tabber and then empties the queue,
    // so tab rectangles and blocks can be read at once and later events belong to the test. After
    // a change of selection a test has to paint again before it reads the blocks.
    class Tabbers : public GuiTest
    {
    protected:
        std::shared_ptr<Tabber> Make(int count, int style = TABBER_DEFAULT)
        {
            auto t = CreateTabber(0, 0, 300, 150, ui->background, style);
            for (int i = 0; i < count; ++i) t->AddItem(WString("Tab " + std::to_string(i)));
            Paint();
            TakeQueued();
            return t;
        }
        std::vector<IdData> Events(const std::shared_ptr<Tabber>& t)
        {
            return Queued(t, {EVENT_WIDGETSELECT, EVENT_WIDGETMENU, EVENT_KEYDOWN, EVENT_MOUSEDOWN});
        }
    };
}

TEST_F(Tabbers, PaddingLeavesRoomForTheStrip)
{
    // The third number is the top: a 32 pixel strip plus a 1 pixel border. Style 1 has no border.
    // Scale 2 doubles the strip but not the border, giving 64 + 1 = 65.
    EXPECT_EQ(Make(0)->GetPadding(), iVec4(1, 1, 33, 1));
    EXPECT_EQ(Make(0, 1)->GetPadding(), iVec4(0, 0, 32, 0));
    ui->SetScale(2.0f);
    EXPECT_EQ(Make(0)->GetPadding(), iVec4(1, 1, 65, 1));
    auto t = Make(0);
    auto kid = Probe(t, 0, 0, 10, 10);
    EXPECT_EQ(kid->GetPosition(true).y, 65);
}

TEST_F(Tabbers, NeighbouringTabsShareAPixelAndTheSelectedOneStandsOut)
{
    auto t = Make(3);
    const auto& r = t->GetTabRects();
    ASSERT_EQ(r.size(), 3u);
    // A tab is its text plus 28 pixels wide, so a text of 30 would give 58 and put the next tab at
    // 57, overlapping by one pixel.
    const int w0 = int(28 + ui->GetTextWidth(nullptr, 1.0f, WString("Tab 0"), false));
    EXPECT_EQ(r[0], iVec4(0, 0, w0, 32));
    EXPECT_EQ(r[1].x, w0 - 1);
    // The outline of tab i is block 5 + 4i: the selected one is 2 pixels taller and wider,
    // raised by 2 and moved one pixel left.
    const WidgetBlock plain = t->blocks[5 + 4];
    t->SelectItem(1);
    Paint();
    const WidgetBlock& chosen = t->blocks[5 + 4];
    EXPECT_EQ(chosen.size, plain.size + iVec2(2, 2));
    EXPECT_EQ(chosen.position, plain.position - iVec2(1, 2));
    EXPECT_EQ(chosen.position, iVec2(w0 - 2, 0));
}

TEST_F(Tabbers, ClicksSelectAndAskForMenus)
{
    auto t = Make(3);
    const auto r = t->GetTabRects();
    t->MouseDown(1, r[1].x + 3, 10);
    // A second click on the tab already selected still queues a select event.
    t->MouseDown(1, r[1].x + 3, 10);
    t->MouseDown(2, 120, 10);
    // Tab widths follow the font, so the tab under x 120 is worked out from the rectangles. The
    // right button reports that tab without selecting it, as the last check shows.
    const int menu = 120 >= r[2].x ? 2 : 120 >= r[1].x ? 1 : 0;
    EXPECT_EQ(Events(t), (std::vector<IdData>{{EVENT_WIDGETSELECT, 1}, {EVENT_WIDGETSELECT, 1}, {EVENT_WIDGETMENU, menu}}));
    // The strict edges, and the page below the strip.
    t->MouseDown(1, 0, 10);
    t->MouseDown(1, 5, 0);
    t->MouseDown(1, 5, 40);
    EXPECT_TRUE(Events(t).empty());
    EXPECT_EQ(t->GetSelectedItem(), 1);
}

TEST_F(Tabbers, KeysStopAtTheEnds)
{
    auto t = Make(3);
    t->SelectItem(2);
    t->KeyDown(39);
    // At either end only the key event is queued. When a key does move the selection, the select
    // event comes before the key event. Selecting from code queues neither.
    EXPECT_EQ(Events(t), (std::vector<IdData>{{EVENT_KEYDOWN, 39}}));
    t->KeyDown(37);
    EXPECT_EQ(Events(t), (std::vector<IdData>{{EVENT_WIDGETSELECT, 1}, {EVENT_KEYDOWN, 37}}));
    t->SelectItem(0);
    t->KeyDown(38);
    EXPECT_EQ(Events(t), (std::vector<IdData>{{EVENT_KEYDOWN, 38}}));
    auto empty = Make(0);
    empty->KeyDown(9);
    EXPECT_EQ(empty->GetSelectedItem(), -1);
    EXPECT_EQ(Events(empty), (std::vector<IdData>{{EVENT_KEYDOWN, 9}}));
}

TEST_F(Tabbers, TheFlatLookMarksTheSelectedTabWithABar)
{
    auto t = Make(2, 1);
    t->SelectItem(1);
    Paint();
    const auto& r = t->GetTabRects();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].x, r[0].z);
    EXPECT_FALSE(t->blocks[2].hidden);
    // The bar is 4 pixels high and starts at 28, so it ends on the strip's lower edge at 32.
    EXPECT_EQ(t->blocks[2].position, iVec2(r[1].x, 28));
    EXPECT_EQ(t->blocks[2].size, iVec2(r[1].z, 4));
}
