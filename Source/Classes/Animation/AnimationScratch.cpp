#include "Animation/AnimationScratch.h"

#include <array>

#include "Animation/AnimationThreadResult.h"

namespace Korvelund::Animation
{
    AnimationScratch& ThreadScratch(int thread)
    {
        static auto* scratch = new std::array<AnimationScratch, MaxAnimationThreads>();
        if (thread < 0) thread = 0;
        if (thread >= MaxAnimationThreads) thread = MaxAnimationThreads - 1;
        return (*scratch)[thread];
    }
}
