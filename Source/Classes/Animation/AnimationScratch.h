// Per-worker scratch memory of the animation passes, selected by the worker's index, so that
// workers share no mutable memory.
#pragma once
#include <cstdint>

#include "Math/Mat4.h"
#include "Math/Quat.h"

namespace Korvelund::Animation
{
    struct alignas(64) AnimationScratch
    {
        // The rotations of the two keys being interpolated.
        Quat a, b;
        // Packing.
        Mat4 matrix;
        Quat rotation;
        // The world time of the worker's current pass (ms).
        std::uint64_t passtime = 0;
        // The last key position worked out, for the bones that follow with the same time,
        // key count, length and mode (the bones of one animation share them).
        double sampletime = 0.0;
        float samplelength = 0.0f;
        int samplekeys = -1;
        int samplemode = 0;
        int samplelo = 0, samplehi = 0;
        float samplef = 1.0f;
    };

    // The scratch of worker index thread (0 to 63; other values are clamped).
    AnimationScratch& ThreadScratch(int thread);
}
