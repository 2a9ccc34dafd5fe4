// Text fields: editing, caret and selection, word selection, clipboard, undo, password masking.
#include "GUI/TextField.h"

#include <algorithm>
#include <cmath>

#include "Engine/Timer.h"
#include "Files/Clipboard.h"
#include "GUI/BlockFill.h"
#include "GUI/Interface.h"
#include "Graphics/Icon.h"
#include "Math/MathFunctions.h"
#include "Window/Window.h"

namespace Korvelund
{
    namespace
    {
        constexpr char16_t Bullet = u'\u2022';

        bool Blank(char16_t c) { return c == u' ' || c == u'\t'; }

        // Blank and tab belong to this set too, so DoubleClick asks Blank first to tell them
        // apart.
        bool Delimiter(char16_t c)
        {
            static const std::u16string delimiters = u"<>,./\\?[]{}!@#$%^&*()-_=+| \t";
            return delimiters.find(c) != std::u16string::npos;
        }

        WString Without(WString t, char16_t a, char16_t b)
        {
            std::erase_if(t, [&](char16_t c) { return c == a || c == b; });
            return t;
        }
    }

    std::shared_ptr<TextField> CreateTextField(int x, int y, int width, int height, std::shared_ptr<Widget> parent,
                                               int style)
    {
        if (!parent) return nullptr;
        auto field = std::make_shared<TextField>();
        // The index fixes the role: 0 background, 1 selection, 2 caret, 3 text, 4 outline, 5 icon.
        // Draw does nothing with fewer than six.
        field->blocks.resize(6);
        if (!field->Initialize(WString(), x, y, width, height, parent, style)) return nullptr;
        if (!(style & TEXTFIELD_READONLY)) field->SetCursor(CURSOR_IBEAM, false);
        field->Invalidate(false);
        if (auto ui = field->GetInterface())
        {
            const iVec2 g = field->GetPosition(true);
            ui->Invalidate(g.x, g.y, width, height);
        }
        return field;
    }

    TextField::~TextField()
    {
        inputfilterextra.reset();
        blinktimer.reset();
        undostack.clear();
        owner.reset();
    }

    // A password gives one bullet per character, so an index into the result is also an index into
    // the caption.
    WString TextField::Displayed() const
    {
        if (flags & TEXTFIELD_PASSWORD) return WString(std::u16string(caption.size(), Bullet));
        return caption;
    }

    int TextField::Width(const WString& t, bool ownfont)
    {
        auto ui = GetInterface();
        if (!ui || t.empty()) return 0;
        return ui->GetTextWidth(ownfont ? GetFont() : nullptr, fontscale, t, fontbold);
    }

    // The value is unscaled and its users multiply it by the scale. An icon 16 wide with radius 4
    // gives max(22, 4) = 22; the radius keeps the text clear of the rounded corners.
    void TextField::UpdateInset()
    {
        textinset = glyph ? std::max(glyph->size.x + 6, radius) : std::max(4, radius);
    }

    void TextField::SetInputFilter(TextInputFilter filter, std::shared_ptr<Object> extra)
    {
        inputfilter = filter;
        // Lets KeyChar tell a filter set without an object from one whose object has since been
        // destroyed; the latter is no longer called.
        hasinputfilterextra = extra != nullptr;
        inputfilterextra = extra;
    }

    void TextField::BlinkCaret()
    {
        caretvisible = !caretvisible;
        if (auto ui = GetInterface(); ui && ui->GetFocus().get() == this) Redraw();
    }

    bool TextField::BlinkTimerCallback(const Event& event, std::shared_ptr<Object> extra)
    {
        auto field = std::dynamic_pointer_cast<TextField>(extra);
        // StartBlinkTimer replaces the timer, so a tick that still arrives from an earlier one is
        // ignored.
        if (field && event.source == field->blinktimer) field->BlinkCaret();
        return false;
    }

    // A new timer starts the interval afresh. Callers that set caretvisible beforehand so keep the
    // caret lit while the user types or moves it.
    void TextField::StartBlinkTimer()
    {
        blinktimer = CreateTimer(500);
        if (blinktimer) ListenEvent(EVENT_TIMERTICK, blinktimer, &TextField::BlinkTimerCallback, As<Widget>());
    }

    // The result leaves textscroll out; Draw and UpdateScroll add it to get a place in the field.
    // An index below 0 gives the inset, one beyond the end the right edge of the text.
    int TextField::GetCharacterX(int i)
    {
        UpdateInset();
        int x = Round(float(textinset) * Scale());
        if (i >= 0) x += Width(Displayed().Left(std::min(i, int(caption.size()))));
        return x;
    }

    // Callers subtract textscroll from x first. Without exact the result is the nearest caret
    // place, with it the first character start at or right of x. With an inset of 4 and characters
    // 10 wide, x = 8 gives 0 without exact (4 >= 3) and 1 with it (14 >= 8).
    int TextField::GetCharacterAt(int x, bool exact)
    {
        UpdateInset();
        const WString d = Displayed();
        const int length = int(d.size());
        if (length == 0) return 0;
        const int base = Round(float(textinset) * Scale());
        for (int k = 0; k < length; ++k)
        {
            const int b = base + Width(d.Left(k));
            const int limit = exact ? x : x - Width(d.Mid(k, 1)) / 2;
            if (b >= limit) return k;
        }
        return length;
    }

    // Reads the caret, the selection, the text and the extent, so it has to run after they change.
    // The scroll is added to the text's x positions and goes negative as the text moves left.
    void TextField::UpdateScroll()
    {
        UpdateInset();
        const WString d = Displayed();
        const float S = Scale();
        const float W = float(extent.x);
        const int g = Width(d);
        if (2.0f * float(textinset) * S + float(g) <= W)
        {
            textscroll = 0;
            return;
        }
        const int u = selectionlength != 0 ? Width(d.Mid(Low(), High() - Low())) : 0;
        const float p = float(textinset) * S;
        // A selection too wide to show whole is followed at its caret end; otherwise both ends are
        // brought into view. With W = 100, p = 4 and the caret at 204, the scroll becomes 96 - 204
        // = -108 and the caret shows at 96.
        if (2.0f * p + float(u) > W)
        {
            const int X = GetCharacterX(caret);
            if (float(X + textscroll) - p < 0.0f)
                textscroll = int(std::trunc(p - float(X)));
            else if (float(X + textscroll) > W - p)
                textscroll = int(std::trunc(W - p - float(X)));
        }
        else
        {
            const int A = GetCharacterX(Low());
            const int B = GetCharacterX(High());
            if (float(A + textscroll) - p < 0.0f)
                textscroll = int(std::trunc(p - float(A)));
            else if (float(B + textscroll) > W - p)
                textscroll = int(std::trunc(W - p - float(B)));
        }
        // Closes the gap that deleting leaves at the right. With W = 100, p = 4, a text 150 wide
        // and a scroll of -108, 42 < 92 gives 100 - 150 - 8 = -58, which puts the end of the text
        // at 96.
        if (float(g + textscroll) < W - 2.0f * p) textscroll = int(std::trunc(W - float(g) - 2.0f * p));
    }

    void TextField::ApplyText(const WString& t)
    {
        // The previous text becomes the undo entry, and the oldest entries drop out beyond
        // MaxUndo. Password fields get no entries. The caret is left to the caller.
        if (t != caption && !(flags & TEXTFIELD_PASSWORD))
        {
            undostack.push_back(caption);
            while (undostack.size() > MaxUndo) undostack.pop_front();
        }
        if (blocks.size() > 3)
            blocks[3].SetText(flags & TEXTFIELD_PASSWORD ? WString(std::u16string(t.size(), Bullet)) : t);
        caption = t;
    }

    void TextField::Draw(int, int, int, int)
    {
        auto ui = GetInterface();
        if (!ui || blocks.size() < 6) return;
        UpdateInset();
        const float S = ui->GetScale();
        const int W = extent.x, H = extent.y;
        const int inset = Round(float(textinset) * S);
        const int h = ui->GetTextHeight(nullptr, fontscale, fontbold);
        const WString d = Displayed();
        const bool focused = ui->GetFocus().get() == this;
        FillBlock(blocks[0], iVec2(0, 0), extent, colors[WIDGETCOLOR_SUNKEN], radius);
        WidgetBlock& highlight = blocks[1];
        highlight.hidden = true;
        if (selectionlength != 0)
        {
            // With an inset of 4, characters 10 wide, a scroll of -10 and the range 2 to 5
            // selected, the highlight starts at -10 + 4 + 20 = 14 and is 30 wide.
            const int wl = Width(d.Left(Low()), false), wh = Width(d.Left(High()), false);
            highlight.color = colors[WIDGETCOLOR_HIGHLIGHT];
            highlight.position = iVec2(textscroll + inset + wl, (H - h) / 2 - Round(S));
            highlight.size = iVec2(wh - wl, h + 2 * Round(S));
            highlight.hidden = false;
        }
        WidgetBlock& mark = blocks[2];
        mark.hidden = true;
        if (!(flags & TEXTFIELD_READONLY) && selectionlength == 0 && focused && caretvisible)
        {
            mark.color = colors[WIDGETCOLOR_FOREGROUND];
            mark.position = iVec2(textscroll + GetCharacterX(caret), (H - h) / 2 - Round(S));
            mark.size = iVec2(1, h + 2 * Round(S));
            mark.hidden = false;
        }
        WidgetBlock& words = blocks[3];
        words.hidden = caption.empty();
        if (!caption.empty())
        {
            words.color = colors[WIDGETCOLOR_FOREGROUND];
            words.position = iVec2(inset + textscroll, 0);
            // Subtracting a negative scroll widens the block by as much as it moves left, so its
            // right edge stays put.
            words.size = iVec2(W - 4 - textscroll, H);
            words.textflags = 4;
            words.istext = true;
            if (GetDisabled()) words.color = (GetColor(WIDGETCOLOR_BACKGROUND) + GetColor(WIDGETCOLOR_FOREGROUND)) * 0.5f;
        }
        // A focused owner lights the border as well. Testing own matters: with no owner and no
        // focus both pointers are null and would compare equal.
        auto own = owner.lock();
        const auto f = ui->GetFocus();
        FillBlock(blocks[4], iVec2(0, 0), extent,
                  colors[(focused || (own && f == own)) ? WIDGETCOLOR_SELECTION : WIDGETCOLOR_BORDER], radius, true);
        WidgetBlock& picture = blocks[5];
        if (glyph)
        {
            const int w = Round(float(glyph->size.x) * fontscale * iconscale);
            const int ih = Round(float(glyph->size.y) * fontscale * iconscale);
            picture.position = iVec2(ih / 2, w / 2);
            picture.SetIcon(S, glyph, fontscale * iconscale, Vec4(1.0f));
            picture.color = colors[WIDGETCOLOR_FOREGROUND];
            picture.hidden = false;
        }
        else
            picture.hidden = true;
    }

    // Returns the shortened text and moves the caret, but leaves the caption alone; the caller
    // hands the result to CommitEdit. The bounds are read first because they depend on the caret
    // and length reset here.
    WString TextField::WithoutSelection()
    {
        const int lo = Low(), hi = High();
        const WString rest = caption.Left(lo) + caption.Mid(hi, int(caption.size()) - hi);
        caret = lo;
        selectionlength = 0;
        return rest;
    }

    // The caller sets the caret for the new text beforehand, as UpdateScroll reads it. The events
    // go out last, so that a listener finds text, caret and scroll up to date.
    void TextField::CommitEdit(const WString& next, const WString& eventtext)
    {
        ApplyText(next);
        caretvisible = true;
        StartBlinkTimer();
        UpdateScroll();
        Redraw();
        EditEvents(caption, eventtext);
    }

    // extra travels in an object of its own with the action event: CommitEdit passes the whole new
    // text, Paste the inserted piece.
    void TextField::EditEvents(const WString& extra, const WString& eventtext)
    {
        auto self = As<Widget>();
        EmitEvent(EventId(EVENT_TEXTCHANGE), self, 0, 0, 0, 0, 0, nullptr, caption);
        if (flags & TEXTFIELD_ACTIONONCHANGE)
            EmitEvent(EVENT_WIDGETACTION, self, 0, 0, 0, 0, 0, std::make_shared<WString>(extra), eventtext);
    }

    void TextField::KeyChar(int c)
    {
        if (flags & TEXTFIELD_READONLY) return;
        const auto self = As<Widget>();
        const WString entry = caption;
        const int length = int(caption.size());
        if (c == 127)
        {
            if (!caption.empty())
            {
                if (selectionlength != 0)
                    KeyChar(8);
                else if (caret < length)
                {
                    // Deleting forward is a step right and a delete to the left: "abc" with the
                    // caret at 1 goes to 2, loses "b" and ends at 1 again.
                    ++caret;
                    KeyChar(8);
                }
            }
        }
        else if (c == 22 || c == 25 || c == 26 || c == 27 || c == 13 || c <= 0)
        {
        }
        else if (c == 8)
        {
            if (!caption.empty())
            {
                WString next = caption;
                if (selectionlength != 0)
                    next = WithoutSelection();
                else
                {
                    if (caret > 0) next = caption.Left(caret - 1) + caption.Mid(caret, length - caret);
                    caret = std::max(caret - 1, 0);
                }
                // At the start of the text with nothing selected next equals the caption, so there
                // is no undo entry and no event.
                if (next != caption) CommitEdit(next, WString());
            }
        }
        else
        {
            const WString one(std::u16string(1, char16_t(c)));
            // A refusal here or in the number checks returns before the caret and selection are
            // touched.
            if (inputfilter && (!hasinputfilterextra || !inputfilterextra.expired()))
                if (!inputfilter(one, inputfilterextra.lock())) return;
            if ((flags & TEXTFIELD_DECIMAL) && !((c >= '0' && c <= '9') || c == '.')) return;
            if ((flags & TEXTFIELD_INTEGER) && !(c >= '0' && c <= '9')) return;
            const int lo = Low(), hi = High();
            const WString next = caption.Left(lo) + one + caption.Mid(hi, length - hi);
            caret = lo + 1;
            selectionlength = 0;
            caretvisible = true;
            StartBlinkTimer();
            // Typing a character over a selected equal one leaves the text as it was: the caret
            // moves on, without an undo entry or event.
            if (next != caption) CommitEdit(next, WString());
        }
        if (caption != entry) modified = true;
    }

    bool TextField::KeyDown(int key)
    {
        if (flags & TEXTFIELD_READONLY) return false;
        const auto self = As<Widget>();
        const int length = int(caption.size());
        switch (key)
        {
        case 13:
            selectionlength = 0;
            textscroll = 0;
            // Bit 16 set with bit 8 clear sends the action from here: flags of 16 do, 24 do not.
            // LoseFocus has its own test of bit 8.
            if ((flags & 24) == 16) EmitEvent(EVENT_WIDGETACTION, self, 0, 0, 0, 0, 0, nullptr, caption);
            if (auto ui = GetInterface()) ui->SetFocus(nullptr);
            break;
        case 16:
            shiftdown = true;
            break;
        case 17:
            controldown = true;
            break;
        case 35:
            if (shiftdown)
            {
                caretvisible = true;
                // The caret stays and the other end goes to the end of the text: caret 3 in a
                // length of 10 gives 7.
                selectionlength = length - caret;
            }
            else
            {
                caret = length;
                selectionlength = 0;
            }
            UpdateScroll();
            Redraw();
            break;
        case 36:
            if (shiftdown)
            {
                caretvisible = true;
                selectionlength = -caret;
                UpdateScroll();
                Redraw();
            }
            else if (caret != 0 || selectionlength != 0)
            {
                caretvisible = true;
                caret = selectionlength = 0;
                UpdateScroll();
                Redraw();
            }
            break;
        case 37:
        case 39:
        {
            const bool left = key == 37;
            if (shiftdown || selectionlength == 0)
            {
                if (left ? caret >= 1 : caret < length)
                {
                    // selectionlength is the signed distance from the caret to the fixed end, so
                    // with shift it changes opposite to the caret: from caret 5 and length 0 a
                    // step left gives 4 and 1, and the fixed end is still 5.
                    caret += left ? -1 : 1;
                    if (shiftdown)
                        selectionlength += left ? 1 : -1;
                    else
                        selectionlength = 0;
                }
            }
            else
            {
                // Without shift a selection collapses to its edge on the side of the key, with no
                // further step.
                caret = left ? Low() : High();
                selectionlength = 0;
            }
            UpdateScroll();
            caretvisible = true;
            StartBlinkTimer();
            Redraw();
            break;
        }
        case 46:
        {
            WString next = caption;
            if (selectionlength != 0)
                next = WithoutSelection();
            else if (caret < length)
            {
                next = caption.Left(caret) + caption.Mid(caret + 1, length - caret - 1);
                caret = std::min(caret, int(next.size()));
            }
            if (next != caption)
            {
                CommitEdit(next, next);
                modified = true;
            }
            break;
        }
        case 65:
            if (controldown)
            {
                caret = length;
                selectionlength = -length;
                Redraw();
            }
            break;
        default:
            break;
        }
        Widget::KeyDown(key);
        return true;
    }

    void TextField::KeyUp(int key)
    {
        if (key == 16) shiftdown = false;
        if (key == 17) controldown = false;
    }

    bool TextField::DefaultAction()
    {
        KeyDown(13);
        return true;
    }

    void TextField::MouseDown(int button, int x, int y)
    {
        pressposition = iVec2(0, y);
        if (button == 1)
        {
            // Kept relative to the text, so that the distance test in DoubleClick allows for a
            // scroll in between.
            pressposition.x = x - textscroll;
            // Read before the caret moves; a click with shift held extends the selection from this
            // fixed end.
            const int anchor = caret + selectionlength;
            caret = GetCharacterAt(x - textscroll, false);
            dragging = true;
            if (shiftdown)
                selectionlength = anchor - caret;
            else
            {
                selectionlength = 0;
                caretvisible = true;
                StartBlinkTimer();
            }
            Redraw();
        }
        else if (button == 2)
            EmitEvent(EVENT_WIDGETMENU, As<Widget>(), 0, x, y);
    }

    void TextField::MouseMove(int x, int y)
    {
        if (dragging)
        {
            // UpdateScroll below changes textscroll, so a pointer held beyond the edge reaches a
            // farther character at the next move and the text follows.
            const int moved = GetCharacterAt(x - textscroll, false);
            if (moved != caret)
            {
                const int anchor = caret + selectionlength;
                caretvisible = true;
                StartBlinkTimer();
                caret = moved;
                selectionlength = anchor - caret;
                Redraw();
            }
            UpdateScroll();
        }
        Widget::MouseMove(x, y);
    }

    void TextField::MouseEnter(int x, int y) { Widget::MouseEnter(x, y); }
    void TextField::MouseLeave(int x, int y) { Widget::MouseLeave(x, y); }

    void TextField::MouseUp(int button, int, int)
    {
        if (button == 1) dragging = false;
    }

    void TextField::DoubleClick(int button, int x, int y)
    {
        if (button != 1) return;
        if (std::abs(pressposition.x - (x - textscroll)) > clicktolerance || std::abs(pressposition.y - y) > clicktolerance)
            return;
        const WString d = Displayed();
        const int length = int(d.size());
        if (length == 0) return;
        // Left of the first character counts as a click on it.
        const int i = std::max(GetCharacterAt(x - textscroll, true), 1);
        // exact gives the start at or right of the click, so the clicked character is the one
        // before it. A password shows as bullets alone and counts as one word.
        const char16_t c = d[i - 1];
        int lo = i - 1, hi = i;
        // Blanks and words grow both ways, another delimiter is selected alone. A click inside the
        // "b" of "foo bar" gives i = 5 and the range 4 to 7, so the caret is 7 and the length -3.
        if (Blank(c) || !Delimiter(c))
        {
            auto same = [&](char16_t o) { return Blank(c) ? Blank(o) : !Delimiter(o); };
            while (lo > 0 && same(d[lo - 1])) --lo;
            while (hi < length && same(d[hi])) ++hi;
        }
        caret = hi;
        selectionlength = lo - hi;
        // Otherwise the next MouseMove could replace the selected word with a drag selection.
        dragging = false;
        Redraw();
    }

    void TextField::TripleClick(int button, int, int)
    {
        if (button != 1) return;
        caret = int(caption.size());
        selectionlength = -caret;
        Redraw();
    }

    void TextField::GainFocus()
    {
        // Reset here so that LoseFocus reports edits made since the field gained focus.
        modified = false;
        SelectText(0, -1);
        blinktimer.reset();
        // No caret is drawn while text is selected, so the timer is started here just for an empty
        // field.
        if (selectionlength == 0) StartBlinkTimer();
    }

    void TextField::LoseFocus()
    {
        SelectText(0, 0);
        // Bit 8 set with bits 1 and 4 clear sends the action on leaving, provided the text was
        // edited.
        if (modified && (flags & 13) == 8)
            EmitEvent(EVENT_WIDGETACTION, As<Widget>(), 0, 0, 0, 0, 0, nullptr, caption);
        blinktimer.reset();
    }

    void TextField::SelectText(int start, int end)
    {
        // Both ends lie inside the text: the caret never passes its end.
        const int length = int(caption.size());
        const int a = std::clamp(start, 0, length);
        const int e = (end == -1 || end >= length) ? length : std::max(end, 0);
        // An end before the start gives an empty selection at the start, which Undo uses to put
        // the caret behind the text. In ten characters, 3 and 7 give caret 7 and length -4.
        const int n = std::max(e - a, 0);
        caret = a + n;
        selectionlength = -n;
        Redraw();
    }

    WString TextField::GetText(bool selection)
    {
        if (!selection) return Widget::GetText(false);
        if (selectionlength == 0) return WString();
        return caption.Mid(Low(), High() - Low());
    }

    void TextField::SetText(const WString& t)
    {
        ApplyText(Without(t, u'\n', u'\r'));
        Redraw();
    }

    void TextField::Undo()
    {
        if (undostack.empty()) return;
        const WString previous = undostack.back();
        undostack.pop_back();
        const std::size_t depth = undostack.size();
        ApplyText(previous);
        // ApplyText has pushed the text being undone, and the next Undo would return to it. With
        // "a" and "ab" stacked and "abc" shown, the stack becomes "a", then "a" and "abc", then
        // "a" again.
        undostack.resize(depth);
        SelectText(int(caption.size()), 0);
    }

    void TextField::Copy()
    {
        if (flags & TEXTFIELD_PASSWORD) return;
        const WString selected = GetText(true);
        if (!selected.empty()) SetClipboardText(selected);
    }

    void TextField::Cut()
    {
        if ((flags & (TEXTFIELD_PASSWORD | TEXTFIELD_READONLY)) || selectionlength == 0) return;
        // Copy has to come first, since the deletion clears the selection.
        Copy();
        KeyChar(8);
        modified = true;
    }

    void TextField::Paste()
    {
        if (flags & TEXTFIELD_READONLY) return;
        // Removing the selection is an edit of its own, with its own undo entry and events.
        if (selectionlength != 0) KeyChar(8);
        WString r = GetClipboardText();
        // SetText would strip line ends, and the caret, moved on by r.size(), would then land too
        // far right. As blanks they keep the length.
        std::replace(r.begin(), r.end(), u'\n', u' ');
        std::replace(r.begin(), r.end(), u'\r', u' ');
        if (r.empty()) return;
        const int length = int(caption.size());
        const WString next = caption.Left(caret) + r + caption.Mid(caret, length - caret);
        caret += int(r.size());
        SetText(next);
        modified = true;
        UpdateScroll();
        EditEvents(r, WString());
    }

    void TextField::Unlock()
    {
        Widget::Unlock();
        StartBlinkTimer();
    }

    void TextField::UpdateLayout()
    {
        Lock();
        Widget::UpdateLayout();
        // Follows the base class, whose layout can change the extent measured here. Unlock then
        // restarts the blink timer.
        UpdateScroll();
        Unlock();
    }
}
