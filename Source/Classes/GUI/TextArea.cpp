// Text areas: display lines, word wrap, the two scrollbars and auto-scroll.
#include "GUI/TextArea.h"

#include <algorithm>
#include <cmath>

#include "Files/Clipboard.h"
#include "GUI/BlockFill.h"
#include "GUI/Interface.h"
#include "GUI/Slider.h"
#include "Math/MathFunctions.h"

namespace Korvelund
{
    namespace
    {
        // Block 0 is the background and the last block is the outline, so text block k sits at
        // FirstLineBlock + k and there are blocks.size() - FirstLineBlock - 1 of them.
        constexpr int FirstLineBlock = 4;

        // Runs of blanks act as one separator and give no empty words, so a wrapped line comes out
        // with single spaces and without its indent. A line that fits whole does not come here and
        // keeps its spacing.
        std::vector<WString> Words(const WString& line)
        {
            std::vector<WString> words;
            WString current;
            for (char16_t c : line)
            {
                if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f')
                {
                    if (!current.empty()) words.push_back(std::move(current));
                    current = WString();
                }
                else
                    current.push_back(c);
            }
            if (!current.empty()) words.push_back(std::move(current));
            return words;
        }

        // The text from start on, split at line feeds.
        std::vector<WString> SplitFrom(const WString& text, std::size_t start)
        {
            std::vector<WString> out;
            std::size_t at = start;
            while (true)
            {
                const std::size_t next = text.find(u'\n', at);
                if (next == std::u16string::npos)
                {
                    // The rest after the last line feed counts as a line even when empty, so an
                    // empty text gives one empty line. The min keeps a start beyond the end from
                    // making the substring constructor throw.
                    out.emplace_back(std::u16string(text, std::min(at, text.size())));
                    return out;
                }
                out.emplace_back(std::u16string(text, at, next - at));
                at = next + 1;
            }
        }
    }

    std::shared_ptr<TextArea> CreateTextArea(int x, int y, int width, int height, std::shared_ptr<Widget> parent,
                                             int style)
    {
        auto area = std::make_shared<TextArea>();
        if (!area->Initialize(WString(), x, y, width, height, parent, style)) return nullptr;
        area->CreateScrollbars();
        area->Invalidate(false);
        area->UpdateLayout();
        if (auto ui = area->GetInterface())
        {
            const iVec2 g = area->GetPosition(true);
            ui->Invalidate(g.x, g.y, width, height);
        }
        return area;
    }

    TextArea::TextArea() { blocks.resize(7); }

    float TextArea::Scale()
    {
        auto ui = GetInterface();
        return ui ? ui->GetScale() : 1.0f;
    }

    int TextArea::Width(const WString& t)
    {
        auto ui = GetInterface();
        if (!ui || t.empty()) return 0;
        return ui->GetTextWidth(GetFont(), fontscale, t, fontbold);
    }

    void TextArea::CreateScrollbars()
    {
        const float s = Scale();
        const int t = int(std::trunc(float(scrollbarsize) * s));
        const int w = extent.x, h = extent.y;
        auto self = As<Widget>();
        scrollbars[0] = CreateSlider(0, int(std::trunc(float(h) - float(scrollbarsize) * s)), w, t, self, SLIDER_SCROLLBAR);
        if (scrollbars[0]) scrollbars[0]->SetLayout(1, 1, 0, 1);
        scrollbars[1] = CreateSlider(int(std::trunc(float(w) - float(scrollbarsize) * s)), 0, t, h, self,
                                     SLIDER_SCROLLBAR | SLIDER_VERTICAL);
        if (scrollbars[1]) scrollbars[1]->SetLayout(0, 1, 1, 1);
        for (const auto& bar : scrollbars)
            if (bar)
            {
                // Both bars start hidden until UpdateScrollbars finds that the content needs them.
                // The handler is static and reaches its area through the bar's parent.
                bar->SetHidden(true);
                ListenEvent(EVENT_WIDGETACTION, bar, &TextArea::ScrollbarAction);
            }
    }

    bool TextArea::ScrollbarAction(const Event& event, std::shared_ptr<Object>)
    {
        if (auto bar = std::dynamic_pointer_cast<Widget>(event.source))
            if (auto area = bar->GetParent()) area->Redraw();
        return false;
    }

    int TextArea::GetLineHeight()
    {
        auto ui = GetInterface();
        // Never 0: lines are counted by dividing by it.
        return ui ? std::max(1, ui->GetLineHeight(GetFont(), fontscale, fontbold)) : 1;
    }

    // Height 100, scale 1 and line height 20 give floor(98 / 20) = 4: the 2 is the gap above the
    // first line, and a partly visible line does not count.
    int TextArea::CountVisibleLines(bool abovescrollbar)
    {
        const float s = Scale();
        float h = float(extent.y);
        if (abovescrollbar) h -= std::trunc(float(scrollbarsize) * s);
        return Round(std::floor((h - 2.0f * s) / float(GetLineHeight())));
    }

    // With edge the result is the first character starting at or right of x; without it the switch
    // comes at the middle of a character. With margin 4, scale 1 and characters 10 wide, x = 8
    // gives 1 with edge and 0 without.
    int TextArea::GetCharacterAt(int x, bool edge)
    {
        int x0 = Round(float(margin) * Scale());
        for (int i = 0; i < int(caption.size()); ++i)
        {
            const int w = Width(caption.Mid(i, 1));
            if (edge ? x0 >= x : x0 >= x - w / 2) return i;
            x0 += w;
        }
        return int(caption.size());
    }

    int TextArea::GetCharacterX(int n)
    {
        int x = Round(float(margin) * Scale());
        for (int i = 1; i < std::min(n, int(caption.size())); ++i) x += Width(caption.Mid(i, 1));
        return x;
    }

    int TextArea::GetCaretX() { return GetCharacterX(caret); }

    // Keeps linecount and contentsize.x in step with the blocks, as UpdateScrollbars relies on
    // both. The y set here is provisional: a line height of 20 gives -41, so the block ends above
    // the top edge until PlaceLine moves it.
    void TextArea::EmitLine(const WString& t, int width, int lh)
    {
        const int b = AddBlock(t, iVec2(0, 0), iVec2(width, lh), colors[WIDGETCOLOR_FOREGROUND], 0);
        // Out of view until a paint places it.
        blocks[b].position.y = -2 * lh - 1;
        ++linecount;
        contentsize.x = std::max(contentsize.x, Width(t));
    }

    // avail is a reference because a wrapped line that exceeds the visible lines narrows it by the
    // bar's width before false is returned; LayoutText then starts over with the narrower value.
    bool TextArea::LayoutLine(const WString& line, int& avail, int visible, int lh)
    {
        if (!(flags & TEXTAREA_WORDWRAP))
        {
            EmitLine(line, extent.x, lh);
            return true;
        }
        auto emit = [&](const WString& t) {
            // Comparing with the full width stops a second restart: once avail is narrowed,
            // further lines are simply added below the visible area.
            if (avail == extent.x && linecount >= visible)
            {
                avail = int(std::trunc(float(extent.x) - float(scrollbarsize) * Scale()));
                return false;
            }
            EmitLine(t, avail, lh);
            return true;
        };
        if (Width(line) <= avail - margin) return emit(line);
        WString current;
        for (const WString& word : Words(line))
        {
            const WString candidate = current.empty() ? word : current + WString(" ") + word;
            // The test on current gives a word wider than the area a line of its own instead of
            // emitting an empty line first. With avail 100 and margin 4 the limit is 92: two words
            // of joint width 85 stay together, and a third that makes it 120 starts the next line.
            if (!current.empty() && Width(candidate) > avail - 2 * margin)
            {
                if (!emit(current)) return false;
                current = word;
            }
            else
                current = candidate;
        }
        if (!current.empty()) return emit(current);
        return true;
    }

    void TextArea::LayoutText()
    {
        // Cleared first, because UpdateLayout at the end can call SetText and set it again, and
        // that request has to last until the next paint.
        dirty = false;
        const bool append = appendonly;
        appendonly = false;
        auto ui = GetInterface();
        if (!ui || blocks.empty()) return;
        // A copy, since the resizes below cut the outline off. It is pushed back last, where Draw
        // and PlaceLine expect it.
        const WidgetBlock outline = blocks.back();
        const float s = ui->GetScale();
        const int lh = GetLineHeight();
        const int visible = CountVisibleLines(false);
        // Appending reuses everything before the last source line laid out.
        std::vector<WString> fresh = SplitFrom(caption, append ? lastlinestart : 0);
        // The old last line is counted among the fresh ones, as new text may continue it. Ten
        // lines ending in "abc", plus "d", a line feed and "e", give 9 kept lines and the fresh
        // "abcd" and "e": 11.
        const std::size_t total = (append && !lines.empty() ? lines.size() - 1 : 0) + fresh.size();
        int avail = extent.x;
        // When the source lines alone overflow the height, the bar's width is taken off at once,
        // which spares the restart. The 64-bit product keeps a long text from overflowing int.
        if (int64_t(total) * lh > extent.y) avail = int(std::trunc(float(extent.x) - float(scrollbarsize) * s));
        // Kept lines were wrapped for layoutavail, so they can stay only while the available width
        // is the same.
        bool incremental = append && !lines.empty() && avail == layoutavail && lastlineblock <= blocks.size() - 1;
        std::size_t from = 0;
        if (incremental)
        {
            // Goes back to the state noted before the last source line: its blocks and the outline
            // are dropped, and the line count and widest width return to their values without it.
            from = lines.size() - 1;
            lines.resize(from);
            blocks.resize(lastlineblock);
            linecount = lastlinecount;
            contentsize.x = widestbefore;
        }
        else
        {
            fresh = SplitFrom(caption, 0);
            lines.clear();
        }
        lines.insert(lines.end(), fresh.begin(), fresh.end());
        std::size_t start = incremental ? lastlinestart : 0;
        while (true)
        {
            // Also taken on a restart and when no earlier line is kept. lines already holds the
            // whole text by then, so a restart needs no new split.
            if (!incremental || from == 0)
            {
                blocks.resize(FirstLineBlock);
                contentsize = iVec2(0, 0);
                linecount = 0;
                from = 0;
                start = 0;
            }
            bool restarted = false;
            std::size_t at = start;
            for (std::size_t i = from; i < lines.size(); ++i)
            {
                if (i + 1 == lines.size())
                {
                    // Noted before the last line is laid out, so that the next append can drop it
                    // and go on from here. at is its offset in the caption: 3 for "ab", a line
                    // feed and "cd".
                    lastlineblock = blocks.size();
                    lastlinecount = linecount;
                    widestbefore = contentsize.x;
                    lastlinestart = at;
                }
                if (!LayoutLine(lines[i], avail, visible, lh))
                {
                    // The scrollbar's room is taken once; everything is laid out again.
                    restarted = true;
                    break;
                }
                contentsize.y = int(std::trunc(float(lh) * float(linecount) + 2.0f * s));
                at += lines[i].size() + 1;
            }
            if (!restarted) break;
            incremental = false;
        }
        layoutavail = avail;
        blocks.push_back(outline);
        UpdateScrollbars();
        // Comes after UpdateScrollbars, so that the range already counts the new lines.
        if ((flags & TEXTAREA_AUTOSCROLL) && scrollbars[1]) scrollbars[1]->SetValue(scrollbars[1]->GetRange().y);
        UpdateLayout();
    }

    // The vertical bar counts display lines, the horizontal one steps of hscrollunit pixels; Draw
    // turns both back into pixels. Both counts come from the last layout.
    void TextArea::UpdateScrollbars()
    {
        auto& hbar = scrollbars[0];
        auto& vbar = scrollbars[1];
        if (!hbar || !vbar) return;
        const float s = Scale();
        const int w = extent.x, h = extent.y;
        const int t = int(std::trunc(float(scrollbarsize) * s));
        hbar->Lock();
        vbar->Lock();
        const int cw = int(std::trunc(float(margin) * s + float(contentsize.x)));
        bool needh = !(flags & TEXTAREA_WORDWRAP) && cw >= w;
        const int visible = CountVisibleLines(needh);
        int cw2 = w;
        if (visible < linecount)
        {
            vbar->SetShape(w - t, 0, t, h);
            vbar->SetRange(visible, linecount, 1);
            // A bar that was hidden starts at 0, while one already shown keeps its value, so a new
            // layout does not throw the reader back to the top.
            if (vbar->GetHidden(false)) vbar->SetValue(0);
            vbar->SetHidden(false);
            cw2 = w - t;
            // The vertical bar takes room from the text and can bring on the horizontal one: with
            // w = 200, t = 12 and cw = 190 the text fits 200 but not 188.
            if (!(flags & TEXTAREA_WORDWRAP) && cw >= w - t) needh = true;
        }
        else
            vbar->SetHidden(true);
        if (!(flags & TEXTAREA_WORDWRAP))
        {
            if (needh)
            {
                // Steps are at most about 50 scaled pixels. At scale 1, cw = 320 gives ceil(6.4) =
                // 7 steps of ceil(45.7) = 46 pixels, and a client 200 wide shows floor(4.35) = 4
                // of the 7.
                const int u = std::max(1, int(std::trunc(50.0f * s)));
                const int pages = std::max(1, Ceil(float(cw) / float(u)));
                hscrollunit = std::max(1, Ceil(float(cw) / float(pages)));
                hbar->SetShape(0, h - t, cw2, t);
                hbar->SetRange(Floor(float(cw2) / float(hscrollunit)), pages, 1);
                if (hbar->GetHidden(false)) hbar->SetValue(0);
                hbar->SetHidden(false);
                if (!vbar->GetHidden(false)) vbar->SetShape(cw2, 0, t, h - t);
            }
            else
                hbar->SetHidden(true);
        }
        hbar->Unlock();
        vbar->Unlock();
    }

    void TextArea::PlaceLine(int k, int sx, int sy, int lh, int left)
    {
        const std::size_t index = std::size_t(FirstLineBlock + k);
        // The second test keeps the outline at the end from being placed as text.
        if (k < 0 || index + 1 >= blocks.size()) return;
        WidgetBlock& b = blocks[index];
        if (!b.istext) return;
        const float s = Scale();
        b.position.x = int(std::trunc(float(margin) * s - float(sx)));
        b.position.y = int(std::trunc(2.0f * s + float(k) * float(lh) - float(sy)));
        b.size.x = left - b.position.x;
        b.color = colors[WIDGETCOLOR_FOREGROUND];
        b.textflags = 4;
    }

    void TextArea::Draw(int, int, int, int)
    {
        // Layout waits until here, so several changes between two paints cost one layout.
        if (dirty) LayoutText();
        if (blocks.size() < 2) return;
        const float s = Scale();
        const int lh = GetLineHeight();
        WidgetBlock& back = blocks[0];
        FillBlock(back, iVec2(0, 0), extent, colors[WIDGETCOLOR_SUNKEN], radius);
        const auto& hbar = scrollbars[0];
        const auto& vbar = scrollbars[1];
        const bool hshown = hbar && !hbar->GetHidden(false);
        const bool vshown = vbar && !vbar->GetHidden(false);
        const int sx = hshown ? int(std::trunc(float(hscrollunit) * float(hbar->GetValue()))) : 0;
        const int sy = vshown ? int(std::trunc(vbar->GetValue() * double(lh))) : 0;
        WidgetBlock& outline = blocks.back();
        FillBlock(outline, iVec2(0, 0), extent, colors[WIDGETCOLOR_BORDER], radius, true);
        // The frame overlaps the first pixel of a shown bar, and the background takes the same
        // size.
        if (hshown) outline.size.y = hbar->GetPosition(false).y + 1;
        if (vshown) outline.size.x = vbar->GetPosition(false).x + 1;
        back.size = outline.size;
        // Only the lines in view, and those the last paint placed, move: the others lie
        // outside the client area where they were put.
        const int lines = int(blocks.size()) - FirstLineBlock - 1;
        // One or more spare lines are kept on both sides where the text has them: sy = 60,
        // extent.y = 100, line height 20 and scale 1 give first = 2 - 1 = 1 and last = 8 + 2 = 10.
        // The max with 0 keeps the clamp bounds in order when there are no lines.
        const int first = std::clamp(int((float(sy) - 2.0f * s) / float(lh)) - 1, 0, std::max(lines, 0));
        const int last = std::clamp(int((float(sy) + float(extent.y)) / float(lh)) + 2, first, std::max(lines, 0));
        // Lines that have left the window are moved once more, or they would stay on screen at
        // their old place. The min covers a layout that has become shorter since.
        for (int k = placedfirst; k < std::min(placedlast, lines); ++k)
            if (k < first || k >= last) PlaceLine(k, sx, sy, lh, back.size.x);
        for (int k = first; k < last; ++k) PlaceLine(k, sx, sy, lh, back.size.x);
        placedfirst = first;
        placedlast = last;
    }

    void TextArea::MouseDown(int button, int x, int y)
    {
        if (button == 2) EmitEvent(EVENT_WIDGETMENU, As<Widget>(), 0, x, y);
    }

    bool TextArea::KeyDown(int) { return false; }

    void TextArea::MouseWheel(int delta, int x, int y)
    {
        if (scrollbars[1] && !scrollbars[1]->GetHidden(false))
            scrollbars[1]->MouseWheel(delta, x, y);
        else if (scrollbars[0] && !scrollbars[0]->GetHidden(false))
            scrollbars[0]->MouseWheel(delta, x, y);
    }

    void TextArea::SetText(const WString& t)
    {
        if (t == caption) return;
        dirty = true;
        // The offsets noted for the old text no longer apply, so the next layout has to be a full
        // one.
        appendonly = false;
        Widget::SetText(t.Replace(WString("\r\n"), WString("\n")));
    }

    void TextArea::AddText(const WString& t)
    {
        if (t.empty()) return;
        // A carriage return at the end joins a line feed at the start of the new text.
        if (!caption.empty() && caption.back() == u'\r' && t.front() == u'\n') caption.pop_back();
        caption += t.Replace(WString("\r\n"), WString("\n"));
        // Only the last source line and what follows are laid out again, unless the whole
        // text waits for its layout anyway.
        if (!dirty) appendonly = true;
        // A second append before the paint leaves appendonly as it was. lastlinestart still marks
        // the end of an unchanged prefix, so one split covers both additions.
        dirty = true;
        Redraw();
    }

    void TextArea::Copy()
    {
        if (!caption.empty()) SetClipboardText(caption);
    }

    void TextArea::SetShape(int x, int y, int width, int height)
    {
        if (origin == iVec2(x, y) && extent == iVec2(width, height)) return;
        // Without word wrap the line breaks do not depend on the size, so no new layout is asked
        // for.
        if (!(flags & TEXTAREA_WORDWRAP))
        {
            Widget::SetShape(x, y, width, height);
            return;
        }
        const iVec2 old = extent;
        Lock();
        Widget::SetShape(x, y, width, height);
        // The height matters as well as the width, since it decides whether the bar's room is
        // taken. SetText ignores an equal text, so the caption is emptied first and then set again
        // from the copy.
        if (extent != old)
        {
            const WString t = caption;
            SetText(WString());
            SetText(t);
        }
        Unlock();
    }

    void TextArea::UpdateLayout()
    {
        if (flags & TEXTAREA_WORDWRAP)
        {
            const iVec2 old = extent;
            Lock();
            Widget::UpdateLayout();
            if (extent != old)
            {
                // The caption is cleared directly to get past the equality test in SetText.
                // LayoutText ends by calling this method, so a change of size found there marks
                // the text for the next paint.
                holding = caption;
                caption.clear();
                SetText(holding);
            }
            Unlock();
        }
        else
            Widget::UpdateLayout();
        UpdateScrollbars();
    }
}
