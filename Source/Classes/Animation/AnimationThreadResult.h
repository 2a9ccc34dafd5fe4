// What one worker hands back after a pass: its time, the skeleton twins it processed and the
// frame hooks that fired; once the pose is copied into the skeletons, the counts of it.
#pragma once
#include <array>
#include <cstdint>
#include <utility>
#include <memory>
#include <vector>

#include "Animation/AnimationStats.h"
#include "Animation/FrameHook.h"

namespace Korvelund::Animation
{
    constexpr int MaxAnimationThreads = 64;

    class AnimSkeleton;

    class AnimationThreadResult : public Object
    {
    public:
        AnimationStats stats;
        // The skeleton twins processed (kept alive by the world's twin list until the next
        // dispatch).
        std::vector<AnimSkeleton*> twins;
        // Set by the worker that copied the pose into the skeletons: the skeletons still alive,
        // their bones with a twin, and whether any wrote its slot of the shared bone buffer.
        bool copied = false;
        int copiedskeletons = 0;
        int copiedbones = 0;
        bool wroteslots = false;
        // The slots whose bytes the copy changed, with their record counts.
        std::vector<std::pair<std::int32_t, std::int32_t>> slots;
        // The twins whose skeleton's bones the copy moved, and for each whether a bone of its
        // table held attachments then.
        std::vector<AnimSkeleton*> changed;
        std::vector<std::uint8_t> attached;
        // Whether the copy ran where attached entities are placed and met attachments (their
        // entities' code ran during the copy).
        bool placedincopy = false;
        // Entry i holds the hooks that fired on worker i; a worker writes only its own.
        std::array<std::vector<FrameHook>, MaxAnimationThreads> hooks;
    };
}
