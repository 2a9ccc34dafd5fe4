// What a camera keeps of the 3D interfaces drawn through it; the world sizes them and rebuilds
// their pending widgets once a frame. The camera kind implements it beside Entity.
#pragma once
#include <memory>
#include <set>
#include <vector>

#include "Math/iVec2.h"

namespace Korvelund
{
    class Interface;

    class InterfaceCamera
    {
    public:
        virtual ~InterfaceCamera() = default;
        // The size of the texture buffer the camera renders to; false when it renders to the
        // frame's framebuffer.
        virtual bool GetRenderTargetSize(iVec2& size) const = 0;

        std::vector<std::weak_ptr<Interface>> interfaces;
        // The interfaces with widgets to rebuild.
        std::set<std::weak_ptr<Interface>, std::owner_less<std::weak_ptr<Interface>>> pendinginterfaces;
    };
}
