// The drop-down list: a closed box showing the selected item with an arrow, and a pop-up list
// box below (or above) it. With a window the list lives in a hidden borderless window of its
// own that never takes the focus; a 3D interface gets a hidden panel instead. Style bit 1
// embeds a text field over the text (the editable form).
#pragma once
#include <memory>

#include "GUI/Widget.h"

namespace Korvelund
{
    class ListBox;
    class Panel;
    class TextField;
    class Window;

    class ComboBox : public Widget
    {
    public:
        ~ComboBox() override;

        virtual void ShowPopup();
        virtual void HidePopup();
        virtual void UpdatePopupColors();
        virtual void SetColors(float r, float g, float b, float a, int index);

        void NotifyHidden() override;
        void Rescale() override;
        void Draw(int x, int y, int width, int height) override;
        void ClosePopup() override;
        void GainFocus() override;
        void MouseEnter(int x, int y) override;
        void MouseLeave(int x, int y) override;
        void MouseUp(int button, int x, int y) override;
        void MouseDown(int button, int x, int y) override;
        void LoseFocus() override;
        bool KeyDown(int key) override;
        void MouseWheel(int delta, int x, int y) override;
        void UpdateColors(int slot) override;
        int AddItem(const WString& text, bool selected = false) override;
        void ClearItems() override;
        void RemoveItem(int index) override;
        void SelectItem(int index) override;
        void SetItemText(int index, const WString& text) override;
        void SetItemIcon(int index, std::shared_ptr<Icon> icon, float scale = 1.0f) override;
        void SetItemPixmap(int index, std::shared_ptr<Pixmap> pixmap) override;
        void Filter(const WString& text) override;
        void SetText(const WString& text) override;
        void SetIcon(std::shared_ptr<Icon> icon, PixmapAlignment alignment = PIXMAP_CENTER, float scale = 1.0f) override;
        void SetFontScale(float scale) override;
        void SetHidden(bool hide) override;

        bool GetOpen() const { return isopen; }
        const std::shared_ptr<ListBox>& GetList() const { return list; }
        const std::shared_ptr<Window>& GetPopupWindow() const { return popupwindow; }
        const std::shared_ptr<Interface>& GetPopupInterface() const { return popupinterface; }
        const std::shared_ptr<Panel>& GetPopupPanel() const { return popuppanel; }
        const std::shared_ptr<TextField>& GetTextField() const { return textfield; }

    private:
        friend std::shared_ptr<Widget> CreateComboBox(int x, int y, int width, int height, std::shared_ptr<Widget> parent,
                                                      int style);
        static bool TextFieldEvent(const Event& event, std::shared_ptr<Object> extra);
        // Whether the item size limits allow index i.
        bool Allowed(int i) const;
        // Selects i and reports it.
        void Choose(int i);
        // Emits EVENT_WIDGETCLOSE and closes when open.
        void CloseWithEvent();
        // Takes the pop-up down: the list, its panel and its window.
        void DropPopup();

        bool isopen = false;
        int itemheight = 22;
        int textindent = 4;
        std::shared_ptr<Window> popupwindow;
        std::shared_ptr<Interface> popupinterface;
        std::shared_ptr<ListBox> list;
        std::shared_ptr<Panel> popuppanel;
        std::shared_ptr<TextField> textfield;
    };

    // The box; null when it cannot be attached.
    std::shared_ptr<Widget> CreateComboBox(int x, int y, int width, int height, std::shared_ptr<Widget> parent,
                                           int style);
}
