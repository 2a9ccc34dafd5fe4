// The entity without geometry: a transform node for children, scripts and components.
#pragma once
#include <memory>

#include "Entities/Entity.h"

namespace Korvelund
{
    class Pivot : public Entity
    {
    public:
        // Collides with nothing by default.
        Pivot();
    };

    // A pivot in the world (none for null) with a plain render node.
    std::shared_ptr<Pivot> CreatePivot(const std::shared_ptr<World>& world);
}
