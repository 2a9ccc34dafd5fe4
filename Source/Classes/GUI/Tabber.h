// A row of tabs along the top edge above a client area: each tab is one item, the selected
// item is the current tab. Framed look (TABBER_DEFAULT) or, with style bit 1, a flat one.
#pragma once
#include <vector>

#include "GUI/Widget.h"
#include "Math/iVec4.h"

namespace Korvelund
{
    enum TabberStyle
    {
        TABBER_DEFAULT = 0,
    };

    class Tabber : public Widget
    {
    public:
        // Added to each caption's width to make the tab's width (unscaled pixels).
        static constexpr int tabpadding = 28;

        Tabber();
        ~Tabber() override;

        void Rescale() override;
        void Draw(int x, int y, int width, int height) override;
        void MouseMove(int x, int y) override;
        void MouseDown(int button, int x, int y) override;
        bool KeyDown(int key) override;
        int AddItem(const WString& text, bool selected = false) override;

        // One hit rectangle per tab, rebuilt by every Draw.
        const std::vector<iVec4>& GetTabRects() const { return tabrects; }

    private:
        bool Flat() const { return (flags & 1) != 0; }

        std::vector<iVec4> tabrects;
        int tabheight = 32;
    };

    std::shared_ptr<Tabber> CreateTabber(int x, int y, int width, int height, std::shared_ptr<Widget> parent,
                                         int style = TABBER_DEFAULT);
}
