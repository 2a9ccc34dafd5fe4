// A world's own physics thread: runs the commands of its mirrors and posts one result per batch.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/ThreadManager.h"
#include "Math/Mat4.h"
#include "Math/Vec3.h"
#include "Render/PhysicsStats.h"

namespace Korvelund::Physics
{
    class PhysicsWorld;

    // A body or joint state a step reports back.
    class PhysicsDescription : public Object
    {
    };

    class PhysicsBodyDescription : public PhysicsDescription
    {
    public:
        std::weak_ptr<Object> entity;
        bool crouched = false;
        // World matrix without scale.
        Mat4 matrix;
        Vec3 velocity;
        Vec3 omega;
        bool airborne = false;
    };

    struct PhysicsCollisionRecord
    {
        std::weak_ptr<Object> entity0;
        std::weak_ptr<Object> entity1;
        Vec3 position;
        Vec3 normal;
        float speed = 0.0f;
        int surface = 0;
    };

    // What a physics step hands back: its statistics, contacts and moved bodies, and the frame
    // number the step was handed. The simulation does not step here: a batch reports what its
    // commands put into the manager's pending lists.
    class PhysicsThreadResult : public Object
    {
    public:
        PhysicsStats stats;
        std::vector<PhysicsCollisionRecord> collisions;
        std::vector<std::shared_ptr<PhysicsDescription>> descriptions;
        std::uint64_t frame = 0;
    };

    class PhysicsThreadManager : public Core::ThreadManager
    {
    public:
        // Results are signalled: the world's update waits for one per submitted batch.
        PhysicsThreadManager();

        // Physics thread: the world the commands run against (set by a queued command).
        std::shared_ptr<PhysicsWorld> world;
        // Physics thread: the next step's settings (written by the world's update command) and
        // what the batch's result reports.
        std::uint64_t frame = 0;
        int frequency = 0;
        int substeps = 1;
        int threads = 0;
        int iterations = 0;
        std::vector<PhysicsCollisionRecord> pendingcollisions;
        std::vector<std::shared_ptr<PhysicsDescription>> pendingdescriptions;

    protected:
        // The simulation does not step here, so every batch ends with an empty result.
        void EndCommands() override;
    };

    std::shared_ptr<PhysicsThreadManager> CreatePhysicsThreadManager();
}
