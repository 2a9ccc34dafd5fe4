// An animation set: the layers of animations playing on a whole skeleton or on one bone's
// subtree, with their blending, time keeping, hook detection and pruning. Workers run it.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Animation/AnimationEntry.h"

namespace Korvelund::Animation
{
    class AnimBone;
    class AnimSkeleton;
    class AnimationThreadResult;

    class AnimationManager
    {
    public:
        AnimationManager() = default;
        virtual ~AnimationManager() = default;

        // Adds an entry to the layer, or only updates the speed when the layer's newest
        // entry is a loop of the same sequence and mode is a loop.
        virtual void Animate(const std::shared_ptr<AnimSkeleton>& skeleton, std::uint64_t time, int sequence, float speed,
                             int blendtime, int mode, int startposition, int layer);
        // Advances every layer and applies it to the bones; true when anything was applied.
        virtual bool Update(const std::shared_ptr<AnimSkeleton>& skeleton, std::uint64_t time, int thread,
                            const std::shared_ptr<AnimationThreadResult>& result);
        void Clear();

        // Runs the bone sets in the subtree of bone (not below a bone that has its own set).
        static bool UpdateBoneAnimations(AnimationManager& manager, const std::shared_ptr<AnimSkeleton>& skeleton,
                                         const std::shared_ptr<AnimBone>& bone, std::uint64_t time, int thread,
                                         const std::shared_ptr<AnimationThreadResult>& result);

        bool boneset = false;
        std::weak_ptr<AnimBone> owner;
        std::map<std::int32_t, std::vector<AnimationEntry>> layers;
    };
}
