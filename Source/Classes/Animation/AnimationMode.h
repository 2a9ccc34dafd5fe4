// How an animation entry plays: looping, once to its last key, or held at a fixed position.
#pragma once

namespace Korvelund
{
    enum AnimationMode : int
    {
        ANIMATION_LOOP = 0,
        ANIMATION_ONCE = 1,
        ANIMATION_STOP = 2,
    };
}
