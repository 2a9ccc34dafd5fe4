// The animation side of a bone: the pose the workers sample and blend into, its model-space
// matrix, and the bone's own animation set when an animation is aimed at this bone alone.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Math/Mat4.h"
#include "Math/Quat.h"
#include "Math/Vec3.h"

namespace Korvelund
{
    class Sequence;
}

namespace Korvelund::Animation
{
    class AnimationManager;
    class AnimSkeleton;

    class AnimBone : public Object
    {
    public:
        // The skeleton twin is not kept.
        AnimBone(std::shared_ptr<AnimBone> parent, std::shared_ptr<AnimSkeleton> skeleton);

        // Commands (run between passes).
        // Drops the bone's own set.
        virtual void StopAnimation();
        // Removes the layer from the own set, dropping the set when no layer remains.
        virtual void StopAnimation(int layer);
        virtual void AddSequence(std::shared_ptr<Sequence> sequence);
        // Erases sequence index in this bone and its subtree (later ones move down).
        virtual void RemoveSequence(int index);

        // Worker operations. Samples sequence s at t ms and blends it in by weight w.
        virtual void ApplySequence(double t, float w, int s, bool recurse, int thread, int layer, int mode);
        // matrix = the local transform, then the parent's matrix; then the children.
        virtual void UpdateMatrix();

        // World time at which a bone-level layer of this bone ended.
        std::map<std::int32_t, std::uint64_t> layerendtimes;
        std::shared_ptr<AnimationManager> ownset;
        std::int32_t id = -1;
        std::weak_ptr<AnimBone> parent;
        std::vector<std::shared_ptr<Sequence>> sequences;
        Mat4 matrix;
        Mat4 inversebindmatrix;
        Vec3 position;
        Quat rotation;
        float scale = 1.0f;
        // In creation order.
        std::vector<std::shared_ptr<AnimBone>> children;
    };
}
