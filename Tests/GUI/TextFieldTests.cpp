// Text fields: typing, selection, word selection, undo, clipboard, password, edit events.
#include "Engine/Timer.h"
#include "Files/Clipboard.h"
#include "GUI/TextField.h"
#include "GuiSupport.h"
#include "Platform/Display.h"
#include "WidgetEvents.h"
#include "Window/XSession.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    // Types into text fields through the interface and checks text, caret, selection, undo,
    // clipboard and queued events. Typed characters and keys go to the widget with the focus, so a
    // test activates its field first; mouse calls go straight to the field. Activating a field
    // selects its whole text, which is why many tests press Home or End before they edit. The last
    // clipboard test builds its own window and interface in place of the fixture's.
    class TextFields : public GuiTest
    {
    protected:
        std::shared_ptr<TextField> Make(int style = TEXTFIELD_DEFAULT, const char* text = "", int width = 200)
        {
            auto f = CreateTextField(10, 10, width, 24, ui->background, style);
            f->SetText(WString(text));
            TakeQueued();
            return f;
        }
        // Sends each byte as one character event, so the text has to be plain ASCII. "\b" goes
        // this way too and acts as Backspace.
        void Type(const std::string& s)
        {
            for (char c : s) ui->ProcessEvent(EVENT_KEYCHAR, window, c, 0, 0, 0, 0);
        }
        // Sends a press and its release but no character event, so it moves the caret or deletes
        // and enters no text. A modifier that must stay held needs its own events.
        void Key(int key)
        {
            ui->ProcessEvent(EVENT_KEYDOWN, window, key, 0, 0, 0, 0);
            ui->ProcessEvent(EVENT_KEYUP, window, key, 0, 0, 0, 0);
        }
        // The x inside the field of the boundary before character i.
        int At(const std::shared_ptr<TextField>& f, int i) { return f->GetCharacterX(i); }
        std::string Text(const std::shared_ptr<TextField>& f, bool selection = false)
        {
            return f->GetText(selection).ToUtf8String();
        }
    };
}

TEST_F(TextFields, TypingReplacesTheSelectionAndReportsEachEdit)
{
    auto f = Make(TEXTFIELD_DEFAULT | TEXTFIELD_ACTIONONCHANGE, "hello");
    f->Activate();
    EXPECT_EQ(Text(f, true), "hello");
    Type("ab");
    EXPECT_EQ(Text(f), "ab");
    EXPECT_EQ(f->GetCaret(), 2);
    // The whole queue of the field is taken, not just id and data, because the extra objects are
    // checked further down.
    auto events = TakeQueued(f);
    std::vector<IdData> ids;
    for (const auto& e : events)
        if (int(e.id) == EVENT_TEXTCHANGE || e.id == EVENT_WIDGETACTION) ids.emplace_back(e.id, e.data);
    // Each typed character gives a change event and then an action. The first action carries "a"
    // and the second "ab", so the extra is the text at that edit and not the text when the event
    // is read.
    EXPECT_EQ(ids, (std::vector<IdData>{{EVENT_TEXTCHANGE, 0}, {EVENT_WIDGETACTION, 0}, {EVENT_TEXTCHANGE, 0},
                                        {EVENT_WIDGETACTION, 0}}));
    // The action's extra object holds the new text.
    for (const auto& e : events)
        if (e.id == EVENT_WIDGETACTION)
        {
            auto extra = std::dynamic_pointer_cast<WString>(e.extra);
            ASSERT_TRUE(extra);
            EXPECT_TRUE(*extra == WString("a") || *extra == WString("ab"));
            EXPECT_TRUE(e.text.empty());
        }
}

TEST_F(TextFields, EnterAfterAnEditEmitsOneActionWithTheDefaultStyle)
{
    struct Case
    {
        int style;
        bool edit;
        std::size_t actions;
    };
    // The default style reports Enter only after an edit, while style 16 reports it either way but
    // still only once when there was an edit.
    for (Case c : {Case{TEXTFIELD_DEFAULT, true, 1}, Case{TEXTFIELD_DEFAULT, false, 0}, Case{16, false, 1},
                   Case{16, true, 1}})
    {
        // Joins style and edit flag into one number for the failure message: style 16 with an edit
        // shows as 161.
        SCOPED_TRACE(c.style * 10 + c.edit);
        auto f = Make(c.style, "x");
        f->Activate();
        if (c.edit) Type("y");
        // Drops the events of the typing, so that the count below covers Enter alone.
        TakeQueued();
        Key(13);
        EXPECT_EQ(Queued(f, {EVENT_WIDGETACTION}).size(), c.actions);
        EXPECT_NE(ui->GetFocus(), f);
        // Losing the focus again after Enter reports nothing more.
        f->Activate();
        ui->SetFocus(nullptr);
        EXPECT_TRUE(Queued(f, {EVENT_WIDGETACTION}).empty());
        f->SetParent(nullptr);
    }
}

TEST_F(TextFields, ADoubleClickSelectsAWordAPointOrARunOfBlanks)
{
    auto f = Make(TEXTFIELD_DEFAULT, "foo.bar  baz");
    struct Case
    {
        int boundary; // the click lands just right of this boundary
        const char* selected;
    };
    // The boundaries in "foo.bar  baz" are 0 before "f", 3 before the point, 5 inside "bar" and 7
    // before the two blanks. One pixel to the right of each lies on the character after it.
    for (Case c : {Case{5, "bar"}, Case{3, "."}, Case{7, "  "}, Case{0, "foo"}})
    {
        SCOPED_TRACE(c.selected);
        const int x = At(f, c.boundary) + 1;
        f->MouseDown(1, x, 10);
        f->MouseUp(1, x, 10);
        f->DoubleClick(1, x, 10);
        EXPECT_EQ(Text(f, true), c.selected);
    }
}

TEST_F(TextFields, ADoubleClickLeftOfTheFirstCharacterTakesTheFirstWord)
{
    auto f = Make(TEXTFIELD_DEFAULT, "foo.bar");
    // At x 0 the pointer is left of the text and no character is under it, so the first one is
    // used. An empty field has none, and the caret and selection must stay 0.
    f->MouseDown(1, 0, 10);
    f->DoubleClick(1, 0, 10);
    EXPECT_EQ(Text(f, true), "foo");
    auto empty = Make(TEXTFIELD_DEFAULT, "");
    empty->MouseDown(1, 0, 10);
    empty->DoubleClick(1, 0, 10);
    EXPECT_EQ(empty->GetSelectionLength(), 0);
    EXPECT_EQ(empty->GetCaret(), 0);
}

TEST_F(TextFields, APasswordShowsBulletsKeepsNoHistoryAndRefusesCopy)
{
    auto f = Make(TEXTFIELD_DEFAULT | TEXTFIELD_PASSWORD, "");
    f->Activate();
    Type("se.cret");
    Paint();
    // Block 3 holds the drawn text: seven bullets for seven characters, while GetText still
    // returns what was typed.
    EXPECT_EQ(f->blocks[3].text, WString(std::u16string(7, u'\u2022')));
    EXPECT_EQ(f->CountUndo(), 0u);
    f->Undo();
    EXPECT_EQ(Text(f), "se.cret");
    // No delimiters in the bullets: a double click takes everything.
    const int x = At(f, 2) + 1;
    f->MouseDown(1, x, 10);
    f->DoubleClick(1, x, 10);
    EXPECT_EQ(Text(f, true), "se.cret");
    SetClipboardText(WString("before"));
    // The clipboard is read back and compared with itself later, so the check is only that Copy
    // and Cut left it unchanged. Cut must not delete the text either.
    const WString before = GetClipboardText();
    f->Copy();
    f->Cut();
    EXPECT_EQ(GetClipboardText(), before);
    EXPECT_EQ(Text(f), "se.cret");
}

TEST_F(TextFields, TheUndoHistoryIsBoundedAndRestoresWithTheCaretAtTheEnd)
{
    auto f = Make(TEXTFIELD_DEFAULT, "");
    f->Activate();
    for (std::size_t i = 0; i < TextField::MaxUndo + 50; ++i) Type("a");
    // The typing makes 50 edits more than the history holds, so the count stays at the limit.
    EXPECT_EQ(f->CountUndo(), TextField::MaxUndo);
    f->SetText(WString("a\r\nb"));
    // SetText drops line breaks, unlike Paste, which turns one into a blank. The call is also an
    // undo step, so a single Undo brings back the full typed text.
    EXPECT_EQ(Text(f), "ab");
    f->Undo();
    EXPECT_EQ(f->GetText().size(), TextField::MaxUndo + 50);
    EXPECT_EQ(f->GetCaret(), int(TextField::MaxUndo + 50));
    EXPECT_EQ(f->GetSelectionLength(), 0);
}

TEST_F(TextFields, BackspaceAndDeleteAtTheEndsChangeNothing)
{
    auto f = Make(TEXTFIELD_DEFAULT, "ab");
    f->Activate();
    // Home clears the selection that activating made. Without it Backspace would delete the whole
    // text instead of finding nothing before the caret.
    Key(36);
    TakeQueued();
    Type("\b");
    Key(35);
    Key(46);
    EXPECT_EQ(Text(f), "ab");
    EXPECT_TRUE(Queued(f, {EVENT_TEXTCHANGE}).empty());
    EXPECT_FALSE(f->GetModified());
    Type("\b");
    EXPECT_EQ(Text(f), "a");
    // Control+Backspace deletes after the caret.
    Key(36);
    ui->ProcessEvent(EVENT_KEYCHAR, window, 127, 0, 0, 0, 0);
    EXPECT_EQ(Text(f), "");
}

TEST_F(TextFields, ShiftEndSelectsToTheEndAndShiftLeftExtendsIt)
{
    auto f = Make(TEXTFIELD_DEFAULT, "abcdef");
    f->Activate();
    Key(36);
    Key(39);
    Key(39);
    // Shift goes down without a release, so it is held during the keys that follow until the
    // release at the end of the test.
    ui->ProcessEvent(EVENT_KEYDOWN, window, 16, 0, 0, 0, 0);
    Key(35);
    // After Shift+End the caret stays at 2, the left end of the selection. That is why Left then
    // extends the selection to "bcdef" and does not shorten it.
    EXPECT_EQ(f->GetCaret(), 2);
    EXPECT_EQ(Text(f, true), "cdef");
    Key(37);
    EXPECT_EQ(Text(f, true), "bcdef");
    ui->ProcessEvent(EVENT_KEYUP, window, 16, 0, 0, 0, 0);
}

TEST_F(TextFields, DigitStylesAndFiltersRejectCharacters)
{
    auto f = Make(TEXTFIELD_DEFAULT | TEXTFIELD_INTEGER, "");
    f->Activate();
    // Each character is judged alone and a refused one is skipped without stopping the rest: an
    // integer field keeps "12" and a decimal field also keeps the point.
    Type("1a.2");
    EXPECT_EQ(Text(f), "12");
    auto d = Make(TEXTFIELD_DEFAULT | TEXTFIELD_DECIMAL, "");
    d->Activate();
    Type("1a.2");
    EXPECT_EQ(Text(d), "1.2");
    auto g = Make();
    // The filter gets one character at a time, and returning false rejects it.
    g->SetInputFilter([](const WString& c, std::shared_ptr<Object>) { return c != WString("x"); }, nullptr);
    g->Activate();
    Type("axb");
    EXPECT_EQ(Text(g), "ab");
}

TEST_F(TextFields, AReadOnlyFieldIgnoresKeysButSelects)
{
    auto f = Make(TEXTFIELD_READONLY, "abc");
    f->Activate();
    Type("x");
    // False tells the caller that the Delete key was not used. Selecting with the mouse still
    // works.
    EXPECT_FALSE(f->KeyDown(46));
    EXPECT_EQ(Text(f), "abc");
    f->TripleClick(1, 5, 5);
    EXPECT_EQ(Text(f, true), "abc");
}

TEST_F(TextFields, ANarrowFieldKeepsTheCaretInsideAndLeavesNoGap)
{
    auto f = Make(TEXTFIELD_DEFAULT, "a long text that does not fit in the field", 60);
    f->Activate();
    Key(35);
    const int p = 4;
    // Adding the scroll turns the character's place in the text into its place in the field, which
    // must stay within 4 pixels of both edges, from 4 to 56.
    const int X = f->GetCharacterX(f->GetCaret()) + f->GetTextScroll();
    EXPECT_LE(X, 60 - p);
    EXPECT_GE(X, p);
    // The text has 42 characters, so 60 presses also cover Left at the start. Scrolling must
    // return to exactly 0, or a gap would remain before the text.
    for (int i = 0; i < 60; ++i) Key(37);
    EXPECT_EQ(f->GetCaret(), 0);
    EXPECT_EQ(f->GetTextScroll(), 0);
}

TEST_F(TextFields, TheCaretBlinksOnItsTimer)
{
    auto f = Make(TEXTFIELD_DEFAULT, "");
    f->Activate();
    auto timer = f->GetBlinkTimer();
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->GetInterval(), 500);
    EXPECT_TRUE(f->GetCaretVisible());
    // The tick is sent by hand, so the blink is checked without waiting. Losing the focus drops
    // the timer.
    EmitEvent(EVENT_TIMERTICK, timer);
    EXPECT_FALSE(f->GetCaretVisible());
    ui->SetFocus(nullptr);
    EXPECT_FALSE(f->GetBlinkTimer());
}

TEST(TextFieldClipboard, PastingALineBreakGivesABlankAndCopyRoundTrips)
{
    ASSERT_TRUE(XSession::Get().Start(false)) << XSession::Get().error;
    ASSERT_TRUE(Core::GameEngine::Get());
    ASSERT_TRUE(Platform::DisplayConnected());
    auto window = CreateOffscreenWindow(200, 100);
    auto ui = CreateInterface(window);
    auto f = CreateTextField(0, 0, 150, 24, ui->background);
    f->Activate();
    SetClipboardText(WString("x\ny"));
    f->Paste();
    EXPECT_EQ(f->GetText(), WString("x y"));
    EXPECT_TRUE(f->GetModified());
    f->SelectText(0, 1);
    f->Copy();
    EXPECT_EQ(GetClipboardText(), WString("x"));
    // SelectText takes a start and an end, not a length: 2 to 3 is the "y" alone, which the paste
    // replaces.
    f->SelectText(2, 3);
    f->Paste();
    EXPECT_EQ(f->GetText(), WString("x x"));
}

TEST_F(TextFields, SelectTextHoldsTheCaretInsideTheText)
{
    auto f = Make(TEXTFIELD_DEFAULT, "hello");
    f->Activate();
    struct Case
    {
        int start, end, caret, length;
    };
    // The selection runs from start to end; the caret sits at its end.
    const Case cases[] = {
        {100, 100, 5, 0}, {7, -1, 5, 0}, {-3, 2, 2, -2}, {1, 3, 3, -2}, {4, 1, 4, 0},
        {2147483647, -5, 5, 0}, {-2147483647 - 1, 2147483647, 5, -5}, {0, -2147483647 - 1, 0, 0},
    };
    for (const auto& c : cases)
    {
        f->SelectText(c.start, c.end);
        EXPECT_EQ(f->GetCaret(), c.caret) << c.start << " " << c.end;
        EXPECT_EQ(f->GetSelectionLength(), c.length) << c.start << " " << c.end;
    }
    // From a caret past the end, Backspace still deletes the last character.
    f->SelectText(100, 100);
    Type("\b");
    EXPECT_EQ(Text(f), "hell");
}
