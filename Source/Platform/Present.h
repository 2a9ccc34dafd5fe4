// Pixel memory for a window's back buffer and its way to the screen: 32-bit pixels (blue,
// green, red, alpha in memory), shared with the display server when it offers MIT-SHM and a
// matching visual, ordinary memory otherwise. Presenting copies a rectangle of the buffer to
// the same place on a native window.
#pragma once
#include <cstdint>
#include <memory>

#include "Platform/NativeWindow.h"

namespace Korvelund::Platform
{
    class PixelBuffer
    {
    public:
        virtual ~PixelBuffer() = default;
        std::uint8_t* data = nullptr;
        int width = 0;
        int height = 0;
        int stride = 0;
        // Copies the rectangle (clipped to the buffer) to the window; false when it cannot
        // (no display, no usable visual, the window is gone).
        virtual bool Present(NativeWindow window, int x, int y, int w, int h) = 0;
        // Waits until the server has read what Present sent, so the memory may change again.
        virtual void Finish() = 0;
        // Whether presenting goes through shared memory.
        virtual bool Shared() const = 0;
    };

    // A zeroed buffer of at least 1 by 1 pixels. With forwindow and a display, in memory the
    // server can read directly when it offers that; null only when memory runs out.
    std::unique_ptr<PixelBuffer> CreatePixelBuffer(int width, int height, bool forwindow);
    // Asks for a paint of the rectangle: the window receives a Damage event for it.
    void InvalidateNativeWindow(NativeWindow window, int x, int y, int width, int height);
}
