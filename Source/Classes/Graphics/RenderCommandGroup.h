// Gathers the counterpart commands the calling thread queues while it lasts and queues them,
// in the order given, as one command when the outermost group ends. A load that sets twenty
// values then costs the rendering thread's queue one entry. Nothing inside may wait for the
// rendering thread to run what it queued.
#pragma once
#include "Engine/ThreadManager.h"

namespace Korvelund
{
    class RenderCommandGroup
    {
    public:
        RenderCommandGroup();
        ~RenderCommandGroup();
        RenderCommandGroup(const RenderCommandGroup&) = delete;
        RenderCommandGroup& operator=(const RenderCommandGroup&) = delete;

        // False when no group is open on this thread; else the command is kept for its end.
        static bool Gather(Core::Command& command);

    private:
        bool outermost;
    };
}
