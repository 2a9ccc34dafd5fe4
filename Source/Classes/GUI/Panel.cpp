/*
 * Draws a panel from five blocks that the constructor creates once and each Draw fills again from
 * the flags, colours, size and image. Draw hides all of them first and then shows those the
 * current state calls for, so nothing remains from an earlier state. CreatePanel attaches a new
 * panel to its parent, sets the padding its style needs and requests the first redraw. Rescale
 * works out the padding of a group again, because it is kept in pixels.
 */
#include "GUI/Panel.h"

#include "GUI/Interface.h"
#include "Graphics/Pixmap.h"
#include "Math/MathFunctions.h"
#include "Window/Window.h"

namespace Korvelund
{
    namespace
    {
        // Indexes into blocks, which the constructor sizes to five; a new entry needs a larger
        // resize there.
        enum PanelBlock
        {
            BLOCK_BACKGROUND = 0,
            BLOCK_PIXMAP = 1,
            BLOCK_FRAME = 2,
            BLOCK_CAPTIONBACK = 3,
            BLOCK_TEXT = 4,
        };

        // Truncated toward zero, held to the int range (a pixmap or panel side of 0 gives
        // infinite ratios).
        int Truncate(float v)
        {
            // Only NaN differs from itself. It arises from 0 / 0 when both sides are 0, and
            // converting it to int is undefined.
            if (!(v == v)) return 0;
            if (v >= 2147483647.0f) return 2147483647;
            // Written as a subtraction because 2147483648 does not fit an int literal.
            if (v <= -2147483648.0f) return -2147483647 - 1;
            return int(v);
        }

        // The pixmap's width fills W (height W x q, centred vertically) or its height fills H.
        void FillSide(bool widthfills, int W, int H, float q, iVec2& at, iVec2& sz)
        {
            // Here q is the pixmap's height divided by its width. The offset is negative when the
            // scaled side is longer than the panel, so the overhang is split evenly between both
            // ends.
            if (widthfills)
            {
                sz = iVec2(W, Truncate(float(W) * q));
                at = iVec2(0, Round(float(H - sz.y) * 0.5f));
            }
            else
            {
                sz = iVec2(Truncate(float(H) / q), H);
                at = iVec2(Round(float(W - sz.x) * 0.5f), 0);
            }
        }

        float ScaleOf(Widget& w)
        {
            auto ui = w.GetInterface();
            return ui ? ui->GetScale() : 1.0f;
        }
    }

    Panel::Panel()
    {
        colors[WIDGETCOLOR_BACKGROUND] = Vec4(0.2f, 0.2f, 0.2f, 1.0f);
        colors[WIDGETCOLOR_BORDER] = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
        colors[WIDGETCOLOR_FOREGROUND] = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
        blocks.resize(5);
    }

    Panel::~Panel() = default;

    void Panel::Rescale()
    {
        // Must match the padding CreatePanel sets for a group: 20 at scale 1, 30 at scale 1.5.
        if (flags & PANEL_GROUP)
        {
            const int p = Round(20.0f * ScaleOf(*this));
            SetPadding(p, p, p, p);
        }
        Widget::Rescale();
    }

    void Panel::Draw(int, int, int, int)
    {
        const float s = ScaleOf(*this);
        const int W = extent.x;
        const int H = extent.y;
        const int r = Round(float(radius) * s);
        for (auto& b : blocks) b.hidden = true;

        WidgetBlock& back = blocks[BLOCK_BACKGROUND];
        back.color = (flags & PANEL_SUNKEN) ? colors[WIDGETCOLOR_SUNKEN] : colors[WIDGETCOLOR_BACKGROUND];
        back.wireframe = false;
        back.position = iVec2(0, 0);
        back.size = iVec2(W, H);
        back.radius = r;
        back.hidden = false;

        WidgetBlock& pic = blocks[BLOCK_PIXMAP];
        pic.filter = pixmapfilter;
        pic.radius = r;
        if (image)
        {
            const int pw = image->size.x;
            const int ph = image->size.y;
            // Comparing q with hw tells which side limits the picture: when hw is larger, the
            // panel is relatively taller than the pixmap. A zero width makes these infinite or
            // NaN, which Truncate copes with in FillSide.
            const float q = float(ph) / float(pw);
            const float hw = float(H) / float(W);
            iVec2 at, sz;
            switch (pixmapalignment)
            {
            case PIXMAP_CENTER:
                at = iVec2(Round(float(W - pw) * 0.5f), Round(float(H - ph) * 0.5f));
                sz = iVec2(pw, ph);
                break;
            // Shrinks to fit but never enlarges, because the limiting side is capped at the
            // pixmap's own. A 400 x 200 pixmap in a 200 x 200 panel without padding has q 0.5 and
            // hw 1, so it becomes 200 x 100 at (0, 50).
            case PIXMAP_CONTAIN: {
                int w, h;
                if (hw > q)
                {
                    w = std::min(W, pw) - padding.y - padding.x;
                    h = Round(float(w) * q);
                }
                else
                {
                    h = std::min(H, ph) - padding.z - padding.w;
                    w = Round(float(h) / q);
                }
                at = iVec2(Round(float(W - w - padding.x) * 0.5f), Round(float(H - h - padding.z) * 0.5f));
                sz = iVec2(w, h);
                break;
            }
            // A 100 x 100 pixmap in a 200 x 100 panel fills the width, becomes 200 x 200 and
            // starts at y -50.
            case PIXMAP_COVER:
                // Covers the widget: the side that overflows is centred.
                FillSide(hw < q, W, H, q, at, sz);
                break;
            case PIXMAP_STRETCH:
                at = iVec2(0, 0);
                sz = iVec2(W, H);
                break;
            // The comparison is the reverse of the one for covering: the same 100 x 100 pixmap in
            // a 200 x 100 panel fills the height and sits at x 50.
            case PIXMAP_FIT:
                // Fits inside: the side that falls short is centred.
                FillSide(hw > q, W, H, q, at, sz);
                break;
            default:
                // The padding holds left, right, top and bottom in x, y, z and w. The picture
                // starts inside the left and top padding, and its own size is reduced by the
                // padding.
                at = iVec2(padding.x, padding.z);
                sz = iVec2(pw - padding.y - padding.x, ph - padding.w - padding.z);
                break;
            }
            pic.position = at;
            pic.size = sz;
            pic.hidden = false;
            pic.color = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
        }
        pic.SetPixmap(image, Vec4(1.0f, 1.0f, 1.0f, 1.0f));

        WidgetBlock& frame = blocks[BLOCK_FRAME];
        WidgetBlock& captionback = blocks[BLOCK_CAPTIONBACK];
        WidgetBlock& label = blocks[BLOCK_TEXT];
        // A border or sunken flag takes precedence over the group flag for the frame.
        if (flags & (PANEL_BORDER | PANEL_SUNKEN))
        {
            frame.wireframe = true;
            frame.color = colors[WIDGETCOLOR_BORDER];
            frame.position = iVec2(0, 0);
            frame.size = iVec2(W, H);
            frame.radius = r;
            frame.hidden = false;
            captionback.hidden = true;
        }
        else if (flags & PANEL_GROUP)
        {
            frame.wireframe = true;
            frame.color = colors[WIDGETCOLOR_HIGHLIGHT];
            // The frame is inset by 8 pixels on each side, which leaves room for the caption to
            // straddle its top line.
            frame.position = iVec2(8, 8);
            frame.size = iVec2(W - 16, H - 16);
            frame.radius = r;
            frame.hidden = false;
            auto ui = GetInterface();
            const int h = ui ? ui->GetTextHeight(GetFont(), fontscale, fontbold) : 0;
            const int w = ui ? ui->GetTextWidth(GetFont(), fontscale, caption, fontbold) : 0;
            label.SetText(caption);
            label.istext = true;
            label.color = colors[WIDGETCOLOR_FOREGROUND];
            label.textflags = 0;
            // Centres the caption on the frame's top line at y 8: a text 16 high covers 0 to 16.
            label.position = iVec2(16, 8 - h / 2);
            label.size = iVec2(w, h);
            label.hidden = false;
            captionback.istext = false;
            captionback.wireframe = false;
            captionback.color = colors[WIDGETCOLOR_BACKGROUND];
            // A patch in the background colour interrupts the frame line behind the caption, 2
            // pixels wider on each side: a caption 50 wide at x 16 gets a patch 54 wide at x 14.
            captionback.position = iVec2(label.position.x - 2, label.position.y);
            captionback.size = iVec2(label.size.x + 4, label.size.y);
            captionback.hidden = false;
        }
        // Without the group flag the caption is centred over the whole panel, with or without a
        // frame.
        if (!(flags & PANEL_GROUP))
        {
            if (!caption.empty())
            {
                label.position = iVec2(0, 0);
                label.size = iVec2(W, H);
                label.SetText(caption);
                label.textflags = TEXT_CENTER | TEXT_MIDDLE;
                label.color = colors[WIDGETCOLOR_FOREGROUND];
                label.hidden = false;
            }
            else
            {
                captionback.hidden = true;
                label.hidden = true;
            }
        }
    }

    std::shared_ptr<Panel> CreatePanel(int x, int y, int width, int height, std::shared_ptr<Widget> parent, int style)
    {
        if (!parent) return nullptr;
        auto panel = std::make_shared<Panel>();
        if (!panel->Initialize(WString(), x, y, width, height, parent, style)) return nullptr;
        auto ui = panel->GetInterface();
        const float s = ui ? ui->GetScale() : 1.0f;
        // One pixel keeps the contents off the frame line. A style that also has the group flag
        // gets the larger group padding instead.
        if (style & PANEL_BORDER) panel->SetPadding(1, 1, 1, 1);
        if (style & PANEL_GROUP)
        {
            const int p = Round(20.0f * s);
            panel->SetPadding(p, p, p, p);
            panel->colors[WIDGETCOLOR_BORDER] = Vec4(0.9f, 0.9f, 0.9f, 1.0f);
        }
        panel->Invalidate(false);
        panel->Redraw();
        if (ui)
        {
            const iVec2 g = panel->GetPosition(true);
            ui->Invalidate(g.x, g.y, panel->size.x, panel->size.y);
        }
        return panel;
    }
}
