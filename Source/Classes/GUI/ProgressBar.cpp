/*
 * Paints a fraction as three fixed blocks (trough, frame and fill) plus a caption block when there
 * is text. SetProgress stores the value and asks for a repaint only if FillWidth now differs from
 * the width held in the fill block, so Draw has to size that block through the same function.
 * CreateProgressBar hands out a bar only after Initialize succeeds, then invalidates both the bar
 * and its area in the interface.
 */
#include "GUI/ProgressBar.h"

#include <algorithm>
#include <cmath>

#include "GUI/Interface.h"
#include "Math/MathFunctions.h"
#include "Window/Window.h"

namespace Korvelund
{
    namespace
    {
        enum ProgressBlock
        {
            BLOCK_TROUGH = 0,
            BLOCK_FRAME = 1,
            BLOCK_FILL = 2,
        };
    }

    ProgressBar::ProgressBar() = default;
    ProgressBar::~ProgressBar() = default;

    // Two pixels come off for the one-pixel inset on each side: width 102 at 0.25 gives Round(100
    // * 0.25) = 25.
    int ProgressBar::FillWidth(int width, double p)
    {
        const float fraction = float(std::clamp(p, 0.0, 1.0));
        return Round(float(width - 2) * fraction);
    }

    void ProgressBar::SetProgress(double p)
    {
        // NaN is refused here because clamp would let it through to the fill width.
        if (std::isnan(p) || p == progress) return;
        progress = p;
        if (blocks.size() < 3 || blocks[BLOCK_FILL].size.x != FillWidth(extent.x, p)) Redraw();
    }

    void ProgressBar::Draw(int, int, int, int)
    {
        const int W = extent.x;
        const int H = extent.y;
        // Cutting back to three drops the caption block appended by the previous Draw; otherwise
        // captions would pile up.
        blocks.resize(3);
        WidgetBlock& trough = blocks[BLOCK_TROUGH];
        trough = WidgetBlock();
        trough.position = iVec2(0, 0);
        trough.size = iVec2(W, H);
        trough.color = colors[WIDGETCOLOR_SUNKEN];
        trough.hidden = false;
        WidgetBlock& frame = blocks[BLOCK_FRAME];
        frame = WidgetBlock();
        frame.size = iVec2(W, H);
        frame.wireframe = true;
        frame.color = colors[WIDGETCOLOR_BORDER];
        frame.hidden = false;
        WidgetBlock& fill = blocks[BLOCK_FILL];
        fill = WidgetBlock();
        fill.color = colors[WIDGETCOLOR_SELECTION];
        fill.position = iVec2(1, 1);
        fill.size = iVec2(FillWidth(W, progress), H - 2);
        fill.gradient = 0.7f;
        fill.hidden = false;
        if (!caption.empty())
            AddBlock(caption, iVec2(0, 0), iVec2(W, H), GetColor(WIDGETCOLOR_FOREGROUND), TEXT_CENTER | TEXT_MIDDLE);
    }

    std::shared_ptr<ProgressBar> CreateProgressBar(int x, int y, int width, int height, std::shared_ptr<Widget> parent,
                                                   int style)
    {
        if (!parent) return nullptr;
        auto bar = std::make_shared<ProgressBar>();
        if (!bar->Initialize(WString(), x, y, width, height, parent, style)) return nullptr;
        bar->Invalidate(false);
        if (auto ui = bar->GetInterface())
        {
            const iVec2 g = bar->GetPosition(true);
            ui->Invalidate(g.x, g.y, bar->size.x, bar->size.y);
        }
        return bar;
    }
}
