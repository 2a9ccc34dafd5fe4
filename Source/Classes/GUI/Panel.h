// The plain container: a filled rectangle with an optional pixmap, border frame, group
// frame with caption, or centred text. The root of every interface is one.
#pragma once
#include <memory>

#include "GUI/Widget.h"

namespace Korvelund
{
    enum PanelStyle : int
    {
        PANEL_DEFAULT = 0,
        PANEL_BORDER = 1,
        PANEL_GROUP = 2,
        PANEL_SUNKEN = 4,
    };

    class Panel;
    std::shared_ptr<Panel> CreatePanel(int x, int y, int width, int height, std::shared_ptr<Widget> parent,
                                       int style);

    class Panel : public Widget
    {
    public:
        Panel();
        ~Panel() override;

        void Rescale() override;
        void Draw(int x, int y, int width, int height) override;

    private:
        friend std::shared_ptr<Panel> CreatePanel(int x, int y, int width, int height, std::shared_ptr<Widget> parent,
                                                  int style);
    };

    // Empty when the parent is empty.
    std::shared_ptr<Panel> CreatePanel(int x, int y, int width, int height, std::shared_ptr<Widget> parent,
                                       int style = PANEL_DEFAULT);
}
