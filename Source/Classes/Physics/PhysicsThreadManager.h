// A world's own physics thread: runs the commands of its mirrors and posts one result per batch.
#pragma once
#include <memory>

#include "Engine/ThreadManager.h"

namespace Korvelund::Physics
{
    class PhysicsWorld;

    // What a physics step hands back; empty while the simulation does not step.
    class PhysicsThreadResult : public Object
    {
    };

    class PhysicsThreadManager : public Core::ThreadManager
    {
    public:
        // Results are signalled: the world's update waits for one per submitted batch.
        PhysicsThreadManager();

        // Physics thread: the world the commands run against (set by a queued command).
        std::shared_ptr<PhysicsWorld> world;

    protected:
        // The simulation does not step here, so every batch ends with an empty result.
        void EndCommands() override;
    };

    std::shared_ptr<PhysicsThreadManager> CreatePhysicsThreadManager();
}
