// Tabbers: the tab strip in its framed and flat looks, tab clicks and keys.
#include "GUI/Tabber.h"

#include <algorithm>
#include <cmath>

#include "GUI/BlockFill.h"
#include "GUI/Interface.h"
#include "Math/MathFunctions.h"

namespace Korvelund
{
    namespace
    {
        Vec4 Opaque(Vec4 c)
        {
            c.w = 1.0f;
            return c;
        }
    }

    std::shared_ptr<Tabber> CreateTabber(int x, int y, int width, int height, std::shared_ptr<Widget> parent, int style)
    {
        auto tabber = std::make_shared<Tabber>();
        if (!tabber->Initialize(WString(), x, y, width, height, parent, style)) return nullptr;
        return tabber;
    }

    // The three blocks are placeholders; Draw replaces the whole list.
    Tabber::Tabber()
    {
        colors[WIDGETCOLOR_BACKGROUND] = Vec4(0.2f, 0.2f, 0.2f, 1.0f);
        colors[WIDGETCOLOR_BORDER] = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
        colors[WIDGETCOLOR_FOREGROUND] = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
        blocks.resize(3);
    }

    Tabber::~Tabber() { tabrects.clear(); }

    // Reserves the strip's scaled height as padding, plus one pixel all round in the framed look,
    // which draws a border there.
    void Tabber::Rescale()
    {
        auto ui = GetInterface();
        const float s = ui ? ui->GetScale() : 1.0f;
        const int th = Round(float(tabheight) * s);
        if (Flat())
            SetPadding(0, 0, th, 0);
        else
            SetPadding(1, 1, th + 1, 1);
        Widget::Rescale();
    }

    // Rebuilds blocks and tabrects in one pass over the items, so the painted tabs and their click
    // areas belong together. Without an interface there is nothing to measure text with, and both
    // are left as they were.
    void Tabber::Draw(int, int, int, int)
    {
        auto ui = GetInterface();
        if (!ui) return;
        const float s = ui->GetScale();
        const int th = Round(float(tabheight) * s);
        const int W = extent.x, H = extent.y;
        const int n = CountItems();
        const int sel = GetSelectedItem();
        auto tw = [&](const WString& caption) {
            return float(tabpadding) * s + float(ui->GetTextWidth(GetFont(), fontscale, caption, fontbold));
        };
        tabrects.clear();
        const Vec4 background = colors[WIDGETCOLOR_BACKGROUND];
        if (!Flat())
        {
            // Blocks 0 to 2 come first, then four for each tab: top, body, outline and label,
            // starting at 3 + 4 * i, so tab 2 starts at 11.
            blocks.assign(3 + 4 * std::size_t(n), WidgetBlock());
            FillBlock(blocks[0], iVec2(0, th), iVec2(W, H - th), background);
            FillBlock(blocks[1], iVec2(0, th), iVec2(W, H - th), colors[WIDGETCOLOR_BORDER], 0, true);
            FillBlock(blocks[2], iVec2(0, th - 1), iVec2(W, 10), colors[WIDGETCOLOR_BORDER]);
            blocks[2].hidden = true;
            const int c = int(std::trunc(4.0f * s));
            const int r = Round(2.0f * s);
            // Unselected tabs use the background less 0.05 per channel, held at 0 or above: 0.2
            // becomes 0.15.
            const Vec4 face(std::max(background.x - 0.05f, 0.0f), std::max(background.y - 0.05f, 0.0f),
                            std::max(background.z - 0.05f, 0.0f), 1.0f);
            int x = 0;
            for (int i = 0; i < n; ++i)
            {
                const WString& caption = entries[i].text;
                const float width = tw(caption);
                const int w = int(std::trunc(width));
                // The click area is recorded before the selected tab is shifted and enlarged
                // below, so it keeps the plain size.
                tabrects.emplace_back(x, 0, w, th);
                WidgetBlock& top = blocks[3 + 4 * i];
                WidgetBlock& body = blocks[4 + 4 * i];
                WidgetBlock& outline = blocks[5 + 4 * i];
                WidgetBlock& label = blocks[6 + 4 * i];
                // The top piece has round corners and is 2 * c high. The square body begins c
                // lower and overlaps its lower half, which leaves only the upper corners round.
                top.position = iVec2(x, r);
                top.size = iVec2(w, 2 * c);
                top.radius = c;
                top.color = face;
                top.hidden = false;
                body.position = iVec2(x, c + r);
                body.size = iVec2(w, th - c - 2);
                body.radius = 0;
                body.color = face;
                body.hidden = false;
                outline.position = iVec2(x, r);
                // The outline reaches below the strip, so its rounded lower corners fall in the
                // area of the block added after the loop.
                outline.size = iVec2(w, th + 2 * c);
                outline.radius = c;
                outline.color = Opaque(colors[WIDGETCOLOR_BORDER]);
                outline.wireframe = true;
                outline.hidden = false;
                label.position = iVec2(x + 1, r);
                label.size = iVec2(int(std::trunc(width - 2.0f)), c + th - 2);
                label.SetText(caption);
                label.color = Opaque(colors[WIDGETCOLOR_FOREGROUND]);
                label.textflags = 5;
                label.hidden = false;
                if (i == sel)
                {
                    const Vec4 hot = Opaque(colors[WIDGETCOLOR_HIGHLIGHT] * 0.25f + background * 0.75f);
                    top.color = body.color = hot;
                    // The selected tab is raised by r and grows by r. At scale 1, c is 4 and r is
                    // 2: with th = 26 its body runs from 4 to 27, one row past the strip, and so
                    // covers the border line beneath the tab.
                    for (WidgetBlock* b : {&top, &body, &outline, &label}) b->position.y -= r;
                    for (WidgetBlock* b : {&top, &body, &outline}) b->size.x += r;
                    top.size.y += r;
                    outline.size.y += r;
                    body.size.y += r + 1;
                    if (i > 0)
                        for (WidgetBlock* b : {&top, &body, &outline, &label}) b->position.x -= 1;
                }
                // Neighbours overlap by one outline column: a tab at 0 and 60 wide puts the next
                // one at 59, or at 61 when it is selected and therefore 62 wide.
                x = outline.position.x + outline.size.x - 1;
            }
            // Appended after the tabs to cover the lower ends of their outlines; the one-pixel
            // inset keeps the border itself visible.
            AddBlock(iVec2(1, th + 1), iVec2(W - 2, H - th - 2), background, false, 0.0f, 1.0f);
            return;
        }
        blocks.assign(4, WidgetBlock());
        FillBlock(blocks[0], iVec2(0, 0), extent, background);
        FillBlock(blocks[1], iVec2(0, 0), extent, colors[WIDGETCOLOR_BORDER], 0, true);
        FillBlock(blocks[2], iVec2(0, th - 4), iVec2(0, 4), colors[WIDGETCOLOR_SELECTION]);
        FillBlock(blocks[3], iVec2(0, th - 1), iVec2(W, 1), colors[WIDGETCOLOR_BORDER]);
        // Only block 2, the selection bar, is shown again, when the loop meets the selected tab.
        // With no selection it stays hidden.
        for (int i = 1; i <= 3; ++i) blocks[i].hidden = true;
        int x = 0;
        for (int i = 0; i < n; ++i)
        {
            const WString& caption = entries[i].text;
            const int w = int(std::trunc(tw(caption)));
            const int b = AddBlock(caption, iVec2(x, 1), iVec2(w, th), colors[WIDGETCOLOR_FOREGROUND], 0);
            blocks[b].textflags = 5;
            // The other captions fade toward the background: the constructor's colours give 1 *
            // 0.6 + 0.2 * 0.4 = 0.68.
            if (i == sel)
            {
                blocks[2].position.x = x;
                blocks[2].size.x = w;
                blocks[2].hidden = false;
            }
            else
                blocks[b].color = blocks[b].color * 0.6f + background * 0.4f;
            tabrects.emplace_back(x, 1, w, th);
            x += w;
        }
    }

    void Tabber::MouseMove(int, int) {}

    // Button 1 selects the tab and emits the event even if it was already selected. Button 2 emits
    // the menu event with the tab and position and leaves the selection alone.
    void Tabber::MouseDown(int button, int x, int y)
    {
        if (button != 1 && button != 2) return;
        auto ui = GetInterface();
        const float s = ui ? ui->GetScale() : 1.0f;
        if (!(x > 0 && x < extent.x && y > 0 && float(y) < float(tabheight) * s)) return;
        // Drawing first brings tabrects up to date, as the items may have changed since the last
        // paint and old rectangles could name the wrong tab.
        Draw(0, 0, extent.x, extent.y);
        const auto self = As<Widget>();
        for (int i = 0; i < int(tabrects.size()); ++i)
        {
            const iVec4& r = tabrects[i];
            if (r.x <= x && x < r.x + r.z && r.y <= y && y < r.y + r.w)
            {
                if (button == 1)
                {
                    SelectItem(i);
                    EmitEvent(EVENT_WIDGETSELECT, self, i);
                }
                else
                    EmitEvent(EVENT_WIDGETMENU, self, i, x, y);
                // Nothing may use r after the event: a handler can cause another Draw, which
                // clears the tabrects that r refers into.
                return;
            }
        }
    }

    // Steps the selection without wrapping, and emits only on a change. With three tabs and the
    // last selected, going forward gives min(3, 2) = 2 and nothing happens; with none selected
    // (-1), either direction lands on tab 0.
    bool Tabber::KeyDown(int key)
    {
        const int n = CountItems();
        const int cur = GetSelectedItem();
        int t = cur;
        if (key == 9 || key == 39 || key == 40) t = std::min(std::max(cur + 1, 0), n - 1);
        if ((key == 37 || key == 38) && n > 0) t = std::min(std::max(cur - 1, 0), n - 1);
        if (t != GetSelectedItem() && t >= -1 && t < n)
        {
            const auto self = As<Widget>();
            SelectItem(t);
            EmitEvent(EVENT_WIDGETSELECT, self, t);
        }
        // The base handler runs for every key, but its result is dropped: the return value is
        // false even when the selection moved.
        Widget::KeyDown(key);
        return false;
    }

    int Tabber::AddItem(const WString& caption, bool selected) { return Widget::AddItem(caption, selected); }
}
