/*
 * Makes pivots with collision off and gives each a render node of its own on adding it to the
 * world.
 */
#include "Entities/Pivot.h"

#include "Entities/EntitySlab.h"
#include "Physics/CollisionTypes.h"
#include "Render/RenderNode.h"

namespace Korvelund
{
    Pivot::Pivot() { collisiontype = COLLISION_NONE; }

    std::shared_ptr<Pivot> CreatePivot(const std::shared_ptr<World>& world)
    {
        auto p = MakeEntity<Pivot>();
        p->AddToWorld(world, std::make_shared<Render::RenderNode>());
        return p;
    }
}
