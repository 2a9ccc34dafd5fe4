/*
 * Builds a capture by moving both shared pointers in; index stays 0, extra null.
 */
#include "Render/FrameCapture.h"

#include "Graphics/Pixmap.h"
#include "Render/RenderBuffer.h"

namespace Korvelund
{
    FrameCapture::FrameCapture(std::shared_ptr<Pixmap> p, std::shared_ptr<Render::RenderBuffer> s)
        : pixmap(std::move(p)), source(std::move(s))
    {
    }
}
