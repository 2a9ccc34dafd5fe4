// Tree views: rows and their blocks, sorting, filtering, scrollbars, selection by code, by
// clicks and by keys, and dragging with its insert zones and drops.
#include "ErrorSupport.h"
#include "GUI/Slider.h"
#include "GUI/TreeView.h"
#include "GuiSupport.h"
#include "WidgetEvents.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    // Builds small trees on the background of the GuiTest interface, drives them by direct calls
    // to their mouse, key and selection methods, and checks the rows, the draw blocks and the
    // queued events that follow. Expanding, filtering and state changes only mark the layout, and
    // Draw works it out, so a test draws before it reads rows or blocks. Events gather in one
    // queue that is emptied by reading it, so a test drains it before the step whose events it
    // compares. Row positions are computed from GetRowHeight, so the checks don't depend on the
    // font's size.
    class TreeViews : public GuiTest
    {
    protected:
        std::shared_ptr<TreeView> Make(int style = TREEVIEW_DEFAULT, int height = 150)
        {
            auto tree = CreateTreeView(10, 10, 200, height, ui->background, style);
            EXPECT_TRUE(tree);
            return tree;
        }
        // The cast is unchecked, so the parent must be a tree's root or one of its nodes, where
        // AddNode makes a TreeViewNode. A plain widget here would give a pointer of the wrong
        // type.
        std::shared_ptr<TreeViewNode> Node(const std::shared_ptr<Widget>& parent, const char* text)
        {
            return std::static_pointer_cast<TreeViewNode>(parent->AddNode(WString(text)));
        }
        std::vector<std::string> Texts(const std::shared_ptr<Widget>& w)
        {
            std::vector<std::string> out;
            for (const auto& k : w->kids) out.push_back(k->text.ToUtf8String());
            return out;
        }
        std::vector<std::string> RowTexts(const std::shared_ptr<TreeView>& tree)
        {
            std::vector<std::string> out;
            // The tree holds its rows as weak pointers. A row whose node has gone is left out of
            // the result, so a list shorter than expected can also mean an expired node.
            for (const auto& r : tree->GetRows())
                if (auto n = r.lock()) out.push_back(n->text.ToUtf8String());
            return out;
        }
        // (id, text of the extra node) of the queued events from the tree.
        std::vector<std::pair<int, std::string>> NodeEvents(const std::shared_ptr<Widget>& source)
        {
            // The whole queue is emptied, including events from other sources. Events of the
            // source whose extra is not a widget are dropped silently, so a check that nothing at
            // all was emitted uses TakeQueued instead.
            std::vector<std::pair<int, std::string>> out;
            for (const auto& e : TakeQueued(source))
                if (auto n = std::dynamic_pointer_cast<Widget>(e.extra)) out.emplace_back(e.id, n->text.ToUtf8String());
            return out;
        }
    };
}

TEST_F(TreeViews, ANewTreeHasNoRowsAndDrawsOnlyItsBackgroundAndBorder)
{
    auto tree = Make();
    tree->Draw(0, 0, 0, 0);
    EXPECT_TRUE(tree->GetRows().empty());
    EXPECT_TRUE(tree->GetHorizontalScrollbar()->GetHidden(false));
    EXPECT_TRUE(tree->GetVerticalScrollbar()->GetHidden(false));
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < tree->blocks.size(); ++i)
        if (!tree->blocks[i].hidden) shown.push_back(i);
    // Block 0 and the last block are the only ones showing. The last index is taken from the size
    // because row blocks go in between and shift it.
    EXPECT_EQ(shown, (std::vector<std::size_t>{0, tree->blocks.size() - 1}));
    EXPECT_FALSE(CreateTreeView(0, 0, 10, 10, nullptr, 0));
}

TEST_F(TreeViews, SortedKidsComeWithoutExtensionFirstThenByExtensionAndCase)
{
    auto tree = Make(TREEVIEW_SORT);
    // b.txt goes in before B.txt but must come out after it, so the result can't be insertion
    // order: the names tie except for case, and the capital comes first.
    for (const char* t : {"b.txt", "readme", "B.txt", "a.txt"}) Node(tree->GetRoot(), t);
    EXPECT_EQ(Texts(tree->GetRoot()), (std::vector<std::string>{"readme", "a.txt", "B.txt", "b.txt"}));
    // A text change sorts again.
    std::static_pointer_cast<TreeViewNode>(tree->GetRoot()->kids[0])->SetText(WString("z.doc"));
    // z.doc stays in front although z is the last letter here, because the extension is compared
    // before the name and doc sorts before txt.
    EXPECT_EQ(Texts(tree->GetRoot()), (std::vector<std::string>{"z.doc", "a.txt", "B.txt", "b.txt"}));
    // Unsorted trees keep insertion order.
    auto plain = Make();
    for (const char* t : {"b", "a"}) Node(plain->GetRoot(), t);
    EXPECT_EQ(Texts(plain->GetRoot()), (std::vector<std::string>{"b", "a"}));
}

TEST_F(TreeViews, RowsFollowTheExpandedFlags)
{
    auto tree = Make();
    auto a = Node(tree->GetRoot(), "a");
    auto a1 = Node(a, "a1");
    auto a11 = Node(a1, "a11");
    auto b = Node(tree->GetRoot(), "b");
    tree->Draw(0, 0, 0, 0);
    EXPECT_EQ(RowTexts(tree), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(a->GetDepth(), 0);
    EXPECT_EQ(a->GetRow(), 0);
    a->Expand();
    a1->Expand();
    tree->Draw(0, 0, 0, 0);
    EXPECT_EQ(RowTexts(tree), (std::vector<std::string>{"a", "a1", "a11", "b"}));
    EXPECT_EQ(a11->GetDepth(), 2);
    // b is row 3, each row takes 4 blocks in this style, and 5 blocks come before the first row,
    // so its first block is 3 * 4 + 5 = 17.
    EXPECT_EQ(b->GetFirstBlock(), 3 * 4 + 5);
    a->Collapse();
    tree->Draw(0, 0, 0, 0);
    EXPECT_EQ(RowTexts(tree), (std::vector<std::string>{"a", "b"}));
    // The hidden rows keep their last places.
    EXPECT_EQ(a11->GetRow(), 2);
    // Expand with the parents makes a deep node a row.
    a->Collapse();
    // a1 kept its own expanded flag while a was collapsed. The true argument opens the ancestors
    // as well, without which a11 would stay out of the rows.
    a11->Expand(true);
    tree->Draw(0, 0, 0, 0);
    EXPECT_EQ(RowTexts(tree), (std::vector<std::string>{"a", "a1", "a11", "b"}));
    // A leaf's expand changes nothing shown.
    auto leaf = Node(b, "leaf");
    // This draw settles the layout that adding the leaf asked for. Without it the check below
    // could not tell whether Expand had asked for a new one.
    tree->Draw(0, 0, 0, 0);
    leaf->Expand();
    EXPECT_FALSE(tree->GetNeedsLayout());
}

TEST_F(TreeViews, AFilterShowsEveryMatchFlat)
{
    auto tree = Make();
    auto docs = Node(tree->GetRoot(), "Docs");
    Node(docs, "Readme.txt");
    Node(Node(docs, "deep"), "read.me");
    Node(tree->GetRoot(), "Other");
    // The filter ignores case, and it finds both files although neither Docs nor deep was ever
    // expanded. The folders don't match, so they are no rows themselves.
    tree->Filter(WString("READ"));
    tree->Draw(0, 0, 0, 0);
    EXPECT_EQ(RowTexts(tree), (std::vector<std::string>{"Readme.txt", "read.me"}));
    const auto node = tree->GetRows()[1].lock();
    // read.me is at depth 2, yet its block starts at x 2: a filtered row gets no indent for its
    // depth.
    EXPECT_EQ(tree->blocks[node->GetFirstBlock() + 1].position.x, 2);
    EXPECT_TRUE(tree->blocks[node->GetFirstBlock() + 2].hidden);
    tree->Filter(WString());
    tree->Draw(0, 0, 0, 0);
    EXPECT_EQ(RowTexts(tree), (std::vector<std::string>{"Docs", "Other"}));
}

TEST_F(TreeViews, SelectingANodeExpandsItsAncestorsAndEmitsNothing)
{
    auto tree = Make();
    auto a = Node(tree->GetRoot(), "a");
    auto deep = Node(Node(a, "a1"), "a11");
    // Building the tree may have queued events, so they are discarded here and the checks below
    // see only what SelectNode emits.
    TakeQueued();
    tree->SelectNode(deep);
    EXPECT_TRUE(a->GetExpanded());
    EXPECT_EQ(tree->GetSelectedNode(), deep);
    tree->Draw(0, 0, 0, 0);
    EXPECT_EQ(RowTexts(tree), (std::vector<std::string>{"a", "a1", "a11"}));
    EXPECT_TRUE(TakeQueued(tree).empty());
    // Again: only scrolls.
    tree->SelectNode(deep);
    EXPECT_TRUE(TakeQueued(tree).empty());
    // Selecting another single node drops the first.
    tree->SelectNode(a);
    EXPECT_FALSE(deep->GetSelected());
    // Nodes of another tree are refused.
    auto other = Make();
    auto stranger = Node(other->GetRoot(), "x");
    EXPECT_EQ(Testing::ErrorOf([&] { tree->SelectNode(stranger); }), "Node does not belong to this treeview.");
    // Not a node: nothing. An empty node clears with events.
    tree->SelectNode(ui->background);
    EXPECT_EQ(tree->GetSelectedNode(), a);
    // The event list below also covers the calls since the last drain. Selecting a dropped deep
    // without an event, and the refused node and the background left nothing either, so the one
    // deselect comes from this call.
    tree->SelectNode(nullptr);
    EXPECT_FALSE(tree->GetSelectedNode());
    EXPECT_EQ(NodeEvents(tree), (std::vector<std::pair<int, std::string>>{{EVENT_WIDGETDESELECT, "a"}}));
    // Detaching a selected node takes it out of the selection.
    tree->SelectNode(a);
    // The test still holds a, so the node outlives its place in the tree and its own selected flag
    // can be checked as well as the tree's selection.
    a->SetParent(nullptr, 0);
    EXPECT_FALSE(tree->GetSelectedNode());
    EXPECT_FALSE(a->GetSelected());
}

TEST_F(TreeViews, SelectedNodesComeBottomRowFirst)
{
    auto tree = Make(TREEVIEW_MULTISELECT);
    auto a = Node(tree->GetRoot(), "a");
    auto b = Node(tree->GetRoot(), "b");
    auto c = Node(tree->GetRoot(), "c");
    tree->Draw(0, 0, 0, 0);
    // The order a, c, b is neither the row order nor its reverse, so the result c, b, a can only
    // come from sorting by row.
    tree->SelectNode(a);
    tree->SelectNode(c);
    tree->SelectNode(b);
    const auto nodes = tree->GetSelectedNodes();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0], c);
    EXPECT_EQ(nodes[1], b);
    EXPECT_EQ(nodes[2], a);
    tree->Draw(0, 0, 0, 0);
    // Each selected row has its own highlight.
    for (const auto& n : {a, b, c}) EXPECT_FALSE(tree->blocks[n->GetFirstBlock()].hidden);
}

TEST_F(TreeViews, ClicksSelectTogglesAndRanges)
{
    auto tree = Make(TREEVIEW_MULTISELECT);
    std::vector<std::shared_ptr<TreeViewNode>> n;
    for (const char* t : {"a", "b", "c", "d"}) n.push_back(Node(tree->GetRoot(), t));
    tree->Draw(0, 0, 0, 0);
    const int h = tree->GetRowHeight();
    // The middle of row r: rows start 2 pixels below the tree's top edge. With a row height of 20,
    // row 1 gives 20 + 2 + 10 = 32.
    auto rowy = [&](int r) { return r * h + 2 + h / 2; };
    TakeQueued();
    // A plain press selects b and also makes it the anchor that the Shift press below extends
    // from.
    tree->MouseDown(1, 100, rowy(1));
    EXPECT_EQ(NodeEvents(tree), (std::vector<std::pair<int, std::string>>{{EVENT_WIDGETSELECT, "b"}}));
    // Shift adds the range up to the anchor.
    ui->ProcessEvent(EVENT_KEYDOWN, window, 16, 0, 0, 0, 0);
    // The range runs from b to d, but b is already selected, so only c and d send an event.
    tree->MouseDown(1, 100, rowy(3));
    EXPECT_EQ(NodeEvents(tree),
              (std::vector<std::pair<int, std::string>>{{EVENT_WIDGETSELECT, "c"}, {EVENT_WIDGETSELECT, "d"}}));
    // The key state lives in the interface and lasts until the key up. If Shift stayed down, the
    // Ctrl press that follows would be tested with both keys held.
    ui->ProcessEvent(EVENT_KEYUP, window, 16, 0, 0, 0, 0);
    // Ctrl takes one out.
    ui->ProcessEvent(EVENT_KEYDOWN, window, 17, 0, 0, 0, 0);
    tree->MouseDown(1, 100, rowy(2));
    EXPECT_EQ(NodeEvents(tree), (std::vector<std::pair<int, std::string>>{{EVENT_WIDGETDESELECT, "c"}}));
    ui->ProcessEvent(EVENT_KEYUP, window, 17, 0, 0, 0, 0);
    EXPECT_EQ(tree->GetSelectedNodes().size(), 2u);
    // A press below the last row changes nothing.
    tree->MouseDown(1, 100, rowy(7));
    EXPECT_TRUE(NodeEvents(tree).empty());
    EXPECT_EQ(tree->GetSelectedNodes().size(), 2u);
    // A right press asks for the node's menu.
    tree->MouseDown(2, 100, rowy(0));
    // Only the menu event comes: a was not selected, and the right press doesn't select it.
    EXPECT_EQ(NodeEvents(tree), (std::vector<std::pair<int, std::string>>{{EVENT_WIDGETMENU, "a"}}));
    // A double click acts.
    tree->DoubleClick(1, 100, rowy(0));
    EXPECT_EQ(NodeEvents(tree), (std::vector<std::pair<int, std::string>>{{EVENT_WIDGETACTION, "a"}}));
}

TEST_F(TreeViews, ArrowKeysMoveTheSelectionAndOpenOrClose)
{
    auto tree = Make();
    auto a = Node(tree->GetRoot(), "a");
    Node(a, "a1");
    auto b = Node(tree->GetRoot(), "b");
    tree->Draw(0, 0, 0, 0);
    tree->SelectNode(a);
    tree->Draw(0, 0, 0, 0);
    TakeQueued();
    tree->KeyDown(39);
    EXPECT_TRUE(a->GetExpanded());
    // a1 becomes a row only in this draw. Without it the next Down would move through the old
    // rows, in which b follows a.
    tree->Draw(0, 0, 0, 0);
    tree->KeyDown(40);
    // The order matters to listeners: the old node is deselected before the new one is selected,
    // so a single-selection tree never reports two selected nodes.
    EXPECT_EQ(NodeEvents(tree), (std::vector<std::pair<int, std::string>>{{EVENT_WIDGETOPEN, "a"},
                                                                          {EVENT_WIDGETDESELECT, "a"},
                                                                          {EVENT_WIDGETSELECT, "a1"}}));
    tree->Draw(0, 0, 0, 0);
    tree->KeyDown(40);
    tree->Draw(0, 0, 0, 0);
    EXPECT_EQ(tree->GetSelectedNode(), b);
    TakeQueued();
    // Down on the last row changes nothing.
    tree->KeyDown(40);
    EXPECT_TRUE(TakeQueued(tree).empty());
    // Two steps up, from b to a1 and from there to a. No draw is needed between them because the
    // rows themselves don't change.
    tree->KeyDown(38);
    tree->KeyDown(38);
    tree->Draw(0, 0, 0, 0);
    EXPECT_EQ(tree->GetSelectedNode(), a);
    TakeQueued();
    tree->KeyDown(37);
    EXPECT_EQ(NodeEvents(tree), (std::vector<std::pair<int, std::string>>{{EVENT_WIDGETCLOSE, "a"}}));
}

TEST_F(TreeViews, InsertZonesAreSixPixelsBeforeARowAndFiveAfterIt)
{
    auto tree = Make(TREEVIEW_DRAGANDDROP | TREEVIEW_DRAGINSERT);
    auto a = Node(tree->GetRoot(), "a");
    auto b = Node(tree->GetRoot(), "b");
    auto c = Node(tree->GetRoot(), "c");
    auto d = Node(tree->GetRoot(), "d");
    tree->Draw(0, 0, 0, 0);
    const int h = tree->GetRowHeight();
    // The two zones take 6 + 5 = 11 pixels of a row, so a height of at least 12 leaves a pixel or
    // more that means a drop onto the node.
    ASSERT_GE(h, 12);
    tree->MouseDown(1, 100, h + 2 + h / 2);
    ASSERT_EQ(tree->GetDragNode(), b);
    EXPECT_EQ(GetDragSource(), b);
    struct Case
    {
        int y;
        std::shared_ptr<TreeViewNode> target;
        // The place among the target's kids for an insertion, or 0 for a drop onto the target
        // itself.
        int index;
    };
    const int top0 = 2, top2 = 2 * h + 2, top3 = 3 * h + 2;
    // Before the row right after the dragged one counts as onto it.
    const std::vector<Case> cases = {
        {top0, tree->GetRoot(), 0},         {top0 + 5, tree->GetRoot(), 0}, {top0 + 6, a, 0},
        {top2 + 5, c, 0},                   {top3 + 5, tree->GetRoot(), 3}, {top3 + 6, d, 0},
        {top3 + h - 6, d, 0},               {top3 + h - 5, tree->GetRoot(), 4},
        {top3 + h - 1, tree->GetRoot(), 4},
    };
    for (const auto& k : cases)
    {
        tree->MouseMove(100, k.y);
        EXPECT_EQ(tree->GetDropTarget(), k.target) << k.y;
        EXPECT_EQ(tree->GetDropIndex(), k.index) << k.y;
    }
    // Over the insertion zone after the last row the line and the dot show.
    tree->MouseMove(100, top3 + h - 2);
    EXPECT_FALSE(tree->blocks[3].hidden);
    EXPECT_FALSE(tree->blocks[4].hidden);
    EXPECT_EQ(tree->blocks[3].size.y, 2);
    TakeQueued();
    tree->MouseUp(1, 100, top3 + h - 2);
    // The drop event comes from the dragged node, not from the tree, with the new parent in extra
    // and the index in data.
    auto drops = TakeQueued(b);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].id, EVENT_WIDGETDROP);
    // The index counts the kids with b still among them: a, b, c, d gives 4 for the place after d.
    // SetParent below takes the same count, so the caller passes it on unchanged.
    EXPECT_EQ(drops[0].data, 4);
    EXPECT_EQ(drops[0].extra, tree->GetRoot());
    EXPECT_FALSE(tree->GetDragNode());
    EXPECT_FALSE(GetDragSource());
    // The program moves the node.
    b->SetParent(tree->GetRoot(), 4);
    EXPECT_EQ(Texts(tree->GetRoot()), (std::vector<std::string>{"a", "c", "d", "b"}));
}

TEST_F(TreeViews, ADropOntoANodeCarriesItAndOwnSubtreesAreRefused)
{
    auto tree = Make(TREEVIEW_DRAGANDDROP);
    auto a = Node(tree->GetRoot(), "a");
    auto a1 = Node(a, "a1");
    auto b = Node(tree->GetRoot(), "b");
    a->Expand();
    tree->Draw(0, 0, 0, 0);
    const int h = tree->GetRowHeight();
    auto rowy = [&](int r) { return r * h + 2 + h / 2; };
    // a onto its own kid: refused.
    tree->MouseDown(1, 100, rowy(0));
    tree->MouseMove(100, rowy(1));
    // a1 is inside a's own subtree, so accepting it would put a below itself.
    EXPECT_FALSE(tree->GetDropTarget());
    EXPECT_EQ(tree->GetCursor(), 12);
    // a1 onto its own parent: highlighted, but no drop.
    tree->MouseUp(1, 100, rowy(1));
    tree->MouseDown(1, 100, rowy(1));
    tree->MouseMove(100, rowy(0));
    EXPECT_EQ(tree->GetDropTarget(), a);
    TakeQueued();
    // The target is shown while dragging, but a1 already has a as its parent, so the release sends
    // no drop event.
    tree->MouseUp(1, 100, rowy(0));
    EXPECT_TRUE(TakeQueued(a1).empty());
    // a1 onto b.
    tree->MouseDown(1, 100, rowy(1));
    tree->MouseMove(100, rowy(2));
    EXPECT_EQ(tree->GetDropTarget(), b);
    tree->MouseUp(1, 100, rowy(2));
    auto drops = TakeQueued(a1);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].data, 0);
    EXPECT_EQ(drops[0].extra, b);
    // Escape ends a drag.
    tree->MouseDown(1, 100, rowy(1));
    // The result tells whether a drag was running, so the second call, with nothing left to
    // cancel, returns false.
    EXPECT_TRUE(tree->CancelDrag());
    EXPECT_FALSE(tree->GetDragNode());
    EXPECT_FALSE(tree->CancelDrag());
}

TEST_F(TreeViews, MovingANodeUnderItselfChangesNothing)
{
    auto tree = Make();
    auto a = Node(tree->GetRoot(), "a");
    auto a1 = Node(a, "a1");
    // This would close a loop between a and a1, and the next call would make a its own parent.
    // Both are ignored, and a stays under the root.
    a->SetParent(a1);
    a->SetParent(a);
    a1->SetParent(a);
    EXPECT_EQ(a->GetParent(), tree->GetRoot());
    EXPECT_EQ(a1->GetParent(), a);
    // A valid move still works after the refused ones, and without an index a1 goes behind the
    // last kid.
    a1->SetParent(tree->GetRoot());
    EXPECT_EQ(Texts(tree->GetRoot()), (std::vector<std::string>{"a", "a1"}));
}

TEST_F(TreeViews, ATallTreeShowsItsScrollbarAndScrollsToSelectedNodes)
{
    auto tree = Make(TREEVIEW_DEFAULT, 100);
    std::vector<std::shared_ptr<TreeViewNode>> n;
    for (int i = 0; i < 30; ++i) n.push_back(Node(tree->GetRoot(), ("row " + std::to_string(i)).c_str()));
    tree->Draw(0, 0, 0, 0);
    const int h = tree->GetRowHeight();
    auto bar = tree->GetVerticalScrollbar();
    ASSERT_FALSE(bar->GetHidden(false));
    // The bar counts in rows, not pixels: x is the number of whole rows that fit and y the total.
    // At a row height of 20 that is 5 of 30.
    EXPECT_EQ(bar->GetRange().x, std::floor(100.0 / h));
    EXPECT_EQ(bar->GetRange().y, 30.0);
    tree->SelectNode(n[20]);
    // The tree scrolls just far enough for row 20 to be the last whole row in view. With 5 rows
    // fitting, the value is 21 - 5 = 16, which shows rows 16 to 20.
    EXPECT_EQ(bar->GetValue(), 21.0 - std::floor(100.0 / h));
    tree->Draw(0, 0, 0, 0);
    // The offset is in pixels and follows the bar's value in rows: 16 rows of 20 pixels give 320.
    EXPECT_EQ(tree->GetScrollOffset().y, int(bar->GetValue() * h));
    // The wheel scrolls by the bar.
    const double before = bar->GetValue();
    tree->MouseWheel(-1, 10, 10);
    EXPECT_NE(bar->GetValue(), before);
}

TEST_F(TreeViews, ANegativeScrollOffsetIsReportedAsSuch)
{
    auto tree = Make();
    auto a = Node(tree->GetRoot(), "a");
    Node(tree->GetRoot(), "b");
    tree->Draw(0, 0, 0, 0);
    // The tree takes its offset from the data of the scrollbar's action event, so sending that
    // event by hand is a way to give it a negative one.
    EmitEvent(EVENT_WIDGETACTION, tree->GetVerticalScrollbar(), -3);
    EXPECT_EQ(Testing::ErrorOf([&] { tree->SelectNode(a); }),
              "TreeView: cannot scroll to the node, the vertical scroll offset is negative.");
}

TEST_F(TreeViews, CheckBoxesShowTheNodeState)
{
    auto tree = Make(TREEVIEW_CHECKBOXES);
    auto a = Node(tree->GetRoot(), "a");
    tree->Draw(0, 0, 0, 0);
    EXPECT_EQ(tree->BlocksPerRow(), 7);
    // Blocks 4 and 5 of the row belong to the check box. Block 5 shows only while the state is
    // set, and block 4 is visible along with it.
    EXPECT_TRUE(tree->blocks[a->GetFirstBlock() + 5].hidden);
    a->SetState(true);
    EXPECT_TRUE(tree->GetNeedsLayout());
    tree->Draw(0, 0, 0, 0);
    EXPECT_FALSE(tree->blocks[a->GetFirstBlock() + 5].hidden);
    EXPECT_FALSE(tree->blocks[a->GetFirstBlock() + 4].hidden);
}
