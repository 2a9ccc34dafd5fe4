// A hierarchy of text nodes with expand arrows, optional icons and check boxes, single or
// multiple selection, and dragging nodes onto or between rows. The nodes hang below an
// invisible root node; the tree view draws them all into its own blocks, and its only
// widget kids are its two scrollbars.
#pragma once
#include <memory>
#include <set>
#include <vector>

#include "GUI/TreeViewNode.h"
#include "GUI/Widget.h"

namespace Korvelund
{
    class Slider;
    class Timer;

    enum TreeViewStyle
    {
        TREEVIEW_DEFAULT = 0,
        TREEVIEW_MULTISELECT = 1,
        TREEVIEW_DRAGANDDROP = 2,
        TREEVIEW_SORT = 4,
        TREEVIEW_DRAGINSERT = 8,
        TREEVIEW_CHECKBOXES = 16,
    };

    // Indentation per depth level, before scaling.
    constexpr int TreeViewIndent = 12;

    // The node being dragged by any tree view (the window shows its drag shapes while it lives).
    std::shared_ptr<Object> GetDragSource();

    class TreeView : public Widget
    {
    public:
        TreeView();
        ~TreeView() override;

        // Lays the shown kids of parent out from row on; the next row.
        virtual int LayoutNodes(std::shared_ptr<TreeViewNode> parent, int row, int depth);

        void Rescale() override;
        bool DefaultAction() override;
        bool CancelDrag() override;
        void UpdateColors(int slot) override;
        void Draw(int x, int y, int width, int height) override;
        void MouseMove(int x, int y) override;
        void MouseEnter(int x, int y) override;
        void MouseLeave(int x, int y) override;
        void MouseDown(int button, int x, int y) override;
        void MouseUp(int button, int x, int y) override;
        void LoseFocus() override;
        void DoubleClick(int button, int x, int y) override;
        void GainFocus() override;
        bool KeyDown(int key) override;
        void KeyUp(int key) override;
        void KeyChar(int character) override;
        void MouseWheel(int delta, int x, int y) override;
        std::shared_ptr<Widget> GetNodeAtPoint(int x, int y) override;
        void SetDropTarget(std::shared_ptr<Widget> target) override;
        void SetDropCallback(DropCallback callback) override;
        void SelectNode(std::shared_ptr<Widget> node, bool select = true) override;
        std::shared_ptr<Widget> GetSelectedNode() override;
        // Bottom row first.
        std::vector<std::shared_ptr<Widget>> GetSelectedNodes() override;
        void Filter(const WString& text) override;
        void UpdateLayout() override;

        int GetRowHeight();
        void UpdateRows();
        void UpdateScrollbars();
        void ScrollToNode(std::shared_ptr<TreeViewNode> node);
        bool CanDrop(std::shared_ptr<Widget> dragged, std::shared_ptr<TreeViewNode> target, int& position);

        // Read-only views.
        const std::shared_ptr<TreeViewNode>& GetRoot() const { return root; }
        const std::shared_ptr<Slider>& GetHorizontalScrollbar() const { return hscrollbar; }
        const std::shared_ptr<Slider>& GetVerticalScrollbar() const { return vscrollbar; }
        const std::vector<std::weak_ptr<TreeViewNode>>& GetRows() const { return rows; }
        int GetRowCount() const { return rowcount; }
        int GetContentWidth() const { return contentwidth; }
        iVec2 GetScrollOffset() const { return scrolloffset; }
        bool GetNeedsLayout() const { return needslayout; }
        std::shared_ptr<TreeViewNode> GetDragNode() const { return dragnode.lock(); }
        std::shared_ptr<TreeViewNode> GetDropTarget() const { return droptarget.lock(); }
        std::shared_ptr<TreeViewNode> GetAnchorNode() const { return anchornode.lock(); }
        int GetDropIndex() const { return dropindex; }
        int GetScrollDirection() const { return scrolldirection; }
        const std::shared_ptr<Timer>& GetExpandTimer() const { return expandtimer; }
        const std::shared_ptr<Timer>& GetScrollTimer() const { return scrolltimer; }
        // Blocks per row: 4, or 7 with check boxes.
        int BlocksPerRow() const { return (flags & TREEVIEW_CHECKBOXES) ? 7 : 4; }

        static bool OnScrollbarAction(const Event& event, std::shared_ptr<Object> extra);
        static bool OnScrollTimer(const Event& event, std::shared_ptr<Object> extra);
        static bool OnExpandTimer(const Event& event, std::shared_ptr<Object> extra);

    private:
        friend class TreeViewNode;
        friend std::shared_ptr<TreeView> CreateTreeView(int x, int y, int width, int height,
                                                        std::shared_ptr<Widget> parent, int style);
        using NodeSet = std::set<std::weak_ptr<TreeViewNode>, std::owner_less<std::weak_ptr<TreeViewNode>>>;

        float Scale();
        float ScrollbarThickness();
        void DragReset();
        // Hides the drag highlight and the insertion dot; true when one was shown.
        bool HideDropBlocks();
        // The content coordinates of a pointer position (scrolled).
        iVec2 Content(int x, int y);
        std::shared_ptr<TreeViewNode> RowNode(int r) const;
        // Clears every selected node, emitting a deselect event with the position for each.
        void DeselectAll(int x, int y);
        void SelectClicked(const std::shared_ptr<TreeViewNode>& node, int x, int y);
        bool ArrowHit(const std::shared_ptr<TreeViewNode>& node, int x, int y, int margin);
        void EmitNodeEvent(int id, const std::shared_ptr<TreeViewNode>& node, int x = 0, int y = 0);

        std::shared_ptr<Timer> expandtimer;
        iVec2 lastmouse;
        int scrolldirection = 0;
        int contentwidth = 0;
        std::shared_ptr<Timer> scrolltimer;
        int rowcount = 0;
        int scrollbarsize = DefaultScrollbarSize;
        std::shared_ptr<Slider> hscrollbar;
        std::shared_ptr<Slider> vscrollbar;
        bool controldown = false;
        bool shiftdown = false;
        std::vector<std::weak_ptr<TreeViewNode>> rows;
        std::shared_ptr<TreeViewNode> root;
        NodeSet selection;
        bool needslayout = true;
        std::weak_ptr<TreeViewNode> dragnode;
        std::weak_ptr<TreeViewNode> anchornode;
        std::weak_ptr<TreeViewNode> droptarget;
        int dropindex = 0;
        iVec2 scrolloffset;
        DropCallback dropcallback;
    };

    // Null for a null parent or one that cannot take the tree view.
    std::shared_ptr<TreeView> CreateTreeView(int x, int y, int width, int height, std::shared_ptr<Widget> parent,
                                             int style = TREEVIEW_DEFAULT);
}
