// Draws a list of 2D rectangles over what a target holds, with the 2D material's program.
// Rendering thread only; a camera calls it after drawing its view.
#pragma once
#include <memory>
#include <vector>

#include "Render/RenderRect.h"

namespace Korvelund::Render
{
    class RenderBuffer;

    // Into the render buffer in its size, or, without one, into framebuffer 0 of the current
    // context of width × height pixels. False when nothing could be drawn: no rectangles, no
    // 2D family loaded (the 2D material has the default material's family), the program does
    // not link, no backend, or an empty target.
    bool DrawRects(const std::vector<RenderRect>& rects, const std::shared_ptr<RenderBuffer>& target, int width = 0,
                   int height = 0);
}
