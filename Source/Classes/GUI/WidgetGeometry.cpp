// Widget geometry: positions, shape, anchors, padding, clip rectangles and hit tests.
#include <algorithm>

#include "GUI/AnchoredAxis.h"
#include "GUI/Interface.h"
#include "GUI/Widget.h"
#include "Window/Window.h"

namespace Korvelund
{
    // The global position adds the origin and the left and top padding of each ancestor, but not
    // this widget's own padding. A child at x 5 in a root at x 10 with left padding 3 is at 18.
    // The sums are 64-bit, so deep nesting cannot overflow before the result is held to range.
    iVec2 Widget::GetPosition(bool global)
    {
        if (!global) return origin;
        std::int64_t x = origin.x, y = origin.y;
        for (auto p = parent.lock(); p; p = p->parent.lock())
        {
            x += std::int64_t(p->origin.x) + p->padding.x;
            y += std::int64_t(p->origin.y) + p->padding.z;
        }
        return iVec2(HoldGlobalCoordinate(x), HoldGlobalCoordinate(y));
    }

    // Padding is stored as left, right, top, bottom in x, y, z, w. The result goes negative when
    // the padding is larger than the widget.
    iVec2 Widget::ClientSize()
    {
        return iVec2(extent.x - padding.x - padding.y, extent.y - padding.z - padding.w);
    }

    void Widget::SetPadding(int left, int right, int top, int bottom)
    {
        padding = iVec4(HoldCoordinate(left), HoldCoordinate(right), HoldCoordinate(top), HoldCoordinate(bottom));
        Redraw();
    }

    iVec4 Widget::GetPadding() { return padding; }

    // Finds the area the anchors measure against: the parent's extent with its padding, or for a
    // root the window's client size, or failing a window the interface's size. False means there
    // is none, and the area is then zero.
    bool Widget::ReferenceArea(iVec2& area, iVec4& referencepadding)
    {
        referencepadding = iVec4();
        if (auto p = parent.lock())
        {
            area = p->extent;
            referencepadding = p->padding;
            return true;
        }
        area = iVec2();
        if (rootentry < 0) return false;
        auto owner = GetInterface();
        if (!owner) return false;
        if (auto w = owner->GetWindow())
        {
            area = w->ClientSize();
            return true;
        }
        area = owner->size;
        return true;
    }

    // Stores the gaps to the four edges, from which UpdateLayout later places the widget. In an
    // unpadded parent 200 wide, a widget at x 150 and 40 wide has a right gap of 10. Without a
    // reference area the far gaps keep their former values.
    void Widget::RecordEdgeDistance()
    {
        iVec2 area;
        iVec4 pad;
        const bool known = ReferenceArea(area, pad);
        edgedistance.x = origin.x;
        edgedistance.z = origin.y;
        if (!known) return;
        const std::int64_t cw = std::int64_t(area.x) - pad.x - pad.y;
        const std::int64_t ch = std::int64_t(area.y) - pad.z - pad.w;
        edgedistance.y = HoldCoordinate(cw - origin.x - extent.x);
        edgedistance.w = HoldCoordinate(ch - origin.y - extent.y);
    }

    // New anchors take the gaps as they are now, so changing them does not move the widget by
    // itself.
    void Widget::SetLayout(int left, int right, int top, int bottom)
    {
        const iVec4 anchors(left, right, top, bottom);
        if (anchors == layoutanchors) return;
        layoutanchors = anchors;
        RecordEdgeDistance();
    }

    void Widget::SetShape(const iVec2& p, const iVec2& s) { SetShape(p.x, p.y, s.x, s.y); }

    void Widget::SetShape(int x, int y, int width, int height)
    {
        x = HoldCoordinate(x);
        y = HoldCoordinate(y);
        width = HoldCoordinate(width);
        height = HoldCoordinate(height);
        // With forceshape set, even an unchanged shape goes through all the steps below.
        if (!forceshape && origin == iVec2(x, y) && extent == iVec2(width, height)) return;
        // Both must be read before origin and extent change, as the area left behind needs
        // redrawing too.
        const iVec2 oldglobal = GetPosition(true);
        const iVec2 oldsize = extent;
        origin = iVec2(x, y);
        extent = iVec2(width, height);
        layoutsize = extent;
        if (auto owner = GetInterface(); owner && !GetHidden(true))
        {
            // One rectangle covers the old and the new place: a move from x 10 to x 30 at width 20
            // redraws 10 to 50.
            const iVec2 g = GetPosition(true);
            const int left = std::min(oldglobal.x, g.x);
            const int top = std::min(oldglobal.y, g.y);
            const int right = std::max(oldglobal.x + oldsize.x, g.x + width);
            const int bottom = std::max(oldglobal.y + oldsize.y, g.y + height);
            owner->Invalidate(left, top, right - left, bottom - top);
        }
        const auto copy = children;
        for (const auto& kid : copy) kid->UpdateLayout();
        RecordEdgeDistance();
        Invalidate(true);
        UpdateClipRect();
        RefreshHover();
    }

    // Places the widget from the recorded gaps after its reference area changed. The gaps are not
    // recorded again here, so a row of parent resizes adds up no rounding or clamping error.
    void Widget::UpdateLayout()
    {
        iVec2 area;
        iVec4 pad;
        ReferenceArea(area, pad);
        iVec2 p = origin;
        iVec2 s = extent;
        // One axis: anchors (near, far), distances (near, far), reference extent and padding,
        // the layout's length; a length that gave way keeps the layout's.
        auto axis = [](int nearanchor, int faranchor, int neardistance, int fardistance, int reference, int padnear,
                       int padfar, int& at, int& length, int& layoutlength) {
            // With both edges anchored the length starts from the layout's, not the current one,
            // so a widget squeezed by a small parent can regain its length later. With just the
            // near edge anchored the length stays, and with neither anchored nothing changes on
            // this axis.
            if (faranchor == 1)
            {
                std::int64_t place = at, extent = nearanchor == 1 ? layoutlength : length;
                const bool gaveway = PlaceFarAnchored(nearanchor == 1, neardistance, fardistance,
                                                      std::int64_t(reference) - padnear - padfar, place, extent);
                at = HoldCoordinate(place);
                length = HoldCoordinate(extent);
                if (!gaveway) layoutlength = length;
            }
            else if (nearanchor == 1)
                at = HoldCoordinate(neardistance);
        };
        axis(layoutanchors.x, layoutanchors.y, edgedistance.x, edgedistance.y, area.x, pad.x, pad.y, p.x, s.x, layoutsize.x);
        axis(layoutanchors.z, layoutanchors.w, edgedistance.z, edgedistance.w, area.y, pad.z, pad.w, p.y, s.y, layoutsize.y);
        const bool moved = p != origin;
        const bool resized = s != extent;
        origin = p;
        extent = s;
        // Children are laid out again just for a new size; their origins are relative to this
        // widget, so a move carries them along.
        if (resized)
        {
            UpdateClipRect();
            const auto copy = children;
            for (const auto& kid : copy) kid->UpdateLayout();
        }
        else if (moved)
            UpdateClipRect(); // the visible part inside the parent follows a move too
        RefreshHover();
    }

    // The clip is the visible part in the widget's own coordinates, with x, y as its corner and z,
    // w as its size. In an unpadded, fully visible parent 100 wide, a child 50 wide at x 80 gets x
    // 0 and width 20; at x -10 it gets x 10 and width 40.
    void Widget::UpdateClipRect()
    {
        iVec4 clip(0, 0, extent.x, extent.y);
        if (auto p = parent.lock())
        {
            // Subtracting ox and oy turns the parent's coordinates into this widget's.
            const int ox = p->padding.x + origin.x;
            const int oy = p->padding.z + origin.y;
            const iVec4& pc = p->cliprect;
            const int x0 = std::max(0, std::max(p->padding.x, pc.x) - ox);
            const int y0 = std::max(0, std::max(p->padding.z, pc.y) - oy);
            const int right = std::min(p->extent.x - p->padding.y, pc.x + pc.z) - ox;
            const int bottom = std::min(p->extent.y - p->padding.w, pc.y + pc.w) - oy;
            clip = iVec4(x0, y0, std::max(0, std::min(extent.x, right) - x0), std::max(0, std::min(extent.y, bottom) - y0));
        }
        // An unchanged clip ends the walk, and the children are not visited.
        if (clip == cliprect) return;
        cliprect = clip;
        // The tiles must be hidden here, since UpdateBlockObjects returns early while the clip is
        // empty.
        if (clip.z == 0 || clip.w == 0) SetTilesHidden(true);
        Invalidate(false);
        const auto copy = children;
        for (const auto& kid : copy) kid->UpdateClipRect();
    }

    // Takes a global point. A widget that is not interactive or not expanded gives null for its
    // whole subtree. The caller must have tested the bounds: a point outside still returns the
    // widget itself, and one over its padding reaches no child.
    std::shared_ptr<Widget> Widget::GetWidgetAtPoint(int x, int y)
    {
        if (!interactive || !expanded) return nullptr;
        const iVec2 g = GetPosition(true);
        if (x >= g.x + padding.x && x < g.x + extent.x - padding.y && y >= g.y + padding.z && y < g.y + extent.y - padding.w)
        {
            const iVec2 client = g + iVec2(padding.x, padding.z);
            // Children are tried from last to first, so where siblings overlap the later one wins.
            for (auto it = children.rbegin(); it != children.rend(); ++it)
            {
                const auto& kid = *it;
                if (kid->hidden) continue;
                const iVec2 k = client + kid->origin;
                // A child that gives null, such as one not interactive, lets the search go on to
                // the siblings before it.
                if (x >= k.x && y >= k.y && x < k.x + kid->extent.x && y < k.y + kid->extent.y)
                    if (auto hit = kid->GetWidgetAtPoint(x, y)) return hit;
            }
        }
        return As<Widget>();
    }
}
