// What a window's paint cycle hands its dirty rectangle to: the software drawing attaches
// one to prepare its back buffer before the paint event and to show the rectangle after it.
#pragma once
#include "Math/iVec4.h"

namespace Korvelund
{
    class Window;
}

namespace Korvelund::Core
{
    class WindowPainter
    {
    public:
        virtual ~WindowPainter() = default;
        // Before the paint event: rect is (x, y, width, height) in client coordinates.
        virtual void BeginPaint(Window& window, const iVec4& rect) = 0;
        // After it: shows the rectangle on the native window.
        virtual void EndPaint(Window& window, const iVec4& rect) = 0;
        // A repaint of the rectangle was asked for a window without a native window.
        virtual void Invalidate(Window& window, const iVec4& rect) = 0;
    };
}
