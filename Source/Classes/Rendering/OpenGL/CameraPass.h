// The camera draw pass: one camera (or one shadow-map face) of a visibility list drawn from its
// finalised pipeline batches, on the rendering thread.
#pragma once
#include <cstdint>
#include <memory>

#include "Math/iVec2.h"

namespace Korvelund::Culling
{
    class CameraVisibilityList;
    class VisibilityList;
}

namespace Korvelund::Render
{
    class RenderBuffer;
    class RenderCamera;
    class RenderContext;
    class RenderingThreadManager;

    // What one frame draws into: a window context, or (headless) a plain render buffer standing in
    // for the window's framebuffer 0.
    struct FrameTarget
    {
        RenderBuffer* buffer = nullptr;      // the context, or the headless buffer
        RenderContext* context = nullptr;    // null when headless
        std::uint32_t framebuffer = 0;       // GL name standing for "framebuffer 0" (0 for a context)
        iVec2 size;                          // window (or headless buffer) size
        std::uint32_t renderFlags = 0;       // the camera pass in progress
    };

    // Whether a driver of version glversion (major × 100 + minor × 10) is at least major.minor,
    // compared as a pair.
    inline bool GLVersionAtLeast(int glversion, int major, int minor)
    {
        const int have[2] = {glversion / 100, (glversion / 10) % 10};
        return have[0] != major ? have[0] > major : have[1] >= minor;
    }

    // Fills the frame's directional block of a (non-light) camera once, and binds it and the
    // light texel views when `bind` says so: its directional lights where its programs light it
    // (`lit`), none where they do not. A camera with more than the block holds, or storage too
    // large for the views, turns every program to reading the lights from storage instead, for
    // good, and binds nothing.
    void UseCameraLights(Culling::VisibilityList& list, Culling::CameraVisibilityList& cameralist, bool lit,
                             RenderingThreadManager& manager, bool bind);
    // Whether a camera's programs add the lights of its list (render flag 0x80 clear).
    bool CameraLit(const RenderCamera& camera, const Culling::CameraVisibilityList& cameralist);

    // Draws one camera or shadow face; the buffer the scene went into (null when its world is gone).
    std::shared_ptr<RenderBuffer> DrawCamera(FrameTarget& frame, Culling::VisibilityList& list,
                                             Culling::CameraVisibilityList& cameralist,
                                             const std::shared_ptr<RenderCamera>& camera,
                                             RenderingThreadManager& manager, int face);
}
