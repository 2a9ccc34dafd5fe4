// Statistics of a physics step, filled by the physics thread and taken over by the world.
// Times in milliseconds.
#pragma once
#include "Core/Object.h"
#include "Scripting/Binding/Value.h"

namespace Korvelund
{
    class PhysicsStats : public Object
    {
    public:
        // Every member to 0.
        void Reset();
        // Lua "debug": a table of the counters (no particles).
        Lua::Table debug(Lua::ThisState ts) const override;

        int physicstime = 0;
        int substeps = 0;
        int iterations = 0;
        int collisions = 0;
        int activebodies = 0;
        int activejoints = 0;
        int particletime = 0;
        int particles = 0;
        int threads = 0;
    };
}
