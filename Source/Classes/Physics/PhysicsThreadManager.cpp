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
        AddResult(std::make_shared<PhysicsThreadResult>());
    }

    std::shared_ptr<PhysicsThreadManager> CreatePhysicsThreadManager()
    {
        return std::make_shared<PhysicsThreadManager>();
    }
}
