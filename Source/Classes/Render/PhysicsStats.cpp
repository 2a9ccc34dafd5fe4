/*
 * Resets the step counters and copies them into a Lua table for scripts to inspect.
 */
#include "Render/PhysicsStats.h"

#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    // Assigning a fresh object brings back the header's initialisers, so a member added there is
    // reset too.
    void PhysicsStats::Reset() { *this = PhysicsStats(); }

    Lua::Table PhysicsStats::debug(Lua::ThisState ts) const
    {
        Lua::Table table(ts);
        table.Set("collisions", collisions);
        table.Set("activebodies", activebodies);
        table.Set("substeps", substeps);
        table.Set("iterations", iterations);
        table.Set("physicstime", physicstime);
        table.Set("activejoints", activejoints);
        table.Set("particletime", particletime);
        table.Set("threads", threads);
        return table;
    }
}
