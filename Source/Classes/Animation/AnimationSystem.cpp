/*
 * Owns the animation workers in a fixed array and makes each on first request; MakeWorkers
 * requests them all in advance.
 */
#include "Animation/AnimationSystem.h"

#include <algorithm>

#include "Animation/AnimationThreadManager.h"
#include "Core/ModuleState.h"

namespace Korvelund::Animation
{
    AnimationSystem::AnimationSystem() = default;

    AnimationSystem& AnimationSystem::Get() { return *Core::ModuleState<AnimationSystem>(); }

    AnimationThreadManager& AnimationSystem::Worker(int i)
    {
        i = std::clamp(i, 0, MaxAnimationThreads - 1);
        if (!workers[i])
        {
            workers[i] = std::make_shared<AnimationThreadManager>();
            // Must equal the array position: the worker picks its scratch block and its hook list
            // by it.
            workers[i]->index = i;
        }
        return *workers[i];
    }

    void AnimationSystem::MakeWorkers()
    {
        for (int i = 0; i < MaxAnimationThreads; ++i) Worker(i);
    }
}
