// One frame of a window (or of the headless buffer standing for one) from a visibility list:
// the world's frame hooks, the cameras that draw into render targets, then those that draw
// into the window, each with its rectangles over it, and one capture per target drawn.
// Rendering thread, with the target's context current.
#pragma once

namespace Korvelund::Culling
{
    class VisibilityList;
}

namespace Korvelund::Render
{
    class RenderingThreadManager;
    struct FrameTarget;

    // False when the list's world is gone.
    bool DrawFrame(FrameTarget& frame, Culling::VisibilityList& list, RenderingThreadManager& manager);
}
