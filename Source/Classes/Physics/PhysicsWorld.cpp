#include "Physics/PhysicsWorld.h"

#include <algorithm>

namespace Korvelund::Physics
{
    void PhysicsWorld::SetCollisionResponse(int a, int b, int response)
    {
        collisionresponses[iVec2(std::min(a, b), std::max(a, b))] = response;
    }

    int PhysicsWorld::GetCollisionResponse(int a, int b) const
    {
        auto it = collisionresponses.find(iVec2(std::min(a, b), std::max(a, b)));
        return it == collisionresponses.end() ? 0 : it->second;
    }
}
