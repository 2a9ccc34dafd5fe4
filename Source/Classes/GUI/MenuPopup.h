// The panel that fills a menu's pop-up window and lists the owner's items as rows (text,
// shortcut, check mark, icon or pixmap, sub-menu arrow, separators).
#pragma once
#include <memory>

#include "GUI/Widget.h"

namespace Korvelund
{
    class Menu;
    class Window;

    class MenuPanel : public Widget
    {
    public:
        ~MenuPanel() override;

        void Draw(int x, int y, int width, int height) override;
        void MouseMove(int x, int y) override;
        // The move that enters the list is a move over its rows.
        void MouseEnter(int x, int y) override;
        void MouseLeave(int x, int y) override;
        void MouseDown(int button, int x, int y) override;
        void MouseUp(int button, int x, int y) override;

        std::shared_ptr<Menu> GetOwner() const { return owner.lock(); }
        int GetHoverIndex() const { return hoverindex; }
        void SetHoverIndex(int index) { hoverindex = index; }

    private:
        friend class Menu;
        friend void ShowPopupMenu(std::shared_ptr<Window> window, std::shared_ptr<Widget> menu, int x, int y,
                                  std::shared_ptr<Object> extra);
        // The menu of row i; null when it is gone.
        std::shared_ptr<Menu> RowMenu(int i) const;

        std::weak_ptr<Menu> owner;
        int hoverindex = -1;
    };

    // Pixel metrics of the lists at an interface scale.
    struct MenuMetrics
    {
        int row, separator, padding, minwidth, indent, margin, gap, inset;
        explicit MenuMetrics(float s);
    };
}
