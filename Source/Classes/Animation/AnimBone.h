// The animation side of a bone, as the commands see it: its place in the tree, its sequences,
// the bone's own animation set when an animation is aimed at this bone alone, and its pose.
// A skeleton twin that reaches the bone holds the pose in its flat records (the pass reads only
// those); until then, and after, the twin holds it itself.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Animation/AnimBonePose.h"
#include "Core/Object.h"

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
        ~AnimBone() override;

        // Commands (run between passes).
        // Drops the bone's own set.
        virtual void StopAnimation();
        // Removes the layer from the own set, dropping the set when no layer remains.
        virtual void StopAnimation(int layer);
        virtual void AddSequence(std::shared_ptr<Sequence> sequence);
        // Erases sequence index in this bone and its subtree (later ones move down).
        virtual void RemoveSequence(int index);
        void SetSequences(std::vector<std::shared_ptr<Sequence>> list);
        const std::vector<std::shared_ptr<Sequence>>& Sequences() const { return sequences; }
        // In creation order.
        void AddChild(std::shared_ptr<AnimBone> child);
        void ClearChildren();
        const std::vector<std::shared_ptr<AnimBone>>& Children() const { return children; }
        // World time at which a bone-level layer of this bone ended.
        void SetLayerEnd(std::int32_t layer, std::uint64_t time);
        const std::map<std::int32_t, std::uint64_t>& LayerEndTimes() const { return layerendtimes; }

        // The pose where it is now: in the record of the skeleton twin that reaches the bone,
        // else in the twin. A pass may move it: references do not outlive a pass.
        AnimBonePose& Pose();
        const AnimBonePose& Pose() const;

        // Worker operations. Samples sequence s at t ms and blends it in by weight w.
        virtual void ApplySequence(double t, float w, int s, bool recurse, int thread, int layer, int mode);
        // The same, where checkself false lets the bone's own set drive it (the set's own pass).
        void Apply(double t, float w, int s, bool recurse, int thread, int layer, int mode, bool checkself);
        // matrix = the local transform, then the parent's matrix; then the children.
        virtual void UpdateMatrix();

        std::shared_ptr<AnimationManager> ownset;
        std::int32_t id = -1;
        std::weak_ptr<AnimBone> parent;

    private:
        friend class AnimSkeleton;

        // Marks the holding skeleton twin's layout out of date.
        void Changed();
        // Tells the holding skeleton twin that a pass must read this twin (its own set or
        // layer end times).
        void MarkCold();

        std::map<std::int32_t, std::uint64_t> layerendtimes;
        std::vector<std::shared_ptr<Sequence>> sequences;
        std::vector<std::shared_ptr<AnimBone>> children;
        AnimBonePose own;
        // The skeleton twin whose records hold the pose, and the record.
        AnimSkeleton* holder = nullptr;
        std::int32_t record = -1;
        // Set while a layout is built: the bone has its record.
        bool placing = false;
    };
}
