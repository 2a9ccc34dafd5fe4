// One node of a tree view: a caption with an optional icon, a check state, an expanded flag
// and kids. Nodes hang below their tree view's invisible root node, never in an interface's
// widget tree; the tree view lays them out into its own blocks.
#pragma once
#include <memory>

#include "GUI/Widget.h"

namespace Korvelund
{
    class TreeView;

    class TreeViewNode : public Widget
    {
    public:
        TreeViewNode();
        ~TreeViewNode() override;

        // True when every ancestor node is expanded (the root counts, and is expanded).
        virtual bool AncestorsExpanded();
        // Empty when the tree view is gone.
        virtual std::shared_ptr<TreeView> GetTreeView();
        virtual void SetNodeState(WidgetState& state);
        // Releases every kid.
        virtual void ClearNodes();
        // False for the node itself, its current parent and any node inside its subtree.
        virtual bool CanSetParent(std::shared_ptr<Widget> candidate);

        void Rescale() override;
        // Detaching (an empty parent) also takes the node out of its tree view's selection.
        void SetParent(std::shared_ptr<Widget> parent, int index) override;
        void SetParent(std::shared_ptr<Widget> parent) override;
        // Null when the new node would lie deeper than MaxWidgetDepth.
        std::shared_ptr<Widget> AddNode(const WString& text, std::shared_ptr<Icon> icon = nullptr) override;
        void SetHidden(bool hidden) override;
        void Toggle() override;
        void Expand(bool withparents = false) override;
        void Collapse() override;
        using Widget::SetColor;
        void SetColor(float r, float g, float b, float a, int slot = WIDGETCOLOR_BACKGROUND, int time = 0) override;
        void SetState(bool state) override;
        void SetState(WidgetState state) override;
        void SetPixmap(std::shared_ptr<Pixmap> pixmap, PixmapAlignment alignment = PIXMAP_CENTER, int filter = 1) override;
        void SetText(const WString& text) override;

        bool GetSelected() const { return selected; }
        int GetRow() const { return row; }
        int GetDepth() const { return depth; }
        int GetFirstBlock() const { return firstblock; }
        int GetTextWidthCache() const { return textwidth; }

    private:
        friend class TreeView;
        friend std::shared_ptr<TreeView> CreateTreeView(int x, int y, int width, int height,
                                                        std::shared_ptr<Widget> parent, int style);
        // Marks the tree view's rows for rebuilding and redraws it.
        void Relayout();
        // Sorts the kids when the tree view keeps them sorted.
        void SortIfWanted();

        bool selected = false;
        std::weak_ptr<TreeView> tree;
        int firstblock = -1;
        int row = -1;
        int depth = -1;
        int textwidth = 0;
    };

    // The order of sibling nodes in a sorted tree view: by extension, then by the lower-case
    // text, then by the text, then by identity.
    bool CompareNodes(const std::shared_ptr<Widget>& a, const std::shared_ptr<Widget>& b);
}
