// Static text: one text block aligned inside the label, optionally cut to fit with "..." and
// optionally framed. The tooltip window shows its tip through one.
#pragma once
#include <memory>

#include "GUI/Widget.h"

namespace Korvelund
{
    // The alignment values are the text block's alignment bits; the whole style is handed to
    // the text block as its flags.
    enum LabelStyle : int
    {
        LABEL_LEFT = 0,
        LABEL_DEFAULT = 0,
        LABEL_CENTER = 1,
        LABEL_RIGHT = 2,
        LABEL_TOP = 0,
        LABEL_MIDDLE = 4,
        LABEL_BOTTOM = 64,
        LABEL_BORDER = 128,
        LABEL_TRUNCATE = 256,
    };

    class Label : public Widget
    {
    public:
        Label();
        ~Label() override;

        void Draw(int x, int y, int width, int height) override;
    };

    // Empty when the parent is empty.
    std::shared_ptr<Label> CreateLabel(const WString& text, int x, int y, int width, int height,
                                       std::shared_ptr<Widget> parent, int style = LABEL_DEFAULT);
}
