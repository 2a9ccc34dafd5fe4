// A fraction shown as a filled bar in a sunken, framed trough, with the text centred on top.
// The value is the widget's progress, stored as given and drawn clamped to 0..1.
#pragma once
#include <memory>

#include "GUI/Widget.h"

namespace Korvelund
{
    enum ProgressBarStyle : int
    {
        PROGRESSBAR_DEFAULT = 0,
    };

    class ProgressBar : public Widget
    {
    public:
        ProgressBar();
        ~ProgressBar() override;

        void Draw(int x, int y, int width, int height) override;
        // Stores the value; repaints only when the fill changes by a whole pixel.
        void SetProgress(double progress) override;

        // The fill width of a bar W pixels wide at a progress.
        static int FillWidth(int width, double progress);
    };

    // Empty when the parent is empty.
    std::shared_ptr<ProgressBar> CreateProgressBar(int x, int y, int width, int height, std::shared_ptr<Widget> parent,
                                                   int style = PROGRESSBAR_DEFAULT);
}
