// Where a light's shadow map lives without bindless textures: a run of layers in one of the
// depth texture-array pools (one pool per map size; a point light takes six consecutive layers,
// face i in layer first + i), or one cube of a probe cube-array pool. Light records hold
// (pool, first layer) as two ints where a bindless handle would be; pool -1 means none.
#pragma once
#include <cstdint>

namespace Korvelund::Render
{
    struct ShadowLayers
    {
        std::int32_t pool = -1;
        std::int32_t first = -1;
        std::int32_t count = 0;
        // The map side of the pool's layers.
        std::int32_t size = 0;
        // A probe pool (cube array; first counts cubes) rather than a depth pool.
        bool cube = false;
        bool Valid() const { return pool >= 0 && first >= 0 && count > 0; }
    };
}
