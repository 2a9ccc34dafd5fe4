// What one worker hands back after a pass: its time, the skeletons it processed and the
// frame hooks that fired.
#pragma once
#include <array>
#include <memory>
#include <vector>

#include "Animation/AnimationStats.h"
#include "Animation/FrameHook.h"

namespace Korvelund::Animation
{
    constexpr int MaxAnimationThreads = 64;

    class AnimationThreadResult : public Object
    {
    public:
        AnimationStats stats;
        std::vector<std::weak_ptr<Skeleton>> skeletons;
        // Entry i holds the hooks that fired on worker i; a worker writes only its own.
        std::array<std::vector<FrameHook>, MaxAnimationThreads> hooks;
    };
}
