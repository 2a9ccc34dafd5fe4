// The painter that window drawing attaches to a window: it holds the window's canvas, grows
// it to the client size before a paint and shows the dirty rectangle after it.
#pragma once
#include "Drawing/Canvas.h"
#include "Window/WindowPainter.h"

namespace Korvelund::Drawing
{
    class CanvasPainter : public Core::WindowPainter
    {
    public:
        CanvasPainter() { canvas.SetPresentable(true); }
        void BeginPaint(Window& window, const iVec4& rect) override;
        void EndPaint(Window& window, const iVec4& rect) override;
        // Native windows are invalidated through the display server: nothing here.
        void Invalidate(Window& window, const iVec4& rect) override {}

        Canvas canvas;
        bool doublebuffered = false;
    };
}
