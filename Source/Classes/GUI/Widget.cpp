// The widget base: construction, attachment, the tree, lock and redraw, visibility, state.
#include "GUI/Widget.h"

#include <climits>
#include <cmath>

#include "Engine/Timer.h"
#include "Files/Console.h"
#include "GUI/Interface.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"

namespace Korvelund
{
    int DefaultScrollbarSize = 16;

    // The names style, items, kids, pixmap and the rest are bound to the fields flags, entries,
    // children, image and so on, so reading them shows the current value without a getter. Code in
    // this class changes the fields.
    Widget::Widget()
        : style(flags), items(entries), kids(children), pixmap(image), position(origin), size(extent), icon(glyph),
          text(caption), tip(tiptext)
    {
        colors = Interface::DefaultColors();
    }

    Widget::~Widget()
    {
        // The kids go first: one still held elsewhere lives on with an expired parent.
        children.clear();
    }

    std::shared_ptr<Font> Widget::GetFont() { return font; }

    // Passes the notice down to the visible kids; a kid that is hidden itself was out of sight
    // already, and its subtree is skipped with it. The copy keeps the loop valid and the kids
    // alive if a handler changes the list.
    void Widget::NotifyHidden()
    {
        const auto copy = children;
        for (const auto& kid : copy)
            if (!kid->hidden) kid->NotifyHidden();
    }

    // Works from the top down: this widget's tiles and blocks go first, then each kid frees its
    // own, and the list is emptied last. The widget stays in its own parent's list.
    void Widget::Free()
    {
        SetTilesHidden(true);
        blockobjects.clear();
        const auto copy = children;
        for (const auto& kid : copy) kid->Free();
        children.clear();
    }

    bool Widget::DefaultAction() { return false; }

    // Asks the visible kids in order and stops at the first that had a drag to cancel. The base
    // has none of its own, so a leaf answers false.
    bool Widget::CancelDrag()
    {
        const auto copy = children;
        for (const auto& kid : copy)
            if (!kid->hidden && kid->CancelDrag()) return true;
        return false;
    }

    bool Widget::KeyFilter(int key) { return key != 9 && key != 13 && key != 27; }

    // Writes the fields directly, with no redraw or shape update; both Initialize overloads call
    // it before the widget is attached. The layout values are taken from the held origin and
    // extent rather than from the raw arguments.
    void Widget::Place(const WString& newtext, int x, int y, int width, int height, int newstyle)
    {
        caption = newtext;
        origin = iVec2(HoldCoordinate(x), HoldCoordinate(y));
        extent = iVec2(HoldCoordinate(width), HoldCoordinate(height));
        layoutsize = extent;
        edgedistance.x = origin.x;
        edgedistance.z = origin.y;
        flags = newstyle;
    }

    bool Widget::Initialize(const WString& newtext, int x, int y, int width, int height, std::shared_ptr<Interface> owner,
                            int newstyle)
    {
        // Tested before anything is written, so a failed call leaves the widget as it was.
        if (!owner) return false;
        Place(newtext, x, y, width, height, newstyle);
        ui = owner;
        // Read before the push, so it is the widget's own index in the list: 0 for the first one,
        // 1 for the second.
        rootentry = int(owner->toplevel.size());
        owner->toplevel.push_back(As<Widget>());
        colors = owner->colors;
        SetLayout(1, 0, 1, 0);
        Rescale();
        UpdateClipRect();
        return true;
    }

    bool Widget::Initialize(const WString& newtext, int x, int y, int width, int height, std::shared_ptr<Widget> newparent,
                            int newstyle)
    {
        if (!newparent || newparent.get() == this) return false;
        // Only the parent's depth and the one new level count here, with no Height() as in
        // SetParent, since a widget being initialized is taken to have no kids yet.
        if (newparent->Depth() + 1 > MaxWidgetDepth) return false;
        Place(newtext, x, y, width, height, newstyle);
        parent = newparent;
        ui = newparent->ui;
        newparent->children.push_back(As<Widget>());
        // A parent without an interface is allowed; the widget then keeps the default colors from
        // the constructor.
        if (auto owner = ui.lock()) colors = owner->colors;
        SetLayout(1, 0, 1, 0);
        Rescale();
        if (auto owner = ui.lock(); owner && owner->threed) owner->EnterRedrawSet();
        UpdateClipRect();
        return true;
    }

    void Widget::Draw(int, int, int, int) {}
    void Widget::ClosePopup() {}

    // The tiles of a 3D interface and their drawing order are in WidgetTiles.cpp.

    String Widget::Describe() { return String("{}"); }

    void Widget::SetItemSize(int width, int height) { itemsize = iVec2(width, height); }

    // The item list is in WidgetItems.cpp.

    std::shared_ptr<Widget> Widget::GetNodeAtPoint(int, int) { return nullptr; }
    void Widget::SetDropTarget(std::shared_ptr<Widget>) {}
    void Widget::SetDropCallback(DropCallback) {}

    void Widget::Activate()
    {
        if (auto owner = GetInterface()) owner->SetFocus(As<Widget>());
    }

    void Widget::SortKids(bool recursive)
    {
        // Captions compare by UTF-16 code unit, so case matters: "Zebra" comes before "apple", 'Z'
        // being 90 and 'a' 97. The stable sort keeps kids with equal captions in their present
        // order.
        std::stable_sort(children.begin(), children.end(),
                         [](const std::shared_ptr<Widget>& a, const std::shared_ptr<Widget>& b) {
                             return static_cast<const std::u16string&>(a->caption) <
                                    static_cast<const std::u16string&>(b->caption);
                         });
        if (recursive)
            for (const auto& kid : children) kid->SortKids(true);
    }

    void Widget::SetDraggable(bool d) { draggable = d; }

    // Ignores case. The direct kids are all tried before any subtree, so a direct kid wins over a
    // deeper match below an earlier sibling; after that the search goes depth first.
    std::shared_ptr<Widget> Widget::FindChild(const WString& name, bool recursive)
    {
        const WString lower = name.Lower();
        for (const auto& kid : children)
            if (kid->caption.Lower() == lower) return kid;
        if (!recursive) return nullptr;
        const auto copy = children;
        for (const auto& kid : copy)
            if (auto found = kid->FindChild(name, true)) return found;
        return nullptr;
    }

    void Widget::SelectNode(std::shared_ptr<Widget>, bool) {}
    std::shared_ptr<Widget> Widget::GetSelectedNode() { return nullptr; }
    std::vector<std::shared_ptr<Widget>> Widget::GetSelectedNodes() { return {}; }

    float Widget::Scale()
    {
        auto ui = GetInterface();
        return ui ? ui->GetScale() : 1.0f;
    }

    bool Widget::IsAncestorOrSelf(const Widget* a) const
    {
        // Walks up from this widget; true when a is met.
        for (auto w = const_cast<Widget*>(this)->As<Widget>(); w; w = w->parent.lock())
            if (w.get() == a) return true;
        return false;
    }

    // Counts the parents above: 0 for a widget without one. An expired parent ends the count like
    // an empty one.
    int Widget::Depth() const
    {
        int n = 0;
        for (auto p = parent.lock(); p; p = p->parent.lock()) ++n;
        return n;
    }

    // Counts the levels below: 0 for a leaf, 2 for a widget with grandkids and nothing deeper.
    // Together with Depth() it tells how deep a whole subtree would reach after a move.
    int Widget::Height() const
    {
        int deepest = 0;
        for (const auto& kid : children) deepest = std::max(deepest, kid->Height() + 1);
        return deepest;
    }

    void Widget::SetParent(std::shared_ptr<Widget> newparent, int index)
    {
        // Holds the widget through the move; the old parent's list may have the only other
        // reference.
        auto self = As<Widget>();
        auto old = parent.lock();
        if (!newparent)
        {
            // An empty parent detaches; the index means nothing then.
            if (old)
            {
                if (auto it = std::find(old->children.begin(), old->children.end(), self); it != old->children.end())
                    old->children.erase(it);
            }
            parent.reset();
            return;
        }
        // The index may equal the number of kids, which appends. It counts places in the list as
        // it is before the move, with the widget still in it if the parent stays the same.
        if (index < 0 || index > int(newparent->children.size())) RuntimeError("Index out of range.");
        // A widget cannot hang below itself, nor too deep.
        if (newparent->IsAncestorOrSelf(this)) return;
        // Tests the deepest widget of the moved subtree, not just this one: below a parent at
        // depth 2, a widget of height 2 reaches 2 + 1 + 2 = 5.
        if (newparent->Depth() + 1 + Height() > MaxWidgetDepth) return;
        if (old)
            if (auto it = std::find(old->children.begin(), old->children.end(), self); it != old->children.end())
                it->reset();
        newparent->children.insert(newparent->children.begin() + index, self);
        parent = newparent;
        if (old)
            if (auto it = std::find(old->children.begin(), old->children.end(), nullptr); it != old->children.end())
                old->children.erase(it);
    }

    void Widget::SetParent(std::shared_ptr<Widget> newparent)
    {
        auto old = parent.lock();
        if (newparent == old || newparent.get() == this) return;
        // A descendant as parent would make a cycle.
        if (newparent && newparent->IsAncestorOrSelf(this)) return;
        if (newparent && newparent->Depth() + 1 + Height() > MaxWidgetDepth) return;
        auto self = As<Widget>();
        // Holds back the redraws asked for during the move; the Unlock at the end makes one of
        // them.
        Lock();
        if (old)
        {
            // The place the widget leaves is repainted too.
            if (auto owner = GetInterface(); owner && !GetHidden(true) && extent.x > 0 && extent.y > 0)
            {
                // The global position depends on the parent, so the old area has to be worked out
                // before the parent changes.
                const iVec2 g = GetPosition(true);
                owner->Invalidate(g.x, g.y, extent.x, extent.y);
            }
            if (auto it = std::find(old->children.begin(), old->children.end(), self); it != old->children.end())
                old->children.erase(it);
        }
        parent = newparent;
        if (newparent) newparent->children.push_back(self);
        // The origin and extent passed to SetShape are the ones already set; the flag marks the
        // call as one to carry out all the same, because the new parent changes where they lead.
        forceshape = true;
        SetShape(origin, extent);
        forceshape = false;
        Unlock();
    }

    WString Widget::GetTip() { return tiptext; }

    std::shared_ptr<Widget> Widget::AddNode(const WString&, std::shared_ptr<Icon>) { return nullptr; }

    void Widget::SetInteractive(bool i) { interactive = i; }
    bool Widget::GetInteractive() { return interactive; }
    void Widget::SelectText(int, int) {}

    void Widget::SetRadius(int r)
    {
        if (r == radius) return;
        radius = r;
        Redraw();
    }

    // Limits the radius to half of the shorter side: 20 on a widget of 100 by 30 gives min(20, 50,
    // 15) = 15. The field keeps the value asked for, so a larger widget gets it back.
    int Widget::GetRadius() { return std::min({radius, extent.x / 2, extent.y / 2}); }

    // Goes round: after the last kid comes the first. An only kid has no sibling and gets null,
    // not itself.
    std::shared_ptr<Widget> Widget::GetNextSibling()
    {
        auto p = parent.lock();
        if (!p) return nullptr;
        const auto& list = p->children;
        auto it = std::find_if(list.begin(), list.end(), [this](const auto& k) { return k.get() == this; });
        if (it == list.end()) return nullptr;
        if (++it != list.end()) return *it;
        return list.size() >= 2 ? list.front() : nullptr;
    }

    // The mirror of GetNextSibling: before the first kid comes the last, and an only kid gets
    // null.
    std::shared_ptr<Widget> Widget::GetPreviousSibling()
    {
        auto p = parent.lock();
        if (!p) return nullptr;
        const auto& list = p->children;
        auto it = std::find_if(list.begin(), list.end(), [this](const auto& k) { return k.get() == this; });
        if (it == list.end()) return nullptr;
        if (it != list.begin()) return *(it - 1);
        return list.size() >= 2 ? list.back() : nullptr;
    }

    void Widget::Paint() { Redraw(); }

    void Widget::Paint(int x, int y, int width, int height)
    {
        auto owner = GetInterface();
        if (!owner) return;
        if (lockcount >= 1)
        {
            // The rectangle is not kept; the Unlock redraws the whole widget instead.
            pendingredraw = true;
            return;
        }
        if (!owner->DrawsOnPaint()) Draw(0, 0, extent.x, extent.y);
        if (hidden) return;
        Invalidate(false);
        if (width > 0 && height > 0)
        {
            const iVec2 g = GetPosition(true);
            // The sum is made in 64 bits, so two large int values cannot overflow before
            // HoldGlobalCoordinate gets them: 2000000000 + 2000000000 does not fit an int.
            owner->Invalidate(HoldGlobalCoordinate(std::int64_t(g.x) + x), HoldGlobalCoordinate(std::int64_t(g.y) + y),
                              HoldGlobalCoordinate(width), HoldGlobalCoordinate(height));
        }
    }

    void Widget::SetUserData2(int v) { userdata2 = v; }

    void Widget::SetHidden(bool h)
    {
        // Compares the widget's own flag only, so a widget below a hidden parent can still be
        // hidden or shown by itself.
        if (GetHidden(false) == h) return;
        if (h)
        {
            Hide();
            NotifyHidden();
        }
        else
            Show();
    }

    bool Widget::GetHidden(bool recursive)
    {
        if (hidden) return true;
        if (!recursive) return false;
        for (auto p = parent.lock(); p; p = p->parent.lock())
            if (p->hidden) return true;
        return false;
    }

    void Widget::Hide()
    {
        if (hidden) return;
        auto self = As<Widget>();
        if (auto owner = GetInterface())
        {
            const iVec2 mouse = owner->mouseposition;
            auto under = GetWidgetAtPoint(mouse.x, mouse.y);
            if (!under) under = self;
            // INT_MAX stands for a position outside any widget, so the handler sees the mouse as
            // gone.
            under->MouseLeave(INT_MAX, INT_MAX);
            if (owner->GetFocus() == self) LoseFocus();
            if (auto now = owner->GetWidgetAtPoint(mouse.x, mouse.y)) owner->SetCursor(now->cursor, false);
        }
        hidden = true;
        if (auto owner = GetInterface())
        {
            const iVec2 g = GetPosition(true);
            owner->Invalidate(g.x, g.y, extent.x, extent.y);
        }
        SetTilesHidden(true);
        Invalidate(true);
        auto p = parent.lock();
        // Below a hidden ancestor there is nothing on screen to repaint, so the parent is left
        // alone.
        if (p && !p->GetHidden(true)) p->Redraw();
    }

    void Widget::Show()
    {
        if (!hidden) return;
        auto self = As<Widget>();
        if (auto owner = GetInterface())
        {
            const iVec2 mouse = owner->mouseposition;
            auto under = GetWidgetAtPoint(mouse.x, mouse.y);
            if (!under) under = self;
            // The mouse relative to the widget found. The far edges are outside: with the widget
            // at 100 and 40 wide, a mouse at 139 gives 39 and enters, one at 140 gives 40 and
            // leaves.
            const iVec2 local = mouse - under->GetPosition(true);
            if (local.x >= 0 && local.y >= 0 && local.x < under->extent.x && local.y < under->extent.y)
                under->MouseEnter(local.x, local.y);
            else
                under->MouseLeave(local.x, local.y);
            under->MouseMove(local.x, local.y);
        }
        hidden = false;
        if (auto p = parent.lock())
            p->Redraw();
        else
            Redraw(); // a top-level widget has no parent to repaint its place
        SetTilesHidden(false);
        Invalidate(true);
    }

    void Widget::SetFontScale(float s)
    {
        if (s == fontscale) return;
        Lock();
        const WString t = GetText(false);
        // SetText ignores a text equal to the caption, so the text is cleared first and set again
        // under the new scale. The lock keeps the empty text from being drawn in between.
        SetText(WString());
        fontscale = s;
        SetText(t);
        Unlock();
        Redraw();
    }

    void Widget::SetFontBold(bool b)
    {
        if (b == fontbold) return;
        fontbold = b;
        Redraw();
    }

    // Locks nest, and each needs its own Unlock: after two calls the first Unlock only brings the
    // count from 2 to 1, and the second one redraws.
    void Widget::Lock() { ++lockcount; }

    void Widget::Unlock()
    {
        // An Unlock without a Lock is ignored, so the count never falls below 0.
        if (lockcount == 0) return;
        if (--lockcount == 0)
        {
            if (!GetHidden(true)) Redraw();
            pendingredraw = false;
        }
    }

    void Widget::Toggle()
    {
        if (Collapsed())
            Expand(false);
        else
            Collapse();
    }

    void Widget::Expand(bool withparents)
    {
        // Only the flag changes here; TreeViewNode overrides this to rebuild the rows as well.
        expanded = true;
        if (withparents)
            if (auto p = parent.lock()) p->Expand(true);
    }

    void Widget::Undo() {}
    void Widget::Collapse() { expanded = false; }
    bool Widget::Collapsed() { return !expanded; }

    void Widget::SetState(bool s) { SetState(s ? WIDGETSTATE_SELECTED : WIDGETSTATE_UNSELECTED); }

    void Widget::SetState(WidgetState s)
    {
        if (s == state) return;
        state = s;
        Redraw();
    }

    WidgetState Widget::GetState() { return WidgetState(state); }

    void Widget::SetPixmap(std::shared_ptr<Pixmap> p, PixmapAlignment alignment, int filter)
    {
        if (p == image && alignment == pixmapalignment && filter == pixmapfilter) return;
        image = std::move(p);
        pixmapalignment = alignment;
        pixmapfilter = filter;
        // A new pixmap replaces whatever icon or texture supplied the old image, so both are let
        // go.
        glyph.reset();
        texture.reset();
        Redraw();
    }

    void Widget::SetTexture(std::shared_ptr<Texture> t, PixmapAlignment alignment)
    {
        if (t == texture && alignment == pixmapalignment) return;
        auto owner = GetInterface();
        if (!owner) return;
        if (owner->DrawsOnPaint())
        {
            Print("Error: Widget::SetTexture can only be used with a 3D interface");
            return;
        }
        // The block draws the texture through a pixmap standing for it, without an upload.
        SetPixmap(CreateTexturePixmap(t), alignment, TEXTUREFILTER_LINEAR);
        // Has to follow SetPixmap, which resets the texture. Stored earlier it would be lost, and
        // the test at the top could not recognize the same texture next time.
        texture = std::move(t);
        Redraw();
    }

    std::shared_ptr<Pixmap> Widget::GetPixmap() { return image; }

    void Widget::Enable()
    {
        if (!disabled) return;
        disabled = false;
        Redraw();
    }

    void Widget::Disable()
    {
        if (disabled) return;
        disabled = true;
        Redraw();
    }

    // A disabled ancestor disables everything below it, so Enable on a kid alone does not make
    // this false.
    bool Widget::GetDisabled()
    {
        if (disabled) return true;
        for (auto p = parent.lock(); p; p = p->parent.lock())
            if (p->disabled) return true;
        return false;
    }

    void Widget::SetRange(double minimum, double maximum, double step)
    {
        if (!std::isnan(range.x) && !std::isnan(range.y) && range.x == minimum && range.y == maximum) return;
        range = dVec2(minimum, maximum);
        // Brings the present value into the new range: 80 becomes 50 when the range is now 0 to
        // 50.
        SetValue(value);
        rangestep = step;
        Redraw();
    }

    // NaN as the value means none is set, and a NaN bound leaves that side open. With a range of 0
    // to 50, 70 is stored as 50, and if the value was 50 already nothing is redrawn.
    void Widget::SetValue(double v)
    {
        if (std::isnan(v))
        {
            // NaN never equals itself, so an unchanged NaN has to be recognized with isnan.
            if (std::isnan(value)) return;
            value = v;
            Redraw();
            return;
        }
        if (!std::isnan(range.x) && v < range.x) v = range.x;
        // Tested after the minimum, so the maximum wins if the two are the wrong way round.
        if (!std::isnan(range.y) && v > range.y) v = range.y;
        if (!std::isnan(value) && value == v) return;
        value = v;
        Redraw();
    }

    double Widget::GetValue() { return value; }
    dVec2 Widget::GetRange() { return range; }

    std::shared_ptr<Widget> Widget::GetParent() { return parent.lock(); }

    void Widget::SetText(const WString& t)
    {
        if (t == caption) return;
        caption = t;
        Redraw();
    }

    void Widget::SetProgress(double p)
    {
        if (p == progress) return;
        progress = p;
        Redraw();
    }

    double Widget::GetProgress() { return progress; }
    void Widget::SetUserData(int v) { userdata = v; }
    void Widget::AddText(const WString& t) { SetText(caption + t); }

    void Widget::Redraw()
    {
        auto owner = GetInterface();
        if (!owner) return;
        // The nearest locked widget on the way up keeps the request for its Unlock.
        if (lockcount >= 1)
        {
            pendingredraw = true;
            return;
        }
        for (auto p = parent.lock(); p; p = p->parent.lock())
            if (p->lockcount >= 1)
            {
                p->pendingredraw = true;
                return;
            }
        // Comes before the hidden test, so a hidden widget is drawn up to date as well. Show
        // relies on that: for a widget with a parent it redraws the parent and only brings the
        // widget's tiles back.
        if (!owner->DrawsOnPaint()) Draw(0, 0, extent.x, extent.y);
        if (hidden) return;
        Invalidate(false);
        if (extent.x > 0 && extent.y > 0)
        {
            const iVec2 g = GetPosition(true);
            owner->Invalidate(g.x, g.y, extent.x, extent.y);
        }
    }

    iVec2 Widget::GetSize() { return extent; }

    void Widget::Cut() {}
    void Widget::Copy() {}
    void Widget::Paste() {}

    std::shared_ptr<Interface> Widget::GetInterface() { return ui.lock(); }

    // The base has no selection, so asking for the selected text gives an empty string.
    WString Widget::GetText(bool selection) { return selection ? WString() : caption; }

    void Widget::SetCharFilter(CharFilter filter, std::shared_ptr<Object> extra)
    {
        charfilter = std::move(filter);
        charfilterextra = std::move(extra);
    }

    // Valid slots run from 0 to WIDGETCOLOR_COUNT - 1.
    void Widget::CheckSlot(int slot) const
    {
        if (slot < 0 || slot >= WIDGETCOLOR_COUNT) RuntimeError("Index out of range.");
    }
}
