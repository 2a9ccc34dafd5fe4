// Widget drawing blocks, icons and pixmaps, and the painting pass of a subtree.
#include <algorithm>

#include "GUI/Interface.h"
#include "GUI/Widget.h"
#include "Graphics/Icon.h"
#include "Graphics/Pixmap.h"
#include "Window/Window.h"

namespace Korvelund
{
    namespace
    {
        const Vec4 White(1.0f, 1.0f, 1.0f, 1.0f);

        float InterfaceScale(Widget& w)
        {
            auto ui = w.GetInterface();
            return ui ? ui->GetScale() : 1.0f;
        }
    }

    int Widget::AddBlock(const std::vector<iVec2>& points, const Vec4& color)
    {
        if (points.size() < 2) return -1;
        WidgetBlock& b = blocks.emplace_back();
        b.points = points;
        b.color = color;
        iVec2 low = points.front(), high = points.front();
        for (const auto& p : points)
        {
            low = iVec2(std::min(low.x, p.x), std::min(low.y, p.y));
            high = iVec2(std::max(high.x, p.x), std::max(high.y, p.y));
        }
        b.position = low;
        b.size = high - low;
        return int(blocks.size()) - 1;
    }

    int Widget::AddBlock(const WString& t, const iVec2& p, const iVec2& s, const Vec4& color, int textflags)
    {
        WidgetBlock& b = blocks.emplace_back();
        b.text = t;
        b.istext = true;
        b.position = p;
        b.size = s;
        b.color = color;
        b.textflags = textflags;
        b.hidden = false;
        return int(blocks.size()) - 1;
    }

    int Widget::AddBlock(const iVec2& p, const iVec2& s, const Vec4& color, bool wireframe, float r, float gradient)
    {
        WidgetBlock& b = blocks.emplace_back();
        b.position = p;
        b.size = s;
        b.color = color;
        b.wireframe = wireframe;
        b.radius = int(r);
        b.gradient = gradient;
        b.hidden = false;
        b.istext = false;
        return int(blocks.size()) - 1;
    }

    int Widget::AddBlock(std::shared_ptr<Pixmap> p, const iVec2& at, const Vec4& color)
    {
        WidgetBlock& b = blocks.emplace_back();
        b.position = at;
        b.size = p ? p->size : iVec2();
        b.pixmap = std::move(p);
        b.color = color;
        b.hidden = false;
        b.radius = 0;
        b.wireframe = false;
        b.istext = false;
        // A 3D interface would take the pixmap's texture for the block's filter here.
        return int(blocks.size()) - 1;
    }

    int Widget::AddBlock(std::shared_ptr<Icon> ic, const iVec2& at, float s, const Vec4& color)
    {
        const float effective = s * InterfaceScale(*this);
        std::shared_ptr<Pixmap> raster = ic ? ic->Rasterize(effective, true) : nullptr;
        const int index = Widget::AddBlock(raster, at, White);
        WidgetBlock& b = blocks[index];
        b.rasterscale = effective;
        b.icon = std::move(ic);
        b.color = color;
        b.iconscale = s;
        b.size = raster ? raster->size : iVec2();
        return index;
    }

    void Widget::Invalidate(bool recursive)
    {
        // Only a 3D interface collects the widgets whose drawing changed: its render step
        // turns their blocks into tiles. Window drawing rebuilds blocks while painting.
        auto owner = GetInterface();
        if (!owner || owner->DrawsOnPaint()) return;
        owner->pendingdraw.insert(As<Widget>());
        owner->EnterRedrawSet();
        if (recursive)
            for (const auto& kid : children) kid->Invalidate(true);
    }

    void Widget::DrawRegion(int x, int y, int width, int height)
    {
        Invalidate(false);
        auto owner = GetInterface();
        auto window = owner ? owner->GetWindow() : nullptr;
        if (width <= 0 || height <= 0 || extent.x <= 0 || extent.y <= 0) return;
        const iVec2 g = GetPosition(true);
        const int cx = std::max(x, g.x);
        const int cw = std::min(x + width, g.x + extent.x) - cx;
        const int cy = std::max(y, g.y);
        const int ch = std::min(y + height, g.y + extent.y) - cy;
        if (cw <= 0 || ch <= 0) return;
        const iVec4 saved = window ? window->GetClipRect() : iVec4();
        if (window)
        {
            window->SetClipping(true);
            window->SetClipRect(cx, cy, cw, ch);
        }
        Draw(x, y, width, height);
        const int left = std::max(g.x + padding.x, x);
        const int right = std::min(g.x + extent.x - padding.y, x + width);
        const int top = std::max(g.y + padding.z, y);
        const int bottom = std::min(g.y + extent.y - padding.w, y + height);
        if (left < right && top < bottom && expanded && lockcount == 0)
        {
            const iVec2 client = g + iVec2(padding.x, padding.z);
            // Only the kids in the clip are held (a Draw may change the tree).
            std::vector<std::shared_ptr<Widget>> inside;
            for (const auto& kid : children)
            {
                if (kid->hidden) continue;
                const iVec2 k = client + kid->origin;
                if (k.x < right && k.y < bottom && k.x + kid->extent.x > left && k.y + kid->extent.y > top)
                    inside.push_back(kid);
            }
            for (const auto& kid : inside) kid->DrawRegion(left, top, right - left, bottom - top);
        }
        if (window)
        {
            window->SetClipRect(saved);
            window->SetClipping(true);
        }
    }

    void Widget::Rescale()
    {
        const float s = InterfaceScale(*this);
        if (glyph)
        {
            const auto keep = glyph;
            const auto alignment = PixmapAlignment(pixmapalignment);
            const float keepscale = iconscale;
            SetIcon(nullptr, PIXMAP_CENTER, 1.0f);
            SetIcon(keep, alignment, keepscale);
        }
        for (auto& b : blocks)
            if (b.icon) b.SetIcon(s, b.icon, b.iconscale, White);
        const auto copy = children;
        for (const auto& kid : copy) kid->Rescale();
    }

    void Widget::SetIcon(std::shared_ptr<Icon> ic, PixmapAlignment alignment, float s)
    {
        if (ic == glyph && alignment == pixmapalignment && s == iconscale) return;
        pixmapalignment = alignment;
        iconscale = s;
        std::shared_ptr<Pixmap> raster = ic ? ic->Rasterize(s * InterfaceScale(*this), true) : nullptr;
        SetPixmap(raster, alignment, 0);
        glyph = std::move(ic);
        pixmapfilter = 0;
        texture.reset();
        Redraw();
    }

    iVec2 Widget::GetDrawingPosition() { return GetPosition(true); }
    iVec2 Widget::GetDrawingSize() { return extent; }
    iVec4 Widget::GetDrawingPadding() { return padding; }
    float Widget::GetDrawingScale() { return InterfaceScale(*this); }
    float Widget::GetDrawingFontScale() { return fontscale; }
    bool Widget::GetDrawingFontBold() { return fontbold; }
    bool Widget::GetDrawingHidden() { return hidden; }
    std::size_t Widget::CountDrawingKids() { return children.size(); }

    std::shared_ptr<DrawableWidget> Widget::GetDrawingKid(std::size_t index)
    {
        return index < children.size() ? children[index] : nullptr;
    }
}
