// Tree views: construction, the layout of rows into blocks, scrolling, filtering and the
// selection operations of programs and scripts.
#include "GUI/TreeView.h"

#include <algorithm>
#include <cmath>

#include "Engine/Timer.h"
#include "Files/Console.h"
#include "GUI/BlockFill.h"
#include "GUI/Interface.h"
#include "GUI/Slider.h"
#include "Graphics/Icon.h"
#include "Graphics/Pixmap.h"
#include "Math/MathFunctions.h"
#include "Window/WindowSystem.h"

namespace Korvelund
{
    namespace
    {
        const Vec4 White(1.0f, 1.0f, 1.0f, 1.0f);
        // Built-in icons: the tick and the two expanders.
        constexpr int TickIcon = 9;
        constexpr int ExpandedIcon = 6;
        constexpr int CollapsedIcon = 7;
    }

    // The shared drag slot holds its object weakly, so this returns null when nothing is dragged
    // and also once the dragged object has gone.
    std::shared_ptr<Object> GetDragSource() { return Core::WindowSystem::Get().dragobject.lock(); }

    // Builds the tree in steps that need a finished shared_ptr: the sliders take the tree as their
    // parent, and the root node gets a link back to it, neither of which the constructor could
    // supply. Returns null without a parent, or when the widget or one of its scrollbars cannot be
    // made.
    std::shared_ptr<TreeView> CreateTreeView(int x, int y, int width, int height, std::shared_ptr<Widget> parent,
                                             int style)
    {
        if (!parent) return nullptr;
        auto ui = parent->GetInterface();
        auto tree = std::make_shared<TreeView>();
        if (!tree->Initialize(WString(), x, y, width, height, parent, style)) return nullptr;
        tree->Invalidate(false);
        // The bar thickness is already scaled here, so the tree must be initialized first for its
        // interface to be found.
        const float t = tree->ScrollbarThickness();
        tree->hscrollbar = CreateSlider(1, int(float(height) - t - 1.0f), width - 2, int(t), tree, SLIDER_SCROLLBAR);
        tree->vscrollbar = CreateSlider(int(float(width) - t - 1.0f), 1, int(t), height - 2, tree,
                                        SLIDER_SCROLLBAR | SLIDER_VERTICAL);
        if (!tree->hscrollbar || !tree->vscrollbar) return nullptr;
        tree->hscrollbar->SetLayout(1, 1, 0, 1);
        tree->vscrollbar->SetLayout(0, 1, 1, 1);
        // Both bars start hidden; UpdateScrollbars shows them once the measured rows do not fit.
        tree->hscrollbar->SetHidden(true);
        tree->vscrollbar->SetHidden(true);
        // No extra object is passed: the callback finds its tree through the slider's parent, so
        // the sliders must stay direct children of the tree.
        ListenEvent(EVENT_WIDGETACTION, tree->hscrollbar, &TreeView::OnScrollbarAction);
        ListenEvent(EVENT_WIDGETACTION, tree->vscrollbar, &TreeView::OnScrollbarAction);
        tree->root->tree = tree;
        tree->root->ui = ui;
        if (ui)
        {
            const iVec2 g = tree->GetPosition(true);
            ui->Invalidate(g.x, g.y, width, height);
            tree->colors = ui->GetScheme();
            tree->root->colors = ui->GetScheme();
        }
        return tree;
    }

    // Blocks 0 to 4 are fixed: background, border template, selection bar, highlight and dot. The
    // blocks of the rows start at index 5. The root has no row of its own and must stay expanded,
    // or LayoutNodes would stop at once and show nothing.
    TreeView::TreeView() : root(std::make_shared<TreeViewNode>())
    {
        blocks.resize(5);
        root->expanded = true;
    }

    TreeView::~TreeView()
    {
        droptarget.reset();
        anchornode.reset();
        dragnode.reset();
        selection.clear();
        root.reset();
        rows.clear();
        hscrollbar.reset();
        vscrollbar.reset();
        scrolltimer.reset();
        expandtimer.reset();
    }

    float TreeView::Scale()
    {
        auto ui = GetInterface();
        return ui ? ui->GetScale() : 1.0f;
    }

    float TreeView::ScrollbarThickness() { return float(scrollbarsize) * Scale(); }

    // A row is 1.75 times the line height, cut to a whole pixel: a line height of 15 gives 26.
    // Without an interface the result is 1.
    int TreeView::GetRowHeight()
    {
        auto ui = GetInterface();
        if (!ui) return 1;
        // Never 0: rows are found by dividing by it.
        return std::max(1, int(float(ui->GetLineHeight(nullptr, fontscale, fontbold)) * 1.75f));
    }

    // Maps a row number of the last layout to its node; null when the number is out of range or
    // the node has been destroyed since.
    std::shared_ptr<TreeViewNode> TreeView::RowNode(int r) const
    {
        if (r < 0 || r >= int(rows.size())) return nullptr;
        return rows[r].lock();
    }

    void TreeView::Rescale()
    {
        needslayout = true;
        Widget::Rescale();
        if (root) root->Rescale();
    }

    void TreeView::UpdateColors(int slot)
    {
        needslayout = true;
        if (root) root->UpdateColors(slot);
        Widget::UpdateColors(slot);
    }

    // The scrollbars are fitted here with the content width and row count of the last UpdateRows;
    // the rows themselves wait for the next Draw.
    void TreeView::UpdateLayout()
    {
        needslayout = true;
        Widget::UpdateLayout();
        UpdateScrollbars();
    }

    // Reports the action with the tree as source and the selected node as extra. False means that
    // nothing was selected and no event was sent.
    bool TreeView::DefaultAction()
    {
        auto node = GetSelectedNode();
        if (!node) return false;
        EmitEvent(EVENT_WIDGETACTION, As<Widget>(), 0, 0, 0, 0, 0, node, WString());
        return true;
    }

    // The x coordinate is ignored, so a row answers over the full width. With rows of 20 and a
    // scroll offset of 40, y = 5 gives 43 / 20 and so row 2. The floor matters above the first
    // row: unscrolled, y = 1 gives -1, which RowNode turns into null, where plain truncation would
    // give row 0.
    std::shared_ptr<Widget> TreeView::GetNodeAtPoint(int, int y)
    {
        const int h = GetRowHeight();
        const int r = int(std::floor(double(y + scrolloffset.y - 2) / double(h)));
        return RowNode(r);
    }

    // Expired entries are passed over, not removed, so a selection that is not empty can still
    // give null here.
    std::shared_ptr<Widget> TreeView::GetSelectedNode()
    {
        for (const auto& w : selection)
            if (auto n = w.lock()) return n;
        return nullptr;
    }

    std::vector<std::shared_ptr<Widget>> TreeView::GetSelectedNodes()
    {
        std::vector<std::shared_ptr<TreeViewNode>> nodes;
        for (const auto& w : selection)
            if (auto n = w.lock()) nodes.push_back(std::move(n));
        // Sorted from the bottom row up: nodes in rows 2, 7 and 4 come back as 7, 4, 2. The order
        // rests on the row numbers stored by the last layout.
        std::sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) { return a->row > b->row; });
        return std::vector<std::shared_ptr<Widget>>(nodes.begin(), nodes.end());
    }

    // Ends a drag and stops its timers by dropping them. The shared drag slot is cleared only when
    // it holds this tree's own node, so a drag begun in another widget goes on.
    void TreeView::DragReset()
    {
        auto& source = Core::WindowSystem::Get().dragobject;
        auto d = dragnode.lock();
        if (d && source.lock() == d) source.reset();
        dragnode.reset();
        droptarget.reset();
        expandtimer.reset();
        scrolltimer.reset();
    }

    // A new filter changes which node stands in which row, so a running drag and its drop index
    // are dropped first. An unchanged filter returns early and leaves the drag alone.
    void TreeView::Filter(const WString& newfilter)
    {
        if (newfilter == filtertext) return;
        DragReset();
        dropindex = 0;
        needslayout = true;
        Widget::Filter(newfilter);
    }

    // Rebuilds the block list from scratch: the fixed blocks, then the rows in content
    // coordinates, then the scroll shift, and last the parts that must not scroll. Draw calls it
    // when needslayout is set, and ScrollToNode when a node has no row yet.
    void TreeView::UpdateRows()
    {
        const int h = GetRowHeight();
        // Cuts off all row blocks, and the corner and border appended by the previous layout, but
        // keeps the fixed five with their state.
        blocks.resize(5);
        FillBlock(blocks[0], iVec2(0, 0), extent, colors[WIDGETCOLOR_SUNKEN], radius);
        FillBlock(blocks[1], iVec2(0, 0), extent, colors[WIDGETCOLOR_BORDER], radius, true);
        // This border stays hidden and serves as the template for the visible copy appended at the
        // end, after the rows.
        blocks[1].hidden = true;
        auto chosen = std::static_pointer_cast<TreeViewNode>(GetSelectedNode());
        FillBlock(blocks[2], iVec2(1, 0), iVec2(extent.x - 2, h),
                  chosen ? chosen->colors[WIDGETCOLOR_SELECTION] : colors[WIDGETCOLOR_SELECTION]);
        // Shown again by LayoutNodes if the selected row of a single-selection tree is in view.
        blocks[2].hidden = true;
        blocks[3].color = blocks[4].hidden ? colors[WIDGETCOLOR_HIGHLIGHT] : colors[WIDGETCOLOR_SELECTION];
        blocks[3].wireframe = false;
        // The dot keeps its hidden flag.
        const bool dothidden = blocks[4].hidden;
        FillBlock(blocks[4], iVec2(0, 0), iVec2(6, 6), colors[WIDGETCOLOR_SELECTION], 3, true);
        blocks[4].hidden = dothidden;
        rows.clear();
        contentwidth = 0;
        // Must run before UpdateScrollbars, which compares the row count and content width
        // gathered here with the size of the tree.
        rowcount = LayoutNodes(root, 0, 0);
        UpdateScrollbars();
        const bool hshown = hscrollbar && !hscrollbar->GetHidden(false);
        const bool vshown = vscrollbar && !vscrollbar->GetHidden(false);
        // Rows were laid out as if unscrolled and are moved here in one go. With an offset of (0,
        // 40), a block at y = 60 ends up at y = 20.
        if (hshown || vshown)
            for (std::size_t i = 2; i < blocks.size(); ++i)
            {
                // The highlight and the dot are not placed by LayoutNodes. The highlight keeps its
                // position between layouts, so shifting it here would move it further with every
                // layout.
                if (i == 3 || i == 4) continue;
                WidgetBlock& b = blocks[i];
                b.position -= scrolloffset;
                // Highlights still reach the right edge.
                if (!b.pixmap) b.size.x += scrolloffset.x;
            }
        if (hshown && vshown)
        {
            const int t = int(ScrollbarThickness());
            // Fills the square where the two bars meet. It is added after the shift, since it
            // belongs to the frame and must stay put.
            AddBlock(iVec2(extent.x - t, extent.y - t), iVec2(t, t), colors[WIDGETCOLOR_BACKGROUND], false, 0.0f, 1.0f);
        }
        // A copy, not a reference, because push_back may move the blocks. It has to be the last
        // block: Draw resizes the border through blocks.back().
        WidgetBlock last = blocks[1];
        last.hidden = false;
        blocks.push_back(std::move(last));
    }

    // Lays out the children of one node depth first and returns the next free row number, so the
    // outermost call returns the total count of rows. A collapsed node adds nothing below it,
    // except under a filter, which also searches closed branches.
    int TreeView::LayoutNodes(std::shared_ptr<TreeViewNode> parentnode, int row, int depth)
    {
        const bool filtering = !filtertext.empty();
        if (!parentnode || (!filtering && !parentnode->expanded)) return row;
        auto ui = GetInterface();
        if (!ui) return row;
        const float s = ui->GetScale();
        const int h = GetRowHeight();
        const int m = BlocksPerRow();
        const bool checkboxes = (flags & TREEVIEW_CHECKBOXES) != 0;
        const int ind = depth * TreeViewIndent;
        const WString lowerfilter = filtering ? filtertext.Lower() : WString();
        const auto kids = parentnode->children;
        for (const auto& kidwidget : kids)
        {
            auto kid = std::dynamic_pointer_cast<TreeViewNode>(kidwidget);
            if (!kid || kid->GetHidden(false)) continue;
            // A node that fails the filter gets no row, yet the recursion below still visits its
            // children, so a match deep under it is listed.
            if (!filtering || kid->caption.Lower().Find(lowerfilter, 0) >= 0)
            {
                kid->depth = depth;
                kid->row = row;
                kid->firstblock = row * m + 5;
                // Every row is entered, also those out of view, so that the index in rows equals
                // the row number. RowNode depends on this.
                rows.push_back(kid);
                int right;
                // Rows out of view get no filled blocks. With rows of 20, an offset of 50 and a
                // height of 100, row 1 ends at 40 and is skipped, rows 2 to 7 are built, and row 8
                // starts at 160 and is skipped.
                if ((row + 1) * h < scrolloffset.y || row * h > scrolloffset.y + extent.y)
                {
                    // The width is measured once and kept while it is not 0. Rows out of view
                    // still count towards the content width, with an estimate: a text of 100 at
                    // depth 2 with rows of 28 gives 100 + 56 + 28 + 4 = 188.
                    if (kid->textwidth == 0) kid->textwidth = ui->GetTextWidth(nullptr, fontscale, kid->caption, fontbold);
                    right = kid->textwidth + depth * h + h + 4;
                }
                else
                {
                    // Grows the list to the end of this row, which also covers rows skipped above
                    // the view. With 7 blocks a row, row 10 starts at 75 and the list grows to 82.
                    // It must happen before the references below are taken, as a resize can move
                    // the blocks.
                    if (int(blocks.size()) < row * m + 6) blocks.resize((row + 1) * m + 5);
                    const int fb = row * m + 5;
                    WidgetBlock& sel = blocks[fb];
                    if (kid->selected)
                    {
                        // With multiple selection each chosen row gets its own copy of the
                        // selection bar; otherwise the one shared bar in block 2 is moved to the
                        // row.
                        if (flags & TREEVIEW_MULTISELECT)
                        {
                            sel = blocks[2];
                            sel.position.y = row * h;
                            sel.hidden = false;
                        }
                        else
                        {
                            blocks[2].position.y = row * h;
                            blocks[2].hidden = false;
                        }
                    }
                    else
                        sel.hidden = true;
                    WidgetBlock& txt = blocks[fb + 1];
                    // At scale 1 with rows of 28, a top-level text starts at 14 + 14 = 28. A
                    // picture 16 wide moves it to 48 and a checkbox by 16 more, to 64. A filtered
                    // list is flat, so its texts start at 2.
                    txt.position.x = filtering ? 2 : Round(float(ind + 14) * s) + h / 2;
                    txt.position.y = row * h;
                    txt.size = iVec2(extent.x, h);
                    txt.SetText(kid->caption);
                    const bool bold = kid->selected && ui->GetSelectedTextBold();
                    txt.bold = bold ? 1 : -1;
                    // Measured in the weight the row is shown with, since bold text is wider and
                    // would otherwise be missing from the content width.
                    txt.size.x = ui->GetTextWidth(nullptr, fontscale, kid->caption, bold || fontbold);
                    txt.hidden = false;
                    txt.color = kid->selected ? kid->colors[WIDGETCOLOR_SELECTEDTEXT] : kid->colors[WIDGETCOLOR_FOREGROUND];
                    txt.textflags = 4;
                    contentwidth = std::max(contentwidth, txt.position.x + txt.size.x);
                    WidgetBlock& arrow = blocks[fb + 2];
                    if (kid->children.empty() || filtering)
                        arrow.hidden = true;
                    else
                    {
                        arrow.SetIcon(s, ui->icons[kid->expanded ? ExpandedIcon : CollapsedIcon], 0.5f, White);
                        arrow.color = txt.color;
                        const iVec2 as = arrow.pixmap ? arrow.pixmap->size : iVec2();
                        arrow.size = as;
                        arrow.position = iVec2(Round(float(ind + 2) * s) + (h - as.x) / 2, row * h + (h - as.y) / 2);
                        arrow.hidden = false;
                    }
                    WidgetBlock& pic = blocks[fb + 3];
                    pic.hidden = true;
                    if (kid->glyph)
                    {
                        const int side = std::max(kid->glyph->size.x, kid->glyph->size.y);
                        // Scales the longer side of the glyph to 16 units before the interface
                        // scale: a glyph of 32 gets 0.5. A glyph without a size keeps 1, which
                        // avoids a division by zero.
                        pic.SetIcon(s, kid->glyph, side > 0 ? 16.0f / float(side) : 1.0f, White);
                        pic.hidden = false;
                    }
                    else if (kid->image)
                    {
                        pic.icon.reset();
                        pic.SetPixmap(kid->image, White);
                        pic.hidden = false;
                    }
                    if (!pic.hidden)
                    {
                        // The size is read from the finished pixmap, so this must follow SetIcon
                        // or SetPixmap. Without a pixmap it is zero and the text moves by the gap
                        // alone.
                        pic.size = pic.pixmap ? pic.pixmap->size : iVec2();
                        pic.position = iVec2(Round(float(ind + 22) * s) + (h - pic.size.x) / 2, row * h + (h - pic.size.y) / 2);
                        txt.position.x += pic.size.x + Round(4.0f * s);
                        // Makes room for the box: with rows of 28 at scale 1 the box spans 30 to
                        // 42 and a picture 16 wide then starts at 44.
                        if (checkboxes) pic.position.x += Round(16.0f * s);
                    }
                    if (checkboxes)
                    {
                        const int b = Round(12.0f * s);
                        const iVec2 boxat(Round(float(ind + 22) * s) + (h - b) / 2, row * h + (h - b) / 2);
                        WidgetBlock& fill = blocks[fb + 4];
                        fill.size = iVec2(b, b);
                        fill.position = boxat;
                        fill.color = colors[WIDGETCOLOR_SUNKEN];
                        fill.wireframe = false;
                        fill.hidden = false;
                        WidgetBlock& tick = blocks[fb + 5];
                        if (kid->state == WIDGETSTATE_UNSELECTED)
                            tick.hidden = true;
                        else
                        {
                            const auto& icon = ui->icons[TickIcon];
                            const iVec2 is = icon ? icon->size : iVec2();
                            tick.size = iVec2(Round(float(is.x) * s), Round(float(is.y) * s));
                            tick.position = iVec2(Round(float(ind + 24) * s) + (h - tick.size.x) / 2,
                                                  row * h + (h - tick.size.y) / 2 + Round(2.0f * s));
                            Vec4 c = kid->state == WIDGETSTATE_SELECTED ? kid->colors[WIDGETCOLOR_SELECTEDTEXT]
                                                                        : kid->colors[WIDGETCOLOR_FOREGROUND];
                            // The undecided state shows the same tick at half opacity.
                            if (kid->state == WIDGETSTATE_INDETERMINATE) c.w *= 0.5f;
                            tick.SetIcon(s, icon, 1.0f, c);
                            tick.color = c;
                            tick.hidden = false;
                        }
                        WidgetBlock& frame = blocks[fb + 6];
                        frame.size = iVec2(b, b);
                        frame.position = boxat;
                        frame.wireframe = true;
                        frame.color = kid->state == WIDGETSTATE_SELECTED ? colors[WIDGETCOLOR_SELECTEDTEXT]
                                                                         : colors[WIDGETCOLOR_FOREGROUND];
                        frame.hidden = false;
                        txt.position.x += Round(16.0f * s);
                    }
                    right = txt.position.x + txt.size.x;
                }
                contentwidth = std::max(contentwidth, right);
                ++row;
            }
            // Outside the filter test, so that children are visited even when their parent has no
            // row.
            row = LayoutNodes(kid, row, depth + 1);
        }
        return row;
    }

    // Decides which bars are needed and sets their ranges and places. Each bar takes space from
    // the other, so the order counts: width first, then height with the horizontal bar taken off,
    // then width again. Whenever a bar appears or goes, needslayout is set.
    void TreeView::UpdateScrollbars()
    {
        if (!hscrollbar || !vscrollbar) return;
        const float t = ScrollbarThickness();
        const int ti = int(t);
        const int W = extent.x, H = extent.y;
        const int h = GetRowHeight();
        const double hvalue = hscrollbar->GetValue();
        bool hneeded = W < contentwidth;
        const bool hneededfirst = hneeded;
        int A;
        if (hneeded)
        {
            if (hscrollbar->GetHidden(false))
            {
                hscrollbar->SetValue(0);
                needslayout = true;
            }
            A = int(float(H) - t);
        }
        else
        {
            if (!hscrollbar->GetHidden(false)) needslayout = true;
            hscrollbar->Hide();
            // Without its bar the offset must return to 0, or the content would stay shifted with
            // no way to scroll back.
            scrolloffset.x = 0;
            A = H;
        }
        const bool vneeded = A < rowcount * h;
        int available = W;
        if (vneeded)
        {
            if (vscrollbar->GetHidden(false))
            {
                vscrollbar->SetValue(0);
                needslayout = true;
            }
            available = int(float(W) - t);
            // The vertical bar can itself make the horizontal one necessary: a content width of
            // 190 fits into 200, but not into the 184 left beside a bar of 16.
            if (available < contentwidth && !hneeded)
            {
                hneeded = true;
                hscrollbar->SetValue(std::trunc(hvalue));
                if (hscrollbar->GetHidden(false))
                {
                    hscrollbar->SetValue(0);
                    needslayout = true;
                }
            }
        }
        else
        {
            if (!vscrollbar->GetHidden(false)) needslayout = true;
            vscrollbar->Hide();
            scrolloffset.y = 0;
        }
        if (hneeded)
        {
            // The horizontal range counts pixels, the vertical one below counts rows. Code that
            // turns slider values into offsets has to keep the two apart.
            hscrollbar->SetRange(available, contentwidth, Round(20.0f * Scale()));
            if (vneeded)
                hscrollbar->SetShape(0, H - ti, W - ti, ti);
            else
            {
                hscrollbar->SetShape(0, H - ti, W, ti);
                scrolloffset.y = 0;
            }
            hscrollbar->Show();
        }
        if (vneeded)
        {
            const int visible = hneededfirst ? int(float(H) - t) : H;
            // Counts whole rows only: a height of 100 with rows of 24 shows 4.
            vscrollbar->SetRange(std::floor(double(visible) / double(h)), rowcount, 1);
            if (hneeded)
                vscrollbar->SetShape(W - ti, 0, ti, H - ti);
            else
            {
                vscrollbar->SetShape(W - ti, 0, ti, H);
                scrolloffset.x = 0;
            }
            vscrollbar->Show();
        }
    }

    // Brings the blocks up to date before they are shown; the rectangle passed in is not used. A
    // visible slider decides the scroll offset, so an offset set elsewhere lasts only if the
    // slider was set to match.
    void TreeView::Draw(int, int, int, int)
    {
        if (!hscrollbar || !vscrollbar) return;
        const int h = GetRowHeight();
        const int W = extent.x, H = extent.y;
        if (!hscrollbar->GetHidden(false)) scrolloffset.x = int(hscrollbar->GetValue());
        if (!vscrollbar->GetHidden(false)) scrolloffset.y = int(vscrollbar->GetValue() * double(h));
        if (hscrollbar->GetHidden(false))
            hscrollbar->SetShape(0, H - hscrollbar->size.y, W, hscrollbar->size.y);
        if (vscrollbar->GetHidden(false))
            vscrollbar->SetShape(W - vscrollbar->size.x, 0, vscrollbar->size.x, H);
        if (needslayout)
        {
            UpdateRows();
            needslayout = false;
        }
        // The fixed five alone would make blocks.back() the dot instead of the border copy resized
        // below.
        if (blocks.size() < 6) return;
        blocks[0].size = extent;
        blocks[1].size = extent;
        blocks[0].hidden = false;
        WidgetBlock& last = blocks.back();
        last.size = extent;
        // Background and border stop at the bars and overlap them by one pixel: a bar at x = 184
        // gives a width of 185.
        if (!vscrollbar->GetHidden(false)) last.size.x = vscrollbar->position.x + 1;
        if (!hscrollbar->GetHidden(false)) last.size.y = hscrollbar->position.y + 1;
        blocks[0].size = last.size;
        // Repeated from UpdateRows because the dot can be shown or hidden without a new layout.
        blocks[3].color = blocks[4].hidden ? colors[WIDGETCOLOR_HIGHLIGHT] : colors[WIDGETCOLOR_SELECTION];
    }

    bool TreeView::OnScrollbarAction(const Event& event, std::shared_ptr<Object>)
    {
        auto bar = std::dynamic_pointer_cast<Widget>(event.source);
        if (!bar) return true;
        auto tree = std::dynamic_pointer_cast<TreeView>(bar->GetParent());
        if (!tree) return true;
        tree->needslayout = true;
        if (bar == tree->hscrollbar)
            tree->scrolloffset.x = event.data;
        else if (bar == tree->vscrollbar)
            tree->scrolloffset.y = event.data * tree->GetRowHeight();
        tree->Redraw();
        return true;
    }

    // Moves the view as little as needed to show the node's row. A row of -1 means it has not been
    // laid out; if a fresh layout finds no row for it either, nothing scrolls.
    void TreeView::ScrollToNode(std::shared_ptr<TreeViewNode> node)
    {
        if (!node) return;
        if (node->row == -1)
        {
            UpdateRows();
            needslayout = false;
        }
        if (node->row == -1) return;
        int c = extent.y;
        if (hscrollbar && !hscrollbar->GetHidden(false)) c -= int(ScrollbarThickness());
        const int h = GetRowHeight();
        const int r = node->row;
        // The row ends below the view. With rows of 20, a view of 100 and 5 visible rows, row 9
        // sets the slider to 10 - 5 = 5, so rows 5 to 9 show. The offset becomes 101 until Draw
        // takes 100 from the slider.
        if (c < (r + 1) * h - scrolloffset.y + 1)
        {
            if (vscrollbar) vscrollbar->SetValue(double(r + 1) - vscrollbar->GetRange().x);
            needslayout = true;
            scrolloffset.y = (r + 1) * h - c + 1;
        }
        else if (r * h - scrolloffset.y < 0)
        {
            if (vscrollbar) vscrollbar->SetValue(r);
            needslayout = true;
            scrolloffset.y = r * h + 1;
        }
        // Only an offset that was negative already (a scrollbar action with a negative value)
        // gets here.
        if (scrolloffset.y < 0) RuntimeError("TreeView: cannot scroll to the node, the vertical scroll offset is negative.");
    }

    // Null clears the whole selection, whatever the flag says, and sends a deselect event for each
    // live node. Selecting or deselecting a single node sends no event from here.
    void TreeView::SelectNode(std::shared_ptr<Widget> widget, bool select)
    {
        const auto self = As<Widget>();
        auto node = std::dynamic_pointer_cast<TreeViewNode>(widget);
        // A widget that is not a node is ignored; without this test it would count as null and
        // clear the selection.
        if (widget && !node) return;
        if (!node)
        {
            if (selection.empty()) return;
            // The selection is emptied before the events go out, and the loop runs over a copy, so
            // a handler that changes the selection cannot disturb it.
            const auto copy = selection;
            selection.clear();
            for (const auto& w : copy)
                if (auto n = w.lock())
                {
                    n->selected = false;
                    EmitNodeEvent(EVENT_WIDGETDESELECT, n);
                }
            needslayout = true;
            Redraw();
            return;
        }
        if (node->GetTreeView().get() != this) RuntimeError("Node does not belong to this treeview.");
        if (node->selected == select)
        {
            // Selecting a node again still brings it into view.
            if (select) ScrollToNode(node);
            return;
        }
        const bool multi = (flags & TREEVIEW_MULTISELECT) != 0;
        if (select)
        {
            if (!multi)
            {
                // The flags live in the nodes as well as in the set, so both must be cleared
                // together, or the old row would still be drawn as selected.
                for (const auto& w : selection)
                    if (auto n = w.lock()) n->selected = false;
                selection.clear();
            }
            node->selected = true;
            anchornode = node;
            ScrollToNode(node);
            selection.insert(node);
        }
        else
        {
            selection.erase(node);
            node->selected = false;
        }
        needslayout = true;
        Lock();
        // Walks up the parents and expands them so that the node gets a row. It stops at the root,
        // which is expanded from the start.
        if (!multi)
            for (auto p = std::dynamic_pointer_cast<TreeViewNode>(node->parent.lock()); p && p != root;
                 p = std::dynamic_pointer_cast<TreeViewNode>(p->parent.lock()))
                p->Expand(false);
        Unlock();
        Redraw();
    }

    // The tree is the source of the event and the node travels as its extra object, so one
    // listener on the tree hears about all its nodes.
    void TreeView::EmitNodeEvent(int id, const std::shared_ptr<TreeViewNode>& node, int x, int y)
    {
        EmitEvent(EventId(id), As<Widget>(), 0, x, y, 0, 0, node, WString());
    }
}
