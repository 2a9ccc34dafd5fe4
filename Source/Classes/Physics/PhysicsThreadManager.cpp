/*
 * Ends each batch of physics commands by packing the manager's step settings and pending lists
 * into one result, which is then queued for the world's update.
 */
#include "Physics/PhysicsThreadManager.h"

#include "Physics/PhysicsWorld.h"

namespace Korvelund::Physics
{
    PhysicsThreadManager::PhysicsThreadManager()
    {
        resultmode = 1;
    }

    void PhysicsThreadManager::EndCommands()
    {
        Core::ThreadManager::EndCommands();
        auto result = std::make_shared<PhysicsThreadResult>();
        result->frame = frame;
        result->stats.substeps = substeps;
        result->stats.iterations = iterations;
        result->stats.threads = threads;
        // Counted before the move below, which takes the contacts out of the list.
        result->stats.collisions = int(pendingcollisions.size());
        result->collisions = std::move(pendingcollisions);
        result->descriptions = std::move(pendingdescriptions);
        // A moved-from vector has no guaranteed content, so clearing makes the next batch start
        // empty.
        pendingcollisions.clear();
        pendingdescriptions.clear();
        AddResult(result);
    }

    std::shared_ptr<PhysicsThreadManager> CreatePhysicsThreadManager()
    {
        return std::make_shared<PhysicsThreadManager>();
    }
}
