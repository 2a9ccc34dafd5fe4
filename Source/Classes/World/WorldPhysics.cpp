/*
 * Queues creation of the physics world on the physics thread and sets a flag that makes later
 * calls return.
 */
#include "Physics/PhysicsThreadManager.h"
#include "Physics/PhysicsWorld.h"
#include "World/World.h"

namespace Korvelund
{
    void World::InitializePhysics()
    {
        if (physicsinitialized || !physicsworld) return;
        physicsinitialized = true;
        auto pworld = physicsworld;
        physicsthread->AddCommand([pworld] { pworld->Create(); });
    }
}
