/*
 * Keeps one scratch block per worker in a fixed array and hands out the one for a worker's index;
 * workers with different valid indices never share a block.
 */
#include "Animation/AnimationScratch.h"

#include <array>

#include "Animation/AnimationThreadResult.h"

namespace Korvelund::Animation
{
    namespace
    {
        // Constant-initialised: no guard on the way in.
        std::array<AnimationScratch, MaxAnimationThreads> scratch;
    }

    AnimationScratch& ThreadScratch(int thread)
    {
        if (thread < 0) thread = 0;
        if (thread >= MaxAnimationThreads) thread = MaxAnimationThreads - 1;
        return scratch[thread];
    }
}
