// Interfaces drawn by a camera: creation and size, the tiles and materials of the widgets'
// blocks, their drawing order, textures on widgets, and the redraw sets the world's frame reads.
#include <gtest/gtest.h>

#include "GUI/Button.h"
#include "GUI/InterfaceCamera.h"
#include "GUI/Label.h"
#include "GUI/Panel.h"
#include "GUI/Slider.h"
#include "Graphics/Font.h"
#include "Graphics/Material.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"
#include "Graphics/Tile.h"
#include "GuiSupport.h"
#include "Platform/Display.h"
#include "WidgetEvents.h"
#include "Window/Display.h"
#include "Window/Window.h"
#include "Window/XSession.h"
#include "SceneTestSupport.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    // The path is absolute with no fallback, so the fixture and the window test at the end both
    // need the font installed there.
    const char* const DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    // Stands for the camera kind: keeps the interfaces, registers no tiles.
    class FakeCamera : public InterfaceCamera
    {
    public:
        // Returns false and leaves the output argument untouched, so there is no size to read from
        // it.
        bool GetRenderTargetSize(iVec2&) const override { return false; }
        std::shared_ptr<Camera> GetTileCamera() override { return nullptr; }
    };

    // A widget with the blocks the test gives it.
    class BlockWidget : public Widget
    {
    public:
        // Draw copies this whole list over the widget's blocks. An edit made here therefore
        // reaches a tile only after the widget has been drawn again, which is why the tests call
        // Redraw and then Frame after each edit.
        std::vector<WidgetBlock> wanted;
        void Draw(int, int, int, int) override { blocks = wanted; }
        // Gives a reference into the wanted list, not into the live blocks. The index is not
        // checked, and the reference goes stale if the list is reassigned or grows.
        WidgetBlock& Block(std::size_t i) { return wanted[i]; }
    };

    WidgetBlock Rectangle(iVec2 at, iVec2 size, Vec4 colour)
    {
        WidgetBlock b;
        b.position = at;
        b.size = size;
        b.color = colour;
        b.hidden = false;
        return b;
    }

    // Builds on Rectangle with white as the colour and leaves the text flags at their default, so
    // a test that wants centred text sets them itself.
    WidgetBlock Text(const WString& text, iVec2 at, iVec2 size)
    {
        WidgetBlock b = Rectangle(at, size, Vec4(1.0f));
        b.istext = true;
        b.text = text;
        return b;
    }

    // The members are destroyed in reverse order of declaration, so the fixture lets go of the
    // interface first, then the font, then the camera. Keep the camera declared first so that it
    // is still there when the interface goes.
    class Interface3D : public ::testing::Test
    {
    protected:
        std::shared_ptr<FakeCamera> camera;
        std::shared_ptr<Font> font;
        std::shared_ptr<Interface> ui;

        void SetUp() override
        {
            ASSERT_TRUE(Core::GameEngine::Get());
            camera = std::make_shared<FakeCamera>();
            font = LoadFont(WString(DejaVu), LOAD_UNMANAGED);
            ASSERT_TRUE(font);
            ui = CreateInterface(camera, font, iVec2(400, 300));
            ASSERT_TRUE(ui);
        }
        // What the world's frame does for the camera.
        void Frame()
        {
            // The list is taken out before the walk, so an interface that queues itself again
            // during its rebuild lands in the camera's own list and cannot disturb the iteration.
            // The clear is needed because a moved-from container has no guaranteed content.
            // Entries are weak, and an interface that has died since it was queued is skipped.
            auto pending = std::move(camera->pendinginterfaces);
            camera->pendinginterfaces.clear();
            for (const auto& w : pending)
                if (auto i = w.lock())
                {
                    i->RebuildPendingWidgets();
                    i->Refresh();
                }
        }
        // Without a parent the widget goes on the root panel. The default place (10, 20) shows up
        // in the expected tile positions, because a tile's position is the widget's plus the
        // block's: a block at (5, 6) gives a tile at (15, 26).
        std::shared_ptr<BlockWidget> Blocks(std::vector<WidgetBlock> blocks, const std::shared_ptr<Widget>& parent = nullptr,
                                            iVec2 at = iVec2(10, 20), iVec2 size = iVec2(100, 50))
        {
            auto w = std::make_shared<BlockWidget>();
            // Filled before Initialize, so that whichever draw comes first already finds the
            // blocks.
            w->wanted = std::move(blocks);
            // EXPECT and not ASSERT: a fatal GoogleTest assertion returns without a value and does
            // not compile in a function that returns one.
            EXPECT_TRUE(w->Initialize(WString(), at.x, at.y, size.x, size.y, parent ? parent : ui->background, 0));
            return w;
        }
    };
}

TEST_F(Interface3D, CreationSizeAndTheCamerasLists)
{
    // Creation without a font is refused, and the next check proves that the refused attempt left
    // no entry behind: the camera still lists just the fixture's interface.
    EXPECT_EQ(CreateInterface(std::shared_ptr<InterfaceCamera>(camera), nullptr, iVec2(10, 10)), nullptr);
    ASSERT_EQ(camera->interfaces.size(), 1u);
    EXPECT_EQ(camera->interfaces[0].lock(), ui);
    EXPECT_EQ(ui->GetWindow(), nullptr);
    EXPECT_EQ(ui->GetInterfaceFont(), font);
    EXPECT_EQ(ui->background->size, iVec2(400, 300));
    // The root panel waits for its tiles, and the camera knows it.
    EXPECT_EQ(camera->pendinginterfaces.size(), 1u);
    Frame();
    EXPECT_TRUE(camera->pendinginterfaces.empty());
    EXPECT_EQ(ui->CountPendingWidgets(), 0u);

    // A new size resizes the root panel at once, but its tiles follow with the next frame, so the
    // interface must be back in the pending list.
    ui->SetSize(iVec2(640, 480));
    EXPECT_EQ(ui->GetSize(), iVec2(640, 480));
    EXPECT_EQ(ui->background->size, iVec2(640, 480));
    EXPECT_EQ(camera->pendinginterfaces.size(), 1u);
    Frame();
    // The same size again asks for nothing.
    ui->SetSize(iVec2(640, 480));
    EXPECT_TRUE(camera->pendinginterfaces.empty());

    // Text metrics come from the interface's font at 12 pixels.
    EXPECT_EQ(ui->GetTextWidth(nullptr, 1.0f, WString("Hello"), 0), font->GetTextWidth(WString("Hello"), 12));
    EXPECT_GT(ui->GetLineHeight(nullptr, 1.0f, 0), 0);

    // Without a camera: an interface that is never drawn.
    auto alone = CreateInterface(std::shared_ptr<InterfaceCamera>(), font, iVec2(100, 100));
    ASSERT_TRUE(alone);
    auto label = CreateLabel(WString("x"), 0, 0, 50, 20, alone->background, 0);
    ASSERT_TRUE(label);
    // Draw must cope with having no camera. The loop accepts an empty list of tiles as well as a
    // list of null entries.
    alone->Draw();
    for (const auto& tile : label->GetBlockObjects()) EXPECT_EQ(tile, nullptr);
}

// The material is looked up by texture and a transparency flag, 0 for opaque and 1 for
// transparent. Going from alpha 1 to 0.5 and back must swap the material on the same tile and end
// at the very same opaque object, not at an equal copy.
TEST_F(Interface3D, ABlockBelowFullAlphaMovesToTheTransparentMaterialAndBack)
{
    auto w = Blocks({Rectangle(iVec2(0, 0), iVec2(40, 30), Vec4(1, 0, 0, 1))});
    Frame();
    ASSERT_EQ(w->GetBlockObjects().size(), 1u);
    auto tile = w->GetBlockObjects()[0];
    ASSERT_TRUE(tile);
    auto opaque = tile->GetMaterial();
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->GetTransparent());
    EXPECT_EQ(opaque, ui->GetCachedMaterial(nullptr, 0));

    w->Block(0).color = Vec4(1, 0, 0, 0.5f);
    // The edit above touched only the wanted list. Without this call the widget would not be
    // queued and the frame would leave the tile as it was.
    w->Redraw();
    Frame();
    EXPECT_EQ(w->GetBlockObjects()[0], tile) << "a colour change keeps the tile";
    ASSERT_TRUE(tile->GetMaterial());
    EXPECT_TRUE(tile->GetMaterial()->GetTransparent());
    EXPECT_EQ(tile->GetMaterial(), ui->GetCachedMaterial(nullptr, 1));
    EXPECT_FLOAT_EQ(tile->GetColor().w, 0.5f);

    w->Block(0).color = Vec4(1, 0, 0, 1);
    w->Redraw();
    Frame();
    EXPECT_EQ(tile->GetMaterial(), opaque);

    // Two opaque untextured blocks share one material.
    auto other = Blocks({Rectangle(iVec2(0, 0), iVec2(5, 5), Vec4(0, 1, 0, 1))});
    Frame();
    EXPECT_EQ(other->GetBlockObjects()[0]->GetMaterial(), opaque);
}

// Scheme colours may exceed 1. The tile must get the clamped value, and the choice of material
// must treat 1.5 like full alpha, so the block stays opaque.
TEST_F(Interface3D, TheHoveredTrackColourOfAlphaOnePointFiveDrawsWithAlphaOne)
{
    // Guards the premise: if the scheme's alpha were 1 or less, the checks below would pass
    // without testing any clamping.
    ASSERT_FLOAT_EQ(ui->GetSchemeColor(WIDGETCOLOR_SLIDERTRACKHOVERED).w, 1.5f);
    auto w = Blocks({Rectangle(iVec2(0, 0), iVec2(40, 30), ui->GetSchemeColor(WIDGETCOLOR_SLIDERTRACKHOVERED))});
    Frame();
    auto tile = w->GetBlockObjects()[0];
    ASSERT_TRUE(tile);
    EXPECT_FLOAT_EQ(tile->GetColor().w, 1.0f);
    EXPECT_FLOAT_EQ(tile->GetColor().x, std::min(1.0f, ui->GetSchemeColor(WIDGETCOLOR_SLIDERTRACKHOVERED).x));
    EXPECT_FALSE(tile->GetMaterial()->GetTransparent());
}

// The cases run in order on one block and their changes add up. After the last case the block
// still has the position and colour of the first two, which the checks after the loop rely on even
// though the tile has been recreated twice since.
TEST_F(Interface3D, ASizeChangeRecreatesTheTileWhilePositionAndColourDoNot)
{
    auto w = Blocks({Rectangle(iVec2(0, 0), iVec2(40, 30), Vec4(1, 0, 0, 1))});
    Frame();
    auto tile = w->GetBlockObjects()[0];
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->GetPosition().x, 10.0f);
    EXPECT_EQ(tile->GetPosition().y, 20.0f);

    struct Case
    {
        const char* change;
        std::function<void(WidgetBlock&)> apply;
        bool recreated;
    };
    const Case cases[] = {
        {"position", [](WidgetBlock& b) { b.position = iVec2(5, 6); }, false},
        {"colour", [](WidgetBlock& b) { b.color = Vec4(0, 0, 1, 1); }, false},
        {"size", [](WidgetBlock& b) { b.size = iVec2(41, 30); }, true},
        {"outline", [](WidgetBlock& b) { b.wireframe = true; }, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.change);
        // Holding the old tile keeps it alive, so a recreated tile cannot get the same address and
        // the pointer comparison below is reliable.
        auto before = w->GetBlockObjects()[0];
        c.apply(w->Block(0));
        w->Redraw();
        Frame();
        auto after = w->GetBlockObjects()[0];
        ASSERT_TRUE(after);
        EXPECT_EQ(after != before, c.recreated);
        EXPECT_EQ(after->GetSize().x, float(w->Block(0).size.x));
        EXPECT_EQ(after->GetOutline(), w->Block(0).wireframe);
    }
    auto tile2 = w->GetBlockObjects()[0];
    // The widget's (10, 20) plus the block's (5, 6) gives (15, 26). A recreated tile has to take
    // over position and colour, not just its new size.
    EXPECT_EQ(tile2->GetPosition().x, 15.0f);
    EXPECT_EQ(tile2->GetPosition().y, 26.0f);
    EXPECT_FLOAT_EQ(tile2->GetColor().z, 1.0f);
}

TEST_F(Interface3D, AClippedBlockHidesItsTileAndShowsItAgainWithTheNewClip)
{
    // The holder has no blocks of its own and serves only to clip. Placed at (0, 0), it makes the
    // kid's coordinates equal to the interface's, so the clip values can be read directly.
    auto holder = Blocks({}, nullptr, iVec2(0, 0), iVec2(100, 100));
    auto kid = Blocks({Rectangle(iVec2(0, 0), iVec2(30, 30), Vec4(1))}, holder, iVec2(20, 20), iVec2(30, 30));
    Frame();
    auto tile = kid->GetBlockObjects()[0];
    ASSERT_TRUE(tile);
    EXPECT_FALSE(tile->GetHidden());
    EXPECT_EQ(tile->GetClipRegion(), Vec4(20, 20, 30, 30));

    // Scrolled out of its parent: clipped away completely.
    kid->SetShape(200, 20, 30, 30);
    Frame();
    EXPECT_TRUE(tile->GetHidden());
    // Half back in: shown with the clip that is left.
    kid->SetShape(85, 20, 30, 30);
    // The kid spans 85 to 115 across while the holder ends at 100, so 15 of its 30 pixels remain.
    // The height is untouched, which gives the clip (85, 20, 15, 30).
    Frame();
    EXPECT_EQ(kid->GetBlockObjects()[0], tile);
    EXPECT_FALSE(tile->GetHidden());
    EXPECT_EQ(tile->GetClipRegion(), Vec4(85, 20, 15, 30));

    // A hidden widget hides its tiles; shown, they come back.
    kid->SetHidden(true);
    // Checked with no frame in between: hiding a widget acts on its tiles immediately, while
    // showing it is checked after a frame.
    EXPECT_TRUE(tile->GetHidden());
    kid->SetHidden(false);
    Frame();
    EXPECT_FALSE(tile->GetHidden());

    // Shown again while clipped away: its tiles stay hidden (the frame does not visit it).
    kid->SetShape(200, 20, 30, 30);
    // This frame hides the tile because of the clip. Hiding and showing the widget afterwards must
    // not undo that, or a tile outside its parent would appear.
    Frame();
    kid->SetHidden(true);
    kid->SetHidden(false);
    Frame();
    EXPECT_TRUE(tile->GetHidden());
}

TEST_F(Interface3D, EmptyTextHasNoTileUntilTextArrives)
{
    auto w = Blocks({Text(WString(""), iVec2(0, 0), iVec2(80, 20))});
    Frame();
    ASSERT_EQ(w->GetBlockObjects().size(), 1u);
    // The list keeps an entry for the block even without a tile, so that block and tile indexes
    // stay in step. Code walking the tiles has to expect null entries.
    EXPECT_EQ(w->GetBlockObjects()[0], nullptr);

    w->Block(0).text = WString("Hi");
    w->Block(0).textflags = TEXT_CENTER | TEXT_MIDDLE;
    w->Redraw();
    Frame();
    auto tile = w->GetBlockObjects()[0];
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->GetText(), WString("Hi"));
    EXPECT_EQ(tile->GetFontSize(), 12);
    // Centred in its block: half the width and half the height (rounded) from its corner.
    EXPECT_EQ(tile->GetPosition().x, 10.0f + 40.0f);
    // With the widget at (10, 20) and a block of 80 by 20, the centre is at (50, 30).
    EXPECT_EQ(tile->GetPosition().y, 20.0f + 10.0f);
    // Text tiles draw from the atlas through the transparent material of the cache.
    ASSERT_TRUE(tile->GetMaterial());
    EXPECT_EQ(tile->GetMaterial()->GetTexture(0), tile->GetAtlas());
    EXPECT_TRUE(tile->GetMaterial()->GetTransparent());
    EXPECT_EQ(tile->GetMaterial(), ui->GetCachedMaterial(tile->GetAtlas(), 1));

    // New text on the same tile; a larger font scale lays it out again at the new size.
    w->Block(0).text = WString("Hello");
    w->Redraw();
    Frame();
    EXPECT_EQ(w->GetBlockObjects()[0], tile);
    EXPECT_EQ(tile->GetText(), WString("Hello"));
    // No Redraw here: changing the font scale has to queue the widget by itself. The size doubles
    // from 12 to 24 on the same tile.
    w->SetFontScale(2.0f);
    Frame();
    EXPECT_EQ(tile->GetFontSize(), 24);
    // Compared with the atlas the tile has now, since laying the text out at another size may
    // change it and the material has to follow.
    EXPECT_EQ(tile->GetMaterial()->GetTexture(0), tile->GetAtlas());

    // A block that turns into a rectangle takes a rectangle tile.
    w->Block(0).istext = false;
    w->Redraw();
    Frame();
    ASSERT_TRUE(w->GetBlockObjects()[0]);
    EXPECT_EQ(w->GetBlockObjects()[0]->GetFont(), nullptr);
}

// Numbers are handed out depth first, one per tile: a widget's own blocks, then each kid with
// everything below it. The grandkid was created last, yet it gets next + 3, ahead of its parent's
// sibling at next + 4.
TEST_F(Interface3D, RenderOrderNumbersTheFirstTreeParentsBeforeKids)
{
    auto parent = Blocks({Rectangle(iVec2(0, 0), iVec2(90, 90), Vec4(1)), Rectangle(iVec2(1, 1), iVec2(8, 8), Vec4(1))},
                         nullptr, iVec2(0, 0), iVec2(100, 100));
    auto first = Blocks({Rectangle(iVec2(0, 0), iVec2(10, 10), Vec4(1))}, parent, iVec2(10, 10), iVec2(20, 20));
    auto second = Blocks({Rectangle(iVec2(0, 0), iVec2(10, 10), Vec4(1)), Rectangle(iVec2(2, 2), iVec2(4, 4), Vec4(1))},
                         parent, iVec2(40, 10), iVec2(20, 20));
    auto grandkid = Blocks({Rectangle(iVec2(0, 0), iVec2(5, 5), Vec4(1))}, first, iVec2(1, 1), iVec2(10, 10));
    Frame();
    // The root panel's own tiles come first.
    int next = 10001;
    // Null entries use up no number, so the counter moves only for tiles that exist and ends at
    // the first number free for the widgets below the root.
    for (const auto& t : ui->background->GetBlockObjects())
        if (t) EXPECT_EQ(t->GetOrder(), next++);
    // A widget's render order is the number of its first tile.
    EXPECT_EQ(parent->GetRenderOrder(), next);
    EXPECT_EQ(parent->GetBlockObjects()[0]->GetOrder(), next);
    EXPECT_EQ(parent->GetBlockObjects()[1]->GetOrder(), next + 1);
    EXPECT_EQ(first->GetBlockObjects()[0]->GetOrder(), next + 2);
    EXPECT_EQ(grandkid->GetBlockObjects()[0]->GetOrder(), next + 3);
    EXPECT_EQ(second->GetBlockObjects()[0]->GetOrder(), next + 4);
    EXPECT_EQ(second->GetBlockObjects()[1]->GetOrder(), next + 5);
    EXPECT_EQ(second->GetRenderOrder(), next + 4);
}

// Block layouts of the real kinds are not fixed here. The test asks for a visible caption and at
// least one more visible tile on the button, and for clamped alpha on both widgets. A tile with a
// font counts as text.
TEST_F(Interface3D, RealKindsMakeTheirTiles)
{
    auto button = CreateButton(WString("OK"), 20, 20, 80, 30, ui->background, 0);
    auto slider = CreateSlider(20, 60, 120, 20, ui->background, 0);
    ASSERT_TRUE(button && slider);
    Frame();
    int tiles = 0, texts = 0;
    for (const auto& t : button->GetBlockObjects())
        if (t && !t->GetHidden())
        {
            ++tiles;
            if (t->GetFont()) ++texts;
            EXPECT_LE(t->GetColor().w, 1.0f);
        }
    EXPECT_GE(tiles, 2);
    EXPECT_EQ(texts, 1) << "the caption";
    for (const auto& t : slider->GetBlockObjects())
        if (t) EXPECT_LE(t->GetColor().w, 1.0f);
}

// The pixmap is a stand for the texture: it reports the texture's size and format, owns no pixels,
// and hands back the same texture whatever filter is asked for.
TEST_F(Interface3D, SetTextureShowsTheTextureItselfThroughAStandingPixmap)
{
    auto texture = CreateTexture(TEXTURE_2D, 16, 8);
    ASSERT_TRUE(texture);
    auto panel = CreatePanel(0, 0, 50, 50, ui->background, 0);
    ASSERT_TRUE(panel);
    panel->SetTexture(texture);
    EXPECT_EQ(panel->GetWidgetTexture(), texture);
    auto standing = panel->GetPixmap();
    ASSERT_TRUE(standing);
    EXPECT_EQ(standing->size, iVec2(16, 8));
    EXPECT_EQ(standing->format, texture->format);
    EXPECT_EQ(standing->pixels, nullptr) << "no pixels are copied";
    for (int filter : {int(TEXTUREFILTER_NEAREST), int(TEXTUREFILTER_LINEAR), int(TEXTUREFILTER_CUBIC)})
        EXPECT_EQ(standing->GetTexture(filter), texture) << filter;
    Frame();
    // The block showing it draws the texture, transparently, through the cache.
    bool found = false;
    // The tile is searched for by its texture because the panel may have other blocks, whose
    // number and order the test does not assume.
    for (const auto& t : panel->GetBlockObjects())
        if (t && t->GetMaterial() && t->GetMaterial()->GetTexture(0) == texture)
        {
            found = true;
            EXPECT_TRUE(t->GetMaterial()->GetTransparent());
            EXPECT_EQ(t->GetMaterial(), ui->GetCachedMaterial(texture, 1));
        }
    EXPECT_TRUE(found);
}

// Runs on the window fixture, unlike its neighbours. The refusal must leave both the texture and
// the pixmap unset.
TEST_F(GuiTest, SetTextureOnAWindowInterfaceIsRefusedWithAnError)
{
    Testing::CatchPrints();
    // Emptied first so that the last line can only come from this test. The fatal check for
    // emptiness further down protects the call to back(), which is undefined on an empty
    // container.
    Testing::PrintedLines().clear();
    auto panel = CreatePanel(0, 0, 50, 50, ui->background, 0);
    auto texture = CreateTexture(TEXTURE_2D, 4, 4);
    ASSERT_TRUE(panel && texture);
    panel->SetTexture(texture);
    EXPECT_EQ(panel->GetWidgetTexture(), nullptr);
    EXPECT_EQ(panel->GetPixmap(), nullptr);
    ASSERT_FALSE(Testing::PrintedLines().empty());
    EXPECT_EQ(Testing::PrintedLines().back(), "Error: Widget::SetTexture can only be used with a 3D interface");
}

TEST_F(Interface3D, EventsAndPaintingWithoutAWindow)
{
    auto button = CreateButton(WString("Go"), 20, 20, 80, 30, ui->background, 0);
    ASSERT_TRUE(button);
    Frame();
    // Any window may be the source; positions are the interface's own pixels.
    auto source = CreateOffscreenWindow(64, 64);
    ASSERT_TRUE(source);
    // Clears older events, so an action found on the button below must come from this click. The
    // point (50, 30) lies inside the button, which covers 20 to 100 across and 20 to 50 down.
    FlushEvents();
    ui->ProcessEvent(EVENT_MOUSEMOVE, source, 0, 50, 30, 0, 0);
    EXPECT_EQ(ui->GetHoveredWidget(), button);
    ui->ProcessEvent(EVENT_MOUSEDOWN, source, MOUSE_LEFT, 50, 30, 0, 0);
    ui->ProcessEvent(EVENT_MOUSEUP, source, MOUSE_LEFT, 50, 30, 0, 0);
    bool acted = false;
    for (const auto& e : TakeQueued(button))
        if (e.id == EVENT_WIDGETACTION) acted = true;
    EXPECT_TRUE(acted);
    // A source that is not a window is ignored.
    ui->ProcessEvent(EVENT_MOUSEMOVE, button, 0, 300, 200, 0, 0);
    EXPECT_EQ(ui->GetHoveredWidget(), button);

    // The hover and press changed the button's look: it waits, and so does the interface.
    Frame();
    EXPECT_TRUE(camera->pendinginterfaces.empty());
    // A paint event puts the interface back in the camera's list although no widget has changed
    // since the last frame.
    ui->ProcessEvent(EVENT_WINDOWPAINT, source, 0, 0, 0, 400, 300);
    EXPECT_EQ(camera->pendinginterfaces.size(), 1u);
    Frame();

    // Locked, Draw waits; unlocked, it rebuilds.
    ui->Lock();
    button->SetText(WString("Stop"));
    // The new caption has queued the button, and this Draw must leave it queued while the lock is
    // held. After the unlock, Draw rebuilds the tiles directly, with no call to Frame.
    ui->Draw();
    EXPECT_GT(ui->CountPendingWidgets(), 0u);
    ui->Unlock();
    ui->Draw();
    EXPECT_EQ(ui->CountPendingWidgets(), 0u);
    bool caption = false;
    for (const auto& t : button->GetBlockObjects())
        if (t && t->GetFont() && t->GetText() == WString("Stop")) caption = true;
    EXPECT_TRUE(caption);
    ui->SetRenderLayers(6);
    EXPECT_EQ(ui->GetRenderLayers(), 6u);
}

TEST_F(Interface3D, InterfacesThatAreGoneLeaveTheCamerasList)
{
    // The returned pointers are dropped, so each interface dies at the end of its statement and
    // leaves an expired weak entry. Each creation prunes the entries before it, so the list does
    // not grow with the number of interfaces ever made. The living one must keep its place at the
    // front.
    for (int i = 0; i < 5; ++i) CreateInterface(camera, font, iVec2(10, 10));
    CreateInterface(camera, font, iVec2(10, 10));
    // The fixture's interface and the one just made (already gone, pruned by the next).
    EXPECT_LE(camera->interfaces.size(), 2u);
    EXPECT_EQ(camera->interfaces[0].lock(), ui);
}

TEST_F(Interface3D, AChangeRebuildsOnlyThatWidgetsTiles)
{
    std::vector<std::shared_ptr<Widget>> buttons;
    // Ten buttons to a row, 40 apart across and 30 down, each 36 by 26, so none overlap. Button 17
    // sits in column 7 of row 1, at (280, 30).
    for (int i = 0; i < 50; ++i) buttons.push_back(CreateButton(WString("B"), (i % 10) * 40, (i / 10) * 30, 36, 26, ui->background, 0));
    Frame();
    // Every tile as it was, to see which the next frame replaces or moves.
    std::vector<std::vector<std::shared_ptr<Tile>>> before;
    // These copies hold shared pointers, so a replaced tile stays alive and its address cannot be
    // reused. Equal lists later mean the very same tile objects.
    for (const auto& b : buttons) before.push_back(b->GetBlockObjects());
    buttons[17]->SetText(WString("Changed"));
    EXPECT_EQ(ui->CountPendingWidgets(), 1u);
    Frame();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (i != 17) EXPECT_EQ(buttons[i]->GetBlockObjects(), before[i]) << i;
    bool changed = false;
    for (const auto& t : buttons[17]->GetBlockObjects())
        if (t && t->GetText() == WString("Changed")) changed = true;
    EXPECT_TRUE(changed);
}

// Uses a real window on an X session instead of the fixture, because the click has to travel
// through the window system before it reaches the interface.
TEST(Interface3DWindowEvents, AClickOnTheWindowHandedOnByTheApplicationActivatesTheButton)
{
    ASSERT_TRUE(XSession::Get().Start(false)) << XSession::Get().error;
    ASSERT_TRUE(Core::GameEngine::Get());
    ASSERT_TRUE(Platform::DisplayConnected());
    auto window = CreateWindow(WString("Camera GUI"), 100, 100, 320, 240, nullptr, WINDOW_TITLEBAR);
    ASSERT_TRUE(window);
    auto camera = std::make_shared<FakeCamera>();
    auto font = LoadFont(WString(DejaVu), LOAD_UNMANAGED);
    // The interface takes the window's client size, so positions in the window's events can be
    // used unchanged as interface pixels.
    auto ui = CreateInterface(camera, font, window->ClientSize());
    ASSERT_TRUE(ui);
    auto button = CreateButton(WString("Go"), 40, 40, 100, 30, ui->background, 0);
    PumpFor(100);
    TakeQueued();
    // (90, 55) is the centre of the button, which starts at (40, 40) and measures 100 by 30. The
    // mouse tool needs the point in screen coordinates.
    const iVec2 at = TransformPoint(iVec2(90, 55), window, nullptr);
    Shell("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " sleep 0.1 click 1");
    auto events = PumpFor(400);
    // Adds whatever is still queued after pumping, so that no part of the click is missed.
    for (auto& e : TakeQueued()) events.push_back(e);
    // The application's loop: the window's events go to the camera's interface.
    int handed = 0;
    for (const auto& e : events)
        if (e.source == window)
        {
            // The interface belongs to a camera and knows no window, so the events have to be
            // passed on by hand. Events from other sources are left out.
            ui->ProcessEvent(e);
            ++handed;
        }
    // Tells a click that never arrived apart from a button that failed to react to it.
    EXPECT_GT(handed, 0);
    const auto actions = Queued(button, {EVENT_WIDGETACTION});
    EXPECT_EQ(actions.size(), 1u);
    // The pointer leaves, and the window goes with its events, for the tests after this one.
    Shell("xdotool mousemove 0 0");
    window.reset();
    PumpFor(50);
    TakeQueued();
}
