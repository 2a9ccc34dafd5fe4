// The physics thread's side of a world, node and player: each keeps what the main thread sends.
#pragma once
#include <array>
#include <map>

#include "Core/Object.h"
#include "Math/Mat4.h"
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
    };

    class PhysicsNode : public Object
    {
    public:
        Mat4 matrix;
        bool hidden = false;
        bool destroyed = false;
        int commands = 0;

        void SetMatrix(const Mat4& m)
        {
            matrix = m;
            ++commands;
        }
        void SetHidden(bool h)
        {
            hidden = h;
            ++commands;
        }
        void Destroy()
        {
            destroyed = true;
            ++commands;
        }
    };

    class PhysicsPlayer : public PhysicsNode
    {
    public:
        // Height, radius, step height and crouch height.
        std::array<float, 4> shape{1.8f, 0.4f, 0.51f, 1.2f};

        void SetShape(const std::array<float, 4>& s) { shape = s; }
    };
}
