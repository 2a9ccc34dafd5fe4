// The render nodes that follow or show tracked VR devices (roles 0, 1, 2): nodes attached to
// a device, each device's visible model and its component nodes. Rendering thread.
#pragma once
#include <array>
#include <list>
#include <memory>
#include <vector>

namespace Korvelund::Render
{
    class RenderNode;

    struct TrackedNodes
    {
        static constexpr int Devices = 3;
        std::array<std::list<std::weak_ptr<RenderNode>>, Devices> followers;
        std::array<std::weak_ptr<RenderNode>, Devices> models;
        std::array<std::vector<std::weak_ptr<RenderNode>>, Devices> components;
    };
}
