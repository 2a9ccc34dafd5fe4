// Tree view nodes: adding, moving, expanding, sorting; every change that alters what a row
// shows has the tree view rebuild its rows.
#include "GUI/TreeViewNode.h"

#include <algorithm>

#include "Files/Paths.h"
#include "GUI/Interface.h"
#include "GUI/TreeView.h"
#include "Graphics/Icon.h"

namespace Korvelund
{
    namespace
    {
        // The cast picks the UTF-16 string underneath, so == and < in CompareNodes compare plain
        // code units, whatever operators WString has of its own.
        const std::u16string& Units(const WString& s) { return static_cast<const std::u16string&>(s); }
    }

    // A key counts only when the ones before it are equal. "Beta" and "beta" share their
    // lower-case form, so the text decides and "Beta" comes first, 'B' being 66 and 'b' 98. The
    // pointer test leaves no two distinct nodes equal, so std::sort, which is not stable, cannot
    // swap same-named siblings from one sort to the next.
    bool CompareNodes(const std::shared_ptr<Widget>& a, const std::shared_ptr<Widget>& b)
    {
        const WString& ta = a->text;
        const WString& tb = b->text;
        const WString ea = ExtractExt(ta), eb = ExtractExt(tb);
        if (Units(ea) != Units(eb)) return Units(ea) < Units(eb);
        const WString la = ta.Lower(), lb = tb.Lower();
        if (Units(la) != Units(lb)) return Units(la) < Units(lb);
        if (Units(ta) != Units(tb)) return Units(ta) < Units(tb);
        return std::less<const Widget*>()(a.get(), b.get());
    }

    TreeViewNode::TreeViewNode() { expanded = false; }

    TreeViewNode::~TreeViewNode() { tree.reset(); }

    std::shared_ptr<TreeView> TreeViewNode::GetTreeView() { return tree.lock(); }

    void TreeViewNode::Relayout()
    {
        if (auto t = tree.lock())
        {
            // Raised before the redraw, since Widget::Redraw can call Draw at once and the drawing
            // has to find the flag set.
            t->needslayout = true;
            t->Redraw();
        }
    }

    void TreeViewNode::SortIfWanted()
    {
        auto t = tree.lock();
        if (t && (t->style & TREEVIEW_SORT)) std::sort(children.begin(), children.end(), CompareNodes);
    }

    // The node's own flag is not asked. The walk ends at the first ancestor that is not a
    // TreeViewNode.
    bool TreeViewNode::AncestorsExpanded()
    {
        for (auto p = std::dynamic_pointer_cast<TreeViewNode>(parent.lock()); p;
             p = std::dynamic_pointer_cast<TreeViewNode>(p->parent.lock()))
            if (!p->expanded) return false;
        return true;
    }

    void TreeViewNode::SetNodeState(WidgetState& s)
    {
        if (s == state) return;
        // The call names the base on purpose: the virtual SetState leads back here, and with state
        // still unchanged it would never end.
        Widget::SetState(s);
        Relayout();
    }

    void TreeViewNode::SetState(bool s)
    {
        WidgetState v = s ? WIDGETSTATE_SELECTED : WIDGETSTATE_UNSELECTED;
        SetNodeState(v);
    }

    void TreeViewNode::SetState(WidgetState s) { SetNodeState(s); }

    void TreeViewNode::ClearNodes()
    {
        // Released after the vector is empty: a dying node's destructor sees no half-cleared list.
        auto gone = std::move(children);
        children.clear();
        Relayout();
    }

    // Depth is not tested here; Widget::SetParent refuses a move that would go too deep.
    bool TreeViewNode::CanSetParent(std::shared_ptr<Widget> candidate)
    {
        if (!candidate) return true;
        if (candidate.get() == this || candidate == parent.lock()) return false;
        for (auto p = candidate->GetParent(); p; p = p->GetParent())
            if (p.get() == this) return false;
        return true;
    }

    void TreeViewNode::Rescale()
    {
        // The width belongs to the old scale; 0 drops the cached value.
        textwidth = 0;
        Widget::Rescale();
    }

    std::shared_ptr<Widget> TreeViewNode::AddNode(const WString& newtext, std::shared_ptr<Icon> newicon)
    {
        // The layout and the teardown walk the tree by depth.
        if (Depth() + 1 > MaxWidgetDepth) return nullptr;
        auto owner = GetInterface();
        auto node = std::make_shared<TreeViewNode>();
        node->parent = As<Widget>();
        node->caption = newtext;
        // The icon and its image are stored directly, because Widget::SetPixmap would reset the
        // glyph.
        node->glyph = newicon;
        node->colors = colors;
        if (newicon) node->image = newicon->Rasterize(owner ? owner->GetScale() : 1.0f, true);
        children.push_back(node);
        node->tree = tree;
        node->ui = owner;
        if (auto t = tree.lock())
        {
            t->needslayout = true;
            // The node was appended, so in a sorted tree view it may move away from the end here.
            SortIfWanted();
            t->Redraw();
        }
        return node;
    }

    void TreeViewNode::Expand(bool withparents)
    {
        if (!expanded)
        {
            expanded = true;
            // With no kids and no parents to open, no row changes, so the layout is left alone.
            if (children.empty() && !withparents) return;
        }
        auto t = tree.lock();
        if (t)
        {
            t->needslayout = true;
            // Locked while the ancestors expand: each of them asks for a redraw as well, and the
            // nested lock holds these back until the outermost Unlock.
            t->Lock();
        }
        if (withparents)
            if (auto p = parent.lock()) p->Expand(true);
        if (t)
        {
            t->Redraw();
            t->Unlock();
        }
    }

    void TreeViewNode::Collapse()
    {
        if (!expanded) return;
        expanded = false;
        // The kids keep their own expanded flags, so expanding again brings back the subtree as it
        // was.
        if (!children.empty()) Relayout();
    }

    void TreeViewNode::Toggle()
    {
        if (expanded)
            Collapse();
        else
            Expand(false);
    }

    void TreeViewNode::SetText(const WString& newtext)
    {
        if (newtext == caption) return;
        caption = newtext;
        textwidth = 0;
        auto t = tree.lock();
        if (!t) return;
        t->needslayout = true;
        // The new text can change this node's place among its siblings, so the parent's kids are
        // sorted, not its own.
        if (auto p = std::dynamic_pointer_cast<TreeViewNode>(parent.lock())) p->SortIfWanted();
        t->Redraw();
    }

    void TreeViewNode::SetHidden(bool h)
    {
        Widget::SetHidden(h);
        Relayout();
    }

    void TreeViewNode::SetPixmap(std::shared_ptr<Pixmap> p, PixmapAlignment alignment, int filter)
    {
        Widget::SetPixmap(std::move(p), alignment, filter);
        Relayout();
    }

    void TreeViewNode::SetColor(float r, float g, float b, float a, int slot, int time)
    {
        Widget::SetColor(r, g, b, a, slot, time);
        Relayout();
    }

    void TreeViewNode::SetParent(std::shared_ptr<Widget> newparent)
    {
        auto old = parent.lock();
        if (newparent == old || newparent.get() == this) return;
        if (newparent && !CanSetParent(newparent)) return;
        // Taken from the old parent's kids and appended to the new parent's (the depth limit
        // of the widget tree applies); an empty parent detaches.
        Widget::SetParent(newparent, newparent ? int(newparent->kids.size()) : 0);
        // The base returns without a word when the depth limit forbids the move; the parent is
        // then still the old one and nothing needs sorting.
        if (parent.lock() != newparent) return;
        if (auto t = tree.lock())
        {
            if (auto p = std::dynamic_pointer_cast<TreeViewNode>(newparent)) p->SortIfWanted();
            t->needslayout = true;
            t->Redraw();
        }
    }

    // The caller's index stands: unlike the overload without one, this does not sort the new
    // siblings.
    void TreeViewNode::SetParent(std::shared_ptr<Widget> newparent, int index)
    {
        Widget::SetParent(newparent, index);
        auto t = tree.lock();
        if (!newparent)
        {
            // The set entry and the selected flag are cleared together so that they agree.
            if (t) t->selection.erase(std::static_pointer_cast<TreeViewNode>(As<Widget>()));
            selected = false;
        }
        if (t)
        {
            t->needslayout = true;
            t->Redraw();
        }
    }
}
