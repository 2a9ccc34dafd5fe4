// Floats to 16-bit halves four at a time, rounded as Imath::half rounds them (to nearest, ties
// to even): with the processor's F16C conversion where it has one and no value is NaN, else
// value by value through Imath. The values go in registers, not through memory.
#pragma once
#include <cstdint>

namespace Korvelund::Render
{
    // The halves of a, b, c, d from the lowest 16 bits up.
    std::uint64_t ToHalves(float a, float b, float c, float d);
}
