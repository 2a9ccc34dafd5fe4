// Rows of equal height, one per item, with a highlight for the selected row (or rows), a
// vertical scrollbar shown when the rows do not fit, mouse and arrow-key selection. A combo
// box uses one as its pop-up list (it is then the list's owner).
#pragma once
#include <memory>

#include "GUI/Widget.h"

namespace Korvelund
{
    class Slider;

    enum ListBoxStyle
    {
        LISTBOX_DEFAULT = 0,
        LISTBOX_MULTISELECT = 1,
    };

    class ListBox : public Widget
    {
    public:
        virtual void UpdateScrollbar();
        virtual int GetItemHeight();

        void Rescale() override;
        void Draw(int x, int y, int width, int height) override;
        void MouseMove(int x, int y) override;
        void MouseEnter(int x, int y) override;
        void MouseLeave(int x, int y) override;
        void MouseUp(int button, int x, int y) override;
        void MouseDown(int button, int x, int y) override;
        void DoubleClick(int button, int x, int y) override;
        void GainFocus() override;
        void LoseFocus() override;
        bool KeyDown(int key) override;
        void KeyUp(int key) override;
        void MouseWheel(int delta, int x, int y) override;
        bool DefaultAction() override;
        void ScrollToItem(int index) override;
        void SetItemState(int index, WidgetState state) override;
        void SetItemState(int index, bool selected) override;
        int AddItem(const WString& text, bool selected = false) override;
        void ClearItems() override;
        void RemoveItem(int index) override;
        void SelectItem(int index) override;
        void ModifyItem(int index, const WString& text) override;
        void SetItemIcon(int index, std::shared_ptr<Icon> icon, float scale = 1.0f) override;
        void SetItemPixmap(int index, std::shared_ptr<Pixmap> pixmap) override;
        void Filter(const WString& text) override;
        void SetShape(int x, int y, int width, int height) override;
        using Widget::SetShape;
        void UpdateLayout() override;

        // The combo box that uses this list as its pop-up; empty for a free list.
        void SetOwner(std::shared_ptr<Widget> widget) { owner = widget; }
        std::shared_ptr<Widget> GetOwner() const { return owner.lock(); }
        const std::shared_ptr<Slider>& GetScrollbar() const { return scrollbar; }
        int GetScroll() const { return scroll; }
        int GetAnchor() const { return anchor; }

    private:
        friend std::shared_ptr<Widget> CreateListBox(int x, int y, int width, int height, std::shared_ptr<Widget> parent,
                                                     int style);
        static bool ScrollbarAction(const Event& event, std::shared_ptr<Object> extra);
        // The rows shown: the filtered items while a filter text is set, else all.
        const std::vector<WidgetItem>& Rows() const { return filtertext.empty() ? entries : filtereditems; }
        // The index among all items of the n-th item that passes the filter; -1 when none.
        int FilteredIndex(int n) const;
        // Rebuilds the item index of every filtered row.
        void IndexRows();
        int ScrollbarWidth();
        float Scale();

        std::weak_ptr<Widget> owner;
        std::shared_ptr<Slider> scrollbar;
        int scrollbarsize = DefaultScrollbarSize;
        int scroll = 0;
        bool controlheld = false;
        bool shiftheld = false;
        int anchor = -1;
        // The item index of each filtered row.
        std::vector<int> rowindex;
    };

    std::shared_ptr<Widget> CreateListBox(int x, int y, int width, int height, std::shared_ptr<Widget> parent,
                                          int style = LISTBOX_DEFAULT);

    // The entries of the engine's list of list boxes; every new list box drops the expired ones.
    std::size_t CountListBoxes();
}
