// The item list of list-like widgets: adding, removing, selecting, sorting, searching, filtering.
#include <algorithm>

#include "Files/Console.h"
#include "GUI/ListBox.h"
#include "GUI/Widget.h"

namespace Korvelund
{
    namespace
    {
        // Compares UTF-16 code units without regard to language, so "Zeta" sorts before "alpha".
        bool ItemTextLess(const WidgetItem& a, const WidgetItem& b)
        {
            return static_cast<const std::u16string&>(a.text) < static_cast<const std::u16string&>(b.text);
        }
    }

    // Valid indices run from 0 to the count minus one; with an empty list each index is reported.
    void Widget::CheckItem(int index) const
    {
        if (index < 0 || index >= int(entries.size())) RuntimeError("Index out of range.");
    }

    // The count before the insertion is the new item's index, which is returned.
    int Widget::AddItem(const WString& newtext, bool selected)
    {
        const int n = CountItems();
        WidgetItem item;
        item.text = newtext;
        entries.push_back(std::move(item));
        if (selected)
            SelectItem(n);
        else
            Redraw();
        return n;
    }

    void Widget::RemoveItem(int index)
    {
        CheckItem(index);
        entries.erase(entries.begin() + index);
        if (!filtertext.empty())
        {
            // Filter returns at once when given the text it already holds, so the stored text is
            // emptied first to force a rebuild. Without this the filtered copies would keep the
            // removed item.
            WString again;
            std::swap(again, filtertext);
            Widget::Filter(again);
        }
        // The selection follows its item when one before it goes.
        if (index < selecteditem) --selecteditem;
        // With item 3 selected, removing item 1 leaves 2. Removing the selected item keeps the
        // index, which now names its successor; if it was the last, the new last one is selected,
        // or -1 when the list is empty.
        if (selecteditem >= CountItems()) SelectItem(CountItems() - 1);
        Redraw();
    }

    void Widget::ClearItems()
    {
        if (entries.empty()) return;
        selecteditem = -1;
        entries.clear();
        filtereditems.clear();
        Redraw();
    }

    int Widget::CountItems() { return int(entries.size()); }

    // An index of -1 clears the selection. Asking for the item already reported as selected does
    // nothing.
    void Widget::SelectItem(int index)
    {
        if (index == GetSelectedItem()) return;
        if (dynamic_cast<ListBox*>(this) && (flags & LISTBOX_MULTISELECT))
        {
            // The pointer keeps the widget alive through the events, and the loop reads the list's
            // size again on each pass.
            auto self = As<Widget>();
            for (int i = 0; i < int(entries.size()); ++i)
                if (entries[i].state == WIDGETSTATE_SELECTED)
                {
                    entries[i].state = WIDGETSTATE_UNSELECTED;
                    EmitEvent(EVENT_WIDGETDESELECT, self, i);
                }
        }
        if (index < -1 || index >= CountItems()) RuntimeError("Index out of range.");
        selecteditem = index;
        Redraw();
    }

    // The stored index comes first; without one, the first item whose state is selected counts, so
    // of several marked items just the lowest is reported.
    int Widget::GetSelectedItem()
    {
        if (selecteditem != -1) return selecteditem;
        for (int i = 0; i < int(entries.size()); ++i)
            if (entries[i].state == WIDGETSTATE_SELECTED) return i;
        return -1;
    }

    WString Widget::GetItemText(int index)
    {
        CheckItem(index);
        return entries[index].text;
    }

    void Widget::SetItemText(int index, const WString& newtext)
    {
        CheckItem(index);
        entries[index].text = newtext;
        Paint();
    }

    // Differs from SetItemText in asking for Redraw instead of Paint.
    void Widget::ModifyItem(int index, const WString& newtext)
    {
        CheckItem(index);
        entries[index].text = newtext;
        Redraw();
    }

    void Widget::SetItemIcon(int index, std::shared_ptr<Icon> newicon, float scale)
    {
        CheckItem(index);
        entries[index].icon = std::move(newicon);
        entries[index].iconscale = scale;
        Paint();
    }

    void Widget::SetItemPixmap(int index, std::shared_ptr<Pixmap> newpixmap)
    {
        CheckItem(index);
        entries[index].pixmap = std::move(newpixmap);
        Paint();
    }

    void Widget::SetItemExtra(int index, std::shared_ptr<Object> extra)
    {
        CheckItem(index);
        entries[index].extra = std::move(extra);
    }

    std::shared_ptr<Object> Widget::GetItemExtra(int index)
    {
        CheckItem(index);
        return entries[index].extra;
    }

    WidgetState Widget::GetItemState(int index)
    {
        CheckItem(index);
        return WidgetState(entries[index].state);
    }

    // Selecting an item here leaves the states of the others alone, so several can be marked at
    // once. Clearing a state drops the stored index just when this item is the one reported as
    // selected.
    void Widget::SetItemState(int index, WidgetState newstate)
    {
        CheckItem(index);
        if (newstate == WIDGETSTATE_SELECTED)
            selecteditem = index;
        else if ((newstate == WIDGETSTATE_UNSELECTED || newstate == WIDGETSTATE_INDETERMINATE) &&
                 GetSelectedItem() == index)
            selecteditem = -1;
        entries[index].state = newstate;
        Paint();
    }

    void Widget::SetItemState(int index, bool selected)
    {
        SetItemState(index, selected ? WIDGETSTATE_SELECTED : WIDGETSTATE_UNSELECTED);
    }

    // The stored index would name another item after sorting, so it is dropped. States travel with
    // their items, and GetSelectedItem can still find a marked one. Items with equal text may
    // change places, as std::sort is not stable.
    void Widget::SortItems()
    {
        std::sort(entries.begin(), entries.end(), ItemTextLess);
        selecteditem = -1;
        Redraw();
    }

    // Matches the whole text, not a part of it, and returns the first match or -1.
    int Widget::FindItem(const WString& search, bool casesensitive)
    {
        const WString wanted = casesensitive ? search : search.Lower();
        for (int i = 0; i < int(entries.size()); ++i)
            if ((casesensitive ? entries[i].text : entries[i].text.Lower()) == wanted) return i;
        return -1;
    }

    // The matches are copies, so a later change to an entry does not show in them until the filter
    // is rebuilt. Icons, pixmaps and extras are shared with the originals through their pointers.
    void Widget::Filter(const WString& newfilter)
    {
        if (newfilter == filtertext) return;
        filtertext = newfilter;
        filtereditems.clear();
        for (const auto& item : entries)
            if (item.text.Find(newfilter, 0) >= 0) filtereditems.push_back(item);
        Redraw();
    }

    // The base has nothing to scroll.
    void Widget::ScrollToItem(int) {}
}
