// The widget tree, geometry, hit tests, lock and redraw, value and range.
#include <cmath>

#include "ErrorSupport.h"
#include "GuiSupport.h"

using namespace Korvelund;
using namespace KorvelundTest;
using Korvelund::Testing::ErrorOf;

namespace
{
    // An empty fixture that gives the tests below their own suite name while they use the set-up
    // of GuiTest.
    class WidgetTree : public GuiTest
    {
    };
}

TEST_F(WidgetTree, AKidSitsInsideItsParentsPadding)
{
    auto parent = Probe(ui->background, 100, 50, 60, 40);
    parent->SetPadding(2, 0, 3, 0);
    auto kid = Probe(parent, 5, 5, 10, 10);
    // The global position adds the parent's corner, its padding and the kid's own offset: 100 + 2
    // + 5 = 107 across and 50 + 3 + 5 = 58 down. So the first padding value is the left one and
    // the third is the top one.
    EXPECT_EQ(kid->GetPosition(true), iVec2(107, 58));
    EXPECT_EQ(kid->GetPosition(false), iVec2(5, 5));

    auto box = Probe(ui->background, 0, 0, 100, 40);
    box->SetPadding(2, 3, 4, 5);
    // Padding runs left, right, top, bottom: 100 - 2 - 3 = 95 wide and 40 - 4 - 5 = 31 high.
    EXPECT_EQ(box->ClientSize(), iVec2(95, 31));
}

TEST_F(WidgetTree, AnchorsDecideHowAKidFollowsItsParent)
{
    struct Case
    {
        // Left, right, top, bottom, in the order SetLayout takes them. Two opposite anchors
        // stretch the kid by the parent's growth; the right or bottom one alone moves it.
        iVec4 anchors;
        iVec2 position, size;
    };
    // The parent's client area grows from 100 x 50 to 120 x 80; the kid starts at (10, 5), 30 x 20.
    const Case cases[] = {
        {iVec4(1, 0, 1, 0), iVec2(10, 5), iVec2(30, 20)},
        {iVec4(1, 1, 1, 1), iVec2(10, 5), iVec2(50, 50)},
        {iVec4(0, 1, 1, 0), iVec2(30, 5), iVec2(30, 20)},
        {iVec4(1, 1, 1, 0), iVec2(10, 5), iVec2(50, 20)},
        {iVec4(0, 0, 0, 1), iVec2(10, 35), iVec2(30, 20)},
        {iVec4(0, 0, 0, 0), iVec2(10, 5), iVec2(30, 20)},
    };
    for (const auto& c : cases)
    {
        auto parent = Probe(ui->background, 0, 0, 100, 50);
        auto kid = Probe(parent, 10, 5, 30, 20);
        // The anchors must be set while the parent still has its old size, because the distances
        // to its edges are taken at this moment.
        kid->SetLayout(c.anchors.x, c.anchors.y, c.anchors.z, c.anchors.w);
        // The growth is 20 across and 30 down, so a kid anchored on all sides becomes 30 + 20 = 50
        // by 20 + 30 = 50, and one held only at the bottom moves to y = 5 + 30 = 35.
        parent->SetShape(0, 0, 120, 80);
        EXPECT_EQ(kid->position, c.position) << c.anchors.ToString().ToUtf8String();
        EXPECT_EQ(kid->size, c.size) << c.anchors.ToString().ToUtf8String();
    }
}

TEST_F(WidgetTree, SetLayoutRecordsTheDistancesOnlyWhenTheAnchorsChange)
{
    auto parent = Probe(ui->background, 0, 0, 100, 50);
    auto kid = Probe(parent, 10, 5, 30, 20);
    EXPECT_EQ(kid->GetEdgeDistance(), iVec4(10, 0, 5, 0)); // (1, 0, 1, 0) again: nothing recorded
    kid->SetLayout(0, 1, 1, 0);
    // The order is left, right, top, bottom. The right distance is 100 - 10 - 30 = 60 and the
    // bottom one 50 - 5 - 20 = 25.
    EXPECT_EQ(kid->GetEdgeDistance(), iVec4(10, 60, 5, 25));
}

TEST_F(WidgetTree, ClipRectanglesAreTheVisiblePartInsideTheParent)
{
    // A fully visible 200 x 100 top-level widget with padding 20 on every side.
    auto root = std::make_shared<ProbeWidget>();
    ASSERT_TRUE(root->Initialize(WString(), 0, 0, 200, 100, ui, 0));
    root->SetPadding(20, 20, 20, 20);
    EXPECT_EQ(root->GetClipRect(), iVec4(0, 0, 200, 100));
    auto kid = Probe(root, 0, 0, 300, 200);
    // The client area is 200 - 40 = 160 by 100 - 40 = 60, and the larger kid is cut to it.
    EXPECT_EQ(kid->GetClipRect(), iVec4(0, 0, 160, 60));
    kid->SetShape(150, 0, 300, 200);
    // From x = 150 only 160 - 150 = 10 pixels of the client area are left.
    EXPECT_EQ(kid->GetClipRect(), iVec4(0, 0, 10, 60));
    kid->SetShape(170, 0, 300, 200);
    // The kid now starts beyond the client width of 160. The width must stop at zero and not
    // become 160 - 170 = -10.
    EXPECT_EQ(kid->GetClipRect().z, 0);
    // Left of the client area: the hidden part is cut from the left.
    kid->SetShape(-40, -10, 100, 50);
    // The rectangle is in the kid's own coordinates: the first 40 columns and 10 rows are hidden,
    // which leaves 100 - 40 = 60 by 50 - 10 = 40.
    EXPECT_EQ(kid->GetClipRect(), iVec4(40, 10, 60, 40));
}

TEST_F(WidgetTree, HitTestsSkipHiddenAndNonInteractiveKids)
{
    auto parent = Probe(ui->background, 10, 10, 100, 100);
    auto under = Probe(parent, 0, 0, 50, 50);
    auto over = Probe(parent, 0, 0, 50, 50);
    // Both kids cover the point, and the one added last lies on top.
    EXPECT_EQ(parent->GetWidgetAtPoint(20, 20), over);
    over->SetInteractive(false);
    EXPECT_EQ(parent->GetWidgetAtPoint(20, 20), under);
    under->SetHidden(true);
    EXPECT_EQ(parent->GetWidgetAtPoint(20, 20), parent);
    // A point outside gives the widget itself; the interface tests the outer rectangle first.
    EXPECT_EQ(parent->GetWidgetAtPoint(500, 500), parent);
    EXPECT_EQ(ui->GetWidgetAtPoint(20, 20), parent);
    EXPECT_EQ(ui->GetWidgetAtPoint(5000, 5000), nullptr);
}

TEST_F(WidgetTree, AnUnchangedShapeDoesNothing)
{
    auto parent = Probe(ui->background, 10, 10, 100, 100);
    auto kid = Probe(parent, 0, 0, 50, 50);
    // Clears the repaint requests left from creating the widgets, so that the next Paint reports
    // only what SetShape causes.
    Paint();
    const int layouts = kid->layouts;
    parent->SetShape(10, 10, 100, 100);
    EXPECT_EQ(kid->layouts, layouts);
    EXPECT_EQ(Paint(), iVec4());
    // A move repaints the union of the old and the new rectangle.
    parent->SetShape(30, 20, 100, 100);
    // The old rectangle ends at (110, 110) and the new one at (130, 120), so the union starts at
    // (10, 10) and measures 120 x 110.
    EXPECT_EQ(Paint(), iVec4(10, 10, 120, 110));
}

TEST_F(WidgetTree, SetParentRefusesADescendant)
{
    auto a = Probe(ui->background, 0, 0, 100, 100);
    auto b = Probe(a, 0, 0, 50, 50);
    auto c = Probe(b, 0, 0, 20, 20);
    // Hanging a widget below its own grandchild would close a loop in the tree. The call is
    // ignored without an error, and the form with an index behaves the same way.
    a->SetParent(c);
    EXPECT_EQ(a->GetParent(), ui->background);
    EXPECT_TRUE(c->kids.empty());
    a->SetParent(c, 0);
    EXPECT_EQ(a->GetParent(), ui->background);
    EXPECT_TRUE(c->kids.empty());
    a->SetParent(a);
    a->SetParent(ui->background);
    EXPECT_EQ(a->GetParent(), ui->background);
    // Setting the parent a widget already has must not enter it in the kid list a second time.
    EXPECT_EQ(std::count(ui->background->kids.begin(), ui->background->kids.end(), a), 1);
    // Moving a subtree down elsewhere still works.
    auto d = Probe(ui->background, 0, 0, 10, 10);
    b->SetParent(d);
    EXPECT_EQ(b->GetParent(), d);
    EXPECT_TRUE(a->kids.empty());
    EXPECT_EQ(c->GetPosition(true), iVec2(0, 0));
}

TEST_F(WidgetTree, SetParentWithAnIndexInsertsAppendsOrDetaches)
{
    auto p = Probe(ui->background, 0, 0, 100, 100);
    auto k0 = Probe(p, 0, 0, 10, 10);
    auto k1 = Probe(p, 0, 0, 10, 10);
    auto w = Probe(ui->background, 0, 0, 10, 10);
    // With two kids the valid indices are 0 to 2, where 2 appends. A refused call leaves the
    // widget with its old parent.
    EXPECT_EQ(ErrorOf([&] { w->SetParent(p, 3); }), "Index out of range.");
    EXPECT_EQ(ErrorOf([&] { w->SetParent(p, -1); }), "Index out of range.");
    EXPECT_EQ(w->GetParent(), ui->background);
    w->SetParent(p, 2);
    EXPECT_EQ(p->kids, (std::vector<std::shared_ptr<Widget>>{k0, k1, w}));
    // Within the same parent the index counts the entry being moved.
    w->SetParent(p, 0);
    EXPECT_EQ(p->kids, (std::vector<std::shared_ptr<Widget>>{w, k0, k1}));
    // k1 moves from index 2 to 1 and so ends up before k0.
    k1->SetParent(p, 1);
    EXPECT_EQ(p->kids, (std::vector<std::shared_ptr<Widget>>{w, k1, k0}));
    // An empty parent detaches, whatever the index.
    w->SetParent(nullptr, 7);
    EXPECT_EQ(w->GetParent(), nullptr);
    EXPECT_EQ(p->kids, (std::vector<std::shared_ptr<Widget>>{k1, k0}));
    k0->SetParent(nullptr);
    EXPECT_EQ(p->kids, (std::vector<std::shared_ptr<Widget>>{k1}));
}

TEST_F(WidgetTree, SiblingsWrapAround)
{
    auto p = Probe(ui->background, 0, 0, 100, 100);
    auto only = Probe(p, 0, 0, 10, 10);
    // A lone kid gets null here and not itself, although the search wraps around.
    EXPECT_EQ(only->GetNextSibling(), nullptr);
    EXPECT_EQ(only->GetPreviousSibling(), nullptr);
    auto second = Probe(p, 0, 0, 10, 10);
    EXPECT_EQ(second->GetNextSibling(), only);
    EXPECT_EQ(only->GetNextSibling(), second);
    EXPECT_EQ(only->GetPreviousSibling(), second);
    EXPECT_EQ(ui->background->GetNextSibling(), nullptr);
}

TEST_F(WidgetTree, FindChildComparesInLowerCaseAndDirectKidsFirst)
{
    auto p = Probe(ui->background, 0, 0, 100, 100);
    auto first = Probe(p, 0, 0, 10, 10);
    auto grandchild = Probe(first, 0, 0, 10, 10);
    grandchild->SetText(WString("ok"));
    auto second = Probe(p, 0, 0, 10, 10);
    second->SetText(WString("OK"));
    EXPECT_EQ(p->FindChild(WString("ok"), false), second);
    // The direct kid wins even though the grandchild hangs below an earlier sibling, so a search
    // that goes deep first would fail here.
    EXPECT_EQ(p->FindChild(WString("ok"), true), second);
    second->SetText(WString("other"));
    EXPECT_EQ(p->FindChild(WString("ok"), false), nullptr);
    EXPECT_EQ(p->FindChild(WString("Ok"), true), grandchild);
}

TEST_F(WidgetTree, SortKidsOrdersByText)
{
    auto p = Probe(ui->background, 0, 0, 100, 100);
    for (const char* t : {"b", "a", "B", "ab"}) Probe(p, 0, 0, 1, 1)->SetText(WString(t));
    p->SortKids(false);
    std::vector<std::string> order;
    for (const auto& k : p->kids) order.push_back(k->text.ToUtf8String());
    // Unlike FindChild, sorting tells upper and lower case apart: "B" comes before "a", and "a"
    // before the longer "ab".
    EXPECT_EQ(order, (std::vector<std::string>{"B", "a", "ab", "b"}));
}

TEST_F(WidgetTree, LockedRedrawsWaitForTheLastUnlock)
{
    auto w = Probe(ui->background, 10, 20, 30, 40);
    Paint();
    w->Lock();
    w->Lock();
    w->Redraw();
    w->Unlock();
    // Locks are counted. After two locks and one unlock the count is 1, so the request stays
    // pending and nothing is painted.
    EXPECT_EQ(Paint(), iVec4());
    EXPECT_TRUE(w->GetPendingRedraw());
    w->Unlock();
    EXPECT_EQ(Paint(), iVec4(10, 20, 30, 40));
    EXPECT_FALSE(w->GetPendingRedraw());
    // Without a Lock, Unlock does nothing.
    w->Unlock();
    // The count must not fall below zero, or the next Lock would only bring it back to zero and
    // hold nothing.
    EXPECT_EQ(w->GetLockCount(), 0);
    EXPECT_EQ(Paint(), iVec4());
    // A locked ancestor keeps the request.
    auto kid = Probe(w, 0, 0, 5, 5);
    w->Lock();
    kid->Redraw();
    EXPECT_TRUE(w->GetPendingRedraw());
    EXPECT_EQ(Paint(), iVec4());
    w->Unlock();
    // The kid's request was kept by the locked ancestor, so the ancestor's whole rectangle is
    // painted and not just the kid's 5 x 5.
    EXPECT_EQ(Paint(), iVec4(10, 20, 30, 40));
}

TEST_F(WidgetTree, HidingTwiceNotifiesOnce)
{
    auto w = Probe(ui->background, 10, 20, 30, 40);
    w->SetHidden(true);
    w->SetHidden(true);
    EXPECT_EQ(w->notified, 1);
    EXPECT_TRUE(w->GetHidden(false));
    auto kid = Probe(w, 0, 0, 5, 5);
    // With false only the widget's own flag counts; with true a hidden ancestor counts as well.
    EXPECT_FALSE(kid->GetHidden(false));
    EXPECT_TRUE(kid->GetHidden(true));
    // Showing a widget repaints its place.
    Paint();
    w->SetHidden(false);
    EXPECT_EQ(Paint(), iVec4(0, 0, 320, 200));
}

TEST_F(WidgetTree, ValuesAreClampedToTheRange)
{
    auto w = Probe(ui->background, 0, 0, 40, 20);
    w->SetRange(0, 10, 1);
    w->SetRange(0, 10, 2);
    // The limits are the same as before, so the second call is ignored as a whole and its step of
    // 2 is not taken.
    EXPECT_EQ(w->GetRangeStep(), 1.0);
    w->SetValue(20);
    EXPECT_EQ(w->GetValue(), 10.0);
    w->SetValue(-3);
    EXPECT_EQ(w->GetValue(), 0.0);
    w->SetValue(std::nan(""));
    EXPECT_TRUE(std::isnan(w->GetValue()));
    w->SetRange(5, 8, 0.5);
    // A new range does not replace a NaN value; only the next SetValue brings the value back
    // between the limits.
    EXPECT_TRUE(std::isnan(w->GetValue()));
    EXPECT_EQ(w->GetRangeStep(), 0.5);
    w->SetValue(20);
    EXPECT_EQ(w->GetValue(), 8.0);
    w->SetRadius(100);
    // For this 40 x 20 widget the radius stops at 10, half of its height.
    EXPECT_EQ(w->GetRadius(), 10);
    w->SetRadius(3);
    EXPECT_EQ(w->GetRadius(), 3);
}

TEST_F(WidgetTree, AFreedTreeLetsItsKidsGo)
{
    auto p = Probe(ui->background, 0, 0, 100, 100);
    // The weak pointer does not keep the kid alive, so the parent's list is what holds it.
    std::weak_ptr<Widget> kid = Probe(p, 0, 0, 10, 10);
    EXPECT_FALSE(kid.expired());
    p->Free();
    EXPECT_TRUE(kid.expired());
    std::weak_ptr<Widget> root = ui->background;
    ui.reset();
    EXPECT_TRUE(root.expired());
}

TEST_F(WidgetTree, TreesDeeperThanTheLimitAreRefused)
{
    // The background is depth 0; a chain below it stops at the limit.
    std::shared_ptr<Widget> last = ui->background;
    std::vector<std::shared_ptr<ProbeWidget>> chain;
    for (int i = 0; i < MaxWidgetDepth; ++i)
    {
        auto next = Probe(last, 1, 1, 100, 100);
        // Stops at once on a null widget, which would otherwise become the parent in the next
        // round.
        ASSERT_TRUE(next) << i;
        chain.push_back(next);
        last = next;
    }
    EXPECT_FALSE(Probe(last, 0, 0, 1, 1));
    // Moving a subtree so that it would hang too deep is refused as well.
    auto branch = Probe(ui->background, 0, 0, 10, 10);
    Probe(branch, 0, 0, 5, 5);
    // This parent is at depth MaxWidgetDepth - 1. The branch itself would just fit, but its kid
    // would be one level too deep, so the height of the moved subtree counts.
    branch->SetParent(chain[MaxWidgetDepth - 2]);
    EXPECT_EQ(branch->GetParent(), ui->background);
    // One level higher, the branch's kid lands exactly on the limit, and the move is allowed.
    branch->SetParent(chain[MaxWidgetDepth - 3], 0);
    EXPECT_EQ(branch->GetParent(), chain[MaxWidgetDepth - 3]);
    // The whole chain paints and goes without trouble.
    window->Invalidate(0, 0, 320, 200);
    Paint();
    // Each of the MaxWidgetDepth widgets adds an offset of (1, 1) to its parent's position.
    EXPECT_EQ(chain.back()->GetPosition(true), iVec2(MaxWidgetDepth, MaxWidgetDepth));
}
