// Text areas: lines, wrapping, scrollbars, auto-scroll and appending.
#include "GUI/Slider.h"
#include "GUI/TextArea.h"
#include "GuiSupport.h"
#include "WidgetEvents.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    // Checks how a text area splits text into lines, sizes its two scrollbars and places its text
    // blocks. A test sets or adds text, which leaves the area dirty, and then paints, after which
    // lines, bars and blocks can be read. Scrollbar 0 is the horizontal one and scrollbar 1 the
    // vertical one, counted in lines. The text blocks start at index 4, one for each line, so
    // block 4 + i holds line i.
    class TextAreas : public GuiTest
    {
    protected:
        std::shared_ptr<TextArea> Make(int style, int width, int height)
        {
            auto a = CreateTextArea(0, 0, width, height, ui->background, style);
            TakeQueued();
            return a;
        }
        // A height in which exactly n lines fit.
        int Fit(int n) { return n * Make(0, 10, 10)->GetLineHeight() + 2; }
        static WString Numbered(int n, const char* sep = "\n")
        {
            std::string t;
            for (int i = 0; i < n; ++i) t += (i ? sep : "") + std::string("line ") + std::to_string(i);
            return WString(t);
        }
        // Collects the text of the text blocks in block order and skips the others, so the result
        // can be compared with the expected lines whether or not they are in view.
        std::vector<std::string> Shown(const std::shared_ptr<TextArea>& a)
        {
            std::vector<std::string> out;
            for (const auto& b : a->blocks)
                if (b.istext) out.push_back(b.text.ToUtf8String());
            return out;
        }
    };
}

TEST_F(TextAreas, TenLinesWithFourVisibleGiveTheRangeAndAutoScrollToTheEnd)
{
    auto a = Make(TEXTAREA_AUTOSCROLL, 200, Fit(4));
    a->SetText(Numbered(10));
    Paint();
    auto bar = a->GetScrollbar(1);
    EXPECT_FALSE(bar->GetHidden(false));
    EXPECT_EQ(bar->GetRange().x, 4.0);
    EXPECT_EQ(bar->GetRange().y, 10.0);
    // With 4 of 10 lines visible the highest value is 10 - 4 = 6, where auto-scroll has to end.
    EXPECT_EQ(bar->GetValue(), 6.0);
    EXPECT_TRUE(a->GetScrollbar(0)->GetHidden(false));
    // The last line sits inside the area, the first above it.
    const int lh = a->GetLineHeight();
    // Line i sits at 2 + (i - 6) line heights: the last at 2 + 3 line heights, inside an area of 4
    // line heights + 2.
    EXPECT_EQ(a->blocks[4 + 9].position.y, 2 + 9 * lh - 6 * lh);
    EXPECT_LT(a->blocks[4].position.y + lh, 1);
}

TEST_F(TextAreas, ANewAreaHasSevenBlocksAndNoScrollbar)
{
    auto a = Make(0, 100, 50);
    EXPECT_EQ(a->blocks.size(), 7u);
    Paint();
    EXPECT_TRUE(a->GetScrollbar(0)->GetHidden(false));
    EXPECT_TRUE(a->GetScrollbar(1)->GetHidden(false));
    EXPECT_TRUE(Shown(a).empty());
}

TEST_F(TextAreas, CarriageReturnLineFeedsBecomeLineFeeds)
{
    auto a = Make(0, 200, 100);
    a->SetText(WString("a\r\nb"));
    EXPECT_EQ(a->text, WString("a\nb"));
    Paint();
    EXPECT_EQ(Shown(a), (std::vector<std::string>{"a", "b"}));
    a->SetText(WString("a\nb"));
    // The new text is compared after its line ends are converted, so setting the same text again
    // asks for no new layout.
    EXPECT_FALSE(a->GetDirty());
    // A pair split over two calls must still count as one break. Treating each half as a break
    // would put an empty line between "b" and "c".
    a->AddText(WString("\r"));
    a->AddText(WString("\nc"));
    Paint();
    EXPECT_EQ(Shown(a), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(TextAreas, AppendingGivesWhatSettingTheWholeTextGives)
{
    for (int style : {0, 1, 3})
    {
        SCOPED_TRACE(style);
        auto appended = Make(style, 120, Fit(5));
        auto whole = Make(style, 120, Fit(5));
        std::string all;
        for (int i = 0; i < 12; ++i)
        {
            // Every third piece starts a new line and the others continue the last one, so
            // appending is tried both with a fresh line and with a line whose wrapping may change.
            const std::string piece = (i % 3 == 0 ? "\n" : " ") + std::string("word") + std::to_string(i) + " and more";
            appended->AddText(WString(piece));
            all += piece;
            Paint();
            whole->SetText(WString(all));
            Paint();
            // A difference ends the test here, because the loop below uses one index for both
            // block lists.
            ASSERT_EQ(Shown(appended), Shown(whole));
            EXPECT_EQ(appended->GetContentSize(), whole->GetContentSize());
            EXPECT_EQ(appended->CountLines(), whole->CountLines());
            EXPECT_EQ(appended->GetScrollbar(1)->GetValue(), whole->GetScrollbar(1)->GetValue());
            // Positions are compared only for blocks at or below the top edge, since a paint need
            // not place lines that are scrolled out of view.
            for (std::size_t k = 0; k < appended->blocks.size(); ++k)
                if (appended->blocks[k].istext && appended->blocks[k].position.y >= 0)
                    EXPECT_EQ(appended->blocks[k].position, whole->blocks[k].position);
        }
    }
}

TEST_F(TextAreas, WordWrapFollowsTheWidth)
{
    auto a = Make(TEXTAREA_WORDWRAP, 400, 200);
    a->SetText(WString("one two three four five six seven eight nine ten"));
    Paint();
    const std::size_t wide = Shown(a).size();
    // A changed width needs new wrapping and marks the area dirty; the same shape given again must
    // not. Wrapped lines fit the width, so the horizontal bar stays hidden.
    a->SetShape(0, 0, 80, 200);
    EXPECT_TRUE(a->GetDirty());
    Paint();
    EXPECT_GT(Shown(a).size(), wide);
    EXPECT_TRUE(a->GetScrollbar(0)->GetHidden(false));
    a->SetShape(0, 0, 80, 200);
    EXPECT_FALSE(a->GetDirty());
}

TEST_F(TextAreas, TheRightButtonAsksForAMenuAndTheWheelNeedsAVerticalBar)
{
    auto a = Make(0, 60, 100);
    a->MouseDown(1, 5, 6);
    a->MouseDown(2, 5, 6);
    // The left press queues neither event, and the right press queues the menu request in place of
    // a mouse down event.
    EXPECT_EQ(Queued(a, {EVENT_WIDGETMENU, EVENT_MOUSEDOWN}), (std::vector<IdData>{{EVENT_WIDGETMENU, 0}}));
    a->SetText(WString("a line far too wide for an area this narrow"));
    Paint();
    ASSERT_FALSE(a->GetScrollbar(0)->GetHidden(false));
    ASSERT_TRUE(a->GetScrollbar(1)->GetHidden(false));
    a->MouseWheel(1, 5, 5);
    EXPECT_EQ(a->GetScrollbar(0)->GetValue(), 0.0);
}

TEST_F(TextAreas, APaintPlacesOnlyTheLinesInView)
{
    auto a = Make(TEXTAREA_AUTOSCROLL, 200, Fit(4));
    a->SetText(Numbered(1000));
    Paint();
    int inview = 0;
    for (const auto& b : a->blocks)
        if (b.istext && b.position.y + a->GetLineHeight() > 0 && b.position.y < a->size.y) ++inview;
    // The four last lines and the two-pixel top margin's share of the one before.
    EXPECT_EQ(inview, 5);
    a->GetScrollbar(1)->SetValue(0);
    Paint();
    EXPECT_EQ(a->blocks[4].text, WString("line 0"));
    EXPECT_EQ(a->blocks[4].position.y, 2);
    inview = 0;
    for (const auto& b : a->blocks)
        if (b.istext && b.position.y + a->GetLineHeight() > 0 && b.position.y < a->size.y) ++inview;
    EXPECT_EQ(inview, 4);
}
