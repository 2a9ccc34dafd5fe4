// Blocks and the paint pass, read back as pixels from an off-screen window.
#include "Graphics/Icon.h"
#include "Graphics/Pixmap.h"
#include "GuiSupport.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    // Adds nothing to GuiTest. TEST_F takes the fixture's class name as the suite name, so the
    // empty subclass groups these tests as Painting.
    class Painting : public GuiTest
    {
    };

    // A widget with one icon block of a built-in icon.
    class IconWidget : public ProbeWidget
    {
    public:
        void Draw(int, int, int, int) override
        {
            // This override does not call ProbeWidget's Draw, so it has to keep the count itself.
            ++draws;
            // Added on the first draw only, so repeated paints keep a single block and blocks[0]
            // stays valid below.
            if (blocks.empty()) AddBlock(GetInterface()->icons[9], iVec2(0, 0), 1.0f, Vec4(1, 0, 0, 1));
            // Kinds tint their icon blocks in Draw (a rescale leaves them white).
            blocks[0].color = Vec4(1, 0, 0, 1);
        }
    };
}

TEST_F(Painting, TheDefaultSchemeDrawsTheBackgroundAndBorders)
{
    // Read before this test calls Paint itself, so the fixture must already have left a painted
    // window.
    EXPECT_EQ(Pixel(5, 5), Rgb(0x333333));
    EXPECT_EQ(Pixel(319, 199), Rgb(0x333333));
    auto border = CreatePanel(20, 20, 50, 30, ui->background, PANEL_BORDER);
    auto sunken = CreatePanel(100, 20, 50, 30, ui->background, PANEL_SUNKEN);
    auto group = CreatePanel(200, 20, 100, 100, ui->background, PANEL_GROUP);
    ASSERT_TRUE(border && sunken && group);
    EXPECT_EQ(border->GetPadding(), iVec4(1, 1, 1, 1));
    EXPECT_EQ(group->GetPadding(), iVec4(20, 20, 20, 20));
    Paint();
    EXPECT_EQ(Pixel(20, 20), Rgb(0x000000));
    // The panel starts at (20, 20) and is 50 x 30, so its last column is 20 + 50 - 1 = 69 and its
    // last row 20 + 30 - 1 = 49.
    EXPECT_EQ(Pixel(69, 49), Rgb(0x000000));
    EXPECT_EQ(Pixel(45, 35), Rgb(0x333333));
    EXPECT_EQ(Pixel(70, 50), Rgb(0x333333)); // just outside
    EXPECT_EQ(Pixel(100, 35), Rgb(0x000000));
    EXPECT_EQ(Pixel(125, 35), Rgb(0x202020));
    // A group frame in the highlight colour, 8 pixels in.
    EXPECT_EQ(Pixel(208, 100), Rgb(0x5c5c5c));
    EXPECT_EQ(Pixel(250, 100), Rgb(0x333333));
    // Only 4 pixels in, so still outside the frame line: the background colour shows on both sides
    // of it.
    EXPECT_EQ(Pixel(204, 100), Rgb(0x333333));
}

TEST_F(Painting, ABlockWithAlphaZeroDrawsNothing)
{
    auto w = Probe(ui->background, 10, 10, 20, 20);
    w->SetColor(1, 0, 0, 0, WIDGETCOLOR_FOREGROUND, 0);
    Paint();
    EXPECT_EQ(Pixel(20, 20), Rgb(0x333333));
    w->SetColor(1, 0, 0, 1, WIDGETCOLOR_FOREGROUND, 0);
    Paint();
    EXPECT_EQ(Pixel(20, 20), Rgb(0xff0000));
}

TEST_F(Painting, AScaleOfTwoDoublesRectanglesAndIcons)
{
    auto box = Probe(ui->background, 10, 10, 20, 20);
    box->SetColor(0, 0, 1, 1, WIDGETCOLOR_FOREGROUND, 0);
    auto icon = std::make_shared<IconWidget>();
    ASSERT_TRUE(icon->Initialize(WString(), 100, 10, 40, 40, ui->background, 0));
    icon->Redraw();
    Paint();
    // At scale 1 the box covers 10 to 29 on both axes, so 29 is its last pixel.
    EXPECT_EQ(Pixel(29, 29), Rgb(0x0000ff));
    EXPECT_EQ(Pixel(31, 31), Rgb(0x333333));
    ASSERT_EQ(icon->blocks.size(), 1u);
    EXPECT_EQ(icon->blocks[0].size, iVec2(16, 16));
    EXPECT_EQ(Pixel(100 + 6, 10 + 11), Rgb(0xff0000));
    ui->SetScale(2.0f);
    // The paint has to follow SetScale: it runs IconWidget::Draw again, which puts back the red
    // that the rescale took from the block.
    Paint();
    // Position and size both double: the box now starts at 20 and is 40 wide, covering 20 to 59,
    // so 61 is outside.
    EXPECT_EQ(Pixel(21, 21), Rgb(0x0000ff));
    EXPECT_EQ(Pixel(59, 59), Rgb(0x0000ff));
    EXPECT_EQ(Pixel(61, 61), Rgb(0x333333));
    EXPECT_EQ(icon->position, iVec2(200, 20));
    EXPECT_EQ(icon->blocks[0].size, iVec2(32, 32));
    // The pixmap has grown with the block, so the icon is not a 16 x 16 image stretched to 32 x
    // 32.
    EXPECT_EQ(icon->blocks[0].pixmap->size, iVec2(32, 32));
    // The tick, tinted red, covers its middle.
    EXPECT_EQ(Pixel(200 + 13, 20 + 22), Rgb(0xff0000));
}

TEST_F(Painting, OnlyWidgetsInTheDirtyRectangleAreDrawn)
{
    auto left = Probe(ui->background, 0, 0, 50, 50);
    auto right = Probe(ui->background, 200, 100, 50, 50);
    Paint();
    // Counts are taken after a full paint, so only draws caused by the Invalidate below make a
    // difference.
    const int l = left->draws, r = right->draws;
    // Covers 10 to 14 on both axes, inside the left widget and clear of the right one.
    window->Invalidate(10, 10, 5, 5);
    Paint();
    EXPECT_EQ(left->draws, l + 1);
    EXPECT_EQ(right->draws, r);
}

TEST_F(Painting, CollapsedOrLockedWidgetsDoNotRebuildTheirKids)
{
    auto parent = Probe(ui->background, 0, 0, 100, 100);
    auto kid = Probe(parent, 10, 10, 20, 20);
    kid->SetColor(0, 1, 0, 1, WIDGETCOLOR_FOREGROUND, 0);
    Paint();
    EXPECT_EQ(Pixel(15, 15), Rgb(0x00ff00));
    const int draws = kid->draws;
    parent->Collapse();
    window->Invalidate(0, 0, 100, 100);
    Paint();
    EXPECT_EQ(kid->draws, draws);
    // Its existing blocks are still drawn.
    EXPECT_EQ(Pixel(15, 15), Rgb(0x00ff00));
    parent->Expand();
    // No paint runs between Expand and Lock, so the unchanged count below is due to the lock
    // alone.
    parent->Lock();
    window->Invalidate(0, 0, 100, 100);
    Paint();
    EXPECT_EQ(kid->draws, draws);
    parent->Unlock();
    // No Invalidate comes before this paint: unlocking is enough to get the kid drawn once more.
    Paint();
    EXPECT_EQ(kid->draws, draws + 1);
    // A hidden kid draws nothing.
    kid->SetHidden(true);
    Paint();
    // With the kid hidden, the parent's own white fill shows at this point.
    EXPECT_EQ(Pixel(15, 15), Rgb(0xffffff));
}

TEST_F(Painting, BlocksStartHiddenAndPolylinesNeedTwoPoints)
{
    auto w = Probe(ui->background, 0, 0, 10, 10);
    // One point is refused with -1 and nothing is stored, so the next block still gets index 0.
    EXPECT_EQ(w->AddBlock(std::vector<iVec2>{iVec2(1, 1)}, Vec4(1.0f)), -1);
    EXPECT_TRUE(w->blocks.empty());
    const int i = w->AddBlock(std::vector<iVec2>{iVec2(10, 5), iVec2(2, 8), iVec2(6, 1)}, Vec4(1.0f));
    EXPECT_EQ(i, 0);
    // The block is the bounding box of the points: x runs from 2 to 10 and y from 1 to 8, giving
    // position (2, 1) and size (8, 7).
    EXPECT_EQ(w->blocks[0].position, iVec2(2, 1));
    EXPECT_EQ(w->blocks[0].size, iVec2(8, 7));
    EXPECT_TRUE(w->blocks[0].hidden);
    EXPECT_EQ(w->AddBlock(WString("t"), iVec2(0, 0), iVec2(5, 5), Vec4(1.0f), TEXT_CENTER), 1);
    EXPECT_FALSE(w->blocks[1].hidden);
    EXPECT_TRUE(w->blocks[1].istext);
    EXPECT_EQ(w->AddBlock(iVec2(1, 2), iVec2(3, 4), Vec4(1.0f), true, 2.9f, 0.5f), 2);
    // The radius is cut to a whole number, not rounded: 2.9 becomes 2.
    EXPECT_EQ(w->blocks[2].radius, 2);
    EXPECT_TRUE(w->blocks[2].wireframe);
    EXPECT_FLOAT_EQ(w->blocks[2].gradient, 0.5f);
}

TEST_F(Painting, APanelPlacesItsPixmapByItsAlignment)
{
    // Expected results per alignment. The side ratios are 100 / 20 = 5 and 100 / 10 = 10. Cover
    // takes the larger, giving 200 x 100 centred at x = (100 - 200) / 2 = -50; fit takes the
    // smaller, giving 100 x 50 at y = 25. Contain leaves a pixmap that already fits at its own
    // size, so it matches center.
    struct Case
    {
        PixmapAlignment alignment;
        iVec2 position, size;
    };
    // A 20 x 10 pixmap in a 100 x 100 panel.
    const Case cases[] = {
        {PIXMAP_CENTER, iVec2(40, 45), iVec2(20, 10)},   {PIXMAP_CONTAIN, iVec2(40, 45), iVec2(20, 10)},
        {PIXMAP_COVER, iVec2(-50, 0), iVec2(200, 100)}, {PIXMAP_STRETCH, iVec2(0, 0), iVec2(100, 100)},
        {PIXMAP_FIT, iVec2(0, 25), iVec2(100, 50)},
    };
    auto image = CreatePixmap(iVec2(20, 10));
    image->Fill(Vec4(1, 0, 0, 1));
    for (const auto& c : cases)
    {
        auto panel = CreatePanel(0, 0, 100, 100, ui->background);
        panel->SetPixmap(image, c.alignment, 1);
        Paint();
        ASSERT_EQ(panel->blocks.size(), 5u);
        EXPECT_FALSE(panel->blocks[1].hidden) << c.alignment;
        EXPECT_EQ(panel->blocks[1].position, c.position) << c.alignment;
        EXPECT_EQ(panel->blocks[1].size, c.size) << c.alignment;
        EXPECT_EQ(panel->blocks[1].pixmap, image);
        // Detaches the panel so that the next case does not paint on top of it.
        panel->SetParent(nullptr);
    }
    // Sides of 0 give infinite ratios, and no trouble.
    auto flat = CreatePanel(0, 0, 0, 100, ui->background);
    flat->SetPixmap(image, PIXMAP_COVER, 1);
    // Draw is called directly, so the blocks are rebuilt whatever the paint pass would do with a
    // panel of no width.
    flat->Draw(0, 0, 320, 200);
    flat->SetPixmap(image, PIXMAP_FIT, 1);
    flat->Draw(0, 0, 320, 200);
    EXPECT_EQ(flat->blocks[1].size.x, 0);
}
