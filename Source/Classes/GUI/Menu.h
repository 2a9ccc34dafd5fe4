// Pull-down menus. One class plays every role, told apart by its place in the tree: a bar
// (its parent is another kind of widget) draws its items' titles in a row; an item (its
// parent is a menu) is drawn by its parent; an item with items is a sub-menu whose list
// opens in a pop-up window; an item with empty text is a separator; a menu with no parent
// is the root of a context pop-up.
#pragma once
#include <map>
#include <memory>

#include "GUI/Widget.h"

namespace Korvelund
{
    class Interface;
    class MenuPanel;
    class Window;

    class Menu : public Widget
    {
    public:
        ~Menu() override;

        // Builds the missing pop-up window, interface and panel of every item with items.
        virtual void CreatePopups();
        // Copies the scheme into the pop-up panel and re-applies the scheme to the menu.
        virtual void UpdatePopupColors();
        // Hides the open item's list and closes every list below this menu.
        virtual void ClosePopups();
        // Sizes, places and shows the item's list with its top-left corner at a desktop point.
        virtual void OpenPopup(std::shared_ptr<Menu> item, int x, int y);
        // The shortcut as text ("Alt+Ctrl+S"); empty without a shortcut.
        virtual WString GetShortcutText();
        // The topmost menu ancestor (this menu when the parent is no menu).
        virtual std::shared_ptr<Menu> GetRootMenu();

        void Rescale() override;
        void UpdateColors(int slot) override;
        void Draw(int x, int y, int width, int height) override;
        void ClosePopup() override;
        void MouseMove(int x, int y) override;
        void MouseEnter(int x, int y) override;
        void MouseLeave(int x, int y) override;
        void MouseDown(int button, int x, int y) override;
        void MouseUp(int button, int x, int y) override;
        void LoseFocus() override;
        void DoubleClick(int button, int x, int y) override;
        void TripleClick(int button, int x, int y) override;
        void GainFocus() override;
        void SetHidden(bool hidden) override;
        void Collapse() override;
        bool Collapsed() override;

        // Read-only views for tests and the pop-up panel.
        std::shared_ptr<Menu> GetHoverItem() const { return hoveritem.lock(); }
        std::shared_ptr<Menu> GetOpenItem() const { return openitem.lock(); }
        bool GetOpen() const { return isopen; }
        const std::shared_ptr<Window>& GetPopupWindow() const { return popupwindow; }
        const std::shared_ptr<Interface>& GetPopupInterface() const { return popupinterface; }
        const std::shared_ptr<MenuPanel>& GetPopupPanel() const { return popuppanel; }
        int GetShortcutKey() const { return shortcutkey; }
        int GetShortcutModifiers() const { return shortcutmodifiers; }
        // The Menu kids, in kid order.
        std::vector<std::shared_ptr<Menu>> Items() const;
        // The size an item's list opens with (OpenPopup's measure).
        iVec2 PopupSize(const std::shared_ptr<Menu>& item);

    private:
        friend class MenuPanel;
        friend std::shared_ptr<Menu> CreateMenu(const WString& text, std::shared_ptr<Widget> parent, int shortcutkey,
                                                int shortcutmodifiers);
        friend std::shared_ptr<Menu> CreateMenu(const WString& text, std::shared_ptr<Interface> ui);
        friend void ShowPopupMenu(std::shared_ptr<Window> window, std::shared_ptr<Widget> menu, int x, int y,
                                  std::shared_ptr<Object> extra);

        bool IsBar();
        float Scale();
        // A title's text width (the menu's font, scale 1, its bold flag).
        int TitleWidth(const std::shared_ptr<Menu>& item);
        // Builds the pop-up members of a list owner whose interface the menu supplies.
        void BuildList(Menu& supplier, bool addrows);
        void DropPopups();
        // Hides a context root's own window and clears the record when it is the current one.
        void HideContextWindow();

        std::weak_ptr<Menu> hoveritem;
        std::shared_ptr<Window> popupwindow;
        bool isopen = false;
        std::weak_ptr<Menu> openitem;
        std::shared_ptr<Interface> popupinterface;
        std::shared_ptr<MenuPanel> popuppanel;
        int shortcutkey = 0;
        int shortcutmodifiers = 0;
    };

    // A bar (the parent is another kind) or an item (the parent is a menu); null for a null
    // parent or one whose interface has no window. A shortcut key registers a hot key whose
    // action event has the new menu as source.
    std::shared_ptr<Menu> CreateMenu(const WString& text, std::shared_ptr<Widget> parent, int shortcutkey = 0,
                                     int shortcutmodifiers = 0);
    // The root of a context pop-up: no parent, no size, in no widget list; null when the
    // interface has no window.
    std::shared_ptr<Menu> CreateMenu(const WString& text, std::shared_ptr<Interface> ui);
    // Shows a context root's visible items at a point of the window's client area; a chosen
    // item's action event carries extra. A menu with a parent raises "Menu must have NULL parent.".
    void ShowPopupMenu(std::shared_ptr<Window> window, std::shared_ptr<Widget> menu, int x, int y,
                       std::shared_ptr<Object> extra = nullptr);
    // The context root that is shown; null when none is.
    std::shared_ptr<Menu> GetCurrentPopupMenu();
    // The name of a key code in shortcut texts; empty for a code that has none.
    WString GetKeyName(int key);
}
