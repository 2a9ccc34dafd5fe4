// One vertex of the shared vertex buffer: 48 bytes, little-endian, read by attributes 0-5
// (3 floats at 0, 4 floats at 12, 2 unsigned ints at 28, three groups of 4 unsigned bytes at
// 36, 40 and 44). The mesh packs its vertices into it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Korvelund::Render
{
    struct GPUVertex
    {
        float position[3] = {};
        float texcoords[4] = {};
        std::uint32_t tangentframe[2] = {}; // four halves x, y, z, w
        std::uint8_t bones[4] = {};         // bone indices, or the colour
        std::uint8_t weights[4] = {};       // bone weights; byte 3 the displacement half's low byte
        std::uint8_t extra[4] = {};         // byte 0 the displacement half's high byte
    };
    static_assert(sizeof(GPUVertex) == 48);
    static_assert(offsetof(GPUVertex, tangentframe) == 28 && offsetof(GPUVertex, bones) == 36);
}
