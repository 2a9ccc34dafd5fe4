// The rendering thread's side of a skeleton: its slot in the shared bone buffer, which the
// render nodes of skinned models write into their instance data so that the shaders find
// the skeleton's bones. −1 until the id arrives.
#pragma once
#include "Core/Object.h"

namespace Korvelund::Render
{
    class RenderSkeleton : public Object
    {
    public:
        // Rendering-thread command, queued once when the skeleton takes its id.
        virtual void SetId(int value) { id = value; }
        int GetId() const { return id; }

    private:
        int id = -1;
    };
}
