// Menus: shortcut texts, the bar's layout and hit test, hot keys, and (under the tests' own
// Xvfb) the pop-up lists: their size, placement, rows, choosing and the context pop-up.
#include "ErrorSupport.h"
#include "GUI/Button.h"
#include "GUI/Menu.h"
#include "GUI/MenuPopup.h"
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
    // Checks menus without a display server: shortcut texts, placing, hit tests in the bar and hot
    // keys. The second fixture, MenuPopups, adds a real X window and follows the pop-up lists
    // through opening, switching, choosing and closing. A menu's parent decides its part: under
    // the background it is a bar, under a bar a title, under a title a row, and directly under ui
    // the root of a context pop-up. A title or row must be hovered before it is pressed or
    // released, so the tests send a move first.
    class Menus : public GuiTest
    {
    protected:
        std::shared_ptr<Menu> Bar() { return CreateMenu(WString(), ui->background); }
        // Measures with the interface's own text width, so expected positions are computed and not
        // tied to one font.
        int Width(const char* text) { return ui->GetTextWidth(nullptr, 1.0f, WString(text), 0); }
    };
}

TEST_F(Menus, ShortcutTextsNameTheModifiersThenTheKey)
{
    auto bar = Bar();
    struct Case
    {
        int key, modifiers;
        const char* text;
    };
    // The modifiers are bits: 1 is Ctrl, 2 is Alt and 4 is Shift. The text names them in the order
    // Alt, Ctrl, Shift, so 3 gives "Alt+Ctrl+". Key 500 has no name and leaves the prefix alone,
    // while key 0 means no shortcut and gives an empty text whatever the modifiers.
    const Case cases[] = {
        {83, 3, "Alt+Ctrl+S"}, {112, 4, "Shift+F1"},    {83, 1, "Ctrl+S"},       {96, 0, "Numpad 0"},
        {65, 7, "Alt+Ctrl+Shift+A"}, {220, 2, "Alt+\\"}, {123, 0, "F12"},        {192, 1, "Ctrl+~"},
        {500, 7, "Alt+Ctrl+Shift+"}, {500, 0, ""},       {0, 7, ""},
    };
    for (const auto& c : cases)
    {
        auto item = CreateMenu(WString("Item"), bar, c.key, c.modifiers);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->GetShortcutText().ToUtf8String(), c.text) << c.key << " " << c.modifiers;
    }
    // A code without a name keeps its empty name.
    EXPECT_EQ(GetKeyName(500), WString());
}

TEST_F(Menus, BarsAndItemsTakeTheirPlaces)
{
    // Without a parent no menu is made, and the result is empty.
    EXPECT_FALSE(CreateMenu(WString("x"), std::shared_ptr<Widget>()));
    auto bar = Bar();
    ASSERT_TRUE(bar);
    // The bar takes the full client width of its parent and a fixed height of 24.
    EXPECT_EQ(bar->size, iVec2(ui->background->ClientSize().x, 24));
    EXPECT_EQ(bar->position, iVec2(0, 0));
    auto file = CreateMenu(WString("File"), bar);
    EXPECT_EQ(file->size, iVec2(0, 0));
    EXPECT_EQ(file->position.y, 0);
    EXPECT_EQ(file->GetRootMenu(), bar);
    auto open = CreateMenu(WString("Open"), file);
    // The root is found through every level: "Open" lies under "File", which lies under the bar.
    EXPECT_EQ(open->GetRootMenu(), bar);
    EXPECT_EQ(bar->GetRootMenu(), bar);
    // The bar has the parent's width; an item lies at its parent's width.
    auto item = CreateMenu(WString("Deep"), open);
    EXPECT_EQ(item->position, iVec2(open->size.x, 0));
}

TEST_F(Menus, TheBarHitsTitlesByTheirTextWidthsPlusMargins)
{
    auto bar = Bar();
    auto file = CreateMenu(WString("File"), bar);
    // Not a menu: no place in the row.
    Probe(bar, 0, 0, 10, 10);
    auto edit = CreateMenu(WString("Edit"), bar);
    const int w1 = Width("File"), w2 = Width("Edit");
    bar->Draw(0, 0, 0, 0);
    // Two of the four blocks are the titles. The probe between them adds none and takes up no
    // width.
    ASSERT_EQ(bar->blocks.size(), 4u);
    EXPECT_EQ(bar->blocks[2].text, WString("File"));
    // Each title has a margin of 18 on both sides, so its cell is the text width plus 36.
    EXPECT_EQ(bar->blocks[2].position.x, 18);
    // The second cell starts at w1 + 36, and its text is 18 further in.
    EXPECT_EQ(bar->blocks[3].position.x, w1 + 36 + 18);
    EXPECT_EQ(file->position, iVec2(0, 26));
    EXPECT_EQ(edit->position, iVec2(w1 + 36, 26));

    // This is the last pixel of the "File" cell; the next one, w1 + 36, already belongs to "Edit".
    bar->MouseMove(w1 + 35, 5);
    EXPECT_EQ(bar->GetHoverItem(), file);
    bar->Draw(0, 0, 0, 0);
    EXPECT_FALSE(bar->blocks[1].hidden);
    EXPECT_EQ(bar->blocks[1].position, iVec2(0, 0));
    // Block 1 is the highlight. Once drawn, it covers the hovered title's whole cell over the full
    // height of the bar.
    EXPECT_EQ(bar->blocks[1].size, iVec2(w1 + 36, 24));
    bar->MouseMove(w1 + 36, 5);
    EXPECT_EQ(bar->GetHoverItem(), edit);
    bar->Draw(0, 0, 0, 0);
    EXPECT_EQ(bar->blocks[1].position.x, w1 + 36);
    // Two cells take w1 + w2 + 72 pixels, so this is the first position past the last title.
    bar->MouseMove(w1 + w2 + 72, 5);
    EXPECT_FALSE(bar->GetHoverItem());
    bar->MouseMove(10, 5);
    bar->MouseLeave(10, 30);
    EXPECT_FALSE(bar->GetHoverItem());
}

TEST_F(Menus, AShortcutFiresItsItemUnlessDisabled)
{
    auto bar = Bar();
    auto file = CreateMenu(WString("File"), bar);
    auto save = CreateMenu(WString("Save"), file, 83, 1);
    TakeQueued();
    // Control goes down first and is not released in this test, so it is held for each later press
    // of 83.
    ui->ProcessEvent(EVENT_KEYDOWN, window, 17, 0, 0, 0, 0);
    ui->ProcessEvent(EVENT_KEYDOWN, window, 83, 0, 0, 0, 0);
    EXPECT_EQ(Queued(save, {EVENT_WIDGETACTION}), (std::vector<IdData>{{EVENT_WIDGETACTION, 0}}));
    // The key is released so that the next key-down is a new press.
    ui->ProcessEvent(EVENT_KEYUP, window, 83, 0, 0, 0, 0);
    save->Disable();
    ui->ProcessEvent(EVENT_KEYDOWN, window, 83, 0, 0, 0, 0);
    // The item is disabled at this point, so its shortcut finds it but emits nothing.
    EXPECT_TRUE(Queued(save, {EVENT_WIDGETACTION}).empty());
    // Shift as well: no entry for that set.
    save->Enable();
    // Shift joins the held Control, making the set 5. The item was registered with 1, and the
    // match has to be exact.
    ui->ProcessEvent(EVENT_KEYDOWN, window, 16, 0, 0, 0, 0);
    ui->ProcessEvent(EVENT_KEYDOWN, window, 83, 0, 0, 0, 0);
    EXPECT_TRUE(Queued(save, {EVENT_WIDGETACTION}).empty());
}

TEST_F(Menus, WithoutADisplayServerNoListOpensAndNothingBreaks)
{
    auto bar = Bar();
    auto file = CreateMenu(WString("File"), bar);
    CreateMenu(WString("Open"), file);
    bar->MouseMove(5, 5);
    bar->MouseDown(1, 5, 5);
    // With no display server the press makes no window, and the bar must not count itself as open
    // either.
    EXPECT_FALSE(file->GetPopupWindow());
    EXPECT_FALSE(bar->GetOpen());
    auto root = CreateMenu(WString(), ui);
    ASSERT_TRUE(root);
    CreateMenu(WString("Copy"), root);
    ShowPopupMenu(window, root, 10, 10, nullptr);
    EXPECT_FALSE(root->GetPopupWindow());
    // A title inside a bar is refused as a context pop-up, while the menu made directly under ui
    // was accepted.
    EXPECT_EQ(Testing::ErrorOf([&] { ShowPopupMenu(window, file, 0, 0, nullptr); }), "Menu must have NULL parent.");
    // Not a menu: nothing.
    ShowPopupMenu(window, ui->background, 0, 0, nullptr);
}

namespace
{
    // A real window under the tests' own Xvfb, with a menu bar.
    class MenuPopups : public ::testing::Test
    {
    protected:
        std::shared_ptr<Window> window;
        std::shared_ptr<Interface> ui;
        std::shared_ptr<Menu> bar;

        // The X session has to run before the engine and the display are asked for, and the window
        // must exist before its interface. A failed ASSERT here ends SetUp and skips the test
        // body.
        void SetUp() override
        {
            ASSERT_TRUE(XSession::Get().Start(false)) << XSession::Get().error;
            ASSERT_TRUE(Core::GameEngine::Get());
            ASSERT_TRUE(Platform::DisplayConnected());
            window = CreateWindow(WString("Menus"), 100, 100, 400, 300, nullptr, WINDOW_TITLEBAR);
            ASSERT_TRUE(window);
            ui = CreateInterface(window);
            ASSERT_TRUE(ui);
            bar = CreateMenu(WString(), ui->background);
            // Lets the new window's first events arrive, then throws them away, so each test
            // starts with an empty queue.
            PumpFor(50);
            TakeQueued();
        }
        // Releases in the reverse order of creation: bar, interface, window. It also runs after a
        // failed SetUp, where resetting an empty pointer does nothing. The last pump and read keep
        // leftover events from reaching the next test.
        void TearDown() override
        {
            bar.reset();
            ui.reset();
            window.reset();
            PumpFor(20);
            TakeQueued();
        }
        int Width(const WString& text) { return ui->GetTextWidth(nullptr, 1.0f, text, 0); }
        // Opens the title's list by pressing it.
        void Press(int x)
        {
            // The bar's paint places the items.
            PumpFor(30);
            // The move makes the title the hovered one, which the press then opens.
            bar->MouseMove(x, 5);
            bar->MouseDown(1, x, 5);
        }
    };
}

TEST_F(MenuPopups, AListIsAsHighAsItsRowsAndAsWideAsItsWidestText)
{
    auto file = CreateMenu(WString("File"), bar);
    for (const char* t : {"Open", "Save", "Quit"}) CreateMenu(WString(t), file);
    Press(5);
    ASSERT_TRUE(file->GetPopupWindow());
    EXPECT_FALSE(file->GetPopupWindow()->GetHidden());
    EXPECT_TRUE(bar->GetOpen());
    EXPECT_EQ(bar->GetOpenItem(), file);
    // Three rows of 24 and a padding of 4 above and below give 80. The texts are short, so the
    // width is the minimum of 164.
    EXPECT_EQ(file->GetPopupWindow()->ClientSize(), iVec2(164, 80));
    // Below the bar, at the title's highlight.
    const iVec2 corner = TransformPoint(iVec2(0, 24), window, nullptr);
    EXPECT_EQ(file->GetPopupWindow()->GetPosition(true), corner);
    // A second press closes it.
    bar->MouseDown(1, 5, 5);
    // Closing hides the window and keeps it, so the pointer is still valid here.
    EXPECT_TRUE(file->GetPopupWindow()->GetHidden());
    EXPECT_FALSE(bar->GetOpen());

    // Wider text, a separator and a shortcut.
    auto edit = CreateMenu(WString("Edit"), bar);
    const WString wide("A rather long item text that needs room");
    CreateMenu(wide, edit);
    CreateMenu(WString(), edit);
    auto paste = CreateMenu(WString("Paste"), edit, 86, 1);
    // The widest row decides. A row with a shortcut needs its text, a gap of 24 and the shortcut
    // text; 52 is then added for the margins.
    const int needed = std::max(Width(wide), Width(WString("Paste")) + 24 + Width(paste->GetShortcutText())) + 52;
    // Makes sure the text, and not the minimum width, decides the size checked below.
    ASSERT_GT(needed, 164);
    // An item without text is a separator 9 pixels high, so the height is 4 + 24 + 9 + 24 + 4 =
    // 65.
    EXPECT_EQ(bar->PopupSize(edit), iVec2(needed, 4 + 24 + 9 + 24 + 4));
    const int w1 = Width(WString("File"));
    // Five pixels into the cell of the second title.
    Press(w1 + 36 + 5);
    ASSERT_TRUE(edit->GetPopupWindow());
    EXPECT_EQ(edit->GetPopupWindow()->ClientSize(), iVec2(needed, 65));
    // The separator: a line at y + 4 from x 40 to width - 2.
    auto panel = edit->GetPopupPanel();
    panel->Draw(0, 0, 0, 0);
    bool line = false;
    // The line is a plain block, neither text nor picture. It runs from 40 to needed - 2, so it is
    // needed - 42 wide, and it lies at 4 + 24 + 4 = 32.
    for (const auto& b : panel->blocks)
        if (!b.istext && !b.pixmap && b.size == iVec2(needed - 42, 1) && b.position == iVec2(40, 4 + 24 + 4)) line = true;
    EXPECT_TRUE(line);
}

TEST_F(MenuPopups, SlidingAlongTheBarSwitchesTheOpenList)
{
    auto file = CreateMenu(WString("File"), bar);
    CreateMenu(WString("Open"), file);
    auto edit = CreateMenu(WString("Edit"), bar);
    CreateMenu(WString("Copy"), edit);
    const int w1 = Width(WString("File"));
    // Without an open list the bar only highlights.
    bar->MouseMove(w1 + 40, 5);
    // The list may not have a window yet, so the null check has to come before the question
    // whether it is hidden.
    EXPECT_FALSE(edit->GetPopupWindow() && !edit->GetPopupWindow()->GetHidden());
    Press(5);
    ASSERT_TRUE(file->GetPopupWindow());
    bar->MouseMove(w1 + 40, 5);
    // While one list is open, a move onto another title is enough to switch, with no press.
    EXPECT_EQ(bar->GetOpenItem(), edit);
    ASSERT_TRUE(edit->GetPopupWindow());
    EXPECT_FALSE(edit->GetPopupWindow()->GetHidden());
    EXPECT_TRUE(file->GetPopupWindow()->GetHidden());
    // Losing the focus closes it.
    bar->LoseFocus();
    EXPECT_TRUE(edit->GetPopupWindow()->GetHidden());
    EXPECT_FALSE(bar->GetOpen());
}

TEST_F(MenuPopups, ChoosingARowEmitsTheItemsActionAndClosesTheLists)
{
    auto file = CreateMenu(WString("File"), bar);
    auto open = CreateMenu(WString("Open"), file);
    auto recent = CreateMenu(WString("Recent"), file);
    auto first = CreateMenu(WString("first.txt"), recent);
    auto quit = CreateMenu(WString("Quit"), file);
    Press(5);
    auto panel = file->GetPopupPanel();
    ASSERT_TRUE(panel);
    // Row 0 spans the top padding; a release with no row does nothing.
    panel->MouseUp(1, 5, 5);
    panel->MouseMove(5, 0);
    EXPECT_EQ(panel->GetHoverIndex(), 0);
    // Row 0 ends at 4 + 24 = 28, so 33 is five pixels into row 1.
    panel->MouseMove(5, 4 + 24 + 5);
    EXPECT_EQ(panel->GetHoverIndex(), 1);
    // Hovering a row with items opens its list at the list's outer right edge minus 1.
    ASSERT_TRUE(recent->GetPopupWindow());
    EXPECT_FALSE(recent->GetPopupWindow()->GetHidden());
    // The sub-list starts 4 pixels above its row, so that after its own top padding its first row
    // lines up with the row that opened it.
    const iVec2 edge = TransformPoint(iVec2(file->GetPopupWindow()->GetSize().x, 4 + 24 - 4), file->GetPopupWindow(), nullptr);
    EXPECT_EQ(recent->GetPopupWindow()->GetPosition(true), edge - iVec2(1, 0));
    // A row with items is not chosen.
    panel->MouseUp(1, 5, 33);
    EXPECT_TRUE(Queued(recent, {EVENT_WIDGETACTION}).empty());
    // Choosing in the sub-list closes every list.
    auto sub = recent->GetPopupPanel();
    sub->MouseMove(5, 5);
    sub->MouseUp(1, 5, 5);
    // Only the events of the chosen item are read, and there must be exactly one.
    auto events = TakeQueued(first);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, EVENT_WIDGETACTION);
    // An item chosen from a bar's list carries no extra object; that belongs to context pop-ups.
    EXPECT_FALSE(events[0].extra);
    EXPECT_TRUE(recent->GetPopupWindow()->GetHidden());
    EXPECT_TRUE(file->GetPopupWindow()->GetHidden());
    EXPECT_FALSE(bar->GetOpen());
    // A disabled row does nothing.
    Press(5);
    // The item is disabled while its list is already open, so the release has to look at the
    // current state.
    quit->Disable();
    panel = file->GetPopupPanel();
    panel->MouseMove(5, 4 + 48 + 5);
    // A disabled row can still be hovered; it just cannot be chosen.
    EXPECT_EQ(panel->GetHoverIndex(), 2);
    panel->MouseUp(1, 5, 4 + 48 + 5);
    EXPECT_TRUE(TakeQueued(quit).empty());
    (void)open;
}

TEST_F(MenuPopups, AContextPopupNearTheRightEdgeOpensToTheLeftAndCarriesTheExtraObject)
{
    auto root = CreateMenu(WString(), ui);
    ASSERT_TRUE(root);
    auto cut = CreateMenu(WString("Cut"), root);
    auto hidden = CreateMenu(WString("Hidden"), root);
    // A hidden item gets no row, so "Copy" moves up to row 1.
    hidden->SetHidden(true);
    auto copy = CreateMenu(WString("Copy"), root);
    auto area = window->display->ClientArea();
    const iVec2 origin = TransformPoint(iVec2(0, 0), window, nullptr);
    // Ten pixels short of the right edge of the display's client area, turned into window
    // coordinates. A list 164 wide has no room there.
    const int x = area.x + area.z - 10 - origin.x;
    // Serves only as an object whose identity can be followed from the call to the event.
    auto extra = CreateOffscreenWindow(1, 1);
    TakeQueued();
    ShowPopupMenu(window, root, x, 20, extra);
    EXPECT_EQ(Queued(root, {EVENT_WIDGETOPEN}).size(), 1u);
    EXPECT_EQ(GetCurrentPopupMenu(), root);
    ASSERT_TRUE(root->GetPopupWindow());
    // Hidden items are left out.
    EXPECT_EQ(root->GetPopupPanel()->CountItems(), 2);
    // Two visible rows give 4 + 2 * 24 + 4 = 56.
    EXPECT_EQ(root->GetPopupWindow()->ClientSize(), iVec2(164, 56));
    const iVec2 at = root->GetPopupWindow()->GetPosition(true);
    // The list opens to the left, with its right edge at the requested point, so the whole width
    // is subtracted.
    EXPECT_EQ(at, TransformPoint(iVec2(x, 20), window, nullptr) - iVec2(164, 0));
    EXPECT_EQ(ui->GetFocus(), root);
    auto panel = root->GetPopupPanel();
    // With "Hidden" left out, y 33 falls on "Copy".
    panel->MouseMove(5, 4 + 24 + 5);
    panel->MouseUp(1, 5, 4 + 24 + 5);
    auto events = TakeQueued(copy);
    ASSERT_EQ(events.size(), 1u);
    // The object given to ShowPopupMenu arrives with the chosen item's event.
    EXPECT_EQ(events[0].extra, extra);
    EXPECT_FALSE(GetCurrentPopupMenu());
    EXPECT_TRUE(root->GetPopupWindow()->GetHidden());

    // Escape going down collapses a shown context pop-up.
    ShowPopupMenu(window, root, 10, 10, nullptr);
    EXPECT_FALSE(root->GetPopupWindow()->GetHidden());
    // Key 27 is Escape. The key going down is enough; no release is sent.
    ui->ProcessEvent(EVENT_KEYDOWN, window, 27, 0, 0, 0, 0);
    EXPECT_TRUE(root->GetPopupWindow()->GetHidden());
    EXPECT_FALSE(GetCurrentPopupMenu());
    EXPECT_TRUE(root->Collapsed());
    (void)cut;
}

TEST_F(MenuPopups, EscapeClosesTheOpenListAndStopsThere)
{
    auto file = CreateMenu(WString("File"), bar);
    CreateMenu(WString("Open"), file);
    // A cancel button reacts to Escape, so it shows whether the key got past the open list.
    auto cancel = CreateButton(WString("Cancel"), 10, 100, 80, 30, ui->background, BUTTON_CANCEL);
    Press(5);
    ASSERT_TRUE(file->GetPopupWindow());
    ASSERT_FALSE(file->GetPopupWindow()->GetHidden());
    // Drops the events from opening the list, so only those caused by Escape are left.
    TakeQueued();
    ui->ProcessEvent(EVENT_KEYDOWN, window, 27, 0, 0, 0, 0);
    // The release is sent too, since neither half of the key press may reach the button.
    ui->ProcessEvent(EVENT_KEYUP, window, 27, 0, 0, 0, 0);
    EXPECT_TRUE(file->GetPopupWindow()->GetHidden());
    EXPECT_FALSE(bar->GetOpen());
    EXPECT_TRUE(Queued(cancel, {EVENT_WIDGETACTION}).empty()) << "Escape closed the list and pressed Cancel too";
    // With nothing open it presses Cancel as before.
    ui->ProcessEvent(EVENT_KEYDOWN, window, 27, 0, 0, 0, 0);
    EXPECT_EQ(Queued(cancel, {EVENT_WIDGETACTION}).size(), 1u);
}

TEST_F(MenuPopups, TheMoveThatEntersTheBarIsAMoveOverItsTitles)
{
    auto file = CreateMenu(WString("File"), bar);
    CreateMenu(WString("Open"), file);
    auto edit = CreateMenu(WString("Edit"), bar);
    CreateMenu(WString("Copy"), edit);
    // The titles get their places when the bar is painted, so it has to be painted before the
    // pointer events.
    PumpFor(30);
    const int w1 = Width(WString("File"));
    // From below the bar straight onto a title: the press right after it opens the list.
    ui->ProcessEvent(EVENT_MOUSEMOVE, window, 0, 5, 100, 0, 0);
    ui->ProcessEvent(EVENT_MOUSEMOVE, window, 0, 5, 5, 0, 0);
    // The pointer came from y 100 in a single move, so entering the bar must already set the
    // hovered title.
    EXPECT_EQ(bar->GetHoverItem(), file);
    ui->ProcessEvent(EVENT_MOUSEDOWN, window, 1, 5, 5, 0, 0);
    ui->ProcessEvent(EVENT_MOUSEUP, window, 1, 5, 5, 0, 0);
    ASSERT_TRUE(file->GetPopupWindow());
    EXPECT_FALSE(file->GetPopupWindow()->GetHidden());
    EXPECT_EQ(bar->GetOpenItem(), file);
    // Out into the list's window and back onto the other title: one move switches the list.
    ui->ProcessEvent(EVENT_MOUSELEAVE, window, 0, 0, 0, 0, 0);
    // Four pixels into the "Edit" cell, whose left edge is at w1 + 36.
    ui->ProcessEvent(EVENT_MOUSEMOVE, window, 0, w1 + 40, 5, 0, 0);
    EXPECT_EQ(bar->GetOpenItem(), edit);
    ASSERT_TRUE(edit->GetPopupWindow());
    EXPECT_FALSE(edit->GetPopupWindow()->GetHidden());
    EXPECT_TRUE(file->GetPopupWindow()->GetHidden());
}

TEST_F(MenuPopups, AClickRightAfterOneJumpOntoARowChoosesIt)
{
    auto file = CreateMenu(WString("File"), bar);
    CreateMenu(WString("Open"), file);
    auto save = CreateMenu(WString("Save"), file);
    // Through the X server, as a user's pointer: from the window below the bar, one motion onto
    // the second row of the open list, then the click with no motion between.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        // Adds the attempt number to each failure message in the loop.
        SCOPED_TRACE(attempt);
        // This point lies clear of the bar and of the open list, which reaches only to 164, 80.
        const iVec2 start = TransformPoint(iVec2(200, 200), window, nullptr);
        Shell("xdotool mousemove " + std::to_string(start.x) + " " + std::to_string(start.y));
        // Press calls the bar directly, so the real pointer stays where xdotool put it.
        Press(5);
        auto popup = file->GetPopupWindow();
        ASSERT_TRUE(popup);
        ASSERT_FALSE(popup->GetHidden());
        // Gives the list's window time to appear on the server before the pointer jumps onto it.
        PumpFor(100);
        TakeQueued();
        // The middle of row 1: padding 4, row 0 with 24, then half a row.
        const iVec2 row = TransformPoint(iVec2(20, 4 + 24 + 12), popup, nullptr);
        // Motion and click go out in one command, so the test pumps no events between them.
        Shell("xdotool mousemove " + std::to_string(row.x) + " " + std::to_string(row.y) + " click 1");
        auto events = PumpFor(300);
        // Some events come back from the pump and others may still be queued, so both sets are
        // joined before counting.
        for (auto& e : TakeQueued()) events.push_back(e);
        const auto chosen = std::count_if(events.begin(), events.end(),
                                          [&](const Event& e) { return e.id == EVENT_WIDGETACTION && e.source == save; });
        // Exactly one action: none would mean the click missed the row, two that it was reported
        // twice.
        EXPECT_EQ(chosen, 1);
        // The list must be closed again, because the next attempt's press would otherwise close it
        // and not open it.
        EXPECT_TRUE(popup->GetHidden());
    }
}
