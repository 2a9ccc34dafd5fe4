// What a camera keeps of the 3D interfaces drawn through it, as the GUI sees it: the camera kind
// (a higher layer) implements it beside Entity. The world sizes the interfaces and rebuilds
// their pending widgets once a frame.
#pragma once
#include <memory>
#include <set>
#include <vector>

#include "Math/iVec2.h"

namespace Korvelund
{
    class Camera;
    class Interface;

    class InterfaceCamera
    {
    public:
        virtual ~InterfaceCamera() = default;
        // The size of the texture buffer the camera renders to; false when it renders to the
        // frame's framebuffer.
        virtual bool GetRenderTargetSize(iVec2& size) const = 0;
        // The camera the interface's tiles are registered with (CreateTile).
        virtual std::shared_ptr<Camera> GetTileCamera() = 0;

        // The 3D interfaces drawn by the camera, in creation order.
        std::vector<std::weak_ptr<Interface>> interfaces;
        // The interfaces with widgets to rebuild.
        std::set<std::weak_ptr<Interface>, std::owner_less<std::weak_ptr<Interface>>> pendinginterfaces;
    };
}
