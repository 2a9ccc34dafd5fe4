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

        using Entity::Copy;
        using Entity::Instantiate;
        // A new pivot; the two differ only in how the children are made.
        std::shared_ptr<Entity> Copy(const std::shared_ptr<World>& world, bool recursive = true, bool callstart = true) override;
        std::shared_ptr<Entity> Instantiate(const std::shared_ptr<World>& world, bool recursive = true,
                                            bool callstart = true) override;
    };

    // A pivot in the world (none for null) with a plain render node.
    std::shared_ptr<Pivot> CreatePivot(const std::shared_ptr<World>& world);
}
