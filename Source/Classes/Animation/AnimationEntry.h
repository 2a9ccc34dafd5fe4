// One playing animation on a layer of an animation set.
#pragma once
#include <cstdint>

namespace Korvelund::Animation
{
    struct AnimationEntry
    {
        // Pass time (ms, low 32 bits) at which the entry was added, and start + blend time.
        std::int32_t start = 0;
        std::int32_t blendend = 0;
        std::int32_t sequence = 0;
        // Of that sequence in the root bone's list.
        std::int32_t keycount = 0;
        float length = 0.0f;
        float speed = 1.0f;
        std::int32_t mode = 0;
        bool done = false;
        std::int32_t startposition = 0;
        // Current position in ms.
        float position = 0.0f;
    };
}
