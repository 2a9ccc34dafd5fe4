/*
 * Runs a window's paint cycle with no display. Invalidate merges the requested rectangles into one
 * pending rectangle on the window; Update takes that rectangle, clears the flag and hands it to
 * Paint. Painter and window share this state, which is why the painter is a friend.
 */
#include "Drawing/OffscreenWindow.h"

#include <algorithm>

#include "Drawing/CanvasPainter.h"

namespace Korvelund
{
    // Grows the canvas like a window's and collects what Invalidate asks for.
    class OffscreenPainter : public Drawing::CanvasPainter
    {
    public:
        OffscreenPainter() { canvas.SetPresentable(false); }
        void Invalidate(Window& window, const iVec4& rect) override
        {
            auto* w = dynamic_cast<OffscreenWindow*>(&window);
            if (!w) return;
            if (!w->haspending)
                w->pending = rect;
            else
            {
                // The union is taken by corners, since z and w hold width and height: (0, 0, 10,
                // 10) with (20, 5, 10, 10) becomes (0, 0, 30, 15), the gap included.
                const int x1 = std::min(w->pending.x, rect.x), y1 = std::min(w->pending.y, rect.y);
                const int x2 = std::max(w->pending.x + w->pending.z, rect.x + rect.z);
                const int y2 = std::max(w->pending.y + w->pending.w, rect.y + rect.w);
                w->pending = iVec4(x1, y1, x2 - x1, y2 - y1);
            }
            w->haspending = true;
        }
    };

    OffscreenWindow::OffscreenWindow(int width, int height) : clientsize(std::max(width, 1), std::max(height, 1))
    {
        SetPainter(std::make_shared<OffscreenPainter>());
    }

    iVec2 OffscreenWindow::ClientSize() { return clientsize; }

    iVec2 OffscreenWindow::GetSize() { return clientsize; }

    void OffscreenWindow::SetClientSize(int width, int height)
    {
        clientsize = iVec2(std::clamp(width, 1, 32767), std::clamp(height, 1, 32767));
    }

    bool OffscreenWindow::Update()
    {
        if (!haspending) return false;
        // Cleared before Paint, so a rectangle invalidated during painting waits for the next
        // Update instead of being wiped.
        haspending = false;
        const iVec4 r = pending;
        pending = iVec4();
        Paint(r.x, r.y, r.z, r.w);
        return true;
    }

    iVec4 OffscreenWindow::GetPending() const { return haspending ? pending : iVec4(); }

    std::shared_ptr<OffscreenWindow> CreateOffscreenWindow(int width, int height)
    {
        return std::make_shared<OffscreenWindow>(width, height);
    }
}
