// One captured frame, carried by value in a frame result: the pixels, the render buffer they
// came from, and two fields the capture step leaves empty. Main thread reads it after the
// frame step handed it over; the rendering thread makes it.
#pragma once
#include <memory>

#include "Core/Object.h"

namespace Korvelund
{
    class Pixmap;
    namespace Render
    {
        class RenderBuffer;
    }

    class FrameCapture : public Object
    {
    public:
        FrameCapture() = default;
        FrameCapture(std::shared_ptr<Pixmap> pixmap, std::shared_ptr<Render::RenderBuffer> source);
        FrameCapture(const FrameCapture&) = default;
        FrameCapture& operator=(const FrameCapture&) = default;

        std::shared_ptr<Pixmap> pixmap;
        std::shared_ptr<Render::RenderBuffer> source;
        int index = 0;
        std::shared_ptr<Object> extra;
    };
}
