// A window with no native window: its paint cycle draws into its canvas and shows nothing,
// so drawing and whatever paints through a window run with no display.
#pragma once
#include <memory>

#include "Math/iVec2.h"
#include "Math/iVec4.h"
#include "Window/Window.h"

namespace Korvelund
{
    class OffscreenWindow : public Window
    {
    public:
        OffscreenWindow(int width, int height);

        iVec2 ClientSize() override;
        iVec2 GetSize() override;
        // A new client size (at least 1 by 1); the next paint grows the canvas when needed.
        void SetClientSize(int width, int height);
        // Paints the union of what Invalidate asked since the last update; false when nothing was asked.
        bool Update();
        // The rectangle waiting for Update (x, y, width, height); empty when none.
        iVec4 GetPending() const;

    private:
        friend class OffscreenPainter;
        iVec2 clientsize;
        iVec4 pending;
        bool haspending = false;
    };

    std::shared_ptr<OffscreenWindow> CreateOffscreenWindow(int width, int height);
}
