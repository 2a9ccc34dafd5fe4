// The physics thread's side of a world, node and player: each keeps what the main thread sends.
// Nothing simulates yet: bodies do not move, and results are empty.
#pragma once
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/Object.h"
#include "Math/Mat4.h"
#include "Math/Vec2.h"
#include "Math/Vec3.h"
#include "Math/iVec2.h"

namespace Korvelund::Physics
{
    // Runs on the physics thread only, through commands of the world's PhysicsThreadManager.
    class PhysicsWorld : public Object
    {
    public:
        Vec3 gravity{0.0f, -9.81f, 0.0f};
        // Response per pair of collision types, the smaller type first.
        std::map<iVec2, int> collisionresponses;
        int physicsenabled = 0;
        // Set by Create: the simulation's world would be made here.
        bool created = false;

        void Create() { created = true; }
        void SetGravity(const Vec3& g) { gravity = g; }
        void SetEnabled(int enabled) { physicsenabled = enabled; }
        bool recordstats = false;
        void RecordStats(bool record) { recordstats = record; }
        void SetCollisionResponse(int a, int b, int response);
        int GetCollisionResponse(int a, int b) const;
        void ClearCollisionResponses() { collisionresponses.clear(); }
    };

    class PhysicsShape;

    // A body: keeps every value it is sent, and the names of the operations in the order they ran.
    class PhysicsNode : public Object
    {
    public:
        // Written by the entity before the body is handed over.
        std::weak_ptr<Object> entity;
        float mass = 0.0f;
        std::int32_t collisiontype = 0;
        float staticfriction = 0.9f;
        float kineticfriction = 0.5f;
        float elasticity = 0.4f;
        float softness = 0.1f;
        bool sweptcollision = false;
        Vec3 scale{1.0f, 1.0f, 1.0f};
        bool gravitymode = true;
        Vec2 damping{0.1f, 0.1f};
        Mat4 matrix;
        bool collisionreporting = false;
        bool isstatic = false;
        std::shared_ptr<PhysicsWorld> world;
        // NaN: the world's gravity, no centre of mass set.
        Vec3 gravity{std::nanf(""), std::nanf(""), std::nanf("")};
        Vec3 masscenter{std::nanf(""), std::nanf(""), std::nanf("")};

        std::shared_ptr<PhysicsShape> shape;
        bool initialized = false;
        bool hidden = false;
        bool destroyed = false;
        // Gathered for the next step, world space.
        Vec3 force;
        Vec3 torque;
        Vec3 velocity;
        Vec3 omega;
        int commands = 0;
        std::vector<std::string> calls;

        virtual void Initialize()
        {
            initialized = true;
            Note("Initialize");
        }
        void Destroy()
        {
            destroyed = true;
            shape = nullptr;
            world = nullptr;
            Note("Destroy");
        }
        void SetShape(std::shared_ptr<PhysicsShape> s)
        {
            shape = std::move(s);
            initialized = true;
            Note("SetShape");
        }
        void SetMatrix(const Mat4& m)
        {
            matrix = m;
            Note("SetMatrix");
        }
        void SetMass(float m) { Store(mass, m, "SetMass"); }
        void SetMassCenter(float x, float y, float z)
        {
            masscenter = Vec3(x, y, z);
            Note("SetMassCenter");
        }
        void SetFriction(float kinetic, float stat)
        {
            kineticfriction = kinetic;
            staticfriction = stat;
            Note("SetFriction");
        }
        void SetElasticity(float e) { Store(elasticity, e, "SetElasticity"); }
        void SetSoftness(float s) { Store(softness, s, "SetSoftness"); }
        void SetDamping(float linear, float angular)
        {
            damping = Vec2(linear, angular);
            Note("SetDamping");
        }
        void SetGravity(float x, float y, float z)
        {
            gravity = Vec3(x, y, z);
            Note("SetGravity");
        }
        void SetGravityMode(int mode)
        {
            gravitymode = mode != 0;
            Note("SetGravityMode");
        }
        void SetSweptCollision(bool s) { Store(sweptcollision, s, "SetSweptCollision"); }
        void SetHidden(bool h) { Store(hidden, h, "SetHidden"); }
        void SetCollisionReporting(bool r) { Store(collisionreporting, r, "SetCollisionReporting"); }
        void Sync() { Note("Sync"); }
        void AddForce(float x, float y, float z)
        {
            force += Vec3(x, y, z);
            Note("AddForce");
        }
        void AddTorque(float x, float y, float z)
        {
            torque += Vec3(x, y, z);
            Note("AddTorque");
        }
        // Local values are turned into world space by the body's matrix unless global.
        void AddPointForce(float fx, float fy, float fz, float px, float py, float pz, bool global);
        void SetVelocity(float x, float y, float z)
        {
            velocity = Vec3(x, y, z);
            Note("SetVelocity");
        }
        void SetAngularVelocity(float x, float y, float z)
        {
            omega = Vec3(x, y, z);
            Note("SetAngularVelocity");
        }
        // With mass: velocities times 0.99, the gathered force and torque cleared.
        void ApplyDrag(float, float, float, float, float, float);

    protected:
        void Note(const char* call)
        {
            ++commands;
            calls.emplace_back(call);
        }
        template <class T> void Store(T& field, const T& value, const char* call)
        {
            field = value;
            Note(call);
        }
    };

    class PhysicsPlayer : public PhysicsNode
    {
    public:
        // What a player asks of its controller for the next step.
        struct ControllerInput
        {
            float angle = 0.0f;
            float strafe = 0.0f;
            float move = 0.0f;
            float jump = 0.0f;
            bool crouch = false;
            float maxaccel = 0.0f;
            float maxdecel = 0.0f;
            float spare = 0.0f;
            int sparemode = 1;
        };

        // Height, radius, step height and crouch height.
        std::array<float, 4> shape{1.8f, 0.4f, 0.51f, 1.2f};
        Mat4 currentmatrix;
        Mat4 previousmatrix;
        ControllerInput input;

        void SetShape(const std::array<float, 4>& s) { shape = s; }
        void SetInput(const ControllerInput& i)
        {
            input = i;
            Note("SetInput");
        }
    };
}
