// Labels, progress bars and panels: the blocks they draw from their state.
#include "GUI/Label.h"
#include "GUI/ProgressBar.h"
#include "GuiSupport.h"
#include "Math/MathFunctions.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    // Creates labels, progress bars and panels on the test interface, draws them and compares
    // their blocks, where the index of a block fixes its role. Labels and panels are drawn
    // directly through Drawn, while the progress bar goes through the window's Paint, because its
    // test also checks which area waits for a repaint. Expected sizes of texts are measured with
    // the interface's own font, so they hold for whatever font is loaded.
    class WidgetKinds : public GuiTest
    {
    protected:
        // Calls the widget's Draw for its full size without a window paint, which is enough to
        // bring the blocks up to date with the state.
        static void Drawn(Widget& w) { w.Draw(0, 0, w.size.x, w.size.y); }
        int Width(const WString& t) { return ui->GetTextWidth(nullptr, 1.0f, t, 0); }
    };
}

TEST_F(WidgetKinds, ALabelAlignsItsTextAndMayFrameIt)
{
    auto label = CreateLabel(WString(), 10, 10, 100, 20, ui->background, LABEL_RIGHT | LABEL_BOTTOM);
    ASSERT_TRUE(label);
    Drawn(*label);
    ASSERT_EQ(label->blocks.size(), 1u);
    EXPECT_TRUE(label->blocks[0].hidden); // empty: nothing
    label->SetText(WString("Text"));
    Drawn(*label);
    EXPECT_FALSE(label->blocks[0].hidden);
    EXPECT_EQ(label->blocks[0].text, WString("Text"));
    EXPECT_EQ(label->blocks[0].textflags, LABEL_RIGHT | LABEL_BOTTOM);
    EXPECT_EQ(label->blocks[0].size, iVec2(100, 20));
    EXPECT_EQ(label->blocks[0].color, label->GetColor(WIDGETCOLOR_FOREGROUND));
    // A frame: the text moves in by a pixel; an empty framed label draws only the frame.
    auto framed = CreateLabel(WString(), 10, 40, 100, 20, ui->background, LABEL_BORDER | LABEL_CENTER | LABEL_MIDDLE);
    Drawn(*framed);
    ASSERT_EQ(framed->blocks.size(), 2u);
    EXPECT_TRUE(framed->blocks[0].hidden);
    EXPECT_FALSE(framed->blocks[1].hidden);
    EXPECT_TRUE(framed->blocks[1].wireframe);
    EXPECT_EQ(framed->blocks[1].size, iVec2(100, 20));
    framed->SetText(WString("Framed"));
    Drawn(*framed);
    EXPECT_EQ(framed->blocks[0].position, iVec2(1, 1));
    // The frame takes one pixel on each side, so 100 x 20 leaves 98 x 18 for the text.
    EXPECT_EQ(framed->blocks[0].size, iVec2(98, 18));
    EXPECT_EQ(framed->blocks[0].textflags, LABEL_BORDER | LABEL_CENTER | LABEL_MIDDLE);
    EXPECT_EQ(CreateLabel(WString("x"), 0, 0, 10, 10, nullptr), nullptr);
}

TEST_F(WidgetKinds, ATruncatedLabelCutsItsTextToTheWholeWidth)
{
    const WString text("Truncation at work");
    const int full = Width(text);
    struct Case
    {
        int width;
        int style;
    };
    // A width of exactly full must leave the text whole, and one pixel less must cut it. The
    // framed case has the same width as the plain one before it and so expects the same text.
    for (const Case c : {Case{full, LABEL_TRUNCATE}, Case{full - 1, LABEL_TRUNCATE}, Case{full / 2, LABEL_TRUNCATE},
                         Case{full / 2, LABEL_TRUNCATE | LABEL_BORDER}, Case{1, LABEL_TRUNCATE}})
    {
        auto label = CreateLabel(text, 0, 0, c.width, 20, ui->background, c.style);
        Drawn(*label);
        // The longest candidate that fits the label's whole width (the frame's inset not counted).
        WString expected = text;
        bool shown = true;
        for (int i = 1; Width(expected) > c.width; ++i)
        {
            // i is the number of characters removed. At the full length no character would be left
            // before the dots, so the label shows nothing rather than "..." alone.
            if (i == text.Length())
            {
                shown = false;
                break;
            }
            // The dots take room too, so removing one character may not be enough and the loop
            // measures each candidate anew.
            expected = text.Left(text.Length() - i) + WString("...");
        }
        EXPECT_EQ(!label->blocks[0].hidden, shown) << c.width;
        if (shown) EXPECT_EQ(label->blocks[0].text, expected) << c.width;
        if (c.width == full) EXPECT_EQ(label->blocks[0].text, text);
        if (c.width == full - 1) EXPECT_EQ(label->blocks[0].text.Right(3), WString("..."));
        // Takes the label off the background, so the labels of earlier cases don't pile up there.
        label->SetParent(nullptr);
    }
    // Too narrow even for one character and "...": nothing.
    auto narrow = CreateLabel(text, 0, 0, 1, 20, ui->background, LABEL_TRUNCATE);
    Drawn(*narrow);
    EXPECT_TRUE(narrow->blocks[0].hidden);
}

TEST_F(WidgetKinds, AProgressBarDrawsItsValueClampedAndKeepsItAsGiven)
{
    auto bar = CreateProgressBar(10, 10, 102, 20, ui->background);
    ASSERT_TRUE(bar);
    Paint();
    struct Case
    {
        double progress;
        int fill;
    };
    // The frame leaves 100 of the 102 pixels for the fill. 1.7 and -0.5 are clamped to 100 and 0
    // pixels, and 0.255 gives 25.5, which is rounded to 26.
    for (const Case c : {Case{1.7, 100}, Case{-0.5, 0}, Case{0.5, 50}, Case{0.255, 26}, Case{1.0, 100}})
    {
        bar->SetProgress(c.progress);
        Paint();
        // Only the drawn fill is clamped; the bar returns the value it was given, even 1.7.
        EXPECT_EQ(bar->GetProgress(), c.progress);
        ASSERT_EQ(bar->blocks.size(), 3u);
        EXPECT_EQ(bar->blocks[2].size, iVec2(c.fill, 18)) << c.progress;
        EXPECT_EQ(bar->blocks[2].position, iVec2(1, 1));
    }
    EXPECT_FLOAT_EQ(bar->blocks[2].gradient, 0.7f);
    EXPECT_TRUE(bar->blocks[1].wireframe);
    EXPECT_EQ(bar->blocks[0].color, bar->GetColor(WIDGETCOLOR_SUNKEN));
    EXPECT_EQ(bar->blocks[2].color, bar->GetColor(WIDGETCOLOR_SELECTION));
    // The same value, or one that moves the fill by less than a pixel: no repaint.
    bar->SetProgress(1.0);
    EXPECT_EQ(window->GetPending(), iVec4());
    // 99.9 rounds to the same 100 pixels, so the new value is stored but nothing is marked for
    // repaint.
    bar->SetProgress(0.999);
    EXPECT_EQ(bar->GetProgress(), 0.999);
    EXPECT_EQ(window->GetPending(), iVec4());
    bar->SetProgress(0.9);
    // The fill shrinks to 90 pixels, and the whole bar is marked, at its place in the window.
    EXPECT_EQ(window->GetPending(), iVec4(10, 10, 102, 20));
    // A text adds one block, once.
    bar->SetText(WString("90 %"));
    Paint();
    // A second paint with the text set: if the text block were added on each draw, there would be
    // 5 blocks instead of 4.
    bar->Redraw();
    Paint();
    ASSERT_EQ(bar->blocks.size(), 4u);
    EXPECT_EQ(bar->blocks[3].text, WString("90 %"));
    EXPECT_EQ(bar->blocks[3].textflags, TEXT_CENTER | TEXT_MIDDLE);
    EXPECT_EQ(CreateProgressBar(0, 0, 10, 10, nullptr), nullptr);
}

TEST_F(WidgetKinds, GroupPanelsPadByTheScale)
{
    for (float s : {1.0f, 2.0f})
    {
        ui->SetScale(s);
        auto group = CreatePanel(0, 0, 200, 100, ui->background, PANEL_GROUP);
        auto border = CreatePanel(0, 0, 200, 100, ui->background, PANEL_BORDER);
        auto both = CreatePanel(0, 0, 200, 100, ui->background, PANEL_BORDER | PANEL_GROUP);
        const int p = Round(20.0f * s);
        EXPECT_EQ(group->GetPadding(), iVec4(p, p, p, p)) << s;
        EXPECT_EQ(border->GetPadding(), iVec4(1, 1, 1, 1)) << s;
        // The group's padding replaces the border's single pixel and isn't added to it: 20 at
        // scale 1 and 40 at scale 2.
        EXPECT_EQ(both->GetPadding(), iVec4(p, p, p, p)) << s;
        // Both: a full frame in the border colour (light after creation), no caption.
        Drawn(*both);
        // With both styles the frame runs along the panel's edge, unlike a plain group's, which is
        // set in by 8 pixels.
        EXPECT_EQ(both->blocks[2].size, iVec2(200, 100));
        EXPECT_EQ(both->blocks[2].color, Vec4(0.9f, 0.9f, 0.9f, 1.0f));
        EXPECT_TRUE(both->blocks[4].hidden);
        EXPECT_TRUE(both->blocks[3].hidden);
        // After a rescale too.
        group->Rescale();
        border->Rescale();
        EXPECT_EQ(group->GetPadding(), iVec4(p, p, p, p)) << s;
        EXPECT_EQ(border->GetPadding(), iVec4(1, 1, 1, 1)) << s;
        for (auto& w : {group, border, both}) w->SetParent(nullptr);
    }
    auto group = CreatePanel(0, 0, 200, 100, ui->background, PANEL_GROUP);
    ui->SetScale(2.0f);
    EXPECT_EQ(group->GetPadding(), iVec4(40, 40, 40, 40));
}

TEST_F(WidgetKinds, AGroupCaptionInterruptsTheFrame)
{
    auto group = CreatePanel(0, 0, 200, 100, ui->background, PANEL_GROUP);
    Drawn(*group);
    // An empty caption still blanks 4 pixels of the frame at x 14.
    EXPECT_FALSE(group->blocks[3].hidden);
    EXPECT_EQ(group->blocks[3].position.x, 14);
    EXPECT_EQ(group->blocks[3].size.x, 4);
    EXPECT_EQ(group->blocks[2].position, iVec2(8, 8));
    // The frame is 8 pixels in from each side: 200 - 16 = 184 and 100 - 16 = 84.
    EXPECT_EQ(group->blocks[2].size, iVec2(184, 84));
    EXPECT_EQ(group->blocks[2].color, group->GetColor(WIDGETCOLOR_HIGHLIGHT));
    group->SetText(WString("Options"));
    Drawn(*group);
    const int w = Width(WString("Options"));
    const int h = ui->GetTextHeight(nullptr, 1.0f, 0);
    // Half the text height above the frame's top line at y 8, so the line would run through the
    // middle of the caption. A height of 16 gives y 0.
    EXPECT_EQ(group->blocks[4].position, iVec2(16, 8 - h / 2));
    EXPECT_EQ(group->blocks[4].size, iVec2(w, h));
    // The blank reaches 2 pixels past the text on both sides: it starts at 14, the text at 16.
    // With no text the same sum leaves the 4 pixels seen above.
    EXPECT_EQ(group->blocks[3].size, iVec2(w + 4, h));
    // The block is exactly as large as the text, so it needs no alignment, unlike the plain
    // panel's text below.
    EXPECT_EQ(group->blocks[4].textflags, 0);
    // A plain panel centres its text over the whole panel.
    auto plain = CreatePanel(0, 0, 120, 60, ui->background);
    plain->SetText(WString("Centre"));
    Drawn(*plain);
    EXPECT_FALSE(plain->blocks[4].hidden);
    EXPECT_EQ(plain->blocks[4].position, iVec2(0, 0));
    EXPECT_EQ(plain->blocks[4].size, iVec2(120, 60));
    EXPECT_EQ(plain->blocks[4].textflags, TEXT_CENTER | TEXT_MIDDLE);
}
