// Tree view input: selection by clicks (Ctrl toggles, Shift ranges), the expanders, the
// arrow keys, double clicks, context-menu presses, the wheel, and dragging nodes onto or
// between rows with automatic expansion and scrolling. A drop only emits EVENT_WIDGETDROP:
// the program moves the node.
#include <algorithm>
#include <cmath>

#include "Core/ModuleState.h"
#include "Engine/Timer.h"
#include "GUI/Interface.h"
#include "GUI/Slider.h"
#include "GUI/TreeView.h"
#include "Math/MathFunctions.h"
#include "Window/Window.h"
#include "Window/WindowSystem.h"

namespace Korvelund
{
    namespace
    {
        constexpr int KeyShift = 16;
        constexpr int KeyControl = 17;
        // Cursor shape shown while the dragged thing cannot be dropped under the pointer.
        // MouseMove passes it to SetCursor in place of CURSOR_DRAG.
        constexpr int NoDrop = 12;

        // Stands for a thing dragged in from outside the tree.
        struct DragPlaceholder
        {
            // Owns the placeholder. The tree's dragnode and the shared drag source are both weak
            // pointers, so without this reference the node would be gone as soon as it was
            // assigned.
            std::shared_ptr<TreeViewNode> node;
        };

        // Returns a reference to the one weak pointer kept by the window system, so assigning
        // through it replaces the drag source for every tree. Being weak, it does not keep a
        // dragged node alive.
        std::weak_ptr<Object>& DragSource() { return Core::WindowSystem::Get().dragobject; }

        // Runs f with a style bit taken away, restoring it after (also when f throws).
        template <class F> void WithoutStyle(int& flags, int bit, F f)
        {
            // The destructor puts back the whole saved flags value, not just the one bit, so any
            // other style change that f makes is undone as well.
            struct Restore
            {
                int& flags;
                int saved;
                ~Restore() { flags = saved; }
            } restore{flags, flags};
            flags &= ~bit;
            f();
        }
    }

    // A hidden scrollbar adds nothing. The vertical bar's value counts rows, not pixels, so it is
    // multiplied by the row height: with value 3 and rows of 20, a pointer y of 10 becomes 70.
    iVec2 TreeView::Content(int x, int y)
    {
        iVec2 c(x, y);
        if (hscrollbar && !hscrollbar->GetHidden(false)) c.x = int(double(x) - hscrollbar->GetValue());
        if (vscrollbar && !vscrollbar->GetHidden(false))
            c.y = int(double(y) + vscrollbar->GetValue() * double(GetRowHeight()));
        return c;
    }

    bool TreeView::HideDropBlocks()
    {
        // Read before the blocks are hidden, so that callers can redraw only when something
        // visible has gone away.
        const bool shown = !blocks[3].hidden || !blocks[4].hidden;
        blocks[3].hidden = true;
        blocks[4].hidden = true;
        return shown;
    }

    // Tests the block two places after the node's first one. A negative firstblock, or an index
    // past the end of the block list, counts as a miss, so a stale or unplaced node cannot read
    // outside the vector.
    bool TreeView::ArrowHit(const std::shared_ptr<TreeViewNode>& node, int x, int y, int t)
    {
        const int index = node->firstblock + 2;
        if (node->firstblock < 0 || index >= int(blocks.size())) return false;
        const WidgetBlock& b = blocks[index];
        return x >= b.position.x - t && x < b.position.x + b.size.x + 2 * t && y >= b.position.y - t &&
               y < b.position.y + b.size.y + 2 * t;
    }

    void TreeView::DeselectAll(int x, int y)
    {
        // The set is emptied first and the loop walks a copy, so whatever an event sets off can
        // change the selection without invalidating the iteration. Nodes that have died since are
        // skipped by the lock.
        const auto copy = selection;
        selection.clear();
        for (const auto& w : copy)
            if (auto n = w.lock())
            {
                n->selected = false;
                EmitNodeEvent(EVENT_WIDGETDESELECT, n, x, y);
            }
    }

    // Only adds to the selection; callers that want a single selected node must clear the others
    // first. The event comes last, when the flag, the set and the scrolling are already settled.
    void TreeView::SelectClicked(const std::shared_ptr<TreeViewNode>& node, int x, int y)
    {
        node->selected = true;
        selection.insert(node);
        ScrollToNode(node);
        needslayout = true;
        Redraw();
        EmitNodeEvent(EVENT_WIDGETSELECT, node, x, y);
    }

    void TreeView::MouseDown(int button, int x, int y)
    {
        const auto self = As<Widget>();
        Activate();
        auto ui = GetInterface();
        if (ui && ui->GetWindow())
        {
            // The key state the interface has seen; polling the window would handle events here.
            shiftdown = ui->GetKeyDown(KeyShift);
            controldown = ui->GetKeyDown(KeyControl);
        }
        // From here c is in content coordinates while x and y stay relative to the view. The menu
        // event reports view coordinates, the selection events mostly content ones.
        const iVec2 c = Content(x, y);
        const int h = GetRowHeight();
        // The rows start 2 pixels down. With rows of 20, a content y of 45 gives floor(43 / 20) =
        // row 2. The floor matters above the first row: y = 1 gives -1, where integer division
        // would give row 0.
        auto k = RowNode(int(std::floor(double(c.y - 2) / double(h))));
        if (button == 2)
        {
            // A context press leaves the selection, the anchor and any drag state alone.
            if (k) EmitNodeEvent(EVENT_WIDGETMENU, k, x, y);
            return;
        }
        if (button != 1 || !k) return;
        const bool plain = !shiftdown && !controldown;
        const bool multi = (flags & TREEVIEW_MULTISELECT) != 0;
        const bool dnd = (flags & TREEVIEW_DRAGANDDROP) != 0;
        const bool dragselect = multi && dnd;
        if (plain && dragselect) blocks[3].hidden = false;
        std::shared_ptr<TreeViewNode> anchor = anchornode.lock();
        // An anchor under a collapsed ancestor is not on display, so it cannot serve as one end of
        // a Shift range. Only the local copy is dropped; anchornode keeps the node.
        if (anchor && !anchor->AncestorsExpanded()) anchor.reset();
        if (anchornode.expired() && selection.size() == 1) anchornode = selection.begin()->lock();
        // When multiple selection and dragging are both on, the anchor is not moved by this press
        // but by the replayed one in MouseUp, where the drag style is taken away and dragselect is
        // false.
        if (plain && !dragselect) anchornode = k;
        // A hit on the expander ends the press here, before a drag is begun or the selection is
        // changed. The margin of 3 scaled pixels makes the small arrow easier to hit.
        if (!k->children.empty() && ArrowHit(k, c.x, y, Round(3.0f * Scale())))
        {
            k->Toggle();
            EmitNodeEvent(k->expanded ? EVENT_WIDGETOPEN : EVENT_WIDGETCLOSE, k);
            if (k->selected) ScrollToNode(k);
            needslayout = true;
            Redraw();
            return;
        }
        if (dnd)
        {
            dragnode = k;
            DragSource() = k;
            if (!k->draggable)
            {
                if (DragSource().lock() == k) DragSource().reset();
                dragnode.reset();
            }
        }
        // With both styles on, a press may begin a drag of several selected nodes, so changing the
        // selection now would lose them. MouseUp does it if the pointer is still over the same
        // node.
        if (plain && dragselect)
        {
            // The selection waits for the release.
            dragnode = k;
            DragSource() = k;
            droptarget = k;
            // Blocks are placed relative to the view, hence the subtraction: row 5 with rows of 20
            // and a scroll of 40 goes to y = 60.
            blocks[3].position = iVec2(1, k->row * h - scrolloffset.y);
            blocks[3].size = iVec2(extent.x - 2, h);
            blocks[3].hidden = false;
            Redraw();
            return;
        }
        if (!k->selected)
        {
            if (!multi)
            {
                // Single selection: the old node is cleared and reported before the new one is
                // selected, so listeners get the deselect event first.
                if (auto old = std::static_pointer_cast<TreeViewNode>(GetSelectedNode()))
                {
                    old->selected = false;
                    EmitNodeEvent(EVENT_WIDGETDESELECT, old, c.x, c.y);
                }
                selection.clear();
                SelectClicked(k, c.x, c.y);
            }
            else if (plain)
            {
                DeselectAll(c.x, c.y);
                SelectNode(nullptr, true);
                SelectClicked(k, c.x, c.y);
            }
            else if (shiftdown && anchor)
            {
                // The anchor is put back after the range is selected, so further Shift clicks
                // still measure from the same node, whatever SelectNode did to it.
                const auto keep = anchornode;
                // Sorting the two ends lets the range run either way: an anchor on row 7 and a
                // click on row 3 select rows 3 to 7. Nodes already selected are skipped and get no
                // second event.
                const int lo = std::min(k->row, anchor->row), hi = std::max(k->row, anchor->row);
                std::vector<std::shared_ptr<TreeViewNode>> added;
                for (int r = lo; r <= hi; ++r)
                    if (auto n = RowNode(r); n && !n->selected)
                    {
                        SelectNode(n, true);
                        added.push_back(n);
                    }
                needslayout = true;
                anchornode = keep;
                Redraw();
                // The events wait until the whole range is selected, so a listener asking for the
                // selection on the first one sees it complete.
                for (const auto& n : added) EmitNodeEvent(EVENT_WIDGETSELECT, n, c.x, c.y);
            }
            else
                SelectClicked(k, c.x, c.y);
            return;
        }
        // With single selection, pressing the node that is already selected changes nothing and
        // emits nothing.
        if (!multi) return;
        // Without Ctrl, a press on a selected node reduces the selection to that node. DeselectAll
        // clears it too, so it gets a deselect event and is then selected and reported again.
        if (!controldown)
        {
            Lock();
            DeselectAll(c.x, c.y);
            SelectNode(nullptr, true);
            ScrollToNode(k);
            SelectNode(k, true);
            EmitNodeEvent(EVENT_WIDGETSELECT, k);
            Unlock();
        }
        else
        {
            // Ctrl takes just this node out and leaves the rest of the selection as it was.
            SelectNode(k, false);
            EmitNodeEvent(EVENT_WIDGETDESELECT, k);
        }
    }

    // Emits the action event unless the click hit the expander of a node with children. While a
    // filter text is set, the expander is not considered and each double click on a row counts as
    // an action.
    void TreeView::DoubleClick(int, int x, int y)
    {
        const auto self = As<Widget>();
        const iVec2 c = Content(x, y);
        auto n = RowNode(int(std::floor(double(c.y - 2) / double(GetRowHeight()))));
        if (!n) return;
        // The expander's block lies in view coordinates, as the press tests it.
        if (!filtertext.empty() || n->children.empty() || !ArrowHit(n, c.x, y, 0))
            EmitNodeEvent(EVENT_WIDGETACTION, n, c.x, c.y);
    }

    // Position is -1 for before the target, 0 for onto it and 1 for after it. It is also an
    // output: an insertion that would make no sense is turned into 0, and the caller must go on
    // with the changed value.
    bool TreeView::CanDrop(std::shared_ptr<Widget> dragged, std::shared_ptr<TreeViewNode> t, int& position)
    {
        if (dropcallback)
        {
            // The callback is taken out so that the nested call applies only the built-in rules.
            // It is put back before it runs, and it gets the built-in answer as its last argument;
            // what it returns is final.
            auto callback = std::move(dropcallback);
            dropcallback = nullptr;
            const bool r = CanDrop(dragged, t, position);
            dropcallback = callback;
            return callback(dragged, t, position, r);
        }
        auto d = std::dynamic_pointer_cast<TreeViewNode>(dragged);
        // Things that are not tree nodes are not restricted by the hierarchy, so they are accepted
        // even without a target.
        if (!d) return true;
        if (!t) return false;
        const bool sameparent = d->parent.lock() == t->parent.lock();
        auto onto = [&] { return t != d && d->CanSetParent(t); };
        switch (position)
        {
        case -1:
            // The target sits directly below the dragged sibling, so inserting before it would
            // change nothing: with the dragged node on row 4 and the target on row 5, it is
            // already there. The drop is treated as onto the target.
            if (t->row == d->row + 1 && sameparent)
            {
                position = 0;
                return onto();
            }
            if (t == d) return false;
            if (sameparent) return true;
            return d->CanSetParent(t);
        case 0:
            return onto();
        case 1:
            // The mirror case: the target is directly above its dragged sibling. An open target
            // with children also becomes an onto drop, because the line under its row lies above
            // its first child, not after the target among its siblings.
            if ((t->row == d->row - 1 && sameparent) || (!t->children.empty() && t->expanded))
            {
                position = 0;
                return onto();
            }
            if (sameparent && std::dynamic_pointer_cast<TreeViewNode>(t->parent.lock())) return true;
            return d->CanSetParent(t);
        default:
            return false;
        }
    }

    void TreeView::MouseMove(int x, int y)
    {
        const auto self = As<Widget>();
        // Kept for the scroll timer, which replays this position after each step because the rows
        // move under a resting pointer.
        lastmouse = iVec2(x, y);
        const int S = scrolloffset.y;
        const int Y = y + S;
        const int W = extent.x, H = extent.y;
        const int h = GetRowHeight();
        if (!(flags & TREEVIEW_DRAGANDDROP) || !filtertext.empty()) return;
        auto d = dragnode.lock();
        auto ui = GetInterface();
        // Y and S differ by y, so the vertical test is simply whether the pointer is inside the
        // view.
        if (x < 0 || Y < S || x >= W || Y >= S + H)
        {
            // Outside the tree only the drop callback can allow a drop. It is asked with position
            // 0 and a default answer of false; without a callback the cursor is left alone.
            if (d && dropcallback && ui)
            {
                const iVec2 p = GetPosition(true) + iVec2(x, y);
                int shape = NoDrop;
                if (auto w = ui->GetWidgetAtPoint(p.x, p.y))
                {
                    auto callback = dropcallback;
                    shape = callback(d, w, 0, false) ? int(CURSOR_DRAG) : NoDrop;
                }
                ui->SetCursor(shape, true);
            }
            return;
        }
        const bool washidden = blocks[3].hidden;
        HideDropBlocks();
        int shape = CURSOR_DEFAULT;
        // The drop state is rebuilt from nothing on each move. Dropping the timers here means that
        // a closed node opens only after the pointer has rested for a full interval, and scrolling
        // stops once the pointer leaves the edge.
        dropindex = 0;
        droptarget.reset();
        expandtimer.reset();
        scrolltimer.reset();
        scrolldirection = 0;
        bool redraw = false;
        if (d)
        {
            // A band about one row high along the top and bottom edges scrolls, as long as there
            // is content left that way. With 30 rows of 20 in a view of 200, scrolling down stops
            // at 30 * 20 - 200 + 2 = 402.
            const int e = Round(float(h) * Scale());
            if (y < e && S > 0)
                scrolldirection = -1;
            else if (H - y < e && S < rowcount * h - H + 2)
                scrolldirection = 1;
            if (!scrolltimer && scrolldirection != 0)
            {
                scrolltimer = CreateTimer(100);
                if (scrolltimer) ListenEvent(EVENT_TIMERTICK, scrolltimer, &TreeView::OnScrollTimer, self);
            }
            shape = CURSOR_DRAG;
            const int r = int(std::floor(double(Y - 2) / double(h)));
            if (auto t = RowNode(r))
            {
                const int top = h * r + 2;
                int position = 0;
                if (flags & TREEVIEW_DRAGINSERT)
                {
                    // The outer 6 pixels of a row mean insertion, the middle means onto. With rows
                    // of 20, row 3 starts at 62: Y = 65 gives -1, Y = 70 gives 0 and Y = 78 gives
                    // 1. These bands are not scaled.
                    if (Y - top < 6) position = -1;
                    if (h + top - Y < 6) position = 1;
                    if (t == d) position = 0;
                }
                bool ok = true;
                if (!(flags & TREEVIEW_MULTISELECT))
                    ok = CanDrop(d, t, position);
                else
                {
                    const auto chosen = GetSelectedNodes();
                    if (chosen.empty())
                        ok = CanDrop(d, t, position);
                    else
                    {
                        // One refusal rejects the whole group. Position is shared by the calls, so
                        // when one node turns an insertion into 0, the nodes after it are tested
                        // with 0.
                        for (const auto& s : chosen)
                            if (!CanDrop(s, t, position))
                            {
                                ok = false;
                                break;
                            }
                        // The dragged node may not be selected, since a plain press in this mode
                        // leaves the selection for the release, so it is checked separately.
                        if (ok && std::find(chosen.begin(), chosen.end(), d) == chosen.end()) ok = CanDrop(d, t, position);
                    }
                }
                auto dparent = d->parent.lock();
                // The dragged node and its present parent are highlighted even when the drop is
                // refused; the cursor still shows the refusal further down.
                const bool highlight = ok || t == d || t == dparent;
                if (!highlight) shape = NoDrop;
                if (highlight)
                {
                    if (position == 0)
                        droptarget = t;
                    else
                    {
                        auto p = t->parent.lock();
                        if (p)
                        {
                            const auto& siblings = p->kids;
                            const auto at = std::find(siblings.begin(), siblings.end(), t);
                            // For an insertion the target becomes the parent and the index is a
                            // place among its kids: around the kid at index 2, before gives 2 and
                            // after gives 3. The dragged node still counts if it is one of those
                            // kids.
                            dropindex = int(at - siblings.begin()) + (position == 1 ? 1 : 0);
                        }
                        droptarget = std::dynamic_pointer_cast<TreeViewNode>(p);
                    }
                    // Hovering over a closed node with children starts the timer that opens it, so
                    // that a drop can reach the nodes inside. The dragged node itself is left
                    // closed.
                    if (auto target = droptarget.lock();
                        target && !target->expanded && target != d && !target->children.empty())
                    {
                        expandtimer = CreateTimer(500);
                        if (expandtimer) ListenEvent(EVENT_TIMERTICK, expandtimer, &TreeView::OnExpandTimer, self);
                    }
                    WidgetBlock& b3 = blocks[3];
                    b3.position.x = 1;
                    b3.size.x = W - 2;
                    if (b3.position.y - S != h * r)
                    {
                        ScrollToNode(t);
                        redraw = true;
                    }
                    b3.position.y = h * r;
                    b3.hidden = !(t != d || ((flags & TREEVIEW_MULTISELECT) && (flags & TREEVIEW_DRAGANDDROP)));
                    b3.size.y = h;
                    if (flags & TREEVIEW_DRAGINSERT)
                    {
                        if (position != 0)
                        {
                            const int lx = h + 2 + TreeViewIndent * t->depth;
                            b3.position = iVec2(lx, h * r - 1 + (position == 1 ? h : 0));
                            b3.size = iVec2(W - lx - 1, 2);
                            blocks[4].position = iVec2(h - 4 + TreeViewIndent * t->depth, b3.position.y - 2);
                            blocks[4].hidden = false;
                        }
                        else
                        {
                            b3.position = iVec2(1, h * r);
                            b3.size = iVec2(W - 2, h);
                        }
                    }
                }
                if (!ok) shape = NoDrop;
                // The positions above were worked out in content coordinates, but blocks are drawn
                // relative to the view: with a scroll of 40, a line at 59 moves to 19.
                blocks[3].position.y -= S;
                blocks[4].position.y -= S;
            }
        }
        SetCursor(shape, true);
        if (washidden != blocks[3].hidden || redraw) Redraw();
    }

    void TreeView::MouseUp(int button, int x, int y)
    {
        if (button != 1) return;
        const auto self = As<Widget>();
        const iVec2 c = Content(x, y);
        const int S = c.y - y;
        const int W = extent.x, H = extent.y;
        if ((flags & TREEVIEW_DRAGANDDROP) && filtertext.empty())
        {
            auto d = dragnode.lock();
            if (c.x < 0 || c.x >= W || c.y < S || c.y >= S + H)
            {
                auto ui = GetInterface();
                if (d && ui)
                {
                    // Over another widget, the drop is reported with that widget as the extra
                    // object and the pointer position relative to its corner. A release over this
                    // tree or over nothing emits no event.
                    const iVec2 p = GetPosition(true) + iVec2(x, y);
                    auto w = ui->GetWidgetAtPoint(p.x, p.y);
                    if (w && w != self)
                    {
                        const iVec2 local = p - w->GetPosition(true);
                        EmitEvent(EVENT_WIDGETDROP, d, 0, local.x, local.y, 0, 0, w, WString());
                    }
                }
            }
            else
            {
                auto t = droptarget.lock();
                // Dropping a node onto itself, or onto its present parent with index 0, is not
                // reported.
                if (d && t && t != d && (dropindex != 0 || t != d->parent.lock()))
                {
                    // The index is copied and the drag is ended before the event goes out, so a
                    // program that moves the node in its handler does so with no drag in progress.
                    // The local pointers d and t keep both nodes alive meanwhile.
                    const int index = dropindex;
                    DragReset();
                    SetCursor(CURSOR_DEFAULT, false);
                    if (HideDropBlocks()) Redraw();
                    EmitEvent(EVENT_WIDGETDROP, d, index, 0, 0, 0, 0, t, WString());
                }
                const bool plain = !shiftdown && !controldown;
                const bool dragselect = (flags & TREEVIEW_MULTISELECT) && (flags & TREEVIEW_DRAGANDDROP);
                if (plain && dragselect)
                    if (auto still = dragnode.lock();
                        still && GetNodeAtPoint(c.x - scrolloffset.x, c.y - scrolloffset.y) == still)
                    {
                        // No drop happened: the press counts as a selection click.
                        const iVec2 at(c.x - scrolloffset.x, c.y - scrolloffset.y);
                        // Without the drag style, MouseDown skips its waiting branch and carries
                        // out the selection that the press put off. It converts the coordinates
                        // itself, so it must get view coordinates, not c.
                        WithoutStyle(flags, TREEVIEW_DRAGANDDROP, [&] {
                            Lock();
                            MouseDown(1, at.x, at.y);
                            Unlock();
                        });
                    }
            }
            SetCursor(CURSOR_DEFAULT, false);
            if (HideDropBlocks()) Redraw();
        }
        // Runs for each left release, with or without a drop, so that no dragged node is left over
        // for the next mouse move.
        DragReset();
        dropindex = 0;
    }

    bool TreeView::OnScrollTimer(const Event& event, std::shared_ptr<Object> extra)
    {
        auto tree = std::dynamic_pointer_cast<TreeView>(extra);
        // MouseMove replaces the timer, so ticks still arriving from an earlier one are recognised
        // by their source and passed over.
        if (!tree || !tree->scrolltimer || event.source != tree->scrolltimer) return true;
        if (tree->scrolldirection == 0) return false;
        // MouseMove sets 1 or -1, and the first tick turns this into 2 or -2. A later tick that
        // finds it already doubled leaves it, so the tests for 2 below keep working.
        if (tree->scrolldirection == 1 || tree->scrolldirection == -1) tree->scrolldirection *= 2;
        const int h = tree->GetRowHeight();
        const int S = tree->scrolloffset.y;
        int next = S;
        if (tree->scrolldirection == 2)
            next = std::min(S + h, tree->rowcount * h - tree->extent.y + 2);
        else
        {
            next = S - h;
            if (next < 1) next = 0;
        }
        if (next != S)
        {
            // The scrollbar counts whole rows, so the pixel offset is divided down: 402 with rows
            // of 20 sets 20.
            if (tree->vscrollbar) tree->vscrollbar->SetValue(next / h);
            tree->Lock();
            tree->needslayout = true;
            // Replaying the last pointer position finds the new row under it and starts the next
            // timer while the pointer stays in the edge band. Insertion is switched off for this
            // call, so only onto targets are chosen while scrolling.
            WithoutStyle(tree->flags, TREEVIEW_DRAGINSERT, [&] { tree->MouseMove(tree->lastmouse.x, tree->lastmouse.y); });
            tree->Redraw();
            tree->Unlock();
        }
        return false;
    }

    bool TreeView::OnExpandTimer(const Event& event, std::shared_ptr<Object> extra)
    {
        if (event.id != EVENT_TIMERTICK) return true;
        auto tree = std::dynamic_pointer_cast<TreeView>(extra);
        if (tree && tree->expandtimer && event.source == tree->expandtimer)
        {
            // Dropped before the node opens, which makes the timer fire once. The target is read
            // now, so a target that has died or been cleared in the meantime is left alone.
            tree->expandtimer.reset();
            if (auto target = tree->droptarget.lock())
            {
                target->Expand(false);
                tree->EmitNodeEvent(EVENT_WIDGETOPEN, target);
            }
        }
        return false;
    }

    // Lets a drag from outside use the tree's own highlight. A tree node begins or moves the drag
    // with a placeholder as the dragged node; anything else, null included, ends it and clears the
    // highlight.
    void TreeView::SetDropTarget(std::shared_ptr<Widget> widget)
    {
        const auto self = As<Widget>();
        const int h = GetRowHeight();
        if (auto n = std::dynamic_pointer_cast<TreeViewNode>(widget))
        {
            // Repeated calls for the same node must leave the expand timer running, or a closed
            // node would never open under a steady hover.
            if (droptarget.lock() == n) return;
            expandtimer.reset();
            SetCursor(CURSOR_DRAG, true);
            auto& placeholder = Core::ModuleState<DragPlaceholder>()->node;
            placeholder = std::make_shared<TreeViewNode>();
            dragnode = placeholder;
            DragSource() = placeholder;
            // Row -1 means the node has no line on display, so there is nothing to highlight or to
            // open.
            if (n->row == -1) return;
            droptarget = n;
            blocks[3].position = iVec2(1, n->row * h - scrolloffset.y);
            blocks[3].size = iVec2(extent.x - 2, h);
            blocks[3].hidden = false;
            if (!n->expanded && !n->children.empty())
            {
                expandtimer = CreateTimer(500);
                if (expandtimer) ListenEvent(EVENT_TIMERTICK, expandtimer, &TreeView::OnExpandTimer, self);
            }
            Redraw();
            return;
        }
        expandtimer.reset();
        SetCursor(CURSOR_DEFAULT, false);
        scrolltimer.reset();
        // The shared drag source is cleared only if it is still this tree's node; another tree may
        // have put its own there.
        if (auto d = dragnode.lock(); d && DragSource().lock() == d) DragSource().reset();
        dragnode.reset();
        blocks[3].hidden = true;
        droptarget.reset();
        Redraw();
    }

    void TreeView::SetDropCallback(DropCallback callback) { dropcallback = std::move(callback); }

    bool TreeView::KeyDown(int key)
    {
        const auto self = As<Widget>();
        switch (key)
        {
        case KeyShift:
            shiftdown = true;
            break;
        case KeyControl:
            controldown = true;
            break;
        // Escape abandons a drag in progress and otherwise does nothing.
        case 27:
            if (!dragnode.expired())
            {
                DragReset();
                SetCursor(CURSOR_DEFAULT, false);
                HideDropBlocks();
                needslayout = true;
                Redraw();
            }
            break;
        case 37:
        case 39:
            // Left only closes an open node and Right only opens a closed one, each with its
            // event. Neither moves the selection, and a node without children ignores both.
            if (auto n = std::static_pointer_cast<TreeViewNode>(GetSelectedNode()); n && !n->children.empty())
            {
                if (key == 37 && n->expanded)
                {
                    n->Collapse();
                    EmitNodeEvent(EVENT_WIDGETCLOSE, n);
                }
                else if (key == 39 && !n->expanded)
                {
                    n->Expand(false);
                    EmitNodeEvent(EVENT_WIDGETOPEN, n);
                }
            }
            break;
        case 38:
        case 40:
        {
            auto current = std::static_pointer_cast<TreeViewNode>(GetSelectedNode());
            if (!current) break;
            std::shared_ptr<TreeViewNode> next;
            bool met = false;
            const int count = int(rows.size());
            // Walks the rows downwards for key 40 and upwards for 38, and takes the first live
            // node after the current one. With rows A, B, C and B current, 38 visits C, B, then
            // picks A. At either end, or if the current node has no row, nothing changes.
            for (int i = 0; i < count && !next; ++i)
            {
                auto n = rows[key == 40 ? i : count - 1 - i].lock();
                if (!n) continue;
                if (met)
                    next = n;
                else if (n == current)
                    met = true;
            }
            if (!next) break;
            const auto copy = selection;
            selection.clear();
            for (const auto& w : copy)
                if (auto n = w.lock(); n && n != next)
                {
                    n->selected = false;
                    EmitNodeEvent(EVENT_WIDGETDESELECT, n);
                }
            current->selected = false;
            next->selected = true;
            // Moving the anchor along makes a later Shift click measure its range from the row the
            // keys have reached.
            anchornode = next;
            selection.insert(next);
            needslayout = true;
            ScrollToNode(next);
            Redraw();
            EmitNodeEvent(EVENT_WIDGETSELECT, next);
            break;
        }
        default:
            break;
        }
        return false;
    }

    void TreeView::KeyUp(int key)
    {
        if (key == KeyShift) shiftdown = false;
        if (key == KeyControl) controldown = false;
        Widget::KeyUp(key);
    }

    void TreeView::MouseWheel(int delta, int x, int y)
    {
        const auto self = As<Widget>();
        if (!hscrollbar || !vscrollbar) return;
        if (hscrollbar->GetHidden(true) && vscrollbar->GetHidden(true)) return;
        // The wheel turns the vertical bar whenever it is shown; the horizontal one gets it only
        // when the vertical one is hidden.
        if (!vscrollbar->GetHidden(false))
            vscrollbar->MouseWheel(delta, x, y);
        else
            hscrollbar->MouseWheel(delta, x, y);
        // Scrolling moves the rows under a pointer that has not moved, so the drop target and
        // highlight are worked out again.
        MouseMove(x, y);
    }

    // The dragged node is kept, so the drag can go on outside the tree and MouseUp can still
    // report a drop on another widget. Only the scrolling and the highlight stop.
    void TreeView::MouseLeave(int, int)
    {
        if (!(flags & TREEVIEW_DRAGANDDROP)) return;
        scrolltimer.reset();
        SetCursor(CURSOR_DEFAULT, false);
        if (!blocks[3].hidden)
        {
            HideDropBlocks();
            Redraw();
        }
    }

    void TreeView::LoseFocus()
    {
        DragReset();
        dropindex = 0;
    }

    bool TreeView::CancelDrag()
    {
        // False tells the caller that there was no drag to cancel; in that case nothing is touched
        // or redrawn.
        if (dragnode.expired()) return false;
        DragReset();
        HideDropBlocks();
        SetCursor(CURSOR_DEFAULT, false);
        Redraw();
        return true;
    }

    void TreeView::MouseEnter(int, int) {}
    void TreeView::GainFocus() {}
    void TreeView::KeyChar(int) {}
}
