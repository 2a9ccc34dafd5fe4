// Window drawing off screen, with no display: the primitives, DrawWidget's block rules, the
// text metrics and their cache, the back buffer's life and the paint cycle of a window
// without a native window.
#include <cmath>

#include "DrawingTestSupport.h"
#include "Drawing/OffscreenWindow.h"
#include "Engine/GameEngine.h"
#include "Events/Event.h"
#include "Core/Buffer.h"
#include "Files/BufferStream.h"
#include "Graphics/Icon.h"
#include "Graphics/Pixmap.h"
#include "Platform/Display.h"
#include "Platform/Present.h"
#include "Window/Window.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    // Each test gets a fresh instance, so the canvas, its draw count and its text width cache
    // carry nothing over from another test. The helpers work on the one shared canvas, and none of
    // them clears it between draws.
    class CanvasTest : public ::testing::Test
    {
    protected:
        static constexpr int W = 120, H = 80;
        // DISPLAY is removed before the first query, and the fatal assertion keeps the test body
        // from running if a display is still reported. Black is the starting colour because Ink
        // counts a pixel as drawn when its colour is not 0.
        void SetUp() override
        {
            ::unsetenv("DISPLAY");
            ASSERT_FALSE(Platform::DisplayConnected()) << "these tests run with no display";
            canvas.Reserve(W, H);
            canvas.SetColor(0, 0, 0);
            canvas.Clear();
        }
        Canvas canvas;

        // Gives left, top, right and bottom, with the last two exclusive: a 40x20 block at (10,
        // 10) gives (10, 10, 50, 30). The mask drops the top byte, so alpha alone is not ink.
        // Tests read a right edge of 0 as "nothing drawn".
        iVec4 Ink() const
        {
            return InkBox(W, H, [&](int x, int y) { return (canvas.ReadPixel(x, y) & 0xFFFFFF) != 0; });
        }
        // Draws one widget of the canvas's size holding the blocks.
        std::shared_ptr<TestWidget> Draw(const std::vector<WidgetBlock>& blocks)
        {
            auto w = std::make_shared<TestWidget>(0, 0, W, H);
            w->blocks = blocks;
            // Paints over what is already there, so a test that compares several cases must clear
            // first. The widget is returned so that the caller can change it and paint it again.
            canvas.DrawWidget(*w, 0, 0, W, H);
            return w;
        }
    };

    const Vec4 Scarlet(1.0f, 0.0f, 0.0f, 1.0f);
}

TEST_F(CanvasTest, ARadiusLargerThanHalfASideIsLoweredToIt)
{
    // Half of the shorter side of 40x20 is 10, so a radius of 50 must give the same pixels as the
    // reference block with radius 10.
    Draw({RectBlock(10, 10, 40, 20, Scarlet, 50)});
    Canvas reference(W, H);
    reference.SetColor(0, 0, 0);
    reference.Clear();
    auto w = std::make_shared<TestWidget>(0, 0, W, H);
    w->blocks = {RectBlock(10, 10, 40, 20, Scarlet, 10)};
    reference.DrawWidget(*w, 0, 0, W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(canvas.ReadPixel(x, y), reference.ReadPixel(x, y)) << x << "," << y;
    // Radius 10: the corner pixel lies outside the arc, the one at 3 px along the diagonal inside,
    // and the edges between the arcs are full.
    EXPECT_TRUE(Near(canvas.ReadPixel(10, 10), 0, 0, 0, 8));
    // The arc's centre is (20, 20). Measured from pixel centres, (10, 10) is about 13.4 away, (12,
    // 12) about 10.6 and (14, 14) about 7.8. The middle one is just past the radius of 10, where
    // smoothing may leave some colour, hence its wide tolerance.
    EXPECT_TRUE(Near(canvas.ReadPixel(12, 12), 0, 0, 0, 60));
    EXPECT_TRUE(Near(canvas.ReadPixel(14, 14), 255, 0, 0, 8));
    EXPECT_TRUE(Near(canvas.ReadPixel(30, 10), 255, 0, 0));
    EXPECT_TRUE(Near(canvas.ReadPixel(11, 20), 255, 0, 0, 40));
    EXPECT_EQ(Ink(), iVec4(10, 10, 50, 30));
}

TEST_F(CanvasTest, AnOutlineWithoutRadiusCoversExactlyItsRectangle)
{
    const iVec4 cases[] = {{10, 10, 5, 4}, {20, 30, 1, 1}, {40, 5, 2, 7}, {3, 3, 60, 40}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.z << "x" << c.w);
        canvas.SetColor(0, 0, 0);
        canvas.Clear();
        Draw({RectBlock(c.x, c.y, c.z, c.w, Scarlet, 0, 1.0f, true)});
        // Equality of the box catches an outline that is shifted or one pixel too large: 5x4 at
        // (10, 10) must end at exactly (15, 14). The 1x1 case must still give its single pixel.
        EXPECT_EQ(Ink(), iVec4(c.x, c.y, c.x + c.z, c.y + c.w));
        for (int x = c.x; x < c.x + c.z; ++x)
        {
            EXPECT_TRUE(Near(canvas.ReadPixel(x, c.y), 255, 0, 0, 0));
            EXPECT_TRUE(Near(canvas.ReadPixel(x, c.y + c.w - 1), 255, 0, 0, 0));
        }
        // A side of 1 or 2 pixels consists of border only, so there is no interior to test. For
        // 2x7 both columns are edge.
        if (c.z > 2 && c.w > 2)
        {
            EXPECT_EQ(canvas.ReadPixel(c.x + 1, c.y + 1) & 0xFFFFFF, 0u) << "hollow";
        }
    }
}

TEST_F(CanvasTest, AGradientShadesFromTheColourToItsMultipleTopToBottom)
{
    struct Case
    {
        float gradient;
        int top, bottom; // red at the first and last row
    };
    // A positive factor scales the bottom and a negative one the top: with red 200, 0.5 runs from
    // 200 to 100 and -0.5 from 100 to 200. Factor 1 is a flat colour and 0 fades to black.
    const Case cases[] = {{1.0f, 200, 200}, {0.5f, 200, 100}, {-0.5f, 100, 200}, {0.0f, 200, 0}};
    const Vec4 colour(200 / 255.0f, 0.0f, 0.0f, 1.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.gradient);
        canvas.SetColor(0, 0, 0);
        canvas.Clear();
        Draw({RectBlock(0, 0, 10, 64, colour, 0, c.gradient)});
        // One step of 64 rows from each end at most.
        const int step = std::abs(c.top - c.bottom) / 64 + 2;
        // The tolerance follows the slope, with 2 for rounding: 200 to 100 allows 100 / 64 + 2 = 3
        // by integer division, and 200 to 0 allows 5.
        EXPECT_TRUE(Near(canvas.ReadPixel(5, 0), c.top, 0, 0, step)) << ToRgb(canvas.ReadPixel(5, 0)).r;
        EXPECT_TRUE(Near(canvas.ReadPixel(5, 63), c.bottom, 0, 0, step)) << ToRgb(canvas.ReadPixel(5, 63)).r;
        // Row 32 of 64 is the middle, so a linear ramp from 200 to 100 has to read about 150
        // there. Checking the ends alone would accept a ramp of another shape.
        EXPECT_TRUE(Near(canvas.ReadPixel(5, 32), (c.top + c.bottom) / 2, 0, 0, step));
    }
}

TEST_F(CanvasTest, ABlockWithAlphaZeroDrawsNothingWhateverItsKind)
{
    auto pixmap = CreatePixmap(8, 8, TEXTURE_RGBA);
    pixmap->Fill(Vec4(1.0f));
    std::vector<WidgetBlock> kinds;
    kinds.push_back(RectBlock(0, 0, 50, 50, Vec4(1.0f, 1.0f, 1.0f, 0.0f)));
    kinds.push_back(RectBlock(0, 0, 50, 50, Vec4(1.0f, 1.0f, 1.0f, 0.0f), 5, 0.5f));
    kinds.push_back(RectBlock(0, 0, 50, 50, Vec4(1.0f, 1.0f, 1.0f, 0.0f), 0, 1.0f, true));
    kinds.push_back(TextBlock(u"Text", 0, 0, 50, 20, Vec4(1.0f, 1.0f, 1.0f, 0.0f), 0));
    WidgetBlock image = RectBlock(0, 0, 8, 8, Vec4(1.0f, 1.0f, 1.0f, 0.0f));
    // The block's own colour is passed back in so that its alpha of 0 survives the call.
    image.SetPixmap(pixmap, image.color);
    kinds.push_back(image);
    // This block has no rectangle; its points make it a polyline.
    WidgetBlock line;
    line.points = {iVec2(0, 0), iVec2(40, 40)};
    line.color = Vec4(1.0f, 1.0f, 1.0f, 0.0f);
    kinds.push_back(line);
    for (std::size_t i = 0; i < kinds.size(); ++i)
    {
        SCOPED_TRACE(i);
        // A blended draw with alpha 0 would leave the black canvas unchanged, so ink alone could
        // not reveal it. The draw call count does.
        const auto calls = canvas.CountDrawCalls();
        Draw({kinds[i]});
        EXPECT_EQ(canvas.CountDrawCalls(), calls);
        EXPECT_EQ(Ink().z, 0);
    }
    // The same blocks with alpha 1 draw.
    for (auto& b : kinds) b.color.w = 1.0f;
    // Guards against a test that passes because the blocks could never draw anything.
    Draw(kinds);
    EXPECT_GT(Ink().z, 0);
}

TEST_F(CanvasTest, AHiddenChildAndItsDescendantsAreNotDrawn)
{
    auto root = std::make_shared<TestWidget>(0, 0, W, H);
    auto shown = std::make_shared<TestWidget>(0, 0, 20, 20);
    auto hidden = std::make_shared<TestWidget>(40, 0, 40, 40);
    // Widget positions are window coordinates, not offsets from the parent: this one repeats its
    // parent's 40 and later shows up at (45, 5).
    auto grandchild = std::make_shared<TestWidget>(40, 0, 10, 10);
    shown->blocks = {RectBlock(0, 0, 20, 20, Scarlet)};
    hidden->blocks = {RectBlock(0, 0, 40, 40, Vec4(0.0f, 1.0f, 0.0f, 1.0f))};
    grandchild->blocks = {RectBlock(0, 0, 10, 10, Vec4(0.0f, 0.0f, 1.0f, 1.0f))};
    hidden->kids = {grandchild};
    hidden->hidden = true;
    root->kids = {shown, hidden};
    canvas.DrawWidget(*root, 0, 0, W, H);
    EXPECT_EQ(Ink(), iVec4(0, 0, 20, 20));
    // No clear is needed before the second paint, since the expected colours are opaque and
    // replace what lies below. The grandchild is checked on top of its parent, which also fixes
    // the order: parent first, then kids.
    hidden->hidden = false;
    canvas.DrawWidget(*root, 0, 0, W, H);
    EXPECT_TRUE(Near(canvas.ReadPixel(45, 5), 0, 0, 255, 0));
    EXPECT_TRUE(Near(canvas.ReadPixel(60, 30), 0, 255, 0, 0));
}

TEST_F(CanvasTest, KidsAreClippedToTheirParentsPadding)
{
    auto root = std::make_shared<TestWidget>(10, 10, 50, 40);
    root->padding = iVec4(5, 6, 7, 8); // left, right, top, bottom
    auto kid = std::make_shared<TestWidget>(0, 0, 200, 200);
    kid->blocks = {RectBlock(0, 0, 200, 200, Scarlet)};
    root->kids = {kid};
    canvas.DrawWidget(*root, 0, 0, W, H);
    // The root spans (10, 10) to (60, 50). Padding moves the edges to 10 + 5 = 15, 10 + 7 = 17, 60
    // - 6 = 54 and 50 - 8 = 42, and the oversized kid fills exactly that.
    EXPECT_EQ(Ink(), iVec4(15, 17, 54, 42));
    EXPECT_FALSE(canvas.GetClipping()) << "the caller's clipping comes back";
}

TEST_F(CanvasTest, BlocksOutsideThePaintedRectangleCauseNoDrawing)
{
    auto w = std::make_shared<TestWidget>(0, 0, W, H);
    w->blocks = {RectBlock(0, 0, 10, 10, Scarlet), TextBlock(u"x", 0, 20, 10, 10, Scarlet, 0), RectBlock(60, 60, 10, 10, Scarlet)};
    const auto before = canvas.CountDrawCalls();
    canvas.BeginPaint(60, 60, 20, 20);
    canvas.DrawWidget(*w, 60, 60, 20, 20);
    canvas.EndPaint();
    // Only the third block, at (60, 60), meets the painted rectangle, so one call is added for
    // three blocks.
    EXPECT_EQ(canvas.CountDrawCalls(), before + 1);
    // A widget outside the rectangle is not visited at all.
    auto far = std::make_shared<TestWidget>(0, 0, 30, 30);
    // The copied blocks include the one at (60, 60), which does meet the rectangle. The count can
    // therefore stay the same only because the widget's own 30x30 bounds are tested.
    far->blocks = w->blocks;
    canvas.DrawWidget(*far, 60, 60, 20, 20);
    EXPECT_EQ(canvas.CountDrawCalls(), before + 1);
}

TEST_F(CanvasTest, TextLandsInsideItsRectangleWithTheFlagsAlignment)
{
    const iVec4 box(10, 10, 100, 40);
    struct Case
    {
        int flags;
        int horizontal; // -1 left, 0 centre, 1 right
        bool middle;
    };
    const Case cases[] = {{TEXT_LEFT, -1, false},
                          {TEXT_CENTER, 0, false},
                          {TEXT_RIGHT, 1, false},
                          {TEXT_MIDDLE, -1, true},
                          {TEXT_CENTER | TEXT_MIDDLE, 0, true},
                          {TEXT_RIGHT | TEXT_BOTTOM, 1, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.flags);
        canvas.SetColor(0, 0, 0);
        canvas.Clear();
        Draw({TextBlock(u"Hello", box.x, box.y, box.z, box.w, Vec4(1.0f), c.flags)});
        const iVec4 ink = Ink();
        // Fatal because an empty box has a right edge of 0, which would satisfy the upper limits
        // below without any text.
        ASSERT_GT(ink.z, 0) << "the text drew";
        EXPECT_GE(ink.x, box.x);
        EXPECT_GE(ink.y, box.y);
        EXPECT_LE(ink.z, box.x + box.z);
        EXPECT_LE(ink.w, box.y + box.w);
        if (c.horizontal < 0)
        {
            EXPECT_LE(ink.x - box.x, 3);
        }
        else if (c.horizontal > 0)
        {
            EXPECT_LE(box.x + box.z - ink.z, 3);
        }
        else
        {
            // Compares doubled centres to avoid halves: left plus right of the ink against 2 * 10
            // + 100 = 120. A difference of 4 therefore means the text is 2 pixels off centre.
            EXPECT_LE(std::abs((ink.x + ink.z) - (2 * box.x + box.z)), 4);
        }
        if (c.middle)
        {
            // Doubled again, here against 2 * 10 + 40 = 60, so 6 allows 3 pixels. The slack is
            // needed because the ink of "Hello" does not fill the height of its line evenly.
            EXPECT_LE(std::abs((ink.y + ink.w) - (2 * box.y + box.w)), 6);
        }
        else
        {
            EXPECT_LE(ink.y - box.y, 6) << "from the top (bottom alignment is ignored)";
        }
    }
}

TEST_F(CanvasTest, TextIsClippedToItsRectangleWhenClippingIsOff)
{
    canvas.SetFont("", 24.0f, false);
    canvas.SetColor(255, 255, 255);
    // The text is both wider and taller than its 30x12 rectangle, so without a clip of its own it
    // would pass x = 40 and y = 22.
    canvas.DrawText(WString(u"WWWWWWWWWW"), 10, 10, 30, 12, 0);
    const iVec4 ink = Ink();
    EXPECT_LE(ink.z, 40);
    EXPECT_LE(ink.w, 22);
    // Placed at x = 60, clear of the earlier text, so one stray pixel would push the ink's right
    // edge beyond 40.
    canvas.DrawText(WString(u"W"), 60, 10, 0, 12, 0);
    EXPECT_LE(Ink().z, 40) << "a width of 0 draws nothing";
}

TEST_F(CanvasTest, TextWidthsAreKeptPerFaceAsWellAsSizeAndText)
{
    const WString text(u"iiii");
    const int sans = canvas.GetTextWidth("DejaVu Sans", text, 12.0f, false);
    const int mono = canvas.GetTextWidth("DejaVu Sans Mono", text, 12.0f, false);
    EXPECT_GT(sans, 0);
    EXPECT_NE(sans, mono) << "a second face of the same size has widths of its own";
    // The cache starts empty for this test, so the two faces cost one measurement each. If the
    // face were left out of the key, the second request would return the first face's width and
    // the count would be 1.
    EXPECT_EQ(canvas.CountMeasurements(), 2u);
    EXPECT_EQ(canvas.GetTextWidth("DejaVu Sans", text, 12.0f, false), sans);
    EXPECT_EQ(canvas.GetTextWidth("DejaVu Sans Mono", text, 12.0f, false), mono);
    EXPECT_EQ(canvas.CountMeasurements(), 2u) << "measured once each";
    // Widths of parts add up (no kerning): what a text field's caret relies on.
    EXPECT_EQ(canvas.GetTextWidth("", WString(u"AVAV"), 12.0f, false),
              2 * canvas.GetTextWidth("", WString(u"AV"), 12.0f, false));
}

TEST_F(CanvasTest, TheTextWidthCacheDropsTheLeastRecentlyUsed)
{
    canvas.SetTextWidthLimit(3);
    for (const char16_t* t : {u"a", u"b", u"c"}) canvas.GetTextWidth("", WString(t), 12.0f, false);
    // Oldest to newest the cache holds a, b, c. This hit moves a to the end, giving b, c, a, so
    // adding d evicts b and not a.
    canvas.GetTextWidth("", WString(u"a"), 12.0f, false); // a is now the newest
    canvas.GetTextWidth("", WString(u"d"), 12.0f, false); // drops b
    EXPECT_EQ(canvas.CountTextWidths(), 3u);
    const auto measured = canvas.CountMeasurements();
    // The survivors must be asked for before b, since measuring b again evicts one of them or d.
    // After these two hits d is the oldest, so b takes its place and the count stays at 3.
    canvas.GetTextWidth("", WString(u"a"), 12.0f, false);
    canvas.GetTextWidth("", WString(u"c"), 12.0f, false);
    EXPECT_EQ(canvas.CountMeasurements(), measured);
    canvas.GetTextWidth("", WString(u"b"), 12.0f, false);
    EXPECT_EQ(canvas.CountMeasurements(), measured + 1);
    EXPECT_EQ(canvas.CountTextWidths(), 3u);
}

TEST_F(CanvasTest, TheGuiFontHasTheBulletAndMetricsThatGrowWithTheSize)
{
    EXPECT_EQ(canvas.CountMissingGlyphs("", WString(u"\u2022 Password")), 0);
    const int h12 = canvas.GetTextHeight("", 12.0f, false), h24 = canvas.GetTextHeight("", 24.0f, false);
    EXPECT_GE(h12, 12);
    EXPECT_LE(h12, 16);
    // Each height is rounded to whole pixels on its own, so doubling the size need not double the
    // height exactly.
    EXPECT_NEAR(h24, 2 * h12, 2);
    EXPECT_GE(canvas.GetLineHeight("", 12.0f, false), h12);
    EXPECT_GT(canvas.GetTextWidth("", WString(u"Bold"), 12.0f, true), canvas.GetTextWidth("", WString(u"Bold"), 12.0f, false));
    EXPECT_FALSE(canvas.SetFont("", 0.0f, false));
    EXPECT_FALSE(canvas.SetFont("", NAN, false));
}

TEST_F(CanvasTest, ImagesAreTintedByTheirColourAndFilteredAsTheBlockAsks)
{
    auto pixmap = CreatePixmap(2, 2, TEXTURE_RGBA);
    pixmap->WritePixel(0, 0, Vec4(1.0f, 1.0f, 1.0f, 1.0f));
    pixmap->WritePixel(1, 0, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    pixmap->WritePixel(0, 1, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    pixmap->WritePixel(1, 1, Vec4(1.0f, 1.0f, 1.0f, 0.0f));
    WidgetBlock b = RectBlock(10, 10, 2, 2, Vec4(1.0f));
    // The colour multiplies the pixels: white times (1, 0.5, 0) reads as 255, 128, 0, while black
    // stays black.
    b.SetPixmap(pixmap, Vec4(1.0f, 0.5f, 0.0f, 1.0f));
    b.filter = 0;
    // Each source pixel now covers 10x10: the first spans 10 to 19 and the second starts at 20.
    // That is why the samples sit at 19 and 20, on both sides of the edge.
    b.size = iVec2(20, 20); // ten times, nearest pixel
    Draw({b});
    EXPECT_TRUE(Near(canvas.ReadPixel(10, 10), 255, 128, 0, 1));
    EXPECT_TRUE(Near(canvas.ReadPixel(19, 19), 255, 128, 0, 1)) << "nearest: a sharp edge";
    EXPECT_TRUE(Near(canvas.ReadPixel(20, 10), 0, 0, 0, 0));
    EXPECT_EQ(canvas.ReadPixel(25, 25) & 0xFFFFFF, 0u) << "transparent pixel";
    // One pixel with alpha 0 is enough to set the flag. The opaque grey image in the next test
    // must leave it unset.
    EXPECT_TRUE(pixmap->transparency);
    EXPECT_TRUE(std::dynamic_pointer_cast<Object>(pixmap->bitmap));

    // Smooth filtering blends across the edge.
    canvas.SetColor(0, 0, 0);
    canvas.Clear();
    b.filter = 1;
    b.color = Vec4(1.0f);
    Draw({b});
    // The last column before the edge at x = 20, where white and black mix. The limits of 30 and
    // 225 reject both pure colours without fixing the exact weights.
    const Rgb edge = ToRgb(canvas.ReadPixel(19, 14));
    EXPECT_GT(edge.r, 30);
    EXPECT_LT(edge.r, 225);

    // A radius clips the corners.
    canvas.SetColor(0, 0, 0);
    canvas.Clear();
    auto white = CreatePixmap(20, 20, TEXTURE_RGBA);
    white->Fill(Vec4(1.0f));
    WidgetBlock rounded = RectBlock(40, 40, 20, 20, Vec4(1.0f), 8);
    rounded.pixmap = white;
    Draw({rounded});
    EXPECT_EQ(canvas.ReadPixel(40, 40) & 0xFFFFFF, 0u);
    EXPECT_TRUE(Near(canvas.ReadPixel(50, 50), 255, 255, 255, 0));
    // With radius 8 on a 20 pixel side, the top edge is straight from x = 48 to 52, so x = 50 is
    // full even in the first row.
    EXPECT_TRUE(Near(canvas.ReadPixel(50, 40), 255, 255, 255, 0));
}

TEST_F(CanvasTest, AnOpaqueImageAtItsOwnSizeWithFilterZeroKeepsItsTintAlphaAndCorners)
{
    // Red and blue differ on purpose, so exchanged channels in this BGRA image would show up in
    // the centre colour.
    auto grey = CreatePixmap(20, 20, TEXTURE_BGRA);
    grey->Fill(Vec4(0.5f, 0.25f, 1.0f, 1.0f));
    struct Case
    {
        Vec4 colour;
        int radius;
        Rgb centre;  // at (10, 10) of the image
        bool corner; // whether (0, 0) of the image is drawn
    };
    // A plain copy of the pixels would satisfy only the first case. The second removes red, the
    // third halves 128, 64, 255 over black to 64, 32, 128, and the fourth leaves the centre alone
    // but must cut the corner.
    const Case cases[] = {{Vec4(1.0f), 0, {128, 64, 255}, true},
                          {Vec4(0.0f, 1.0f, 1.0f, 1.0f), 0, {0, 64, 255}, true},
                          {Vec4(1.0f, 1.0f, 1.0f, 0.5f), 0, {64, 32, 128}, true},
                          {Vec4(1.0f), 8, {128, 64, 255}, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.colour.x << " " << c.colour.w << " r" << c.radius);
        canvas.SetColor(0, 0, 0);
        canvas.Clear();
        WidgetBlock b = RectBlock(5, 5, 20, 20, c.colour, c.radius);
        b.pixmap = grey;
        b.filter = 0;
        Draw({b});
        EXPECT_TRUE(Near(canvas.ReadPixel(15, 15), c.centre.r, c.centre.g, c.centre.b, 1));
        EXPECT_EQ((canvas.ReadPixel(5, 5) & 0xFFFFFF) != 0, c.corner);
    }
    EXPECT_FALSE(grey->transparency);
}

TEST_F(CanvasTest, AnImageBlockWithoutUsablePixelsIsSkipped)
{
    auto block = CreatePixmap(4, 4, 131); // BC1: no drawing surface
    WidgetBlock b = RectBlock(0, 0, 4, 4, Vec4(1.0f));
    b.pixmap = block;
    Draw({b});
    EXPECT_EQ(Ink().z, 0);
}

TEST_F(CanvasTest, PolylinesDrawAtWindowCoordinatesScaledByTheInterface)
{
    auto w = std::make_shared<TestWidget>(30, 30, 60, 40);
    w->scale = 3.0f;
    WidgetBlock line;
    // The points ignore both the widget's origin at (30, 30) and its scale: the line still starts
    // at x = 40 and ends near 80. Only its thickness is scaled.
    line.points = {iVec2(40, 50), iVec2(80, 50)};
    line.color = Scarlet;
    w->blocks = {line};
    canvas.DrawWidget(*w, 0, 0, W, H);
    const iVec4 ink = Ink();
    EXPECT_EQ(ink.x, 40);
    EXPECT_GE(ink.z, 80);
    EXPECT_LE(ink.z, 82);
    EXPECT_NEAR(ink.w - ink.y, 3, 1) << "width 3: line width times the interface scale";
}

TEST_F(CanvasTest, ClippingLimitsEveryPrimitive)
{
    // Sets the rectangle only; clipping takes effect through the separate switch on the next line.
    canvas.SetClipRect(20, 20, 10, 10);
    canvas.SetClipping(true);
    canvas.SetColor(255, 0, 0);
    // The fill alone already covers the whole clip area. The line and the polygon that follow can
    // therefore change the result only by leaking outside it.
    canvas.DrawRect(0, 0, W, H, RECT_FILL, 0);
    canvas.DrawLine(0, 25, W - 1, 25);
    canvas.DrawPolygon({Vec2(0, 0), Vec2(100, 0), Vec2(100, 70)}, false);
    EXPECT_EQ(Ink(), iVec4(20, 20, 30, 30));
    canvas.SetClipping(false);
    canvas.DrawLine(0, 70, 9, 70);
    // Looks at row 70 alone, so the red left from the clipped shapes does not count. The line from
    // x = 0 to 9 gives an exclusive right edge of 10.
    EXPECT_EQ(InkBox(W, H, [&](int x, int y) { return y == 70 && (canvas.ReadPixel(x, y) & 255) != 0; }),
              iVec4(0, 70, 10, 71)) << "a straight line includes both end pixels";
}

TEST_F(CanvasTest, HostileValuesDrawNothingOrStayInBounds)
{
    auto w = std::make_shared<TestWidget>(0, 0, W, H);
    WidgetBlock nan = RectBlock(0, 0, 10, 10, Vec4(NAN, NAN, NAN, NAN));
    // Its far edge is -2000000000 + 2000000000 = 0, so it just reaches the origin, with a negative
    // radius and a NaN gradient on top.
    WidgetBlock huge = RectBlock(-2000000000, -2000000000, 2000000000, 2000000000, Vec4(1.0f, 0.0f, 0.0f, 1.0f), -5, NAN);
    WidgetBlock negative = RectBlock(5, 5, -10, -10, Vec4(1.0f), 3);
    // The explicit length keeps the part after the embedded zero, which would otherwise end the
    // string. The text opens with half of a surrogate pair, and the flags have each bit set except
    // the sign.
    WidgetBlock text = TextBlock(WString(std::u16string(u"\xD800 lone \0 zero", 14)), 0, 0, 50, 20, Vec4(1.0f), 0x7FFFFFFF);
    WidgetBlock wide;
    wide.points = {iVec2(0, 0), iVec2(2000000000, -2000000000)};
    wide.linewidth = INFINITY;
    w->blocks = {nan, huge, negative, text, wide};
    w->fontscale = 1e30f;
    canvas.DrawWidget(*w, 0, 0, W, H);
    canvas.DrawWidget(*w, -5, -5, 2000000000, 2000000000);
    // A tree that loops back on itself ends instead of overflowing the stack.
    auto a = std::make_shared<TestWidget>(0, 0, W, H), b = std::make_shared<TestWidget>(0, 0, W, H);
    a->kids = {b};
    b->kids = {a};
    canvas.DrawWidget(*a, 0, 0, W, H);
    // The two widgets own each other through shared pointers, so without breaking the loop neither
    // would be freed.
    a->kids.clear();
    // No pixels are compared: getting this far without a crash or endless recursion is the result.
    SUCCEED();
}

TEST_F(CanvasTest, TheImageGrowsAndNeverShrinks)
{
    Canvas c;
    EXPECT_EQ(c.GetSize(), iVec2(0, 0));
    c.Reserve(100, 50);
    const int first = c.GetGeneration();
    c.SetColor(255, 0, 0);
    c.Clear();
    c.Reserve(80, 40);
    EXPECT_EQ(c.GetSize(), iVec2(100, 50));
    EXPECT_EQ(c.GetGeneration(), first);
    // Growth in one dimension is enough to replace the image and change the generation, which the
    // smaller request above must not do.
    c.Reserve(120, 50);
    EXPECT_EQ(c.GetSize(), iVec2(120, 50));
    EXPECT_NE(c.GetGeneration(), first);
    EXPECT_TRUE(Near(c.ReadPixel(99, 49), 255, 0, 0, 0)) << "the old content is kept";
    c.Discard();
    EXPECT_EQ(c.GetSize(), iVec2(0, 0));
}

TEST_F(CanvasTest, AnOffscreenWindowRepaintsOnlyTheRectangleItWasAskedFor)
{
    ASSERT_TRUE(Core::GameEngine::Get());
    auto window = CreateOffscreenWindow(W, H);
    auto scene = std::make_shared<Scene>();
    scene->root = std::make_shared<TestWidget>(0, 0, W, H);
    scene->root->blocks = {RectBlock(0, 0, W, H, Scarlet)};
    ListenEvent(EVENT_WINDOWPAINT, window, &PaintScene, scene);
    window->Invalidate(0, 0, W, H);
    EXPECT_TRUE(window->Update());
    EXPECT_FALSE(window->Update()) << "nothing more was asked";
    Canvas& c = window->GetCanvas();
    EXPECT_EQ(c.GetSize(), iVec2(W, H));
    EXPECT_TRUE(Near(c.ReadPixel(W - 1, H - 1), 255, 0, 0, 0));

    // The whole block turns blue, but only the requested area may show it. Any blue outside would
    // mean that the paint was not limited.
    scene->root->blocks[0].color = Vec4(0.0f, 0.0f, 1.0f, 1.0f);
    window->Invalidate(10, 20, 30, 15);
    window->Invalidate(35, 25, 10, 5);
    // Pending requests merge into their bounding box, given as position and size: (10, 20)-(40,
    // 35) joined with (35, 25)-(45, 30) is (10, 20)-(45, 35), or 35x15.
    EXPECT_EQ(window->GetPending(), iVec4(10, 20, 35, 15));
    EXPECT_TRUE(window->Update());
    ASSERT_EQ(scene->paints.size(), 2u);
    EXPECT_EQ(scene->paints[1], iVec4(10, 20, 35, 15));
    const iVec4 blue = InkBox(W, H, [&](int x, int y) { return Near(c.ReadPixel(x, y), 0, 0, 255, 0); });
    // The same area as the pending one, now written as edges: 10 + 35 = 45 and 20 + 15 = 35. The
    // two pixels checked next lie just outside its left and right sides.
    EXPECT_EQ(blue, iVec4(10, 20, 45, 35));
    EXPECT_TRUE(Near(c.ReadPixel(9, 20), 255, 0, 0, 0));
    EXPECT_TRUE(Near(c.ReadPixel(45, 34), 255, 0, 0, 0));
    FlushEvents();
}

TEST_F(CanvasTest, TheBackBufferFollowsTheClientSizeUpOnlyAndDoubleBufferingResetsIt)
{
    ASSERT_TRUE(Core::GameEngine::Get());
    auto window = CreateOffscreenWindow(50, 40);
    window->SetDoubleBuffered(true);
    window->Paint(0, 0, 50, 40);
    // The reference stays in use through all the steps below: the window keeps one canvas object
    // and only the image inside it is replaced.
    Canvas& c = window->GetCanvas();
    EXPECT_EQ(c.GetSize(), iVec2(50, 40));
    const int first = c.GetGeneration();
    window->SetClientSize(30, 20);
    window->Paint(0, 0, 30, 20);
    EXPECT_EQ(c.GetSize(), iVec2(50, 40)) << "a smaller window keeps the old buffer";
    EXPECT_EQ(c.GetGeneration(), first);
    window->SetClientSize(70, 20);
    window->Paint(0, 0, 70, 20);
    // Each dimension keeps its own maximum: the width grows from 50 to 70, while the height stays
    // at 40 although the client area is only 20 high.
    EXPECT_EQ(c.GetSize(), iVec2(70, 40));
    const int grown = c.GetGeneration();
    EXPECT_NE(grown, first);
    window->SetDoubleBuffered(false);
    window->SetDoubleBuffered(true);
    EXPECT_EQ(c.GetSize(), iVec2(0, 0)) << "switching discards the buffer";
    window->Paint(0, 0, 70, 20);
    // After the reset the old height of 40 is forgotten, so the new buffer matches the client size
    // exactly.
    EXPECT_EQ(c.GetSize(), iVec2(70, 20));
    EXPECT_NE(c.GetGeneration(), grown);
    FlushEvents();
}

TEST_F(CanvasTest, WindowTextMetricsUseTheGuiFontAtASizeFactor)
{
    auto window = CreateOffscreenWindow(10, 10);
    const WString text(u"Korvelund");
    // The factor multiplies a base size of 12: 2.0 matches size 24 and 1.5 matches 18. The last
    // argument selects bold, and the overloads with an extra 0 give the same results.
    EXPECT_EQ(window->GetTextWidth(nullptr, text, 1.0f, 0), canvas.GetTextWidth("", text, 12.0f, false));
    EXPECT_EQ(window->GetTextWidth(nullptr, 0, text, 2.0f, 1), canvas.GetTextWidth("", text, 24.0f, true));
    EXPECT_EQ(window->GetTextHeight(nullptr, 1.5f, 0), canvas.GetTextHeight("", 18.0f, false));
    EXPECT_EQ(window->GetLineHeight(nullptr, 0, 1.0f, 0), canvas.GetLineHeight("", 12.0f, false));
    EXPECT_TRUE(window->SetSystemFont(1.0f, false));
    EXPECT_FALSE(window->SetSystemFont(-1.0f, false));
}

TEST_F(CanvasTest, APixelBufferWithoutADisplayIsOrdinaryMemoryThatCannotBePresented)
{
    auto buffer = Platform::CreatePixelBuffer(16, 8, true);
    ASSERT_TRUE(buffer);
    EXPECT_FALSE(buffer->Shared());
    // 16 pixels of 4 bytes each make 64 bytes per row.
    EXPECT_EQ(buffer->stride, 64);
    EXPECT_FALSE(buffer->Present(1, 0, 0, 16, 8));
}

TEST_F(CanvasTest, IconBlocksFollowTheInterfaceScaleAndAreTintedByTheirColour)
{
    ASSERT_TRUE(Core::GameEngine::Get());
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="8">)"
                            R"(<rect width="10" height="8" fill="#ffffff"/></svg>)";
    auto buffer = CreateBuffer(svg.size());
    buffer->PokeMem(0, svg.data(), svg.size());
    auto icon = LoadIcon(CreateBufferStream(buffer, u"/icons/white.svg"), LOAD_QUIET);
    ASSERT_TRUE(icon);
    // The size is left at 0 because SetIcon fills it in from the icon, here 10x8. The drawing is
    // white, so the tint comes out as pure blue.
    WidgetBlock b = RectBlock(5, 5, 0, 0, Vec4(0.0f, 0.0f, 1.0f, 1.0f));
    b.SetIcon(1.0f, icon, 1.0f, b.color);
    EXPECT_EQ(b.size, iVec2(10, 8));
    EXPECT_EQ(b.filter, 0);
    auto w = Draw({b});
    EXPECT_EQ(Ink(), iVec4(5, 5, 15, 13));
    EXPECT_TRUE(Near(canvas.ReadPixel(6, 6), 0, 0, 255, 0));
    // At interface scale 2 the next paint rasterises again at twice the size.
    canvas.SetColor(0, 0, 0);
    canvas.Clear();
    w->scale = 2.0f;
    canvas.DrawWidget(*w, 0, 0, W, H);
    // Painting updates the widget's own copy of the block, not the local b. The size doubles to
    // 20x16 while the position stays at (5, 5), so the ink ends at (25, 21).
    EXPECT_EQ(w->blocks[0].size, iVec2(20, 16));
    EXPECT_EQ(w->blocks[0].rasterscale, 2.0f);
    EXPECT_EQ(Ink(), iVec4(5, 5, 25, 21));
}
