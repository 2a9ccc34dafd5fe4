// List boxes: rows, highlight, scrollbar, single and multiple selection, the owner's pop-up use.
#include "GUI/ListBox.h"

#include <algorithm>
#include <cmath>

#include "Core/ModuleState.h"
#include "GUI/ComboBox.h"
#include "GUI/Interface.h"
#include "GUI/Slider.h"
#include "Graphics/Icon.h"
#include "Math/MathFunctions.h"
#include "Window/Window.h"

namespace Korvelund
{
    namespace
    {
        // Weak pointers keep the registry from owning the list boxes: a list box still dies with
        // its last real owner, and its entry stays behind as an expired one until Prune erases it.
        struct ListBoxRegistry
        {
            std::vector<std::weak_ptr<Widget>> entries;

            void Prune()
            {
                std::erase_if(entries, [](const std::weak_ptr<Widget>& w) { return w.expired(); });
            }
        };
    }

    std::size_t CountListBoxes() { return Core::ModuleState<ListBoxRegistry>()->entries.size(); }

    // Gives null when there is no parent or Initialize fails, and the registry is touched only
    // after both checks have passed. The scrollbar can be missing without failing the call, so the
    // other methods test the pointer before they use it.
    std::shared_ptr<Widget> CreateListBox(int x, int y, int width, int height, std::shared_ptr<Widget> parent, int style)
    {
        if (!parent) return nullptr;
        auto list = std::make_shared<ListBox>();
        if (!list->Initialize(WString(), x, y, width, height, parent, style)) return nullptr;
        list->Invalidate(false);
        const float sb = float(list->scrollbarsize) * list->Scale();
        // The bar is a child of the list and takes its right edge: with a scaled bar size of 20, a
        // list 200 wide gets a bar at x 180.
        list->scrollbar = CreateSlider(int(float(width) - sb), 0, int(sb), height, list, SLIDER_SCROLLBAR | SLIDER_VERTICAL);
        if (list->scrollbar)
        {
            // Hidden at the start because an empty list has nothing to scroll. UpdateScrollbar
            // shows it once the rows outgrow the view.
            list->scrollbar->Hide();
            ListenEvent(EVENT_WIDGETACTION, list->scrollbar, &ListBox::ScrollbarAction);
        }
        auto& registry = *Core::ModuleState<ListBoxRegistry>();
        // Pruning before the new entry goes in keeps the registry from growing without bound when
        // list boxes are made and dropped repeatedly.
        registry.Prune();
        registry.entries.push_back(list);
        if (auto ui = list->GetInterface())
        {
            const iVec2 g = list->GetPosition(true);
            ui->Invalidate(g.x, g.y, width, height);
        }
        return list;
    }

    // Falls back to 1 when the list has no interface, so sizes computed from it stay usable.
    float ListBox::Scale()
    {
        auto ui = GetInterface();
        return ui ? ui->GetScale() : 1.0f;
    }

    // One and a half times the line height of the font: a line of 16 gives rows of 24. Painting,
    // hit tests and scrolling all take the height from here, so they agree on where a row lies.
    int ListBox::GetItemHeight()
    {
        auto ui = GetInterface();
        if (!ui) return 1;
        // Never 0: rows are found by dividing by it.
        return std::max(1, Round(float(ui->GetLineHeight(nullptr, fontscale, fontbold)) * 1.5f));
    }

    // A hidden bar takes no room, so the rows then use the full width. The cast to int matches the
    // one in UpdateScrollbar, which keeps the reserved strip as wide as the bar itself.
    int ListBox::ScrollbarWidth()
    {
        return scrollbar && !scrollbar->GetHidden(false) ? int(float(scrollbarsize) * Scale()) : 0;
    }

    int ListBox::FilteredIndex(int n) const { return n >= 0 && n < int(rowindex.size()) ? rowindex[n] : -1; }

    // Keeps entry order, so row n of the filtered view stands for entry rowindex[n]. With the
    // entries "red", "blue", "green" and the filter "re", the result is {0, 2}, and
    // FilteredIndex(1) gives 2. Without a filter the table stays empty, since rows and entries
    // then have the same index.
    void ListBox::IndexRows()
    {
        rowindex.clear();
        if (filtertext.empty()) return;
        for (int i = 0; i < int(entries.size()); ++i)
            if (entries[i].text.Find(filtertext, 0) >= 0) rowindex.push_back(i);
    }

    // Starts the block list afresh: background, highlight, border. Draw needs at least the first
    // of them, since it reuses block 0 as the background and returns at once when there are no
    // blocks.
    void ListBox::Rescale()
    {
        blocks.clear();
        const int rh = GetItemHeight();
        const int sel = GetSelectedItem();
        AddBlock(iVec2(0, 0), extent, colors[WIDGETCOLOR_BACKGROUND]);
        const int s = AddBlock(iVec2(0, -scroll), iVec2(extent.x, rh), colors[WIDGETCOLOR_SELECTION]);
        if (sel == -1)
            blocks[s].hidden = true;
        else
            blocks[s].position.y = sel * rh - scroll;
        AddBlock(iVec2(0, 0), extent, colors[WIDGETCOLOR_BORDER], true);
        Widget::Rescale();
    }

    void ListBox::Draw(int, int, int, int)
    {
        auto ui = GetInterface();
        if (blocks.empty() || !ui) return;
        const float s = ui->GetScale();
        const int rh = GetItemHeight();
        const int sw = ScrollbarWidth();
        const int sel = GetSelectedItem();
        const bool boldselected = ui->GetSelectedTextBold();
        blocks[0].color = colors[WIDGETCOLOR_SUNKEN];
        blocks[0].size = iVec2(extent.x - sw, extent.y);
        // Everything behind the background is dropped and built again below, so nothing from an
        // earlier scroll position or selection survives.
        blocks.resize(1);
        const auto& rows = Rows();
        const bool filtered = !filtertext.empty();
        // Only the rows inside the view make blocks: the others would be clipped away.
        const int count = int(rows.size());
        // One or two spare rows at each end cover partly visible ones. With scroll 100, rows of 20
        // and a view of 200, first is 99 / 20 - 1 = 3 and last is 300 / 20 + 2 = 17, while rows 5
        // to 14 fill the view. The clamps keep both within the row count, also for an empty list.
        const int first = std::clamp((scroll - 1) / rh - 1, 0, count);
        const int last = std::clamp((scroll + extent.y) / rh + 2, first, count);
        const int indent = Round(4.0f * s);
        for (int u = first; u < last; ++u)
        {
            const WidgetItem& item = rows[u];
            const int y = 1 - scroll + u * rh;
            // A filtered row shows the selection of the item it stands for.
            const int index = filtered ? FilteredIndex(u) : u;
            const bool chosen = index == sel;
            // Two sources of highlight: the state, which several items can have in a multiple
            // selection, and the one selected item. Only the latter gets the selected text colour.
            const bool selected = item.state == WIDGETSTATE_SELECTED || chosen;
            if (selected) AddBlock(iVec2(0, u * rh - scroll), iVec2(extent.x - sw, rh), colors[WIDGETCOLOR_SELECTION]);
            // The block is kept by index, not by reference, because the push_back further down can
            // move the blocks in memory.
            const int t = AddBlock(item.text, iVec2(indent, y), iVec2(extent.x - sw, rh),
                                   colors[chosen ? WIDGETCOLOR_SELECTEDTEXT : WIDGETCOLOR_FOREGROUND], 4);
            blocks[t].bold = boldselected && selected ? 1 : -1;
            if (item.icon || item.pixmap)
            {
                // A pixmap is fitted into a square slightly lower than the row, while an icon
                // keeps its own proportions and follows the interface, item and font scales.
                iVec2 isz(rh - 3, rh - 3);
                if (item.icon)
                    isz = iVec2(Round(s * item.iconscale * float(item.icon->size.x) * fontscale),
                                Round(s * item.iconscale * float(item.icon->size.y) * fontscale));
                WidgetBlock image;
                image.color = blocks[t].color;
                image.hidden = false;
                image.position = iVec2(indent, y + (rh - isz.y) / 2);
                image.size = isz;
                if (item.icon)
                    image.SetIcon(s, item.icon, item.iconscale * fontscale, blocks[t].color);
                else
                    image.SetPixmap(item.pixmap, blocks[t].color);
                // Written again after SetIcon or SetPixmap, so the centred position and the size
                // hold whatever those calls put into the block.
                image.position = iVec2(indent, y + (rh - isz.y) / 2);
                image.size = isz;
                blocks.push_back(std::move(image));
                // Makes room for the image: with an indent of 4 and an image 16 wide, the text
                // moves from x 4 to x 24.
                blocks[t].position.x += isz.x + indent;
            }
        }
        const int outline = AddBlock(iVec2(0, 0), extent, colors[WIDGETCOLOR_BORDER], true);
        // The border ends where the bar begins. A width above 0 also proves that the scrollbar
        // exists, so no null test is needed here.
        if (sw > 0) blocks[outline].size.x = scrollbar->GetPosition(false).x;
    }

    // Has to run after anything that changes the number of rows, their height or the size of the
    // list. It relies on Rows, so a filter must be applied before the call.
    void ListBox::UpdateScrollbar()
    {
        if (!scrollbar) return;
        const int rh = GetItemHeight();
        const int count = int(Rows().size());
        const int visible = Round(float(extent.y) / float(rh));
        // The product is taken in 64 bits so that a very long list cannot overflow it. When all
        // rows fit, scroll must return to 0, or the rows would stay shifted with no bar to bring
        // them back.
        if (int64_t(count) * rh <= extent.y)
        {
            scrollbar->Hide();
            scroll = 0;
            return;
        }
        const float X = float(scrollbarsize) * Scale();
        scrollbar->SetShape(int(float(extent.x) - X), 0, int(X), extent.y);
        scrollbar->Show();
        // The bar counts rows while scroll counts pixels. Ten rows of 24 in a view of 200 give a
        // range of 8 visible out of 10.
        scrollbar->SetRange(visible, count, 1.0);
        scrollbar->SetValue(Round(float(scroll) / float(rh)));
        // Sends the bar's value to ScrollbarAction, which turns it back into pixels, so scroll
        // lands on a whole row: 80 with rows of 24 rounds to row 3 and becomes 72.
        EmitEvent(Event(EVENT_WIDGETACTION, scrollbar, int(scrollbar->GetValue())), true);
    }

    bool ListBox::ScrollbarAction(const Event& event, std::shared_ptr<Object>)
    {
        auto bar = std::dynamic_pointer_cast<Widget>(event.source);
        auto list = bar ? std::dynamic_pointer_cast<ListBox>(bar->GetParent()) : nullptr;
        // Accepts only the list's own bar; an event from another source, or from a bar whose
        // parent is not a list box, leaves the list unchanged.
        if (!list || list->scrollbar != bar) return true;
        list->scroll = list->GetItemHeight() * event.data;
        list->Redraw();
        return false;
    }

    // Moves only as far as needed. With rows of 20, a view of 100 and scroll 0, row 7 starts at
    // 140, so scroll becomes 8 * 20 - 100 + 1 = 61 and the row ends just inside the lower edge.
    // The index is a row, not an item, while a filter is set.
    void ListBox::ScrollToItem(int n)
    {
        const int rh = GetItemHeight();
        const int before = scroll;
        const int top = n * rh;
        if (top - scroll > extent.y)
            scroll = (n + 1) * rh - extent.y + 1;
        else if (top - scroll < 0)
            scroll = top;
        if (scroll != before) Redraw();
    }

    void ListBox::SelectItem(int n)
    {
        // Selecting the current item again does nothing, and -1 is allowed as a way to clear the
        // selection.
        const int sel = GetSelectedItem();
        // The selection is an item index, also while a filter shows fewer rows.
        if (n == sel || n < -1 || n >= CountItems()) return;
        int row = n;
        if (!filtertext.empty())
        {
            const auto at = std::find(rowindex.begin(), rowindex.end(), n);
            // An item that the filter hides has no row, so it can be selected but the view does
            // not scroll to it.
            row = at == rowindex.end() ? -1 : int(at - rowindex.begin());
        }
        if (row >= 0)
        {
            const int rh = GetItemHeight();
            // ScrollToItem lets a row that begins at or above the lower edge stay cut off, and the
            // lines after it bring the whole row in. With rows of 20 and a view of 100, row 5
            // starts at exactly 100 and is left alone at first; then scroll becomes 120 - 100 + 1
            // = 21.
            ScrollToItem(row);
            if (row * rh - scroll + 1 < 0)
                scroll = row * rh + 1;
            else if ((row + 1) * rh - scroll + 1 > extent.y)
                scroll = (row + 1) * rh - extent.y + 1;
            if (scrollbar && !scrollbar->GetHidden(false)) scrollbar->SetValue(scroll / rh);
        }
        // A plain selection replaces a multiple one: every other selected item is cleared and
        // reported before the new item is set.
        if (flags & LISTBOX_MULTISELECT)
        {
            auto self = As<Widget>();
            for (int i = 0; i < int(entries.size()); ++i)
                if (i != n && entries[i].state == WIDGETSTATE_SELECTED)
                {
                    entries[i].state = WIDGETSTATE_UNSELECTED;
                    EmitEvent(EVENT_WIDGETDESELECT, self, i);
                }
        }
        Widget::SelectItem(n);
    }

    void ListBox::MouseEnter(int, int) {}
    void ListBox::MouseLeave(int, int) {}
    void ListBox::MouseUp(int, int, int) {}
    void ListBox::GainFocus() {}

    void ListBox::MouseDown(int button, int x, int y)
    {
        if (button != 1 && button != 2) return;
        if (x < 0 || y < 0 || x >= extent.x || y >= extent.y) return;
        auto self = As<Widget>();
        const int rh = GetItemHeight();
        const int e = (y + scroll) / rh;
        if (e < 0 || e >= int(entries.size()))
        {
            anchor = -1;
            return;
        }
        const int sel = GetSelectedItem();
        // The start of a Shift range must be read before the anchor moves to the pressed row.
        // Without an anchor the selected item serves as the start.
        const int f = anchor == -1 ? sel : anchor;
        anchor = e;
        auto box = std::dynamic_pointer_cast<ComboBox>(owner.lock());
        // The second button only asks for a menu at this row and leaves the selection as it was.
        if (button == 2)
        {
            EmitEvent(EVENT_WIDGETMENU, self, e, x, y);
            return;
        }
        if (!filtertext.empty())
        {
            // A press under the last filtered row gives -1: the selection stays, yet an owning
            // combo box still closes its pop-up.
            const int j = FilteredIndex(e);
            if (j >= 0 && j != sel)
            {
                SelectItem(j);
                EmitEvent(EVENT_WIDGETSELECT, self, j);
            }
            if (j >= 0 && box) box->SelectItem(j);
            if (box) box->HidePopup();
            return;
        }
        if (flags & LISTBOX_MULTISELECT)
        {
            // The held keys are asked from the window because KeyDown returns before it sets the
            // flags when the list has an owner. With no window, the flags from KeyDown stand.
            if (auto window = GetInterface() ? GetInterface()->GetWindow() : nullptr)
            {
                shiftheld = window->KeyDown(16);
                controlheld = window->KeyDown(17);
            }
            if (shiftheld && f >= 0 && f < CountItems())
            {
                // Putting the old start back lets further Shift presses stretch or shrink the same
                // range. With the anchor at 2, a press on 5 selects 2 to 5, and a following press
                // on 3 leaves 2 to 3. Only items that really change send an event.
                anchor = f;
                const int lo = std::min(f, e), hi = std::max(f, e);
                for (int i = 0; i < int(entries.size()); ++i)
                {
                    const bool inside = i >= lo && i <= hi;
                    if (!inside && entries[i].state == WIDGETSTATE_SELECTED)
                    {
                        SetItemState(i, WIDGETSTATE_UNSELECTED);
                        EmitEvent(EVENT_WIDGETDESELECT, self, i);
                    }
                    else if (inside && entries[i].state != WIDGETSTATE_SELECTED)
                    {
                        SetItemState(i, WIDGETSTATE_SELECTED);
                        EmitEvent(EVENT_WIDGETSELECT, self, i);
                    }
                }
            }
            else
            {
                // With Control the press toggles this one item and leaves the others alone;
                // without it the item ends up selected and the rest are cleared.
                const bool was = entries[e].state == WIDGETSTATE_SELECTED;
                if (!controlheld)
                    for (int i = 0; i < int(entries.size()); ++i)
                        if (i != e && entries[i].state == WIDGETSTATE_SELECTED)
                        {
                            SetItemState(i, WIDGETSTATE_UNSELECTED);
                            EmitEvent(EVENT_WIDGETDESELECT, self, i);
                        }
                const bool off = controlheld && was;
                SetItemState(e, off ? WIDGETSTATE_UNSELECTED : WIDGETSTATE_SELECTED);
                EmitEvent(off ? EVENT_WIDGETDESELECT : EVENT_WIDGETSELECT, self, e);
            }
        }
        else if (e != sel)
        {
            EmitEvent(EVENT_WIDGETDESELECT, self, sel);
            SelectItem(e);
            EmitEvent(EVENT_WIDGETSELECT, self, e);
        }
        if (box)
        {
            // The comparison is with the combo box's selection, not the list's: hovering has
            // already moved the list's own highlight to this row. The pop-up closes even when the
            // choice is unchanged.
            if (e != box->GetSelectedItem())
            {
                box->SelectItem(e);
                EmitEvent(EVENT_WIDGETSELECT, box, e);
                box->Activate();
            }
            box->HidePopup();
        }
    }

    // Only a list with an owner follows the pointer, and it does so without sending a select
    // event, so the owner learns of a choice on the press. Dragging the bar must not move the
    // highlight.
    void ListBox::MouseMove(int x, int y)
    {
        if (owner.expired() || (scrollbar && scrollbar->GetDragging())) return;
        const int sw = ScrollbarWidth();
        if (x >= 1 && x < extent.x - sw - 1 && y > 1 && y < extent.y - 1)
        {
            const int row = (scroll + y - 1) / GetItemHeight();
            if (row >= 0 && row < int(Rows().size())) SelectItem(filtertext.empty() ? row : FilteredIndex(row));
        }
    }

    void ListBox::DoubleClick(int button, int x, int y)
    {
        if (button != 1 || x < 0 || y < 0 || x >= extent.x || y >= extent.y) return;
        const int row = (y + scroll) / GetItemHeight();
        if (row >= 0 && row < int(entries.size())) EmitEvent(EVENT_WIDGETACTION, As<Widget>(), row);
    }

    void ListBox::MouseWheel(int delta, int x, int y)
    {
        if (!scrollbar || scrollbar->GetHidden(false)) return;
        scrollbar->MouseWheel(delta, x, y);
        // The rows have moved under a pointer that stood still, so the highlight of a pop-up list
        // is worked out again.
        MouseMove(x, y);
    }

    bool ListBox::KeyDown(int key)
    {
        if (!owner.expired()) return false;
        const int sel = GetSelectedItem();
        const int count = int(Rows().size());
        auto step = [&](int target) {
            if (shiftheld)
            {
                entries[target].state = WIDGETSTATE_SELECTED;
                Redraw();
            }
            else
                SelectItem(target);
            EmitEvent(EVENT_WIDGETSELECT, As<Widget>(), target);
        };
        // From no selection (-1), right or down goes to item 0, and left or up does nothing.
        if ((key == 39 || key == 40) && sel + 1 < count && sel + 1 < CountItems()) step(sel + 1);
        if ((key == 37 || key == 38) && sel - 1 >= 0) step(sel - 1);
        if (key == 17) controlheld = true;
        if (key == 16) shiftheld = true;
        return Widget::KeyDown(key);
    }

    void ListBox::KeyUp(int key)
    {
        if (key == 17) controlheld = false;
        if (key == 16) shiftheld = false;
    }

    void ListBox::LoseFocus()
    {
        anchor = -1;
        // A key let go while another widget has the focus may not reach KeyUp here, and its flag
        // would then stay set.
        controlheld = shiftheld = false;
    }

    bool ListBox::DefaultAction()
    {
        const int sel = GetSelectedItem();
        if (sel == -1) return false;
        EmitEvent(EVENT_WIDGETACTION, As<Widget>(), sel);
        return true;
    }

    int ListBox::AddItem(const WString& newtext, bool selected)
    {
        const int n = Widget::AddItem(newtext, selected);
        UpdateScrollbar();
        return n;
    }

    void ListBox::ClearItems()
    {
        anchor = -1;
        Widget::ClearItems();
        rowindex.clear();
        if (blocks.size() >= 2)
        {
            // Copied before the resize, which can destroy the original. Of 12 blocks, the first
            // two and the last, the border, remain.
            const WidgetBlock last = blocks.back();
            blocks.resize(2);
            blocks.push_back(last);
        }
        UpdateScrollbar();
    }

    void ListBox::RemoveItem(int i)
    {
        CheckItem(i);
        // The anchor keeps pointing at the same item: with the anchor at 5, removing item 2 makes
        // it 4, and removing item 5 itself clears it.
        if (i == anchor)
            anchor = -1;
        else if (i < anchor)
            --anchor;
        Widget::RemoveItem(i);
        // Must follow the removal, since the entries behind the removed one have moved down by
        // one.
        IndexRows();
    }

    void ListBox::ModifyItem(int i, const WString& newtext) { Widget::ModifyItem(i, newtext); }

    void ListBox::SetItemIcon(int i, std::shared_ptr<Icon> newicon, float scale)
    {
        if (i >= 0 && i < CountItems() && entries[i].icon == newicon) return;
        Widget::SetItemIcon(i, std::move(newicon), scale);
    }

    void ListBox::SetItemPixmap(int i, std::shared_ptr<Pixmap> newpixmap)
    {
        // Setting the pixmap an item already has ends here. The range test comes first so that a
        // bad index never reaches entries; such an index is passed on to Widget.
        if (i >= 0 && i < CountItems() && entries[i].pixmap == newpixmap) return;
        Widget::SetItemPixmap(i, std::move(newpixmap));
    }

    void ListBox::SetItemState(int i, WidgetState newstate)
    {
        if (newstate == WIDGETSTATE_SELECTED) ScrollToItem(i);
        Widget::SetItemState(i, newstate);
    }

    void ListBox::SetItemState(int i, bool selected)
    {
        SetItemState(i, selected ? WIDGETSTATE_SELECTED : WIDGETSTATE_UNSELECTED);
    }

    void ListBox::Filter(const WString& newfilter)
    {
        // The order matters: Widget takes the filter text first, IndexRows then matches the
        // entries against it, and UpdateScrollbar last counts the rows that are left.
        Lock();
        Widget::Filter(newfilter);
        IndexRows();
        UpdateScrollbar();
        Unlock();
    }

    void ListBox::SetShape(int x, int y, int width, int height)
    {
        // An unchanged shape is skipped, which also spares the scrollbar update and the event it
        // sends.
        if (origin == iVec2(x, y) && extent == iVec2(width, height)) return;
        Widget::SetShape(x, y, width, height);
        UpdateScrollbar();
    }

    void ListBox::UpdateLayout()
    {
        Widget::UpdateLayout();
        UpdateScrollbar();
    }
}
