// The bone slots of the skeletons of the models a frame showed: the rendering thread hands it
// back in its frame result, and the world animates those skeletons next.
#pragma once
#include <cstdint>
#include <set>

#include "Core/Object.h"

namespace Korvelund::Render
{
    class SkeletonSlotSet : public Object
    {
    public:
        std::set<std::uint16_t> slots;
    };
}
